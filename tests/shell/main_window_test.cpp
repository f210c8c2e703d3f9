/*
 * Checks the main window CMainFrame as it is built and as it handles commands. The menus, toolbar,
 * dock panes and controls are found by numeric object names and checked for captions, places and
 * sizes. The object tree must have its fixed skeleton, and categoryItem must map each category to
 * the right tree item. OnCommand is driven by id to toggle panes, set and clear the task's stop
 * flag, and log a refusal when a task or an idle state is missing. StartJob must keep IsBusy set
 * until every job ends, let a job report through the task, and let the window be destroyed by
 * joining a job that runs when the user quits.
 */
#include <QAction>
#include <QDockWidget>
#include <QGroupBox>
#include <QLineEdit>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <atomic>
#include <vector>

#include "shell/task_info_dlg.h"
#include "shell_fixture.h"

namespace {

using shell_test::FrameTest;

// Converts QString to std::string so comparisons and gtest messages use readable text.
std::string S(const QString& s) { return s.toStdString(); }

using MainWindowTest = FrameTest;

TEST_F(MainWindowTest, MenuHoldsEveryCommandWithItsIdAndCaption) {
  struct Item {
    const char* menu;
    // A separator's caption is not compared.
    int id;  // 0: separator
    const char* caption;
  };
  const Item want[] = {
      {"任务", 32775, "新建任务"}, {"任务", 32776, "日志解析"}, {"任务", 0, ""}, {"任务", 32777, "退出程序"},
      {"功能", 32782, "导表分析"}, {"功能", 32783, "指令集"}, {"功能", 0, ""}, {"功能", 32836, "文件检测"},
      {"设置", 32785, "参数设置"}, {"设置", 32786, "任务停止"}, {"设置", 32787, "定时关机"},
      {"视图", 32794, "任务视图"}, {"视图", 32795, "设备视图"}, {"视图", 32796, "日志视图"},
      {"日志", 32797, "清除日志"}, {"日志", 32798, "导出日志"},
      {"帮助", 32788, "关于我们"},
  };
  std::vector<Item> got;
  // Each Item keeps a const char* into this vector's strings, so the vector must not reallocate: 6
  // menus plus 17 entries make 23 pushes, well under 64.
  std::vector<std::string> captions;  // keeps the texts alive
  captions.reserve(64);
  for (QAction* top : frame->menuBar()->actions()) {
    QMenu* menu = top->menu();
    ASSERT_NE(menu, nullptr);
    captions.push_back(S(top->text()));
    const char* menuName = captions.back().c_str();
    for (QAction* a : menu->actions()) {
      captions.push_back(S(a->text()));
      // Separators get id 0; other commands take their id from the action's data.
      got.push_back({menuName, a->isSeparator() ? 0 : a->data().toInt(), captions.back().c_str()});
      if (!a->isSeparator()) {
        // Every command action is named with its id as decimal text and is enabled.
        EXPECT_EQ(S(a->objectName()), std::to_string(a->data().toInt()));
        EXPECT_TRUE(a->isEnabled());
      }
    }
  }
  // Comparing sizes first keeps the indexing into want in range.
  ASSERT_EQ(got.size(), std::size(want));
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(got[i].menu, want[i].menu);
    EXPECT_EQ(got[i].id, want[i].id);
    if (want[i].id != 0) {
      EXPECT_STREQ(got[i].caption, want[i].caption);
    }
  }
}

TEST_F(MainWindowTest, ToolbarHasTenButtonsInOrder) {
  const std::pair<int, const char*> want[] = {
      {32775, "新建任务"}, {32776, "日志解析"}, {32782, "导表分析"}, {32783, "指令集"},   {32836, "文件检测"},
      {32785, "参数设置"}, {32786, "任务停止"}, {32787, "定时关机"}, {32777, "关闭程序"}, {32788, "关于我们"},
  };
  // The toolbar is found by its object name "128" and may only sit at the top.
  QToolBar* bar = frame->findChild<QToolBar*>("128");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(frame->toolBarArea(bar), Qt::TopToolBarArea);
  EXPECT_EQ(bar->allowedAreas(), Qt::TopToolBarArea);
  const QList<QAction*> actions = bar->actions();
  ASSERT_EQ(actions.size(), static_cast<qsizetype>(std::size(want)));
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(want[i].second);
    EXPECT_EQ(actions[i]->data().toInt(), want[i].first);
    EXPECT_EQ(S(actions[i]->text()), want[i].second);
    EXPECT_FALSE(actions[i]->icon().isNull());
    QWidget* button = bar->widgetForAction(actions[i]);
    ASSERT_NE(button, nullptr);
    // Every button has the fixed size 65 by 55.
    EXPECT_EQ(button->size(), QSize(65, 55));
  }
  EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
  EXPECT_EQ(bar->iconSize(), QSize(32, 32));
}

TEST_F(MainWindowTest, PanesAndControlsCarryTheirIds) {
  struct Pane {
    const char* id;
    const char* title;
    Qt::DockWidgetArea area;
    Qt::DockWidgetAreas allowed;
  };
  const Pane panes[] = {
      {"28985", "任务信息", Qt::TopDockWidgetArea, Qt::TopDockWidgetArea},
      {"28986", "设备信息", Qt::LeftDockWidgetArea, Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea},
      {"28988", "日志信息", Qt::BottomDockWidgetArea, Qt::BottomDockWidgetArea},
  };
  for (const Pane& p : panes) {
    SCOPED_TRACE(p.title);
    // area is where the dock sits now; allowed is where it may be moved.
    auto* dock = frame->findChild<QDockWidget*>(p.id);
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(S(dock->windowTitle()), p.title);
    EXPECT_EQ(frame->dockWidgetArea(dock), p.area);
    EXPECT_EQ(dock->allowedAreas(), p.allowed);
  }
  EXPECT_EQ(frame->findChild<QTreeWidget*>("28980"), frame->objectTree());
  EXPECT_EQ(frame->findChild<QTableWidget*>("28981"), frame->logList());
  EXPECT_EQ(frame->findChild<QProgressBar*>("28989"), frame->progressBar());
  // The progress bar lives inside the status bar, not in a pane.
  EXPECT_EQ(frame->progressBar()->parentWidget(), frame->statusBar());
  ASSERT_NE(frame->findChild<QLineEdit*>("1000"), nullptr);
  EXPECT_TRUE(frame->findChild<QLineEdit*>("1000")->isReadOnly());
  EXPECT_TRUE(frame->findChild<QLineEdit*>("1001")->isReadOnly());
  ASSERT_NE(frame->findChild<QGroupBox*>("1002"), nullptr);
  EXPECT_EQ(S(frame->findChild<QGroupBox*>("1002")->title()), "结果");
  QTableWidget* log = frame->logList();
  ASSERT_EQ(log->columnCount(), 2);
  EXPECT_EQ(S(log->horizontalHeaderItem(0)->text()), "Title");
  EXPECT_EQ(S(log->horizontalHeaderItem(1)->text()), "Content");
  // The two log columns are 100 and 800 pixels wide.
  EXPECT_EQ(log->columnWidth(0), 100);
  EXPECT_EQ(log->columnWidth(1), 800);
  EXPECT_EQ(log->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_TRUE(log->showGrid());
}

TEST_F(MainWindowTest, TreeSkeleton) {
  QTreeWidget* tree = frame->objectTree();
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  QTreeWidgetItem* root = tree->topLevelItem(0);
  EXPECT_EQ(S(root->text(0)), "ZelvaneOrbanith");
  ASSERT_EQ(root->childCount(), 2);
  const std::pair<const char*, std::vector<const char*>> groups[] = {
      {"数据信息", {"用户表", "空表", "系统表", "隐藏对象", "损坏表"}},
      {"管理信息", {"用户视图", "存储过程", "触发器", "自定义函数", "自定义类型"}},
  };
  // Runs through both groups, 0 to 9, so TreeCategory values follow the data group's five items
  // and then the management group's five.
  int category = 0;
  for (int g = 0; g < 2; ++g) {
    QTreeWidgetItem* group = root->child(g);
    EXPECT_EQ(S(group->text(0)), groups[g].first);
    EXPECT_TRUE(group->isExpanded());
    ASSERT_EQ(group->childCount(), static_cast<int>(groups[g].second.size()));
    for (int i = 0; i < group->childCount(); ++i, ++category) {
      EXPECT_EQ(S(group->child(i)->text(0)), groups[g].second[i]);
      EXPECT_EQ(group->child(i)->childCount(), 0);
      EXPECT_EQ(frame->categoryItem(static_cast<shell::TreeCategory>(category)), group->child(i));
      // Unchecked rather than no state means each category item shows a check box.
      EXPECT_EQ(group->child(i)->checkState(0), Qt::Unchecked);  // check boxes shown
    }
  }
  EXPECT_TRUE(root->isExpanded());
  EXPECT_EQ(frame->treeRoot(), root);
  EXPECT_EQ(frame->dataGroupItem(), root->child(0));
  EXPECT_EQ(frame->managementGroupItem(), root->child(1));
}

TEST_F(MainWindowTest, WindowIsOneTwentiethInFromEachEdge) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // Integer division; for a 1920-wide area, x is 96 and the window is 1920 - 192 = 1728 wide.
  const int x = area.width() / 20;
  const int y = area.height() / 20;
  EXPECT_EQ(frame->geometry(), QRect(area.x() + x, area.y() + y, area.width() - 2 * x, area.height() - 2 * y));
}

TEST_F(MainWindowTest, ViewCommandsToggleTheirPanes) {
  frame->show();
  // A hidden top-level window makes every pane report not visible, so the window must be shown
  // before the toggle checks.
  ASSERT_TRUE(shell_test::PumpUntil([&] { return frame->isVisible(); }));
  const std::pair<int, QDockWidget*> toggles[] = {
      {32794, frame->taskPane()}, {32795, frame->devicePane()}, {32796, frame->logPane()}};
  // Each view command hides a visible pane and then shows it again.
  for (auto [id, pane] : toggles) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(pane->isVisible());
    frame->OnCommand(id);
    EXPECT_FALSE(pane->isVisible());
    frame->OnCommand(id);
    EXPECT_TRUE(pane->isVisible());
  }
}

// The task bar lives as long as its pane: Esc and Enter in either of its
// lines, the keys that close a dialog, leave it shown, and 任务视图 hides and
// shows the pane with the bar in it.
TEST_F(MainWindowTest, TaskBarStaysInItsPaneOnEscAndEnter) {
  frame->show();
  ASSERT_TRUE(shell_test::PumpUntil([&] { return frame->isVisible(); }));
  QWidget* bar = frame->taskInfoDlg();
  struct Key {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  const Key keys[] = {
      {"Esc", Qt::Key_Escape, Qt::NoModifier},
      {"Enter", Qt::Key_Return, Qt::NoModifier},
      {"Enter of the keypad", Qt::Key_Enter, Qt::KeypadModifier},
  };
  for (const char* id : {"1000", "1001"}) {
    auto* edit = frame->findChild<QLineEdit*>(id);
    ASSERT_NE(edit, nullptr);
    for (const Key& k : keys) {
      SCOPED_TRACE(std::string(id) + " " + k.name);
      // The click gives the line edit focus so that the key goes to it.
      QTest::mouseClick(edit, Qt::LeftButton);
      QTest::keyClick(edit, k.key, k.modifiers);
      EXPECT_TRUE(bar->isVisible());
    }
  }
  // Hiding the pane hides the bar inside it, and showing the pane shows the bar again.
  frame->OnCommand(32794);
  EXPECT_FALSE(bar->isVisible());
  frame->OnCommand(32794);
  EXPECT_TRUE(frame->taskPane()->isVisible());
  EXPECT_TRUE(bar->isVisible());
}

TEST_F(MainWindowTest, StopAndNewTaskSetAndClearTheStopFlag) {
  // Command 32786 sets the stop flag; 32775 clears it even when its dialog (object name "155") is
  // rejected, and so does 32776 when it refuses for lack of a catalog.
  frame->OnCommand(32786);
  EXPECT_TRUE(frame->task().StopRequested());
  bool dialogShown = false;
  shell_test::OnNextModalDialog([&](QDialog& d) {
    dialogShown = d.objectName() == "155";
    d.reject();
  });
  frame->OnCommand(32775);
  EXPECT_TRUE(dialogShown);
  EXPECT_FALSE(frame->task().StopRequested());
  frame->OnCommand(32786);
  frame->OnCommand(32776);
  EXPECT_FALSE(frame->task().StopRequested());
}

TEST_F(MainWindowTest, CommandsNeedingATaskSayWhatIsMissing) {
  // With an empty task, each command adds one error row naming what must come first.
  frame->OnCommand(32776);
  frame->OnCommand(32783);
  ASSERT_EQ(LogRows(), 2);
  EXPECT_EQ(LogCell(0, 0), "错误");
  EXPECT_EQ(LogCell(0, 1), "请先解析数据库,再进行导入");
  EXPECT_EQ(LogCell(1, 0), "错误");
  EXPECT_EQ(LogCell(1, 1), "请先解析故障数据库,再进行修复");
}

// While a job runs, the guarded commands refuse with the wait text, and the
// repair command does so before it looks at the (empty) object list.
TEST_F(MainWindowTest, BusyFlagRefusesGuardedCommands) {
  std::atomic<bool> release{false};
  // The job spins until released, so the frame stays busy for the checks below.
  ASSERT_TRUE(frame->StartJob("test", [&] {
    while (!release.load()) std::this_thread::yield();
  }));
  EXPECT_TRUE(frame->IsBusy());
  // Each of the three guarded commands adds one wait row; 32786 adds none, so the count stays at
  // 3.
  for (int id : {32775, 32783, 32776}) frame->OnCommand(id);
  // Commands without a guard still run.
  frame->OnCommand(32786);
  EXPECT_TRUE(frame->task().StopRequested());
  ASSERT_EQ(LogRows(), 3);
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(LogCell(row, 0), "错误");
    EXPECT_EQ(LogCell(row, 1), "请等待其他任务完成...");
  }
  release = true;
  ASSERT_TRUE(shell_test::PumpUntil([&] { return !frame->IsBusy(); }));
  // Once idle, 32775 opens its dialog instead of logging, so the row count stays at 3.
  shell_test::OnNextModalDialog([](QDialog& d) { d.reject(); });
  frame->OnCommand(32775);
  EXPECT_EQ(LogRows(), 3);
}

TEST_F(MainWindowTest, BusyUntilTheLastOfTwoJobsEnds) {
  std::atomic<bool> releaseFirst{false};
  std::atomic<bool> releaseSecond{false};
  std::atomic<bool> firstDone{false};
  ASSERT_TRUE(frame->StartJob("first", [&] {
    while (!releaseFirst.load()) std::this_thread::yield();
    firstDone = true;
  }));
  ASSERT_TRUE(frame->StartJob("second", [&] {
    while (!releaseSecond.load()) std::this_thread::yield();
  }));
  releaseFirst = true;
  // The first job's body has finished, yet the frame stays busy while the second job runs.
  ASSERT_TRUE(shell_test::PumpUntil([&] { return firstDone.load(); }));
  EXPECT_TRUE(frame->IsBusy());
  releaseSecond = true;
  ASSERT_TRUE(shell_test::PumpUntil([&] { return !frame->IsBusy(); }));
}

TEST_F(MainWindowTest, JobHoldsTheTaskAndMayReportThroughTheChannel) {
  std::atomic<bool> done{false};
  shell::CMainFrame* f = frame.get();
  // The job reaches the frame only through f.
  ASSERT_TRUE(frame->StartJob("report", [&, f] {
    f->task().SendInfo("from the job");
    // The busy flag is already set while the job's body runs.
    EXPECT_TRUE(f->IsBusy());
    done = true;
  }));
  // The job's line reaches the log list only while events are pumped, so the wait covers both the
  // job's end and the idle flag.
  ASSERT_TRUE(shell_test::PumpUntil([&] { return done.load() && !frame->IsBusy(); }));
  ASSERT_EQ(LogRows(), 1);
  EXPECT_EQ(LogCell(0, 1), "from the job");
}

// Quitting during a running job closes the window; the job is asked to stop,
// its further lines are dropped, and destroying the window joins it.
TEST_F(MainWindowTest, QuitDuringAJobEndsWithoutHanging) {
  frame->show();
  std::atomic<bool> started{false};
  std::atomic<int> linesAfterStop{0};
  shell::CMainFrame* f = frame.get();
  ASSERT_TRUE(frame->StartJob("long", [&, f] {
    started = true;
    while (!f->task().StopRequested()) f->task().SendInfo("working");
    f->task().SendInfo("stopped");
    ++linesAfterStop;
  }));
  // Waits until the job runs and at least one of its lines has reached the log.
  ASSERT_TRUE(shell_test::PumpUntil([&] { return started.load() && LogRows() > 0; }));
  // 32777 asks the job to stop and closes the window.
  frame->OnCommand(32777);
  EXPECT_FALSE(frame->isVisible());
  const int rows = LogRows();
  // Destroying the frame waits for the job, so linesAfterStop is 1 once the loop has left and the
  // job has run to its end.
  frame.reset();  // joins the job
  EXPECT_EQ(linesAfterStop.load(), 1);
  EXPECT_GT(rows, 0);
}

TEST_F(MainWindowTest, StartupWorkerBuildsTheScrambleKey) {
  // Set-up waited for the start-up worker. A new task context has a key of
  // eight zero bytes: only the worker puts another there (a zero key it
  // built has a 2^-64 chance).
  const auto key = frame->task().scrambleKey;
  EXPECT_NE(key, (std::array<uint8_t, 8>{}));
}

}  // namespace

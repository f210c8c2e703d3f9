#include <QLineEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTableWidget>
#include <atomic>
#include <functional>
#include <thread>

#include "shell/tarvesh_view.h"
#include "shell/task_info_dlg.h"
#include "shell_fixture.h"
#include "support/page_builder.h"

namespace {

using engine::TaskStatus;
using engine::TaskStatusCode;
using shell_test::FrameTest;

TaskStatus Line(TaskStatusCode code, std::string text, uint8_t flags = 0) {
  TaskStatus s;
  s.code = code;
  s.text = std::move(text);
  s.lineFlags = flags;
  return s;
}

using StatusChannelTest = FrameTest;

TEST_F(StatusChannelTest, ProgressNumbersAreReadLikeAtoi) {
  struct Case {
    const char* range;
    const char* pos;
    int wantMax;
    int wantPos;
  };
  const Case cases[] = {
      {"0", "0", 0, 0},
      {"100", "abc", 100, 0},      // no digits: 0
      {"100", " 42x", 100, 42},    // blanks before, stops at the first non-digit
      {"100", " -12x", 100, 0},    // negative position stops at the range's start
      {" +250 pages", "250", 250, 250},
      {"100", "400", 100, 100},    // past the end stops at the end
      {"-5", "3", 0, 0},           // a negative range leaves only 0
  };
  QProgressBar* bar = frame->progressBar();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.range) + " / " + c.pos);
    frame->Send(Line(TaskStatusCode::ProgressRange, c.range));
    frame->Send(Line(TaskStatusCode::ProgressPos, c.pos));
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), c.wantMax);
    EXPECT_EQ(bar->value(), c.wantPos);
  }
  EXPECT_EQ(LogRows(), 0);
}

// A line longer than the pane is wide can be read whole: Content takes the
// rest of the pane's width and the line wraps in a row tall enough for all of
// it (a row rewritten in place too); narrowing the pane makes the rows taller.
TEST_F(StatusChannelTest, ALongLineReadsWholeInThePane) {
  frame->show();
  const std::string path = "/srv/恢复/" + std::string(150, 'x') + "/stores.dat";
  const std::string lost = "[dbo.stores] 表定义缺少列: 列ID 4-6 的定义已丢失 <a & b>  二个空格 -> " + path;
  const std::string rewritten = "导出 " + path + "  行数 21";
  frame->Send(Line(TaskStatusCode::Info, "short"));
  frame->Send(Line(TaskStatusCode::Error, lost));
  frame->Send(Line(TaskStatusCode::ExportLine, "starting", 0));
  frame->Send(Line(TaskStatusCode::ExportLine, rewritten, 3));
  QTableWidget* log = frame->logList();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  const int oneLine = log->rowHeight(0);
  auto check = [&](int row, const std::string& text) {
    SCOPED_TRACE(row);
    QTableWidgetItem* cell = log->item(row, 1);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text().toStdString(), text);
    const int width = log->columnWidth(1);
    EXPECT_EQ(log->columnViewportPosition(1) + width, log->viewport()->width()) << "Content ends at the pane's edge";
    EXPECT_GT(log->fontMetrics().horizontalAdvance(cell->text()), width) << "longer than the pane is wide";
    EXPECT_GE(log->rowHeight(row), shell_test::WrappedHeight(*log, width, cell->text()));
  };
  check(1, lost);
  check(2, rewritten);
  EXPECT_GT(log->rowHeight(1), oneLine);
  const int before = log->rowHeight(1);
  frame->resize(frame->width() / 2 + 100, frame->height());
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_GT(log->rowHeight(1), before);
  check(1, lost);
  EXPECT_EQ(log->rowHeight(0), oneLine) << "a short line keeps one line";
}

TEST_F(StatusChannelTest, InfoAndErrorRowsInOrder) {
  frame->Send(Line(TaskStatusCode::Info, "解析管理信息..."));
  frame->Send(Line(TaskStatusCode::Error, "读取失败 -> 8192 a.mdf"));
  ASSERT_EQ(LogRows(), 2);
  EXPECT_EQ(LogCell(0, 0), "信息");
  EXPECT_EQ(LogCell(0, 1), "解析管理信息...");
  EXPECT_EQ(LogCell(1, 0), "错误");
  EXPECT_EQ(LogCell(1, 1), "读取失败 -> 8192 a.mdf");
  EXPECT_EQ(frame->nextLogRow(), 2);
}

TEST_F(StatusChannelTest, ResultLinesGoToEdit1001) {
  frame->Send(Line(TaskStatusCode::Result, "用户有记录表<3>"));
  EXPECT_EQ(frame->taskInfoDlg()->resultText().toStdString(), "用户有记录表<3>");
  frame->Send(Line(TaskStatusCode::ResultCount, "12345"));
  EXPECT_EQ(frame->taskInfoDlg()->resultText().toStdString(), "12345");
  auto* edit = frame->findChild<QLineEdit*>("1001");
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text().toStdString(), "12345");
  EXPECT_EQ(LogRows(), 0);
}

// A line of the task bar set anew shows its start: a text longer than the
// line is cut at its end, never at its first words, without the user going
// to its start by hand.
TEST_F(StatusChannelTest, TaskBarLinesShowTheirStart) {
  testing_support::TempDir dir;
  std::string counts;
  for (int i = 0; i < 12; ++i) counts += "有记录表<11> 用户空表<16> 系统表<" + std::to_string(i) + "> ";
  const std::string dataFile = dir.File(std::string(120, 'd') + ".mdf");
  shell::CMainFrame* f = frame.get();
  struct Case {
    const char* name;
    const char* edit;
    std::function<void()> set;
    std::string want;
  };
  const Case kCases[] = {
      {"result line", "1001", [&] { f->Send(Line(TaskStatusCode::Result, counts)); }, counts},
      {"result count", "1001", [&] { f->Send(Line(TaskStatusCode::ResultCount, counts + "12345")); },
       counts + "12345"},
      {"task line of a new task", "1000",
       [&] {
         shell_test::PrepareWindowTask(*f, dir.path(), dataFile, 2012);
         f->view()->StartParse();
         EXPECT_TRUE(shell_test::PumpUntil([&] { return !f->IsBusy(); }));
       },
       "SQL2012 1 " + dataFile},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto* edit = frame->findChild<QLineEdit*>(c.edit);
    ASSERT_NE(edit, nullptr);
    c.set();
    EXPECT_EQ(edit->text().toStdString(), c.want);
    EXPECT_EQ(edit->cursorPosition(), 0);
  }
}

TEST_F(StatusChannelTest, UpdatableRowsFollowTheirFlags) {
  // Flags 0 writes a new row and stays on it; 1 rewrites it; 3 rewrites and moves on.
  frame->Send(Line(TaskStatusCode::ExportLine, "t1 0", 0));
  EXPECT_EQ(frame->nextLogRow(), 0);
  frame->Send(Line(TaskStatusCode::ExportLine, "t1 50", 1));
  EXPECT_EQ(frame->nextLogRow(), 0);
  frame->Send(Line(TaskStatusCode::ExportLine, "t1 done", 3));
  EXPECT_EQ(frame->nextLogRow(), 1);
  // Flags 2: a new row, finished at once.
  frame->Send(Line(TaskStatusCode::ScriptLine, "proc", 2));
  frame->Send(Line(TaskStatusCode::Info, "after"));
  ASSERT_EQ(LogRows(), 3);
  EXPECT_EQ(LogCell(0, 0), "导表");
  EXPECT_EQ(LogCell(0, 1), "t1 done");
  EXPECT_EQ(LogCell(1, 0), "脚本");
  EXPECT_EQ(LogCell(1, 1), "proc");
  EXPECT_EQ(LogCell(2, 0), "信息");
  EXPECT_EQ(LogCell(2, 1), "after");
}

TEST_F(StatusChannelTest, RewriteOfAMissingRowChangesNothing) {
  frame->Send(Line(TaskStatusCode::ScriptLine, "nothing to rewrite", 3));
  EXPECT_EQ(LogRows(), 0);
  EXPECT_EQ(frame->nextLogRow(), 0);
  frame->Send(Line(TaskStatusCode::Info, "first"));
  ASSERT_EQ(LogRows(), 1);
  EXPECT_EQ(LogCell(0, 1), "first");
}

TEST_F(StatusChannelTest, UnknownCodesAndPageCountsWithoutDialogChangeNothing) {
  frame->Send(Line(TaskStatusCode::Info, "kept"));
  frame->Send(Line(static_cast<TaskStatusCode>(10), "ignored"));
  frame->Send(Line(static_cast<TaskStatusCode>(0), "ignored"));
  frame->Send(Line(static_cast<TaskStatusCode>(-1), "ignored"));
  frame->Send(Line(TaskStatusCode::PageCounts, ""));
  ASSERT_EQ(LogRows(), 1);
  EXPECT_EQ(frame->nextLogRow(), 1);
  EXPECT_TRUE(frame->taskInfoDlg()->resultText().isEmpty());
}

TEST_F(StatusChannelTest, ClearingStartsAgainAtRowZero) {
  frame->Send(Line(TaskStatusCode::Info, "a"));
  frame->Send(Line(TaskStatusCode::Error, "b"));
  frame->OnCommand(32797);
  EXPECT_EQ(LogRows(), 0);
  EXPECT_EQ(frame->nextLogRow(), 0);
  frame->Send(Line(TaskStatusCode::Error, "c"));
  ASSERT_EQ(LogRows(), 1);
  EXPECT_EQ(LogCell(0, 0), "错误");
  EXPECT_EQ(LogCell(0, 1), "c");
}

// Whatever way the lines come, once the window has drawn them the newest row
// lies wholly inside the log list's viewport: the user sees the last line of
// a job (its 完成, stop or failure line) without scrolling.
TEST_F(StatusChannelTest, TheNewestRowIsVisible) {
  frame->resize(900, 700);
  frame->show();
  QTableWidget* list = frame->logList();
  ASSERT_TRUE(shell_test::PumpUntil([&] { return list->viewport()->height() > 0; }));
  shell::CMainFrame* f = frame.get();
  struct Case {
    const char* name;
    std::function<void()> send;
  };
  const Case kCases[] = {
      {"a burst from the GUI thread", [&] {
         for (int i = 0; i < 60; ++i) f->Send(Line(TaskStatusCode::Info, "burst " + std::to_string(i)));
       }},
      {"one line at a time, drawn between", [&] {
         for (int i = 0; i < 30; ++i) {
           f->Send(Line(i % 2 ? TaskStatusCode::Error : TaskStatusCode::Info, "one " + std::to_string(i)));
           QCoreApplication::processEvents();
         }
       }},
      {"a worker's lines", [&] {
         std::atomic<bool> done{false};
         std::thread worker([&] {
           for (int i = 0; i < 40; ++i) f->Send(Line(TaskStatusCode::Info, "worker " + std::to_string(i)));
           done = true;
         });
         EXPECT_TRUE(shell_test::PumpUntil([&] { return done.load(); }));
         worker.join();
       }},
      {"rewritten export rows", [&] {
         for (int i = 0; i < 30; ++i) {
           f->Send(Line(TaskStatusCode::ExportLine, "t" + std::to_string(i) + " 0", 0));
           f->Send(Line(TaskStatusCode::ExportLine, "t" + std::to_string(i) + " 100", 3));
         }
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    frame->OnCommand(32797);  // 清除日志
    c.send();
    QCoreApplication::processEvents();
    ASSERT_GT(list->rowCount(), 10) << "more rows than the viewport holds";
    const QRect newest = list->visualItemRect(list->item(list->rowCount() - 1, 1));
    const QRect viewport = list->viewport()->rect();
    EXPECT_TRUE(newest.top() >= viewport.top() && newest.bottom() <= viewport.bottom())
        << "newest row " << newest.top() << "-" << newest.bottom() << ", viewport " << viewport.top() << "-"
        << viewport.bottom();
    // The list had to scroll to get there.
    EXPECT_GT(list->verticalScrollBar()->value(), 0);
  }
}

TEST_F(StatusChannelTest, EngineLinesThroughTheTaskContextReachTheLog) {
  frame->task().SendError("文件打开失败 -> /x.mdf");
  ASSERT_EQ(LogRows(), 1);
  EXPECT_EQ(LogCell(0, 0), "错误");
  EXPECT_EQ(LogCell(0, 1), "文件打开失败 -> /x.mdf");
}

// A worker's send returns only after the GUI thread has handled the line,
// and the lines of a worker keep their order.
TEST_F(StatusChannelTest, WorkerSendIsSynchronousAndOrdered) {
  constexpr int kLines = 200;
  std::atomic<int> handledWhenSendReturned{-1};
  std::atomic<bool> sawLateLine{false};
  std::atomic<bool> workerDone{false};
  shell::CMainFrame* f = frame.get();
  std::thread worker([&] {
    for (int i = 0; i < kLines; ++i) {
      f->Send(Line(TaskStatusCode::Info, std::to_string(i)));
      // Read the log through the GUI thread: the row must already be there.
      int rows = -1;
      f->RunOnGui([&] { rows = f->logList()->rowCount(); });
      if (rows != i + 1) sawLateLine = true;
    }
    f->RunOnGui([&] { handledWhenSendReturned = f->logList()->rowCount(); });
    workerDone = true;
  });
  ASSERT_TRUE(shell_test::PumpUntil([&] { return workerDone.load(); }));
  worker.join();
  EXPECT_FALSE(sawLateLine);
  EXPECT_EQ(handledWhenSendReturned.load(), kLines);
  ASSERT_EQ(LogRows(), kLines);
  for (int i = 0; i < kLines; ++i) ASSERT_EQ(LogCell(i, 1), std::to_string(i)) << "row " << i;
}

TEST_F(StatusChannelTest, WorkerWaitsUntilTheGuiThreadRunsTheLine) {
  std::atomic<bool> sendReturned{false};
  shell::CMainFrame* f = frame.get();
  std::thread worker([&] {
    f->Send(Line(TaskStatusCode::Info, "held"));
    sendReturned = true;
  });
  // Once the line is queued, the GUI thread does not look at its events: the
  // worker must still wait.
  while (f->waitingGuiCalls() == 0) std::this_thread::yield();
  EXPECT_FALSE(sendReturned.load());
  EXPECT_EQ(LogRows(), 0);
  ASSERT_TRUE(shell_test::PumpUntil([&] { return sendReturned.load(); }));
  worker.join();
  ASSERT_EQ(LogRows(), 1);
  EXPECT_EQ(LogCell(0, 1), "held");
}

TEST_F(StatusChannelTest, SendsOfSeveralWorkersAllArriveOncePerWorkerInOrder) {
  constexpr int kWorkers = 4;
  constexpr int kLines = 50;
  std::atomic<int> done{0};
  std::vector<std::thread> workers;
  shell::CMainFrame* f = frame.get();
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < kLines; ++i) f->Send(Line(TaskStatusCode::Info, std::to_string(w) + ":" + std::to_string(i)));
      ++done;
    });
  }
  ASSERT_TRUE(shell_test::PumpUntil([&] { return done.load() == kWorkers; }));
  for (auto& t : workers) t.join();
  ASSERT_EQ(LogRows(), kWorkers * kLines);
  std::vector<int> next(kWorkers, 0);
  for (int row = 0; row < LogRows(); ++row) {
    const std::string text = LogCell(row, 1);
    const int w = text[0] - '0';
    ASSERT_EQ(text, std::to_string(w) + ":" + std::to_string(next[w])) << "row " << row;
    ++next[w];
  }
}

// A worker blocked in a send while the window closes is released, and its
// later sends are dropped instead of waiting for a GUI that no longer listens.
TEST_F(StatusChannelTest, ClosingReleasesAWaitingWorker) {
  std::atomic<int> sendsReturned{0};
  shell::CMainFrame* f = frame.get();
  std::thread worker([&] {
    f->Send(Line(TaskStatusCode::Info, "pending at close"));
    ++sendsReturned;
    f->Send(Line(TaskStatusCode::Info, "after close"));
    ++sendsReturned;
  });
  // The first send is waiting for the GUI thread when the window closes.
  while (f->waitingGuiCalls() == 0) std::this_thread::yield();
  EXPECT_EQ(sendsReturned.load(), 0);
  f->BeginShutdown();
  worker.join();  // must not hang
  EXPECT_EQ(sendsReturned.load(), 2);
  QCoreApplication::processEvents();
  EXPECT_EQ(LogRows(), 0);
  EXPECT_TRUE(f->task().StopRequested());
}

}  // namespace

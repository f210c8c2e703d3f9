/*
 * Tests the settings, shut-down and about dialogs, each built on the main window that FrameTest
 * creates for every test. A test finds the dialog's controls by object name, fills or clicks them,
 * and then checks what reached the frame's task settings or flags. Button 1257 stores the fields
 * and 1258 stores none of them. Values that are stored show up again in the next dialog opened on
 * the same frame. Any modal answer must be scheduled before the click that opens it, because that
 * click returns only once the modal closes.
 */
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <atomic>
#include <functional>

#include "platform/settings.h"
#include "shell/kxd_dlg.h"
#include "shell/set_dlg.h"
#include "shell/shut_down_dlg.h"
#include "shell_fixture.h"
#include "support/page_builder.h"

namespace {

using shell_test::FrameTest;

// Looks a control up by its object name. A missing control records a non-fatal failure naming the
// id, and the pointer is still returned, which may then be null.
template <typename T>
T* Child(QWidget& w, const char* id) {
  T* c = w.findChild<T*>(id);
  EXPECT_NE(c, nullptr) << "control " << id;
  return c;
}

// The order matters: the OK test maps these boxes, one by one, to objectConstraints,
// referenceMatching, fuzzyMatching and parseDeletedObjects.
const char* const kCheckIds[] = {"1079", "1097", "1098", "1100"};

using SettingsDialogTest = FrameTest;

// On a fresh frame the stored settings are 8 pages, the home folder as a read-only path and all
// four boxes checked.
TEST_F(SettingsDialogTest, OpensWithTheStartValues) {
  shell::CSetDlg dlg(*frame);
  EXPECT_EQ(dlg.windowTitle().toStdString(), "设置");
  EXPECT_EQ(Child<QLineEdit>(dlg, "1282")->text().toStdString(), "8");
  // The default data path is the user's home folder.
  EXPECT_EQ(Child<QLineEdit>(dlg, "1285")->text().toStdString(), platform::HomeDirectory());
  EXPECT_TRUE(Child<QLineEdit>(dlg, "1285")->isReadOnly());
  for (const char* id : kCheckIds) EXPECT_TRUE(Child<QCheckBox>(dlg, id)->isChecked()) << id;
  EXPECT_EQ(Child<QCheckBox>(dlg, "1100")->text().toStdString(), "解析删除的对象(表-存储过程-视图-自定义信息等)");
  EXPECT_TRUE(Child<QPushButton>(dlg, "1257")->isDefault());
}

// Page text is read as a number: "" gives 0, and "99999999999" is past the int32 range, so it
// clamps to 2147483647. The chosen folder "/srv/side files/" is stored without its trailing slash.
TEST_F(SettingsDialogTest, OkStoresEveryFieldIntoTheTask) {
  struct Case {
    const char* name;
    const char* pages;
    int32_t wantPages;
    bool checks[4];
  };
  const Case cases[] = {
      {"plain", "16", 16, {false, true, false, true}},
      {"zero reads whole tables", "0", 0, {true, false, true, false}},
      {"no digits gives 0", "", 0, {false, false, false, false}},
      {"too large stops at the int32 maximum", "99999999999", 2147483647, {true, true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case opens a new dialog on the same frame. It starts from the previous case's stored
    // values, but every field is set again.
    shell::CSetDlg dlg(*frame);
    Child<QLineEdit>(dlg, "1282")->setText(c.pages);
    dlg.ApplyChosenFolder(QString("/srv/side files/"));
    for (int i = 0; i < 4; ++i) Child<QCheckBox>(dlg, kCheckIds[i])->setChecked(c.checks[i]);
    Child<QPushButton>(dlg, "1257")->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);

    // This is read only after the click returns, so it sees what OK stored.
    const engine::TaskSettings& s = frame->task().settings;
    EXPECT_EQ(s.dataPagesPerBatch, c.wantPages);
    EXPECT_EQ(s.dataPath, "/srv/side files");
    EXPECT_EQ(s.objectConstraints, c.checks[0] ? 1 : 0);
    EXPECT_EQ(s.referenceMatching, c.checks[1] ? 1 : 0);
    EXPECT_EQ(s.fuzzyMatching, c.checks[2] ? 1 : 0);
    EXPECT_EQ(s.parseDeletedObjects, c.checks[3] ? 1 : 0);

    // The next opening shows what was stored.
    shell::CSetDlg again(*frame);
    EXPECT_EQ(Child<QLineEdit>(again, "1282")->text().toInt(), c.wantPages);
    EXPECT_EQ(Child<QLineEdit>(again, "1285")->text().toStdString(), "/srv/side files");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Child<QCheckBox>(again, kCheckIds[i])->isChecked(), c.checks[i]);
  }
}

// The settings of the task hold no data path (no choice of the dialog gives
// one): 确定 refuses it and says why in a message box over the dialog.
TEST_F(SettingsDialogTest, AnEmptyDataPathIsRefusedWithAMessage) {
  // A copy of the current settings, so only the path differs from the start values.
  engine::TaskSettings empty = frame->task().settings;
  empty.dataPath.clear();
  frame->StoreSettings(empty);
  shell::CSetDlg dlg(*frame);
  ASSERT_EQ(Child<QLineEdit>(dlg, "1285")->text().toStdString(), "");
  Child<QLineEdit>(dlg, "1282")->setText("3");
  std::string said;
  // The message box is modal, so the handler is armed before the click. Rejecting the box lets the
  // click return.
  shell_test::OnNextModalDialog([&](QDialog& box) {
    if (auto* message = qobject_cast<QMessageBox*>(&box)) said = message->text().toStdString();
    box.reject();
  });
  Child<QPushButton>(dlg, "1257")->click();
  EXPECT_EQ(said, "数据路径不能为空");
  EXPECT_NE(dlg.result(), QDialog::Accepted) << "the dialog stays open";
  // 8 is the start value, so the typed 3 was not stored.
  EXPECT_EQ(frame->task().settings.dataPagesPerBatch, 8);
  QTableWidget* log = frame->logList();
  ASSERT_GE(log->rowCount(), 1);
  // The refusal also appears as the last log row, in the text column.
  EXPECT_EQ(log->item(log->rowCount() - 1, 1)->text().toStdString(), "数据路径不能为空");
}

TEST_F(SettingsDialogTest, CancelStoresNothing) {
  const engine::TaskSettings before = frame->task().settings;
  shell::CSetDlg dlg(*frame);
  Child<QLineEdit>(dlg, "1282")->setText("3");
  dlg.ApplyChosenFolder(QString("/elsewhere"));
  for (const char* id : kCheckIds) Child<QCheckBox>(dlg, id)->setChecked(false);
  Child<QPushButton>(dlg, "1258")->click();
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
  const engine::TaskSettings& s = frame->task().settings;
  EXPECT_EQ(s.dataPagesPerBatch, before.dataPagesPerBatch);
  EXPECT_EQ(s.dataPath, before.dataPath);
  // All boxes start checked (value 1), so the unchecked boxes were not stored.
  EXPECT_EQ(s.objectConstraints, 1);
  EXPECT_EQ(s.parseDeletedObjects, 1);
}

// std::nullopt stands for a cancelled browser and leaves the text unchanged. A lone "/" keeps its
// slash, while "/data/" loses it.
TEST_F(SettingsDialogTest, ChosenFolderTextAndCancelledBrowser) {
  const std::string home = platform::HomeDirectory();
  struct Case {
    std::optional<QString> chosen;
    std::string want;
  };
  const Case cases[] = {
      {QString("/data"), "/data"},
      {QString("/data/"), "/data"},
      {QString("/"), "/"},
      {std::nullopt, home},  // cancelled: the path stays as it was
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    // The path is reset to home for every case, so the cancelled case has a known value to keep.
    engine::TaskSettings start = frame->CurrentSettings();
    start.dataPath = home;
    frame->StoreSettings(start);
    shell::CSetDlg dlg(*frame);
    dlg.ApplyChosenFolder(c.chosen);
    EXPECT_EQ(Child<QLineEdit>(dlg, "1285")->text().toStdString(), c.want);
    // Calling OnOK directly accepts here, because none of these paths is empty.
    dlg.OnOK();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(frame->task().settings.dataPath, c.want);
  }
}

// The data path's "..." browser as the user answers it: 取消 or Esc leave
// the path as it was, and 确定 then stores it; a folder chosen there
// replaces it.
TEST_F(SettingsDialogTest, DataPathBrowserCancelledKeepsThePath) {
  // A real folder, so the browser can select it.
  testing_support::TempDir chosen;
  const std::string before = frame->task().settings.dataPath;
  struct Case {
    const char* name;
    std::function<void(QFileDialog&)> answer;
    std::string want;
  };
  const Case kCases[] = {
      {"取消", [](QFileDialog& d) { d.reject(); }, before},
      {"Esc", [](QFileDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, before},
      {"a folder chosen", shell_test::ChooseFolder(chosen.path()), chosen.path()},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    shell::CSetDlg dlg(*frame);
    bool answered = false;
    // Armed before clicking 1283, since that click returns only once the browser closes.
    shell_test::OnNextFolderBrowser(c.answer, answered);
    Child<QPushButton>(dlg, "1283")->click();
    EXPECT_TRUE(answered);
    EXPECT_EQ(Child<QLineEdit>(dlg, "1285")->text().toStdString(), c.want);
    Child<QPushButton>(dlg, "1257")->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(frame->task().settings.dataPath, c.want);
  }
}

TEST_F(SettingsDialogTest, OnlyDigitsCanBeTyped) {
  shell::CSetDlg dlg(*frame);
  QLineEdit* pages = Child<QLineEdit>(dlg, "1282");
  pages->clear();
  // Characters go in one at a time. Letters, signs and blanks are dropped, so "1", "a", "-", "2",
  // " ", "+" leave "12".
  for (const char* typed : {"1", "a", "-", "2", " ", "+"}) pages->insert(typed);
  EXPECT_EQ(pages->text().toStdString(), "12");
}

// Settings stored while a job runs are not changed under the job's feet; they
// take effect when it ends, and the dialog shows them meanwhile.
TEST_F(SettingsDialogTest, SettingsStoredDuringAJobApplyWhenItEnds) {
  // release keeps the job spinning, so the frame stays busy while the dialog stores.
  std::atomic<bool> release{false};
  std::atomic<int32_t> seenByJob{-1};
  engine::CTaskContext& task = frame->task();
  ASSERT_TRUE(frame->StartJob("test", [&] {
    while (!release.load()) std::this_thread::yield();
    // This read happens only after release, yet 8 is expected. So the 2 stored earlier was held
    // back while the job ran.
    seenByJob = task.settings.dataPagesPerBatch;
  }));
  {
    shell::CSetDlg dlg(*frame);
    Child<QLineEdit>(dlg, "1282")->setText("2");
    dlg.OnOK();
  }
  {
    shell::CSetDlg dlg(*frame);
    // The reopened dialog already shows the held value 2.
    EXPECT_EQ(Child<QLineEdit>(dlg, "1282")->text().toStdString(), "2");
  }
  release = true;
  // Waits until both the job has ended and the held 2 has reached the task settings.
  ASSERT_TRUE(shell_test::PumpUntil([&] { return !frame->IsBusy() && task.settings.dataPagesPerBatch == 2; }));
  EXPECT_EQ(seenByJob.load(), 8);
}

TEST_F(SettingsDialogTest, ShutDownDialogKeepsItsFlag) {
  EXPECT_EQ(frame->shutDownFlag(), 0);
  {
    shell::CShutDownDlg dlg(*frame);
    EXPECT_EQ(dlg.windowTitle().toStdString(), "自动关机");
    EXPECT_FALSE(Child<QCheckBox>(dlg, "1286")->isChecked());
    Child<QCheckBox>(dlg, "1286")->setChecked(true);
    // Clicking 1290 with the box checked stores flag 1.
    Child<QPushButton>(dlg, "1290")->click();
  }
  EXPECT_EQ(frame->shutDownFlag(), 1);
  {
    shell::CShutDownDlg dlg(*frame);
    EXPECT_TRUE(Child<QCheckBox>(dlg, "1286")->isChecked());
    Child<QCheckBox>(dlg, "1286")->setChecked(false);
    // Clicking 1294 stores nothing: the flag stays 1 even though the box was unchecked.
    Child<QPushButton>(dlg, "1294")->click();
  }
  EXPECT_EQ(frame->shutDownFlag(), 1);
  {
    shell::CShutDownDlg dlg(*frame);
    Child<QCheckBox>(dlg, "1286")->setChecked(false);
    // OnOK stores the unchecked box as 0.
    dlg.OnOK();
  }
  EXPECT_EQ(frame->shutDownFlag(), 0);
}

TEST_F(SettingsDialogTest, AboutDialogNamesTheFirm) {
  // This dialog takes a pointer to the frame, unlike the other two, which take a reference.
  shell::CKxdDlg dlg(frame.get());
  EXPECT_EQ(dlg.windowTitle().toStdString(), "关于我们");
  EXPECT_EQ(Child<QLabel>(dlg, "1295")->text().toStdString(), "Hollenmark");
  EXPECT_EQ(Child<QPushButton>(dlg, "1057")->text().toStdString(), "Hollenmark");
  // Label 178 must have a picture loaded.
  EXPECT_FALSE(Child<QLabel>(dlg, "178")->pixmap().isNull());
}

}  // namespace

// The page-check dialog (文件检测) and the file-id dialog with the new-task
// dialog's file-id menu, offscreen.
#include <QAction>
#include <QPointer>
#include <QValidator>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <atomic>
#include <fstream>
#include <optional>
#include <thread>

#include "engine/page_type_stats.h"
#include "platform/byte_reader.h"
#include "shell/check_report_dlg.h"
#include "shell/fid_dlg.h"
#include "shell/new_task_dlg.h"
#include "shell/tarvesh_view.h"
#include "shell_fixture.h"
#include "support/page_builder.h"

namespace {

using shell::CCheckReportDlg;
using shell::CFidDlg;
using shell_test::FrameTest;
using shell_test::PumpUntil;
using testing_support::PageBuilder;
using testing_support::TempDir;

// Command id that OpenCheck sends to the frame to open the page-check dialog.
constexpr int kFileCheck = 32836;

// A data file of `megabytes` MB with file id `fileId`: a file header, a PFS
// page marking pages 0 to 9 allocated, data pages 2 to 8, an index page 9.
std::string CheckFile(const TempDir& dir, const std::string& name, int megabytes, uint16_t fileId = 1) {
  // Page 0 is the header, page 1 the PFS page, pages 2 to 8 data and page 9 an index page. Every
  // later page is left unwritten, so it counts as free.
  std::map<uint32_t, engine::Page> pages;
  pages[0] = PageBuilder().Type(engine::kFileHeaderPage).FileId(fileId).PageId(0).Build();
  std::map<uint32_t, uint8_t> pfs;
  for (uint32_t p = 0; p < 10; ++p) pfs[p] = 0x40;
  pages[1] = testing_support::PfsPage(1, pfs);
  platform::StoreU16Le(pages[1], 0x24, fileId);  // a PFS page carries its file's id
  for (uint32_t p = 2; p < 9; ++p) pages[p] = PageBuilder().FileId(fileId).PageId(p).Build();
  pages[9] = PageBuilder().Type(engine::kIndexPage).FileId(fileId).PageId(9).Build();
  const std::string path = dir.File(name);
  // The page count is megabytes * 128. For 4 MB that is 512 pages, and the check later counts 1 +
  // 7 + 1 + 1 allocated and 502 free, which add up to 512.
  EXPECT_TRUE(testing_support::WriteDataFile(path, pages, uint32_t(megabytes) * 128, testing_support::AllocationMap::kNone));
  return path;
}

class FileCheckDialogTest : public FrameTest {
 protected:
  // Each call sends the command again; the view keeps a single dialog, so repeated calls return
  // the same pointer until it is closed.
  CCheckReportDlg* OpenCheck() {
    frame->OnCommand(kFileCheck);
    return frame->view()->checkReport();
  }
  // Reads the text of one column for every row; each cell must have an item.
  std::vector<std::string> Column(CCheckReportDlg* d, int column) const {
    std::vector<std::string> out;
    for (int row = 0; row < d->list()->rowCount(); ++row) out.push_back(d->list()->item(row, column)->text().toStdString());
    return out;
  }
  // Searches the message column (column 1) of every log row, not just the last one.
  bool LogHas(const std::string& text) const {
    for (int row = 0; row < LogRows(); ++row)
      if (LogCell(row, 1) == text) return true;
    return false;
  }
  // Both flags must be down. The dialog's flag alone could drop while the frame's job is still
  // finishing, and the frame's flag alone would miss the dialog's own state.
  bool Idle(CCheckReportDlg* d) const { return !d->checkRunning() && !frame->IsBusy(); }
};

TEST_F(FileCheckDialogTest, OneDialogWithFifteenFixedRows) {
  CCheckReportDlg* d = OpenCheck();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(d->windowTitle().toStdString(), "文件检测");
  frame->OnCommand(kFileCheck);
  EXPECT_EQ(frame->view()->checkReport(), d) << "a second command makes no second dialog";
  // The fixed rows are in display order, not numeric order, with "***" as the last row.
  EXPECT_EQ(Column(d, 0), (std::vector<std::string>{"0x0F", "0x01", "0x02", "0x03", "0x04", "0x07", "0x08", "0x09",
                                                     "0x0A", "0x0B", "0x0D", "0x10", "0x11", "0x00", "***"}));
  EXPECT_EQ(Column(d, 1)[0], "文件头(File header)");
  EXPECT_EQ(Column(d, 1)[14], "损坏页(BAD PAGE)");
  EXPECT_EQ(Column(d, 2), std::vector<std::string>(15, ""));
  EXPECT_EQ(d->list()->columnWidth(0), 100);
  EXPECT_EQ(d->list()->columnWidth(1), 200);
}

// Rates are fractions of totalPages. For "eight pages": damaged 2/8 = 25%, free 2/8 = 25%, used (3
// data + 1 index) 4/8 = 50%.
TEST_F(FileCheckDialogTest, RateLine) {
  struct Case {
    const char* name;
    std::array<uint64_t, 15> counters;
    int64_t total;
    std::optional<std::string> line;
  };
  std::array<uint64_t, 15> allFree{};
  allFree[engine::kCounterUnallocated] = 400;
  std::array<uint64_t, 15> mixed{};
  mixed[engine::kCounterData] = 3;
  mixed[engine::kCounterIndex] = 1;
  mixed[engine::kCounterDamaged] = 2;
  mixed[engine::kCounterUnallocated] = 2;
  // 2^32 data pages must still come out as 100%, so the counts must not be narrowed to 32 bits
  // along the way.
  std::array<uint64_t, 15> huge{};  // more pages than a 32-bit count holds
  huge[engine::kCounterData] = uint64_t(1) << 32;
  const Case kCases[] = {
      {"no pages", {}, 0, std::nullopt},
      {"every page free", allFree, 400, "损坏率: 0.0000%  空页率: 100.0000%  使用率: 0.0000%"},
      {"eight pages", mixed, 8, "损坏率: 25.0000%  空页率: 25.0000%  使用率: 50.0000%"},
      {"2^32 data pages", huge, int64_t(1) << 32, "损坏率: 0.0000%  空页率: 0.0000%  使用率: 100.0000%"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    engine::PageTypeCounts counts;
    counts.counters = c.counters;
    counts.totalPages = c.total;
    const std::optional<QString> line = CCheckReportDlg::RateLine(counts);
    ASSERT_EQ(line.has_value(), c.line.has_value());
    if (line) {
      EXPECT_EQ(line->toStdString(), *c.line);
    }
  }
  // Counters of a file of no pages leave the line as it was.
  CCheckReportDlg* d = OpenCheck();
  engine::PageTypeCounts counts;
  counts.counters = mixed;
  counts.totalPages = 8;
  d->ShowCounts(counts);
  counts.totalPages = 0;
  d->ShowCounts(counts);
  EXPECT_EQ(d->rateEdit()->text().toStdString(), "损坏率: 25.0000%  空页率: 25.0000%  使用率: 50.0000%");
}

TEST_F(FileCheckDialogTest, CheckFillsTheCountsAndSaysItIsDone) {
  TempDir dir;
  const std::string path = CheckFile(dir, "a.mdf", 4);
  CCheckReportDlg* d = OpenCheck();
  // The counters reach the dialog block by block through the status channel.
  int countLines = 0;
  // Counts the progress bar's value changes, which stand for the counter updates sent one block at
  // a time.
  QObject::connect(frame->progressBar(), &QProgressBar::valueChanged, [&](int) { ++countLines; });
  ASSERT_TRUE(d->StartCheck(QString::fromStdString(path)));
  EXPECT_TRUE(d->checkRunning());
  EXPECT_TRUE(frame->IsBusy());
  ASSERT_TRUE(PumpUntil([&] { return Idle(d); }));
  EXPECT_EQ(d->pathEdit()->text().toStdString(), path);
  EXPECT_EQ(Column(d, 2), (std::vector<std::string>{"1", "7", "1", "0", "0", "0", "0", "0", "0", "1", "0", "0", "0",
                                                     "502", "0"}));
  // 502 / 512 = 98.0469% free and 10 / 512 = 1.9531% used, where the 10 used are header, PFS, 7
  // data and 1 index page.
  EXPECT_EQ(d->rateEdit()->text().toStdString(), "损坏率: 0.0000%  空页率: 98.0469%  使用率: 1.9531%");
  EXPECT_TRUE(LogHas("检测数据库任务完成"));
  // The maximum is 4 for this 4 MB file, and the value goes back to 0 once the check ends.
  EXPECT_EQ(frame->progressBar()->maximum(), 4);
  EXPECT_EQ(frame->progressBar()->value(), 0);
  EXPECT_GE(countLines, 3) << "positions 1, 2, 3 and back to 0";
}

// A file that cannot be opened, and one that is no data file, say so in an
// error line and never that the check is finished.
TEST_F(FileCheckDialogTest, AFileThatCannotBeCheckedSaysSoAndNothingElse) {
  TempDir dir;
  const std::string text = dir.File("notes.txt");
  {
    std::ofstream out(text);
    // 1,452 bytes of text, too few for a single page.
    out << std::string(1452, 'x');
  }
  const std::string zeros = dir.File("zeros.mdf");
  ASSERT_TRUE(testing_support::WriteDataFile(zeros, {}, 16, testing_support::AllocationMap::kNone));
  struct Case {
    const char* name;
    std::string path;
    std::string line;
  };
  const Case kCases[] = {
      {"a missing file", dir.File("missing.mdf"), "文件打开失败 -> " + dir.File("missing.mdf")},
      {"1,452 bytes of text", text, "不是数据文件: 不足一页 -> " + text},
      {"16 pages of zeros", zeros, "不是数据文件: 没有一页是已知类型的页 -> " + zeros},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CCheckReportDlg* d = OpenCheck();
    // Only the log lines added by this case are compared; there must be exactly one, the error,
    // with no line saying the check finished.
    const int rowsBefore = LogRows();
    ASSERT_TRUE(d->StartCheck(QString::fromStdString(c.path)));
    ASSERT_TRUE(PumpUntil([&] { return Idle(d); }));
    std::vector<std::string> lines;
    for (int row = rowsBefore; row < LogRows(); ++row) lines.push_back(LogCell(row, 0) + " " + LogCell(row, 1));
    EXPECT_EQ(lines, std::vector<std::string>{"错误 " + c.line});
  }
}

TEST_F(FileCheckDialogTest, CloseDuringTheCheckStopsItAndKeepsTheDialog) {
  TempDir dir;
  const std::string path = CheckFile(dir, "b.mdf", 8);
  CCheckReportDlg* d = OpenCheck();
  // No events are pumped here, so the check is still running when the next lines execute.
  ASSERT_TRUE(d->StartCheck(QString::fromStdString(path)));
  // Without event processing the worker waits in its first status line.
  // A second start is refused: the busy flag is up from the start.
  EXPECT_FALSE(d->StartCheck(QString::fromStdString(path)));
  // Closing while a check runs only requests the stop; the dialog stays open until the worker has
  // ended.
  d->close();
  EXPECT_TRUE(frame->task().StopRequested());
  EXPECT_EQ(frame->view()->checkReport(), d);
  ASSERT_TRUE(PumpUntil([&] { return Idle(d); }));
  EXPECT_TRUE(d->isVisible());
  EXPECT_TRUE(LogHas("请等待其他任务完成..."));
  EXPECT_TRUE(LogHas("检测数据库任务已停止"));
  EXPECT_FALSE(LogHas("检测数据库任务完成"));
  // The counts of the blocks read before the stop are shown.
  EXPECT_EQ(d->list()->item(engine::kCounterData, 2)->text().toStdString(), "7");

  // Closed again once the check has ended, it goes; the next command makes a
  // fresh dialog with empty results.
  QPointer<CCheckReportDlg> old(d);
  d->close();
  EXPECT_EQ(frame->view()->checkReport(), nullptr);
  ASSERT_TRUE(PumpUntil([&] {
    // Deferred deletes are delivered explicitly, because pumping events alone may not run them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return old.isNull();
  }));
  CCheckReportDlg* fresh = OpenCheck();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(Column(fresh, 2), std::vector<std::string>(15, ""));
  EXPECT_TRUE(fresh->rateEdit()->text().isEmpty());
}

// The dialog takes part in a stop only when it started the job that is running.
TEST_F(FileCheckDialogTest, ClosingAnIdleDialogLeavesAnotherJobRunning) {
  CCheckReportDlg* d = OpenCheck();
  std::atomic<bool> release{false};
  // A job that spins until released, so the frame stays busy for as long as the test needs.
  ASSERT_TRUE(frame->StartJob("other", [&] {
    while (!release.load()) std::this_thread::yield();
  }));
  d->close();
  EXPECT_FALSE(frame->task().StopRequested()) << "the other job must not be stopped";
  EXPECT_EQ(frame->view()->checkReport(), d) << "the dialog stays while a job runs";
  // Starting a check while the other job runs is refused.
  EXPECT_FALSE(d->StartCheck("/nonexistent.mdf"));
  // Releases the spinning job so it can end, after which closing the dialog really removes it.
  release = true;
  ASSERT_TRUE(PumpUntil([&] { return !frame->IsBusy(); }));
  d->close();
  EXPECT_EQ(frame->view()->checkReport(), nullptr);
}

// ---------------------------------------------------------------------------
// File-id dialog

class FileIdDialogTest : public FileCheckDialogTest {};

TEST_F(FileIdDialogTest, DetectPutsTheIdIntoTheEdit) {
  TempDir dir;
  // The stack dialog uses the frame for its log and its jobs; the file was written with id 6.
  CFidDlg d(*frame, QString::fromStdString(CheckFile(dir, "c.ndf", 1, 6)));
  EXPECT_EQ(d.windowTitle().toStdString(), "文件ID");
  EXPECT_TRUE(d.idEdit()->text().isEmpty());
  d.OnDetect();
  // One detection at a time: a second press while it runs is refused.
  d.OnDetect();
  ASSERT_TRUE(PumpUntil([&] { return !frame->IsBusy(); }));
  EXPECT_EQ(d.idEdit()->text().toStdString(), "6");
  EXPECT_TRUE(LogHas("请等待其他任务完成..."));
  EXPECT_TRUE(LogHas("正在检测文件ID..."));
  EXPECT_TRUE(LogHas("检测文件ID任务完成"));
}

// An all-zero file and a missing file both fail the detection, and the id already typed in the
// edit is kept.
TEST_F(FileIdDialogTest, NoIdFoundLeavesATypedIdAndSaysItFailed) {
  TempDir dir;
  ASSERT_TRUE(testing_support::WriteDataFile(dir.File("zero.ndf"), {}, 4, testing_support::AllocationMap::kNone));
  for (const std::string& path : {dir.File("zero.ndf"), dir.File("missing.ndf")}) {
    SCOPED_TRACE(path);
    frame->OnClearLog();
    CFidDlg d(*frame, QString::fromStdString(path));
    d.idEdit()->setText("7");
    d.OnDetect();
    ASSERT_TRUE(PumpUntil([&] { return !frame->IsBusy(); }));
    EXPECT_EQ(d.idEdit()->text().toStdString(), "7");
    EXPECT_TRUE(LogHas("检测文件ID失败"));
    EXPECT_FALSE(LogHas("检测文件ID任务完成"));
  }
}

// The dialog is destroyed while its worker is still waiting; the job still runs to its end and
// logs completion, and nothing is written into the dialog that is gone.
TEST_F(FileIdDialogTest, ADialogClosedDuringTheDetectionGivesUpItsResult) {
  TempDir dir;
  const std::string path = CheckFile(dir, "d.ndf", 1, 4);
  auto d = std::make_unique<CFidDlg>(*frame, QString::fromStdString(path));
  d->OnDetect();
  d.reset();  // the worker still waits in its first line
  ASSERT_TRUE(PumpUntil([&] { return !frame->IsBusy(); }));
  EXPECT_TRUE(LogHas("检测文件ID任务完成"));
}

TEST_F(FileIdDialogTest, ModifyAcceptsOnlyAFileId) {
  struct Case {
    const char* text;
    bool accepted;
  };
  // File ids must be in 1..65535. Empty, 0 and 65536 are refused, with one log line and a fileId
  // of -1.
  for (const Case& c : {Case{"", false}, Case{"0", false}, Case{"65536", false}, Case{"1", true},
                        Case{"65535", true}}) {
    SCOPED_TRACE(c.text);
    frame->OnClearLog();
    CFidDlg d(*frame, "x.ndf");
    d.idEdit()->setText(c.text);
    d.OnModify();
    EXPECT_EQ(d.result() == QDialog::Accepted, c.accepted);
    EXPECT_EQ(d.fileId(), c.accepted ? std::stoi(c.text) : -1);
    EXPECT_EQ(LogRows(), c.accepted ? 0 : 1);
    if (!c.accepted) {
      EXPECT_EQ(LogCell(0, 1), "请正确填写文件ID");
    }
  }
  // Only digits can be typed.
  CFidDlg d(*frame, "x.ndf");
  // The validator keeps letters out of the edit as it is typed, apart from the range check
  // OnModify makes.
  int pos = 0;
  QString text = "1a";
  EXPECT_NE(d.idEdit()->validator()->validate(text, pos), QValidator::Acceptable);
}

TEST_F(FileIdDialogTest, NewTaskListMenuSetsTheRowsFileId) {
  TempDir dir;
  const std::string ndf = CheckFile(dir, "e.ndf", 1, 3);
  shell::CNewTaskDlg dlg(*frame);
  // The list has a row before the added secondary file, so that file is row 1; its id column
  // starts at "0".
  dlg.AddSecondaryFiles({QString::fromStdString(ndf)});
  QTableWidget* list = dlg.dataFileList();
  list->setEnabled(true);
  dlg.OnAdvanced();
  dlg.show();
  ASSERT_EQ(list->rowCount(), 2);
  ASSERT_EQ(list->item(1, 2)->text().toStdString(), "0") << "the probe reads no file header id here";

  // A click on no row gives no menu.
  const QRect rect1 = list->visualItemRect(list->item(1, 0));
  // A point below the last row hits no item, so no menu is made.
  EXPECT_EQ(dlg.FileIdMenuAt(list, QPoint(5, rect1.bottom() + 5)), nullptr);

  const QPoint row1(5, rect1.center().y());
  std::unique_ptr<QMenu> menu = dlg.FileIdMenuAt(list, row1);
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 1);
  QAction* detect = menu->actions().front();
  EXPECT_EQ(detect->text().toStdString(), "检测文件ID");
  EXPECT_EQ(detect->objectName().toStdString(), "32810");
  // Making the menu also selects the row that was clicked, and the detect action later works on
  // that row.
  EXPECT_EQ(list->currentRow(), 1);

  // The file-id dialog opens for the row's file: detect, then accept.
  std::string shownPath;
  // The handler runs once the modal dialog opens, because exec blocks trigger() until the dialog
  // closes.
  shell_test::OnNextModalDialog([&](QDialog& d) {
    auto& fid = static_cast<CFidDlg&>(d);
    shownPath = fid.path().toStdString();
    fid.OnDetect();
    ASSERT_TRUE(PumpUntil([&] { return !frame->IsBusy(); }));
    fid.OnModify();
  });
  detect->trigger();
  EXPECT_EQ(shownPath, ndf);
  // Accepting puts the detected id, 3 for this file, into the row's id column.
  EXPECT_EQ(list->item(1, 2)->text().toStdString(), "3");

  // Cancelled: the row keeps its id.
  menu = dlg.FileIdMenuAt(list, row1);
  // A rejected dialog leaves the row's id as it was.
  shell_test::OnNextModalDialog([](QDialog& d) { d.reject(); });
  menu->actions().front()->trigger();
  EXPECT_EQ(list->item(1, 2)->text().toStdString(), "3");
}

}  // namespace

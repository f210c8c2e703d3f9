// 任务停止 and closing the window while the real engine works: the parse and
// a row load stop within a megabyte of the request and say that they
// stopped; closing the window during a row load ends the load the same way.
//
// The data file holds a 2012 catalog of one table "Big" with 300 data pages
// of three rows each (pages 40-339). Page 41 also holds a forwarding stub to
// a page-compressed page, so that reading the table's first megabyte sends a
// line: a user acting on that line acts while the rows are read.
#include <QTreeWidget>
#include <atomic>
#include <functional>

#include "engine/row_extraction.h"
#include "engine/task_context.h"
#include "resources/commands.h"
#include "resources/strings.h"
#include "shell/main_frame.h"
#include "shell/tarvesh_view.h"
#include "shell_fixture.h"
#include "support/catalog_builder.h"

namespace {

using namespace testing_support;
using shell::TreeCategory;
using shell_test::FrameTest;
using shell_test::PumpUntil;

constexpr uint32_t kTablePages = 300;
constexpr uint32_t kRowsPerPage = 3;

Bytes IntRow(uint32_t v) { return RecordBuilder().FixedU32(v).Columns(1).Build(); }

// Passes every engine line on to the window and, on the line `trigger`
// picks, carries out a command of the window as a user seeing it would.
class ActOnLine : public engine::StatusSink {
 public:
  ActOnLine(shell::CMainFrame& frame, std::function<bool(const engine::TaskStatus&)> trigger, int command)
      : frame_(frame), trigger_(std::move(trigger)), command_(command) {}
  void Send(engine::TaskStatus status) override {
    const bool act = !acted_ && trigger_(status);
    frame_.Send(std::move(status));
    if (!act) return;
    acted_ = true;
    frame_.RunOnGui([this] { frame_.OnCommand(command_); });
  }
  bool acted() const { return acted_; }

 private:
  shell::CMainFrame& frame_;
  std::function<bool(const engine::TaskStatus&)> trigger_;
  int command_;
  std::atomic<bool> acted_{false};
};

class StopAndCloseTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    std::map<uint32_t, engine::Page> pages;
    CatalogBuilder(2012).Table({1000, "Big", {{"id", 56, 4, 4, 1}}, 0x99, kTablePages * kRowsPerPage}).AddPages(pages, 20);
    for (uint32_t p = 40; p < 40 + kTablePages; ++p) {
      std::vector<Bytes> rows;
      for (uint32_t r = 0; r < kRowsPerPage; ++r) rows.push_back(IntRow(p * 10 + r));
      if (p == 41) rows.push_back(ForwardingStub(400, 1, 0));
      pages[p] = UserDataPage(p, 0x99, rows);
    }
    pages[400] = PageBuilder().PageId(400).ObjectId(0x77).IndexId(256).TypeFlags(0x80).AddRecord(IntRow(1)).Build();
    mdf = dir.File("big.mdf");
    ASSERT_TRUE(WriteDataFile(mdf, pages, 401));
  }

  void Parse() {
    shell_test::PrepareWindowTask(*frame, dir.path(), mdf, 2012);
    frame->task().ClearStop();
    frame->view()->StartParse();
    ASSERT_TRUE(WaitIdle());
  }
  bool WaitIdle() {
    const bool ok = PumpUntil([&] { return !frame->IsBusy(); });
    QCoreApplication::processEvents();
    return ok;
  }
  void SetBatch(int32_t pages) {
    engine::TaskSettings s = frame->CurrentSettings();
    s.dataPagesPerBatch = pages;
    frame->StoreSettings(s);
  }
  bool Logged(const std::string& text) const {
    for (int r = 0; r < LogRows(); ++r)
      if (LogCell(r, 1) == text) return true;
    return false;
  }
  bool LoggedStart(const std::string& start) const {
    for (int r = 0; r < LogRows(); ++r)
      if (LogCell(r, 1).rfind(start, 0) == 0) return true;
    return false;
  }
  void SelectBig() {
    QTreeWidgetItem* tables = frame->categoryItem(TreeCategory::UserTables);
    ASSERT_EQ(tables->childCount(), 1);
    frame->objectTree()->setCurrentItem(tables->child(0));
  }

  TempDir dir;
  std::string mdf;
};

TEST_F(StopAndCloseTest, AStopDuringTheParseEndsItWithTheStopLine) {
  struct Case {
    const char* where;
    std::function<bool(const engine::TaskStatus&)> trigger;
    bool scanStopped;
  };
  const Case kCases[] = {
      {"scan, second megabyte",
       [](const engine::TaskStatus& s) { return s.code == engine::TaskStatusCode::ProgressPos && s.text == "1"; }, true},
      {"counting, the first table's count",
       [](const engine::TaskStatus& s) { return s.code == engine::TaskStatusCode::ResultCount; }, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.where);
    frame->OnClearLog();
    ActOnLine stopper(*frame, c.trigger, resources::kCmdStopTask);
    frame->task().SetNotify(&stopper);
    Parse();
    frame->task().SetNotify(frame.get());
    ASSERT_TRUE(stopper.acted());
    EXPECT_EQ(Logged("扫描已停止"), c.scanStopped);
    EXPECT_TRUE(Logged(resources::kParseDatabaseStopped));
    EXPECT_FALSE(Logged(resources::kParseDatabaseDone));
  }
}

TEST_F(StopAndCloseTest, AStopDuringARowLoadEndsItAfterTheMegabyteBeingRead) {
  SetBatch(0);  // the whole table in one load
  Parse();
  ASSERT_TRUE(Logged(resources::kParseDatabaseDone));
  frame->OnClearLog();
  ActOnLine stopper(*frame, [](const engine::TaskStatus& s) { return s.text.rfind("forwardingstub", 0) == 0; },
                    resources::kCmdStopTask);
  frame->task().SetNotify(&stopper);
  SelectBig();
  ASSERT_TRUE(WaitIdle());
  frame->task().SetNotify(frame.get());
  ASSERT_TRUE(stopper.acted());
  EXPECT_EQ(frame->view()->recordModel()->rowCount(), int(engine::kPagesPerRead * kRowsPerPage));
  EXPECT_TRUE(Logged(resources::kParseTableRecordsStopped));
  EXPECT_FALSE(Logged(resources::kParseTableRecordsDone));
  EXPECT_FALSE(LoggedStart("[Big]总记录数"));

  // Without a stop the same load lists every row and ends as finished.
  frame->OnClearLog();
  frame->objectTree()->setCurrentItem(nullptr);
  SelectBig();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(frame->view()->recordModel()->rowCount(), int(kTablePages * kRowsPerPage));
  EXPECT_TRUE(Logged(resources::kParseTableRecordsDone));
}

// Closing the window while a load runs: the load ends within the megabyte it
// is reading, so destroying the window (which joins every job) follows at
// once, however large the table.
TEST_F(StopAndCloseTest, ClosingTheWindowDuringARowLoadEndsTheLoad) {
  frame->show();
  SetBatch(0);
  Parse();
  ActOnLine closer(*frame, [](const engine::TaskStatus& s) { return s.text.rfind("forwardingstub", 0) == 0; },
                   resources::kCmdQuit);
  frame->task().SetNotify(&closer);
  SelectBig();
  ASSERT_TRUE(WaitIdle());
  ASSERT_TRUE(closer.acted());
  EXPECT_FALSE(frame->isVisible());
  EXPECT_EQ(frame->task().rows.size(), engine::kPagesPerRead * kRowsPerPage);
  frame->task().SetNotify(frame.get());
  frame.reset();
}

}  // namespace

// Counting a table's rows from what the scan saw: the figures, the lines and
// the reads of counting after the scan, for both catalog engine families.
//
// The table's pages hold every kind a count tells apart: live, deleted
// (ghost) and forwarding-stub records (counted), forwarded and index records
// and a slot outside the page (not counted), a page whose id does not match
// its place, page-compressed pages with and without usable compression
// tables, a run across a 1 MB block boundary, and a last page cut short by
// the end of the file.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/catalog_engine.h"
#include "engine/task_context.h"
#include "recovery/catalog_builder.h"
#include "recovery/engine_factory.h"
#include "support/catalog_builder.h"
#include "support/catalog_builder_2000.h"
#include "support/status_recorder.h"
#include "support/task_setup.h"

namespace {

using namespace testing_support;
using engine::ObjectInfo;

constexpr uint32_t kTableId = 1000;
constexpr uint32_t kPageObjectId = 0x99;  // what the 2005-2016 pages carry
constexpr uint32_t kLastPage = 200;       // cut short by the end of the file

Bytes Row(uint32_t id, uint8_t type = engine::kPrimaryRecord) {
  return RecordBuilder().Type(type).FixedU32(id).Columns(1).Build();
}

// The table's pages, their header carrying `headerObjectId` and `indexId`,
// and the figures a count must give (worked out from the pages built).
struct TablePages {
  std::map<uint32_t, engine::Page> pages;
  int64_t records = 0;
  int64_t positions = 0;

  TablePages(uint32_t headerObjectId, uint16_t indexId) {
    auto page = [&](uint32_t pageNo) {
      PageBuilder b;
      b.PageId(pageNo).ObjectId(headerObjectId).IndexId(indexId);
      ++positions;
      return b;
    };
    // Live, ghost and a stub count; the forwarded record, an index record
    // and a slot pointing into the page header do not.
    pages[40] = page(40)
                    .AddRecord(Row(1))
                    .AddRecord(Row(2))
                    .AddRecord(Row(3, engine::kGhostDataRecord))
                    .AddRecord(ForwardingStub(41, 1, 0))
                    .AddRecord(Row(4, engine::kForwardedRecord))
                    .AddRecord({engine::kIndexRecord << 1, 0, 8, 0, 1, 2, 3, 4})
                    .SetSlot(6, 0x10)
                    .SetSlotCount(7)
                    .Build();
    records += 4;
    // A page whose id is not its place: nothing of it counts.
    pages[41] = page(41).PageId(999).AddRecord(Row(5)).AddRecord(Row(6)).Build();
    // Page-compressed with its tables: its CD records count; without them:
    // the page is skipped.
    pages[42] = page(42)
                    .TypeFlags(0x80)
                    .Place(0x60, CompressionInfoRecord(CdRecordBuilder().Short({1}).Build(), std::nullopt))
                    .AddRecord(CdRecordBuilder().Short({2}).Build())
                    .AddRecord(CdRecordBuilder().Type(engine::kGhostDataRecord).Short({3}).Build())
                    .Build();
    records += 2;
    pages[43] = page(43)
                    .TypeFlags(0x80)
                    .Place(0x60, CompressionInfoRecord({}, {}))
                    .AddRecord(CdRecordBuilder().Short({1}).Build())
                    .Build();
    // Sixteen pages of one run across the block boundary at page 128.
    for (uint32_t p = 120; p < 136; ++p) {
      pages[p] = page(p).AddRecord(Row(p)).AddRecord(Row(p + 1000)).Build();
      records += 2;
    }
    // The last page: its header is there, the rest is cut off; a reading
    // count stops at it with the read's error line.
    pages[kLastPage] = page(kLastPage).AddRecord(Row(7)).Build();
  }
};

// A task over one file holding a catalog of the table and its pages, the
// last page cut short.
struct CountFixture {
  TempDir dir;
  StatusRecorder status;
  engine::CTaskContext task;
  ObjectInfo* table = nullptr;

  void Open(int version, std::map<uint32_t, engine::Page> pages) {
    if (version == 2000) {
      Catalog2000Builder()
          .Table({kTableId, "Gauge", {{"id", 56, 4, 4}}, 0})
          .AddPages(pages, 10);
    } else {
      CatalogBuilder(version).Table({kTableId, "Gauge", {{"id", 56, 4, 4, 1}}, kPageObjectId, 0}).AddPages(pages, 10);
    }
    const std::string path = dir.File("db.mdf");
    ASSERT_TRUE(WriteDataFile(path, pages, kLastPage + 1));
    std::filesystem::resize_file(path, uint64_t{kLastPage} * engine::kPageSize + 512);
    PrepareTask(task, status, dir.path(), path, version);
    task.SetEngineFactory(&recovery::MakeCatalogEngine);
    task.OpenTask();
    for (ObjectInfo& o : task.objects)
      if (o.objectId == kTableId) table = &o;
    ASSERT_NE(table, nullptr);
  }

  // Counts the table again as the post phase does.
  void Count() {
    if (auto* e = dynamic_cast<recovery::CatalogBuilder*>(task.DataEngine())) e->CountObjectRows(*table);
  }
};

struct Version {
  int code;
  uint32_t headerObjectId;
  uint16_t indexId;
};
constexpr Version kVersions[] = {{2000, kTableId, 0}, {2005, kPageObjectId, 256}, {2012, kPageObjectId, 256}};

std::string ReadFailedLine(const CountFixture& f) {
  return "读取失败 -> " + std::to_string(int64_t{kLastPage} * engine::kPageSize) + " " + f.dir.File("db.mdf");
}

std::vector<std::string> GaugeCountLines(const StatusRecorder& status) {
  std::vector<std::string> out;
  for (const std::string& line : status.Texts(engine::TaskStatusCode::ResultCount))
    if (line.find("[Gauge]") != std::string::npos) out.push_back(line);
  return out;
}

TEST(RunTallyTest, CountsFromTheScanEqualCountsThatReadThePages) {
  for (const Version& v : kVersions) {
    SCOPED_TRACE(v.code);
    TablePages t(v.headerObjectId, v.indexId);
    CountFixture f;
    f.Open(v.code, t.pages);
    // The post phase counted from the scan: the figures the pages hold, and
    // the cut page's read line (that run was counted by reading it).
    EXPECT_EQ(f.table->recordCount, t.records);
    EXPECT_EQ(f.table->dataPageCount, t.positions);
    // Pages 41 and 43 and the cut page are passed over, and the slot into
    // the page header; the post phase says so.
    EXPECT_EQ(f.status.Errors(),
              (std::vector<std::string>{ReadFailedLine(f), "[dbo.Gauge] 跳过未通过检查的数据页 3 个, 记录 1 条"}));
    const std::vector<std::string> countLines = GaugeCountLines(f.status);
    ASSERT_FALSE(countLines.empty());

    // Without the scan's tallies every page is read again: the same figures
    // and lines.
    f.status.Clear();
    f.task.pageRunTallies.clear();
    f.Count();
    EXPECT_EQ(f.table->recordCount, t.records);
    EXPECT_EQ(f.table->dataPageCount, t.positions);
    EXPECT_EQ(f.status.Errors(), std::vector<std::string>{ReadFailedLine(f)});
    EXPECT_EQ(f.table->skippedPages, 3);
    EXPECT_EQ(f.table->skippedRecords, 1);
    EXPECT_EQ(GaugeCountLines(f.status), std::vector<std::string>{countLines.back()});
  }
}

TEST(RunTallyTest, CountingAfterTheScanReadsNoPageItTallied) {
  for (const Version& v : kVersions) {
    SCOPED_TRACE(v.code);
    TablePages t(v.headerObjectId, v.indexId);
    // Without the cut page every run is tallied.
    t.pages.erase(kLastPage);
    --t.positions;
    CountFixture f;
    f.Open(v.code, t.pages);
    // With the data file gone, a count that read a page would send a line
    // and lose its records.
    f.task.dataFiles[0].file.Close();
    f.status.Clear();
    f.Count();
    EXPECT_EQ(f.table->recordCount, t.records);
    EXPECT_EQ(f.table->dataPageCount, t.positions);
    EXPECT_TRUE(f.status.Errors().empty());

    // The same count without tallies reads, and so fails: the test can tell.
    f.task.pageRunTallies.clear();
    f.Count();
    EXPECT_EQ(f.table->recordCount, 0);
    EXPECT_FALSE(f.status.Errors().empty());
  }
}

}  // namespace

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
constexpr int64_t kCatalogRows = 38;      // the rows of the pages the tests build, deleted ones included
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

  // Leaves out the cut page: every run is then tallied.
  void DropCutPage() {
    pages.erase(kLastPage);
    --positions;
  }
};

// A task over one file holding a catalog of the table and its pages, the
// last page cut short.
struct CountFixture {
  TempDir dir;
  StatusRecorder status;
  engine::CTaskContext task;
  ObjectInfo* table = nullptr;

  // The file holds `pageCount` pages; by default it ends inside kLastPage.
  void Open(int version, std::map<uint32_t, engine::Page> pages, uint32_t pageCount = 0) {
    if (version == 2000) {
      Catalog2000Builder()
          .Table({kTableId, "Gauge", {{"id", 56, 4, 4}}, kCatalogRows})
          .AddPages(pages, 10);
    } else {
      CatalogBuilder(version).Table({kTableId, "Gauge", {{"id", 56, 4, 4, 1}}, kPageObjectId, kCatalogRows}).AddPages(pages, 10);
    }
    const std::string path = dir.File("db.mdf");
    ASSERT_TRUE(WriteDataFile(path, pages, pageCount > 0 ? pageCount : kLastPage + 1));
    if (pageCount == 0) std::filesystem::resize_file(path, uint64_t{kLastPage} * engine::kPageSize + 512);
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
    t.DropCutPage();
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

TEST(RunTallyTest, AFileOfManyBlocksIsTalliedAsReadingCountsIt) {
  // Ten 1 MB blocks, more than the scan's readers hold at once: pages in
  // every block, runs across block boundaries, a misplaced page and a
  // page-compressed one without usable tables in later blocks.
  for (const Version& v : kVersions) {
    SCOPED_TRACE(v.code);
    TablePages t(v.headerObjectId, v.indexId);
    t.DropCutPage();
    auto page = [&](uint32_t at) {
      ++t.positions;
      return PageBuilder().PageId(at).ObjectId(v.headerObjectId).IndexId(v.indexId);
    };
    for (uint32_t block = 2; block < 10; ++block) {
      for (uint32_t at = block * 128 - 2; at < block * 128 + 1 + block % 3; ++at) {
        t.pages[at] = page(at).AddRecord(Row(at)).AddRecord(Row(at, engine::kGhostDataRecord)).Build();
        t.records += 2;
      }
    }
    t.pages[700] = page(700).PageId(7000).AddRecord(Row(1)).Build();
    t.pages[1100] = page(1100).TypeFlags(0x80).Place(0x60, CompressionInfoRecord({}, {})).AddRecord(Row(2)).Build();
    CountFixture f;
    f.Open(v.code, t.pages, 1280);
    // Counted from the tallies, then by reading every page: the same
    // figures; pages 41 and 43 of TablePages, 700 and 1100 are passed over.
    for (const bool tallied : {true, false}) {
      SCOPED_TRACE(tallied ? "tallied" : "read");
      if (!tallied) {
        f.task.pageRunTallies.clear();
        f.Count();
      }
      EXPECT_EQ(f.table->recordCount, t.records);
      EXPECT_EQ(f.table->dataPageCount, t.positions);
      EXPECT_EQ(f.table->skippedPages, 4);
    }
  }
}

TEST(RunTallyTest, AStopRaisedOnACountLineEndsTheCounting) {
  // Two tables, Alpha's pages before Beta's; the stop is raised on Alpha's
  // count line, sent while the post phase counts. Beta is then not counted,
  // whether the counts come from the scan's tallies or read the pages.
  constexpr uint32_t kAlpha = 1000, kBeta = 1001;
  for (const Version& v : kVersions) {
    for (const bool stop : {false, true}) {
      SCOPED_TRACE(testing::Message() << v.code << (stop ? " stopped" : " not stopped"));
      std::map<uint32_t, engine::Page> pages;
      const uint32_t alphaPages = v.code == 2000 ? kAlpha : kPageObjectId;
      const uint32_t betaPages = v.code == 2000 ? kBeta : kPageObjectId + 1;
      if (v.code == 2000) {
        Catalog2000Builder()
            .Table({kAlpha, "Alpha", {{"id", 56, 4, 4}}, 0})
            .Table({kBeta, "Beta", {{"id", 56, 4, 4}}, 0})
            .AddPages(pages, 10);
      } else {
        CatalogBuilder(v.code)
            .Table({kAlpha, "Alpha", {{"id", 56, 4, 4, 1}}, alphaPages, 0})
            .Table({kBeta, "Beta", {{"id", 56, 4, 4, 1}}, betaPages, 0})
            .AddPages(pages, 10);
      }
      auto page = [&](uint32_t at, uint32_t owner) {
        return PageBuilder().PageId(at).ObjectId(owner).IndexId(v.indexId).AddRecord(Row(at)).AddRecord(Row(at + 1)).Build();
      };
      pages[40] = page(40, alphaPages);
      pages[41] = page(41, alphaPages);
      pages[60] = page(60, betaPages);

      TempDir dir;
      StatusRecorder status;
      engine::CTaskContext task;
      const std::string path = dir.File("db.mdf");
      ASSERT_TRUE(WriteDataFile(path, pages, 61));
      PrepareTask(task, status, dir.path(), path, v.code);
      task.SetEngineFactory(&recovery::MakeCatalogEngine);
      status.onLine = [&](const engine::TaskStatus& s) {
        if (stop && s.code == engine::TaskStatusCode::ResultCount && s.text.find("[Alpha]") != std::string::npos)
          task.RequestStop();
      };
      EXPECT_EQ(task.OpenTask(), !stop);
      auto recordsOf = [&](uint32_t id) -> int64_t {
        for (const ObjectInfo& o : task.objects)
          if (o.objectId == id) return o.recordCount;
        ADD_FAILURE() << "no object " << id;
        return -1;
      };
      EXPECT_EQ(recordsOf(kAlpha), 4);
      EXPECT_EQ(recordsOf(kBeta), stop ? 0 : 2);
      bool betaLine = false;
      for (const std::string& line : status.Texts(engine::TaskStatusCode::ResultCount))
        betaLine = betaLine || line.find("[Beta]") != std::string::npos;
      EXPECT_EQ(betaLine, !stop);
    }
  }
}

}  // namespace

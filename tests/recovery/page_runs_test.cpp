#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/task_context.h"
#include "platform/byte_reader.h"
#include "recovery/page_runs.h"
#include "support/catalog_builder.h"
#include "support/status_recorder.h"

namespace engine {
void PrintTo(const PageRunRecord& r, std::ostream* os) {
  *os << "{file " << r.fileId << " @" << r.firstPageOffset / 8192 << " x" << r.length / 8192 << " key " << std::hex
      << r.key << std::dec << "}";
}
}  // namespace engine

namespace {

using namespace recovery;
using engine::Page;
using engine::PageRunRecord;
using testing_support::AllocUnitKey;
using testing_support::PageBuilder;
using testing_support::PfsPage;
using testing_support::StatusRecorder;
using testing_support::TempDir;
using testing_support::WriteDataFile;

Page KeyedPage(uint32_t pageId, uint32_t objectId, uint16_t indexId = 256) {
  return PageBuilder().PageId(pageId).ObjectId(objectId).IndexId(indexId).AddRecord({0x10, 0, 4, 0, 0, 0}).Build();
}


PageRunRecord MakeRun(uint32_t fileId, uint32_t firstPage, uint32_t pages, uint64_t key) {
  return {fileId, int64_t(firstPage) * 8192, int64_t(pages) * 8192, key};
}

// A task whose data files are made from page maps, with kxd.tak open.
struct ScanFixture {
  TempDir dir;
  StatusRecorder status;
  engine::CTaskContext task;
  ScanFixture() {
    task.SetNotify(&status);
    task.taskFolder = dir.path();
    task.InitTaskFiles();
  }
  void AddFile(const std::map<uint32_t, Page>& pages, uint32_t pageCount, uint32_t fileId, int64_t extraBytes = 0) {
    const std::string path = dir.File("f" + std::to_string(task.dataFiles.size()) + ".mdf");
    ASSERT_TRUE(WriteDataFile(path, pages, pageCount));
    if (extraBytes) std::filesystem::resize_file(path, int64_t(pageCount) * 8192 + extraBytes);
    engine::DataFileEntry e;
    e.path = path;
    e.fileId = fileId;
    task.dataFiles.push_back(std::move(e));
  }
  std::vector<PageRunRecord> Scan(RunKeyKind kind = RunKeyKind::AllocUnit, bool* completed = nullptr) {
    EXPECT_TRUE(task.OpenTaskFiles());
    std::list<PageRunRecord> pending;
    bool ok = ScanPages(task, RunMode::Damaged, kind, pending);
    if (completed) *completed = ok;
    EXPECT_TRUE(pending.empty());
    std::vector<PageRunRecord> runs;
    WalkPageRuns(task, [&](const PageRunRecord& r) {
      runs.push_back(r);
      return true;
    });
    return runs;
  }
};

TEST(PageRunScanTest, MergesConsecutivePagesOfOneKey) {
  const uint64_t a = AllocUnitKey(256, 0x99), b = AllocUnitKey(256, 0x77);
  ScanFixture f;
  std::map<uint32_t, Page> pages = {
      {2, KeyedPage(2, 0x99)},     {3, KeyedPage(3, 0x77)},  {4, KeyedPage(4, 0x99)},
      {5, KeyedPage(5, 0x77)},     // A B A B: four runs
      {127, KeyedPage(127, 0x99)}, {128, KeyedPage(128, 0x99)},  // across the 1 MB boundary: one run
      {130, KeyedPage(130, 0x99)},  // after a gap of one page: a new run
      {131, PageBuilder().PageId(131).ObjectId(0x99).IndexId(256).SetSlotCount(0).Build()},  // no slots
      {132, PageBuilder().PageId(132).ObjectId(0).Build()},  // object id 0
      {133, PageBuilder().PageId(133).ObjectId(0x99).IndexId(256).Type(2).SetSlotCount(1).Build()},  // index page
  };
  f.AddFile(pages, 140, 1);
  EXPECT_EQ(f.Scan(), (std::vector<PageRunRecord>{MakeRun(1, 2, 1, a), MakeRun(1, 3, 1, b), MakeRun(1, 4, 1, a),
                                                  MakeRun(1, 5, 1, b), MakeRun(1, 127, 2, a), MakeRun(1, 130, 1, a)}));
}

TEST(PageRunScanTest, KeysByObjectIdOrAllocationUnit) {
  Page page = KeyedPage(0, 7, 1);
  EXPECT_EQ(PageRunKey(page, RunKeyKind::AllocUnit), (uint64_t(1) << 48) + 7 * 65536);
  EXPECT_EQ(PageRunKey(page, RunKeyKind::ObjectId), 7u);
}

TEST(PageRunScanTest, EachFileStartsWithoutAnOpenRun) {
  const uint64_t a = AllocUnitKey(256, 0x99);
  ScanFixture f;
  f.AddFile({{8, KeyedPage(8, 0x99)}, {9, KeyedPage(9, 0x99)}}, 10, 1);
  f.AddFile({}, 10, 2);  // no candidate page at all
  f.AddFile({{0, KeyedPage(0, 0x99)}}, 10, 3);
  EXPECT_EQ(f.Scan(), (std::vector<PageRunRecord>{MakeRun(1, 8, 2, a), MakeRun(3, 0, 1, a)}));
}

TEST(PageRunScanTest, ALastPartialPageIsTestedWithZerosInPlace) {
  ScanFixture f;
  Page last = KeyedPage(10, 0x99);
  // Page 10 is allocated as page 9 is.
  f.AddFile({{1, PfsPage(1, {{1, 0x40}, {9, 0x40}, {10, 0x40}})}, {9, KeyedPage(9, 0x99)}}, 10, 1, 100);
  // The first 100 bytes of page 10 (its header) follow the ten pages; the
  // candidate test needs only the header.
  std::fstream(f.task.dataFiles[0].path, std::ios::in | std::ios::out | std::ios::binary)
      .seekp(10 * 8192)
      .write(reinterpret_cast<const char*>(last.data()), 100);
  EXPECT_EQ(f.Scan(), (std::vector<PageRunRecord>{MakeRun(1, 9, 2, AllocUnitKey(256, 0x99))}));
}

TEST(PageRunScanTest, ReportsProgressPerMegabyte) {
  ScanFixture f;
  f.AddFile({}, 448, 1);  // 3.5 MB
  f.Scan();
  EXPECT_EQ(f.status.Texts(engine::TaskStatusCode::ProgressRange), std::vector<std::string>{"3"});
  EXPECT_EQ(f.status.Texts(engine::TaskStatusCode::ProgressPos), (std::vector<std::string>{"0", "1", "2", "3"}));
}

// Sets the stop flag when the scan reports a given block.
class StopAtBlock : public engine::StatusSink {
 public:
  StopAtBlock(engine::CTaskContext& task, std::string block) : task_(task), block_(std::move(block)) {}
  void Send(engine::TaskStatus s) override {
    if (s.code == engine::TaskStatusCode::ProgressPos && s.text == block_) task_.RequestStop();
  }

 private:
  engine::CTaskContext& task_;
  std::string block_;
};

TEST(PageRunScanTest, AStopKeepsTheRunsFoundSoFarAndScansNoFurtherFile) {
  ScanFixture f;
  StopAtBlock stopper(f.task, "1");
  f.task.SetNotify(&stopper);
  f.AddFile({{1, KeyedPage(1, 0x99)}, {200, KeyedPage(200, 0x99)}, {300, KeyedPage(300, 0x99)}}, 400, 1);
  f.AddFile({{1, KeyedPage(1, 0x99)}}, 10, 2);
  bool completed = true;
  std::vector<PageRunRecord> runs = f.Scan(RunKeyKind::AllocUnit, &completed);
  EXPECT_FALSE(completed) << "a stopped scan is not reported as finished";
  f.task.ClearStop();
  runs.clear();
  WalkPageRuns(f.task, [&](const PageRunRecord& r) {
    runs.push_back(r);
    return true;
  });
  // Blocks 0 and 1 (pages 0-255) were scanned; page 300 and the second file were not.
  EXPECT_EQ(runs, (std::vector<PageRunRecord>{MakeRun(1, 1, 1, AllocUnitKey(256, 0x99)),
                                              MakeRun(1, 200, 1, AllocUnitKey(256, 0x99))}));
}

TEST(PageRunScanTest, AWriteErrorOnTheIndexEndsWithAnErrorLine) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
  ScanFixture f;
  f.AddFile({{2, KeyedPage(2, 0x99)}}, 10, 1);
  ASSERT_TRUE(f.task.OpenTaskFiles());
  f.task.pageRunFile.file.Close();
  ASSERT_EQ(f.task.pageRunFile.file.CreateReadWrite("/dev/full"), 0);
  f.task.pageRunFile.path = "/dev/full";
  std::list<PageRunRecord> pending;
  EXPECT_FALSE(ScanPages(f.task, RunMode::Damaged, RunKeyKind::AllocUnit, pending));
  ASSERT_EQ(f.status.Errors().size(), 1u);
  EXPECT_EQ(f.status.Errors()[0].rfind("写入任务文件失败 -> /dev/full", 0), 0u);
  EXPECT_EQ(f.task.pageRunFile.position, 0);
}

// Pages the PFS pages mark free (an old copy of a table, rows deleted since)
// are in no run: a run breaks around them, and each key's free pages and
// their records are tallied. Where an interval's PFS page is no valid PFS
// page, every page of the interval is taken as allocated, and the first data
// page found there sends one line for the interval.
TEST(PageRunScanTest, PagesThePfsMarksFreeAreInNoRun) {
  const uint64_t a = AllocUnitKey(256, 0x99), b = AllocUnitKey(256, 0x77);
  constexpr uint8_t kAllocated = 0x40, kFree = 0x20;  // 0x20: an old mixed-extent page, not allocated
  constexpr uint32_t kSecondPfs = 8088;
  const std::map<uint32_t, uint8_t> kFirstInterval = {{1, kAllocated}, {2, kAllocated}, {3, kFree},
                                                       {4, kAllocated}, {5, kAllocated}, {6, 0},
                                                       {7, kAllocated | kFree}};
  // Pages 2-7 of both keys, and three pages of the second interval.
  auto pagesWith = [&](std::optional<Page> firstPfs, std::optional<Page> secondPfs) {
    std::map<uint32_t, Page> pages = {{2, KeyedPage(2, 0x99)}, {3, KeyedPage(3, 0x99)}, {4, KeyedPage(4, 0x99)},
                                      {5, KeyedPage(5, 0x77)}, {6, KeyedPage(6, 0x77)}, {7, KeyedPage(7, 0x77)},
                                      {kSecondPfs + 1, KeyedPage(kSecondPfs + 1, 0x99)},
                                      {kSecondPfs + 2, KeyedPage(kSecondPfs + 2, 0x99)},
                                      {kSecondPfs + 3, KeyedPage(kSecondPfs + 3, 0x99)}};
    pages[1] = firstPfs.value_or(Page{});
    pages[kSecondPfs] = secondPfs.value_or(Page{});
    return pages;
  };
  const Page firstPfs = PfsPage(1, kFirstInterval);
  const Page secondPfs = PfsPage(kSecondPfs, {{0, kAllocated}, {1, kAllocated}, {3, kAllocated}});
  const PageRunRecord kSecondIntervalRun = MakeRun(1, kSecondPfs + 1, 3, a);  // its pages all taken as allocated
  auto secondIntervalLine = [](const std::string& why) {
    return "分配页 (PFS, 第 8088 页) 无效 (" + why + "): 第 8088 至 8099 页都按已分配的页读取, 表中可能有已释放的页上的旧记录 -> ";
  };
  struct Case {
    const char* name;
    std::map<uint32_t, Page> pages;
    std::vector<PageRunRecord> runs;
    std::map<uint64_t, std::pair<int64_t, int64_t>> free;  // key -> (pages, records)
    std::vector<std::string> lines;                        // each followed by the file's path
  };
  const Case kCases[] = {
      {"both PFS pages valid", pagesWith(firstPfs, secondPfs),
       {MakeRun(1, 2, 1, a), MakeRun(1, 4, 1, a), MakeRun(1, 5, 1, b), MakeRun(1, 7, 1, b),
        MakeRun(1, kSecondPfs + 1, 1, a), MakeRun(1, kSecondPfs + 3, 1, a)},
       {{a, {2, 2}}, {b, {1, 1}}},
       {}},
      {"the first PFS page destroyed", pagesWith(std::nullopt, secondPfs),
       {MakeRun(1, 2, 3, a), MakeRun(1, 5, 3, b), MakeRun(1, kSecondPfs + 1, 1, a), MakeRun(1, kSecondPfs + 3, 1, a)},
       {{a, {1, 1}}},
       {"分配页 (PFS, 第 1 页) 无效 (页头不是分配页的页头): 第 0 至 8087 页都按已分配的页读取, "
        "表中可能有已释放的页上的旧记录 -> "}},
      {"the second PFS page destroyed", pagesWith(firstPfs, std::nullopt),
       {MakeRun(1, 2, 1, a), MakeRun(1, 4, 1, a), MakeRun(1, 5, 1, b), MakeRun(1, 7, 1, b), kSecondIntervalRun},
       {{a, {1, 1}}, {b, {1, 1}}},
       {secondIntervalLine("页头不是分配页的页头")}},
      {"a PFS page of the wrong page id", pagesWith(firstPfs, PfsPage(kSecondPfs + 5, {})),
       {MakeRun(1, 2, 1, a), MakeRun(1, 4, 1, a), MakeRun(1, 5, 1, b), MakeRun(1, 7, 1, b), kSecondIntervalRun},
       {{a, {1, 1}}, {b, {1, 1}}},
       {secondIntervalLine("页号为 8093, 不是它所在的第 8088 页")}},
      {"the first interval's PFS page at 8088", pagesWith(firstPfs, firstPfs),
       {MakeRun(1, 2, 1, a), MakeRun(1, 4, 1, a), MakeRun(1, 5, 1, b), MakeRun(1, 7, 1, b), kSecondIntervalRun},
       {{a, {1, 1}}, {b, {1, 1}}},
       {secondIntervalLine("页号为 1, 不是它所在的第 8088 页")}},
      {"a second PFS page marking its own page free", pagesWith(firstPfs, PfsPage(kSecondPfs, {{1, kAllocated}})),
       {MakeRun(1, 2, 1, a), MakeRun(1, 4, 1, a), MakeRun(1, 5, 1, b), MakeRun(1, 7, 1, b), kSecondIntervalRun},
       {{a, {1, 1}}, {b, {1, 1}}},
       {secondIntervalLine("把总是已分配的第 8088 页标为未分配")}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScanFixture f;
    f.AddFile(c.pages, kSecondPfs + 12, 1);
    EXPECT_EQ(f.Scan(), c.runs);
    std::map<uint64_t, std::pair<int64_t, int64_t>> free;
    for (const auto& [key, tally] : f.task.freePageTallies) free[key] = {tally.pages, tally.records};
    EXPECT_EQ(free, c.free);
    std::vector<std::string> lines;
    for (const std::string& line : c.lines) lines.push_back(line + f.task.dataFiles[0].path);
    EXPECT_EQ(f.status.Errors(), lines);
  }
}

// A page a sound PFS page marks free is read after all where an allocated
// page of its unit links to it (as its previous or next page, or as the
// child of an index page), and so is a free page such a page links to in
// turn: the file contradicts the PFS byte. A free page that only links to
// allocated pages (an old copy of one of them), or that another unit's page
// links to, stays out. Pages 2 to 6 of unit a link to each other in order.
TEST(PageRunScanTest, FreePagesThatAllocatedPagesLinkToAreRead) {
  using testing_support::Cat;
  using testing_support::Le;
  const uint64_t a = AllocUnitKey(256, 0x99), b = AllocUnitKey(256, 0x77);
  auto page = [](uint32_t pageId, uint32_t objectId, uint32_t prev, uint32_t next) {
    PageBuilder builder;
    builder.PageId(pageId).ObjectId(objectId).IndexId(256).AddRecord({0x10, 0, 4, 0, 0, 0});
    if (prev) builder.Place(8, Cat(Le(prev, 4), Le(1, 2)));
    if (next) builder.Place(16, Cat(Le(next, 4), Le(1, 2)));
    return builder.Build();
  };
  // A level-1 index page of unit a: records of a status byte, a 4-byte key and the child.
  auto indexPage = [](uint32_t pageId, std::vector<uint32_t> children) {
    PageBuilder builder;
    builder.Type(engine::kIndexPage).PageId(pageId).ObjectId(0x99).IndexId(256);
    builder.Place(3, {1}).Place(0x0E, Le(11, 2));
    for (uint32_t child : children) builder.AddRecord(Cat(Cat({0x06}, Le(child, 4)), Cat(Le(child, 4), Le(1, 2))));
    return builder.Build();
  };
  auto chain = [&](bool linked) {
    std::map<uint32_t, Page> pages;
    for (uint32_t p = 2; p <= 6; ++p) pages[p] = page(p, 0x99, linked && p > 2 ? p - 1 : 0, linked && p < 6 ? p + 1 : 0);
    return pages;
  };
  struct Case {
    const char* name;
    std::map<uint32_t, Page> pages;
    std::vector<uint32_t> allocated;
    std::vector<PageRunRecord> runs;
    std::map<uint64_t, std::pair<int64_t, int64_t>> left, read;  // key -> (pages, records)
  };
  auto with = [](std::map<uint32_t, Page> pages, std::map<uint32_t, Page> more) {
    pages.merge(more);
    return pages;
  };
  const Case kCases[] = {
      {"one page free between its neighbours", chain(true), {2, 3, 5, 6},
       {MakeRun(1, 2, 2, a), MakeRun(1, 4, 1, a), MakeRun(1, 5, 2, a)}, {}, {{a, {1, 1}}}},
      {"all but the first free, each linking to the next", chain(true), {2},
       {MakeRun(1, 2, 1, a), MakeRun(1, 3, 4, a)}, {}, {{a, {4, 4}}}},
      {"all free", chain(true), {}, {}, {{a, {5, 5}}}, {}},
      {"an old copy of page 4 that links to pages 3 and 5", with(chain(true), {{10, page(10, 0x99, 3, 5)}}),
       {2, 3, 4, 5, 6}, {MakeRun(1, 2, 5, a)}, {{a, {1, 1}}}, {}},
      {"another unit's page linking to a free page", with(chain(true), {{7, page(7, 0x77, 0, 8)}, {8, page(8, 0x99, 7, 0)}}),
       {2, 3, 4, 5, 6, 7}, {MakeRun(1, 2, 5, a), MakeRun(1, 7, 1, b)}, {{a, {1, 1}}}, {}},
      {"an index page naming free pages as children", with(chain(false), {{20, indexPage(20, {2, 4, 6})}}),
       {2, 3, 5, 20}, {MakeRun(1, 2, 2, a), MakeRun(1, 4, 1, a), MakeRun(1, 5, 1, a), MakeRun(1, 6, 1, a)}, {},
       {{a, {2, 2}}}},
      {"a free index page naming free pages", with(chain(false), {{20, indexPage(20, {4})}}), {2, 3, 5, 6},
       {MakeRun(1, 2, 2, a), MakeRun(1, 5, 2, a)}, {{a, {1, 1}}}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::map<uint32_t, uint8_t> bytes = {{1, 0x44}};
    for (uint32_t p : c.allocated) bytes[p] = 0x40;
    std::map<uint32_t, Page> pages = c.pages;
    pages[1] = PfsPage(1, bytes);
    ScanFixture f;
    f.AddFile(pages, 30, 1);
    EXPECT_EQ(f.Scan(), c.runs);
    auto tallies = [](const std::map<uint64_t, engine::FreePageTally>& byKey) {
      std::map<uint64_t, std::pair<int64_t, int64_t>> out;
      for (const auto& [key, tally] : byKey) out[key] = {tally.pages, tally.records};
      return out;
    };
    EXPECT_EQ(tallies(f.task.freePageTallies), c.left);
    EXPECT_EQ(tallies(f.task.readFreePageTallies), c.read);
    for (const auto& [key, tally] : f.task.readFreePageTallies) {
      EXPECT_EQ(tally.reasons, engine::kFreePageLinked);
      EXPECT_EQ(tally.pfsPages, std::vector<int64_t>{1});
    }
    EXPECT_TRUE(f.status.Errors().empty());
    // The read pages' runs are counted by reading them: the tallies still
    // belong to kxd.tak.
    EXPECT_EQ(f.task.pageRunTallies.size(), c.runs.size());
  }
}

// A file that ends 100 bytes into its second interval has no PFS page there:
// the one page of the interval is read as allocated, and the line gives the
// interval as that page.
TEST(PageRunScanTest, AnIntervalCutShortByTheFileEnd) {
  const uint64_t a = AllocUnitKey(256, 0x99);
  ScanFixture f;
  f.AddFile({{2, KeyedPage(2, 0x99)}, {8088, KeyedPage(8088, 0x99)}}, 8088, 1, 100);
  EXPECT_EQ(f.Scan(), (std::vector<PageRunRecord>{MakeRun(1, 2, 1, a), MakeRun(1, 8088, 1, a)}));
  EXPECT_EQ(f.status.Errors(),
            std::vector<std::string>{"分配页 (PFS, 第 8088 页) 无效 (不能读取): 第 8088 至 8088 页都按已分配的页读取, "
                                     "表中可能有已释放的页上的旧记录 -> " + f.task.dataFiles[0].path});
}

TEST(PageRunRecordTest, ScramblingTwiceGivesTheRecordBack) {
  const std::array<uint8_t, 8> key = {1, 2, 3, 4, 0xF0, 0x0F, 0xAA, 0x55};
  const PageRunRecord run = MakeRun(5, 123456, 7, AllocUnitKey(256, 0x1234));
  std::array<uint8_t, 28> bytes{};
  EncodePageRun(run, key, bytes);
  EXPECT_NE(platform::LoadU32Le(bytes, 0), 5u) << "the stored bytes are scrambled";
  EXPECT_EQ(DecodePageRun(bytes, key), run);
  // Byte i is XORed with key[i % 8], restarting for each record.
  std::array<uint8_t, 28> plain{};
  EncodePageRun(run, {}, plain);
  for (size_t i = 0; i < 28; ++i) EXPECT_EQ(bytes[i], plain[i] ^ key[i % 8]) << i;
}

TEST(RunBelongsToObjectTest, AllocationUnitsFirstThenTheObjectIdOfSystemKeys) {
  engine::ObjectInfo table;
  table.objectId = 34;
  table.allocUnits = {int64_t(AllocUnitKey(256, 0x99))};
  struct Case {
    const char* name;
    uint64_t key;
    bool belongs;
  };
  const Case kCases[] = {
      {"one of its allocation units", AllocUnitKey(256, 0x99), true},
      {"its object id with index id 0", AllocUnitKey(0, 34), true},
      {"its object id with index id 1", AllocUnitKey(1, 34), true},
      {"a user table's unit whose internal id equals the object id", AllocUnitKey(256, 34), false},
      {"another object", AllocUnitKey(0, 35), false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunBelongsToObject(MakeRun(1, 0, 1, c.key), table), c.belongs);
  }
}

}  // namespace

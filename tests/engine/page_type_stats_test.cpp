#include "engine/page_type_stats.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <numeric>

#include "engine/task_context.h"
#include "platform/byte_reader.h"
#include "support/memory_file.h"
#include "support/page_builder.h"
#include "support/status_recorder.h"

namespace {

using namespace engine;
using testing_support::MemoryFile;
using testing_support::PageBuilder;
using testing_support::PfsPage;
using testing_support::StatusRecorder;

constexpr int64_t kMb = 1 << 20;
constexpr uint8_t kAllocated = 0x40;
using Counters = std::array<uint64_t, kPageCounterCount>;

// A page of `type` at `pageNo` that passes every check.
Page ValidPage(uint8_t type, uint32_t pageNo) {
  return PageBuilder().Type(type).PageId(pageNo).AddRecord({0x10, 0, 4, 0}).Build();
}

// Counts with one counter set, for expectations.
std::array<uint64_t, kPageCounterCount> Only(size_t counter) {
  std::array<uint64_t, kPageCounterCount> c{};
  c[counter] = 1;
  return c;
}

TEST(ClassifyPageTest, EachCheckAndEachType) {
  struct Case {
    const char* name;
    std::function<void(Page&)> mutate;
    std::optional<size_t> counter;  // none: no counter grows
  };
  using platform::StoreU16Le;
  using platform::StoreU32Le;
  const Case kCases[] = {
      {"a data page", [](Page&) {}, kCounterData},
      {"object id 0", [](Page& p) { StoreU32Le(p, 0x18, 0); }, kCounterDamaged},
      {"file id 0", [](Page& p) { StoreU16Le(p, 0x24, 0); }, kCounterDamaged},
      {"reserved byte 0x40 set", [](Page& p) { p[0x40] = 1; }, kCounterDamaged},
      {"reserved byte 0x5F set", [](Page& p) { p[0x5F] = 1; }, kCounterDamaged},
      {"header version 2", [](Page& p) { p[0] = 2; }, kCounterDamaged},
      {"type flags 2", [](Page& p) { p[2] = 2; }, kCounterDamaged},
      {"type flags 4", [](Page& p) { p[2] = 4; }, kCounterData},
      {"type flags 0x81 (page-compressed)", [](Page& p) { p[2] = 0x81; }, kCounterData},
      {"slot count 4048", [](Page& p) { StoreU16Le(p, 0x16, 4048); }, kCounterDamaged},
      {"minimum record length 8192", [](Page& p) { StoreU16Le(p, 0x0E, 8192); }, kCounterData},
      {"minimum record length 8193", [](Page& p) { StoreU16Le(p, 0x0E, 8193); }, kCounterDamaged},
      {"page type 5", [](Page& p) { p[1] = 5; }, kCounterDamaged},
      {"page type 0", [](Page& p) { p[1] = 0; }, kCounterDamaged},
      {"page type 18", [](Page& p) { p[1] = 18; }, std::nullopt},
      {"page type 19", [](Page& p) { p[1] = 19; }, std::nullopt},
      {"page type 20", [](Page& p) { p[1] = 20; }, std::nullopt},
      {"page type 21", [](Page& p) { p[1] = 21; }, kCounterDamaged},
      {"page id of another position", [](Page& p) { StoreU32Le(p, 0x20, 6); }, kCounterDamaged},
      {"slot 0 at the slot array (8190)", [](Page& p) { StoreU16Le(p, 0x1FFE, 8190); }, kCounterDamaged},
      {"slot 0 at the last record byte (8189)", [](Page& p) { StoreU16Le(p, 0x1FFE, 8189); }, kCounterData},
      {"second slot past the record data",
       [](Page& p) {
         StoreU16Le(p, 0x16, 2);
         StoreU16Le(p, 0x1FFC, 8188);  // record data ends at 8192 - 4
       },
       kCounterDamaged},
      {"an all-zero page", [](Page& p) { p.fill(0); }, kCounterDamaged},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Page page = ValidPage(kDataPage, 5);
    c.mutate(page);
    PageTypeCounts counts;
    ClassifyPage(page, 5 * kPageSize, counts);
    const std::array<uint64_t, kPageCounterCount> expected = c.counter ? Only(*c.counter) : Counters{};
    EXPECT_EQ(counts.counters, expected);
  }
  // Every counted page type adds to its own counter.
  for (size_t counter = 0; counter < std::size(kCountedPageTypes); ++counter) {
    SCOPED_TRACE(counter);
    Page page = ValidPage(kCountedPageTypes[counter], 5);
    PageTypeCounts counts;
    ClassifyPage(page, 5 * kPageSize, counts);
    EXPECT_EQ(counts.counters, Only(counter));
  }
}

TEST(ClassifyPageTest, TornBitsArePutBackBeforeTheSlotTest) {
  // 200 slots: record data ends at 8192 - 400 = 0x1E70. Slot 0 at 0x1E00 is
  // inside; its high byte torn to 0x1F (0x1F00) would lie past the end.
  PageBuilder b;
  b.SetSlotCount(200);
  for (uint32_t s = 0; s < 200; ++s) b.SetSlot(s, static_cast<uint16_t>(0x60 + s));
  b.SetSlot(0, 0x1E00);
  Page page = b.PageId(5).Build();
  page[8191] = 0x1F;  // the last byte of sector 15, as written torn
  PageTypeCounts unflagged;
  Page copy = page;
  ClassifyPage(copy, 5 * kPageSize, unflagged);
  EXPECT_EQ(unflagged.counters, Only(kCounterDamaged));

  // The torn-page pattern 11b ends every sector; sector 15's saved bits: 10b.
  platform::StoreU16Le(page, 0x04, 0x100);
  platform::StoreU32Le(page, 0x3C, (2u << 30) | 3);
  for (uint32_t i = 1; i < 15; ++i) page[512 * i + 511] |= 3;
  PageTypeCounts flagged;
  ClassifyPage(page, 5 * kPageSize, flagged);
  EXPECT_EQ(flagged.counters, Only(kCounterData));
}

TEST(IsPfsPageTest, HeaderTests) {
  struct Case {
    const char* name;
    std::function<void(Page&)> mutate;
    bool pfs;
  };
  using platform::StoreU16Le;
  using platform::StoreU32Le;
  const Case kCases[] = {
      {"page 1", [](Page&) {}, true},
      {"page 8088", [](Page& p) { StoreU32Le(p, 0x20, 8088); }, true},
      {"page 0", [](Page& p) { StoreU32Le(p, 0x20, 0); }, true},
      {"page 16176", [](Page& p) { StoreU32Le(p, 0x20, 16176); }, true},
      {"page 2", [](Page& p) { StoreU32Le(p, 0x20, 2); }, false},
      {"page 8089", [](Page& p) { StoreU32Le(p, 0x20, 8089); }, false},
      {"reserved byte 0x48 set", [](Page& p) { p[0x48] = 1; }, false},
      {"reserved byte 0x5F set", [](Page& p) { p[0x5F] = 1; }, false},
      {"byte 0x40 set (tested by the caller)", [](Page& p) { p[0x40] = 1; }, true},
      {"header version 0", [](Page& p) { p[0] = 0; }, false},
      {"type flags 4", [](Page& p) { p[2] = 4; }, true},
      {"type flags 3", [](Page& p) { p[2] = 3; }, false},
      {"slot count 2", [](Page& p) { StoreU16Le(p, 0x16, 2); }, false},
      {"page type 10", [](Page& p) { p[1] = 10; }, false},
      {"object id 98", [](Page& p) { StoreU32Le(p, 0x18, 98); }, false},
      {"slot 0 at 0x62", [](Page& p) { StoreU16Le(p, 0x1FFE, 0x62); }, false},
      // Byte 8191, slot 0's high byte, is the last byte of sector 15.
      {"slot 0 torn, bits not saved", [](Page& p) { p[8191] = 0x03; }, false},
      {"slot 0 torn, bits saved",
       [](Page& p) {
         p[8191] = 0x03;
         StoreU16Le(p, 0x04, 0x100);
         StoreU32Le(p, 0x3C, 0);  // saved bits 00b for every sector
       },
       true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Page page = PfsPage(1, {});
    c.mutate(page);
    EXPECT_EQ(IsPfsPage(page), c.pfs);
  }
}

// Whether a PFS page is taken as its interval's allocation map, and which
// test it fails when it is not. The model is page 1 of a primary file that
// holds a file-header page at 0 and a boot page at 9.
TEST(TakePfsBytesTest, OnlyASoundPfsPageIsTaken) {
  using platform::StoreU16Le;
  using platform::StoreU32Le;
  const std::map<uint32_t, uint8_t> kBytes = {{0, 0x44}, {1, 0x44}, {2, 0x44}, {3, 0x44}, {9, 0x64}, {20, 0x60}, {21, 0x00}};
  struct Case {
    const char* name;
    std::function<void(Page&)> damage;
    int64_t pfsPageNo = 1;
    std::map<int64_t, Page> others = {};  // pages of the file besides those of the model
    PfsFault fault = PfsFault::kNone;
    std::string text = "";
  };
  auto checksummed = [](Page& p) {
    StoreU16Le(p, 0x04, 0x200);
    StoreU32Le(p, 0x3C, PageChecksum(p));
  };
  const Case kCases[] = {
      {"as written", [](Page&) {}},
      {"with its checksum", checksummed},
      {"every code and bit the real files hold", [](Page& p) {
         const uint8_t seen[] = {0x00, 0x08, 0x20, 0x24, 0x28, 0x30, 0x40, 0x41, 0x42, 0x43, 0x44, 0x60, 0x61, 0x62, 0x63, 0x64, 0x70, 0x74};
         for (size_t i = 0; i < std::size(seen); ++i) p[kPfsBytesOffset + 30 + i] = seen[i];
       }},
      {"a page missing from the file is not required", [](Page& p) { p[kPfsBytesOffset + 2] = 0; }, 1,
       {{2, Page{}}}},
      {"of interval 1", [](Page& p) { StoreU32Le(p, 0x20, 8088); }, 8088},
      {"the page of interval 1 at page 1", [](Page& p) { StoreU32Le(p, 0x20, 8088); }, 1, {}, PfsFault::kWrongPlace,
       "页号为 8088, 不是它所在的第 1 页"},
      {"page 1 at interval 1", [](Page&) {}, 8088, {}, PfsFault::kWrongPlace, "页号为 1, 不是它所在的第 8088 页"},
      {"another file's", [](Page& p) { StoreU16Le(p, 0x24, 3); }, 1, {}, PfsFault::kWrongFile,
       "文件ID为 3, 不是文件头页的 1"},
      {"no PFS page", [](Page& p) { p[0x18] = 98; }, 1, {}, PfsFault::kNotPfsPage, "页头不是分配页的页头"},
      {"a checksum that fails", [&](Page& p) { checksummed(p); p[kPfsBytesOffset + 21] = 0x40; }, 1, {},
       PfsFault::kChecksum, "页校验和不符"},
      {"torn bits that disagree", [](Page& p) { StoreU16Le(p, 0x04, 0x100); StoreU32Le(p, 0x3C, 1); }, 1, {},
       PfsFault::kTorn, "页没有写完整 (残缺页位不符)"},
      {"a free-space code of 5", [](Page& p) { p[kPfsBytesOffset + 21] = 0x45; }, 1, {}, PfsFault::kImpossibleByte,
       "第 21 页的分配字节 0x45 不是分配页能有的值"},
      {"bit 0x80", [](Page& p) { p[kPfsBytesOffset + 100] = 0x80; }, 1, {}, PfsFault::kImpossibleByte,
       "第 100 页的分配字节 0x80 不是分配页能有的值"},
      {"its own page free", [](Page& p) { p[kPfsBytesOffset + 1] = 0; }, 1, {}, PfsFault::kFixedPageFree,
       "把总是已分配的第 1 页标为未分配"},
      {"the file-header page free", [](Page& p) { p[kPfsBytesOffset] = 0; }, 1, {}, PfsFault::kFixedPageFree,
       "把总是已分配的第 0 页标为未分配"},
      {"the boot page free", [](Page& p) { p[kPfsBytesOffset + 9] = 0x04; }, 1, {}, PfsFault::kFixedPageFree,
       "把总是已分配的第 9 页标为未分配"},
      {"every byte zeroed", [](Page& p) { std::fill_n(p.begin() + kPfsBytesOffset, 8088, uint8_t{0}); }, 1, {},
       PfsFault::kFixedPageFree, "把总是已分配的第 1 页标为未分配"},
      {"interval 1's own page free", [](Page& p) { StoreU32Le(p, 0x20, 8088); p[kPfsBytesOffset] = 0; }, 8088, {},
       PfsFault::kFixedPageFree, "把总是已分配的第 8088 页标为未分配"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::map<int64_t, Page> file = {{0, PageBuilder().Type(kFileHeaderPage).PageId(0).ObjectId(99).FileId(1).Build()},
                                    {2, PageBuilder().Type(kGamPage).PageId(2).ObjectId(99).FileId(1).Build()},
                                    {3, PageBuilder().Type(kSgamPage).PageId(3).ObjectId(99).FileId(1).Build()},
                                    {9, testing_support::BootPage(0x2C2, "db")}};
    for (const auto& [pageNo, page] : c.others) file[pageNo] = page;
    const PageReader read = [&file](int64_t pageNo, std::span<uint8_t> page) {
      const auto it = file.find(pageNo);
      if (it == file.end() || it->second == Page{}) return false;
      std::copy(it->second.begin(), it->second.end(), page.begin());
      return true;
    };
    std::map<uint32_t, uint8_t> bytes = kBytes;
    if (c.pfsPageNo != 1) bytes = {{0, 0x44}};
    Page pfs = PfsPage(1, bytes);
    c.damage(pfs);
    std::array<uint8_t, kPfsIntervalPages> taken{};
    const PfsJudgement j = TakePfsBytes(pfs, c.pfsPageNo, read, taken);
    EXPECT_EQ(j.fault, c.fault);
    EXPECT_EQ(PfsFaultText(j, c.pfsPageNo), c.text);
    if (c.fault == PfsFault::kNone)
      EXPECT_TRUE(std::equal(taken.begin(), taken.end(), pfs.begin() + kPfsBytesOffset));
    else
      EXPECT_TRUE(std::all_of(taken.begin(), taken.end(), [](uint8_t b) { return b == 0xFF; }));
  }
}

// A page whose checksum or torn-page bits fail counts as damaged, whatever
// else it passes.
TEST(ClassifyPageTest, APageWhoseCheckWordFailsIsDamaged) {
  Page page = ValidPage(kDataPage, 5);
  platform::StoreU16Le(page, 0x04, 0x200);
  platform::StoreU32Le(page, 0x3C, PageChecksum(page));
  PageTypeCounts sound;
  ClassifyPage(page, 5 * kPageSize, sound);
  EXPECT_EQ(sound.counters, Only(kCounterData));
  page[0x70] ^= 0x01;
  PageTypeCounts failing;
  ClassifyPage(page, 5 * kPageSize, failing);
  EXPECT_EQ(failing.counters, Only(kCounterDamaged));
}

// --- whole-file checks ------------------------------------------------------

struct Check {
  StatusRecorder sink;
  CTaskContext task;
  Check() { task.SetNotify(&sink); }
  ~Check() { task.SetNotify(nullptr); }

  std::vector<std::string> Positions() const { return sink.Texts(TaskStatusCode::ProgressPos); }
  // Every code-2 line is followed by a code-9 line with the same text.
  void ExpectCountsAfterEachPosition() const {
    const auto lines = sink.lines();
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].code != TaskStatusCode::ProgressPos) continue;
      ASSERT_LT(i + 1, lines.size());
      EXPECT_EQ(lines[i + 1].code, TaskStatusCode::PageCounts);
      EXPECT_EQ(lines[i + 1].text, lines[i].text);
    }
  }
};

std::vector<std::string> Range(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back(std::to_string(i));
  return out;
}

// An 8 MB file (1024 pages) of one interval: the fixed pages of a healthy
// file, a page of each further counted type, a page of type 18, damaged
// pages, and free pages. `expected` gets the counters it must give.
MemoryFile HealthyFile(std::array<uint64_t, kPageCounterCount>& expected) {
  MemoryFile f;
  f.length = 8 * kMb;
  std::map<uint32_t, uint8_t> pfs;
  auto place = [&](uint32_t pageNo, const Page& page, std::optional<size_t> counter) {
    f.pages[pageNo] = page;
    pfs[pageNo] = kAllocated;
    if (counter) ++expected[*counter];
  };
  place(0, testing_support::FileHeaderPage(1), kCounterFileHeader);
  f.pages[1] = PfsPage(1, {});  // filled in below
  ++expected[kCounterPfs];
  pfs[1] = kAllocated;
  place(2, ValidPage(kGamPage, 2), kCounterGam);
  place(3, ValidPage(kSgamPage, 3), kCounterSgam);
  place(6, ValidPage(kDiffMapPage, 6), kCounterDiffMap);
  place(7, ValidPage(kBulkMapPage, 7), kCounterBulkMap);
  place(9, testing_support::BootPage(0x30E, "shop"), kCounterBoot);
  for (uint32_t p = 20; p < 40; ++p) place(p, ValidPage(kDataPage, p), kCounterData);
  place(40, ValidPage(kIndexPage, 40), kCounterIndex);
  place(41, ValidPage(kIamPage, 41), kCounterIam);
  place(42, ValidPage(kTextMixPage, 42), kCounterTextMixed);
  place(43, ValidPage(kTextTreePage, 43), kCounterTextTree);
  place(44, ValidPage(kSortPage, 44), kCounterSort);
  place(45, ValidPage(18, 45), std::nullopt);
  place(46, ValidPage(kDataPage, 99), kCounterDamaged);  // another position's page id
  pfs[47] = kAllocated;                                  // allocated, never written
  ++expected[kCounterDamaged];
  f.pages[48] = ValidPage(kDataPage, 48);  // a written page marked free
  f.pages[1023] = ValidPage(kDataPage, 1023);
  pfs[1023] = kAllocated | 0x04;
  ++expected[kCounterData];
  // Every page not allocated above counts as unallocated.
  expected[kCounterUnallocated] = 1024 - pfs.size();
  f.pages[1] = PfsPage(1, pfs);
  return f;
}

TEST(CountPageTypesTest, EightMegabyteFile) {
  std::array<uint64_t, kPageCounterCount> expected{};
  MemoryFile file = HealthyFile(expected);
  Check c;
  const PageCheckResult r = CountPageTypes(c.task, file.Source());
  EXPECT_EQ(r.end, PageCheckEnd::Done);
  EXPECT_EQ(r.counts.counters, expected);
  EXPECT_EQ(r.counts.totalPages, 1024);
  // Everything but the one page of type 18 is counted somewhere.
  EXPECT_EQ(std::accumulate(expected.begin(), expected.end(), uint64_t{0}), 1023u);
  EXPECT_EQ(c.sink.Texts(TaskStatusCode::ProgressRange), std::vector<std::string>{"8"});
  EXPECT_EQ(c.Positions(), Range(0, 7));
  c.ExpectCountsAfterEachPosition();
  EXPECT_EQ(c.sink.lines().back().pageCounts.counters, expected);
  EXPECT_TRUE(c.sink.Errors().empty());
  // The PFS page and the file-header page it is judged against, then each
  // page once, in 1 MB blocks.
  std::vector<std::pair<int64_t, size_t>> reads = {{8192, 8192}, {0, 8192}};
  for (int64_t b = 0; b < 8; ++b) reads.emplace_back(b * kMb, size_t(kMb));
  EXPECT_EQ(file.reads, reads);
}

// Files of zeros but for a file-header page where `header` is set. Without
// one whole page, or without one page of a known type, a file is no data
// file: the check ends with the line that says so.
TEST(CountPageTypesTest, ShortAndPartialFiles) {
  struct Case {
    const char* name;
    int64_t length;
    bool header;
    std::vector<std::string> positions;
    int64_t total;
    const char* error;  // nullptr: a data file
  };
  const char* const noPage = "不是数据文件: 不足一页 -> memory.mdf";
  const char* const noKnownPage = "不是数据文件: 没有一页是已知类型的页 -> memory.mdf";
  const Case kCases[] = {
      {"empty file", 0, false, {}, 0, noPage},
      {"shorter than one page", 8191, false, {}, 0, noPage},
      {"one page and a part", 8192 + 100, false, {"0"}, 1, noKnownPage},
      {"one page and a part, a file-header page", 8192 + 100, true, {"0"}, 1, nullptr},
      {"1 MB, a page and a part", kMb + 8192 + 5000, false, {"0", "1"}, 129, noKnownPage},
      {"1 MB, a page and a part, a file-header page", kMb + 8192 + 5000, true, {"0", "1"}, 129, nullptr},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    MemoryFile file;
    file.length = k.length;
    if (k.header) file.pages[0] = testing_support::FileHeaderPage(1);
    Check c;
    const PageCheckResult r = CountPageTypes(c.task, file.Source());
    EXPECT_EQ(r.end, k.error ? PageCheckEnd::NotDataFile : PageCheckEnd::Done);
    EXPECT_EQ(r.counts.totalPages, k.total);
    EXPECT_EQ(c.sink.Texts(TaskStatusCode::ProgressRange), std::vector<std::string>{k.length >= kMb ? "1" : "0"});
    EXPECT_EQ(c.Positions(), k.positions);
    EXPECT_EQ(c.sink.Errors(), k.error ? std::vector<std::string>{k.error} : std::vector<std::string>{});
    // No PFS page in these files: every whole page is examined (zeros: damaged).
    EXPECT_EQ(r.counts.counters[kCounterDamaged], uint64_t(k.total - (k.header ? 1 : 0)));
    // The partial page is never read.
    for (const auto& [offset, size] : file.reads) EXPECT_LE(offset + int64_t(size), k.total * kPageSize);
  }
}

// A file shorter than its file-header page records: the pages missing at its
// end are damaged pages of the file, from the first counts sent, and the
// line names both sizes. A file as long or longer is counted as it is.
TEST(CountPageTypesTest, PagesMissingAtTheEndOfACutFileAreDamaged) {
  struct Case {
    const char* name;
    uint32_t recorded;
    int64_t length;
    uint64_t missing;
  };
  const Case kCases[] = {
      {"four pages missing", 20, 16 * kPageSize, 4},
      {"cut inside its last page", 17, 16 * kPageSize + 100, 1},
      {"as long as recorded", 16, 16 * kPageSize, 0},
      {"longer than recorded", 12, 16 * kPageSize, 0},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    MemoryFile file;
    file.length = k.length;
    file.pages[0] = testing_support::FileHeaderPage(1, k.recorded);
    file.pages[1] = PfsPage(1, {{0, kAllocated}, {1, kAllocated}});
    Check c;
    const PageCheckResult r = CountPageTypes(c.task, file.Source());
    EXPECT_EQ(r.end, PageCheckEnd::Done);
    Counters want{};
    want[kCounterFileHeader] = 1;
    want[kCounterPfs] = 1;
    want[kCounterUnallocated] = 14;
    want[kCounterDamaged] = k.missing;
    EXPECT_EQ(r.counts.counters, want);
    EXPECT_EQ(r.counts.totalPages, 16 + static_cast<int64_t>(k.missing));
    std::vector<std::string> errors;
    if (k.missing > 0)
      errors.push_back("文件被截断: 文件头页记录 " + std::to_string(k.recorded) + " 页 (" +
                       std::to_string(k.recorded * kPageSize) + " 字节), 文件只有 " + std::to_string(k.length) +
                       " 字节 -> memory.mdf");
    EXPECT_EQ(c.sink.Errors(), errors);
    for (const TaskStatus& line : c.sink.lines()) {
      if (line.code == TaskStatusCode::PageCounts) {
        EXPECT_EQ(line.pageCounts.counters[kCounterDamaged], k.missing);
      }
    }
  }
}

// A 100 MB file: two intervals, the second PFS page at page 8088.
MemoryFile TwoIntervalFile() {
  MemoryFile f;
  f.length = 100 * kMb;
  f.pages[8087] = ValidPage(kDataPage, 8087);  // last page of interval 0
  f.pages[8089] = ValidPage(kIndexPage, 8089);
  f.pages[12799] = ValidPage(kDataPage, 12799);  // the file's last page
  f.pages[1] = PfsPage(1, {{1, kAllocated}, {8087, kAllocated}});
  f.pages[8088] = PfsPage(8088, {{0, kAllocated}, {1, kAllocated}, {4711, kAllocated}});
  return f;
}

TEST(CountPageTypesTest, TwoIntervals) {
  MemoryFile file = TwoIntervalFile();
  Check c;
  const PageCheckResult r = CountPageTypes(c.task, file.Source());
  EXPECT_EQ(r.end, PageCheckEnd::Done);
  std::array<uint64_t, kPageCounterCount> expected{};
  expected[kCounterPfs] = 2;
  expected[kCounterData] = 2;
  expected[kCounterIndex] = 1;
  expected[kCounterUnallocated] = 12800 - 5;
  EXPECT_EQ(r.counts.counters, expected);
  EXPECT_EQ(r.counts.totalPages, 12800);
  EXPECT_EQ(c.sink.Texts(TaskStatusCode::ProgressRange), std::vector<std::string>{"100"});
  std::vector<std::string> positions = Range(0, 63);
  for (const std::string& p : Range(63, 99)) positions.push_back(p);
  EXPECT_EQ(c.Positions(), positions);
  c.ExpectCountsAfterEachPosition();
  // The first interval ends with a block of 196,608 bytes; the second PFS
  // page is read where the second interval starts.
  // The first PFS page is read, then the pages it is judged against (the
  // file-header page, and the GAM, SGAM and boot pages it marks free: no
  // such pages are there), then interval 0's blocks.
  ASSERT_GE(file.reads.size(), 70u);
  EXPECT_EQ(std::vector(file.reads.begin(), file.reads.begin() + 5),
            (std::vector<std::pair<int64_t, size_t>>{{8192, 8192}, {0, 8192}, {2 * 8192, 8192}, {3 * 8192, 8192},
                                                     {9 * 8192, 8192}}));
  EXPECT_EQ(file.reads[68], (std::pair<int64_t, size_t>{63 * kMb, 196608}));
  EXPECT_EQ(file.reads[69], (std::pair<int64_t, size_t>{kPfsIntervalBytes, 8192}));
  EXPECT_EQ(file.reads[70], (std::pair<int64_t, size_t>{kPfsIntervalBytes, size_t(kMb)}));
  int64_t blockBytes = 0;
  for (const auto& [offset, size] : file.reads)
    if (size != 8192) blockBytes += int64_t(size);
  EXPECT_EQ(blockBytes, 100 * kMb) << "each page read once in the blocks";
}

TEST(CountPageTypesTest, DestroyedPfsPagesMakeTheirIntervalExamined) {
  struct Case {
    const char* name;
    std::function<void(MemoryFile&)> destroy;
    std::array<uint64_t, kPageCounterCount> expected;
  };
  auto counts = [](uint64_t pfs, uint64_t data, uint64_t index, uint64_t unallocated, uint64_t damaged) {
    std::array<uint64_t, kPageCounterCount> c{};
    c[kCounterPfs] = pfs;
    c[kCounterData] = data;
    c[kCounterIndex] = index;
    c[kCounterUnallocated] = unallocated;
    c[kCounterDamaged] = damaged;
    return c;
  };
  const Case kCases[] = {
      // Interval 0 examined: its PFS page, one data page, 8086 zero pages.
      {"first PFS page zeroed", [](MemoryFile& f) { f.pages.erase(1); },
       counts(1, 2, 1, 4712 - 3, 8088 - 1)},
      // Byte 0x40 fails the PFS test and the page test alike.
      {"first PFS page with byte 0x40 set", [](MemoryFile& f) { f.pages[1][0x40] = 1; },
       counts(1, 2, 1, 4712 - 3, 8088 - 1)},
      // Object id 98 fails the PFS test only: the page counts as a PFS page.
      {"first PFS page of object 98", [](MemoryFile& f) { platform::StoreU32Le(f.pages[1], 0x18, 98); },
       counts(2, 2, 1, 4712 - 3, 8088 - 2)},
      // Interval 1 examined: its PFS page, the index and data pages, the rest zeros.
      {"second PFS page of object 98", [](MemoryFile& f) { platform::StoreU32Le(f.pages[8088], 0x18, 98); },
       counts(2, 2, 1, 8088 - 2, 4712 - 3)},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    MemoryFile file = TwoIntervalFile();
    k.destroy(file);
    Check c;
    const PageCheckResult r = CountPageTypes(c.task, file.Source());
    EXPECT_EQ(r.counts.counters, k.expected);
    const auto& n = r.counts.counters;
    EXPECT_EQ(std::accumulate(n.begin(), n.end(), uint64_t{0}), 12800u);
  }
}

TEST(CountPageTypesTest, StopEndsTheCheckAfterTheCurrentBlock) {
  struct Case {
    const char* name;
    std::string stopAt;  // the code-9 line during which the stop comes
    PageCheckEnd end;
    std::vector<std::string> positions;
  };
  const Case kCases[] = {
      {"during block 2", "2", PageCheckEnd::Stopped, Range(0, 2)},
      {"during the last block of the first interval", "63", PageCheckEnd::Stopped, Range(0, 63)},
      {"during the file's last block", "99", PageCheckEnd::Done, {}},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    MemoryFile file = TwoIntervalFile();
    struct StopSink : StatusRecorder {
      CTaskContext* task = nullptr;
      std::string at;
      void Send(TaskStatus s) override {
        if (s.code == TaskStatusCode::PageCounts && s.text == at) task->RequestStop();
        StatusRecorder::Send(std::move(s));
      }
    } sink;
    CTaskContext task;
    sink.task = &task;
    sink.at = k.stopAt;
    task.SetNotify(&sink);
    const PageCheckResult r = CountPageTypes(task, file.Source());
    task.SetNotify(nullptr);
    EXPECT_EQ(r.end, k.end);
    std::vector<std::string> positions = sink.Texts(TaskStatusCode::ProgressPos);
    if (k.end == PageCheckEnd::Stopped) {
      EXPECT_EQ(positions, k.positions);
      // The counts returned are the ones sent last.
      EXPECT_EQ(r.counts.counters, sink.lines().back().pageCounts.counters);
    } else {
      EXPECT_EQ(positions.size(), 101u);
    }
  }
}

TEST(CountPageTypesTest, ReadFailuresAreReportedAndCountedAsDamaged) {
  struct Case {
    const char* name;
    int64_t failingOffset;
    bool shortRead;
    std::array<uint64_t, kPageCounterCount> expected;
    std::string error;
  };
  std::array<uint64_t, kPageCounterCount> healthy{};
  (void)HealthyFile(healthy);
  // Block 0 unreadable: its 128 pages are examined as zeros where their PFS
  // byte says allocated (the PFS page itself was read on its own).
  std::array<uint64_t, kPageCounterCount> block0 = healthy;
  uint64_t allocatedInBlock0 = 0;
  for (size_t c = 0; c < kCounterUnallocated; ++c) {
    allocatedInBlock0 += healthy[c];
    block0[c] = 0;
  }
  allocatedInBlock0 += 1 /* type 18 */ + 2 /* damaged */ - 1 /* page 1023 */;
  block0[kCounterData] = 1;
  block0[kCounterDamaged] = allocatedInBlock0;
  // The PFS page unreadable: every page examined.
  std::array<uint64_t, kPageCounterCount> pfsLost = healthy;
  pfsLost[kCounterPfs] = 1;
  pfsLost[kCounterData] += 1;  // the written page 48 marked free
  pfsLost[kCounterUnallocated] = 0;
  pfsLost[kCounterDamaged] = 1024 - 1 /* type 18 */ -
                             std::accumulate(pfsLost.begin(), pfsLost.begin() + kCounterUnallocated, uint64_t{0});
  const Case kCases[] = {
      {"block 0 fails", 0, false, block0, "读取失败 -> 0 memory.mdf"},
      {"block 0 comes short", 0, true, block0, "读取失败 -> 0 memory.mdf"},
      {"PFS page fails", 8192, false, pfsLost, "读取失败 -> 8192 memory.mdf"},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    std::array<uint64_t, kPageCounterCount> unused{};
    MemoryFile file = HealthyFile(unused);
    int calls = 0;
    // Only the first read of that block fails (the PFS page is read again
    // as part of block 0; page 0 is read on its own first, for the PFS page).
    const int failingCall = k.failingOffset == 0 ? 1 : 0;
    file.failAt = [&](int64_t offset) { return offset == k.failingOffset && calls++ == failingCall; };
    file.failShort = k.shortRead;
    Check c;
    const PageCheckResult r = CountPageTypes(c.task, file.Source());
    EXPECT_EQ(r.end, PageCheckEnd::Done);
    EXPECT_EQ(r.unreadBlocks, 1);
    EXPECT_EQ(r.counts.counters, k.expected);
    EXPECT_EQ(c.sink.Errors(), std::vector<std::string>{k.error});
    EXPECT_EQ(c.Positions(), Range(0, 7));
  }
}

TEST(CountPageTypesTest, FilesOnDisk) {
  testing_support::TempDir dir;
  // 3 pages and a part: a file header, a PFS page and one data page.
  std::map<uint32_t, Page> pages = {{0, testing_support::FileHeaderPage(1)},
                                    {1, PfsPage(1, {{0, kAllocated}, {1, kAllocated}, {2, kAllocated}})},
                                    {2, ValidPage(kDataPage, 2)}};
  const std::string path = dir.File("small.mdf");
  ASSERT_TRUE(testing_support::WriteDataFile(path, pages, 3));
  std::filesystem::resize_file(path, 3 * kPageSize + 100);
  Check c;
  PageCheckResult r = CountPageTypes(c.task, path);
  EXPECT_EQ(r.end, PageCheckEnd::Done);
  std::array<uint64_t, kPageCounterCount> expected{};
  expected[kCounterFileHeader] = expected[kCounterPfs] = expected[kCounterData] = 1;
  EXPECT_EQ(r.counts.counters, expected);
  EXPECT_EQ(r.counts.totalPages, 3);

  // A path that cannot be opened: one error line and nothing else.
  Check missing;
  r = CountPageTypes(missing.task, dir.File("missing.mdf"));
  EXPECT_EQ(r.end, PageCheckEnd::OpenFailed);
  ASSERT_EQ(missing.sink.lines().size(), 1u);
  EXPECT_EQ(missing.sink.Errors(), std::vector<std::string>{"文件打开失败 -> " + dir.File("missing.mdf")});
}

}  // namespace

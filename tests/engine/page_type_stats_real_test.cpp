// The page check and the file-id detection on the real data files: the
// counts are compared with a count made here by the header's type byte over
// the pages the PFS bytes mark allocated.
#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

#include "engine/file_id_detect.h"
#include "engine/page_type_stats.h"
#include "engine/task_context.h"
#include "platform/byte_reader.h"
#include "platform/file.h"
#include "support/page_builder.h"
#include "support/page_rewrite.h"
#include "support/status_recorder.h"

namespace {

using namespace engine;
namespace fs = std::filesystem;

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  platform::File f;
  if (f.OpenRead(path) != 0) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(f.Length()));
  if (f.ReadAt(0, bytes).bytes != static_cast<int64_t>(bytes.size())) return {};
  return bytes;
}

// Allocated pages by their type byte, read straight from the PFS bytes
// (page 1 for the first 8088 pages, page 8088k for the k-th interval; the
// allocation byte of page i of an interval at 100 + i of its PFS page).
struct IndependentCount {
  std::map<uint8_t, uint64_t> allocatedByType;
  uint64_t allocated = 0;
  uint64_t pages = 0;
};

IndependentCount CountByTypeByte(const std::vector<uint8_t>& file) {
  IndependentCount c;
  c.pages = file.size() / kPageSize;
  for (uint64_t p = 0; p < c.pages; ++p) {
    const uint64_t interval = p / 8088;
    const uint64_t pfsPage = interval == 0 ? 1 : interval * 8088;
    const uint8_t pfsByte = file[pfsPage * kPageSize + 100 + p % 8088];
    if ((pfsByte & 0x40) == 0) continue;
    ++c.allocated;
    ++c.allocatedByType[file[p * kPageSize + 1]];
  }
  return c;
}

struct RealFile {
  std::string path;
  bool primary;
};

std::vector<RealFile> RealDataFiles(const std::string& root) {
  std::vector<RealFile> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string ext = e.path().extension().string();
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (e.is_regular_file() && (ext == ".mdf" || ext == ".ndf")) files.push_back({e.path().string(), ext == ".mdf"});
  }
  std::sort(files.begin(), files.end(), [](const RealFile& a, const RealFile& b) { return a.path < b.path; });
  return files;
}

uint64_t Sum(const std::array<uint64_t, kPageCounterCount>& c) {
  return std::accumulate(c.begin(), c.end(), uint64_t{0});
}

struct CheckRun {
  testing_support::StatusRecorder sink;
  CTaskContext task;
  CheckRun() { task.SetNotify(&sink); }
  ~CheckRun() { task.SetNotify(nullptr); }
};

// The check of a file whose PFS pages are intact against the count by type byte.
void ExpectMatchesTypeBytes(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadWholeFile(path);
  ASSERT_FALSE(bytes.empty());
  const IndependentCount expected = CountByTypeByte(bytes);
  CheckRun run;
  const PageCheckResult r = CountPageTypes(run.task, path);
  EXPECT_EQ(r.end, PageCheckEnd::Done);
  EXPECT_TRUE(run.sink.Errors().empty());
  const auto& n = r.counts.counters;
  EXPECT_EQ(r.counts.totalPages, int64_t(expected.pages));
  auto typed = [&](uint8_t type) {
    auto it = expected.allocatedByType.find(type);
    return it == expected.allocatedByType.end() ? uint64_t{0} : it->second;
  };
  EXPECT_EQ(n[kCounterData], typed(kDataPage));
  EXPECT_EQ(n[kCounterIndex], typed(kIndexPage));
  EXPECT_EQ(n[kCounterIam], typed(kIamPage));
  EXPECT_EQ(n[kCounterTextMixed], typed(kTextMixPage));
  EXPECT_EQ(n[kCounterTextTree], typed(kTextTreePage));
  EXPECT_EQ(n[kCounterUnallocated], expected.pages - expected.allocated);
  EXPECT_EQ(n[kCounterDamaged], 0u);
  // Pages of types 18 to 20 are counted nowhere; everything else somewhere.
  EXPECT_EQ(Sum(n) + typed(18) + typed(19) + typed(20), expected.pages);
}

TEST(PageTypeStatsRealTest, EveryDataFile) {
  const std::string root = testing_support::TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  const std::vector<RealFile> files = RealDataFiles(root);
  ASSERT_GE(files.size(), 12u);
  for (const RealFile& f : files) {
    SCOPED_TRACE(f.path);
    CheckRun detect;
    EXPECT_EQ(DetectFileId(detect.task, f.path), f.primary ? 1 : 5);
    ExpectMatchesTypeBytes(f.path);
    if (f.primary) continue;
    // The secondary-only file: 250 of its 256 pages were never written, and
    // its PFS page says so. With that PFS page destroyed (in a copy) every
    // page is examined: the leftover bytes count as damaged, nothing crashes.
    std::vector<uint8_t> bytes = ReadWholeFile(f.path);
    ASSERT_EQ(bytes.size(), 256u * kPageSize);
    CheckRun intact;
    EXPECT_EQ(CountPageTypes(intact.task, f.path).counts.counters[kCounterUnallocated], 250u);
    std::fill_n(bytes.begin() + kPageSize, kPageSize, uint8_t{0});
    testing_support::TempDir dir;
    const std::string copy = dir.File("no-pfs.ndf");
    {
      platform::File out;
      ASSERT_EQ(out.CreateReadWrite(copy), 0);
      ASSERT_TRUE(out.WriteAt(0, bytes).ok());
    }
    CheckRun run;
    const PageCheckResult r = CountPageTypes(run.task, copy);
    EXPECT_EQ(r.end, PageCheckEnd::Done);
    EXPECT_EQ(r.counts.totalPages, 256);
    EXPECT_EQ(Sum(r.counts.counters), 256u);
    EXPECT_EQ(r.counts.counters[kCounterUnallocated], 0u);
    EXPECT_GE(r.counts.counters[kCounterDamaged], 250u);
    EXPECT_EQ(r.counts.counters[kCounterFileHeader], 1u);
  }
}

// A real file grown past one PFS interval: its pages after a zero gap up to
// page 8088, where a second PFS page (the file's own, renumbered) starts an
// interval holding the file's pages 1 and up again, renumbered.
TEST(PageTypeStatsRealTest, RealPagesInTwoIntervals) {
  const std::string root = testing_support::TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  std::vector<uint8_t> bytes = ReadWholeFile(root + "/sql2014-pubs/Pubs.mdf");
  ASSERT_FALSE(bytes.empty());
  const size_t pages = bytes.size() / kPageSize;
  std::vector<uint8_t> grown(size_t(8088 + pages) * kPageSize, 0);
  std::copy(bytes.begin(), bytes.end(), grown.begin());
  for (size_t p = 1; p < pages; ++p) {
    const size_t to = (p == 1 ? 8088 : 8088 + p) * kPageSize;
    std::copy_n(bytes.begin() + p * kPageSize, kPageSize, grown.begin() + to);
    testing_support::RenumberPage(std::span<uint8_t>(grown).subspan(to, kPageSize), static_cast<uint32_t>(to / kPageSize));
  }
  // In the second interval the PFS page is the interval's page 0 and its
  // page 1 stays empty: their PFS bytes say so.
  testing_support::RewritePage(std::span<uint8_t>(grown).subspan(8088 * kPageSize, kPageSize), [&](std::span<uint8_t> p) {
    p[100] = bytes[kPageSize + 100 + 1];
    p[101] = 0;
  });
  testing_support::TempDir dir;
  const std::string path = dir.File("grown.mdf");
  {
    platform::File out;
    ASSERT_EQ(out.CreateReadWrite(path), 0);
    ASSERT_TRUE(out.WriteAt(0, grown).ok());
  }
  ExpectMatchesTypeBytes(path);
  CheckRun run;
  const PageCheckResult r = CountPageTypes(run.task, path);
  EXPECT_EQ(r.counts.counters[kCounterPfs], 2u);
  EXPECT_EQ(r.counts.counters[kCounterFileHeader], 1u);
}

}  // namespace

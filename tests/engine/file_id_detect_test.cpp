/*
 * Tests DetectFileId, which reads sampled stretches of a data file and returns the file id its
 * pages carry or -1, and the two helpers that choose a task's file id from the header page. Each
 * case builds an in-memory file with pages only at chosen page numbers and runs detection through
 * a task whose notify target is a StatusRecorder. It then checks the returned id, the unreadable
 * flag, the exact list of (offset, size) reads and the error lines reported. The file-id cases
 * write real files to a temporary folder, because TakenFileIdLine takes a path.
 */
#include "engine/file_id_detect.h"

#include <gtest/gtest.h>

#include <optional>

#include "engine/task_context.h"
#include "platform/byte_reader.h"
#include "support/memory_file.h"
#include "support/page_builder.h"
#include "support/status_recorder.h"

namespace {

using namespace engine;
using testing_support::MemoryFile;
using testing_support::PageBuilder;
using testing_support::StatusRecorder;

// 1 << 20 is 1048576, the offset that appears in the read-failure line below.
constexpr int64_t kMb = 1 << 20;
constexpr int64_t kPagesPerMb = kMb / kPageSize;

// The page number is also written as the page's own id, so each built page names its true
// position.
Page PageOfFile(uint16_t fileId, uint32_t pageNo) { return PageBuilder().FileId(fileId).PageId(pageNo).Build(); }

// Routes every line the task reports into the recorder; the destructor detaches the recorder
// before either member is destroyed.
struct Detection {
  StatusRecorder sink;
  CTaskContext task;
  Detection() { task.SetNotify(&sink); }
  ~Detection() { task.SetNotify(nullptr); }
};

using Reads = std::vector<std::pair<int64_t, size_t>>;

// The expected reads show the sampling: small files are read whole, while larger ones get the
// first two 1 MB blocks plus the whole pages past the last full megabyte. Pages elsewhere, such as
// at 3 MB in a 5 MB file, are never seen. The expected ids match the highest id among the pages
// read, and only a file whose read pages give no id reports failure.
TEST(DetectFileIdTest, SamplesAndResults) {
  struct Case {
    const char* name;
    int64_t length;
    std::map<int64_t, uint16_t> pages;  // page number -> file id
    int32_t id;
    // The reads expected, in order: offset, then size in bytes.
    Reads reads;
  };
  const Case kCases[] = {
      {"ten pages of file 1", 10 * kPageSize, {{0, 1}, {1, 1}, {5, 1}, {9, 1}}, 1, {{0, 10 * kPageSize}}},
      {"2 MB: both blocks, no tail", 2 * kMb, {{2 * kPagesPerMb - 1, 6}}, 6, {{0, kMb}, {kMb, kMb}}},
      {"exactly 3 MB: the third megabyte is not read", 3 * kMb, {{0, 3}, {2 * kPagesPerMb, 9}}, 3,
       {{0, kMb}, {kMb, kMb}}},
      {"5 MB + 24 KB: blocks 0 and 1 and the tail",
       5 * kMb + 3 * kPageSize,
       {{1, 2}, {3 * kPagesPerMb, 9}, {5 * kPagesPerMb + 2, 2}},
       2,
       {{0, kMb}, {kMb, kMb}, {5 * kMb, 3 * kPageSize}}},
      {"one higher id in the tail decides", 5 * kMb + 3 * kPageSize,
       {{0, 3}, {1, 3}, {2, 3}, {kPagesPerMb, 3}, {5 * kPagesPerMb + 1, 4}}, 4,
       {{0, kMb}, {kMb, kMb}, {5 * kMb, 3 * kPageSize}}},
      {"1.5 MB: one block and the tail", kMb + kMb / 2, {{kPagesPerMb + 3, 7}}, 7, {{0, kMb}, {kMb, kMb / 2}}},
      {"a partial last page is not read", 10 * kPageSize + 100, {{9, 8}}, 8, {{0, 10 * kPageSize}}},
      {"only pages of file id 0", 10 * kPageSize, {{2, 0}}, 0, {{0, 10 * kPageSize}}},
      {"an all-zero file", 10 * kPageSize, {}, -1, {{0, 10 * kPageSize}}},
      {"shorter than a page", 8000, {}, -1, {}},
  };
  // Each case gets a fresh file and recorder, so reads and lines never carry over between cases.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MemoryFile file;
    file.length = c.length;
    // Only the listed page numbers hold content; the "all-zero file" case with no pages expects
    // -1.
    for (const auto& [pageNo, id] : c.pages) file.pages[pageNo] = PageOfFile(id, static_cast<uint32_t>(pageNo));
    Detection d;
    // Starts true so the check below proves detection clears it; no case here has a failing read.
    bool unreadable = true;
    EXPECT_EQ(DetectFileId(d.task, file.Source(), &unreadable), c.id);
    EXPECT_FALSE(unreadable);
    EXPECT_EQ(file.reads, c.reads);
    // The failure line is expected exactly when the id is -1; a file whose pages carry id 0
    // returns 0 without it.
    EXPECT_EQ(d.sink.Errors(), c.id == -1 ? std::vector<std::string>{"检测文件ID失败"} : std::vector<std::string>{});
  }
}

// Page 0 carries id 2 and page 3 carries id 9, so the result is 9 only while the altered page 3
// still counts. A nonzero byte at any of the tested offsets, or page type 5, drops page 3 and
// leaves 2. A wrong page id at 0x20 still counts, so the page's position is not compared.
TEST(DetectFileIdTest, OnlyPlausiblePagesWithZeroReservedBytesCount) {
  struct Case {
    const char* name;
    std::function<void(Page&)> mutate;
    int32_t id;
  };
  const Case kCases[] = {
      {"a plausible page", [](Page&) {}, 9},
      {"byte 0x40 set", [](Page& p) { p[0x40] = 1; }, 2},
      {"byte 0x47 set", [](Page& p) { p[0x47] = 1; }, 2},
      {"byte 0x48 set (the plausibility test)", [](Page& p) { p[0x48] = 1; }, 2},
      {"page type 5", [](Page& p) { p[1] = 5; }, 2},
      {"page id of another position still counts", [](Page& p) { p[0x20] = 77; }, 9},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MemoryFile file;
    // Four pages fit in the single whole-file read, so page 3 is always seen.
    file.length = 4 * kPageSize;
    file.pages[0] = PageOfFile(2, 0);
    Page page = PageOfFile(9, 3);
    c.mutate(page);
    file.pages[3] = page;
    Detection d;
    EXPECT_EQ(DetectFileId(d.task, file.Source()), c.id);
  }
}

// The 1 MB block at offset kMb fails, which loses the page of file 4. The tail read at 2 MB still
// finds file 3, so detection returns 3 but sets the flag and reports the failed offset with the
// memory file's name.
TEST(DetectFileIdTest, ReadFailuresAreReported) {
  MemoryFile file;
  file.length = 2 * kMb + kPageSize;
  file.pages[kPagesPerMb] = PageOfFile(4, uint32_t(kPagesPerMb));
  file.pages[2 * kPagesPerMb] = PageOfFile(3, uint32_t(2 * kPagesPerMb));
  file.failAt = [](int64_t offset) { return offset == kMb; };
  Detection d;
  // Starts false so the test proves a failed read sets it.
  bool unreadable = false;
  EXPECT_EQ(DetectFileId(d.task, file.Source(), &unreadable), 3);
  EXPECT_TRUE(unreadable);
  EXPECT_EQ(d.sink.Errors(), std::vector<std::string>{"读取失败 -> 1048576 memory.mdf"});
}

// The path overload opens a real file: on success it reports nothing, and an unopenable path gives
// -1 with the flag set.
TEST(DetectFileIdTest, PathsOnDisk) {
  testing_support::TempDir dir;
  const std::string path = dir.File("f5.ndf");
  ASSERT_TRUE(testing_support::WriteDataFile(path, {{3, PageOfFile(5, 3)}}, 16));
  Detection d;
  bool unreadable = true;
  EXPECT_EQ(DetectFileId(d.task, path, &unreadable), 5);
  EXPECT_FALSE(unreadable);
  EXPECT_TRUE(d.sink.lines().empty());

  // A path that cannot be opened gives the detection's own failure line.
  Detection missing;
  EXPECT_EQ(DetectFileId(missing.task, dir.File("missing.ndf"), &unreadable), -1);
  EXPECT_TRUE(unreadable);
  // Exactly one line, so opening failure adds no separate line of its own.
  ASSERT_EQ(missing.sink.lines().size(), 1u);
  EXPECT_EQ(missing.sink.Errors(), std::vector<std::string>{"检测文件ID失败"});
}

// The file id a task takes for a file given without one (as the new-task
// dialog takes it: the header page's, 1 for a primary file whose header page
// gives none), and the line that says which and why where the header page
// gives none or the pages carry another id.
TEST(TakenFileIdTest, TheHeaderPagesIdAndWhyWhereItIsMissingOrThePagesDisagree) {
  // Each case pairs a header-page id with the id the other pages carry, and expects the taken id
  // and the explanatory line.
  struct Case {
    const char* name;
    uint16_t headerId;                // in page 0's record; 0: page 0 is all zeros
    std::optional<uint16_t> pagesId;  // the id the other pages carry; none: no other page
    bool primary;
    uint32_t taken;
    std::string line;  // after which " -> PATH"; empty: no line
  };
  const Case kCases[] = {
      {"the header page and the pages agree", 1, 1, true, 1, ""},
      {"a primary file without a header page", 0, 1, true, 1,
       "文件头页 (第 0 页) 没有给出文件ID: 按主数据文件取文件ID 1 (各页记录的文件ID为 1)"},
      {"a secondary file without a header page", 0, 3, false, 0,
       "文件头页 (第 0 页) 没有给出文件ID: 取文件ID 0 (各页记录的文件ID为 3)"},
      {"a header page that names another id", 7, 1, true, 7,
       "文件头页 (第 0 页) 的文件ID 7 与各页记录的文件ID 不同: 各页为 1, 取文件头页的 7"},
      {"no page that gives an id", 0, std::nullopt, true, 1, "文件头页 (第 0 页) 没有给出文件ID: 按主数据文件取文件ID 1"},
      {"a header page alone", 2, std::nullopt, false, 2, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    const std::string path = dir.File("db.mdf");
    std::map<uint32_t, Page> pages;
    // A zero header id leaves page 0 unwritten, so it reads as all zeros.
    if (c.headerId != 0) {
      pages[0] = testing_support::FileHeaderPage(c.headerId);
      // Page 0's own address gets the pages' id, so the header record's id can differ from the id
      // page 0 carries; with no other pages the two agree.
      platform::StoreU16Le(pages[0], 0x24, c.pagesId.value_or(c.headerId));  // the page's own address
    }
    if (c.pagesId)
      for (uint32_t n : {1u, 5u, 9u}) pages[n] = PageOfFile(*c.pagesId, n);
    // Only the pages of each case carry an id.
    ASSERT_TRUE(testing_support::WriteDataFile(path, pages, 16, testing_support::AllocationMap::kNone));
    // The taken id is the header's id, or 1 for a primary file and 0 for a secondary one when the
    // header gives 0.
    EXPECT_EQ(TaskFileId(c.headerId, c.primary), c.taken);
    Detection d;
    // The line is returned, not reported: the next check shows the recorder stays empty.
    EXPECT_EQ(TakenFileIdLine(d.task, path, c.headerId, c.primary), c.line.empty() ? "" : c.line + " -> " + path);
    EXPECT_TRUE(d.sink.lines().empty());
  }
}

}  // namespace

#include "engine/file_id_detect.h"

#include <gtest/gtest.h>

#include "engine/task_context.h"
#include "support/memory_file.h"
#include "support/page_builder.h"
#include "support/status_recorder.h"

namespace {

using namespace engine;
using testing_support::MemoryFile;
using testing_support::PageBuilder;
using testing_support::StatusRecorder;

constexpr int64_t kMb = 1 << 20;
constexpr int64_t kPagesPerMb = kMb / kPageSize;

Page PageOfFile(uint16_t fileId, uint32_t pageNo) { return PageBuilder().FileId(fileId).PageId(pageNo).Build(); }

struct Detection {
  StatusRecorder sink;
  CTaskContext task;
  Detection() { task.SetNotify(&sink); }
  ~Detection() { task.SetNotify(nullptr); }
};

using Reads = std::vector<std::pair<int64_t, size_t>>;

TEST(DetectFileIdTest, SamplesAndResults) {
  struct Case {
    const char* name;
    int64_t length;
    std::map<int64_t, uint16_t> pages;  // page number -> file id
    int32_t id;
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
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MemoryFile file;
    file.length = c.length;
    for (const auto& [pageNo, id] : c.pages) file.pages[pageNo] = PageOfFile(id, static_cast<uint32_t>(pageNo));
    Detection d;
    bool unreadable = true;
    EXPECT_EQ(DetectFileId(d.task, file.Source(), &unreadable), c.id);
    EXPECT_FALSE(unreadable);
    EXPECT_EQ(file.reads, c.reads);
    EXPECT_EQ(d.sink.Errors(), c.id == -1 ? std::vector<std::string>{"检测文件ID失败"} : std::vector<std::string>{});
  }
}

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
    file.length = 4 * kPageSize;
    file.pages[0] = PageOfFile(2, 0);
    Page page = PageOfFile(9, 3);
    c.mutate(page);
    file.pages[3] = page;
    Detection d;
    EXPECT_EQ(DetectFileId(d.task, file.Source()), c.id);
  }
}

TEST(DetectFileIdTest, ReadFailuresAreReported) {
  MemoryFile file;
  file.length = 2 * kMb + kPageSize;
  file.pages[kPagesPerMb] = PageOfFile(4, uint32_t(kPagesPerMb));
  file.pages[2 * kPagesPerMb] = PageOfFile(3, uint32_t(2 * kPagesPerMb));
  file.failAt = [](int64_t offset) { return offset == kMb; };
  Detection d;
  bool unreadable = false;
  EXPECT_EQ(DetectFileId(d.task, file.Source(), &unreadable), 3);
  EXPECT_TRUE(unreadable);
  EXPECT_EQ(d.sink.Errors(), std::vector<std::string>{"读取失败 -> 1048576 memory.mdf"});
}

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
  ASSERT_EQ(missing.sink.lines().size(), 1u);
  EXPECT_EQ(missing.sink.Errors(), std::vector<std::string>{"检测文件ID失败"});
}

}  // namespace

// kxd-inspect pages and fileid: output format and exit status.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/page_builder.h"
#include "support/tool_runner.h"

namespace {

using testing_support::PageBuilder;

// 16 pages: a file header, a PFS page marking pages 0 to 4 allocated, two
// data pages, an index page with a page id of another position, the rest free.
std::string SmallFile(const testing_support::TempDir& dir) {
  std::map<uint32_t, engine::Page> pages;
  pages[0] = testing_support::FileHeaderPage(3);
  pages[1] = testing_support::PfsPage(1, {{0, 0x40}, {1, 0x40}, {2, 0x40}, {3, 0x40}, {4, 0x40}});
  pages[2] = PageBuilder().FileId(3).PageId(2).Build();
  pages[3] = PageBuilder().FileId(3).PageId(3).Build();
  pages[4] = PageBuilder().FileId(3).Type(engine::kIndexPage).PageId(44).Build();
  const std::string path = dir.File("small.ndf");
  EXPECT_TRUE(testing_support::WriteDataFile(path, pages, 16, testing_support::AllocationMap::kNone));
  return path;
}

TEST(InspectPagesTest, CountsAndExitStatus) {
  testing_support::TempDir dir;
  const std::string file = SmallFile(dir);
  ASSERT_TRUE(testing_support::WriteDataFile(dir.File("zero.mdf"), {}, 4, testing_support::AllocationMap::kNone));
  {
    std::ofstream(dir.File("short.txt")) << std::string(1452, 'x');
  }

  struct Case {
    const char* name;
    std::string args;
    int exitCode;
    std::string err;
  };
  const Case kCases[] = {
      {"pages of a missing file", "pages '" + dir.File("missing.mdf") + "'", 1,
       "错误: 文件打开失败 -> " + dir.File("missing.mdf") + "\n"},
      {"pages of a folder", "pages '" + dir.path() + "'", 1, "错误: 文件打开失败 -> " + dir.path() + "\n"},
      {"pages without a file", "pages", 2, "usage: kxd-inspect pages FILE\n"},
      {"fileid with two files", "fileid '" + file + "' '" + file + "'", 2, "usage: kxd-inspect fileid FILE\n"},
  };
  // No data file: the counts are printed, the line says why, exit status 1.
  const Case kNoDataFiles[] = {
      {"1,452 bytes", "pages '" + dir.File("short.txt") + "'", 1,
       "错误: 不是数据文件: 不足一页 -> " + dir.File("short.txt") + "\n"},
      {"four pages of zeros", "pages '" + dir.File("zero.mdf") + "'", 1,
       "错误: 不是数据文件: 没有一页是已知类型的页 -> " + dir.File("zero.mdf") + "\n"},
  };
  // Every run side by side: the four below, then the cases.
  const std::string pages = "pages '" + file + "'";
  const std::string fileId = "fileid '" + file + "'";
  const std::string zeroFileId = "fileid '" + dir.File("zero.mdf") + "'";
  const std::string missingFileId = "fileid '" + dir.File("missing.mdf") + "'";
  std::vector<std::string> args = {pages, fileId, zeroFileId, missingFileId};
  for (const Case& c : kCases) args.push_back(c.args);
  for (const Case& c : kNoDataFiles) args.push_back(c.args);
  const std::map<std::string, testing_support::InspectOutput> runs = testing_support::RunInspectOnceEach(args);

  EXPECT_EQ(runs.at(pages).out,
            "file_header\t1\ndata\t2\nindex\t0\ntext_mixed\t0\ntext_tree\t0\nsort\t0\ngam\t0\nsgam\t0\n"
            "iam\t0\npfs\t1\nboot\t0\ndcm\t0\nbcm\t0\nunallocated\t11\ndamaged\t1\ntotal\t16\n");
  EXPECT_EQ(runs.at(pages).exitCode, 0);
  EXPECT_EQ(runs.at(fileId).out, "3\n");
  EXPECT_EQ(runs.at(fileId).exitCode, 0);
  // A file without a plausible page: no id, but the file was read.
  EXPECT_EQ(runs.at(zeroFileId).out, "-1\n");
  EXPECT_EQ(runs.at(zeroFileId).exitCode, 0);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testing_support::ExpectRefused(runs.at(c.args), c.exitCode, c.err);
  }
  for (const Case& c : kNoDataFiles) {
    SCOPED_TRACE(c.name);
    const testing_support::InspectOutput& o = runs.at(c.args);
    EXPECT_EQ(o.exitCode, c.exitCode);
    EXPECT_EQ(o.err, c.err);
    EXPECT_NE(o.out.find("\ntotal\t"), std::string::npos) << o.out;
  }
  // A file whose id cannot be found still prints the id -1.
  const testing_support::InspectOutput& o = runs.at(missingFileId);
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out, "-1\n");
  EXPECT_EQ(o.err, "错误: 检测文件ID失败\n");
}

}  // namespace

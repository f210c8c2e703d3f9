// kxd-inspect pages and fileid: output format and exit status.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/page_builder.h"
#include "support/tool_runner.h"

namespace {

using testing_support::PageBuilder;
using testing_support::RunInspect;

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
  int rc = -1;
  EXPECT_EQ(RunInspect("pages '" + file + "'", &rc),
            "file_header\t1\ndata\t2\nindex\t0\ntext_mixed\t0\ntext_tree\t0\nsort\t0\ngam\t0\nsgam\t0\n"
            "iam\t0\npfs\t1\nboot\t0\ndcm\t0\nbcm\t0\nunallocated\t11\ndamaged\t1\ntotal\t16\n");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(RunInspect("fileid '" + file + "'", &rc), "3\n");
  EXPECT_EQ(rc, 0);

  // A file without a plausible page: no id, but the file was read.
  ASSERT_TRUE(testing_support::WriteDataFile(dir.File("zero.mdf"), {}, 4, testing_support::AllocationMap::kNone));
  EXPECT_EQ(RunInspect("fileid '" + dir.File("zero.mdf") + "'", &rc), "-1\n");
  EXPECT_EQ(rc, 0);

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
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testing_support::ExpectRefused(RunInspect(c.args), c.exitCode, c.err);
  }
  // No data file: the counts are printed, the line says why, exit status 1.
  {
    std::ofstream(dir.File("short.txt")) << std::string(1452, 'x');
  }
  const Case kNoDataFiles[] = {
      {"1,452 bytes", "pages '" + dir.File("short.txt") + "'", 1,
       "错误: 不是数据文件: 不足一页 -> " + dir.File("short.txt") + "\n"},
      {"four pages of zeros", "pages '" + dir.File("zero.mdf") + "'", 1,
       "错误: 不是数据文件: 没有一页是已知类型的页 -> " + dir.File("zero.mdf") + "\n"},
  };
  for (const Case& c : kNoDataFiles) {
    SCOPED_TRACE(c.name);
    const testing_support::InspectOutput o = RunInspect(c.args);
    EXPECT_EQ(o.exitCode, c.exitCode);
    EXPECT_EQ(o.err, c.err);
    EXPECT_NE(o.out.find("\ntotal\t"), std::string::npos) << o.out;
  }
  // A file whose id cannot be found still prints the id -1.
  const testing_support::InspectOutput o = RunInspect("fileid '" + dir.File("missing.mdf") + "'");
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out, "-1\n");
  EXPECT_EQ(o.err, "错误: 检测文件ID失败\n");
}

}  // namespace

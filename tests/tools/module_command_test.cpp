// kxd-inspect module: the stored text of one module of a real data file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/tool_runner.h"
#include "support/page_builder.h"

namespace {

using testing_support::RunInspect;

TEST(InspectModuleTest, PrintsTheStoredTextUnchanged) {
  const std::string root = testing_support::TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  const std::string file = root + "/sql2008-pubs/pubs.mdf";
  int rc = -1;
  // The batch of instpubs.sql that created the view, CR LF line ends kept.
  EXPECT_EQ(RunInspect("module " + file + " -- dbo.titleview", &rc),
            "\r\nCREATE VIEW titleview\r\nAS\r\nselect title, au_ord, au_lname, price, ytd_sales, pub_id\r\n"
            "from authors, titles, titleauthor\r\nwhere authors.au_id = titleauthor.au_id\r\n"
            "   AND titles.title_id = titleauthor.title_id\r\n\r\n");
  EXPECT_EQ(rc, 0);

  struct Case {
    const char* args;
    int exitCode;
    std::string err;
  };
  for (const Case& c : {Case{" -- dbo.authors", 1, "module dbo.authors not found\n"},  // a table, not a module
                        Case{" -- dbo.nosuchview", 1, "module dbo.nosuchview not found\n"},
                        Case{"", 2,                                                     // no module named
                             "usage: kxd-inspect module [--task DIR] [--version V] [--ref FILE]... FILE[:ID]... "
                             "-- OWNER.NAME\n"}}) {
    SCOPED_TRACE(c.args);
    testing_support::ExpectRefused(RunInspect("module " + file + c.args), c.exitCode, c.err);
  }
}

}  // namespace

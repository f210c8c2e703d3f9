// kxd-inspect module: the stored text of one module of a real data file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/tool_runner.h"
#include "support/page_builder.h"

namespace {

TEST(InspectModuleTest, PrintsTheStoredTextUnchanged) {
  const std::string root = testing_support::TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  const std::string file = root + "/sql2008-pubs/pubs.mdf";
  struct Case {
    const char* args;
    int exitCode;
    std::string err;
  };
  const Case kRefused[] = {Case{" -- dbo.authors", 1, "module dbo.authors not found\n"},  // a table, not a module
                           Case{" -- dbo.nosuchview", 1, "module dbo.nosuchview not found\n"},
                           Case{"", 2,                                                     // no module named
                                "usage: kxd-inspect module [--task DIR] [--version V] [--ref FILE]... FILE[:ID]... "
                                "-- OWNER.NAME\n"}};
  // The view's run, then the refused ones, side by side.
  std::vector<std::string> args = {"module " + file + " -- dbo.titleview"};
  for (const Case& c : kRefused) args.push_back("module " + file + c.args);
  const std::vector<testing_support::InspectOutput> outputs = testing_support::RunInspectEach(args);
  // The batch of instpubs.sql that created the view, CR LF line ends kept.
  EXPECT_EQ(outputs[0].out,
            "\r\nCREATE VIEW titleview\r\nAS\r\nselect title, au_ord, au_lname, price, ytd_sales, pub_id\r\n"
            "from authors, titles, titleauthor\r\nwhere authors.au_id = titleauthor.au_id\r\n"
            "   AND titles.title_id = titleauthor.title_id\r\n\r\n");
  EXPECT_EQ(outputs[0].exitCode, 0);

  for (size_t i = 0; i < std::size(kRefused); ++i) {
    SCOPED_TRACE(kRefused[i].args);
    testing_support::ExpectRefused(outputs[1 + i], kRefused[i].exitCode, kRefused[i].err);
  }
}

}  // namespace

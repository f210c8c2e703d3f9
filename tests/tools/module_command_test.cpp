// kxd-inspect module: the stored text of one module of a real data file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/byte_reader.h"
#include "support/damaged_copies.h"
#include "support/file_contents.h"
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

// A module without a text: where its text table could not be read, an error
// line says why (its definition lost: syscolumns' or syscolpars' pages
// zeroed; none of its rows found: its own pages zeroed; some lost: one of
// its pages zeroed; the object id of the module's text row changed on a page
// whose checksum or torn-page bits then fail); "has no stored text" only
// where the table was read sound and holds none for the module (the system
// views of 2005 and later keep their texts outside the database). The
// intact files print their texts as before.
TEST(InspectModuleTest, AModuleWhoseTextCannotBeReadSaysWhy) {
  const std::string root = testing_support::TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  const std::string pubs2000 = root + "/sql2000-pubs/PUBS.MDF";
  const std::string pubs2008 = root + "/sql2008-pubs/pubs.mdf";
  const std::string pubs2014 = root + "/sql2014-pubs/Pubs.mdf";
  // sysobjvalues (object id 60) and syscolpars (41) of 2008, by the key of
  // their in-row allocation units.
  const testing_support::DamagedCopies copies({{pubs2000, "--zero-object 3"},
                                               {pubs2000, "--zero-object 6"},
                                               {pubs2000, "--zero-pages 151"},
                                               {pubs2008, "--zero-key 0x1000000290000"},
                                               {pubs2008, "--zero-key 0x10000003c0000"}});
  // Page 151 is the syscomments page of the user modules' texts.
  ASSERT_TRUE(copies.ok());
  // The object id of byroyalty's text row one higher: in 2008 on page 128
  // of sysobjvalues, whose checksum then fails; in 2000 on page 151, with
  // the last byte of its fifth sector changed so that its torn-page bits fail.
  testing_support::TempDir changedIds;
  auto changeId = [&changedIds](const std::string& original, const char* name, size_t at, uint32_t id,
                                size_t tornByte) {
    std::vector<uint8_t> bytes = testing_support::ReadFileBytes(original);
    EXPECT_GT(bytes.size(), at + 4) << original;
    if (bytes.size() <= at + 4) return std::string();
    EXPECT_EQ(platform::LoadU32Le(bytes, at), id) << original;
    platform::StoreU32Le(bytes, at, id + 1);
    if (tornByte != 0) bytes[tornByte] ^= 1;
    const std::string copy = changedIds.File(name);
    EXPECT_TRUE(testing_support::WriteFileBytes(copy, bytes));
    return copy;
  };
  const std::string checksumFails = changeId(pubs2008, "checksum.mdf", 128 * 8192 + 2028, 741577680, 0);
  const std::string tornBitsFail = changeId(pubs2000, "torn.mdf", 151 * 8192 + 1848, 581577110, 151 * 8192 + 4 * 512 + 511);
  ASSERT_FALSE(HasFailure());
  const std::string damagedPages = " 有校验和不符或没有写完整的页, 模块的文本可能在这些页上";
  const std::string checksumReason =
      "[dbo.byroyalty] 模块的文本不能读取: 存放模块文本的系统表 sysobjvalues" + damagedPages;
  const std::string tornReason = "[dbo.byroyalty] 模块的文本不能读取: 存放模块文本的系统表 syscomments" + damagedPages;
  struct Case {
    std::string file;
    const char* module;
    int exitCode;
    std::string out;
    const char* reason;  // the last error line; nullptr: none, and standard error is `said`
    const char* said;    // without information lines
  };
  const std::string byroyalty2000 =
      "\nCREATE PROCEDURE byroyalty @percentage int\r\nAS\r\nselect au_id from titleauthor\r\n"
      "where titleauthor.royaltyper = @percentage\r\n\r\n";
  const Case kCases[] = {
      {pubs2000, "dbo.byroyalty", 0, byroyalty2000, nullptr, ""},
      {copies.Path(0), "dbo.byroyalty", 1, "",
       "[dbo.byroyalty] 模块的文本不能读取: 存放模块文本的系统表 syscomments 的表定义已丢失", nullptr},
      {copies.Path(1), "dbo.byroyalty", 1, "",
       "[dbo.byroyalty] 模块的文本不能读取: 没有找到存放模块文本的系统表 syscomments 的记录", nullptr},
      {copies.Path(2), "dbo.byroyalty", 1, "",
       "[dbo.byroyalty] 模块的文本不能读取: 存放模块文本的系统表 syscomments 的记录不全, 模块的文本可能在丢失的记录中",
       nullptr},
      {copies.Path(3), "dbo.titleview", 1, "",
       "[dbo.titleview] 模块的文本不能读取: 存放模块文本的系统表 sysobjvalues 的表定义已丢失", nullptr},
      {copies.Path(4), "dbo.titleview", 1, "",
       "[dbo.titleview] 模块的文本不能读取: 没有找到存放模块文本的系统表 sysobjvalues 的记录", nullptr},
      {checksumFails, "dbo.byroyalty", 1, "", checksumReason.c_str(), nullptr},
      {tornBitsFail, "dbo.byroyalty", 1, "", tornReason.c_str(), nullptr},
      {pubs2014, "sys.sysusers", 1, "", nullptr, "module sys.sysusers has no stored text\n"},
  };
  std::vector<std::string> args;
  for (const Case& c : kCases) args.push_back("module '" + c.file + "' -- " + c.module);
  const std::vector<testing_support::InspectOutput> outputs = testing_support::RunInspectEach(args);
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    const testing_support::InspectOutput& o = outputs[i];
    SCOPED_TRACE(args[i]);
    EXPECT_EQ(o.exitCode, c.exitCode) << o.err;
    EXPECT_EQ(o.out, c.out);
    if (c.reason == nullptr) {
      EXPECT_EQ(testing_support::WithoutInfoLines(o.err), c.said);
      continue;
    }
    const std::vector<std::string> errors = testing_support::ErrorLines(o.err);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), c.reason);
    EXPECT_EQ(o.err.find("has no stored text"), std::string::npos);
  }
}

}  // namespace

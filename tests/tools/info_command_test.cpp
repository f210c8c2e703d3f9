// kxd-inspect info and rows --info: a table's rebuilt definition as a .info
// file, and the table read back with it as a table added by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <fstream>
#include <string>

#include "engine/info_file.h"
#include "support/page_builder.h"
#include "support/tool_runner.h"

namespace {

using testing_support::RunInspect;

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(InspectInfoTest, TheDefinitionReadsTheTableBack) {
  const std::string root = testing_support::TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  const std::string file = root + "/sql2008-pubs/pubs.mdf";
  testing_support::TempDir dir;

  // The definition and the table as the catalog gives it, side by side.
  const std::vector<testing_support::InspectOutput> runs =
      testing_support::RunInspectEach({"info " + file + " -- dbo.authors", "rows " + file + " -- dbo.authors"});
  ASSERT_EQ(runs[0].exitCode, 0);
  const std::string& info = runs[0].out;
  const std::vector<uint8_t> bytes(info.begin(), info.end());
  ASSERT_GE(bytes.size(), 6u);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFE);
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 4, bytes.end()), (std::vector<uint8_t>{0x0D, 0, 0x0A, 0}));
  // instpubs.sql: authors (au_id id (a user type over varchar(11)) NOT
  // NULL, au_lname varchar(40) NOT NULL, au_fname varchar(20) NOT NULL,
  // phone char(12) NOT NULL, address varchar(40) NULL, city varchar(20)
  // NULL, state char(2) NULL, zip char(5) NULL, contract bit NOT NULL); the
  // positions are those of the rebuilt catalog (catalog_command_test).
  const engine::InfoDefinition d = engine::ParseInfo(bytes);
  EXPECT_EQ(d.name, u"authors");
  EXPECT_EQ(d.owner, u"dbo");
  EXPECT_EQ(d.kind, u"用户表");
  EXPECT_NE(d.objectId, u"0");
  struct Want {
    std::u16string name, type, length, status, offset;
  };
  const Want want[] = {{u"au_id", u"id", u"11", u"NOT NULL", u"-1"},      {u"au_lname", u"varchar", u"40", u"NOT NULL", u"-2"},
                       {u"au_fname", u"varchar", u"20", u"NOT NULL", u"-3"}, {u"phone", u"char", u"12", u"NOT NULL", u"4"},
                       {u"address", u"varchar", u"40", u"NULL", u"-4"},      {u"city", u"varchar", u"20", u"NULL", u"-5"},
                       {u"state", u"char", u"2", u"NULL", u"16"},            {u"zip", u"char", u"5", u"NULL", u"18"},
                       {u"contract", u"bit", u"1", u"NOT NULL", u"23"}};
  ASSERT_EQ(d.columns.size(), std::size(want));
  for (size_t i = 0; i < d.columns.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(d.columns[i][engine::kInfoName], want[i].name);
    EXPECT_EQ(d.columns[i][engine::kInfoType], want[i].type);
    EXPECT_EQ(d.columns[i][engine::kInfoLength], want[i].length);
    EXPECT_EQ(d.columns[i][engine::kInfoStatus], want[i].status);
    EXPECT_EQ(d.columns[i][engine::kInfoOffset], want[i].offset);
    EXPECT_EQ(d.columns[i][engine::kInfoHid], std::u16string(1, static_cast<char16_t>(u'1' + i)));
  }

  const std::string path = dir.File("authors.info");
  WriteFile(path, bytes);
  ASSERT_EQ(runs[1].exitCode, 0);
  const std::string& rebuilt = runs[1].out;
  EXPECT_EQ(std::count(rebuilt.begin(), rebuilt.end(), '\n'), 24) << "23 authors under a header";
  int rc = -1;
  EXPECT_EQ(RunInspect("rows --info " + path + " " + file + " -- dbo.authors", &rc), rebuilt);
  EXPECT_EQ(rc, 0);
}

TEST(InspectInfoTest, Refusals) {
  const std::string root = testing_support::TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  const std::string file = root + "/sql2008-pubs/pubs.mdf";
  testing_support::TempDir dir;
  engine::InfoDefinition d;
  d.name = u"authors";
  d.objectId = u"12";
  d.owner = u"dbo";
  d.kind = u"用户表";
  const std::string noColumns = dir.File("none.info");
  WriteFile(noColumns, engine::WriteInfo(d));
  d.columns.push_back({u"au_id", u"id", u"1", u"1", u"200", u"200", u"11", u"0", u"0", u"NULL", u"-1", u"0"});
  const std::string badType = dir.File("bad.info");
  WriteFile(badType, engine::WriteInfo(d));

  struct Case {
    const char* name;
    std::string args;
    int exitCode;
    std::string err;
    bool errIsStart = false;
  };
  // The usage line grows with the options of rows.
  const std::string usage = "usage: kxd-inspect rows ";
  const Case cases[] = {
      {"no such .info file", "rows --info " + dir.File("missing.info") + " " + file + " -- dbo.authors", 1,
       dir.File("missing.info") + ": cannot open the file\n"},
      {"a definition without columns", "rows --info " + noColumns + " " + file + " -- dbo.authors", 1,
       noColumns + ": 请正确填写信息 (没有列)\n"},
      {"--info without a path", "rows " + file + " --info", 2, usage, true},
      {"--info as the last option", "rows --info -- dbo.authors", 2, usage, true},
      {"the definition is of another table", "rows --info " + badType + " " + file + " -- dbo.titles", 1,
       badType + " defines dbo.authors, not dbo.titles\n"},
      {"info of an unknown table", "info " + file + " -- dbo.nosuch", 1, "table dbo.nosuch not found\n"},
      // The refused column is not read, and no other column makes a row;
      // the made-up id 12 names no table and no page.
      {"a type code that does not exist", "rows --info " + badType + " " + file + " -- dbo.authors", 1,
       "错误: 列 0 [au_id] 不读: 类型代码 200 不存在\n"
       "错误: [dbo.authors] 没有找到此对象的数据页, 目录中也没有此对象的表: 对象ID 12\n"
       "dbo.authors has no usable definition (损坏表): its rows cannot be read\n"},
  };
  // The cases and the definition of titles below, side by side.
  std::vector<std::string> args;
  for (const Case& c : cases) args.push_back(c.args);
  args.push_back("info " + file + " -- dbo.titles");
  const std::vector<testing_support::InspectOutput> outputs = testing_support::RunInspectEach(args);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    testing_support::ExpectRefused(outputs[i], c.exitCode, c.err, c.errIsStart);
  }

  // The definition of titles with an object id that nothing has: the header,
  // no row, and the line that says no page of that object was found.
  const std::string& info = outputs.back().out;
  engine::InfoDefinition titles = engine::ParseInfo(std::vector<uint8_t>(info.begin(), info.end()));
  ASSERT_FALSE(titles.columns.empty());
  titles.objectId = u"999999";
  const std::string unknown = dir.File("unknown.info");
  WriteFile(unknown, engine::WriteInfo(titles));
  const testing_support::InspectOutput o = RunInspect("rows --info " + unknown + " " + file + " -- dbo.titles");
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 1) << o.out;
  EXPECT_EQ(testing_support::WithoutInfoLines(o.err), "错误: [dbo.titles] 没有找到此对象的数据页, 目录中也没有此对象的表: 对象ID 999999\n");
}

}  // namespace

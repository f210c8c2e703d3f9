// kxd-inspect rows --literal: every value as an SQL literal, large values
// read whole, compared with the inserts of the script that built the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text.h"
#include "support/page_builder.h"
#include "support/page_rewrite.h"
#include "support/tool_runner.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The line format of rows: CR and LF inside a value are written \r and \n.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\\') out += "\\\\";
    else out.push_back(c);
  }
  return out;
}

// The script's single-byte text (code page 1252; its letters above 0x7F are
// those of Latin-1) as UTF-8.
std::string Latin1ToUtf8(const std::string& text) {
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(ch);
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// instpubs.sql: insert pub_info values('ID', 0xHEX,\r\n'TEXT')
std::map<std::string, std::string> PubInfoInserts(const std::string& script) {
  std::map<std::string, std::string> lines;
  const std::string start = "insert pub_info values('";
  for (size_t at = script.find(start); at != std::string::npos; at = script.find(start, at + 1)) {
    const size_t id = at + start.size();
    const size_t hex = script.find("0x", id);
    const size_t hexEnd = script.find(',', hex);
    const size_t text = script.find('\'', hexEnd);
    const size_t textEnd = script.find("')", text + 1);
    if (hex == std::string::npos || textEnd == std::string::npos) break;
    lines[script.substr(id, 4)] = "'" + script.substr(id, 4) + "'\t" + script.substr(hex, hexEnd - hex) + "\t" +
                                  Escaped(Latin1ToUtf8(script.substr(text, textEnd + 1 - text)));
  }
  return lines;
}

// The output of rows --literal on pub_info: its heading, then the line of
// each of the eight publishers as `inserts` has it.
void ExpectPubInfoRows(const std::string& out, const std::map<std::string, std::string>& inserts) {
  std::stringstream lines(out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "pub_id\tlogo\tpr_info");
  int rows = 0;
  while (std::getline(lines, line)) {
    ++rows;
    const std::string id = line.substr(1, 4);
    SCOPED_TRACE(id);
    ASSERT_TRUE(inserts.count(id));
    EXPECT_EQ(line, inserts.at(id));
  }
  EXPECT_EQ(rows, 8);
}

// A run of the tool on a table of a real file (relative to the data folder).
struct SuiteRun {
  const char* command;  // with its options
  const char* file;
  const char* table;
};

constexpr const char* kPubs2008 = "sql2008-pubs/pubs.mdf";
constexpr const char* kEcommerce = "sql2022-ecommerce/Ecommerce.mdf";
constexpr const char* kAdventureWorks = "sql2012-adventureworkslt/AdventureWorksLT2012_Data.mdf";

// Every run on the real files as they are that the suite's tests look at:
// made once, side by side, before the first test.
const SuiteRun kSuiteRuns[] = {
    {"rows --literal", kPubs2008, "dbo.pub_info"},
    {"rows", kPubs2008, "dbo.pub_info"},
    {"info", kPubs2008, "dbo.publishers"},
    {"rows --literal", "sql2000-pubs/PUBS.MDF", "dbo.pub_info"},
    {"rows --literal", "sql2005-pubs/pubs.mdf", "dbo.pub_info"},
    {"rows --literal", "sql2014-pubs/Pubs.mdf", "dbo.pub_info"},
    {"rows", "sql2000-pubs/PUBS.MDF", "dbo.publishers"},
    {"rows", "sql2005-pubs/pubs.mdf", "dbo.publishers"},
    {"rows", kPubs2008, "dbo.publishers"},
    {"rows", "sql2014-pubs/Pubs.mdf", "dbo.publishers"},
    {"rows --version 2016", kEcommerce, "sys.plan_persist_plan"},
    {"rows --literal --version 2016", kEcommerce, "sys.plan_persist_plan"},
    {"rows --version 2012", kAdventureWorks, "sys.sysxprops"},
    {"rows --literal --version 2012", kAdventureWorks, "sys.sysxprops"},
    {"rows --literal --version 2012", kAdventureWorks, "sys.xml_index_nodes_437576597_256000"},
};

class InspectRowsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = testing_support::TestDataDir();
    if (root_.empty()) return;
    std::vector<std::string> args;
    for (const SuiteRun& r : kSuiteRuns) args.push_back(Args(r.command, r.file, r.table));
    runs_ = testing_support::RunInspectOnceEach(args);
  }
  void SetUp() override {
    if (root_.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  }
  static std::string Args(const std::string& command, const std::string& file, const std::string& table) {
    return command + " " + root_ + "/" + file + " -- " + table;
  }
  // The suite's run of `command` on `table` of `file` (a run of kSuiteRuns).
  static const testing_support::InspectOutput& Run(const std::string& command, const std::string& file,
                                                   const std::string& table) {
    return runs_.at(Args(command, file, table));
  }
  // The rebuilt definition of the publishers table of the 2008 pubs file, as
  // `info` writes it.
  static std::string PublishersInfo() {
    const testing_support::InspectOutput& info = Run("info", kPubs2008, "dbo.publishers");
    EXPECT_EQ(info.exitCode, 0) << info.err;
    return info.out;
  }

  static inline std::string root_;
  static inline std::map<std::string, testing_support::InspectOutput> runs_;
};

TEST_F(InspectRowsTest, LiteralGivesImageAndTextValuesWhole) {
  const std::string& root = root_;
  const std::map<std::string, std::string> inserts = PubInfoInserts(ReadFile(root + "/sql2008-pubs/instpubs.sql"));
  ASSERT_EQ(inserts.size(), 8u);
  const testing_support::InspectOutput& literal = Run("rows --literal", kPubs2008, "dbo.pub_info");
  EXPECT_EQ(literal.exitCode, 0) << literal.err;
  ExpectPubInfoRows(literal.out, inserts);
  // Display text shows the pointers of the values kept outside the row.
  EXPECT_NE(Run("rows", kPubs2008, "dbo.pub_info").out.find("0736\tIMAGE: "), std::string::npos);
}

// One changed byte in page 0 of the 2008 file (the header page's type, offset
// 1, set to 0): the probe finds no file id there. The file is taken as file
// 1, as the new-task dialog takes a primary file, and a line says so; the
// large values, whose pointers name file 1, come back whole. Given as
// FILE:1, the file's id is the user's and nothing is said.
TEST_F(InspectRowsTest, AHeaderPageWithoutAFileIdIsTakenAsFileOneAndSaid) {
  const std::string& root = root_;
  const std::map<std::string, std::string> inserts = PubInfoInserts(ReadFile(root + "/sql2008-pubs/instpubs.sql"));
  testing_support::TempDir dir;
  const std::string copy = dir.File("pubs.mdf");
  std::string bytes = ReadFile(root + "/sql2008-pubs/pubs.mdf");
  ASSERT_GT(bytes.size(), 1u);
  bytes[1] = 0;
  std::ofstream(copy, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const std::string said =
      "错误: 文件头页 (第 0 页) 没有给出文件ID: 按主数据文件取文件ID 1 (各页记录的文件ID为 1) -> " + copy + "\n";
  const std::vector<testing_support::InspectOutput> o = testing_support::RunInspectEach(
      {"rows --literal " + copy + " -- dbo.pub_info", "catalog " + copy,
       "rows --literal " + copy + ":1 -- dbo.pub_info"});
  EXPECT_EQ(o[0].exitCode, 1);
  EXPECT_EQ(testing_support::WithoutInfoLines(o[0].err), said);
  ExpectPubInfoRows(o[0].out, inserts);
  EXPECT_EQ(o[1].exitCode, 1);
  EXPECT_EQ(testing_support::WithoutInfoLines(o[1].err), said);
  EXPECT_NE(o[1].out.find("\tdbo.pub_info\trows=8\t"), std::string::npos);
  EXPECT_EQ(o[2].exitCode, 0) << o[2].err;
  ExpectPubInfoRows(o[2].out, inserts);
}

// A copy of the 2008 file whose text page 188 is zeroed: the pr_info text of
// publisher 0736 (65071 bytes: a root on page 110, one node, fragments of
// 8040 bytes on pages 184 to 191 and the rest on page 110) breaks at its
// fifth fragment. The literal holds the four fragments before the break,
// byte for byte, and the error line says how much of the value that is; the
// other rows are whole.
TEST_F(InspectRowsTest, ATextBrokenPartWayKeepsWhatCameBefore) {
  const std::string& root = root_;
  testing_support::TempDir dir;
  const std::string copy = dir.File("pubs.mdf");
  ASSERT_EQ(testing_support::RunInspect("damage --out " + copy + " --zero-pages 188 " + root + "/sql2008-pubs/pubs.mdf")
                .exitCode,
            0);
  std::map<std::string, std::string> inserts = PubInfoInserts(ReadFile(root + "/sql2008-pubs/instpubs.sql"));
  ASSERT_EQ(inserts.size(), 8u);
  const std::string script = ReadFile(root + "/sql2008-pubs/instpubs.sql");
  const size_t text = script.find("This is sample text data for New Moon Books, publisher 0736");
  ASSERT_NE(text, std::string::npos);
  constexpr size_t kKept = 4 * 8040;
  ASSERT_EQ(script.substr(text, kKept).find('\''), std::string::npos) << "no quote to double in the prefix";
  inserts["0736"] = inserts["0736"].substr(0, inserts["0736"].find("\t'This")) + "\t'" +
                    Escaped(Latin1ToUtf8(script.substr(text, kKept))) + "'";

  const testing_support::InspectOutput o = testing_support::RunInspect("rows --literal " + copy + " -- dbo.pub_info");
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(testing_support::WithoutInfoLines(o.err), "错误: 读取大数据失败 -> [pub_info][pr_info] 1540096, 已恢复 32160 / 65071 字节\n");
  ExpectPubInfoRows(o.out, inserts);
}

// A definition whose fixed column ends past the fixed part of the records:
// publishers given `state` as an int at offset 8 (4 bytes) where the records
// end their fixed part at 10. The records hold no value for it: it is NULL,
// not the 0 an int of no bytes would give, and the table's error line counts
// the six values (two publishers have no state: NULL by their bitmap, not
// lost).
TEST_F(InspectRowsTest, AFixedColumnPastTheRecordsFixedPartIsNullAndCounted) {
  const std::string& root = root_;
  testing_support::TempDir dir;
  const std::string file = root + "/sql2008-pubs/pubs.mdf";
  std::string info = PublishersInfo();
  const testing_support::Bytes from = testing_support::Utf16("{state} {char} {4} {4} {175} {175} {2} ");
  const testing_support::Bytes to = testing_support::Utf16("{state} {int} {4} {4} {56} {56} {4} ");
  const size_t at = info.find(std::string(from.begin(), from.end()));
  ASSERT_NE(at, std::string::npos);
  info.replace(at, from.size(), std::string(to.begin(), to.end()));
  std::ofstream(dir.File("publishers.info"), std::ios::binary).write(info.data(), info.size());

  const testing_support::InspectOutput o =
      testing_support::RunInspect("rows --info " + dir.File("publishers.info") + " " + file + " -- dbo.publishers");
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(testing_support::WithoutInfoLines(o.err), "错误: [dbo.publishers] 缺失的定长列值 6 个 (显示为 NULL)\n");
  EXPECT_NE(o.out.find("0736\tNew Moon Books\tBoston\tNULL\tUSA\n"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("\t0\t"), std::string::npos) << o.out;
}

// A copy of the 2008 file holding bytes that no value of their column's type
// can be: the discount (decimal(4,2), 10.50) of 'Initial Customer' given the
// magnitude 99999 (five digits), that of 'Volume Discount' (6.70) the sign
// byte 2, and the pubdate (datetime) of BU1032 the day count 16777215 (past
// 9999-12-31). They are no number and no date: their bytes in a list, NULL as
// literals, and each read names the column with the number of its values.
// The other values are those instpubs.sql inserts.
TEST_F(InspectRowsTest, BytesNoValueOfTheTypeCanHoldAreShownAsStored) {
  std::string bytes = ReadFile(root_ + "/" + kPubs2008);
  // A record found by its variable values, which follow its fixed part, the
  // column count, the null bitmap and the variable columns' count and ends.
  auto recordOf = [&bytes](const std::string& variable, size_t variableAt) {
    const size_t at = bytes.find(variable);
    EXPECT_NE(at, std::string::npos) << variable;
    EXPECT_EQ(bytes.find(variable, at + 1), std::string::npos) << variable;
    return at == std::string::npos ? std::string::npos : at - variableAt;
  };
  // discounts: the fixed part ends at 17, discount at 12; the variable value
  // at 24. titles: the fixed part ends at 52, pubdate at 44 (ticks, then
  // days); title_id and title at 64.
  const size_t initial = recordOf("Initial Customer", 24);
  const size_t volume = recordOf("Volume Discount", 24);
  const size_t title = recordOf("BU1032The Busy Executive's Database Guide", 64);
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(bytes.substr(initial + 12, 5), std::string("\x01\x1A\x04\x00\x00", 5)) << "10.50";
  ASSERT_EQ(bytes.substr(volume + 12, 5), std::string("\x01\x9E\x02\x00\x00", 5)) << "6.70";
  ASSERT_EQ(bytes.substr(title + 44, 8), std::string("\x00\x00\x00\x00\x77\x82\x00\x00", 8)) << "1991-06-12";
  // Each page changed as the server would write it, its checksum made
  // again, so that only the values are out of their range.
  auto change = [&bytes](size_t at, const std::string& with) {
    const std::span<uint8_t> page(reinterpret_cast<uint8_t*>(bytes.data()) + at / 8192 * 8192, 8192);
    testing_support::RewritePage(page, [&](std::span<uint8_t>) { bytes.replace(at, with.size(), with); });
  };
  change(initial + 13, std::string("\x9F\x86\x01\x00", 4));
  change(volume + 12, std::string("\x02", 1));
  change(title + 48, std::string("\xFF\xFF\xFF\x00", 4));
  testing_support::TempDir dir;
  const std::string copy = dir.File("pubs.mdf");
  std::ofstream(copy, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

  const std::vector<testing_support::InspectOutput> o = testing_support::RunInspectEach(
      {"rows " + copy + " -- dbo.discounts", "rows --literal " + copy + " -- dbo.discounts",
       "rows " + copy + " -- dbo.titles", "rows --literal " + copy + " -- dbo.titles"});
  // The lines of discounts, and the ends of those of two titles: their
  // notes and pubdate.
  const std::string discounts[] = {
      "discounttype\tstor_id\tlowqty\thighqty\tdiscount\n"
      "Initial Customer\tNULL\tNULL\tNULL\t0x019F860100\n"
      "Volume Discount\tNULL\t100\t1000\t0x029E020000\n"
      "Customer Discount\t8042\tNULL\tNULL\t5.00\n",
      "discounttype\tstor_id\tlowqty\thighqty\tdiscount\n"
      "'Initial Customer'\tNULL\tNULL\tNULL\tNULL\n"
      "'Volume Discount'\tNULL\t100\t1000\tNULL\n"
      "'Customer Discount'\t'8042'\tNULL\tNULL\t5.00\n"};
  const std::string bu1032[] = {"business applications. Illustrated.\t0x00000000FFFFFF00\n",
                                "business applications. Illustrated.'\tNULL\n"};
  const std::string bu1111[] = {"the best advantage.\t1991-06-09 00:00:00.000\n",
                                "the best advantage.'\t'1991-06-09 00:00:00.000'\n"};
  for (const int literal : {0, 1}) {
    SCOPED_TRACE(literal ? "rows --literal" : "rows");
    const std::string said = std::string("列值超出其类型的范围, ") + (literal ? "写为 NULL" : "以十六进制显示") + ": ";
    const testing_support::InspectOutput& discountRows = o[literal];
    EXPECT_EQ(discountRows.exitCode, 1);
    EXPECT_EQ(discountRows.out, discounts[literal]);
    EXPECT_EQ(testing_support::WithoutInfoLines(discountRows.err),
              "错误: [dbo.discounts] " + said + "discount (decimal) 2 个\n");
    const testing_support::InspectOutput& titleRows = o[2 + literal];
    EXPECT_EQ(titleRows.exitCode, 1);
    EXPECT_NE(titleRows.out.find(bu1032[literal]), std::string::npos) << titleRows.out;
    EXPECT_NE(titleRows.out.find(bu1111[literal]), std::string::npos) << titleRows.out;
    EXPECT_EQ(std::count(titleRows.out.begin(), titleRows.out.end(), '\n'), 19) << "a heading and 18 titles";
    EXPECT_EQ(titleRows.out.find("1900-01-01"), std::string::npos) << titleRows.out;
    EXPECT_EQ(testing_support::WithoutInfoLines(titleRows.err),
              "错误: [dbo.titles] " + said + "pubdate (datetime) 1 个\n");
  }
}

// A copy of the 2008 file whose au_lname 'White' holds a zero in place of its
// h (byte 1637 of page 90, the page's checksum made again): W, a zero, 'ite'.
// The list shows W and an information line counts the value; the literal
// gives the whole value. Nothing else changes: the other rows are those of
// the intact file, and no error line is said (exit status 0).
TEST_F(InspectRowsTest, AZeroInsideATextValueIsNeverASilentCut) {
  std::string bytes = ReadFile(root_ + "/" + kPubs2008);
  constexpr size_t kPage = 90 * 8192;
  ASSERT_GT(bytes.size(), kPage + 8192);
  ASSERT_EQ(bytes.substr(kPage + 1625, 16), "172-32-1176White");
  const std::span<uint8_t> page(reinterpret_cast<uint8_t*>(bytes.data()) + kPage, 8192);
  testing_support::RewritePage(page, [](std::span<uint8_t> p) { p[1637] = 0; });
  testing_support::TempDir dir;
  const std::string copy = dir.File("pubs.mdf");
  std::ofstream(copy, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

  const std::vector<testing_support::InspectOutput> o = testing_support::RunInspectEach(
      {"rows " + copy + " -- dbo.authors", "rows --literal " + copy + " -- dbo.authors",
       "rows " + root_ + "/" + kPubs2008 + " -- dbo.authors",
       "rows --literal " + root_ + "/" + kPubs2008 + " -- dbo.authors"});
  const std::string white[] = {"172-32-1176\tWhite\tJohnson\t", "'172-32-1176'\t'White'\t'Johnson'\t"};
  const std::string zero[] = {"172-32-1176\tW\tJohnson\t", "'172-32-1176'\t'W' + CHAR(0) + 'ite'\t'Johnson'\t"};
  for (const int literal : {0, 1}) {
    SCOPED_TRACE(literal ? "rows --literal" : "rows");
    const testing_support::InspectOutput& damaged = o[literal];
    const testing_support::InspectOutput& intact = o[2 + literal];
    EXPECT_EQ(damaged.exitCode, 0) << damaged.err;
    EXPECT_EQ(testing_support::WithoutInfoLines(damaged.err), "");
    std::string expected = intact.out;
    const size_t at = expected.find(white[literal]);
    ASSERT_NE(at, std::string::npos) << expected;
    expected.replace(at, white[literal].size(), zero[literal]);
    EXPECT_EQ(damaged.out, expected);
    const std::vector<std::string> info = testing_support::InfoLines(damaged.err);
    const std::string line = "[dbo.authors] 列值中含有零字符, 显示到第一个零字符为止: au_lname (varchar) 1 个";
    EXPECT_EQ(std::count(info.begin(), info.end(), line), literal ? 0 : 1) << damaged.err;
  }
}

// München, as the pubs files of all four versions store it: the text of
// pub_info 9901 holds 4D FC 6E ... (ü in code page 1252, the collation of
// every file); the city of publisher 9901 holds 4D 81 6E ... in three files
// (the byte instpubs.sql carries from a DOS code page), which 1252 leaves
// undefined and Windows reads as U+0081, and 4D FC ... in the 2005 file.
TEST_F(InspectRowsTest, SingleByteTextIsReadInItsCollationsCodePage) {
  struct Case {
    const char* file;
    const char* city;
  };
  const Case kCases[] = {
      {"sql2000-pubs/PUBS.MDF", "M\xC2\x81nchen"},
      {"sql2005-pubs/pubs.mdf", "München"},
      {"sql2008-pubs/pubs.mdf", "M\xC2\x81nchen"},
      {"sql2014-pubs/Pubs.mdf", "M\xC2\x81nchen"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    const testing_support::InspectOutput& literal = Run("rows --literal", c.file, "dbo.pub_info");
    EXPECT_EQ(literal.exitCode, 0) << literal.err;
    EXPECT_NE(literal.out.find("publisher 9901 in the pubs database. GGG&G is located in München, Germany."),
              std::string::npos);
    const testing_support::InspectOutput& o = Run("rows", c.file, "dbo.publishers");
    EXPECT_NE(o.out.find("9901\tGGG&G\t" + std::string(c.city) + "\tNULL\tGermany\n"), std::string::npos) << o.out;
  }
}

// A table defined by hand has no collation: its text is read in the code
// page of the settings file, which kxd-inspect reads as the program does.
TEST_F(InspectRowsTest, ColumnsWithoutACollationUseTheSettingsFile) {
  const std::string& root = root_;
  testing_support::TempDir dir;
  const std::string file = root + "/sql2008-pubs/pubs.mdf";
  {
    const std::string info = PublishersInfo();
    std::ofstream(dir.File("publishers.info"), std::ios::binary).write(info.data(), info.size());
  }
  std::filesystem::create_directories(dir.File("config/kxd"));
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  const std::string savedValue = saved ? saved : "";
  setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
  struct Case {
    const char* setting;
    const char* city;
  };
  // 0x81 is ü in code page 437; in 936 it starts a two-byte character.
  const Case kCases[] = {{"ansi_code_page=CP437\n", "München"}, {"", "M乶chen"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.setting);
    std::ofstream(dir.File("config/kxd/kxd.conf")) << c.setting;
    const testing_support::InspectOutput o = testing_support::RunInspect(
        "rows --info " + dir.File("publishers.info") + " " + file + " -- dbo.publishers");
    EXPECT_NE(o.out.find("9901\tGGG&G\t" + std::string(c.city) + "\t"), std::string::npos) << o.out << o.err;
  }
  if (saved) setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
}

// The fields of one column of rows' output, by its heading.
std::vector<std::string> ColumnFields(const std::string& out, const std::string& heading) {
  std::vector<std::string> fields;
  std::stringstream lines(out);
  std::string line;
  size_t column = std::string::npos;
  while (std::getline(lines, line)) {
    std::vector<std::string> cells;
    std::stringstream cellStream(line);
    for (std::string cell; std::getline(cellStream, cell, '\t');) cells.push_back(cell);
    if (column == std::string::npos) {
      column = static_cast<size_t>(std::find(cells.begin(), cells.end(), heading) - cells.begin());
      continue;
    }
    fields.push_back(column < cells.size() ? cells[column] : std::string());
  }
  return fields;
}

uint32_t U16At(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b.at(at)) | static_cast<uint32_t>(static_cast<uint8_t>(b.at(at + 1))) << 8;
}
uint32_t U32At(const std::string& b, size_t at) { return U16At(b, at) | U16At(b, at + 2) << 16; }

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// The query plans of the 2022 Ecommerce file's Query Store (a table that
// keeps its varbinary(max) values out of the row): each row holds a 16-byte
// text pointer to a large root on a text page, whose links give the value's
// length (the size field of the last link) and lead to its fragments. The
// literal is that whole value, beginning with the first fragment's bytes as
// the page holds them; the list shows the pointer.
TEST_F(InspectRowsTest, MaxTypeTextPointersOfARealFileAreRead) {
  const std::string& root = root_;
  const std::string data = ReadFile(root + "/" + kEcommerce);
  ASSERT_FALSE(data.empty());
  const testing_support::InspectOutput& shown = Run("rows --version 2016", kEcommerce, "sys.plan_persist_plan");
  const testing_support::InspectOutput& read =
      Run("rows --literal --version 2016", kEcommerce, "sys.plan_persist_plan");
  EXPECT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_EQ(read.exitCode, 0) << read.err;
  EXPECT_EQ(testing_support::WithoutInfoLines(read.err), "");
  const std::vector<std::string> pointers = ColumnFields(shown.out, "query_plan");
  const std::vector<std::string> values = ColumnFields(read.out, "query_plan");
  ASSERT_EQ(pointers.size(), 9u);
  ASSERT_EQ(values.size(), pointers.size());
  constexpr size_t kPage = 8192;
  auto record = [&](uint32_t page, uint32_t slot) {
    const size_t at = page * kPage + U16At(data, page * kPage + kPage - 2 - 2 * slot);
    return data.substr(at, U16At(data, at + 2));
  };
  for (size_t i = 0; i < pointers.size(); ++i) {
    SCOPED_TRACE(pointers[i]);
    const std::string prefix = "VARBINARY: ";
    ASSERT_EQ(pointers[i].rfind(prefix, 0), 0u);
    ASSERT_EQ(pointers[i].size(), prefix.size() + 32);
    std::string pointer;
    for (size_t k = prefix.size(); k < pointers[i].size(); k += 2)
      pointer.push_back(static_cast<char>(std::stoi(pointers[i].substr(k, 2), nullptr, 16)));
    // Root: kind (12) not 0, current links (16), links of 12 bytes from 24:
    // size, page, file, slot.
    const std::string rootRecord = record(U32At(pointer, 8), U16At(pointer, 14));
    ASSERT_NE(U16At(rootRecord, 12), 0u);
    const uint32_t links = U16At(rootRecord, 16);
    ASSERT_GE(links, 1u);
    const uint32_t declared = U32At(rootRecord, 24 + 12 * (links - 1));
    const std::string first = record(U32At(rootRecord, 28), U16At(rootRecord, 34)).substr(14);
    EXPECT_EQ(values[i].size(), 2 + 2 * size_t{declared});
    EXPECT_EQ(values[i].rfind("0x" + Hex(first), 0), 0u) << values[i].substr(0, 40);
  }
}


// The extended properties of AdventureWorksLT 2012 (sys.sysxprops.value,
// sql_variant values of base type nvarchar) are the @value strings of the
// database's script, word for word: shown as their text, and as literals
// that give back the same nvarchar of the same length. The script is that
// of the 2008 R2 edition: the file says "2008" where two of its strings say
// "2008R2"; the file's 13 properties more (indexes, the filegroup, the data
// file, a trigger) are not in the script.
TEST_F(InspectRowsTest, SqlVariantPropertiesAreTheScriptsStrings) {
  const std::string& root = root_;
  const std::string folder = root + "/sql2012-adventureworkslt/";
  const std::string utf16 = ReadFile(folder + "AdventureWorksLT.sql");
  ASSERT_GT(utf16.size(), 2u);
  const std::string script = platform::Utf16LeToUtf8(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(utf16.data()) + 2, (utf16.size() - 2) & ~size_t{1}));
  // The strings as the script writes them: quotes doubled.
  std::vector<std::string> values;
  const std::string start = "sp_addextendedproperty @name=N'MS_Description', @value=N'";
  for (size_t at = script.find(start); at != std::string::npos; at = script.find(start, at)) {
    at += start.size();
    size_t end = at;
    while (end < script.size() && (script[end] != '\'' || script.compare(end, 2, "''") == 0))
      end += script[end] == '\'' ? 2 : 1;
    values.push_back(script.substr(at, end - at));
  }
  ASSERT_EQ(values.size(), 210u);
  auto inFile = [](std::string text) {
    if (const size_t r2 = text.find("2008R2"); r2 != std::string::npos) text.erase(r2 + 4, 2);
    return text;
  };
  auto unquoted = [](std::string text) {
    for (size_t q = text.find("''"); q != std::string::npos; q = text.find("''", q + 1)) text.erase(q, 1);
    return text;
  };

  for (const bool literal : {false, true}) {
    SCOPED_TRACE(literal ? "rows --literal" : "rows");
    const testing_support::InspectOutput& o =
        Run(literal ? "rows --literal --version 2012" : "rows --version 2012", kAdventureWorks, "sys.sysxprops");
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.err.find("错误"), std::string::npos) << o.err;
    std::multiset<std::string> shown;
    std::stringstream lines(o.out);
    std::string line;
    std::getline(lines, line);
    ASSERT_EQ(line, "class\tid\tsubid\tname\tvalue");
    while (std::getline(lines, line)) shown.insert(line.substr(line.rfind('\t') + 1));
    EXPECT_EQ(shown.size(), 223u);
    for (const std::string& value : shown) {
      if (literal) {
        EXPECT_EQ(value.rfind("CAST(N'", 0), 0u) << value;
      } else {
        EXPECT_NE(value.rfind("0x", 0), 0u) << value;
      }
    }
    for (const std::string& value : values) {
      const std::string text = unquoted(inFile(value));
      const size_t units = platform::Utf8ToUtf16Le(text).size() / 2;
      const std::string want = literal ? "CAST(N'" + inFile(value) + "' AS nvarchar(" + std::to_string(units) + "))"
                                       : Escaped(text);
      EXPECT_EQ(shown.count(want), std::count(values.begin(), values.end(), value)) << want;
    }
  }
  // The numeric(38,10) values of the XML index's internal table, such as
  // 118 (0x112BD7B1800 / 10^10).
  const testing_support::InspectOutput& o =
      Run("rows --literal --version 2012", kAdventureWorks, "sys.xml_index_nodes_437576597_256000");
  EXPECT_EQ(o.exitCode, 0) << o.err;
  EXPECT_NE(o.out.find("\tCAST(118.0000000000 AS numeric(38,10))\t"), std::string::npos);
  EXPECT_EQ(o.out.find("'0x"), std::string::npos);
}

// One field of the catalog's column rows changed, as a damaged catalog has
// it, its page's check word made again so that the page looks sound: the
// position of dbo.authors' au_lname (variable column 2) given as variable
// column 11792, no record holding that many columns (pubs 2000: syscolumns
// page 84, the record at 2408, xoffset at 18; pubs 2008: sysrscols page 51,
// the record at 6482, offset at 44), and in 2008 phone (fixed at 4, the
// record at 6606) given offset 2, inside the record header. No value is read
// there: 2008 works the position out from the records as for a lost position
// row and shows the stored values; 2000 shows the column as NULL. The
// table's line says which column, where and why, and the exit status is 1.
TEST_F(InspectRowsTest, AColumnPositionNoRecordCanHaveIsNeverReadAsAValue) {
  struct Copy {
    const char* file;
    size_t fieldAt;  // in the file
    std::string was, becomes;
    const char* column;  // its position as the line gives it and why
    bool workedOut;
  };
  const Copy kCopies[] = {
      {"sql2000-pubs/PUBS.MDF", 84 * 8192 + 2408 + 18, std::string("\xFE\xFF", 2), std::string("\xF0\xD1", 2),
       "au_lname (变长列 11792: 记录最多 9 列; 显示为 NULL)", false},
      {kPubs2008, 51 * 8192 + 6482 + 44, std::string("\xFE\xFF", 2), std::string("\xF0\xD1", 2),
       "au_lname (变长列 11792: 记录最多 9 列; 看作已丢失)", true},
      {kPubs2008, 51 * 8192 + 6606 + 44, std::string("\x04\x00", 2), std::string("\x02\x00", 2),
       "phone (偏移 2: 在记录头内; 看作已丢失)", true},
  };
  testing_support::TempDir dir;
  std::vector<std::string> args;
  for (size_t i = 0; i < std::size(kCopies); ++i) {
    const Copy& c = kCopies[i];
    std::string bytes = ReadFile(root_ + "/" + c.file);
    ASSERT_GE(bytes.size(), c.fieldAt + 2) << c.file;
    ASSERT_EQ(bytes.substr(c.fieldAt, 2), c.was) << c.file << " at " << c.fieldAt;
    const std::span<uint8_t> page(reinterpret_cast<uint8_t*>(bytes.data()) + c.fieldAt / 8192 * 8192, 8192);
    testing_support::RewritePage(page, [&](std::span<uint8_t>) { bytes.replace(c.fieldAt, 2, c.becomes); });
    const std::string copy = dir.File("copy" + std::to_string(i) + ".mdf");
    std::ofstream(copy, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    args.push_back("rows " + copy + " -- dbo.authors");
    args.push_back("rows " + root_ + "/" + c.file + " -- dbo.authors");
  }
  const std::vector<testing_support::InspectOutput> o = testing_support::RunInspectEach(args);
  for (size_t i = 0; i < std::size(kCopies); ++i) {
    const Copy& c = kCopies[i];
    SCOPED_TRACE(args[2 * i]);
    const testing_support::InspectOutput& damaged = o[2 * i];
    const testing_support::InspectOutput& intact = o[2 * i + 1];
    EXPECT_EQ(intact.exitCode, 0) << intact.err;
    EXPECT_EQ(damaged.exitCode, 1);
    std::string said = std::string("错误: [dbo.authors] 目录给出的列位置不可能 (目录已损坏) 的列 1 个: ") + c.column;
    if (c.workedOut)
      said += "; 列位置已丢失, 按列的顺序推算, 不能确定 (同长度的列可能互换了位置; 用添加表信息给出表的定义可读出确定的值)";
    EXPECT_EQ(testing_support::WithoutInfoLines(damaged.err), said + "\n");
    // The intact file's rows, au_lname (the second value) NULL where the
    // position is not worked out.
    std::string expected;
    std::istringstream lines(intact.out);
    bool heading = true;
    for (std::string line; std::getline(lines, line); heading = false) {
      if (!c.workedOut && !heading) {
        const size_t from = line.find('\t') + 1;
        line.replace(from, line.find('\t', from) - from, "NULL");
      }
      expected += line + "\n";
    }
    EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 24) << "a heading and 23 authors";
    EXPECT_EQ(damaged.out, expected);
  }
}

// The column count of a record of dbo.authors (pubs 2008 page 90 slot 3,
// pubs 2000 page 88 slot 3: 267-41-2394 O'Leary) written over, as damage
// inside one sector leaves it (2008's checksum made again; 2000's torn bits
// do not see it): 0, or 3, which leaves out phone (fixed at 4, inside the
// fixed part). The record gives no row of NULLs: it is skipped and said, and
// the other 22 rows are those of the intact file.
TEST_F(InspectRowsTest, ARecordWhoseColumnCountCannotHoldItsColumnsIsSkippedAndSaid) {
  struct Copy {
    const char* file;
    uint32_t page;
    uint16_t count;
  };
  const Copy kCopies[] = {{kPubs2008, 90, 0}, {"sql2000-pubs/PUBS.MDF", 88, 0}, {kPubs2008, 90, 3}};
  testing_support::TempDir dir;
  std::vector<std::string> args;
  for (size_t i = 0; i < std::size(kCopies); ++i) {
    const Copy& c = kCopies[i];
    std::string bytes = ReadFile(root_ + "/" + c.file);
    ASSERT_GE(bytes.size(), (c.page + 1) * 8192u) << c.file;
    const std::span<uint8_t> page(reinterpret_cast<uint8_t*>(bytes.data()) + c.page * 8192, 8192);
    testing_support::RewritePage(page, [&](std::span<uint8_t> p) {
      const uint32_t record = platform::LoadU16Le(p, 8192 - 2 * 4);
      const uint32_t fixedEnd = platform::LoadU16Le(p, record + 2);
      ASSERT_EQ(platform::LoadU16Le(p, record + fixedEnd), 9) << "the nine columns of authors";
      ASSERT_NE(std::string(reinterpret_cast<const char*>(p.data()) + record, 200).find("O'Leary"), std::string::npos);
      platform::StoreU16Le(p, record + fixedEnd, c.count);
    });
    const std::string copy = dir.File("copy" + std::to_string(i) + ".mdf");
    std::ofstream(copy, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    for (const char* mode : {"", "--literal "}) {
      args.push_back("rows " + std::string(mode) + copy + " -- dbo.authors");
      args.push_back("rows " + std::string(mode) + root_ + "/" + c.file + " -- dbo.authors");
    }
  }
  const std::vector<testing_support::InspectOutput> o = testing_support::RunInspectEach(args);
  for (size_t i = 0; i < args.size(); i += 2) {
    SCOPED_TRACE(args[i]);
    const testing_support::InspectOutput& damaged = o[i];
    const testing_support::InspectOutput& intact = o[i + 1];
    EXPECT_EQ(intact.exitCode, 0) << intact.err;
    EXPECT_EQ(damaged.exitCode, 1);
    EXPECT_EQ(testing_support::WithoutInfoLines(damaged.err),
              "错误: [dbo.authors] 跳过未通过检查的数据页 0 个, 记录 1 条; 找到记录 22 条, 少于目录记录数 23\n");
    std::string expected;
    std::istringstream lines(intact.out);
    for (std::string line; std::getline(lines, line);)
      if (line.find("267-41-2394") == std::string::npos) expected += line + "\n";
    EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 23) << "a heading and 22 authors";
    EXPECT_EQ(damaged.out, expected);
  }
}

}  // namespace

// kxd-inspect log: the logged inserts of the real 2000 pubs log with their
// rows, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/page_builder.h"
#include "support/tool_runner.h"

namespace {

using testing_support::RunInspect;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, '\t');) out.push_back(f);
  return out;
}

TEST(InspectLogTest, Pubs2000InsertsWithTheirRows) {
  const std::string root = testing_support::TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  const std::string dir = root + "/sql2000-pubs";
  int rc = -1;
  const auto lines = Lines(RunInspect("log --rows --ldf " + dir + "/PUBS_LOG.LDF " + dir + "/PUBS.MDF", &rc));
  EXPECT_EQ(rc, 0);
  // instpubs.sql's inserts per table.
  const std::map<std::string, std::string> expected = {
      {"dbo.authors", "23"}, {"dbo.discounts", "3"}, {"dbo.employee", "43"},   {"dbo.jobs", "14"},
      {"dbo.pub_info", "8"}, {"dbo.publishers", "8"}, {"dbo.roysched", "86"}, {"dbo.sales", "21"},
      {"dbo.stores", "6"},   {"dbo.titleauthor", "25"}, {"dbo.titles", "18"},
  };
  std::map<std::string, std::string> tables;
  size_t records = 0;
  std::vector<std::string> rowAfter;  // the line after each RECORD line
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto f = Fields(lines[i]);
    if (f.at(0) == "TABLE") {
      ASSERT_EQ(f.size(), 4u) << lines[i];
      tables[f[1]] = f[3];
    } else if (f.at(0) == "RECORD") {
      ASSERT_EQ(f.size(), 7u) << lines[i];
      EXPECT_EQ(f[2], "INSERT");
      ++records;
      ASSERT_LT(i + 1, lines.size());
      rowAfter.push_back(lines[i + 1]);
      EXPECT_NE(lines[i + 1].rfind("RECORD\t", 0), 0u) << "every image decodes to a row";
    }
  }
  EXPECT_EQ(tables, expected);
  EXPECT_EQ(records, 255u);
  ASSERT_FALSE(rowAfter.empty());
  // The first insert of instpubs.sql, and the first into employee (logged
  // when it was still a heap).
  EXPECT_EQ(lines.at(expected.size()), "RECORD\t247\tINSERT\t123928\t144\t2004-12-13 16:11:35.320\t2004-12-13 16:11:35.350");
  EXPECT_EQ(rowAfter[0], "409-56-7008\tBennet\tAbraham\t415 658-9932\t6223 Bateman St.\tBerkeley\tCA\t94705\t1");
  EXPECT_NE(std::find(rowAfter.begin(), rowAfter.end(),
                      "PTC11962M\tPhilip\tT\tCramer\t2\t215\t9952\t1989-11-11 00:00:00.000"),
            rowAfter.end());
}

// log --rows on the 2000 pubs file with a copy of its log in which `with`
// stands at `offset` of Philip Cramer's insert, in place of `was`.
testing_support::InspectOutput RowsOfChangedPubsLog(const std::string& dir, std::streamoff offset,
                                                    const std::string& was, const std::string& with) {
  testing_support::TempDir temp;
  const std::string ldf = temp.File("PUBS_LOG.LDF");
  std::filesystem::copy_file(dir + "/PUBS_LOG.LDF", ldf);
  {
    std::fstream f(ldf, std::ios::in | std::ios::out | std::ios::binary);
    std::string stored(was.size(), '\0');
    f.seekg(offset);
    f.read(stored.data(), static_cast<std::streamsize>(stored.size()));
    EXPECT_EQ(stored, was);
    f.seekp(offset);
    f.write(with.data(), static_cast<std::streamsize>(with.size()));
    EXPECT_TRUE(f.good());
  }
  return testing_support::RunInspect("log --rows --ldf '" + ldf + "' '" + dir + "/PUBS.MDF'");
}

// A logged row whose hire date is no datetime (a day count past 9999-12-31)
// shows its stored bytes, and the read names the column, as the log
// dialog does; the other rows are as logged.
TEST(InspectLogTest, AnImpossibleValueIsShownAsStoredAndSaid) {
  const std::string root = testing_support::TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  // The day count of Philip Cramer's hire date (1989-11-11).
  const testing_support::InspectOutput o = RowsOfChangedPubsLog(
      root + "/sql2000-pubs", 629353, std::string("5\x80\x00\x00", 4), std::string("\xff\xff\xff\x00", 4));
  EXPECT_EQ(o.exitCode, 1);
  const auto lines = Lines(o.out);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "PTC11962M\tPhilip\tT\tCramer\t2\t215\t9952\t0x00000000FFFFFF00"),
            lines.end());
  EXPECT_EQ(testing_support::WithoutInfoLines(o.err),
            "错误: [dbo.employee] 列值超出其类型的范围, 以十六进制显示: hire_date (datetime) 1 个\n");
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "409-56-7008\tBennet\tAbraham\t415 658-9932\t6223 Bateman St.\tBerkeley\tCA\t94705\t1"),
            lines.end());
}

// A logged row whose lname holds a zero in place of its a (Cramer as C, r,
// a zero, mer) shows its text up to the zero, and an information line
// counts the value, as the log dialog says it; nothing is an error.
TEST(InspectLogTest, ATextWithAZeroIsShownUpToItAndSaid) {
  const std::string root = testing_support::TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  // His variable values, fname and lname.
  const testing_support::InspectOutput o =
      RowsOfChangedPubsLog(root + "/sql2000-pubs", 629366, "PhilipCramer", std::string("PhilipCr\0mer", 12));
  EXPECT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(testing_support::WithoutInfoLines(o.err), "");
  const auto lines = Lines(o.out);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "PTC11962M\tPhilip\tT\tCr\t2\t215\t9952\t1989-11-11 00:00:00.000"),
            lines.end());
  const std::vector<std::string> info = testing_support::InfoLines(o.err);
  EXPECT_EQ(std::count(info.begin(), info.end(),
                       "[dbo.employee] 列值中含有零字符, 显示到第一个零字符为止: lname (varchar) 1 个"),
            1)
      << o.err;
}

// The 2014 pubs log holds no row inserts or deletes (its active part is 35
// blocks of catalog changes, the rest zeros): an empty listing, never a
// silent one.
TEST(InspectLogTest, Pubs2014SaysWhyNothingIsListed) {
  const std::string root = testing_support::TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  const std::string dir = root + "/sql2014-pubs";
  const auto o = testing_support::RunInspect("log --ldf " + dir + "/Pubs_log.ldf " + dir + "/Pubs.mdf");
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(testing_support::WithoutInfoLines(o.err), "") << "no error";
  const std::vector<std::string> said = testing_support::InfoLines(o.err);
  EXPECT_EQ(std::count(said.begin(), said.end(),
                       "日志中没有用户表的插入事物: 读取 1 个VLF, 35 个日志块; 数据页的行插入/删除记录 0 条, 属于用户表的 0 条"),
            1)
      << o.err;
}

TEST(InspectLogTest, Refusals) {
  const std::string root = testing_support::TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  const std::string mdf = root + "/sql2000-pubs/PUBS.MDF";
  struct Case {
    std::string args;
    int exitCode;
    const char* message;  // part of what is printed
  };
  const Case cases[] = {
      {"log " + mdf, 2, "usage"},                                       // no --ldf
      {"log --op update --ldf x.ldf " + mdf, 2, "usage"},               // no such operation
      {"log --ldf " + mdf + " " + mdf, 1, "不是日志文件"},               // a data file is no log
      {"log --ldf " + root + "/sql2000-pubs/PUBS_LOG.LDF --work " + mdf + " " + mdf, 1, "任务文件不能是"},
  };
  std::vector<std::string> args;
  for (const Case& c : cases) args.push_back(c.args);
  const std::vector<testing_support::InspectOutput> outputs = testing_support::RunInspectEach(args);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.args);
    const testing_support::InspectOutput& o = outputs[i];
    EXPECT_EQ(o.exitCode, c.exitCode);
    // What is printed on either stream.
    EXPECT_NE((o.out + o.err).find(c.message), std::string::npos) << o.out << o.err;
  }
}

}  // namespace

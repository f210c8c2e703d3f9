// Only a table's own rows, in damaged copies of the real pubs 2008 file:
// - a copy of a table's data page on a page the PFS marks free (as an index
//   rebuild leaves one) gives no row, and an information line says it is
//   there; with the PFS page destroyed every page is read, and the lines say
//   so and that the table shows more rows than its catalog counts;
// - with sysallocunits and one syscolpars page lost (page 42: stores lost its
//   last three column rows, five tables all of theirs), no table is given
//   the unit of another: stores, whose first three columns fit roysched's
//   records, is left without rows, and each table that lost columns is named
//   with the columns it lost; so with sysrscols lost as well. (That each
//   table takes its own unit is held row by row in lost_tables_real_test.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "platform/byte_reader.h"
#include "support/file_contents.h"
#include "support/page_builder.h"
#include "support/page_rewrite.h"
#include "support/tool_runner.h"

namespace {

using testing_support::InspectOutput;
using testing_support::RunInspect;
using testing_support::RunInspectEach;
using testing_support::TempDir;

constexpr size_t kPage = 8192;

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

size_t LineCount(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class InspectOwnRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string root = testing_support::TestDataDir();
    if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
    original_ = root + "/sql2008-pubs/pubs.mdf";
  }
  std::string original_;
};

// Page 127 holds the 18 rows of dbo.titles; page 177 is free in the PFS.
// Both copies and the intact file are read at once.
TEST_F(InspectOwnRowsTest, APageThePfsMarksFreeHoldsNoRowOfTheTable) {
  TempDir dir;
  const std::string kCopies[2] = {dir.File("pfs.mdf"), dir.File("nopfs.mdf")};
  for (const bool pfsDestroyed : {false, true}) {
    testing_support::Bytes bytes = testing_support::ReadFileBytes(original_);
    ASSERT_GE(bytes.size(), 178 * kPage);
    std::copy_n(bytes.begin() + 127 * kPage, kPage, bytes.begin() + 177 * kPage);
    // As the server would have written it: its own page id, its checksum.
    const std::string from = "BU1032";
    const auto at = std::search(bytes.begin() + 177 * kPage, bytes.begin() + 178 * kPage, from.begin(), from.end());
    ASSERT_NE(at, bytes.begin() + 178 * kPage);
    testing_support::RewritePage(std::span<uint8_t>(bytes).subspan(177 * kPage, kPage), [&](std::span<uint8_t> page) {
      platform::StoreU32Le(page, 32, 177);
      std::copy_n(std::string("BU1099").begin(), 6, at);
    });
    if (pfsDestroyed) std::fill_n(bytes.begin() + kPage, kPage, uint8_t{0});
    ASSERT_TRUE(testing_support::WriteFileBytes(kCopies[pfsDestroyed], bytes));
  }
  const std::vector<InspectOutput> o =
      RunInspectEach({"rows " + Quoted(original_) + " -- dbo.titles", "rows " + Quoted(kCopies[0]) + " -- dbo.titles",
                      "rows " + Quoted(kCopies[1]) + " -- dbo.titles"});
  const InspectOutput& intact = o[0];
  ASSERT_EQ(intact.exitCode, 0) << intact.err;
  ASSERT_EQ(LineCount(intact.out), 19u);
  {
    SCOPED_TRACE("the PFS page as it is");
    const InspectOutput& rows = o[1];
    EXPECT_EQ(rows.exitCode, 0) << rows.err;
    EXPECT_EQ(rows.out, intact.out);
    EXPECT_TRUE(Has(testing_support::InfoLines(rows.err),
                    "[dbo.titles] 分配页 (PFS, 第 1 页) 标为未分配的数据页 1 个 (记录 18 条) 未读取: "
                    "看作已删除或已移到别处的旧数据"))
        << rows.err;
  }
  {
    SCOPED_TRACE("the PFS page destroyed");
    const InspectOutput& rows = o[2];
    EXPECT_EQ(rows.exitCode, 1);
    EXPECT_EQ(LineCount(rows.out), 37u);
    EXPECT_NE(rows.out.find("BU1099"), std::string::npos);
    EXPECT_EQ(testing_support::WithoutInfoLines(rows.err),
              "错误: 分配页 (PFS, 第 1 页) 无效 (页头不是分配页的页头): 第 0 至 287 页都按已分配的页读取, 表中可能有已释放的页上的旧记录 -> " +
                  kCopies[1] + "\n错误: [dbo.titles] 找到记录 36 条, 多于目录记录数 18\n");
  }
}

// The catalog line of a table, or nothing.
std::string ObjectLine(const std::string& catalog, const std::string& table) {
  const size_t at = catalog.find("\t" + table + "\trows=");
  if (at == std::string::npos) return {};
  return catalog.substr(at + 1, catalog.find('\n', at) - at - 1);
}

// With sysrscols lost too, the catalog no longer places stores' columns: its
// empty slots may be lost columns or dropped ones, and the positions of all
// columns are worked out from column order.
TEST_F(InspectOwnRowsTest, ATableWhoseDefinitionLostColumnsTakesNoOtherTablesUnit) {
  const std::string kAdvice = ", 缺少的列不能显示 (用添加表信息或 kxd-inspect rows --info 给出表的定义可读出全部的列)";
  const std::string kWorkedOut =
      "; 列位置已丢失, 按列的顺序推算, 不能确定 (同长度的列可能互换了位置; 用添加表信息给出表的定义可读出确定的值)";
  struct Case {
    const char* name;
    std::string keys;               // --zero-key arguments
    std::vector<std::string> lines;  // error lines expected among the catalog's
  };
  const Case kCases[] = {
      {"sysallocunits lost", "--zero-key 0x70000",
       {"[dbo.stores] 找到记录 0 条, 少于目录记录数 6", "[dbo.stores] 表定义缺少列: 列ID 4-6 的定义已丢失" + kAdvice,
        "[dbo.sales] 表定义缺少列: 列ID 1-6 的定义已丢失" + kAdvice,
        "[dbo.employee] 表定义缺少列: 列ID 1-8 的定义已丢失" + kAdvice}},
      {"sysallocunits and sysrscols lost", "--zero-key 0x70000 --zero-key 0x30000",
       {"[dbo.stores] 找到记录 0 条, 少于目录记录数 6" + kWorkedOut,
        "[dbo.stores] 表定义缺少列: 列ID 4-6 没有定义 (已丢失, 或是已删除的列)" + kAdvice,
        "[dbo.sales] 表定义缺少列: 列ID 1-6 没有定义 (已丢失, 或是已删除的列)" + kAdvice}},
  };
  // Both copies, then every run at once: the catalog of the intact file and
  // of each copy, and stores' rows in each copy.
  TempDir dir;
  std::vector<std::string> runs = {"catalog " + Quoted(original_)};
  for (size_t k = 0; k < std::size(kCases); ++k) {
    const std::string damaged = dir.File("damaged" + std::to_string(k) + ".mdf");
    const InspectOutput damage =
        RunInspect("damage --out " + Quoted(damaged) + " " + kCases[k].keys + " --zero-pages 42 " + Quoted(original_));
    ASSERT_EQ(damage.exitCode, 0) << damage.err;
    runs.push_back("catalog " + Quoted(damaged));
    runs.push_back("rows " + Quoted(damaged) + " -- dbo.stores");
  }
  const std::vector<InspectOutput> o = RunInspectEach(runs);
  const std::string& intact = o[0].out;
  for (size_t k = 0; k < std::size(kCases); ++k) {
    const Case& c = kCases[k];
    SCOPED_TRACE(c.name);
    const InspectOutput& catalog = o[1 + 2 * k];
    EXPECT_EQ(catalog.exitCode, 1);
    EXPECT_EQ(ObjectLine(catalog.out, "dbo.stores"), "dbo.stores\trows=0\tpages=0");
    const std::string err = testing_support::WithoutInfoLines(catalog.err);
    for (const std::string& line : c.lines) EXPECT_NE(err.find("错误: " + line + "\n"), std::string::npos) << line;
    EXPECT_EQ(err.find("多于目录记录数"), std::string::npos) << err;
    // The tables whose definitions are whole take their own units: as many
    // rows and pages as in the intact file. Stores shows none of roysched's.
    for (const char* table : {"dbo.authors", "dbo.publishers", "dbo.titleauthor", "dbo.titles"}) {
      EXPECT_NE(ObjectLine(intact, table), "");
      EXPECT_EQ(ObjectLine(catalog.out, table), ObjectLine(intact, table));
    }
    EXPECT_EQ(o[2 + 2 * k].out, "stor_id\tstor_name\tstor_address\n");
  }
}

}  // namespace

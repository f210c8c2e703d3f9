// The rebuilt catalogs of the real data files, through kxd-inspect: every
// user table with its row count as the scripts beside the files give them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/page.h"
#include "support/catalog_output.h"
#include "support/file_contents.h"
#include "support/tool_runner.h"
#include "support/page_builder.h"

namespace {

// The information line of the intact 2008 pubs file: its page 45, a page of
// sysrscols that the PFS marks free, holds 52 old rows.
constexpr const char* kFreeSysrscolsPage =
    "[sys.sysrscols] 分配页 (PFS, 第 1 页) 标为未分配的数据页 1 个 (记录 52 条) 未读取: 看作已删除或已移到别处的旧数据";

using testing_support::CatalogObject;
using testing_support::ParseCatalog;
using testing_support::RunInspect;
using testing_support::TabFields;

using Counts = std::map<std::string, long long>;

// The user tables of pubs and the rows instpubs.sql inserts.
Counts Pubs() {
  return {{"dbo.authors", 23},   {"dbo.discounts", 3}, {"dbo.employee", 43}, {"dbo.jobs", 14},
          {"dbo.pub_info", 8},   {"dbo.publishers", 8}, {"dbo.roysched", 86}, {"dbo.sales", 21},
          {"dbo.stores", 6},     {"dbo.titleauthor", 25}, {"dbo.titles", 18}};
}

struct FileCase {
  const char* name;
  std::string args;  // relative to the data folder
  Counts tables;     // user tables that must be there with these counts
};

// The real files: one catalog run of each serves every test of the suite.
std::vector<FileCase> FileCases() {
  Counts pubs2005 = Pubs();
  // Tables the repository's owner added to the 2005 file after the script ran.
  pubs2005["dbo.Menus"] = 6;
  pubs2005["dbo.Users"] = 0;
  Counts pubs2014 = Pubs();
  // Author 341-22-1782 was deleted from the 2014 file after the script ran:
  // its bytes remain on its page without a slot.
  pubs2014["dbo.authors"] = 22;
  return {
      {"2000 pubs (torn-page detection on every page)", "sql2000-pubs/PUBS.MDF", Pubs()},
      {"2005 pubs", "sql2005-pubs/pubs.mdf", pubs2005},
      {"2005 aspnetdb (schema only)",
       "sql2005-aspnetdb/aspnetdb.mdf",
       {{"dbo.aspnet_Applications", 0}, {"dbo.aspnet_Membership", 0}, {"dbo.aspnet_Profile", 0},
        {"dbo.aspnet_Roles", 0}, {"dbo.aspnet_SchemaVersions", 4}, {"dbo.aspnet_Users", 0},
        {"dbo.aspnet_UsersInRoles", 0}}},
      {"2008 pubs", "sql2008-pubs/pubs.mdf", Pubs()},
      {"2014 pubs", "sql2014-pubs/Pubs.mdf", pubs2014},
      // expected_genres.csv, expected_albums.csv and expected_artists.csv
      // have a header line and 10, 246 and 137 rows.
      {"2012 music store",
       "sql2012-musicstore/MvcMusicStore.mdf",
       {{"dbo.Genres", 10}, {"dbo.Albums", 246}, {"dbo.Artists", 137}}},
      // The script inserts tables "Bàn 22" to "Bàn 24" that the saved file
      // does not hold (its TABLEF page has Bàn 01-21 and VIP 1-4).
      {"2012 quan cafe",
       "sql2012-quancafe/QL_QUANCAFE.mdf",
       {{"dbo.TABLEF", 25}, {"dbo.FOOD", 23}, {"dbo.CATEGORY", 6}, {"dbo.ACCOUNT", 4}}},
      // The 2012 edition of the sample holds 32 order headers where the
      // 2008 R2 script inserts 33; every other table matches the script.
      {"2012 AdventureWorksLT (pre-release version word, opened as 2012)",
       "sql2012-adventureworkslt/AdventureWorksLT2012_Data.mdf --version 2012",
       {{"SalesLT.Customer", 847}, {"SalesLT.Product", 295}, {"SalesLT.ProductModel", 128},
        {"SalesLT.ProductCategory", 41}, {"SalesLT.ProductDescription", 762},
        {"SalesLT.ProductModelProductDescription", 762}, {"SalesLT.Address", 450},
        {"SalesLT.CustomerAddress", 417}, {"SalesLT.SalesOrderHeader", 32}, {"SalesLT.SalesOrderDetail", 542},
        {"dbo.BuildVersion", 1}}},
      {"2016 vision (upgraded from 2014)", "sql2016-vision/Database.mdf", {{"dbo.Table", 4}}},
      {"2016 chefzilla",
       "sql2016-chefzilla/aspnet-Chef-Zilla-20200724080934.mdf",
       {{"dbo.AspNetUsers", 5}, {"dbo.Boxes", 5}, {"dbo.Orders", 8}, {"dbo.__MigrationHistory", 32}}},
      {"2022 ecommerce (newer than the version table, opened as 2016)",
       "sql2022-ecommerce/Ecommerce.mdf --version 2016",
       {{"dbo.Customers", 5}, {"dbo.__EFMigrationsHistory", 7}, {"dbo.AspNetUsers", 2}}},
  };
}

// The rows runs of the suite (FILE -- TABLE, the file relative to the data
// folder), made beside the catalog runs.
const char* const kRowsRuns[] = {
    "sql2000-pubs/PUBS.MDF -- dbo.employee",
    "sql2008-pubs/pubs.mdf -- dbo.discounts",
    "sql2008-pubs/pubs.mdf -- dbo.no_such_table",
};

class InspectCatalogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = testing_support::TestDataDir();
    if (root_.empty()) return;
    std::vector<std::string> args;
    for (const FileCase& c : FileCases()) args.push_back("catalog " + root_ + "/" + c.args);
    for (const char* rows : kRowsRuns) args.push_back("rows " + root_ + "/" + rows);
    const std::vector<testing_support::InspectOutput> outputs = testing_support::RunInspectEach(args);
    const std::vector<FileCase> files = FileCases();
    for (size_t i = 0; i < files.size(); ++i) runs_[files[i].args] = outputs[i];
    for (size_t i = 0; i < std::size(kRowsRuns); ++i) rowsRuns_[kRowsRuns[i]] = outputs[files.size() + i];
  }
  // The suite's run of rows on a table of kRowsRuns.
  static const testing_support::InspectOutput& Rows(const std::string& fileAndTable) {
    return rowsRuns_.at(fileAndTable);
  }
  void SetUp() override {
    if (root_.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  }
  // The catalog of a file of FileCases(), from the suite's run of it.
  static std::map<std::string, CatalogObject> Catalog(const std::string& fileArgs) {
    const auto it = runs_.find(fileArgs);
    if (it == runs_.end()) {
      ADD_FAILURE() << fileArgs << " is not in FileCases()";
      return {};
    }
    EXPECT_EQ(it->second.exitCode, 0) << fileArgs << "\n" << it->second.err;
    return ParseCatalog(it->second.out);
  }

  static inline std::string root_;
  static inline std::map<std::string, testing_support::InspectOutput> runs_;
  static inline std::map<std::string, testing_support::InspectOutput> rowsRuns_;
};

TEST_F(InspectCatalogTest, RealFilesGiveEveryUserTableWithItsRowCount) {
  for (const FileCase& c : FileCases()) {
    SCOPED_TRACE(c.name);
    std::map<std::string, CatalogObject> objects = Catalog(c.args);
    // An intact file lists no damaged table (损坏表<0>), nor (but for the
    // internal tables of 2005, whose kind that engine does not read) a table
    // whose name is lost: the column rows of table-valued functions
    // (AdventureWorksLT's ufnGetCustomerInformation and ufnGetAllCategories)
    // make no table.
    const bool internalTablesLost = c.args.rfind("sql2005", 0) == 0;
    for (const auto& [name, o] : objects) {
      EXPECT_NE(o.kind, "FFFF") << name;
      if (!internalTablesLost) {
        EXPECT_NE(o.kind, "FFFE") << name;
      }
    }
    for (const auto& [table, rows] : c.tables) {
      SCOPED_TRACE(table);
      auto it = objects.find(table);
      ASSERT_NE(it, objects.end());
      EXPECT_EQ(it->second.kind, "U ");
      EXPECT_EQ(it->second.rows, rows);
    }
  }
}

TEST_F(InspectCatalogTest, RealFilesGiveColumnsInOrderWithTypesAndPositions) {
  // instpubs.sql: authors (au_id id, au_lname varchar(40), au_fname
  // varchar(20), phone char(12), address varchar(40), city varchar(20), state
  // char(2), zip char(5), contract bit); id is a user type over varchar(11).
  const std::vector<std::string> authors = {
      "au_id id 11 -1 1",        "au_lname varchar 40 -2 2", "au_fname varchar 20 -3 3",
      "phone char 12 4 4",       "address varchar 40 -4 5",  "city varchar 20 -5 6",
      "state char 2 16 7",       "zip char 5 18 8",          "contract bit 1 23 9"};
  for (const char* file :
       {"sql2000-pubs/PUBS.MDF", "sql2005-pubs/pubs.mdf", "sql2008-pubs/pubs.mdf", "sql2014-pubs/Pubs.mdf"}) {
    SCOPED_TRACE(file);
    std::map<std::string, CatalogObject> objects = Catalog(file);
    EXPECT_EQ(objects["dbo.authors"].columns, authors);
  }
  // The schema of AdventureWorksLT's tables is SalesLT, not dbo.
  std::map<std::string, CatalogObject> aw =
      Catalog("sql2012-adventureworkslt/AdventureWorksLT2012_Data.mdf --version 2012");
  ASSERT_GE(aw["SalesLT.ProductModel"].columns.size(), 3u);
  EXPECT_EQ(aw["SalesLT.ProductModel"].columns[2].substr(0, 23), "CatalogDescription xml ");
}

TEST_F(InspectCatalogTest, Pubs2000GivesEveryTableWithItsColumnsAndModules) {
  std::map<std::string, CatalogObject> objects = Catalog("sql2000-pubs/PUBS.MDF");
  // The CREATE TABLE statements of instpubs.sql, as "name type length" with
  // lengths in storage bytes: dec(4,2) is a 5-byte decimal; id, tid and empid
  // are the script's own types (varchar(11), varchar(6), char(9)).
  const std::map<std::string, std::vector<std::string>> kTables = {
      {"dbo.authors",
       {"au_id id 11", "au_lname varchar 40", "au_fname varchar 20", "phone char 12", "address varchar 40",
        "city varchar 20", "state char 2", "zip char 5", "contract bit 1"}},
      {"dbo.publishers",
       {"pub_id char 4", "pub_name varchar 40", "city varchar 20", "state char 2", "country varchar 30"}},
      {"dbo.titles",
       {"title_id tid 6", "title varchar 80", "type char 12", "pub_id char 4", "price money 8", "advance money 8",
        "royalty int 4", "ytd_sales int 4", "notes varchar 200", "pubdate datetime 8"}},
      {"dbo.titleauthor", {"au_id id 11", "title_id tid 6", "au_ord tinyint 1", "royaltyper int 4"}},
      {"dbo.stores",
       {"stor_id char 4", "stor_name varchar 40", "stor_address varchar 40", "city varchar 20", "state char 2",
        "zip char 5"}},
      {"dbo.sales",
       {"stor_id char 4", "ord_num varchar 20", "ord_date datetime 8", "qty smallint 2", "payterms varchar 12",
        "title_id tid 6"}},
      {"dbo.roysched", {"title_id tid 6", "lorange int 4", "hirange int 4", "royalty int 4"}},
      {"dbo.discounts",
       {"discounttype varchar 40", "stor_id char 4", "lowqty smallint 2", "highqty smallint 2", "discount decimal 5"}},
      {"dbo.jobs", {"job_id smallint 2", "job_desc varchar 50", "min_lvl tinyint 1", "max_lvl tinyint 1"}},
      {"dbo.pub_info", {"pub_id char 4", "logo image 16", "pr_info text 16"}},
      {"dbo.employee",
       {"emp_id empid 9", "fname varchar 20", "minit char 1", "lname varchar 30", "job_id smallint 2",
        "job_lvl tinyint 1", "pub_id char 4", "hire_date datetime 8"}},
  };
  std::vector<std::string> userTables;
  for (const auto& [name, o] : objects)
    if (o.kind == "U ") userTables.push_back(name);
  EXPECT_EQ(userTables.size(), kTables.size()) << "no other table, and none made of a module's columns";
  for (const auto& [table, columns] : kTables) {
    SCOPED_TRACE(table);
    std::vector<std::string> got;
    for (const std::string& c : objects[table].columns) {
      std::stringstream ss(c);
      std::string name, type, length;
      ss >> name >> type >> length;
      got.push_back(name + " " + type + " " + length);
    }
    EXPECT_EQ(got, columns);
  }
  // The script's view, procedures and trigger.
  const std::map<std::string, std::string> kModules = {{"dbo.titleview", "V "}, {"dbo.byroyalty", "P "},
                                                       {"dbo.reptq1", "P "},    {"dbo.reptq2", "P "},
                                                       {"dbo.reptq3", "P "},    {"dbo.employee_insupd", "TR"}};
  for (const auto& [module, kind] : kModules) {
    SCOPED_TRACE(module);
    EXPECT_EQ(objects[module].kind, kind);
    EXPECT_TRUE(objects[module].columns.empty());
  }

  // insert employee values ('PMA42628M', 'Paolo', 'M', 'Accorti', 13, 35, '0877', '08/27/92')
  const testing_support::InspectOutput& employee = Rows("sql2000-pubs/PUBS.MDF -- dbo.employee");
  std::stringstream rows(employee.out);
  EXPECT_EQ(employee.exitCode, 0);
  std::string line;
  std::getline(rows, line);
  EXPECT_EQ(line, "emp_id\tfname\tminit\tlname\tjob_id\tjob_lvl\tpub_id\thire_date");
  int count = 0;
  bool found = false;
  while (std::getline(rows, line)) {
    ++count;
    std::vector<std::string> f = TabFields(line);
    if (f.size() < 8 || f[0] != "PMA42628M") continue;
    found = true;
    EXPECT_EQ(f[2], "M");
    EXPECT_EQ(f[4], "13");
    EXPECT_EQ(f[5], "35");
    EXPECT_EQ(f[6], "0877");
    EXPECT_EQ(f[7], "1992-08-27 00:00:00.000");
  }
  EXPECT_EQ(count, 43);
  EXPECT_TRUE(found);
}

TEST_F(InspectCatalogTest, RowsPrintsAHeaderAndOneLinePerRow) {
  const testing_support::InspectOutput& discounts = Rows("sql2008-pubs/pubs.mdf -- dbo.discounts");
  EXPECT_EQ(discounts.exitCode, 0);
  std::stringstream ss(discounts.out);
  std::string header;
  std::getline(ss, header);
  EXPECT_EQ(header, "discounttype\tstor_id\tlowqty\thighqty\tdiscount");
  int lines = 0;
  for (std::string line; std::getline(ss, line);) ++lines;
  EXPECT_EQ(lines, 3);
  testing_support::ExpectRefused(Rows("sql2008-pubs/pubs.mdf -- dbo.no_such_table"), 1,
                                 "table dbo.no_such_table not found\n");
}

// Inputs that are not data files, whose catalog is gone, or whose pages and
// records fail their checks end with an error on standard error and exit
// status 1, never with a silently short result.
TEST_F(InspectCatalogTest, ForeignAndDamagedInputsSayWhatWasLost) {
  const std::string& root = root_;
  testing_support::TempDir dir;
  std::string pubs;
  {
    pubs = testing_support::ReadFileText(root + "/sql2008-pubs/pubs.mdf");
  }
  // The page of titles: the data page that holds its 18 rows (instpubs.sql).
  size_t titles = 0;
  for (size_t p = 0; p + 8192 <= pubs.size(); p += 8192) {
    const std::string page = pubs.substr(p, 8192);
    if (page[1] == 1 && page.find("The Busy Executive's Database Guide") != std::string::npos &&
        static_cast<uint8_t>(page[0x16]) == 18)
      titles = p;
  }
  ASSERT_NE(titles, 0u);
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir.File(name), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return dir.File(name);
  };
  auto slot = [&](std::string& bytes, int s) -> char* { return &bytes[titles + 8192 - 2 - 2 * s]; };
  std::string compressed = pubs;
  compressed[titles + 2] = static_cast<char>(compressed[titles + 2] | 0x80);  // one bit
  std::string badSlot = pubs;
  slot(badSlot, 3)[0] = slot(badSlot, 3)[1] = static_cast<char>(0xFF);
  std::string sameRecord = pubs;  // 34 bytes of the slot array: every slot points at slot 0's record
  for (int s = 1; s < 18; ++s) std::memcpy(slot(sameRecord, s), slot(sameRecord, 0), 2);
  std::ofstream(dir.File("empty.mdf"));
  // The damaged copies, made side by side.
  const std::vector<std::string> damages = {
      // Every syscolpars page destroyed: the tables lose their definitions.
      "damage --out " + dir.File("nocolumns.mdf") + " --zero-key 0x1000000290000 " + root + "/sql2008-pubs/pubs.mdf",
      // The column-position rows of the 2005 file lost: positions are worked
      // out from column order.
      "damage --out " + dir.File("positions.mdf") + " --zero-key 0x40000 --zero-key 0xd0000 " + root +
          "/sql2005-pubs/pubs.mdf",
      // Page 576, the one data page of Ecommerce's Products, zeroed: in none
      // of the table's runs, it is the page its catalog row names.
      "damage --out " + dir.File("products.mdf") + " --zero-pages 576 " + root + "/sql2022-ecommerce/Ecommerce.mdf",
      // sysallocunits and sysrowsets lost together: no unit, no row count.
      "damage --out " + dir.File("links.mdf") + " --zero-key 0x70000 --zero-key 0x50000 " + root +
          "/sql2012-musicstore/MvcMusicStore.mdf",
  };
  for (const testing_support::InspectOutput& o : testing_support::RunInspectEach(damages))
    ASSERT_EQ(o.exitCode, 0) << o.err;
  const std::string script = root + "/sql2000-pubs/instpubs.sql";
  const std::string adventureWorks = root + "/sql2012-adventureworkslt/AdventureWorksLT2012_Data.mdf";
  const std::string ecommerceFile = root + "/sql2022-ecommerce/Ecommerce.mdf";
  const std::string titlesLost = "[dbo.titles] ";
  // Files cut short: the first 32 of Ecommerce's 1024 pages, the first 45 of
  // vision's 408. Neither keeps a single object row of its catalog.
  const std::string ecommerce = write(
      "ecommerce.mdf", testing_support::ReadFileText(root + "/sql2022-ecommerce/Ecommerce.mdf").substr(0, 262144));
  const std::string vision =
      write("vision.mdf", testing_support::ReadFileText(root + "/sql2016-vision/Database.mdf").substr(0, 368640));
  const std::string cut = "错误: 文件被截断: 文件头页记录 ";
  const std::string products = dir.File("products.mdf");
  const std::string links = dir.File("links.mdf");
  // QL_QUANCAFE with two bytes of BILL's allocation-unit id in sysallocunits
  // changed: the unit leads to no page; BILL's one row is a deleted one.
  std::string billUnit = testing_support::ReadFileText(root + "/sql2012-quancafe/QL_QUANCAFE.mdf");
  ASSERT_EQ(billUnit.substr(143 * 8192 + 4407, 2), std::string(2, '\0'));
  billUnit.replace(143 * 8192 + 4407, 2, "\xE5\x99");
  const std::string bill = write("bill.mdf", billUnit);
  const std::string billLine =
      "错误: [dbo.BILL] 没有找到目录记录的分配单元 72057594043537893 的数据页 (sysallocunits 记录的其页完好, "
      "分配单元 ID 可能已损坏); 目录记录表中没有记录, 没有按表定义查找其数据页\n";
  const std::string albumsLine =
      "错误: [dbo.Albums] 目录中没有表的分配单元 (sysallocunits 中没有表的行集的记录); "
      "按表定义找到不属于已知表的分配单元 72057594043432960, 表的记录共 246 条\n";
  struct Case {
    const char* name;
    std::string args;
    std::string message;  // expected on standard error
    int rows;             // lines of standard output (a header and its rows), -1: not looked at
  };
  const Case kCases[] = {
      {"a script", "catalog " + script, "the release of " + script + " is not known: give --version\n", 0},
      // A database version the probe does not know below 2016's: no version is named.
      {"a pre-release 2012 file", "catalog " + adventureWorks,
       "the release of " + adventureWorks + " is not known: give --version\n", 0},
      // Later than 2016's: read as 2016, whose catalog layout it keeps.
      {"a 2022 file", "catalog " + ecommerceFile,
       "the release of " + ecommerceFile + " is not known: give --version 2016 (its database version 957 is later "
       "than 2016's 852; the files of SQL Server 2017 to 2025 are read as 2016)\n", 0},
      {"a script opened as 2008", "catalog --version 2008 " + script,
       "错误: 不是数据文件: 没有找到数据页 -> " + script, 0},
      {"an empty file", "catalog --version 2008 " + dir.File("empty.mdf"),
       dir.File("empty.mdf") + ": cannot open the file or it is not a data file", 0},
      {"the first 100,000 bytes of a data file", "catalog " + write("cut.mdf", pubs.substr(0, 100000)),
       "错误: 没有找到数据库目录(系统表): 给出参照文件 (同结构的完好数据库) 可按其目录读出表 -> " + dir.File("cut.mdf"), 0},
      {"a page claiming compression: the count", "catalog " + write("compressed.mdf", compressed),
       titlesLost + "跳过未通过检查的数据页 1 个, 记录 0 条; 找到记录 0 条, 少于目录记录数 18", -1},
      {"a page claiming compression: the read", "rows " + dir.File("compressed.mdf") + " -- dbo.titles",
       titlesLost + "跳过未通过检查的数据页 1 个, 记录 0 条; 找到记录 0 条, 少于目录记录数 18", 1},
      {"a slot of 0xFFFF", "rows " + write("slot.mdf", badSlot) + " -- dbo.titles",
       titlesLost + "跳过未通过检查的数据页 0 个, 记录 1 条; 找到记录 17 条, 少于目录记录数 18", 18},
      {"slots pointing at one record", "rows " + write("same.mdf", sameRecord) + " -- dbo.titles",
       titlesLost + "找到记录 1 条, 少于目录记录数 18", 2},
      {"column positions worked out: the read", "rows " + dir.File("positions.mdf") + " -- dbo.employee",
       "错误: [dbo.employee] 列位置已丢失, 按列的顺序推算, 不能确定", 44},
      {"a table without a definition", "rows " + dir.File("nocolumns.mdf") + " -- dbo.titles",
       "dbo.titles has no usable definition (损坏表): its rows cannot be read", 0},
      {"a file cut before the page", "rows " + write("short.mdf", pubs.substr(0, titles)) + " -- dbo.titles",
       titlesLost + "找到记录 0 条, 少于目录记录数 18", 1},
      {"Ecommerce cut: its size", "catalog --version 2016 " + ecommerce,
       cut + "1024 页 (8388608 字节), 文件只有 262144 字节 -> " + ecommerce + "\n", -1},
      {"Ecommerce cut: its catalog", "catalog --version 2016 " + ecommerce,
       "错误: 没有找到数据库目录(系统表): 给出参照文件 (同结构的完好数据库) 可按其目录读出表 -> " + ecommerce + "\n", -1},
      {"Ecommerce cut: its pages", "pages " + ecommerce,
       cut + "1024 页 (8388608 字节), 文件只有 262144 字节 -> " + ecommerce + "\n", 16},
      {"vision cut: its size", "catalog " + vision,
       cut + "408 页 (3342336 字节), 文件只有 368640 字节 -> " + vision + "\n", -1},
      {"vision cut: its catalog", "catalog " + vision, "错误: 没有找到数据库目录(系统表): 给出参照文件 (同结构的完好数据库) 可按其目录读出表 -> " + vision + "\n", -1},
      {"the page of a table zeroed: the read", "rows --version 2016 " + products + " -- dbo.Products",
       "错误: [dbo.Products] 跳过未通过检查的数据页 1 个, 记录 0 条\n", 1},
      {"the page of a table zeroed: the count", "catalog --version 2016 " + products,
       "错误: [dbo.Products] 跳过未通过检查的数据页 1 个, 记录 0 条\n", -1},
      {"units and row counts lost: the catalog", "catalog " + links,
       "错误: [sys.sysallocunits] 找到记录 0 条; 其他系统表 (sysidxstats) 记录的行集 77 个在表中没有分配单元; "
       "扫描到的数据页所属的分配单元 11 个不在表中\n",
       -1},
      {"units and row counts lost: the table found by its definition", "rows " + links + " -- dbo.Albums", albumsLine,
       247},
      {"a unit id changed: the catalog", "catalog " + bill, billLine, -1},
      {"a unit id changed: the read", "rows " + bill + " -- dbo.BILL", billLine, 1},
  };
  // Every run side by side, the cases' and the two below; cases with the
  // same arguments look at one run.
  std::vector<std::string> args;
  for (const Case& c : kCases) args.push_back(c.args);
  const std::string damagedCatalog = "catalog " + dir.File("nocolumns.mdf");
  const std::string ecommercePages = "pages " + ecommerce;
  args.push_back(damagedCatalog);
  args.push_back(ecommercePages);
  const std::map<std::string, testing_support::InspectOutput> runs = testing_support::RunInspectOnceEach(args);
  // A table that really lost its definition is still listed as damaged.
  EXPECT_NE(runs.at(damagedCatalog).out.find("\tFFFF\tdbo.titles\t"), std::string::npos);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const testing_support::InspectOutput& o = runs.at(c.args);
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    // Each fault is said once: by the count when the task opens, not again
    // by the read of the table.
    std::istringstream err(o.err);
    std::set<std::string> said;
    for (std::string line; std::getline(err, line);) EXPECT_TRUE(said.insert(line).second) << "said twice: " << line;
    if (c.rows >= 0) {
      EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), c.rows) << o.out;
    }
  }
  // The page check counts the 992 missing pages as damaged pages of the file.
  const std::string& pages = runs.at(ecommercePages).out;
  EXPECT_NE(pages.find("damaged\t992\ntotal\t1024\n"), std::string::npos) << pages;
}

// A page of the catalog's object table zeroed: pubs 2005's page 198, one of
// sysschobjs, pubs 2000's page 8, the one of sysobjects. The tables whose
// object rows it held stay under their object ids, and one error line says
// how many and what a reference does for them; the system base tables the
// catalog engine reads keep their names, so that the object table's loss
// line names it. An intact file says no such line, also where it lists
// tables by id (the internal tables of 2005, whose kind that engine does not
// read, keep their object rows).
TEST_F(InspectCatalogTest, TablesWhoseObjectRowsAreLostAreCountedAndSystemTablesKeepTheirNames) {
  const std::string kNamedById = "对象行已丢失的表 ";
  struct Case {
    const char* name;
    std::string file;       // relative to the data folder
    int page;               // the page of the object table zeroed
    bool reference;         // the intact file given as reference
    std::string lossLine;   // the object table's
    std::string advice;     // the end of the line of the tables listed by id; empty: no such line
  };
  // With the intact file as reference every name comes back: no table is
  // listed by id for a lost object row, and no line is said.
  const std::string kGiveReference = "给出参照文件 (同结构的完好数据库) 可找回参照文件中有的名字";
  const std::string kLoss2005 = "[sys.sysschobjs] 跳过未通过检查的数据页 1 个, 记录 0 条; 找到记录 63 条, 少于目录记录数 113";
  const std::string kLoss2000 = "[dbo.sysobjects] 跳过未通过检查的数据页 1 个, 记录 0 条; 找到记录 0 条, 少于目录记录数 72";
  const Case kCases[] = {
      {"2005", "sql2005-pubs/pubs.mdf", 198, false, kLoss2005, kGiveReference},
      {"2005 with the intact file as reference", "sql2005-pubs/pubs.mdf", 198, true, kLoss2005, ""},
      {"2000", "sql2000-pubs/PUBS.MDF", 8, false, kLoss2000, kGiveReference},
      {"2000 with the intact file as reference", "sql2000-pubs/PUBS.MDF", 8, true, kLoss2000, ""},
  };
  testing_support::TempDir dir;
  std::vector<std::string> damages;
  auto copy = [&](const Case& c) { return dir.File(std::to_string(c.page) + ".mdf"); };
  for (const Case& c : kCases)
    damages.push_back("damage --out " + copy(c) + " --zero-pages " + std::to_string(c.page) + " " + root_ + "/" +
                      c.file);
  for (const auto& [args, o] : testing_support::RunInspectOnceEach(damages)) ASSERT_EQ(o.exitCode, 0) << o.err;
  std::vector<std::string> args;
  for (const Case& c : kCases)
    args.push_back("catalog " + (c.reference ? "--ref " + root_ + "/" + c.file + " " : std::string()) + copy(c));
  // The module texts come back with sysobjvalues' name: they are found by it.
  const std::string module = "module " + copy(kCases[0]) + " -- dbo.byroyalty";
  const std::string intactModule = "module " + root_ + "/" + kCases[0].file + " -- dbo.byroyalty";
  args.push_back(module);
  args.push_back(intactModule);
  const std::map<std::string, testing_support::InspectOutput> runs = testing_support::RunInspectOnceEach(args);
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE(c.name);
    const testing_support::InspectOutput& o = runs.at(args[i]);
    EXPECT_EQ(o.exitCode, 1);
    const std::vector<std::string> errors = testing_support::ErrorLines(o.err);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), c.lossLine), 1) << o.err;
    const std::map<std::string, CatalogObject> objects = ParseCatalog(o.out);
    const std::map<std::string, CatalogObject> intact = Catalog(c.file);
    // Every system table listed by a name is the intact catalog's of that
    // name and object id, the object table among them.
    const std::string objectTable = c.lossLine.substr(1, c.lossLine.find(']') - 1);
    ASSERT_TRUE(objects.count(objectTable)) << objectTable;
    EXPECT_EQ(objects.at(objectTable).kind, "S ");
    for (const auto& [name, object] : objects) {
      if (object.kind != "S " || name == "dbo." + std::to_string(object.id)) continue;
      ASSERT_TRUE(intact.count(name)) << name;
      EXPECT_EQ(intact.at(name).id, object.id) << name;
      EXPECT_EQ(intact.at(name).kind, "S ") << name;
    }
    // The tables listed by id (FFFE, named dbo.ID) that the intact catalog
    // lists by a name: the line counts them, and a reference names them.
    int lostRows = 0;
    std::map<long long, std::string> intactById;
    for (const auto& [name, object] : intact) intactById[object.id] = name;
    for (const auto& [name, object] : objects) {
      if (object.kind != "FFFE") continue;
      EXPECT_EQ(name, "dbo." + std::to_string(object.id));
      if (intactById[object.id] != name) ++lostRows;
    }
    std::vector<std::string> namedById;
    for (const std::string& line : errors)
      if (line.rfind(kNamedById, 0) == 0) namedById.push_back(line);
    EXPECT_EQ(lostRows > 0, !c.reference);
    if (c.advice.empty()) {
      EXPECT_TRUE(namedById.empty()) << o.err;
      continue;
    }
    ASSERT_EQ(namedById.size(), 1u) << o.err;
    EXPECT_EQ(namedById[0],
              kNamedById + std::to_string(lostRows) + " 个按对象ID列在隐藏对象中 (名为 dbo.对象ID): " + c.advice);
  }
  EXPECT_EQ(runs.at(module).err.find("has no stored text"), std::string::npos) << runs.at(module).err;
  EXPECT_EQ(runs.at(module).out, runs.at(intactModule).out);
  EXPECT_NE(runs.at(module).out.find("CREATE PROCEDURE byroyalty"), std::string::npos);
  for (const FileCase& f : FileCases()) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(runs_.at(f.args).err.find(kNamedById), std::string::npos) << runs_.at(f.args).err;
  }
}

// Information lines are printed on standard error beside the error lines and
// leave the exit status as it is. Those of reference matching name the table
// and each allocation unit it takes from the reference.
TEST_F(InspectCatalogTest, InformationLinesAreSaidAndLeaveTheExitStatus) {
  const testing_support::InspectOutput& intact = runs_.at("sql2008-pubs/pubs.mdf");
  EXPECT_EQ(intact.exitCode, 0);
  EXPECT_EQ(testing_support::InfoLines(intact.err),
            (std::vector<std::string>{"正在扫描故障数据库文件...", "正在解析故障数据库文件...", kFreeSysrscolsPage}));
  EXPECT_EQ(testing_support::WithoutInfoLines(intact.err), "");

  // The allocation unit of authors, from the header of its data page (the
  // page of its 23 rows, which holds au_id 172-32-1176).
  const std::string original = root_ + "/sql2008-pubs/pubs.mdf";
  const std::string pubs = testing_support::ReadFileText(original);
  uint64_t authorsUnit = 0;
  for (size_t p = 0; p + engine::kPageSize <= pubs.size(); p += engine::kPageSize) {
    std::span<const uint8_t> page(reinterpret_cast<const uint8_t*>(pubs.data()) + p, engine::kPageSize);
    if (engine::PageTypeOf(page) == engine::kDataPage && engine::PageSlotCount(page) == 23 &&
        pubs.substr(p, engine::kPageSize).find("172-32-1176") != std::string::npos)
      authorsUnit = (uint64_t{engine::PageIndexId(page)} << 48) | (uint64_t{engine::PageObjectId(page)} << 16);
  }
  ASSERT_NE(authorsUnit, 0u);
  testing_support::TempDir dir;
  ASSERT_EQ(RunInspect("damage --out " + dir.File("noalloc.mdf") + " --zero-key 0x70000 " + original).exitCode, 0);
  const testing_support::InspectOutput o = RunInspect("catalog --ref " + original + " " + dir.File("noalloc.mdf"));
  const std::vector<std::string> said = testing_support::InfoLines(o.err);
  std::map<std::string, int> tablesSaid;
  for (const std::string& line : said) {
    const size_t end = line.find("] 采用参照数据库的分配单元 ");
    if (line[0] == '[' && end != std::string::npos) ++tablesSaid[line.substr(1, end - 1)];
  }
  EXPECT_EQ(std::count(said.begin(), said.end(), "[dbo.authors] 采用参照数据库的分配单元 " + std::to_string(authorsUnit)), 1)
      << o.err;
  for (const auto& [table, rows] : Pubs()) EXPECT_EQ(tablesSaid[table], 1) << table << ": one unit, said once";
  // The tables are back with their rows through the reference's units.
  const std::map<std::string, CatalogObject> objects = ParseCatalog(o.out);
  for (const auto& [table, rows] : Pubs()) {
    SCOPED_TRACE(table);
    ASSERT_TRUE(objects.count(table));
    EXPECT_EQ(objects.at(table).rows, rows);
  }
}

}  // namespace

// A catalog that lost its own bookkeeping, through kxd-inspect on damaged
// copies of the real files (pages zeroed, as a bad disk or a torn copy
// leaves them): a table whose count row is lost (2000: its sysindexes row;
// 2005-2016: its sysrowsets row) is never shown as complete, owners whose
// names are lost are said with the objects shown under dbo for them, and a
// table known from its column rows alone is listed by its object id.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <span>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/catalog_builder.h"
#include "support/catalog_output.h"
#include "support/damaged_copies.h"
#include "support/file_contents.h"
#include "support/page_rewrite.h"
#include "support/page_builder.h"
#include "support/tool_runner.h"

namespace {

using testing_support::CatalogObject;
using testing_support::ErrorLines;
using testing_support::InspectOutput;
using testing_support::ParseCatalog;

constexpr const char* kPubs2000 = "sql2000-pubs/PUBS.MDF";
constexpr const char* kPubs2008 = "sql2008-pubs/pubs.mdf";
constexpr const char* kAdventureWorks = "sql2012-adventureworkslt/AdventureWorksLT2012_Data.mdf";

// "[TABLE] 目录记录数已丢失 (...), 找到的记录数不能核对: 找到记录 R 条", after
// `before` (the skipped pages) where given.
std::string LostCountLine(const std::string& table, const char* countTable, int rows, const std::string& before = "") {
  return "[" + table + "] " + before + "目录记录数已丢失 (" + countTable + " 中没有表的行), 找到的记录数不能核对: 找到记录 " +
         std::to_string(rows) + " 条";
}
constexpr const char* kOnePageSkipped = "跳过未通过检查的数据页 1 个, 记录 0 条; ";

int Count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

class InspectLostBookkeepingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing_support::TestDataDir();
    if (root_.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  }
  std::string Original(const char* file) const { return root_ + "/" + file; }
  // Copies of the files with the damage options of kxd-inspect damage, made
  // side by side; they live as long as the test.
  std::vector<std::string> Damaged(const std::vector<std::pair<const char*, std::string>>& jobs) {
    std::vector<testing_support::DamagedCopies::Job> made;
    for (const auto& [file, options] : jobs) made.push_back({Original(file), options});
    const auto& copies = damaged_.emplace_back(std::make_unique<testing_support::DamagedCopies>(made));
    EXPECT_TRUE(copies->ok());
    std::vector<std::string> paths;
    for (size_t i = 0; i < jobs.size(); ++i) paths.push_back(copies->Path(i));
    return paths;
  }

  std::string root_;
  std::vector<std::unique_ptr<testing_support::DamagedCopies>> damaged_;
};

// pubs 2000 keeps its count rows on pages 24 (the system tables'), 85 and
// 150 (the user tables'), titles its 18 rows on page 114; AdventureWorksLT
// the count of SalesLT.Address on page 666, one of sysrowsets, and rows of
// Address on page 411, a page in the middle of its pages. The count of a
// lost data page is gone with the count row: the page is found through the
// table's IAM page, which gives it the page.
TEST_F(InspectLostBookkeepingTest, ATableWhoseCountRowIsLostSaysSoWithTheRowsFoundAndItsLostPages) {
  struct Case {
    const char* name;
    const char* file;
    std::string damage;
    std::string args;                 // after the copy's path
    std::vector<std::string> lines;   // error lines that must be there, once each
    std::string systemLine;           // the start of the line of the system tables; empty: none
    int countLines;                   // lines that say a count is lost
    int rows = -1;                    // `rows`: the lines on standard output
  };
  const std::string titles0 = LostCountLine("dbo.titles", "sysindexes", 0, kOnePageSkipped);
  const std::string systemLine =
      "系统表 19 个的目录记录数已丢失 (sysindexes 中没有它们的行), 找到的记录数不能核对: dbo.sysobjects 找到记录 72 条, "
      "dbo.sysindexes 找到记录 0 条, ";
  // Pages 85 and 150 hold the count rows of eight system tables too.
  const std::string someSystemLine =
      "系统表 8 个的目录记录数已丢失 (sysindexes 中没有它们的行), 找到的记录数不能核对: dbo.sysfulltextcatalogs 找到记录 0 条, ";
  const Case kCases[] = {
      {"2000: the user tables' count rows and titles' page",
       kPubs2000, "--zero-pages 85,150,114", "",
       {titles0, LostCountLine("dbo.authors", "sysindexes", 23), "[dbo.sysindexes] 找到记录 21 条, 少于目录记录数 48"},
       someSystemLine, 11},
      {"2000: every count row and titles' page",
       kPubs2000, "--zero-pages 24,85,150,114", "", {titles0, LostCountLine("dbo.roysched", "sysindexes", 86)},
       systemLine, 11},
      {"2000: every count row, no row lost",
       kPubs2000, "--zero-pages 24,85,150", "", {LostCountLine("dbo.titles", "sysindexes", 18)}, systemLine, 11},
      {"2000: the read of a table whose count row is lost",
       kPubs2000, "--zero-pages 85,150,114", " -- dbo.titles", {titles0}, someSystemLine, 11, 1},
      {"2012: Address's count row and a page in the middle of its pages",
       kAdventureWorks, "--zero-pages 666,411", "",
       {LostCountLine("SalesLT.Address", "sysrowsets", 401, kOnePageSkipped),
        LostCountLine("SalesLT.CustomerAddress", "sysrowsets", 417)},
       "", 19},
      {"2012: the read of Address", kAdventureWorks, "--zero-pages 666,411", " -- SalesLT.Address",
       {LostCountLine("SalesLT.Address", "sysrowsets", 401, kOnePageSkipped)}, "", 19, 402},
      // Employee's data page and its IAM page, both named by its
      // sysallocunits row; the five internal tables lose their counts too.
      {"2008: every count row and the pages of employee",
       kPubs2008, "--zero-key 0x50000 --zero-object 565577053", "",
       {LostCountLine("dbo.employee", "sysrowsets", 0, "跳过未通过检查的数据页 2 个, 记录 0 条; "),
        LostCountLine("dbo.jobs", "sysrowsets", 14)},
       "系统表 45 个的目录记录数已丢失 (sysrowsets 中没有它们的行), 找到的记录数不能核对: sys.sysrscols 找到记录 716 条, "
       "sys.sysrowsets 找到记录 0 条, ",
       16},
  };
  std::vector<std::pair<const char*, std::string>> jobs;
  for (const Case& c : kCases) jobs.emplace_back(c.file, c.damage);
  const std::vector<std::string> copies = Damaged(jobs);
  std::vector<std::string> args;
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    const std::string version = c.file == kAdventureWorks ? "--version 2012 " : "";
    args.push_back((c.rows >= 0 ? "rows " : "catalog ") + version + copies[i] + c.args);
  }
  const std::vector<InspectOutput> runs = testing_support::RunInspectEach(args);
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE(c.name);
    const InspectOutput& o = runs[i];
    EXPECT_EQ(o.exitCode, 1) << o.err;
    const std::vector<std::string> errors = ErrorLines(o.err);
    for (const std::string& line : c.lines) EXPECT_EQ(Count(errors, line), 1) << line << "\n" << o.err;
    const auto system = std::count_if(errors.begin(), errors.end(), [](const std::string& l) {
      return l.rfind("系统表 ", 0) == 0 && l.find("的目录记录数已丢失") != std::string::npos;
    });
    EXPECT_EQ(system, c.systemLine.empty() ? 0 : 1) << o.err;
    if (!c.systemLine.empty()) {
      const auto line = std::find_if(errors.begin(), errors.end(), [](const std::string& l) { return l.rfind("系统表 ", 0) == 0; });
      ASSERT_NE(line, errors.end());
      EXPECT_EQ(line->rfind(c.systemLine, 0), 0u) << *line;
    }
    // Every user table whose count row is lost is named once, the system
    // tables only in their line.
    const auto countLines = std::count_if(errors.begin(), errors.end(), [](const std::string& l) {
      return l.rfind("[", 0) == 0 && l.find("目录记录数已丢失") != std::string::npos;
    });
    EXPECT_EQ(countLines, c.countLines) << o.err;
    if (c.rows >= 0) EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), c.rows) << o.out;
  }
}

// AdventureWorksLT's page 14, its one sysclsobjs page: the names of its
// schemas are lost. dbo (1), guest, INFORMATION_SCHEMA and sys (4) keep
// theirs; the objects of SalesLT (5) are shown as dbo.NAME and one line names
// them. pubs 2000's page 40, its sysusers page: every owner is dbo (1), and
// nothing is said beside the page's own loss.
TEST_F(InspectLostBookkeepingTest, OwnersOfFixedIdsKeepTheirNamesAndObjectsShownUnderDboForALostOneAreNamed) {
  const std::vector<std::string> copies =
      Damaged({{kAdventureWorks, "--zero-pages 14"}, {kPubs2000, "--zero-pages 40"}});
  const std::string ref = "--ref " + Original(kAdventureWorks) + " ";
  const std::vector<std::string> args = {
      "catalog --version 2012 " + Original(kAdventureWorks),
      "catalog --version 2012 " + copies[0],
      "catalog --version 2012 " + ref + copies[0],
      "rows --version 2012 " + ref + copies[0] + " -- SalesLT.Address",
      "catalog " + Original(kPubs2000),
      "catalog " + copies[1],
  };
  const std::vector<InspectOutput> runs = testing_support::RunInspectEach(args);
  const std::map<std::string, CatalogObject> intact = ParseCatalog(runs[0].out);
  const std::map<std::string, CatalogObject> damaged = ParseCatalog(runs[1].out);
  // Every object keeps its intact name, those of SalesLT shown under dbo.
  std::vector<std::string> salesLt;
  std::map<long long, std::string> salesLtById;
  for (const auto& [name, object] : intact) {
    const bool lost = name.rfind("SalesLT.", 0) == 0;
    const std::string shown = lost ? "dbo." + name.substr(8) : name;
    if (lost) salesLtById[object.id] = shown;
    ASSERT_TRUE(damaged.count(shown)) << shown;
    EXPECT_EQ(damaged.at(shown).id, object.id) << shown;
    // sys.trace_xe_action_map and sys.trace_xe_event_map stay system tables.
    if (name != "sys.sysclsobjs") EXPECT_EQ(damaged.at(shown).kind, object.kind) << shown;
  }
  for (const auto& [id, shown] : salesLtById) salesLt.push_back(shown);
  ASSERT_EQ(salesLt.size(), 15u);
  const std::vector<std::string> errors = ErrorLines(runs[1].err);
  std::string objects;
  for (const std::string& shown : salesLt) objects += (objects.empty() ? "" : ", ") + shown;
  EXPECT_EQ(errors, (std::vector<std::string>{
                        "架构名已丢失 (sysclsobjs 中没有其记录) 的架构ID 5: 其对象 15 个显示在 dbo 下: " + objects +
                            "; 给出参照文件 (同结构的完好数据库) 可找回参照文件中有的架构名",
                        "[sys.sysclsobjs] 跳过未通过检查的数据页 1 个, 记录 0 条; 找到记录 0 条, 少于目录记录数 17"}));
  EXPECT_EQ(runs[1].exitCode, 1);
  // The intact file as reference gives every schema back.
  const std::map<std::string, CatalogObject> referenced = ParseCatalog(runs[2].out);
  EXPECT_TRUE(referenced.count("SalesLT.Address"));
  const std::vector<std::string> referencedErrors = ErrorLines(runs[2].err);
  EXPECT_EQ(std::count_if(referencedErrors.begin(), referencedErrors.end(),
                          [](const std::string& l) { return l.rfind("架构名已丢失", 0) == 0; }),
            0)
      << runs[2].err;
  EXPECT_EQ(std::count(runs[3].out.begin(), runs[3].out.end(), '\n'), 451) << runs[3].err;
  // pubs 2000 without its sysusers rows: the catalog as the intact one's.
  std::map<std::string, CatalogObject> pubs = ParseCatalog(runs[4].out);
  std::map<std::string, CatalogObject> pubsDamaged = ParseCatalog(runs[5].out);
  ASSERT_EQ(pubs.size(), pubsDamaged.size());
  for (const auto& [name, object] : pubs) EXPECT_TRUE(pubsDamaged.count(name)) << name;
  EXPECT_EQ(ErrorLines(runs[5].err),
            std::vector<std::string>{"[dbo.sysusers] 跳过未通过检查的数据页 1 个, 记录 0 条; 找到记录 0 条, 少于目录记录数 12"});
}

// pubs 2000 without its sysobjects page (8), its sysindexes pages and the
// page of authors' rows (88): authors is known from its column rows alone,
// which place its columns in a record, and from its IAM page; the columns
// of the view and the procedures' parameters place none and stay no table.
// pubs 2008 without the pages of sysschobjs, sysrowsets and sysidxstats:
// its tables are known from their column rows, which its index-column rows
// name (all but discounts, a heap without an index or statistics: nothing
// then tells its column rows from a view's).
TEST_F(InspectLostBookkeepingTest, ATableKnownOnlyByItsColumnRowsIsListedByItsObjectId) {
  constexpr long long kAuthors2000 = 1977058079;
  const std::vector<std::string> copies =
      Damaged({{kPubs2000, "--zero-pages 8,24,85,150,88"},
               {kPubs2008, "--zero-key 0x1000000220000 --zero-key 0x50000 --zero-key 0x1000000360000"}});
  const std::string ref2000 = "--ref " + Original(kPubs2000) + " ";
  const std::vector<std::string> args = {
      "catalog " + Original(kPubs2000),
      "catalog " + copies[0],
      "catalog " + ref2000 + copies[0],
      "rows " + ref2000 + copies[0] + " -- dbo.authors",
      "catalog " + Original(kPubs2008),
      "catalog " + copies[1],
  };
  const std::vector<InspectOutput> runs = testing_support::RunInspectEach(args);
  const std::string authorsLost = std::string(kOnePageSkipped) +
                                  "目录记录数已丢失 (sysindexes 中没有表的行), 找到的记录数不能核对: 找到记录 0 条";
  {
    SCOPED_TRACE("2000");
    const std::map<std::string, CatalogObject> damaged = ParseCatalog(runs[1].out);
    const std::string byId = "dbo." + std::to_string(kAuthors2000);
    ASSERT_TRUE(damaged.count(byId)) << runs[1].out;
    EXPECT_EQ(damaged.at(byId).kind, "FFFE");
    EXPECT_EQ(damaged.at(byId).rows, 0);
    const std::vector<std::string> errors = ErrorLines(runs[1].err);
    EXPECT_EQ(Count(errors, "[" + byId + "] " + authorsLost), 1) << runs[1].err;
    // It is the one of the 11 of which no row was found: a damaged table.
    EXPECT_EQ(Count(errors, "对象行已丢失的表 11 个按对象ID列出 (名为 dbo.对象ID): 隐藏对象中 10 个, 损坏表中 1 个 "
                            "(没有找到其记录): 给出参照文件 (同结构的完好数据库) 可找回参照文件中有的名字"),
              1)
        << runs[1].err;
    // No view, procedure or function comes back as a table.
    std::set<long long> listed;
    for (const auto& [name, object] : damaged) listed.insert(object.id);
    for (const auto& [name, object] : ParseCatalog(runs[0].out))
      if (object.kind == "V " || object.kind == "P " || object.kind == "FN" || object.kind == "TR")
        EXPECT_FALSE(listed.count(object.id)) << name;
    // The reference names it, and a read of it says what was lost.
    const std::map<std::string, CatalogObject> referenced = ParseCatalog(runs[2].out);
    ASSERT_TRUE(referenced.count("dbo.authors"));
    EXPECT_EQ(referenced.at("dbo.authors").id, kAuthors2000);
    EXPECT_EQ(runs[3].exitCode, 1);
    EXPECT_EQ(Count(ErrorLines(runs[3].err), "[dbo.authors] " + authorsLost), 1) << runs[3].err;
    EXPECT_EQ(runs[3].out, "au_id\tau_lname\tau_fname\tphone\taddress\tcity\tstate\tzip\tcontract\n");
  }
  {
    SCOPED_TRACE("2008");
    const std::map<std::string, CatalogObject> damaged = ParseCatalog(runs[5].out);
    std::set<long long> listed;
    for (const auto& [name, object] : damaged) listed.insert(object.id);
    int tables = 0;
    for (const auto& [name, object] : ParseCatalog(runs[4].out)) {
      if (object.kind != "U " || name == "dbo.discounts") continue;
      ++tables;
      EXPECT_TRUE(listed.count(object.id)) << name;
    }
    EXPECT_EQ(tables, 10);
  }
}

// pubs 2008 without its sysschobjs and syscolpars pages: no catalog is
// found, and the line says what brings the tables back, which the intact
// file as reference does, every one with its rows.
TEST_F(InspectLostBookkeepingTest, ACatalogNotFoundSaysThatAReferenceGivesTheTablesBack) {
  const std::vector<std::string> copies =
      Damaged({{kPubs2008, "--zero-key 0x1000000220000 --zero-key 0x1000000290000"}});
  const std::vector<InspectOutput> runs = testing_support::RunInspectEach(
      {"catalog " + copies[0], "catalog --ref " + Original(kPubs2008) + " " + copies[0], "catalog " + Original(kPubs2008)});
  EXPECT_EQ(runs[0].exitCode, 1);
  EXPECT_EQ(Count(ErrorLines(runs[0].err),
                  "没有找到数据库目录(系统表): 给出参照文件 (同结构的完好数据库) 可按其目录读出表 -> " + copies[0]),
            1)
      << runs[0].err;
  const std::map<std::string, CatalogObject> referenced = ParseCatalog(runs[1].out);
  int tables = 0;
  for (const auto& [name, object] : ParseCatalog(runs[2].out)) {
    if (object.kind != "U ") continue;
    ++tables;
    ASSERT_TRUE(referenced.count(name)) << name;
    EXPECT_EQ(referenced.at(name).rows, object.rows) << name;
  }
  EXPECT_EQ(tables, 11);
}

// Two objects that the default owner gives one name: dbo.T (object 1000)
// and T of the lost schema 5 (1002), the view dbo.V (1200) and V of schema
// 5 (1201). The line of the lost schema names its first 20 objects and says
// which names are shared; a read of such a name is refused, naming both.
TEST(InspectSharedNameTest, ANameTheDefaultOwnerGivesTwoObjectsIsSaidAndNotRead) {
  using testing_support::CatalogBuilder;
  using testing_support::ColumnDef;
  using testing_support::TableDef;
  testing_support::TempDir dir;
  const std::vector<ColumnDef> columns = {{"id", 56, 4, 4, 1}};
  CatalogBuilder catalog(2012);
  catalog.Table(TableDef{1000, "T", columns, 0x98});
  TableDef lost{1002, "T", columns, 0x99};
  lost.schemaId = 5;
  catalog.Table(lost);
  for (uint32_t i = 1; i <= 20; ++i) {
    TableDef other{1002 + 2 * i, "T" + std::to_string(100 + i), columns, 0x99 + i};
    other.schemaId = 5;
    catalog.Table(other);
  }
  catalog.Module(1200, 0x2056, "V").Extra(34, CatalogBuilder::SchObjRecord(1201, 0x2056, 0, "V", 5));
  std::map<uint32_t, engine::Page> pages;
  catalog.AddPages(pages, 20);
  pages[0] = testing_support::FileHeaderPage(1);
  const std::string file = dir.File("db.mdf");
  ASSERT_TRUE(testing_support::WriteDataFile(file, pages, 96));
  const std::string task = "--version 2012 '" + file + "'";
  const std::vector<std::string> args = {
      "catalog " + task, "rows " + task + " -- dbo.T", "info " + task + " -- dbo.T",
      "module " + task + " -- dbo.V", "rows " + task + " -- dbo.T101",
  };
  const std::vector<InspectOutput> runs = testing_support::RunInspectEach(args);
  std::string shown = "dbo.T";
  for (int i = 101; i <= 119; ++i) shown += ", dbo.T" + std::to_string(i);
  const std::string line = "架构名已丢失 (sysclsobjs 中没有其记录) 的架构ID 5: 其对象 22 个显示在 dbo 下: " + shown +
                           " 等; dbo.T 是多个对象的显示名 (对象ID 1000, 1002); dbo.V 是多个对象的显示名 (对象ID 1200, 1201); "
                           "给出参照文件 (同结构的完好数据库) 可找回参照文件中有的架构名";
  EXPECT_EQ(Count(ErrorLines(runs[0].err), line), 1) << runs[0].err;
  EXPECT_EQ(runs[0].exitCode, 1);
  for (size_t i = 1; i <= 3; ++i) {
    SCOPED_TRACE(args[i]);
    const bool module = i == 3;
    EXPECT_EQ(runs[i].exitCode, 1);
    EXPECT_EQ(runs[i].out, "");
    EXPECT_NE(runs[i].err.find(module ? "dbo.V names 2 objects (object ids 1200, 1201): which one is meant cannot be "
                                        "told, none is read\n"
                                      : "dbo.T names 2 objects (object ids 1000, 1002): which one is meant cannot be "
                                        "told, none is read\n"),
              std::string::npos)
        << runs[i].err;
  }
  // A name only one object shows is read.
  EXPECT_EQ(runs[4].out, "id\n");
}

// An IAM page is evidence of a table's lost pages only when it passes its
// own check. pubs 2008 with sysrowsets zeroed (pages 18 and 131) and
// dbo.authors' IAM page (93) naming the file-header, PFS, GAM, SGAM and boot
// pages as single pages, its checksum made again; AdventureWorksLT with
// sysrowsets zeroed (18, 131, 665, 666) and SalesLT.Customer's IAM page (414)
// also giving the three extents of SalesLT.Product's pages 528-551, its
// checksum left as it was. Neither table gets a page it does not lack: the
// damaged IAM page is named instead, and every row is found.
TEST_F(InspectLostBookkeepingTest, AnIamPageIsEvidenceOnlyWhenItPassesItsCheck) {
  struct Copy {
    const char* file;
    std::vector<uint32_t> zeroed;
    uint32_t iamPage;
    bool refit;
    std::function<void(std::span<uint8_t> page, uint32_t header, uint32_t bitmap)> change;
    std::string table;
    const char* version;
    std::string line;
  };
  auto single = [](std::span<uint8_t> p, uint32_t header, int i, uint32_t pageNo) {
    platform::StoreU32Le(p, header + 46 + 6 * i, pageNo);
    platform::StoreU16Le(p, header + 50 + 6 * i, 1);
  };
  const Copy kCopies[] = {
      {kPubs2008, {18, 131}, 93, true,
       [&](std::span<uint8_t> p, uint32_t header, uint32_t) {
         int i = 0;
         for (uint32_t pageNo : {0, 1, 2, 3, 9}) single(p, header, i++, pageNo);
       },
       "dbo.authors", "",
       LostCountLine("dbo.authors", "sysrowsets", 23) +
           "; 已损坏的 IAM 页 1 个 (1:93 给出了不属于任何表的文件头页 1:0): 不能据其找出表丢失的数据页"},
      {kAdventureWorks, {18, 131, 665, 666}, 414, false,
       [](std::span<uint8_t> p, uint32_t, uint32_t bitmap) {
         for (uint32_t extent : {66, 67, 68}) p[bitmap + 4 + extent / 8] |= static_cast<uint8_t>(1u << (extent % 8));
       },
       "SalesLT.Customer", "--version 2012 ",
       LostCountLine("SalesLT.Customer", "sysrowsets", 847) +
           "; 已损坏的 IAM 页 1 个 (1:414 校验和不符): 不能据其找出表丢失的数据页"},
  };
  testing_support::TempDir dir;
  std::vector<std::string> args;
  for (size_t i = 0; i < std::size(kCopies); ++i) {
    const Copy& c = kCopies[i];
    std::string bytes = testing_support::ReadFileText(Original(c.file));
    ASSERT_GT(bytes.size(), (c.iamPage + 1) * 8192u);
    auto pageAt = [&bytes](uint32_t pageNo) {
      return std::span<uint8_t>(reinterpret_cast<uint8_t*>(bytes.data()) + size_t{pageNo} * 8192, 8192);
    };
    for (uint32_t z : c.zeroed) std::fill(pageAt(z).begin(), pageAt(z).end(), uint8_t{0});
    const std::span<uint8_t> iam = pageAt(c.iamPage);
    ASSERT_EQ(iam[1], 10) << "an IAM page";
    const uint32_t header = platform::LoadU16Le(iam, 8192 - 2), bitmap = platform::LoadU16Le(iam, 8192 - 4);
    if (c.refit)
      testing_support::RewritePage(iam, [&](std::span<uint8_t> p) { c.change(p, header, bitmap); });
    else
      c.change(iam, header, bitmap);
    const std::string copy = dir.File("copy" + std::to_string(i) + ".mdf");
    std::ofstream(copy, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    args.push_back("catalog " + std::string(c.version) + copy);
    args.push_back("rows " + std::string(c.version) + copy + " -- " + c.table);
  }
  const std::vector<InspectOutput> runs = testing_support::RunInspectEach(args);
  for (size_t i = 0; i < std::size(kCopies); ++i) {
    const Copy& c = kCopies[i];
    SCOPED_TRACE(c.table);
    const InspectOutput& catalog = runs[2 * i];
    const InspectOutput& rows = runs[2 * i + 1];
    EXPECT_EQ(catalog.exitCode, 1);
    const std::vector<std::string> errors = ErrorLines(catalog.err);
    EXPECT_EQ(Count(errors, c.line), 1) << catalog.err;
    // The read says nothing more: the count said it.
    EXPECT_EQ(Count(ErrorLines(rows.err), c.line), 1) << rows.err;
    EXPECT_EQ(rows.exitCode, 1);
  }
}

}  // namespace

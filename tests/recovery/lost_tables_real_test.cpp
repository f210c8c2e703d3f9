// The lost-table search over real databases whose sysallocunits pages are
// destroyed (kxd-inspect damage --zero-object 7, in a temporary folder): every
// user table must come back with the rows of its own allocation unit, as the
// intact file's catalog links them.
//
// Findings in the real files:
// - pubs' employee (2005, 2008, 2014) has a non-unique clustered index: its
//   records hold the uniquifier at variable position 1 (2008 and 2014 count
//   it in the column count, with null bit 1; the 2005 file, upgraded from
//   2000, does not).
// - MvcMusicStore's Genres, Ecommerce's AspNetRoles: trailing NULL columns
//   are left out of the records. AdventureWorksLT's Address and Customer:
//   NULL columns inside the variable part. SalesOrderDetail and
//   SalesOrderHeader: slots of computed columns that are not stored.
// - AdventureWorksLT keeps freed pages of older copies of Product (13 pages,
//   41 rows) and of another table before the live ones; the PFS marks them
//   free.
// - Chef-Zilla's Ingredients and ExtraIngredients (and OrderProducts and
//   OrderProductExtraItems) have the same record shape; only the catalog's
//   row counts (8 and 6, 9 and 12) tell their units apart.
// - Tables whose only records are ghosts (Chef-Zilla's Carts, Ecommerce's
//   Orders, QL_QUANCAFE's BILL) have catalog row count 0: the catalog calls
//   them empty, so the search leaves them.
// - Chef-Zilla's AspNetRoles and AspNetUserRoles (one row each) and Routines
//   and RoutineSchedules (two each) have the same record shape and the same
//   row count: only the order in which SQL Server numbered their rowsets and
//   units tells them apart.
// - Chef-Zilla's Orders keeps a dropped datetime (null bit 6, 16-24) behind
//   its fixed columns, as its catalog's sysrscols row of it records.
// - Grown with copies of their pages (many times each table's count in each
//   unit), pubs 2008 and 2014 come back whole, with the copies: their tables'
//   shapes differ. In pubs 2014 sysqnames (a system table of roysched's
//   shape, whose pages carry index id 256 there) takes its own unit, and
//   roysched the other. Chef-Zilla's tables of one shape can no longer be
//   told apart by their counts; they are left without rows, and said to be.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/catalog.h"
#include "engine/catalog_engine.h"
#include "engine/page.h"
#include "engine/render.h"
#include "engine/task_context.h"
#include "platform/byte_reader.h"
#include "platform/file.h"
#include "platform/text.h"
#include "recovery/engine_factory.h"
#include "support/damaged_copies.h"
#include "support/file_contents.h"
#include "support/grown_file_pfs.h"
#include "support/page_builder.h"
#include "support/page_rewrite.h"
#include "support/status_recorder.h"
#include "support/task_setup.h"

namespace {

using engine::ObjectInfo;
using testing_support::DamagedCopies;
using testing_support::StatusRecorder;
using testing_support::TempDir;

struct Database {
  const char* file;  // below the test data folder
  int version;
};

const Database kDatabases[] = {
    {"/sql2005-pubs/pubs.mdf", 2005},
    {"/sql2008-pubs/pubs.mdf", 2008},
    {"/sql2014-pubs/Pubs.mdf", 2014},
    {"/sql2012-musicstore/MvcMusicStore.mdf", 2012},
    {"/sql2012-adventureworkslt/AdventureWorksLT2012_Data.mdf", 2012},
    {"/sql2016-chefzilla/aspnet-Chef-Zilla-20200724080934.mdf", 2016},
    {"/sql2022-ecommerce/Ecommerce.mdf", 2016},
};

struct OpenedTask {
  StatusRecorder status;
  engine::CTaskContext task;

  OpenedTask(const TempDir& dir, const std::string& data, int version) {
    testing_support::PrepareTask(task, status, dir.path(), data, version);
    task.SetEngineFactory(&recovery::MakeCatalogEngine);
    task.settings.fuzzyMatching = 1;
    task.OpenTask();
  }
  // Table-like objects by object id.
  std::map<uint32_t, const ObjectInfo*> Tables() const {
    std::map<uint32_t, const ObjectInfo*> out;
    for (const ObjectInfo& o : task.objects)
      if (!engine::IsModuleKind(o.type)) out[o.objectId] = &o;
    return out;
  }
  // Every row `rows` prints for the table, as its display texts.
  std::vector<std::vector<std::string>> Rows(uint32_t objectId) {
    for (ObjectInfo& o : task.objects) {
      if (o.objectId != objectId || engine::IsModuleKind(o.type)) continue;
      task.settings.dataPagesPerBatch = 0;
      engine::RowReadCursor cursor;
      engine::ReadTableRows(task, o, cursor);
      std::vector<std::vector<std::string>> rows;
      for (const engine::Row& row : task.rows) rows.push_back(engine::RenderRowCells(task, o, row, engine::kRenderDisplay));
      task.FreeRows();
      return rows;
    }
    return {};
  }
};

TEST(LostTableRealTest, EveryUserTableComesBackFromItsOwnUnitWhenSysallocunitsIsLost) {
  const std::string root = testing_support::TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  std::vector<DamagedCopies::Job> jobs;
  for (const Database& db : kDatabases) jobs.push_back({root + db.file, "--zero-object 7"});
  const DamagedCopies copies(jobs);
  ASSERT_TRUE(copies.ok());
  for (size_t i = 0; i < std::size(kDatabases); ++i) {
    const Database& db = kDatabases[i];
    SCOPED_TRACE(db.file);
    const std::string copy = copies.Path(i);
    TempDir intactDir;
    TempDir damagedDir;
    const OpenedTask intact(intactDir, root + db.file, db.version);
    const OpenedTask damaged(damagedDir, copy, db.version);
    const auto before = intact.Tables();
    const auto after = damaged.Tables();
    int userTables = 0;
    for (const auto& [id, table] : before) {
      if (table->type != engine::kUserTable) continue;
      const std::string name = platform::Utf16LeToUtf8(table->name);
      SCOPED_TRACE(name);
      ++userTables;
      ASSERT_TRUE(after.count(id));
      const ObjectInfo& found = *after.at(id);
      // A table its catalog calls empty holds only deleted rows: no candidate.
      const int64_t rows = table->catalogRowCount == 0 ? 0 : table->recordCount;
      EXPECT_EQ(found.recordCount, rows);
      // (Tables of the 2005 file upgraded from 2000 are found by the object id
      // their pages carry, without a unit.)
      for (int64_t unit : found.allocUnits)
        EXPECT_NE(std::find(table->allocUnits.begin(), table->allocUnits.end(), unit), table->allocUnits.end())
            << "the rows of another unit";
    }
    EXPECT_GT(userTables, 0);
    // No table, user or system, took rows that are not its own.
    for (const auto& [id, table] : after) {
      if (table->recordCount == 0) continue;
      ASSERT_TRUE(before.count(id));
      EXPECT_EQ(table->recordCount, before.at(id)->recordCount) << platform::Utf16LeToUtf8(table->name);
    }
  }
}

// Writes `from` grown with kCopies copies of each of its user tables' data
// pages (page type 1, index id 256 in the header), in file order and over
// again, each with the page id of its new place and marked allocated in the
// PFS pages: each unit then holds kCopies + 1 times its table's rows (no
// longer the count its catalog row records), and the lost-table search,
// which counts the rows of allocated pages only, finds every copy.
bool GrowWithCopiesOfUserPages(const std::string& from, const std::string& to) {
  constexpr size_t kCopies = 8;
  std::vector<uint8_t> bytes = testing_support::ReadFileBytes(from);
  bytes.resize(bytes.size() / engine::kPageSize * engine::kPageSize);
  std::vector<size_t> userPages;
  for (size_t at = 0; at < bytes.size(); at += engine::kPageSize) {
    const std::span<const uint8_t> page(bytes.data() + at, engine::kPageSize);
    if (engine::PageTypeOf(page) == engine::kDataPage && engine::PageIndexId(page) == 256) userPages.push_back(at);
  }
  if (userPages.empty()) return false;
  const int64_t firstCopy = static_cast<int64_t>(bytes.size() / engine::kPageSize);
  engine::Page pfsModel;  // page 1
  std::copy_n(bytes.begin() + engine::kPageSize, engine::kPageSize, pfsModel.begin());
  for (size_t n = 0; n < kCopies * userPages.size(); ++n) {
    const size_t at = bytes.size();
    bytes.resize(at + engine::kPageSize);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(userPages[n % userPages.size()]), engine::kPageSize,
                bytes.begin() + static_cast<std::ptrdiff_t>(at));
    testing_support::RenumberPage(std::span<uint8_t>(bytes).subspan(at, engine::kPageSize),
                                  static_cast<uint32_t>(at / engine::kPageSize));
  }
  {
    std::ofstream out(to, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) return false;
  }
  platform::File grown;
  return grown.OpenReadWrite(to) == 0 && testing_support::MarkCopiesAllocated(grown, firstCopy, pfsModel);
}

// With sysallocunits lost from a file whose units each hold many copies of
// their table's rows, no row is shown under a table it is not a row of, and
// a table the search cannot place keeps its line.
TEST(LostTableRealTest, InAGrownFileNoTableGetsAnotherTablesRows) {
  const std::string root = testing_support::TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  struct Grown {
    Database db;
    std::set<std::string> leftOut;  // user tables of one shape with others, told apart by no count
  };
  const Grown kFiles[] = {
      {{"/sql2008-pubs/pubs.mdf", 2008}, {}},
      {{"/sql2014-pubs/Pubs.mdf", 2014}, {}},
      {{"/sql2016-chefzilla/aspnet-Chef-Zilla-20200724080934.mdf", 2016},
       {"AspNetRoles", "AspNetUserRoles", "BoxExtraItems", "BoxProducts", "ExtraIngredients", "Ingredients",
        "OrderProductExtraItems", "OrderProducts", "RoutineSchedules", "Routines"}},
  };
  TempDir dir;
  std::vector<DamagedCopies::Job> jobs;
  for (size_t i = 0; i < std::size(kFiles); ++i) {
    const std::string grown = dir.File("grown" + std::to_string(i) + ".mdf");
    ASSERT_TRUE(GrowWithCopiesOfUserPages(root + kFiles[i].db.file, grown)) << kFiles[i].db.file;
    jobs.push_back({grown, "--zero-key 0x70000"});
  }
  const DamagedCopies copies(jobs);
  ASSERT_TRUE(copies.ok());
  for (size_t i = 0; i < std::size(kFiles); ++i) {
    const Grown& g = kFiles[i];
    SCOPED_TRACE(g.db.file);
    TempDir intactDir;
    TempDir damagedDir;
    OpenedTask intact(intactDir, root + g.db.file, g.db.version);
    OpenedTask damaged(damagedDir, copies.Path(i), g.db.version);
    const std::vector<std::string> errors = damaged.status.Errors();
    for (const auto& [id, table] : intact.Tables()) {
      if (table->type != engine::kUserTable || table->catalogRowCount == 0) continue;
      const std::string name = platform::Utf16LeToUtf8(table->name);
      SCOPED_TRACE(name);
      const auto own = intact.Rows(id);
      const std::set<std::vector<std::string>> ownRows(own.begin(), own.end());
      const auto shown = damaged.Rows(id);
      for (const auto& row : shown) EXPECT_TRUE(ownRows.count(row)) << "a row not of the table: " << row.front();
      const std::string line =
          "[dbo." + name + "] 找到记录 0 条, 少于目录记录数 " + std::to_string(table->catalogRowCount);
      const bool lineSent = std::find(errors.begin(), errors.end(), line) != errors.end();
      if (g.leftOut.count(name)) {
        EXPECT_TRUE(shown.empty());
        EXPECT_TRUE(lineSent);
      } else {
        // Each of its rows, many times over.
        EXPECT_GT(shown.size(), own.size());
        EXPECT_FALSE(lineSent);
      }
    }
  }
}

// Bytes of a real file changed in a copy: at file offset `at`, `before`
// becomes `after`.
struct BytePatch {
  size_t at;
  std::vector<uint8_t> before;
  std::vector<uint8_t> after;
};

// The table's name as its lines name it.
std::string LineName(const ObjectInfo& table) { return engine::QualifiedName(table); }

// Copies of real files whose catalog cannot place the units of some of their
// tables: sysallocunits and sysrowsets lost together (the catalog row counts
// are lost with sysrowsets), one allocation-unit id changed in
// sysallocunits (the unit leads to no page: its pages carry the old id), one
// sysrowsets row's rowset id changed and one sysallocunits row's container
// changed (a rowset without its unit). Every user table with rows in the
// intact file shows them all or is named in an error line, no table shows a
// row that is not its own, and the intact file says nothing.
//
// Left without their rows, and named: tables of one record shape whose row
// counts (lost with sysrowsets) no longer tell their units apart
// (AdventureWorksLT's CustomerAddress and ProductCategory, QL_QUANCAFE's
// FOOD and TABLEF, Chef-Zilla's and Ecommerce's), and tables whose only
// records are deleted ones (QL_QUANCAFE's BILL; the search places a unit
// by its live records). MvcMusicStore's Albums comes back: its records have
// the shape of sys.sysseobjvalues', but a title is no stored sql_variant.
TEST(LostTableRealTest, NoTableLosesRowsWithoutALineWhereTheCatalogCannotPlaceItsUnit) {
  const std::string root = testing_support::TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  const std::string kLinksLost = "--zero-key 0x70000 --zero-key 0x50000";
  // MvcMusicStore's Albums: its sysallocunits row (page 143) and sysrowsets row (page 17).
  constexpr size_t kAlbumsUnitRow = 143 * 8192 + 4330;
  constexpr size_t kAlbumsRowsetRow = 17 * 8192 + 7784;
  struct Case {
    const char* name;
    Database db;
    std::string damage;               // kxd-inspect damage options, or
    std::optional<BytePatch> patch;   // bytes changed in a copy
    std::set<std::string> leftOut;    // user tables with rows that are named, not shown
  };
  const Case kCases[] = {
      {"MvcMusicStore, links lost", {"/sql2012-musicstore/MvcMusicStore.mdf", 2012}, kLinksLost, {}, {}},
      {"AdventureWorksLT, links lost",
       {"/sql2012-adventureworkslt/AdventureWorksLT2012_Data.mdf", 2012},
       kLinksLost,
       {},
       {"SalesLT.CustomerAddress", "SalesLT.ProductCategory"}},
      {"QL_QUANCAFE, links lost", {"/sql2012-quancafe/QL_QUANCAFE.mdf", 2012}, kLinksLost, {},
       {"dbo.BILL", "dbo.FOOD", "dbo.TABLEF"}},
      {"pubs 2008, links lost", {"/sql2008-pubs/pubs.mdf", 2008}, kLinksLost, {}, {}},
      {"Chef-Zilla, links lost",
       {"/sql2016-chefzilla/aspnet-Chef-Zilla-20200724080934.mdf", 2016},
       kLinksLost,
       {},
       {"dbo.AspNetRoles", "dbo.AspNetUserRoles", "dbo.BoxExtraItems", "dbo.BoxProducts", "dbo.CartProductExtraItems",
        "dbo.Carts", "dbo.ExtraIngredients", "dbo.Ingredients", "dbo.OrderProductExtraItems", "dbo.OrderProducts",
        "dbo.RoutineSchedules", "dbo.Routines"}},
      {"Ecommerce, links lost",
       {"/sql2022-ecommerce/Ecommerce.mdf", 2016},
       kLinksLost,
       {},
       {"dbo.AspNetRoles", "dbo.AspNetUserRoles", "dbo.Customers", "dbo.Expenses", "dbo.OrderProducts", "dbo.Orders",
        "dbo.Products", "dbo.__EFMigrationsHistory"}},
      {"QL_QUANCAFE, BILL's unit id changed",
       {"/sql2012-quancafe/QL_QUANCAFE.mdf", 2012},
       "",
       BytePatch{143 * 8192 + 4407, {0x00, 0x00}, {0xE5, 0x99}},
       {"dbo.BILL"}},
      {"MvcMusicStore, Albums' unit id changed",
       {"/sql2012-musicstore/MvcMusicStore.mdf", 2012},
       "",
       BytePatch{kAlbumsUnitRow + 6, {0x54}, {0x99}},
       {}},
      {"MvcMusicStore, Albums' unit linked to another rowset",
       {"/sql2012-musicstore/MvcMusicStore.mdf", 2012},
       "",
       BytePatch{kAlbumsUnitRow + 15, {0x11}, {0x99}},
       {}},
      {"MvcMusicStore, Albums' sysrowsets row of another rowset",
       {"/sql2012-musicstore/MvcMusicStore.mdf", 2012},
       "",
       BytePatch{kAlbumsRowsetRow + 6, {0x11}, {0x99}},
       {}},
  };
  // The copies kxd-inspect damage makes, side by side, and those patched here.
  TempDir patchedDir;
  std::vector<DamagedCopies::Job> jobs;
  std::vector<size_t> jobOf(std::size(kCases));
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    if (!c.patch) {
      jobOf[i] = jobs.size();
      jobs.push_back({root + c.db.file, c.damage});
      continue;
    }
    std::vector<uint8_t> bytes = testing_support::ReadFileBytes(root + c.db.file);
    const BytePatch& p = *c.patch;
    ASSERT_LE(p.at + p.before.size(), bytes.size()) << c.name;
    ASSERT_TRUE(std::equal(p.before.begin(), p.before.end(), bytes.begin() + static_cast<std::ptrdiff_t>(p.at)))
        << c.name;
    std::copy(p.after.begin(), p.after.end(), bytes.begin() + static_cast<std::ptrdiff_t>(p.at));
    ASSERT_TRUE(testing_support::WriteFileBytes(patchedDir.File(std::to_string(i) + ".mdf"), bytes));
  }
  const DamagedCopies damaged(jobs);
  ASSERT_TRUE(damaged.ok());
  std::map<std::string, std::unique_ptr<OpenedTask>> intactTasks;  // by file
  std::vector<std::unique_ptr<TempDir>> dirs;
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE(c.name);
    const std::string copy = c.patch ? patchedDir.File(std::to_string(i) + ".mdf") : damaged.Path(jobOf[i]);
    std::unique_ptr<OpenedTask>& intact = intactTasks[c.db.file];
    if (!intact) {
      dirs.push_back(std::make_unique<TempDir>());
      intact = std::make_unique<OpenedTask>(*dirs.back(), root + c.db.file, c.db.version);
      EXPECT_TRUE(intact->status.Errors().empty()) << "an intact file says nothing";
    }
    TempDir damagedDir;
    OpenedTask t(damagedDir, copy, c.db.version);
    const std::vector<std::string> errors = t.status.Errors();
    EXPECT_FALSE(errors.empty()) << "the damage is said";
    auto named = [&errors](const std::string& table) {
      return std::any_of(errors.begin(), errors.end(),
                         [&](const std::string& line) { return line.rfind("[" + table + "] ", 0) == 0; });
    };
    const auto before = intact->Tables();
    const auto after = t.Tables();
    std::set<std::string> leftOut;
    for (const auto& [id, table] : before) {
      if (table->type != engine::kUserTable || table->recordCount == 0) continue;
      const std::string name = LineName(*table);
      SCOPED_TRACE(name);
      ASSERT_TRUE(after.count(id));
      auto own = intact->Rows(id);
      auto shown = t.Rows(id);
      std::sort(own.begin(), own.end());
      std::sort(shown.begin(), shown.end());
      if (shown == own) continue;
      leftOut.insert(name);
      EXPECT_TRUE(named(name)) << "rows lost without a line";
    }
    EXPECT_EQ(leftOut, c.leftOut);
    // No table shows a row that is not its own: the user tables and every
    // table the search gave a unit, whose line says so.
    for (const auto& [id, table] : after) {
      const bool placed = std::any_of(errors.begin(), errors.end(), [&](const std::string& line) {
        return line.rfind("[" + LineName(*table) + "] ", 0) == 0 && line.find("按表定义找到") != std::string::npos;
      });
      if (table->recordCount == 0 || (table->type != engine::kUserTable && !placed)) continue;
      SCOPED_TRACE(LineName(*table));
      ASSERT_TRUE(before.count(id));
      const auto own = intact->Rows(id);
      const std::set<std::vector<std::string>> ownRows(own.begin(), own.end());
      for (const auto& row : t.Rows(id)) EXPECT_TRUE(ownRows.count(row)) << "a row not of the table: " << row.front();
    }
  }
}

}  // namespace

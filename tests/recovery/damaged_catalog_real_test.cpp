// Real databases whose catalogs are damaged on purpose (by kxd-inspect damage,
// in a temporary folder): the tables must come back with the row counts that
// the scripts and CSV files beside the files give.
//
// Findings in the real files:
// - The data pages of sysschobjs carry index id 1 (allocation unit
//   0x0001000000220000), those of sysallocunits index id 0 (0x70000). The
//   damage is asked by these keys, not by object id: the page headers of
//   user tables carry small internal ids too (pubs 2008 keeps sales in unit
//   0x0100000000220000, whose pages say object 34).
// - pubs' employee has a non-unique clustered index, so every record carries
//   a hidden uniquifier column (9 columns for a definition of 8);
//   MvcMusicStore's Genres leaves the NULL Description out of its records (1
//   variable column for a definition of 2). The lost-table search places
//   both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/catalog_engine.h"
#include "engine/page.h"
#include "engine/render.h"
#include "engine/task_context.h"
#include "platform/byte_reader.h"
#include "platform/text.h"
#include "recovery/engine_factory.h"
#include "support/damaged_copies.h"
#include "support/file_contents.h"
#include "support/page_builder.h"
#include "support/status_recorder.h"

namespace {

using engine::ObjectInfo;
using testing_support::DamagedCopies;
using testing_support::StatusRecorder;
using testing_support::TempDir;

std::string Dir() { return testing_support::TestDataDir(); }

// Number of "insert <table> [(columns)] values" statements of a script.
int64_t CountInserts(const std::string& script, const std::string& table) {
  int64_t n = 0;
  const std::string key = "insert " + table;
  for (size_t at = script.find(key); at != std::string::npos; at = script.find(key, at + 1)) {
    size_t p = at + key.size();
    auto skipSpace = [&] {
      while (p < script.size() && std::isspace(static_cast<unsigned char>(script[p]))) ++p;
    };
    if (p >= script.size() || (script[p] != '(' && !std::isspace(static_cast<unsigned char>(script[p])))) continue;
    skipSpace();
    if (p < script.size() && script[p] == '(') {
      p = script.find(')', p);
      if (p == std::string::npos) break;
      ++p;
      skipSpace();
    }
    if (script.compare(p, 6, "values") == 0) ++n;
  }
  return n;
}

// Records of a CSV file with a header line and no line breaks inside values.
int64_t CountCsvRecords(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  int64_t n = -1;
  while (std::getline(in, line))
    if (!line.empty() && line != "\r") ++n;
  return n;
}

struct Database {
  const char* name;
  std::string file;
  int version;
  std::map<std::string, int64_t> rows;  // table -> rows, from the script or CSVs
};

const char* const kPubsTables[] = {"authors", "discounts", "employee",    "jobs",   "pub_info", "publishers",
                                   "roysched", "sales",     "titleauthor", "titles", "stores"};

std::vector<Database> Databases() {
  std::vector<Database> out;
  const std::string root = Dir();
  for (auto [name, file, version, script] :
       {std::tuple{"sql2008 pubs", "/sql2008-pubs/pubs.mdf", 2008, "/sql2008-pubs/instpubs.sql"},
        std::tuple{"sql2014 pubs", "/sql2014-pubs/Pubs.mdf", 2014, "/sql2014-pubs/Pubs.sql"}}) {
    Database d{name, root + file, version, {}};
    const std::string text = testing_support::ReadFileText(root + script);
    int64_t total = 0;
    for (const char* table : kPubsTables) total += d.rows[table] = CountInserts(text, table);
    EXPECT_EQ(total, 255) << script << ": the README counts 255 inserts";
    out.push_back(std::move(d));
  }
  // Author 341-22-1782 was deleted from the 2014 file after the script ran
  // (see PubsRealFileTest.AuthorsMatchTheScript).
  out.back().rows["authors"] -= 1;
  const std::string store = root + "/sql2012-musicstore/";
  out.push_back({"sql2012 MvcMusicStore", store + "MvcMusicStore.mdf", 2012,
                 {{"Albums", CountCsvRecords(store + "expected_albums.csv")},
                  {"Artists", CountCsvRecords(store + "expected_artists.csv")},
                  {"Genres", CountCsvRecords(store + "expected_genres.csv")}}});
  return out;
}

// The file of each database damaged with `options`.
DamagedCopies DamageEach(const std::vector<Database>& databases, const std::string& options) {
  std::vector<DamagedCopies::Job> jobs;
  for (const Database& db : databases) jobs.push_back({db.file, options});
  return DamagedCopies(jobs);
}

struct Task {
  StatusRecorder status;
  engine::CTaskContext task;

  Task(const TempDir& dir, const std::string& data, int version, const std::string& reference, bool fuzzy = true) {
    task.SetNotify(&status);
    task.SetEngineFactory(&recovery::MakeCatalogEngine);
    task.settings = engine::TaskSettings::Defaults();
    task.settings.fuzzyMatching = fuzzy ? 1 : 0;
    task.taskFolder = dir.path();
    task.InitTaskFiles();
    auto add = [](std::vector<engine::DataFileEntry>& table, const std::string& path) {
      engine::DataFileEntry e;
      e.path = path;
      e.fileId = 1;
      table.push_back(std::move(e));
    };
    add(task.dataFiles, data);
    if (!reference.empty()) add(task.referenceFiles, reference);
    task.versionCode = version;
    task.referenceFlag = reference.empty() ? 0 : 1;
    task.OpenTask();
  }
  const ObjectInfo* Table(const std::string& name) const {
    for (const ObjectInfo& o : task.objects)
      if (o.type == engine::kUserTable && platform::Utf16LeToUtf8(o.name) == name) return &o;
    return nullptr;
  }
};

TEST(DamagedCatalogRealTest, TablesComeBackNamedByTheReferenceWhenTheirCatalogRowsAreLost) {
  if (Dir().empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  const std::vector<Database> databases = Databases();
  const DamagedCopies copies = DamageEach(databases, "--zero-key 0x1000000220000");
  ASSERT_TRUE(copies.ok());
  for (size_t i = 0; i < databases.size(); ++i) {
    const Database& db = databases[i];
    SCOPED_TRACE(db.name);
    const TempDir& dir = copies.Folder(i);
    {
      Task without(dir, dir.File("damaged.mdf"), db.version, "");
      for (const auto& [table, rows] : db.rows) EXPECT_EQ(without.Table(table), nullptr) << table << ": no name without a reference";
    }
    Task t(dir, dir.File("damaged.mdf"), db.version, db.file);
    for (const auto& [table, rows] : db.rows) {
      SCOPED_TRACE(table);
      const ObjectInfo* o = t.Table(table);
      ASSERT_NE(o, nullptr);
      EXPECT_EQ(platform::Utf16LeToUtf8(o->owner), "dbo");
      EXPECT_EQ(o->recordCount, rows);
    }
    // The rows of sysschobjs itself are gone, and said to be, with the three
    // zeroed pages its allocation unit's catalog row names (first, root and
    // first IAM page).
    ASSERT_EQ(t.status.Errors().size(), 1u);
    EXPECT_EQ(t.status.Errors()[0].rfind("[sys.sysschobjs] 跳过未通过检查的数据页 3 个, 记录 0 条; 找到记录 0 条, 少于目录记录数 ", 0),
              0u)
        << t.status.Errors()[0];
  }
}

TEST(DamagedCatalogRealTest, TheLostTableSearchFindsTablesWhoseAllocationUnitsAreLost) {
  if (Dir().empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  const std::vector<Database> databases = Databases();
  const DamagedCopies copies = DamageEach(databases, "--zero-key 0x70000");
  ASSERT_TRUE(copies.ok());
  for (size_t i = 0; i < databases.size(); ++i) {
    const Database& db = databases[i];
    SCOPED_TRACE(db.name);
    const TempDir& dir = copies.Folder(i);
    Task fuzzy(dir, dir.File("damaged.mdf"), db.version, "");
    Task plain(dir, dir.File("damaged.mdf"), db.version, "", /*fuzzy=*/false);
    for (const auto& [table, rows] : db.rows) {
      SCOPED_TRACE(table);
      const ObjectInfo* found = fuzzy.Table(table);
      const ObjectInfo* lost = plain.Table(table);
      ASSERT_NE(found, nullptr);
      ASSERT_NE(lost, nullptr);
      EXPECT_EQ(lost->recordCount, 0) << "without the search no row is linked";
      EXPECT_EQ(found->recordCount, rows);
      EXPECT_EQ(found->allocUnits.size(), 1u);
    }
    // Tables whose rows stay unlinked (sysallocunits itself, system tables)
    // are said to have lost them, and every table without its unit is
    // named, the user tables with the unit the search found; no other line.
    std::set<std::string> saidLost;
    std::map<std::string, std::string> withoutUnit;  // table -> what its line says the search found
    const std::string kNoUnit = "目录中没有表的分配单元 (sysallocunits 中没有表的行集的记录); ";
    for (const std::string& line : fuzzy.status.Errors()) {
      const size_t end = line.find("] ");
      ASSERT_TRUE(line[0] == '[' && end != std::string::npos) << line;
      const std::string table = line.substr(1, end - 1);
      const std::string text = line.substr(end + 2);
      if (text.rfind("找到记录 0 条, 少于目录记录数 ", 0) == 0) saidLost.insert(table);
      else if (text.rfind(kNoUnit, 0) == 0) withoutUnit[table] = text.substr(kNoUnit.size());
      else ADD_FAILURE() << line;
    }
    EXPECT_TRUE(saidLost.count("sys.sysallocunits"));
    for (const auto& [table, rows] : db.rows) {
      EXPECT_EQ(saidLost.count("dbo." + table), 0u) << table;
      EXPECT_EQ(withoutUnit["dbo." + table].rfind("按表定义找到不属于已知表的分配单元 ", 0), 0u) << table;
    }
    // No table takes another's rows: every count is the intact file's or 0.
    // (Without treating the runs the row reader gives a known table by its
    // object id as known, sysxmlcomponent took the rows of sysschobjs: 2190
    // in pubs 2008, 2314 in pubs 2014, where it has 100.)
    TempDir intactDir;
    Task intact(intactDir, db.file, db.version, "");
    std::map<uint32_t, int64_t> intactRows;
    for (const ObjectInfo& o : intact.task.objects)
      if (!engine::IsModuleKind(o.type)) intactRows[o.objectId] = o.recordCount;
    for (const ObjectInfo& o : fuzzy.task.objects) {
      if (engine::IsModuleKind(o.type) || o.recordCount == 0) continue;
      EXPECT_EQ(o.recordCount, intactRows[o.objectId]) << platform::Utf16LeToUtf8(o.name);
    }
  }
}

// Data pages (page number -> slot count) of the unit that the intact catalog
// gives a table, read from the page headers of the original file.
std::map<uint32_t, uint32_t> DataPagesOf(const std::string& file, int64_t unit) {
  std::map<uint32_t, uint32_t> pages;
  const std::string bytes = testing_support::ReadFileText(file);
  for (size_t at = 0; at + engine::kPageSize <= bytes.size(); at += engine::kPageSize) {
    std::span<const uint8_t> page(reinterpret_cast<const uint8_t*>(bytes.data()) + at, engine::kPageSize);
    const uint64_t key = (uint64_t{engine::PageIndexId(page)} << 48) | (uint64_t{engine::PageObjectId(page)} << 16);
    if (engine::PageHeaderVersion(page) == 1 && engine::PageTypeOf(page) == engine::kDataPage &&
        key == static_cast<uint64_t>(unit))
      pages[static_cast<uint32_t>(at / engine::kPageSize)] = engine::PageSlotCount(page);
  }
  return pages;
}

TEST(DamagedCatalogRealTest, EveryRowOfEveryIntactPageSurvives) {
  if (Dir().empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  const Database store = Databases().back();
  const int64_t albums = store.rows.at("Albums");
  TempDir dir;
  std::map<uint32_t, uint32_t> pages;
  {
    Task intact(dir, store.file, store.version, "");
    const ObjectInfo* o = intact.Table("Albums");
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->allocUnits.size(), 1u);
    pages = DataPagesOf(store.file, o->allocUnits.front());
  }
  ASSERT_GE(pages.size(), 3u);
  int64_t slots = 0;
  for (const auto& [page, count] : pages) slots += count;
  ASSERT_EQ(slots, albums) << "every slot of the table's pages holds one album";
  // Destroy the first page (zeros) and the third (random bytes).
  const auto first = pages.begin();
  const auto third = std::next(first, 2);
  const int64_t survivors = albums - first->second - third->second;
  const std::string destroy =
      "--zero-pages " + std::to_string(first->first) + " --random-pages " + std::to_string(third->first) + " --random-key 1";
  struct Case {
    const char* name;
    std::string options;
    bool reference;
  };
  const Case kCases[] = {
      {"catalog rows lost, reference given", "--zero-key 0x1000000220000 " + destroy, true},
      {"allocation units lost, the search finds a later run", "--zero-key 0x70000 " + destroy, false},
      {"catalog intact", destroy, false},
  };
  std::vector<DamagedCopies::Job> jobs;
  for (const Case& c : kCases) jobs.push_back({store.file, c.options});
  const DamagedCopies copies(jobs);
  ASSERT_TRUE(copies.ok());
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE(c.name);
    Task t(copies.Folder(i), copies.Path(i), store.version, c.reference ? store.file : "");
    const ObjectInfo* o = t.Table("Albums");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->recordCount, survivors);
    EXPECT_EQ(t.Table("Artists") ? t.Table("Artists")->recordCount : -1, store.rows.at("Artists"));
  }
}

// --- pubs of 2000, 2005 and 2008: the catalog's object rows lost -------------
//
// pubs of 2000 without its sysobjects pages, pubs of 2005 and 2008 without
// their sysschobjs pages. Findings in the real files: in 2000 the sysindexes row of
// a clustered index carries the index's name (authors: UPKCL_auidind), that of
// a heap the table's (roysched, discounts are heaps); views, procedures and
// functions have column rows and no storage; the 2005 file (upgraded from
// 2000) keeps its system base tables under object ids below 100 as every
// version does, and two of its system base tables (sysmultiobjrefs,
// syssingleobjrefs) have the same column names.

struct PubsWithoutObjectRows {
  const char* name;
  std::string file;
  int version;
  std::string damage;            // the kxd-inspect damage options that destroy the object rows
  uint32_t catalogTable;         // sysobjects or sysschobjs
  const char* catalogTableName;  // as its loss line names it
  std::set<std::string> heaps;   // tables whose sysindexes row names them (2000)
  std::map<std::string, int64_t> rows;
};

std::vector<PubsWithoutObjectRows> PubsFilesWithoutObjectRows() {
  const std::string root = Dir();
  const std::string script = testing_support::ReadFileText(root + "/sql2000-pubs/instpubs.sql");
  std::map<std::string, int64_t> rows;
  int64_t total = 0;
  for (const char* table : kPubsTables) total += rows[table] = CountInserts(script, table);
  EXPECT_EQ(total, 255) << "the README counts 255 inserts";
  std::vector<PubsWithoutObjectRows> out = {
      {"sql2000 pubs", root + "/sql2000-pubs/PUBS.MDF", 2000, "--zero-object 1", 1, "dbo.sysobjects",
       {"discounts", "roysched"}, rows},
      {"sql2005 pubs", root + "/sql2005-pubs/pubs.mdf", 2005, "--zero-key 0x1000000220000", 34, "sys.sysschobjs", {},
       rows},
      {"sql2008 pubs", root + "/sql2008-pubs/pubs.mdf", 2008, "--zero-key 0x1000000220000", 34, "sys.sysschobjs", {},
       rows},
  };
  // Tables the repository's owner added to the 2005 file after the script ran.
  out[1].rows["Menus"] = 6;
  out[1].rows["Users"] = 0;
  return out;
}

// What the catalog says of an object, as a user reads it.
std::string Describe(const ObjectInfo& o) {
  return std::to_string(o.objectId) + " " + std::to_string(o.type) + " " + engine::QualifiedName(o) +
         " rows=" + std::to_string(o.recordCount);
}

TEST(DamagedCatalogRealTest, PubsTablesComeBackWhenTheObjectRowsAreLost) {
  if (Dir().empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  const std::vector<PubsWithoutObjectRows> files = PubsFilesWithoutObjectRows();
  std::vector<DamagedCopies::Job> jobs;
  for (const PubsWithoutObjectRows& db : files) jobs.push_back({db.file, db.damage});
  const DamagedCopies copies(jobs);
  ASSERT_TRUE(copies.ok());
  for (size_t i = 0; i < files.size(); ++i) {
    const PubsWithoutObjectRows& db = files[i];
    SCOPED_TRACE(db.name);
    const TempDir& dir = copies.Folder(i);
    TempDir intactDir;
    Task intact(intactDir, db.file, db.version, "");
    std::map<std::string, uint32_t> ids;  // user table -> its object id
    std::set<uint32_t> moduleIds;
    for (const auto& [table, rows] : db.rows) {
      const ObjectInfo* o = intact.Table(table);
      ASSERT_NE(o, nullptr) << table;
      ASSERT_EQ(o->recordCount, rows) << table;
      ids[table] = o->objectId;
    }
    for (const ObjectInfo& o : intact.task.objects)
      if (engine::IsModuleKind(o.type)) moduleIds.insert(o.objectId);
    ASSERT_FALSE(moduleIds.empty());
    const std::string catalogLost = "找到记录 0 条, 少于目录记录数 ";

    // Without a reference: each user table under its object id with all its
    // rows (a heap of 2000 under its own name), every system table a system
    // table, no view, procedure or function made a table, no id twice.
    Task without(dir, dir.File("damaged.mdf"), db.version, "");
    std::map<uint32_t, const ObjectInfo*> byId;
    for (const ObjectInfo& o : without.task.objects) {
      EXPECT_TRUE(byId.emplace(o.objectId, &o).second) << "listed twice: " << Describe(o);
      EXPECT_EQ(moduleIds.count(o.objectId), 0u) << "a module made a table: " << Describe(o);
      if (o.objectId < engine::kFirstUserObjectId) {
        EXPECT_EQ(o.type, engine::kSystemTable) << Describe(o);
      }
      if (o.type == engine::kUserTable) {
        EXPECT_EQ(db.heaps.count(platform::Utf16LeToUtf8(o.name)), 1u) << "only a heap keeps a name: " << Describe(o);
      }
    }
    for (const auto& [table, rows] : db.rows) {
      SCOPED_TRACE(table);
      ASSERT_TRUE(byId.count(ids[table]));
      const ObjectInfo& o = *byId[ids[table]];
      const bool heap = db.heaps.count(table) != 0;
      EXPECT_EQ(o.type, heap ? engine::kUserTable : engine::kNameLost);
      EXPECT_EQ(platform::Utf16LeToUtf8(o.name), heap ? table : std::to_string(ids[table]));
      EXPECT_EQ(o.recordCount, rows);
    }
    // The catalog's object rows are said to be lost, with how many tables
    // (every table of the intact catalog but the heaps named by their
    // sysindexes rows) are listed by their object ids, and only the
    // destroyed catalog table, under its own name, to have lost rows: its
    // zeroed pages that its catalog row names, and the rows its storage row
    // promises (the intact file's count).
    int64_t catalogRows = -1;
    size_t listedById = 0;
    for (const ObjectInfo& o : intact.task.objects) {
      if (o.objectId == db.catalogTable) catalogRows = o.recordCount;
      if (o.objectId >= engine::kFirstUserObjectId && !engine::IsModuleKind(o.type) &&
          !db.heaps.count(platform::Utf16LeToUtf8(o.name)))
        ++listedById;
    }
    EXPECT_EQ(without.status.Errors(),
              (std::vector<std::string>{"没有找到数据库目录(系统表): 给出参照文件 (同结构的完好数据库) 可按其目录读出表 -> " + dir.File("damaged.mdf"),
                                        "对象行已丢失的表 " + std::to_string(listedById) +
                                            " 个按对象ID列在隐藏对象中 (名为 dbo.对象ID): "
                                            "给出参照文件 (同结构的完好数据库) 可找回参照文件中有的名字",
                                        "[" + std::string(db.catalogTableName) + "] 跳过未通过检查的数据页 3 个, 记录 0 条; " +
                                            catalogLost + std::to_string(catalogRows)}));

    // With the intact file as reference: the intact catalog, but for the rows
    // of the destroyed catalog table.
    Task with(dir, dir.File("damaged.mdf"), db.version, db.file);
    std::vector<std::string> got, want;
    for (const ObjectInfo& o : with.task.objects) got.push_back(Describe(o));
    for (const ObjectInfo& o : intact.task.objects) {
      ObjectInfo expected;
      expected.objectId = o.objectId;
      expected.type = o.type;
      expected.name = o.name;
      expected.owner = o.owner;
      expected.recordCount = o.objectId == db.catalogTable ? 0 : o.recordCount;
      want.push_back(Describe(expected));
    }
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    // The reference gives every name back that it has: the internal tables
    // of 2005, whose kind that engine does not read, it lists by their ids
    // too.
    const auto namelessInReference =
        std::count_if(intact.task.objects.begin(), intact.task.objects.end(),
                      [](const ObjectInfo& o) { return o.type == engine::kNameLost; });
    std::vector<std::string> errors = with.status.Errors();
    if (namelessInReference > 0) {
      ASSERT_FALSE(errors.empty());
      EXPECT_EQ(errors.front(), "对象行已丢失的表 " + std::to_string(namelessInReference) +
                                    " 个按对象ID列在隐藏对象中 (名为 dbo.对象ID): 参照文件中也没有它们的名字");
      errors.erase(errors.begin());
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("[" + std::string(db.catalogTableName) + "] ", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find(catalogLost), std::string::npos) << errors[0];
  }
}

// --- column positions lost ------------------------------------------------------
//
// pubs of 2005 without sysrowsetcolumns and syshobtcolumns (also without
// syscolpars page 249, which holds the first four column rows of authors),
// and the files of 2008 to 2022 without sysrscols: every position comes from
// the order the records hold the columns in. Findings in the real files:
// employee's clustered index (lname, fname, minit) is not unique and sales'
// (stor_id, ord_num, title_id) puts title_id before ord_date; the 2005 file
// (made by 2000 and upgraded) holds both in column order, the uniquifier
// outside the column count, while pubs 2008 and 2014 hold the uniquifier and
// the key first; the clustered keys of the other files' user tables lead in
// column order. Chef-Zilla's CartProductExtraItems, OrderProductExtraItems
// and Reviews still hold the int columns dropped from them, Carts and Orders
// the old values of altered columns (two int columns of Carts traded places,
// which no record can show); Ecommerce's Products still holds the two
// columns dropped from it (6, fixed, and 8, variable).

const char* const kWorkedOut =
    "列位置已丢失, 按列的顺序推算, 不能确定 (同长度的列可能互换了位置; 用添加表信息给出表的定义可读出确定的值)";

// A table's rows as the record view shows them, each a map from column name
// to text.
std::vector<std::map<std::string, std::string>> RowsOf(engine::CTaskContext& task, ObjectInfo& table) {
  task.settings.dataPagesPerBatch = 0;
  engine::RowReadCursor cursor;
  engine::ReadTableRows(task, table, cursor);
  const std::vector<std::string> names = engine::UsableColumnNames(table);
  std::vector<std::map<std::string, std::string>> rows;
  for (const engine::Row& row : task.rows) {
    const std::vector<std::string> cells = engine::RenderRowCells(task, table, row, engine::kRenderDisplay);
    std::map<std::string, std::string>& r = rows.emplace_back();
    for (size_t i = 0; i < names.size() && i < cells.size(); ++i) r[names[i]] = cells[i];
  }
  task.FreeRows();
  return rows;
}

TEST(DamagedCatalogRealTest, ValuesStayUnderTheirColumnsWhenPositionsAreWorkedOut) {
  if (Dir().empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  const std::string pubs = Dir() + "/sql2005-pubs/pubs.mdf";
  const std::string rowsetColumns = "--zero-key 0x40000 --zero-key 0xd0000";
  const std::string rsCols = "--zero-key 0x30000";
  struct Case {
    const char* name;
    std::string file;
    int version;
    std::string damage;
    // User tables some of whose columns the records cannot place, with how
    // many; every other user or internal table reads as in the intact file.
    std::map<std::string, uint32_t> uncertain;
    int tables;  // user tables
  };
  const Case kCases[] = {
      {"2005 pubs, rowset columns lost", pubs, 2005, rowsetColumns, {}, 14},
      // authors keeps address, city, state, zip and contract; the four gaps
      // before them may hold anything.
      {"2005 pubs, rowset columns and a syscolpars page lost", pubs, 2005, rowsetColumns + " --zero-pages 249",
       {{"authors", 5}}, 14},
      // employee and sales read whole: their keys first.
      {"2008 pubs, sysrscols lost", Dir() + "/sql2008-pubs/pubs.mdf", 2008, rsCols, {}, 11},
      {"2014 pubs, sysrscols lost", Dir() + "/sql2014-pubs/Pubs.mdf", 2014, rsCols, {}, 11},
      {"2012 MvcMusicStore, sysrscols lost", Dir() + "/sql2012-musicstore/MvcMusicStore.mdf", 2012, rsCols, {}, 4},
      // Made by 2008 R2; its boot page's version word is not in the version table.
      {"2012 AdventureWorksLT, sysrscols lost",
       Dir() + "/sql2012-adventureworkslt/AdventureWorksLT2012_Data.mdf", 2012, rsCols, {}, 12},
      {"2012 QL_QUANCAFE, sysrscols lost", Dir() + "/sql2012-quancafe/QL_QUANCAFE.mdf", 2012, rsCols, {}, 5},
      {"2016 vision, sysrscols lost", Dir() + "/sql2016-vision/Database.mdf", 2016, rsCols, {}, 1},
      {"2016 Chef-Zilla, sysrscols lost", Dir() + "/sql2016-chefzilla/aspnet-Chef-Zilla-20200724080934.mdf", 2016,
       rsCols, {{"CartProductExtraItems", 1}, {"Carts", 6}, {"Orders", 8}, {"Reviews", 4}}, 22},
      {"2022 Ecommerce opened as 2016, sysrscols lost", Dir() + "/sql2022-ecommerce/Ecommerce.mdf", 2016, rsCols,
       {{"Products", 2}}, 13},
  };
  std::vector<DamagedCopies::Job> jobs;
  for (const Case& c : kCases) jobs.push_back({c.file, c.damage});
  const DamagedCopies copies(jobs);
  ASSERT_TRUE(copies.ok());
  // Each intact file opened once and each of its tables read once (two
  // cases damage the 2005 file).
  struct IntactFile {
    TempDir dir;
    Task opened;
    std::map<uint32_t, std::vector<std::map<std::string, std::string>>> rows;  // by object id
    IntactFile(const std::string& file, int version) : opened(dir, file, version, "") {}
  };
  std::map<std::string, std::unique_ptr<IntactFile>> intactFiles;
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE(c.name);
    const TempDir& dir = copies.Folder(i);
    Task damaged(dir, dir.File("damaged.mdf"), c.version, "");
    std::unique_ptr<IntactFile>& intact = intactFiles[c.file];
    if (!intact) intact = std::make_unique<IntactFile>(c.file, c.version);
    std::map<uint32_t, ObjectInfo*> intactTables;
    for (ObjectInfo& o : intact->opened.task.objects) intactTables[o.objectId] = &o;
    const std::vector<std::string> errors = damaged.status.Errors();
    int tables = 0;
    for (ObjectInfo& table : damaged.task.objects) {
      // Internal tables too: their keys need not lead (AdventureWorksLT's xml
      // index nodes, Ecommerce's Query Store statistics).
      if (table.type != engine::kUserTable && table.type != engine::kInternalTable) continue;
      const std::string name = platform::Utf16LeToUtf8(table.name);
      SCOPED_TRACE(name);
      tables += table.type == engine::kUserTable ? 1 : 0;
      ASSERT_TRUE(intactTables.count(table.objectId));
      // Named in an error line that says its positions were worked out.
      const std::string start = "[" + engine::QualifiedName(table) + "] ";
      EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [&](const std::string& line) {
        return line.rfind(start, 0) == 0 && line.find(kWorkedOut) != std::string::npos;
      }));
      const auto listed = c.uncertain.find(name);
      EXPECT_EQ(table.workedOut.uncertainColumns, listed == c.uncertain.end() ? 0u : listed->second);
      // Row by row (both read the same pages in the same order), every value
      // shown is the intact file's value of that column.
      const auto got = RowsOf(damaged.task, table);
      auto [read, first] = intact->rows.try_emplace(table.objectId);
      if (first) read->second = RowsOf(intact->opened.task, *intactTables[table.objectId]);
      const auto& want = read->second;
      ASSERT_EQ(got.size(), want.size());
      for (size_t r = 0; r < got.size(); ++r) {
        for (const auto& [column, text] : got[r]) {
          SCOPED_TRACE(column);
          if (text == "NULL" && listed != c.uncertain.end()) continue;
          EXPECT_EQ(text, want[r].at(column)) << "row " << r;
        }
      }
    }
    EXPECT_EQ(tables, c.tables);
  }
}

}  // namespace

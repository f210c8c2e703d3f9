/*
 * Tests of the 2000 catalog engine built on hand-made pages. Each test writes system-table records
 * (sysobjects 1, sysindexes 2, syscolumns 3, systypes 4, sysusers 10, as the cases use them) and,
 * where needed, data pages into a map from page number to page. It then lets CatalogTask read them
 * with version 2000 and checks the objects, owners, columns, row counts and status lines. Build
 * gives the objects as read. Open also names tables whose object row is lost by their ids and
 * fills in owners, and OpenWithReference takes the names from an intact copy. The cases pin down
 * which record wins, which records are dropped, how much room a record needs, and when leftover
 * column rows make a table.
 */
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "engine/catalog_engine.h"
#include "engine/page.h"
#include "engine/task_context.h"
#include "platform/byte_reader.h"
#include "platform/text.h"
#include "recovery/engine2000.h"
#include "support/catalog_builder.h"
#include "support/catalog_builder_2000.h"
#include "support/catalog_task.h"

namespace {

using namespace testing_support;
using engine::ObjectInfo;
using engine::RunMode;
using recovery::CEngine2000;
using C = Catalog2000Builder;

// Names are UTF-16LE buffers; converting them lets the checks compare with plain literals.
std::string Text(const engine::NameBuffer& b) { return platform::Utf16LeToUtf8(b); }

constexpr uint16_t kTableValuedFunction = 0x4654;  // 'TF': not read by the 2000 engine
constexpr uint16_t kPrimaryKey = 0x4B50;           // 'PK'
constexpr uint16_t kDefault = 0x2044;              // 'D '

// Keeps list order, so a check on the result tests both which objects were kept and the order the
// engine lists them in (ascending object id in the tests below).
std::vector<uint32_t> Ids(const engine::CTaskContext& task) {
  std::vector<uint32_t> ids;
  for (const ObjectInfo& o : task.objects) ids.push_back(o.objectId);
  return ids;
}

// A page of the 2000 system table `systemTable` holding `records`.
engine::Page SystemPage(uint32_t pageId, uint32_t systemTable, const std::vector<Bytes>& records) {
  // The page id written into the header is given apart from the map slot the caller puts the page
  // in, so a case can make the two disagree; index id 0 is set for every system page here.
  PageBuilder b;
  b.PageId(pageId).ObjectId(systemTable).IndexId(0);
  for (const Bytes& r : records) b.AddRecord(r);
  return b.Build();
}

TEST(Engine2000Test, SystemTableRecordRules) {
  // Each case builds the catalog from the records of one system table (on
  // page 20, or another page where the page id must not match) and records
  // of other tables that show what the first ones gave.
  struct Case {
    const char* name;
    uint32_t systemTable;
    std::vector<Bytes> records;
    // Placed by ascending system-table id from page 21 on, one page per table, by the loop below.
    std::map<uint32_t, std::vector<Bytes>> others;  // system table -> records, on pages 21 and up
    std::function<void(CatalogTask&)> check;
    // Only the last case changes it, to 21, so its page sits at slot 20 with a header that names
    // another page.
    uint32_t pageId = 20;  // the page lies at page 20 of the file
  };
  using engine::kUserTable;
  const Case kCases[] = {
      {"sysobjects: the six kinds are read, other kinds dropped",
       1,
       {C::ObjectRecord(101, kUserTable, 1, 1, "u"), C::ObjectRecord(102, engine::kSystemTable, 1, 1, "s"),
        C::ObjectRecord(103, engine::kView, 1, 0, "v"), C::ObjectRecord(104, engine::kProcedure, 1, 0, "p"),
        C::ObjectRecord(105, engine::kScalarFunction, 1, 0, "fn"), C::ObjectRecord(106, engine::kTrigger, 1, 0, "tr"),
        C::ObjectRecord(107, kPrimaryKey, 1, 0, "pk"), C::ObjectRecord(108, kDefault, 1, 0, "df"),
        C::ObjectRecord(109, engine::kInternalTable, 1, 1, "it"), C::ObjectRecord(110, kTableValuedFunction, 1, 1, "tf")},
       {{10, {C::UserRecord(1, "dbo")}}},
       [](CatalogTask& f) {
         // The primary key, default, internal table and table-valued function rows are dropped, so
         // six of the ten remain, in id order; the owner comes from the sysusers row of user 1.
         EXPECT_EQ(Ids(*f.task), (std::vector<uint32_t>{101, 102, 103, 104, 105, 106}));
         const ObjectInfo& u = *f.Find(101);
         EXPECT_EQ(u.type, kUserTable);
         EXPECT_EQ(Text(u.owner), "dbo");
         EXPECT_EQ(u.columns.size(), 1u);
         EXPECT_EQ(Text(u.name), "u");
       }},
      {"sysobjects: column counts up to 888; the first row of an id wins; a name is required",
       1,
       {C::ObjectRecord(201, kUserTable, 7, 888, "wide"), C::ObjectRecord(202, kUserTable, 1, 889, "too_wide"),
        C::ObjectRecord(201, kUserTable, 1, 2, "second"),
        SysRecord(42).U32(4, 203).U16(8, kUserTable).U16(14, 1).Build(),
        SysRecord(42).U32(4, 204).U16(8, kUserTable).U16(14, 1).Name("deleted").Ghost().Build()},
       {{10, {C::UserRecord(7, "seven"), C::UserRecord(1, "dbo")}}},
       [](CatalogTask& f) {
         // 202 (889 columns), the later row of 201, the nameless 203 and the ghost 204 are all
         // dropped; 201 keeps its first row, so its owner is user 7's "seven" and it gets 888
         // columns.
         EXPECT_EQ(Ids(*f.task), std::vector<uint32_t>{201});
         EXPECT_EQ(Text(f.Find(201)->name), "wide");
         EXPECT_EQ(Text(f.Find(201)->owner), "seven");
         EXPECT_EQ(f.Find(201)->columns.size(), 888u);
       }},
      {"sysindexes: index 0 or 1, first row wins, the name is the second variable column and a heap's only",
       2,
       {C::IndexRecord(501, 0, 7, "heap"), C::IndexRecord(502, 1, int64_t{1} << 40, "PK_x"),
        C::IndexRecord(503, 2, 5, "nonclustered"), C::IndexRecord(501, 1, 99, "later"),
        C::IndexRecord(506, 0, 2, "heap_too"),
        C::IndexRecord(504, 0, 3, std::nullopt),             // one variable column: no name
        SysRecord(82).U32(4, 505).U16(18, 1).Build()},       // no variable columns at all
       // A column row each: the tables come back from their columns, the
       // heaps named by their sysindexes rows. Those of 503 and 505 place
       // no column in a record, so only a sysindexes row could make them
       // tables.
       {{3,
         {C::ColumnRecord(501, 1, 56, 4, 4, "c"), C::ColumnRecord(502, 1, 56, 4, 4, "c"),
          C::ColumnRecord(503, 1, 56, 4, 0, "c"), C::ColumnRecord(504, 1, 56, 4, 4, "c"),
          C::ColumnRecord(505, 1, 56, 4, 0, "c"), C::ColumnRecord(506, 1, 56, 4, 4, "c")}}},
       [](CatalogTask& f) {
         // 501's first row (index 0, count 7, name "heap") wins over its later index-1 row with
         // 99; 502's count of 2^40 shows that counts past 32 bits are kept whole.
         EXPECT_EQ(f.Find(501)->catalogRowCount, 7);
         EXPECT_EQ(Text(f.Find(501)->name), "heap");
         EXPECT_EQ(f.Find(502)->catalogRowCount, int64_t{1} << 40);
         EXPECT_TRUE(f.Find(502)->name.empty()) << "a clustered index's name is not the table's";
         EXPECT_EQ(f.Find(503), nullptr) << "index 2 is not the table's storage: no table";
         EXPECT_EQ(f.Find(504)->catalogRowCount, 3);
         EXPECT_TRUE(f.Find(504)->name.empty()) << "the name of the row before must not carry over";
         EXPECT_EQ(f.Find(505), nullptr) << "a row without variable columns is not read: no table";
       }},
      {"syscolumns: every row kept (a later row of an id replaces an earlier one), column ids up to 888, table id 0 dropped",
       3,
       {C::ColumnRecord(601, 1, 56, 4, 4, "a"), C::ColumnRecord(601, 2, 167, 20, -1, "b", 257, 0),
        C::ColumnRecord(601, 3, 104, 1, 8, "c", 0, 5), C::ColumnRecord(601, 888, 56, 4, 12, "last"),
        C::ColumnRecord(601, 889, 56, 4, 16, "beyond"), C::ColumnRecord(601, 1, 56, 4, 4, "a_again"),
        C::ColumnRecord(0, 1, 56, 4, 4, "zeroed")},
       {{2, {C::IndexRecord(601, 1, 0, "PK_601")}}},
       [](CatalogTask& f) {
         // The row with column id 889 and the row of table id 0 add nothing; the column list
         // reaches 888 entries because the highest kept column id is 888, and the later row for
         // column 1 replaced "a".
         EXPECT_EQ(Ids(*f.task), std::vector<uint32_t>{601});
         const ObjectInfo& t = *f.Find(601);
         ASSERT_EQ(t.columns.size(), 888u);
         EXPECT_EQ(Text(t.columns[0].name), "a_again");
         const engine::ColumnInfo& b = t.columns[1];
         EXPECT_EQ(Text(b.name), "b");
         EXPECT_EQ(b.cid, 2u);
         EXPECT_EQ(b.xtype, 167);
         EXPECT_EQ(b.utype, 257u);
         EXPECT_EQ(b.length, 20);
         EXPECT_EQ(b.offset, -1);
         EXPECT_EQ(b.status, 1u);
         EXPECT_EQ(b.hid, 2u);
         EXPECT_TRUE(b.type.empty()) << "no systypes row names it";
         EXPECT_EQ(t.columns[2].bitposleaf, 5);
         EXPECT_EQ(Text(t.columns[887].name), "last");
       }},
      {"systypes: keyed by user type and system type, first row wins, user types recorded",
       4,
       {C::TypeRecord(167, 257, 11, "id"), C::TypeRecord(167, 167, 8000, "varchar"),
        C::TypeRecord(167, 257, 6, "tid_same_key")},
       {{3, {C::ColumnRecord(701, 1, 167, 11, -1, "a", 257), C::ColumnRecord(701, 2, 167, 20, -2, "b", 167),
             C::ColumnRecord(701, 3, 167, 20, -3, "c", 300)}},
        {2, {C::IndexRecord(701, 0, 0, std::nullopt)}}},
       [](CatalogTask& f) {
         // Column a's user type 257 takes the first systypes row's name "id", not "tid_same_key";
         // user type 300 has no row, so its name stays empty.
         const ObjectInfo& t = *f.Find(701);
         EXPECT_EQ(Text(t.columns[0].type), "id");
         EXPECT_EQ(Text(t.columns[1].type), "varchar");
         EXPECT_TRUE(t.columns[2].type.empty());
         // Three rows but two keys: the duplicate key (167, 257) adds no second user type, and
         // "id" gets its base type name from the row keyed (167, 167).
         ASSERT_EQ(f.task->userTypes.size(), 2u) << "every row is offered as a user type";
         EXPECT_EQ(f.task->userTypes.front().typeName, "id");
         EXPECT_EQ(f.task->userTypes.front().baseTypeName, "varchar");
         EXPECT_EQ(f.task->userTypes.front().length, 11);
       }},
      {"sysusers: first row of a user id wins",
       10,
       {C::UserRecord(5, "sales"), C::UserRecord(5, "later"), C::UserRecord(1, "dbo")},
       {{1, {C::ObjectRecord(801, kUserTable, 5, 1, "t5"), C::ObjectRecord(802, kUserTable, 1, 1, "t1")}}},
       [](CatalogTask& f) {
         // User 5's first row "sales" wins over "later"; the object rows on page 21 show which
         // owner name each user id got.
         EXPECT_EQ(Text(f.Find(801)->owner), "sales");
         EXPECT_EQ(Text(f.Find(802)->owner), "dbo");
       }},
      {"a page whose page id does not match its place gives nothing",
       1,
       {C::ObjectRecord(901, kUserTable, 1, 1, "u")},
       {},
       [](CatalogTask& f) { EXPECT_TRUE(f.task->objects.empty()); },
       21},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Page 20 holds the case's own table, whose header id may differ from 20; the other tables
    // follow on pages 21 and up.
    std::map<uint32_t, engine::Page> pages;
    pages[20] = SystemPage(c.pageId, c.systemTable, c.records);
    uint32_t page = 21;
    for (const auto& [table, records] : c.others) {
      pages[page] = SystemPage(page, table, records);
      ++page;
    }
    CatalogTask f;
    f.Build(2000, pages);
    c.check(f);
  }
}

// A record is placed so that exactly `space` bytes lie between its start and the slot array, and
// each case is run at minimum - 1 and at minimum. For example, the sysobjects record is taken at
// 44 bytes and dropped at 43.
TEST(Engine2000Test, RecordsNeedTheirTablesMinimumSpaceBeforeTheSlotArray) {
  // Records with short fixed parts that still hold every field read, placed
  // so that exactly `space` bytes lie between their start and the slot array;
  // records of other tables (page 21) show whether the record was taken.
  struct Case {
    const char* table;
    uint32_t systemTable;
    Bytes record;
    uint32_t minimum;
    std::map<uint32_t, Bytes> other;
    std::function<bool(CatalogTask&)> taken;
  };
  // Tables known from their column rows need a sysindexes row (storage) to be built.
  const Case kCases[] = {
      {"sysobjects", 1, C::ObjectRecord(801, engine::kUserTable, 1, 1, "t", 16), 44, {},
       [](CatalogTask& f) { return f.Find(801) != nullptr; }},
      {"sysindexes", 2, C::IndexRecord(802, 1, 5, "i", 52), 82, {{3, C::ColumnRecord(802, 1, 56, 4, 4, "c")}},
       [](CatalogTask& f) { return f.Find(802) != nullptr && f.Find(802)->catalogRowCount == 5; }},
      {"syscolumns", 3, C::ColumnRecord(803, 1, 56, 4, 4, "c", 0, 0, 22), 46, {{2, C::IndexRecord(803, 1, 0, "i")}},
       [](CatalogTask& f) { return f.Find(803) != nullptr; }},
      {"systypes", 4, C::TypeRecord(56, 300, 4, "t", 10), 28,
       {{3, C::ColumnRecord(804, 1, 56, 4, 4, "c", 300)}, {2, C::IndexRecord(804, 1, 0, "i")}},
       [](CatalogTask& f) { return Text(f.Find(804)->columns[0].type) == "t"; }},
      {"sysusers", 10, C::UserRecord(9, "u", 6), 26, {{1, C::ObjectRecord(805, engine::kUserTable, 9, 1, "t")}},
       [](CatalogTask& f) { return Text(f.Find(805)->owner) == "u"; }},
  };
  for (const Case& c : kCases) {
    // The record must be shorter than the smaller space. Otherwise a drop at minimum - 1 could
    // come from the record running into the slot array rather than from the minimum-space rule.
    ASSERT_LT(c.record.size(), c.minimum - 1) << c.table;
    for (uint32_t space : {c.minimum - 1, c.minimum}) {
      SCOPED_TRACE(testing::Message() << c.table << " space " << space);
      PageBuilder b;
      b.PageId(20).ObjectId(c.systemTable).IndexId(0);
      // The record's start offset: kPageSize minus the 2 bytes of its one slot entry minus
      // `space`. With space 44 the gap up to the slot array is exactly 44 bytes.
      b.AddRecordAt(static_cast<uint16_t>(engine::kPageSize - 2 - space), c.record);
      std::map<uint32_t, engine::Page> pages{{20, b.Build()}};
      uint32_t page = 21;
      // Each helper record sits alone on its own page from 21 on; the comma operator moves on to
      // the next page number in the same statement.
      for (const auto& [table, record] : c.other) pages[page] = SystemPage(page, table, {record}), ++page;
      CatalogTask f;
      f.Build(2000, pages);
      // The record counts only when the gap is at least the table's minimum, as the taken check of
      // each case shows.
      EXPECT_EQ(c.taken(f), space >= c.minimum);
    }
  }
}

// "authors" owned by user 5 "sales", with a column of the user type "id"
// (varchar(11)), a clustered index and 23 rows recorded; "jobs" owned by
// user 7, who has no sysusers row; a view owned by "sales".
Catalog2000Builder PubsLike() {
  // Owner 5 has a sysusers row and owner 7 does not, so one table gets a named owner and the other
  // gets none; authors also carries a clustered index name that must not become its name.
  Catalog2000Builder b;
  b.User(5, "sales")
      .UserType("id", 167, 257, 11)
      .Table({2000,
              "authors",
              {{"au_id", 167, 11, -1, 257}, {"phone", 175, 12, 4}, {"contract", 104, 1, 16, 0, 0}},
              23,
              5,
              engine::kUserTable,
              "UPKCL_auidind"})
      .Table({1500, "jobs", {{"job_id", 52, 2, 4}, {"job_desc", 167, 50, -1}}, 14, 7})
      .Module(1800, engine::kView, "titleview", 5);
  return b;
}

TEST(Engine2000Test, BuildsObjectsWithOwnersColumnsAndTypeNames) {
  std::map<uint32_t, engine::Page> pages;
  PubsLike().AddPages(pages, 20);
  CatalogTask f;
  f.Build(2000, pages);
  // The view 1800 sits between the two tables, showing that objects of every kind share one list
  // ordered by object id.
  EXPECT_EQ(Ids(*f.task), (std::vector<uint32_t>{1500, 1800, 2000})) << "ascending object id";

  ObjectInfo* authors = f.Find(2000);
  ASSERT_NE(authors, nullptr);
  EXPECT_EQ(authors->type, engine::kUserTable);
  EXPECT_EQ(Text(authors->name), "authors") << "the index name is only for nameless objects";
  EXPECT_EQ(Text(authors->owner), "sales");
  EXPECT_EQ(authors->catalogRowCount, 23);
  // 2000 objects carry no rowset id and no allocation units; storage comes from their sysindexes
  // row alone.
  EXPECT_EQ(authors->rowsetId, 0);
  EXPECT_TRUE(authors->allocUnits.empty());
  ASSERT_EQ(authors->columns.size(), 3u);
  struct Expected {
    const char* name;
    const char* type;
    uint8_t xtype;
    uint16_t length;
    int16_t offset;
  };
  const Expected kColumns[] = {
      {"au_id", "id", 167, 11, -1}, {"phone", "char", 175, 12, 4}, {"contract", "bit", 104, 1, 16}};
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(kColumns[i].name);
    const engine::ColumnInfo& c = authors->columns[i];
    EXPECT_EQ(Text(c.name), kColumns[i].name);
    EXPECT_EQ(Text(c.type), kColumns[i].type);
    EXPECT_EQ(c.xtype, kColumns[i].xtype);
    EXPECT_EQ(c.length, kColumns[i].length);
    EXPECT_EQ(c.offset, kColumns[i].offset);
    EXPECT_EQ(c.cid, i + 1);
    EXPECT_EQ(c.hid, i + 1);
  }
  ASSERT_EQ(f.task->userTypes.size(), 1u);
  EXPECT_EQ(f.task->userTypes.front().typeName, "id");

  ObjectInfo* jobs = f.Find(1500);
  ASSERT_NE(jobs, nullptr);
  EXPECT_TRUE(jobs->owner.empty()) << "no sysusers row for user 7";
  EXPECT_EQ(jobs->catalogRowCount, 14);
  EXPECT_EQ(jobs->columns.size(), 2u);

  ObjectInfo* view = f.Find(1800);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->type, engine::kView);
  EXPECT_EQ(Text(view->owner), "sales");
  EXPECT_TRUE(view->columns.empty());
  // A view has no sysindexes row, so its catalog row count stays -1 and it gets no column list.
  EXPECT_EQ(view->catalogRowCount, -1);
}

TEST(Engine2000Test, TheReferenceSetIsReadFromTheReferenceFilesIntoTheReferenceList) {
  std::map<uint32_t, engine::Page> pages;
  PubsLike().AddPages(pages, 20);
  CatalogTask f;
  // The damaged file is 64 empty pages; all the pages of PubsLike go into the reference file
  // written next.
  f.Prepare(2000, {}, 64);  // the damaged file holds nothing
  ASSERT_TRUE(WriteDataFile(f.dir.File("ref.mdf"), pages, 64));
  engine::DataFileEntry ref;
  ref.path = f.dir.File("ref.mdf");
  ref.fileId = 1;
  f.task->referenceFiles.push_back(std::move(ref));
  ASSERT_TRUE(f.task->OpenTaskFiles());
  // The engine is driven directly, so only the reference passes run: they fill referenceObjects
  // and must leave objects empty.
  CEngine2000 e(*f.task);
  e.Run(RunMode::Reference);
  e.BuildObjects(RunMode::Reference);
  EXPECT_TRUE(f.task->objects.empty());
  std::vector<std::string> names;
  for (const ObjectInfo& o : f.task->referenceObjects) names.push_back(Text(o.name));
  // The reference list is in ascending object id order: 1500, 1800, 2000.
  EXPECT_EQ(names, (std::vector<std::string>{"jobs", "titleview", "authors"}));
  // One Info line for the scan and one for the parse, in that order, and no other Info line.
  EXPECT_EQ(f.status.Texts(engine::TaskStatusCode::Info),
            (std::vector<std::string>{"正在扫描参照数据库文件...", "正在解析参照数据库文件..."}));
}

TEST(Engine2000Test, LeftoverColumnRowsBecomeNamelessTablesOnlyWhereStorageOrRecordOffsetsShowATable) {
  std::map<uint32_t, engine::Page> pages;
  Catalog2000Builder()
      .Table({3000, "three", {{"a", 56, 4, 4}, {"b", 56, 4, 8}, {"c", 56, 4, 12}}})
      .Extra(3, C::ColumnRecord(3000, 5, 56, 4, 16, "e"))            // beyond the column count of 3
      .Module(1001, engine::kView, "v")
      .Extra(3, C::ColumnRecord(1001, 1, 56, 4, 0, "view_column"))
      .Module(1002, engine::kProcedure, "p")
      .Extra(3, C::ColumnRecord(1002, 1, 56, 4, 0, "@param"))
      .Extra(1, C::ObjectRecord(1003, kTableValuedFunction, 1, 1, "tvf"))
      .Extra(3, C::ColumnRecord(1003, 1, 56, 4, 4, "tvf_column"))
      // Their sysobjects rows are lost: a view's columns and a procedure's
      // parameter (no sysindexes row, no pages; as in the real files, no
      // offset in a record)...
      .Extra(3, C::ColumnRecord(1004, 1, 56, 4, 0, "lost_view_column"))
      .Extra(3, C::ColumnRecord(1005, 1, 56, 4, 0, "@lost_param"))
      // ... a table whose sysindexes row and pages are lost too: its
      // columns lie at offsets in its records...
      .Extra(3, C::ColumnRecord(1006, 1, 56, 4, 4, "lost_table_column"))
      // ... a table with a clustered index, whose row carries the index's name...
      .Extra(3, C::ColumnRecord(977, 2, 167, 10, -1, "label"))
      .Extra(3, C::ColumnRecord(977, 1, 56, 4, 4, "key"))
      .Extra(2, C::IndexRecord(977, 1, 5, "PK_977"))
      // ... a heap, whose row carries the table's name...
      .Extra(3, C::ColumnRecord(978, 3, 56, 4, 4, "x"))
      .Extra(2, C::IndexRecord(978, 0, 12, "lost_table"))
      // ... and a table whose sysindexes row is lost too: its data pages
      // carry its id.
      .Extra(3, C::ColumnRecord(979, 1, 56, 4, 4, "n"))
      .Extra(3, C::ColumnRecord(5, 1, 56, 4, 4, "system_column"))    // a system table's (id below 100)
      .Extra(2, C::IndexRecord(5, 1, 0, "sysclustered"))
      .Extra(3, C::ColumnRecord(0, 1, 56, 4, 4, "zeroed"))
      .AddPages(pages, 20);
  // A data page at page 40 whose header carries object id 979 is the only sign of table 979; its
  // one record holds a single fixed 4-byte value.
  pages[40] = Page2000(40, 979, {RecordBuilder().FixedU32(1).Columns(1).Build()});
  CatalogTask f;
  f.Build(2000, pages);
  // A view or procedure whose sysobjects row survives is listed once as itself, and its column
  // rows add no second object.
  EXPECT_EQ(f.CountOf(1001), 1) << "a view's columns are no table";
  EXPECT_EQ(f.CountOf(1002), 1) << "a procedure's parameters are no table";
  EXPECT_EQ(f.CountOf(1003), 0) << "a table-valued function has no storage: its columns are no table";
  // Columns at offset 0 with no storage and no object row look like a module's columns, so 1004
  // and 1005 give nothing. 1006 has a record offset (4) and becomes a table without storage, with
  // its catalog count marked lost.
  EXPECT_EQ(f.CountOf(1004), 0) << "a lost view's columns are no table";
  EXPECT_EQ(f.CountOf(1005), 0) << "a lost procedure's parameters are no table";
  EXPECT_EQ(f.CountOf(1006), 1) << "a lost table's columns are one, without storage too";
  ASSERT_NE(f.Find(1006), nullptr);
  EXPECT_TRUE(f.Find(1006)->catalogCountLost);
  EXPECT_EQ(f.CountOf(0), 0) << "zeroed column rows are no table";
  EXPECT_EQ(f.CountOf(3000), 1);
  // Column id 5 lies beyond the three columns its row defines, so table 3000 keeps three.
  EXPECT_EQ(f.Find(3000)->columns.size(), 3u);

  ObjectInfo* paged = f.Find(979);
  ASSERT_NE(paged, nullptr) << "data pages of its own are storage";
  EXPECT_EQ(paged->type, engine::kUserTable);
  EXPECT_TRUE(paged->name.empty());

  ObjectInfo* system = f.Find(5);
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->type, engine::kSystemTable);
  EXPECT_TRUE(system->name.empty()) << "a clustered index's name is not the table's";

  ObjectInfo* lost = f.Find(977);
  ASSERT_NE(lost, nullptr);
  EXPECT_EQ(lost->type, engine::kUserTable);
  EXPECT_TRUE(lost->name.empty()) << "a clustered index's name is not the table's";
  EXPECT_TRUE(lost->owner.empty());
  EXPECT_EQ(lost->catalogRowCount, 5);
  ASSERT_EQ(lost->columns.size(), 2u);
  // The columns come out in column id order, "key" before "label", although "label"'s row was
  // added first.
  EXPECT_EQ(Text(lost->columns[0].name), "key");
  EXPECT_EQ(Text(lost->columns[0].type), "int");
  EXPECT_EQ(lost->columns[0].hid, 1u);
  EXPECT_EQ(Text(lost->columns[1].name), "label");
  EXPECT_EQ(Text(lost->columns[1].type), "varchar");
  EXPECT_EQ(lost->columns[1].offset, -1);

  ObjectInfo* named = f.Find(978);
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(Text(named->name), "lost_table") << "named by its sysindexes row";
  EXPECT_EQ(named->catalogRowCount, 12);
  // Only column id 3 has a row, so ids 1 and 2 become empty entries with xtype 0 to keep each
  // column at its index.
  ASSERT_EQ(named->columns.size(), 3u) << "as many columns as its highest column id";
  EXPECT_TRUE(named->columns[0].name.empty());
  EXPECT_EQ(named->columns[0].xtype, 0);
  EXPECT_EQ(Text(named->columns[2].name), "x");
}

// User ids 3 and 4 keep their fixed names without sysusers rows; the
// objects of ids 5 and 6, whose rows are lost, are shown under dbo and said
// in one line, with the name one of them shares with a table of dbo.
TEST(Engine2000Test, OwnersOfFixedIdsKeepTheirNamesAndObjectsOfLostOnesAreSaid) {
  std::map<uint32_t, engine::Page> pages;
  Table2000 lost{1003, "a", {{"x", 56, 4, 4}}};
  lost.ownerId = 5;
  Table2000 schemaViews{1004, "b", {{"x", 56, 4, 4}}};
  schemaViews.ownerId = 3;
  Table2000 functions{1005, "c", {{"x", 56, 4, 4}}};
  functions.ownerId = 4;
  Catalog2000Builder()
      .Table({1001, "a", {{"x", 56, 4, 4}}})
      .Table(lost)
      .Table(schemaViews)
      .Table(functions)
      .Module(1006, engine::kView, "v", 6)
      .AddPages(pages, 20);
  CatalogTask f;
  // Open, unlike Build, also fills in lost owners and reports them in the status lines checked
  // below.
  f.Open(2000, pages);
  std::vector<std::string> names;
  for (const ObjectInfo& o : f.task->objects) names.push_back(engine::QualifiedName(o));
  // The objects are in ascending id order, so the two dbo.a entries are 1001 and then 1003.
  EXPECT_EQ(names, (std::vector<std::string>{"dbo.a", "dbo.a", "INFORMATION_SCHEMA.b", "system_function_schema.c",
                                             "dbo.v"}));
  EXPECT_EQ(f.status.Errors(),
            std::vector<std::string>{"所有者名已丢失 (sysusers 中没有其记录) 的用户ID 5, 6: 其对象 2 个显示在 dbo 下: "
                                     "dbo.a, dbo.v; dbo.a 是多个对象的显示名 (对象ID 1001, 1003); "
                                     "给出参照文件 (同结构的完好数据库) 可找回参照文件中有的所有者名"});
}

TEST(Engine2000Test, PostPhaseNamesLostTablesAndKeepsCatalogOffsets) {
  std::map<uint32_t, engine::Page> pages;
  Catalog2000Builder()
      .Table({3000, "t", {{"computed", 56, 4, 0}, {"v", 167, 10, -1}}})
      .Extra(3, C::ColumnRecord(977, 1, 56, 4, 0, "key"))
      .Extra(2, C::IndexRecord(977, 1, 0, "PK_977"))
      .AddPages(pages, 20);
  CatalogTask f;
  // Open names the object with no sysobjects row by its id, types it kNameLost and gives it dbo,
  // where Build in the test above left the name and owner empty.
  f.Open(2000, pages);
  EXPECT_EQ(f.status.Errors(), (std::vector<std::string>{"对象行已丢失的表 1 个按对象ID列在隐藏对象中 (名为 dbo.对象ID): "
                                                         "给出参照文件 (同结构的完好数据库) 可找回参照文件中有的名字"}));
  ObjectInfo* t = f.Find(3000);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Text(t->owner), "dbo");
  ASSERT_EQ(t->columns.size(), 2u);
  // Offset 0 is kept for 2000 tables rather than being worked out from the record layout.
  EXPECT_EQ(t->columns[0].offset, 0) << "2000 tables keep the offsets of their syscolumns rows";
  EXPECT_EQ(t->columns[0].hid, 1u);
  EXPECT_EQ(t->columns[1].offset, -1);
  ObjectInfo* lost = f.Find(977);
  ASSERT_NE(lost, nullptr);
  EXPECT_EQ(lost->type, engine::kNameLost);
  EXPECT_EQ(Text(lost->name), "977");
  EXPECT_EQ(Text(lost->owner), "dbo");
  EXPECT_EQ(lost->columns[0].offset, 0);
}

// The sysobjects page is lost: authors (a clustered index) is known by its
// sysindexes row of index 1, which carries the index's name; jobs (a heap) by
// its row of index 0, which carries the table's; the view by its columns
// only; sysindexes itself (object id 2) by its own row, and named by its
// fixed object id.
TEST(Engine2000Test, TablesWhoseObjectRowIsLostComeBackOnceUnderTheirOwnNames) {
  std::map<uint32_t, engine::Page> intact;
  PubsLike()
      .Extra(3, C::ColumnRecord(1800, 1, 167, 40, 0, "title"))                 // the view's column
      .Extra(1, C::ObjectRecord(2, engine::kSystemTable, 1, 1, "sysindexes"))
      .Extra(3, C::ColumnRecord(2, 1, 56, 4, 4, "id"))
      .Extra(2, C::IndexRecord(2, 1, 50, "sysindexes"))
      .AddPages(intact, 20);
  // One data record for authors (object 2000) on page 40, so both runs below must count exactly
  // one row for it.
  intact[40] = Page2000(40, 2000, {RecordBuilder().Fixed(Bytes(12, 'x')).FixedU8(1).Columns(3).Var({'1'}).Build()});
  std::map<uint32_t, engine::Page> damaged = intact;
  // Only the first page whose header carries object id 1 is removed; PubsLike's sysobjects rows
  // are expected to fit on that one page.
  for (auto it = damaged.begin(); it != damaged.end(); ++it) {
    if (engine::PageObjectId(it->second) == 1) {
      damaged.erase(it);
      break;
    }
  }
  struct Expected {
    uint32_t id;
    uint16_t type;
    const char* name;
  };
  struct Case {
    const char* name;
    bool reference;
    std::vector<Expected> objects;  // every object of the damaged list, in list order
  };
  // Without a reference the view vanishes, since its one column at offset 0 shows no table. With
  // one, the four objects come back; the listed order puts the view after 2000, not in id order.
  const Case kCases[] = {
      {"without a reference: lost names, the heap and the system table named",
       false,
       {{2, engine::kSystemTable, "sysindexes"}, {1500, engine::kUserTable, "jobs"}, {2000, engine::kNameLost, "2000"}}},
      {"with the intact file as reference: each under its name, once",
       true,
       {{2, engine::kSystemTable, "sysindexes"},
        {1500, engine::kUserTable, "jobs"},
        {2000, engine::kUserTable, "authors"},
        {1800, engine::kView, "titleview"}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CatalogTask f;
    if (c.reference) f.OpenWithReference(2000, damaged, intact);
    else f.Open(2000, damaged);
    std::vector<std::tuple<uint32_t, uint16_t, std::string>> got, want;
    for (const ObjectInfo& o : f.task->objects) got.emplace_back(o.objectId, o.type, Text(o.name));
    for (const Expected& e : c.objects) want.emplace_back(e.id, e.type, e.name);
    EXPECT_EQ(got, want);
    ObjectInfo* authors = f.Find(2000);
    ASSERT_NE(authors, nullptr);
    // The row count comes from the data page, so it is the same with or without the reference.
    EXPECT_EQ(authors->recordCount, 1);
  }
}

}  // namespace

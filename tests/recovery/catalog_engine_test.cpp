#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <tuple>

#include "engine/catalog_engine.h"
#include "engine/render.h"
#include "engine/task_context.h"
#include "platform/text.h"
#include "support/catalog_builder.h"
#include "support/catalog_builder_2000.h"
#include "support/catalog_task.h"

namespace {

using namespace testing_support;
using engine::ObjectInfo;

std::string Text(const engine::NameBuffer& b) { return platform::Utf16LeToUtf8(b); }

// The error line's words for a table whose column positions were worked out
// from column order.
constexpr const char* kWorkedOut =
    "列位置已丢失, 按列的顺序推算, 不能确定 (同长度的列可能互换了位置; 用添加表信息给出表的定义可读出确定的值)";

// The "Widget" table: id int, name varchar(20), flag bit; its pages carry
// object id 0x99 in allocation unit 256.
TableDef Widget() {
  return {1000, "Widget",
          {{"id", 56, 4, 4, 1}, {"name", 167, 20, -1, 2}, {"flag", 104, 1, 8, 3, 0}},
          0x99, 2};
}

Bytes WidgetRow(uint32_t id, const std::string& name, bool flag, uint8_t type = 0) {
  return RecordBuilder().Type(type).FixedU32(id).FixedU8(flag ? 1 : 0).Columns(3).Var(Bytes(name.begin(), name.end())).Build();
}

using EngineFixture = CatalogTask;

TEST(CatalogEngineTest, RebuildsTablesColumnsOwnersAndCounts) {
  for (int version : {2005, 2008, 2012, 2014, 2016}) {
    SCOPED_TRACE(version);
    std::map<uint32_t, engine::Page> pages;
    CatalogBuilder(version, "sales").Table(Widget()).Module(1001, engine::kView, "WidgetView").AddPages(pages, 20);
    pages[40] = UserDataPage(40, 0x99, {WidgetRow(1, "bolt", true), WidgetRow(2, "nut", false)});
    pages[41] = UserDataPage(41, 0x99, {WidgetRow(3, "gone", true, engine::kGhostDataRecord)});
    EngineFixture f;
    f.Open(version, pages);
    ASSERT_EQ(f.task->objects.size(), 2u);
    ObjectInfo* w = f.Find(1000);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->type, engine::kUserTable);
    EXPECT_EQ(Text(w->name), "Widget");
    EXPECT_EQ(Text(w->owner), "sales");
    EXPECT_EQ(w->catalogRowCount, 2);
    EXPECT_EQ(w->rowsetId, int64_t(CatalogBuilder::RowsetId(1000)));
    EXPECT_EQ(w->allocUnits, std::list<int64_t>{int64_t(AllocUnitKey(256, 0x99))});
    EXPECT_EQ(w->recordCount, 3) << "live and deleted (ghost) rows are counted";
    EXPECT_EQ(w->dataPageCount, 2);
    ASSERT_EQ(w->columns.size(), 3u);
    const engine::ColumnInfo& name = w->columns[1];
    EXPECT_EQ(Text(name.name), "name");
    EXPECT_EQ(Text(name.type), "varchar");
    EXPECT_EQ(name.offset, -1);
    EXPECT_EQ(name.hid, 2u);
    EXPECT_EQ(name.length, 20);
    EXPECT_EQ(w->columns[2].offset, 8);
    ObjectInfo* v = f.Find(1001);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->type, engine::kView);
    EXPECT_TRUE(v->columns.empty());
    EXPECT_EQ(Text(v->owner), "sales");
    EXPECT_EQ(w->ghostRecords, 1);
    // The status lines of the run frame, in order, and the deleted row shown
    // beyond the catalog's count.
    EXPECT_EQ(f.status.Texts(engine::TaskStatusCode::Info),
              (std::vector<std::string>{"正在扫描故障数据库文件...", "正在解析故障数据库文件...",
                                        "[sales.Widget] 找到记录 3 条, 多于目录记录数 2: 其中已删除的记录 1 条, 也作为记录显示"}));
    EXPECT_TRUE(f.status.Errors().empty());
  }
}

TEST(CatalogEngineTest, OrphanColumnRowsBecomeNamelessTablesButParametersDoNot) {
  for (int version : {2005, 2012}) {
    SCOPED_TRACE(version);
    std::map<uint32_t, engine::Page> pages;
    CatalogBuilder(version)
        .Table(Widget())
        .Module(1001, engine::kProcedure, "AddWidget")
        .Extra(41, CatalogBuilder::ColParRecord(1001, 1, 56, 4, "@id"))      // a procedure's parameter
        .Extra(41, CatalogBuilder::ColParRecord(977, 2, 167, 10, "label"))   // its table's catalog row is lost
        .Extra(41, CatalogBuilder::ColParRecord(977, 1, 56, 4, "key"))
        .Extra(5, CatalogBuilder::RowsetRecord(CatalogBuilder::RowsetId(977), 977, 4))  // its rowset is known
        .Extra(41, CatalogBuilder::ColParRecord(0, 1, 56, 4, "junk"))        // a zeroed record's object id
        // Objects whose catalog rows are lost and that have no rowset: a
        // view's columns, a function's parameter. They are no table.
        .Extra(41, CatalogBuilder::ColParRecord(1101, 1, 56, 4, "view_column"))
        .Extra(41, CatalogBuilder::ColParRecord(1102, 1, 56, 4, "@param"))
        // System base tables' columns (object id below 100): system tables.
        // The table of module texts takes its fixed name; one the engine
        // does not read is named by its id.
        .Extra(41, CatalogBuilder::ColParRecord(60, 1, 56, 4, "status"))
        .Extra(5, CatalogBuilder::RowsetRecord(CatalogBuilder::RowsetId(60), 60, 0))
        .Extra(41, CatalogBuilder::ColParRecord(91, 1, 56, 4, "id"))
        .Extra(5, CatalogBuilder::RowsetRecord(CatalogBuilder::RowsetId(91), 91, 0))
        .AddPages(pages, 20);
    EngineFixture f;
    f.Open(version, pages);
    EXPECT_EQ(f.Find(1001, engine::kUserTable), nullptr);
    EXPECT_EQ(f.Find(0), nullptr);
    EXPECT_EQ(f.Find(1101), nullptr) << "no rowset: a view's columns";
    EXPECT_EQ(f.Find(1102), nullptr) << "no rowset: a function's parameters";
    ObjectInfo* texts = f.Find(60);
    ASSERT_NE(texts, nullptr);
    EXPECT_EQ(texts->type, engine::kSystemTable);
    EXPECT_EQ(engine::QualifiedName(*texts), "sys.sysobjvalues");
    ObjectInfo* system = f.Find(91);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->type, engine::kSystemTable);
    EXPECT_EQ(engine::QualifiedName(*system), "dbo.91");
    ObjectInfo* orphan = f.Find(977);
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(orphan->type, engine::kNameLost);
    EXPECT_EQ(Text(orphan->name), "977");
    EXPECT_EQ(Text(orphan->owner), "dbo");
    ASSERT_EQ(orphan->columns.size(), 2u);
    EXPECT_EQ(Text(orphan->columns[0].name), "key");
    EXPECT_EQ(Text(orphan->columns[0].type), "int");
    // No catalog positions: computed from the types.
    EXPECT_EQ(orphan->columns[0].offset, 4);
    EXPECT_EQ(orphan->columns[1].offset, -1);
    EXPECT_EQ(orphan->columns[1].hid, 2u);
    EXPECT_EQ(orphan->catalogRowCount, 4);
  }
}

// A catalog without a single object row (every table known from its column
// rows alone) is lost: an error line says so, and the nameless tables stay
// so that their rows can still be read.
TEST(CatalogEngineTest, ColumnRowsWithoutObjectRowsAreNoCatalog) {
  for (int version : {2000, 2005, 2012}) {
    SCOPED_TRACE(version);
    std::map<uint32_t, engine::Page> pages;
    if (version == 2000)
      Catalog2000Builder()
          .Extra(3, Catalog2000Builder::ColumnRecord(977, 1, 56, 4, 4, "key"))
          .Extra(2, Catalog2000Builder::IndexRecord(977, 1, 0, "PK_977"))  // its storage
          .AddPages(pages, 20);
    else
      CatalogBuilder(version)
          .Extra(41, CatalogBuilder::ColParRecord(977, 1, 56, 4, "key"))
          .Extra(5, CatalogBuilder::RowsetRecord(CatalogBuilder::RowsetId(977), 977, 0))  // its storage
          .AddPages(pages, 20);
    EngineFixture f;
    f.Prepare(version, pages);
    EXPECT_TRUE(f.task->OpenTask());
    std::vector<std::string> errors{"没有找到数据库目录(系统表): 给出参照文件 (同结构的完好数据库) 可按其目录读出表 -> " + f.dir.File("db.mdf"),
                                    "对象行已丢失的表 1 个按对象ID列在隐藏对象中 (名为 dbo.对象ID): "
                                    "给出参照文件 (同结构的完好数据库) 可找回参照文件中有的名字"};
    // 2005 and later: no position row either, so the position is worked out;
    // and no allocation unit, of a table its rowset calls empty.
    if (version != 2000) {
      errors.push_back("[dbo.977] " + std::string(kWorkedOut));
      errors.push_back(
          "[dbo.977] 目录中没有表的分配单元 (sysallocunits 中没有表的行集的记录); 目录记录表中没有记录, "
          "没有按表定义查找其数据页");
    }
    EXPECT_EQ(f.status.Errors(), errors);
    ASSERT_NE(f.Find(977), nullptr);
    EXPECT_EQ(f.Find(977)->type, engine::kNameLost);
  }
}

// The size of a data file whose file-header page records none comes from the
// catalog's file rows (sysdbfiles in 2005, sysprufiles from 2008): a file
// shorter than that is said to be cut. The header page, where it records a
// size, is the one believed.
TEST(CatalogEngineTest, TheCatalogsFileRowsGiveTheSizeAHeaderPageDoesNotRecord) {
  struct FileRow {
    uint32_t fileId;
    uint8_t fileType;  // 0 data, 1 log
    uint32_t pages;
  };
  struct Case {
    const char* name;
    std::optional<uint32_t> headerPages;
    std::vector<FileRow> rows;
    bool cut;
  };
  const Case kCases[] = {
      {"the catalog records 80 pages", std::nullopt, {{2, 1, 500}, {1, 0, 80}}, true},
      {"the catalog records the file's 64 pages", std::nullopt, {{1, 0, 64}}, false},
      {"the header page records 64 pages", 64, {{1, 0, 80}}, false},
      {"only the log's row records more", std::nullopt, {{1, 1, 80}, {2, 1, 80}}, false},
      {"no file row", std::nullopt, {}, false},
  };
  for (int version : {2005, 2008, 2016}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::to_string(version) + ": " + c.name);
      TableDef empty = Widget();
      empty.rowCount = 0;
      CatalogBuilder catalog(version);
      catalog.Table(empty);
      for (const FileRow& r : c.rows) {
        if (version == 2005)
          catalog.Extra(76, SysRecord(53).U32(8, r.fileId).U32(20, r.pages).U8(52, r.fileType).Build());
        else
          catalog.Extra(24, SysRecord(26).U32(8, r.fileId).U8(20, r.fileType).U32(22, r.pages).Build());
      }
      std::map<uint32_t, engine::Page> pages;
      catalog.AddPages(pages, 20);
      pages[0] = FileHeaderPage(1, c.headerPages);
      EngineFixture f;
      f.Open(version, pages, 64);
      std::vector<std::string> want;
      if (c.cut)
        want.push_back("文件被截断: 数据库目录记录 80 页 (655360 字节), 文件只有 524288 字节 -> " + f.dir.File("db.mdf"));
      EXPECT_EQ(f.status.Errors(), want);
      EXPECT_NE(f.Find(1000), nullptr);
    }
  }
}

TEST(CatalogEngineTest, SystemTableRecordRules) {
  // sysschobjs: column counts up to 888, only the known kinds; syscolpars:
  // column ids up to 888, not both status bits 0x10 and 0x80.
  std::map<uint32_t, engine::Page> pages;
  CatalogBuilder(2005)
      .Extra(34, CatalogBuilder::SchObjRecord(2001, engine::kUserTable, 888, "wide"))
      .Extra(34, CatalogBuilder::SchObjRecord(2002, engine::kUserTable, 889, "too_wide"))
      .Extra(34, CatalogBuilder::SchObjRecord(2003, 0x4654 /* 'TF' */, 1, "tvf"))
      .Extra(34, CatalogBuilder::SchObjRecord(2004, engine::kInternalTable, 1, "internal"))
      .Extra(34, CatalogBuilder::SchObjRecord(2001, engine::kUserTable, 1, "second_row_same_id"))
      .Extra(41, CatalogBuilder::ColParRecord(2001, 888, 56, 4, "last"))
      .Extra(41, CatalogBuilder::ColParRecord(2001, 889, 56, 4, "beyond"))
      .Extra(41, CatalogBuilder::ColParRecord(2001, 1, 56, 4, "both_bits", 0x90))
      .Extra(41, CatalogBuilder::ColParRecord(2001, 2, 56, 4, "bit_0x10", 0x10))
      .AddPages(pages, 20);
  EngineFixture f;
  f.Open(2005, pages);
  ObjectInfo* wide = f.Find(2001);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(Text(wide->name), "wide") << "the first row of an id wins";
  ASSERT_EQ(wide->columns.size(), 888u);
  EXPECT_EQ(Text(wide->columns[887].name), "last");
  EXPECT_TRUE(wide->columns[0].name.empty());
  EXPECT_EQ(Text(wide->columns[1].name), "bit_0x10");
  EXPECT_EQ(f.Find(2002), nullptr);
  EXPECT_EQ(f.Find(2003), nullptr);
  EXPECT_EQ(f.Find(2004), nullptr) << "2005 has no internal tables";
}

// Where a column lies in the record comes from the rowset column row of its
// column id: its null bit (the record's null-bitmap position), else (2008+:
// null bit 0 or beyond the column count) its hobt column id. Gadget lost its
// column 3 (dropped, the table rebuilt), so its column ids 1, 2, 4 are not
// its positions in the record: name is the record's second column, qty its
// third. Its clustered index is on name, which therefore has hobt column 1.
TEST(CatalogEngineTest, ColumnPositionsAreTheRowsetColumnsNotTheColumnIds) {
  for (int version : {2005, 2008, 2012}) {
    SCOPED_TRACE(version);
    const uint8_t qtyNullBit = version == 2005 ? 3 : 0;  // 2005 keeps the null bit only
    std::map<uint32_t, engine::Page> pages;
    CatalogBuilder(version)
        .Table({1200,
                "Gadget",
                {{"id", 56, 4, 4, 1, 0, 0, 1, 2},
                 {"name", 167, 20, -1, 2, 0, 0, 2, 1},
                 {"qty", 56, 4, 8, qtyNullBit, 0, 0, 4, 3}},
                0x9A,
                2})
        .AddPages(pages, 20);
    auto record = [](uint32_t id, const std::string& name, uint32_t qty) {
      RecordBuilder b;
      b.FixedU32(id).FixedU32(qty).Columns(3);
      if (name.empty()) b.Null(2).Var({});
      else b.Var(Bytes(name.begin(), name.end()));
      return b.Build();
    };
    pages[40] = UserDataPage(40, 0x9A, {record(1, "bolt", 10), record(2, "", 20)});
    EngineFixture f;
    f.Open(version, pages);
    ObjectInfo* g = f.Find(1200);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->columns.size(), 4u) << "as many slots as the highest column id";
    struct Expected {
      const char* name;
      uint32_t hid;
      int16_t offset;
    };
    const Expected kColumns[] = {{"id", 1, 4}, {"name", 2, -1}, {"", 0, 0}, {"qty", 3, 8}};
    for (size_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(Text(g->columns[i].name), kColumns[i].name);
      EXPECT_EQ(g->columns[i].hid, kColumns[i].hid);
      EXPECT_EQ(g->columns[i].offset, kColumns[i].offset);
    }
    engine::RowReadCursor cursor;
    f.task->settings.dataPagesPerBatch = 0;
    engine::ReadTableRows(*f.task, *g, cursor);
    std::vector<std::vector<std::string>> rows;
    for (const engine::Row& row : f.task->rows) rows.push_back(engine::RenderRowCells(*f.task, *g, row, engine::kRenderDisplay));
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"1", "bolt", "10"}, {"2", "NULL", "20"}}));
  }
}

// The ids of the rows of a table, read whole and in batches of one page
// position (the record view's page buttons), both in page-run order.
struct ReadIds {
  std::vector<std::string> whole;
  std::vector<std::string> batched;
};

ReadIds ReadAllIds(engine::CTaskContext& task, ObjectInfo& table) {
  ReadIds ids;
  auto collect = [&](std::vector<std::string>& into) {
    for (const engine::Row& row : task.rows)
      into.push_back(engine::RenderRowCells(task, table, row, engine::kRenderDisplay).at(0));
  };
  task.settings.dataPagesPerBatch = 0;
  engine::RowReadCursor whole;
  engine::ReadTableRows(task, table, whole);
  collect(ids.whole);
  task.settings.dataPagesPerBatch = 1;
  for (int64_t first = 0; first < 10; ++first) {
    engine::RowReadCursor batch;
    batch.firstPageWanted = first;
    engine::ReadTableRows(task, table, batch);
    collect(ids.batched);
    if (batch.done) break;
  }
  task.FreeRows();
  return ids;
}

// Every sysrowsets row of a heap or clustered index is a partition of its
// table, whatever its partition number and wherever it lies: the table's
// catalog row count is theirs together and its allocation units are all of
// theirs, so that its rows are counted and read from every partition.
// Widget keeps 2 rows in partition 1 (pages of 0x99) and 3 in partition 2
// (pages of 0x9A).
TEST(CatalogEngineTest, EveryPartitionOfATableIsLinked) {
  const int64_t first = int64_t(CatalogBuilder::RowsetId(1000));
  const int64_t second = int64_t(CatalogBuilder::PartitionRowsetId(1000, 2));
  const int64_t lower = first - 0x10000;
  const int64_t unit1 = int64_t(AllocUnitKey(256, 0x99));
  const int64_t unit2 = int64_t(AllocUnitKey(256, 0x9A));
  struct Partition {
    uint32_t number;
    int64_t rowsetId;
    int64_t catalogRowCount;
    std::vector<int64_t> allocUnits;
    bool operator==(const Partition&) const = default;
  };
  struct Case {
    const char* name;
    std::function<void(TableDef&, PartitionDef&)> change;
    bool secondPartition;          // false: the table has partition 1 only, recorded as number 0
    std::vector<Partition> partitions;
    int64_t rowsetId;
    int64_t catalogRowCount;
    std::vector<std::string> ids;  // of the rows counted and read
  };
  const std::vector<std::string> all = {"1", "2", "3", "4", "5"};
  const Case kCases[] = {
      {"partition 1's sysrowsets row first", [](TableDef&, PartitionDef&) {}, true,
       {{1, first, 2, {unit1}}, {2, second, 3, {unit2}}}, first, 5, all},
      {"partition 2's sysrowsets row first", [](TableDef&, PartitionDef& p) { p.rowsetRowFirst = true; }, true,
       {{1, first, 2, {unit1}}, {2, second, 3, {unit2}}}, first, 5, all},
      {"partition 2's rowset recorded twice", [](TableDef&, PartitionDef& p) { p.rowsetRows = 2; }, true,
       {{1, first, 2, {unit1}}, {2, second, 3, {unit2}}}, first, 5, all},
      // Without a sysidxstats row the table's rowset is its first partition's.
      {"partition 2's rowset id below partition 1's",
       [&](TableDef& t, PartitionDef& p) {
         t.indexStatsRow = false;
         p.rowsetId = uint64_t(lower);
       },
       true, {{1, first, 2, {unit1}}, {2, lower, 3, {unit2}}}, first, 5, all},
      // Partition 1's sysrowsets and sysidxstats rows are lost: its unit is
      // linked to no rowset the catalog still has.
      {"only partition 2 present",
       [](TableDef& t, PartitionDef&) {
         t.rowsetRow = false;
         t.indexStatsRow = false;
       },
       true, {{2, second, 3, {unit2}}}, second, 3, {"3", "4", "5"}},
      {"partition number 0", [](TableDef&, PartitionDef&) {}, false, {{0, first, 2, {unit1}}}, first, 2, {"1", "2"}},
  };
  for (int version : {2005, 2008, 2012, 2016}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(testing::Message() << version << ": " << c.name);
      TableDef widget = Widget();
      PartitionDef two{1000, 2, 0x9A, 3};
      c.change(widget, two);
      CatalogBuilder catalog(version);
      if (!c.secondPartition) {
        widget.rowsetRow = false;
        catalog.Extra(5, CatalogBuilder::RowsetRecord(uint64_t(first), 1000, 2, 1, 0));
      }
      catalog.Table(widget);
      if (c.secondPartition) catalog.Partition(two);
      std::map<uint32_t, engine::Page> pages;
      catalog.AddPages(pages, 20);
      pages[40] = UserDataPage(40, 0x99, {WidgetRow(1, "bolt", true), WidgetRow(2, "nut", false)});
      pages[41] = UserDataPage(41, 0x9A, {WidgetRow(3, "cog", true), WidgetRow(4, "pin", false), WidgetRow(5, "rod", true)});
      EngineFixture f;
      f.Open(version, pages);
      ObjectInfo* w = f.Find(1000);
      ASSERT_NE(w, nullptr);
      std::vector<Partition> partitions;
      for (const engine::PartitionInfo& p : w->partitions) {
        partitions.push_back({p.number, p.rowsetId, p.catalogRowCount, p.allocUnits});
        EXPECT_EQ(p.layout, engine::PartitionInfo::Layout::kTable);
      }
      EXPECT_EQ(partitions, c.partitions);
      EXPECT_EQ(w->rowsetId, c.rowsetId);
      EXPECT_EQ(w->catalogRowCount, c.catalogRowCount);
      std::list<int64_t> units;
      for (const Partition& p : c.partitions) units.insert(units.end(), p.allocUnits.begin(), p.allocUnits.end());
      EXPECT_EQ(w->allocUnits, units);
      EXPECT_EQ(w->recordCount, int64_t(c.ids.size()));
      EXPECT_EQ(w->dataPageCount, int64_t(c.partitions.size()));
      const ReadIds read = ReadAllIds(*f.task, *w);
      EXPECT_EQ(read.whole, c.ids);
      EXPECT_EQ(read.batched, c.ids);
      EXPECT_TRUE(f.status.Errors().empty()) << f.status.Errors().front();
    }
  }
}

// Each partition has its own column-position rows (stock: column 2 dropped
// after partition 1 was written, partition 2 rebuilt since). Partition 2's
// records are read at its own positions; where its positions differ from
// partition 1's but are not all known, its records are not read at all and
// its pages count as skipped; where it has no position rows of its own, it
// is read as partition 1 is.
TEST(CatalogEngineTest, EachPartitionIsReadAtItsOwnColumnPositions) {
  std::vector<ColumnDef> qtyOnly = stock::SecondPartitionColumns();
  qtyOnly.erase(qtyOnly.begin());  // id's row is lost
  using Layout = engine::PartitionInfo::Layout;
  struct Case {
    const char* name;
    std::vector<ColumnDef> partitionColumns;  // empty: none of its position rows is found
    bool rebuiltRecords;                      // partition 2's records lie as rebuilt
    Layout layout;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> errors;
  };
  const std::vector<std::vector<std::string>> all = {{"1", "10"}, {"2", "20"}, {"3", "30"}, {"4", "40"}};
  const Case kCases[] = {
      {"its own positions", stock::SecondPartitionColumns(), true, Layout::kOwn, all, {}},
      {"its own positions, not all known", qtyOnly, true, Layout::kUnknown, {{"1", "10"}, {"2", "20"}},
       {"[dbo.Stock] 跳过未通过检查的数据页 1 个, 记录 0 条; 找到记录 2 条, 少于目录记录数 4"}},
      {"the same positions as partition 1", stock::FirstPartitionColumns(), false, Layout::kTable, all, {}},
      {"no position rows of its own", {}, false, Layout::kTable, all, {}},
  };
  for (int version : {2005, 2012}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(testing::Message() << version << ": " << c.name);
      PartitionDef two = stock::SecondPartition();
      two.columns = c.partitionColumns;
      two.columnRows = !c.partitionColumns.empty();
      std::map<uint32_t, engine::Page> pages;
      CatalogBuilder(version).Table(stock::Table()).Partition(two).AddPages(pages, 20);
      stock::AddDataPages(pages, c.rebuiltRecords);
      EngineFixture f;
      f.Open(version, pages);
      ObjectInfo* t = f.Find(stock::kObjectId);
      ASSERT_NE(t, nullptr);
      ASSERT_EQ(t->partitions.size(), 2u);
      EXPECT_EQ(t->partitions[1].layout, c.layout);
      EXPECT_EQ(t->columns[2].offset, 12) << "the table's columns are partition 1's";
      EXPECT_EQ(t->recordCount, int64_t(c.rows.size()));
      EXPECT_EQ(f.status.Errors(), c.errors) << "the count";
      engine::RowReadCursor read;
      EXPECT_EQ(f.ReadRows(*t, &read), c.rows);
      EXPECT_EQ(read.skippedPages, c.layout == Layout::kUnknown ? 1 : 0);
    }
  }
}

// One object per object id: a table whose catalog row gives no column count
// takes its column rows itself instead of leaving them to a second, nameless
// table of the same id.
// A 2008-2016 catalog keeps a sysrscols row (status 0x2) of every column
// dropped from a table's records until the table is rebuilt: the table's
// dropped columns, with the length in the fixed part where the type info
// gives it. The 2005 engine reads none.
TEST(CatalogEngineTest, ColumnsDroppedFromATablesRecordsAreKept) {
  for (int version : {2005, 2008, 2012, 2016}) {
    SCOPED_TRACE(version);
    TableDef widget = Widget();
    widget.droppedColumns = {
        {"", 61, 8, 9, 4}, {"", 175, 3, 17, 5}, {"", 106, 9, 20, 0, 0, 0, 0, 7}, {"", 167, 30, -2, 6}};
    std::map<uint32_t, engine::Page> pages;
    CatalogBuilder(version).Table(widget).AddPages(pages, 20);
    EngineFixture f;
    f.Open(version, pages);
    const ObjectInfo* w = f.Find(1000);
    ASSERT_NE(w, nullptr);
    std::vector<std::tuple<uint32_t, int16_t, uint16_t>> dropped;
    for (const engine::DroppedColumn& d : w->droppedColumns) dropped.emplace_back(d.hid, d.offset, d.length);
    // datetime 8 bytes, char(3), a decimal (its size is not in the type
    // info; without a null bit the hobt column id stands for it), a varchar.
    const std::vector<std::tuple<uint32_t, int16_t, uint16_t>> expected = {{4, 9, 8}, {5, 17, 3}, {7, 20, 0}, {6, -2, 0}};
    EXPECT_EQ(dropped, version == 2005 ? decltype(dropped){} : expected);
  }
}

TEST(CatalogEngineTest, ATableWithoutAColumnCountTakesItsColumnRows) {
  for (int version : {2005, 2012}) {
    SCOPED_TRACE(version);
    std::map<uint32_t, engine::Page> pages;
    CatalogBuilder(version)
        .Extra(34, CatalogBuilder::SchObjRecord(1300, engine::kUserTable, 0, "Counted"))
        .Extra(41, CatalogBuilder::ColParRecord(1300, 2, 167, 10, "label"))
        .Extra(41, CatalogBuilder::ColParRecord(1300, 1, 56, 4, "key"))
        .AddPages(pages, 20);
    EngineFixture f;
    f.Open(version, pages);
    EXPECT_EQ(f.CountOf(1300), 1);
    ObjectInfo* t = f.Find(1300);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Text(t->name), "Counted");
    EXPECT_EQ(t->type, engine::kUserTable);
    ASSERT_EQ(t->columns.size(), 2u);
    EXPECT_EQ(Text(t->columns[0].name), "key");
    EXPECT_EQ(Text(t->columns[1].name), "label");
  }
}

// A file crafted of nothing but type rows: 4,000 user types over int, every
// row found twice (two runs of pages). Each type is listed once, in the order
// first met; listing them costs one look-up per row, not a walk of the list.
TEST(CatalogEngineTest, ManyUserTypeRowsAreListedOnceEach) {
  constexpr uint32_t kTypes = 4000;
  std::map<uint32_t, engine::Page> pages;
  CatalogBuilder(2012).AddPages(pages, 20);
  uint32_t pageNo = 40;
  for (int copy = 0; copy < 2; ++copy) {
    PageBuilder page;
    uint32_t slots = 0;
    auto flush = [&] {
      pages[pageNo] = page.PageId(pageNo).ObjectId(50).Build();
      ++pageNo;
      page = PageBuilder();
      slots = 0;
    };
    for (uint32_t t = 0; t < kTypes; ++t) {
      const Bytes row = SysRecord(30).U32(4, 1000 + t).U8(12, 56).U16(13, 4).Name("t" + std::to_string(t)).Build();
      if (page.NextOffset() + row.size() + 2 * (slots + 1) > engine::kPageSize) flush();
      page.AddRecord(row);
      ++slots;
    }
    flush();
    pageNo += 5;  // a gap: the copy is a run of its own
  }
  EngineFixture f;
  f.Open(2012, pages, pageNo + 1);
  ASSERT_EQ(f.task->userTypes.size(), kTypes);
  uint32_t t = 0;
  for (const engine::UserTypeInfo& type : f.task->userTypes) {
    EXPECT_EQ(type.typeName, "t" + std::to_string(t++));
    EXPECT_EQ(type.baseTypeName, "int");
  }
}

TEST(CatalogEngineTest, ALiveCatalogRowWinsOverADeletedOneOf2008) {
  std::map<uint32_t, engine::Page> pages;
  CatalogBuilder(2008)
      .Extra(34, SysRecord(40).U32(4, 3000).U32(8, 1).U16(17, engine::kUserTable).U32(24, 1).Name("old_name").Ghost().Build())
      .Extra(34, CatalogBuilder::SchObjRecord(3000, engine::kUserTable, 1, "live_name"))
      .Extra(34, SysRecord(40).U32(4, 3001).U32(8, 1).U16(17, engine::kUserTable).U32(24, 1).Name("dropped").Ghost().Build())
      .Extra(41, CatalogBuilder::ColParRecord(3000, 1, 56, 4, "c"))
      .AddPages(pages, 20);
  for (int version : {2008, 2012}) {
    SCOPED_TRACE(version);
    EngineFixture f;
    f.Open(version, pages);
    ObjectInfo* live = f.Find(3000);
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(Text(live->name), "live_name");
    ObjectInfo* dropped = f.Find(3001);
    if (version == 2008) {
      ASSERT_NE(dropped, nullptr) << "2008 reads deleted catalog rows";
      EXPECT_EQ(Text(dropped->name), "dropped");
    } else {
      EXPECT_EQ(dropped, nullptr);
    }
  }
}

// A table of 24 data pages in two runs (pages 40-51 and 60-71), one row per
// page whose id is the page's position among the table's pages, in the pages
// of SQL Server 2000 or of the allocation-unit versions. On 2000, where a
// page names its table by object id, a page of another table lies between
// the runs.
struct PagedTable {
  std::map<uint32_t, engine::Page> pages;
  int version;
  int objects = 1;  // objects of the catalog
  explicit PagedTable(int v) : version(v) {
    if (version == 2000) {
      Catalog2000Builder()
          .Table({1000, "Widget", {{"id", 56, 4, 4}, {"name", 167, 20, -1}, {"flag", 104, 1, 8}}})
          .Table({1100, "Other", {{"id", 56, 4, 4}, {"name", 167, 20, -1}, {"flag", 104, 1, 8}}})
          .AddPages(pages, 20);
      pages[52] = Page2000(52, 1100, {WidgetRow(900, "other", true), WidgetRow(901, "other", true)});
      objects = 2;
    } else {
      CatalogBuilder(version).Table(Widget()).AddPages(pages, 20);
    }
    uint32_t position = 0;
    for (uint32_t first : {40u, 60u})
      for (uint32_t p = first; p < first + 12; ++p) pages[p] = Page(p, {WidgetRow(position++, "r", false)});
  }
  engine::Page Page(uint32_t pageId, const std::vector<Bytes>& records) const {
    return version == 2000 ? Page2000(pageId, 1000, records) : UserDataPage(pageId, 0x99, records);
  }
};

std::vector<uint32_t> ReadIds(engine::CTaskContext& task, ObjectInfo& table, engine::RowReadCursor& cursor) {
  engine::ReadTableRows(task, table, cursor);
  std::vector<uint32_t> ids;
  for (const engine::Row& row : task.rows) ids.push_back(platform::LoadU32Le(row.Bytes(row.values[0]), 0));
  return ids;
}

std::vector<uint32_t> Range(uint32_t from, uint32_t to) {
  std::vector<uint32_t> v;
  for (uint32_t i = from; i < to; ++i) v.push_back(i);
  return v;
}

// A table whose catalog lost the column rows of some of its columns keeps
// the others, read at their own places, and its line names the columns it
// lost: in 2000 by the empty slots below the column count of its object row,
// in 2005-2016 by the column-position rows that still place them. Widget
// (id int, name varchar(20), flag bit) with its first or its last column row
// lost.
TEST(CatalogEngineTest, ATableWhoseColumnRowsAreLostIsReadWithTheColumnsLeftAndSaid) {
  struct Case {
    const char* name;
    uint32_t lostColumn;
    std::vector<std::vector<std::string>> rows;
  };
  const Case kCases[] = {
      {"its first column row lost", 1, {{"bolt", "1"}, {"nut", "0"}}},
      {"its last column row lost", 3, {{"1", "bolt"}, {"2", "nut"}}},
  };
  for (int version : {2000, 2005, 2008, 2016}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::to_string(version) + ", " + c.name);
      std::map<uint32_t, engine::Page> pages;
      const std::vector<Bytes> rows = {WidgetRow(1, "bolt", true), WidgetRow(2, "nut", false)};
      if (version == 2000) {
        Table2000 t{1000, "Widget", {{"id", 56, 4, 4}, {"name", 167, 20, -1}, {"flag", 104, 1, 8}}, 2};
        t.columns[c.lostColumn - 1].columnRow = false;
        Catalog2000Builder().Table(t).AddPages(pages, 20);
        pages[40] = Page2000(40, 1000, rows);
      } else {
        TableDef t = Widget();
        t.columns[c.lostColumn - 1].columnRow = false;
        CatalogBuilder(version).Table(t).AddPages(pages, 20);
        pages[40] = UserDataPage(40, 0x99, rows);
      }
      EngineFixture f;
      f.Open(version, pages);
      ObjectInfo* w = f.Find(1000);
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(w->type, engine::kUserTable);
      EXPECT_EQ(f.ReadRows(*w), c.rows);
      EXPECT_EQ(f.status.Errors(), std::vector<std::string>{"[dbo.Widget] 表定义缺少列: 列ID " +
                                                            std::to_string(c.lostColumn) +
                                                            " 的定义已丢失, 缺少的列不能显示 (用添加表信息或 "
                                                            "kxd-inspect rows --info 给出表的定义可读出全部的列)"});
    }
  }
}

// Row reading and counting are the same for every engine: each case runs
// over the 2000 engine and an allocation-unit engine.
class RowReadingTest : public testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Engines, RowReadingTest, testing::Values(2000, 2012),
                         [](const testing::TestParamInfo<int>& info) { return "v" + std::to_string(info.param); });

TEST_P(RowReadingTest, BatchesReadTheirPagePositionsAcrossRuns) {
  PagedTable t(GetParam());
  EngineFixture f;
  f.Open(GetParam(), t.pages, 80);
  ObjectInfo* table = f.Find(1000);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->recordCount, 24);
  EXPECT_EQ(table->dataPageCount, 24);
  if (t.objects > 1) {
    EXPECT_EQ(f.Find(1100)->recordCount, 2);
  }
  struct Case {
    int32_t batch;
    int64_t firstWanted;
    std::vector<uint32_t> ids;
    int32_t done;
    int64_t counter;
  };
  const Case kCases[] = {
      {8, 0, Range(0, 8), 0, 8},
      {8, 8, Range(8, 16), 0, 16},    // crosses from the first run into the second
      {8, 16, Range(16, 24), 0, 24},  // ends exactly at the table's end: the limit, not the end, stops it
      {8, 24, {}, 1, 24},             // beyond the last position
      {8, 100, {}, 1, 24},
      {0, 0, Range(0, 24), 1, 0},     // batch 0: the whole table, counter untouched
      {-1, 5, Range(0, 24), 1, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "batch " << c.batch << " first " << c.firstWanted);
    f.task->settings.dataPagesPerBatch = c.batch;
    engine::RowReadCursor cursor;
    cursor.firstPageWanted = c.firstWanted;
    EXPECT_EQ(ReadIds(*f.task, *table, cursor), c.ids);
    EXPECT_EQ(cursor.done, c.done);
    EXPECT_EQ(cursor.counter, c.counter);
  }
}

TEST_P(RowReadingTest, CountingTwiceGivesTheSameFiguresAndSendsTheCountLine) {
  PagedTable t(GetParam());
  t.pages[41] = t.Page(41, {WidgetRow(1, "a", false), WidgetRow(2, "b", false, engine::kGhostDataRecord)});
  EngineFixture f;
  f.Open(GetParam(), t.pages, 80);
  ObjectInfo* table = f.Find(1000);
  ASSERT_NE(table, nullptr);
  f.status.Clear();
  f.Engine().CountObjectRows(*table);
  f.Engine().CountObjectRows(*table);
  EXPECT_EQ(table->recordCount, 25) << "live and deleted (ghost) records are counted";
  EXPECT_EQ(table->dataPageCount, 24);
  const std::string line = "总对象数目:" + std::to_string(t.objects) + " [Widget]记录信息:25";
  EXPECT_EQ(f.status.Texts(engine::TaskStatusCode::ResultCount), (std::vector<std::string>{line, line}));
}

TEST_P(RowReadingTest, AStopBeforeTheReadReadsNothingAndIsDone) {
  PagedTable t(GetParam());
  EngineFixture f;
  f.Open(GetParam(), t.pages, 80);
  ObjectInfo* table = f.Find(1000);
  ASSERT_NE(table, nullptr);
  f.task->RequestStop();
  engine::RowReadCursor cursor;
  EXPECT_TRUE(ReadIds(*f.task, *table, cursor).empty());
  EXPECT_EQ(cursor.done, 1);
}

// The pages the catalog's allocation records give a table (its first, root
// and first IAM page) are in none of its runs when they are no page at all:
// each such page is a skipped page of the count and of the read that starts
// the table. A page of any owner is none: SQL Server leaves a unit's first
// page pointing at a page since given to another unit. Here the table's one
// data page is page 40 (first and root page), its IAM page page 45.
TEST_P(RowReadingTest, PagesTheCatalogGivesATableThatAreNoPageAreSkipped) {
  const int version = GetParam();
  struct Case {
    const char* name;
    std::optional<uint32_t> first, root, iam;
    std::function<void(std::map<uint32_t, engine::Page>&)> damage;
    int64_t lost;
    int64_t rows = 1;  // found of the one row the catalog counts
  };
  const auto none = [](std::map<uint32_t, engine::Page>&) {};
  const Case kCases[] = {
      {"intact", 40, 40, 45, none, 0},
      {"its data page zeroed", 40, 40, 45, [](auto& p) { p.erase(40); }, 1, 0},
      {"its IAM page zeroed", 40, 40, 45, [](auto& p) { p.erase(45); }, 1},
      {"foreign bytes in its data page", 40, 40, 45, [](auto& p) { p[40].fill(0xA5); }, 1, 0},
      {"another page copied over its data page", 40, 40, 45, [](auto& p) { p[40] = p[20]; }, 1, 0},
      {"a first page since given to another table", 20, 40, 45, none, 0},
      {"a first page past the end of the file", 900, 40, 45, none, 0},
      {"an empty table: no page named", std::nullopt, std::nullopt, std::nullopt,
       [](auto& p) { p.erase(40); }, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::map<uint32_t, engine::Page> pages;
    if (version == 2000) {
      Table2000 t{1000, "Widget", {{"id", 56, 4, 4}, {"name", 167, 20, -1}, {"flag", 104, 1, 8}}};
      t.rowCount = c.first ? 1 : 0;
      t.firstPage = c.first, t.rootPage = c.root, t.firstIamPage = c.iam;
      Catalog2000Builder().Table(t).AddPages(pages, 20);
      pages[40] = Page2000(40, 1000, {WidgetRow(1, "r", false)});
      pages[45] = PageBuilder().Type(engine::kIamPage).PageId(45).ObjectId(1000).FileId(1).Build();
    } else {
      TableDef t = Widget();
      t.rowCount = c.first ? 1 : 0;
      t.firstPage = c.first, t.rootPage = c.root, t.firstIamPage = c.iam;
      CatalogBuilder(version).Table(t).AddPages(pages, 20);
      pages[40] = UserDataPage(40, 0x99, {WidgetRow(1, "r", false)});
      pages[45] = PageBuilder().Type(engine::kIamPage).PageId(45).ObjectId(0x99).IndexId(256).FileId(1).Build();
    }
    c.damage(pages);
    EngineFixture f;
    f.Open(version, pages, 60);
    ObjectInfo* table = f.Find(1000);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->skippedPages, c.lost) << "the count";
    std::string line = "[dbo.Widget] 跳过未通过检查的数据页 " + std::to_string(c.lost) + " 个, 记录 0 条";
    if (c.first && c.rows == 0) line += "; 找到记录 0 条, 少于目录记录数 1";
    EXPECT_EQ(f.status.Errors(), c.lost > 0 ? std::vector<std::string>{line} : std::vector<std::string>{});
    for (int64_t firstWanted : {0, 1}) {
      engine::RowReadCursor cursor;
      cursor.firstPageWanted = firstWanted;
      f.task->settings.dataPagesPerBatch = 1;
      engine::ReadTableRows(*f.task, *table, cursor);
      EXPECT_EQ(cursor.skippedPages, firstWanted == 0 ? c.lost : 0) << "a read from page position " << firstWanted;
    }
  }
}

// A table whose count row is lost (its sysrowsets row) has its lost pages
// found through its IAM page, page 45, only where that page passes its own
// check: its check word, its records, an interval's first page, and no page
// that is never a table's among those it gives. A damaged one gives nothing
// and the table's line names it. Page 40 holds the table's one row; page 41
// is allocated and zeroed, page 42 another unit's data page. The file has 64
// pages: what the bitmap gives past them is never looked at.
TEST(IamEvidenceTest, OnlyASoundIamPageGivesATableWithoutItsCountItsLostPages) {
  using engine::PageLink;
  struct Case {
    const char* name;
    std::function<void(PageBuilder&)> iam;  // its records and header
    int64_t lost;
    std::string damaged;  // the words of the damaged IAM page in the line; empty: none
  };
  auto records = [](PageLink start, std::vector<PageLink> singles, std::vector<uint32_t> extents = {}) {
    return [=](PageBuilder& b) { b.IamRecords(start, singles, extents); };
  };
  auto withFlags = [](uint16_t flags, uint32_t word) {
    return [=](PageBuilder& b) {
      b.IamRecords({0, 1}, {{40, 1}, {41, 1}}, {}).FlagBits(flags).Place(0x3C, testing_support::Le(word, 4));
    };
  };
  const Case kCases[] = {
      {"sound, gives its own page", records({0, 1}, {{40, 1}}), 0, ""},
      {"sound, gives a zeroed page", records({0, 1}, {{40, 1}, {41, 1}}), 1, ""},
      {"sound, gives another unit's page", records({0, 1}, {{40, 1}, {42, 1}}), 1, ""},
      // Extent 5 holds pages 40 to 47 (41: zeroed, 43 on: free in the PFS);
      // the last extent of the interval lies past the end of the file.
      {"sound, its bitmap reaching past the end of the file", records({0, 1}, {}, {5, 63903}), 2, ""},
      // Every extent a table can have: all but the first (the interval's
      // allocation maps) and those that hold a PFS page.
      {"sound, an interval far past the end of the file, all given",
       [](PageBuilder& b) {
         constexpr uint32_t kStart = 3 * engine::kIamIntervalPages;
         std::vector<uint32_t> all;
         for (uint32_t e = 1; e < engine::kIamExtents; ++e)
           if ((kStart + 8 * e + 7) / 8088 == (kStart + 8 * e - 1) / 8088) all.push_back(e);
         b.IamRecords({kStart, 1}, {}, all);
       },
       0, ""},
      {"its checksum fails", withFlags(0x200, 0x12345678), 0, "1:45 校验和不符"},
      {"its torn bits disagree", withFlags(0x100, 0xAAAAAAAA), 0, "1:45 没有写完整 (残缺页位不符)"},
      {"one record", [](PageBuilder& b) { b.IamRecords({0, 1}, {{41, 1}}, {}).SetSlotCount(1); }, 0,
       "1:45 记录不能解析"},
      {"an interval that starts at no interval's first page", records({8, 1}, {{41, 1}}), 0,
       "1:45 映射的区间起于 1:8, 不是区间的首页"},
      {"gives the file-header page", records({0, 1}, {{41, 1}, {0, 1}}), 0, "1:45 给出了不属于任何表的文件头页 1:0"},
      {"gives the PFS page", records({0, 1}, {{41, 1}, {1, 1}}), 0, "1:45 给出了不属于任何表的PFS 页 1:1"},
      {"gives the GAM page", records({0, 1}, {{41, 1}, {2, 1}}), 0, "1:45 给出了不属于任何表的GAM 页 1:2"},
      {"gives the SGAM page", records({0, 1}, {{41, 1}, {3, 1}}), 0, "1:45 给出了不属于任何表的SGAM 页 1:3"},
      {"gives the DCM page", records({0, 1}, {{41, 1}, {6, 1}}), 0, "1:45 给出了不属于任何表的DCM 页 1:6"},
      {"gives the BCM page", records({0, 1}, {{41, 1}, {7, 1}}), 0, "1:45 给出了不属于任何表的BCM 页 1:7"},
      {"gives the boot page", records({0, 1}, {{41, 1}, {9, 1}}), 0, "1:45 给出了不属于任何表的引导页 1:9"},
      {"its bitmap gives the first extent", records({0, 1}, {{41, 1}}, {0}), 0,
       "1:45 给出了不属于任何表的文件头页 1:0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TableDef widget = Widget();
    widget.rowsetRow = false;
    widget.rowCount = 1;
    std::map<uint32_t, engine::Page> pages;
    CatalogBuilder(2012).Table(widget).AddPages(pages, 20);
    pages[40] = UserDataPage(40, 0x99, {WidgetRow(1, "r", false)});
    pages[41] = engine::Page{};
    pages[42] = UserDataPage(42, 0x9A, {WidgetRow(2, "s", false)});
    PageBuilder iam;
    iam.Type(engine::kIamPage).PageId(45).ObjectId(0x99).IndexId(256).FileId(1);
    c.iam(iam);
    pages[45] = iam.Build();
    EngineFixture f;
    f.Open(2012, pages, 64);
    ObjectInfo* table = f.Find(1000);
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(table->catalogCountLost);
    EXPECT_EQ(table->skippedPages, c.lost) << "the count";
    std::string line = "[dbo.Widget] ";
    if (c.lost > 0) line += "跳过未通过检查的数据页 " + std::to_string(c.lost) + " 个, 记录 0 条; ";
    line += "目录记录数已丢失 (sysrowsets 中没有表的行), 找到的记录数不能核对: 找到记录 1 条";
    if (!c.damaged.empty()) line += "; 已损坏的 IAM 页 1 个 (" + c.damaged + "): 不能据其找出表丢失的数据页";
    const std::vector<std::string> errors = f.status.Errors();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), line), 1) << testing::PrintToString(errors);
    // A read that starts the table says the pages the count found, without
    // looking again; a read of later pages does not.
    for (int64_t firstWanted : {0, 1}) {
      engine::RowReadCursor cursor;
      cursor.firstPageWanted = firstWanted;
      f.task->settings.dataPagesPerBatch = 1;
      engine::ReadTableRows(*f.task, *table, cursor);
      EXPECT_EQ(cursor.skippedPages, firstWanted == 0 ? c.lost : 0) << "a read from page position " << firstWanted;
    }
  }
}

// A data page the PFS marks free holds, as a rule, an old copy of a table's
// rows (an index rebuild leaves one) or rows deleted since: none of its rows
// is the table's. Page 41 is a copy of page 40, its page id rewritten, with
// its rows as they are or with a value changed; the catalog counts page 40's
// two rows. Where the PFS page is destroyed every page is taken as
// allocated, and the lines say so and that the table shows more rows than it
// has. But where the PFS marks page 40 free as well, the table would have
// fewer rows than its catalog counts: its free pages are read where their
// records are no more than those missing, and a line says so.
TEST_P(RowReadingTest, APageThePfsMarksFreeHoldsNoRowOfTheTable) {
  const int version = GetParam();
  struct Case {
    const char* name;
    bool copy;          // page 41 is a copy of page 40
    bool changed;       // the copy's first row has id 99
    bool pfsDestroyed;  // page 1 zeroed
    bool ownPageFree;   // the PFS marks page 40 free too
    std::vector<uint32_t> ids;
    std::vector<std::string> info, errors;  // each with the file's path where it ends with "-> "
  };
  const std::string kLeft =
      "[dbo.Widget] 分配页 (PFS, 第 1 页) 标为未分配的数据页 1 个 (记录 2 条) 未读取: 看作已删除或已移到别处的旧数据";
  const Case kCases[] = {
      {"a copy with the same rows", true, false, false, false, {1, 2}, {kLeft}, {}},
      {"a copy with a value changed", true, true, false, false, {1, 2}, {kLeft}, {}},
      {"a copy with a value changed, the PFS page destroyed", true, true, true, false, {1, 2, 99, 2}, {},
       {"分配页 (PFS, 第 1 页) 无效 (页头不是分配页的页头): 第 0 至 63 页都按已分配的页读取, "
        "表中可能有已释放的页上的旧记录 -> ",
        "[dbo.Widget] 找到记录 4 条, 多于目录记录数 2"}},
      {"the table's page marked free", false, false, false, true, {1, 2}, {},
       {"[dbo.Widget] 分配页 (PFS, 第 1 页) 标为未分配的数据页 1 个 (记录 2 条) 已按表的页读取: "
        "分配页与文件不符 (不读这些页, 表的记录少于目录记录数 2)"}},
      // Four free records for two missing: which are the table's is not known.
      {"the table's page and its copy marked free", true, true, false, true, {}, {
       "[dbo.Widget] 分配页 (PFS, 第 1 页) 标为未分配的数据页 2 个 (记录 4 条) 未读取: 看作已删除或已移到别处的旧数据"},
       {"[dbo.Widget] 找到记录 0 条, 少于目录记录数 2"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::map<uint32_t, engine::Page> pages;
    auto page = [&](uint32_t pageId, uint32_t firstId) {
      const std::vector<Bytes> rows = {WidgetRow(firstId, "a", true), WidgetRow(2, "b", false)};
      return version == 2000 ? Page2000(pageId, 1000, rows) : UserDataPage(pageId, 0x99, rows);
    };
    if (version == 2000) {
      Table2000 t{1000, "Widget", {{"id", 56, 4, 4}, {"name", 167, 20, -1}, {"flag", 104, 1, 8}}};
      t.rowCount = 2;
      Catalog2000Builder().Table(t).AddPages(pages, 20);
    } else {
      CatalogBuilder(version).Table(Widget()).AddPages(pages, 20);
    }
    pages[40] = page(40, 1);
    if (c.copy) pages[41] = page(41, c.changed ? 99 : 1);
    std::map<uint32_t, uint8_t> allocated = {{1, 0x40}};
    for (const auto& [pageNo, p] : pages)
      if (pageNo != 41 && !(pageNo == 40 && c.ownPageFree)) allocated[pageNo] = 0x40;
    pages[1] = c.pfsDestroyed ? engine::Page{} : PfsPage(1, allocated);
    EngineFixture f;
    f.Open(version, pages);
    ObjectInfo* table = f.Find(1000);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->recordCount, static_cast<int64_t>(c.ids.size()));
    engine::RowReadCursor cursor;
    f.task->settings.dataPagesPerBatch = 0;
    EXPECT_EQ(ReadIds(*f.task, *table, cursor), c.ids);
    std::vector<std::string> info;
    for (const std::string& line : f.status.Texts(engine::TaskStatusCode::Info))
      if (line.rfind("[dbo.Widget]", 0) == 0) info.push_back(line);
    EXPECT_EQ(info, c.info);
    std::vector<std::string> errors;
    for (const std::string& line : c.errors) errors.push_back(line.ends_with("-> ") ? line + f.dir.File("db.mdf") : line);
    EXPECT_EQ(f.status.Errors(), errors);
  }
}

// The catalog's own tables are never lost to a PFS byte: where the only page
// of the object table, or of the column table, is marked free, the catalog
// would have no objects, or its tables no columns; the page is read, and a
// line names the PFS page and the system table. An old copy of a system
// table's page on a free page, with the catalog whole, stays out.
TEST_P(RowReadingTest, TheCatalogsOwnPagesMarkedFreeAreRead) {
  const int version = GetParam();
  std::map<uint32_t, engine::Page> pages;
  if (version == 2000) {
    Table2000 t{1000, "Widget", {{"id", 56, 4, 4}, {"name", 167, 20, -1}, {"flag", 104, 1, 8}}};
    t.rowCount = 1;
    Catalog2000Builder().Table(t).AddPages(pages, 20);
    pages[40] = Page2000(40, 1000, {WidgetRow(1, "r", false)});
  } else {
    TableDef t = Widget();
    t.rowCount = 1;
    CatalogBuilder(version).Table(t).AddPages(pages, 20);
    pages[40] = UserDataPage(40, 0x99, {WidgetRow(1, "r", false)});
  }
  // The pages of the system tables whose rows give objects and columns.
  const uint32_t objectTable = version == 2000 ? 1 : 34, columnTable = version == 2000 ? 3 : 41;
  auto pageOf = [&](uint32_t systemTable) {
    for (const auto& [pageNo, p] : pages)
      if (pageNo >= 20 && engine::PageObjectId(p) == systemTable) return pageNo;
    return uint32_t{0};
  };
  // The built catalog holds no rows of the system tables themselves: the
  // lines name them by their keys.
  auto keyName = [version](uint32_t systemTable) {
    return version == 2000 ? "[对象ID " + std::to_string(systemTable) + "]"
                           : "[分配单元 " + std::to_string(uint64_t{systemTable} << 16) + "]";
  };
  struct Case {
    const char* name;
    uint32_t freePage;
    bool copy;  // an old copy of the page, on a free page; the page itself allocated
    std::string errors;
  };
  const Case kCases[] = {
      {"the object table's page", pageOf(objectTable), false, keyName(objectTable)},
      {"the column table's page", pageOf(columnTable), false, keyName(columnTable)},
      {"an old copy of the object table's page", pageOf(objectTable), true, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.freePage, 0u);
    std::map<uint32_t, engine::Page> file = pages;
    std::map<uint32_t, uint8_t> allocated = {{1, 0x40}};
    for (const auto& [pageNo, p] : file)
      if (c.copy || pageNo != c.freePage) allocated[pageNo] = 0x40;
    if (c.copy) {
      file[60] = file[c.freePage];
      platform::StoreU32Le(file[60], 0x20, 60);
    }
    file[1] = PfsPage(1, allocated);
    EngineFixture f;
    f.Open(version, file);
    ObjectInfo* table = f.Find(1000);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(engine::Utf16BytesToString(table->name), "Widget");
    EXPECT_EQ(table->recordCount, 1);
    const std::vector<std::string> errors = f.status.Errors();
    if (c.errors.empty()) {
      EXPECT_TRUE(errors.empty()) << errors.front();
    } else {
      ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(errors);
      EXPECT_TRUE(errors[0].starts_with(c.errors + " 分配页 (PFS, 第 1 页) 标为未分配的数据页 1 个 (记录 ")) << errors[0];
      EXPECT_TRUE(errors[0].ends_with(" 已按表的页读取: 分配页与文件不符 (不读这些页, 数据库目录缺少对象或表定义)"))
          << errors[0];
    }
  }
}

TEST(RowReadingTest, NoEngineReadsNothing) {
  engine::CTaskContext task;
  ObjectInfo o;
  engine::RowReadCursor cursor;
  task.rows.emplace_back();
  engine::ReadTableRows(task, o, cursor);
  EXPECT_TRUE(task.rows.empty());
  EXPECT_EQ(cursor.done, 0);
}

}  // namespace

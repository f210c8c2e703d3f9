#include "recovery/lost_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <tuple>

#include "engine/task_context.h"
#include "engine/types.h"
#include "platform/byte_reader.h"
#include "platform/text.h"
#include "recovery/page_runs.h"
#include "support/catalog_builder.h"
#include "support/catalog_task.h"
#include "support/status_recorder.h"

namespace {

using namespace testing_support;
using engine::ColumnInfo;
using engine::ObjectInfo;
using recovery::PageFit;

// --- the fit test ------------------------------------------------------------

ColumnInfo Col(uint8_t xtype, uint16_t length, int16_t offset, uint32_t hid = 0) {
  ColumnInfo c;
  c.xtype = xtype;
  c.length = length;
  c.offset = offset;
  c.hid = hid;
  c.type = engine::TypeNameBytes(xtype);
  return c;
}

ObjectInfo TableOf(std::vector<ColumnInfo> columns) {
  ObjectInfo o;
  o.type = engine::kUserTable;
  o.columns = std::move(columns);
  return o;
}

// id int at 4, name varchar(20) first variable column, flag bit at 8.
ObjectInfo WidgetTable() { return TableOf({Col(56, 4, 4), Col(167, 20, -1), Col(104, 1, 8)}); }

Bytes Text(size_t n, char c = 'x') { return Bytes(n, static_cast<uint8_t>(c)); }

engine::Page PageOf(const std::vector<Bytes>& records) {
  PageBuilder b;
  b.PageId(40).ObjectId(0x99).IndexId(256);
  for (const Bytes& r : records) b.AddRecord(r);
  return b.Build();
}

// One record on a page against a table's definition.
struct FitCase {
  const char* name;
  const ObjectInfo* table;
  Bytes record;
  PageFit fit;
};

void ExpectFits(std::span<const FitCase> cases) {
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recovery::PageMatchesTable(*c.table, PageOf({c.record})), c.fit);
  }
}

TEST(LostTableFitTest, FirstDataRecordAgainstTheDefinition) {
  auto widgetRow = [](const Bytes& name) { return RecordBuilder().FixedU32(7).FixedU8(1).Columns(3).Var(name).Build(); };
  const ObjectInfo widget = WidgetTable();
  const ObjectInfo twoVariable = TableOf({Col(56, 4, 4), Col(167, 10, -1), Col(167, 10, -2)});
  const ObjectInfo untypedSlot = TableOf({Col(56, 4, 4), ColumnInfo{}, Col(104, 1, 8)});
  const ObjectInfo ntextTable = TableOf({Col(56, 4, 4), Col(99, 16, -1)});
  const ObjectInfo nvarcharMax = TableOf({Col(56, 4, 4), Col(231, 0xFFFF, -1)});
  const ObjectInfo varbinary30 = TableOf({Col(56, 4, 4), Col(165, 30, -1)});
  auto withVar = [](const Bytes& v, bool complex) {
    return RecordBuilder().FixedU32(1).Columns(2).Var(v, complex).Build();
  };
  // MvcMusicStore's Albums and sys.sysseobjvalues lay out their records
  // alike; an album's title is no stored sql_variant.
  const ObjectInfo variant = TableOf({Col(56, 4, 4), Col(98, 8016, -1)});
  const Bytes intVariant = {56, 1, 42, 0, 0, 0};
  const Bytes title = {'F', 0, 'o', 0, 'r', 0, ' ', 0};
  const FitCase kCases[] = {
      {"a record of the table", &widget, widgetRow(Text(4)), PageFit::kFits},
      {"value as long as the column", &widget, widgetRow(Text(20)), PageFit::kFits},
      {"value longer than the column", &widget, widgetRow(Text(21)), PageFit::kNoFit},
      {"empty string", &widget, widgetRow({}), PageFit::kNoFit},
      {"other column count", &widget, RecordBuilder().FixedU32(7).FixedU8(1).Columns(4).Var(Text(3)).Build(),
       PageFit::kNoFit},
      {"fixed part shorter than the bit column's end", &widget,
       RecordBuilder().FixedU32(7).Columns(3).Var(Text(3)).Build(), PageFit::kNoFit},
      // The records of another table, with more fixed columns.
      {"fixed part longer than the table's", &widget,
       RecordBuilder().FixedU32(7).FixedU32(1).Columns(3).Var(Text(3)).Build(), PageFit::kNoFit},
      // Its one variable column is empty or NULL: left out with the section.
      {"no variable section", &widget, RecordBuilder().FixedU32(7).FixedU8(1).Columns(3).Build(), PageFit::kFits},
      {"more variable values than the table has", &widget,
       RecordBuilder().FixedU32(7).FixedU8(1).Columns(3).Var(Text(3)).Var(Text(3)).Build(), PageFit::kNoFit},
      {"trailing empty variable column left out", &twoVariable,
       RecordBuilder().FixedU32(7).Columns(3).Var(Text(3)).Build(), PageFit::kFits},
      {"second variable column NULL", &twoVariable,
       RecordBuilder().FixedU32(7).Columns(3).Null(3).Var(Text(3)).Var({}).Build(), PageFit::kNoFit},
      {"both variable columns present", &twoVariable,
       RecordBuilder().FixedU32(7).Columns(3).Var(Text(3)).Var(Text(10)).Build(), PageFit::kFits},
      {"slot without a type is passed over", &untypedSlot, RecordBuilder().FixedU32(7).FixedU8(1).Columns(3).Build(),
       PageFit::kFits},
      {"ntext out of row, 16 bytes", &ntextTable, withVar(Text(16), true), PageFit::kFits},
      {"ntext out of row, 15 bytes", &ntextTable, withVar(Text(15), true), PageFit::kNoFit},
      {"nvarchar(max) out of row, 24 bytes", &nvarcharMax, withVar(Text(24), true), PageFit::kFits},
      {"nvarchar(max) out of row, 23 bytes", &nvarcharMax, withVar(Text(23), true), PageFit::kNoFit},
      // A table that keeps large values out of the row: a text pointer.
      {"nvarchar(max) out of row, a 16-byte text pointer", &nvarcharMax, withVar(Text(16), true), PageFit::kFits},
      {"nvarchar(max) out of row, 17 bytes", &nvarcharMax, withVar(Text(17), true), PageFit::kNoFit},
      {"nvarchar(max) in row, any length", &nvarcharMax, withVar(Text(4000), false), PageFit::kFits},
      {"varbinary(30) out of row, 24 bytes", &varbinary30, withVar(Text(24), true), PageFit::kFits},
      // Only a max column keeps a text pointer (pubs' pub_info holds image
      // and text pointers where a varchar(40) of stores would lie).
      {"varbinary(30) out of row, a 16-byte text pointer", &varbinary30, withVar(Text(16), true), PageFit::kNoFit},
      {"varbinary(30) in row, 31 bytes", &varbinary30, withVar(Text(31), false), PageFit::kNoFit},
      {"sql_variant holding an int", &variant, withVar(intVariant, false), PageFit::kFits},
      {"sql_variant of a base type that is none", &variant, withVar(title, false), PageFit::kNoFit},
      {"sql_variant out of row, behind a root", &variant, withVar(Text(24), true), PageFit::kFits},
  };
  ExpectFits(kCases);
}

Bytes U32Bytes(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

TEST(LostTableFitTest, RecordsAsSqlServerLaysThemOutFit) {
  // A non-unique clustered index as SQL Server 2008 catalogs it: the
  // uniquifier holds null bit 1 and variable position 1, which no column of
  // the definition names (id int at 4, fname varchar(20) -3, lname -2).
  const ObjectInfo uniquifierWithHid = TableOf({Col(56, 4, 4, 2), Col(167, 20, -3, 3), Col(167, 30, -2, 4)});
  // As in files upgraded from SQL Server 2000: the uniquifier has no hid and
  // is left out of the column count, or counted as one column more.
  const ObjectInfo uniquifierWithoutHid = TableOf({Col(56, 4, 4, 1), Col(167, 20, -3, 2), Col(167, 30, -2, 3)});
  const ObjectInfo fixedOnly = TableOf({Col(56, 4, 4, 1), Col(56, 4, 8, 2)});
  // Null bits 1 and 3: the column with null bit 2 was dropped but is still
  // stored, at variable position 1.
  const ObjectInfo droppedColumn = TableOf({Col(56, 4, 4, 1), Col(167, 20, -2, 3)});
  // The second slot is a computed column: not stored, no null bit.
  const ObjectInfo computedSlot = TableOf({Col(56, 4, 4, 1), ColumnInfo{}, Col(56, 4, 8, 2)});
  const ObjectInfo nullable = TableOf({Col(56, 4, 4, 1), Col(167, 10, -1, 2), Col(167, 10, -2, 3)});
  const ObjectInfo widget = WidgetTable();
  const ObjectInfo damagedHid = TableOf({Col(56, 4, 4, 0xFFFFFFFF)});
  auto employee = [](uint16_t columns, const Bytes& uniquifier) {
    return RecordBuilder().FixedU32(7).Columns(columns).Var(uniquifier).Var(Text(6)).Var(Text(5)).Build();
  };
  const FitCase kCases[] = {
      {"uniquifier with a hid, first row of its key", &uniquifierWithHid, employee(4, {}), PageFit::kFits},
      {"uniquifier with a hid, repeated key", &uniquifierWithHid, employee(4, U32Bytes(1)), PageFit::kFits},
      {"a record without the uniquifier's null bit", &uniquifierWithHid, employee(3, {}), PageFit::kNoFit},
      {"uniquifier left out of the column count", &uniquifierWithoutHid, employee(3, {}), PageFit::kFits},
      {"uniquifier counted as one column more", &uniquifierWithoutHid, employee(4, {}), PageFit::kFits},
      {"one column more with a fixed part longer than the definition's", &uniquifierWithoutHid,
       RecordBuilder().FixedU32(7).FixedU32(0).Columns(4).Var({}).Var(Text(6)).Var(Text(5)).Build(), PageFit::kNoFit},
      {"two columns more", &uniquifierWithoutHid, employee(5, {}), PageFit::kNoFit},
      {"one column more where no variable position is free", &widget,
       RecordBuilder().FixedU32(7).FixedU8(1).Columns(4).Var(Text(4)).Build(), PageFit::kNoFit},
      {"no variable column, first row of its key", &fixedOnly, RecordBuilder().FixedU32(7).FixedU32(8).Columns(3).Build(),
       PageFit::kFits},
      {"no variable column, repeated key", &fixedOnly,
       RecordBuilder().FixedU32(7).FixedU32(8).Columns(3).Var(U32Bytes(2)).Build(), PageFit::kFits},
      {"no variable column, uniquifier not counted", &fixedOnly,
       RecordBuilder().FixedU32(7).FixedU32(8).Columns(2).Var(U32Bytes(2)).Build(), PageFit::kFits},
      {"no variable column, a 5-byte value is no uniquifier", &fixedOnly,
       RecordBuilder().FixedU32(7).FixedU32(8).Columns(3).Var(Text(5)).Build(), PageFit::kNoFit},
      {"dropped column still stored", &droppedColumn,
       RecordBuilder().FixedU32(7).Columns(3).Var(Text(9)).Var(Text(3)).Build(), PageFit::kFits},
      {"a record short of the highest null bit", &droppedColumn,
       RecordBuilder().FixedU32(7).Columns(2).Var(Text(9)).Var(Text(3)).Build(), PageFit::kNoFit},
      {"computed column not stored", &computedSlot, RecordBuilder().FixedU32(7).FixedU32(8).Columns(2).Build(),
       PageFit::kFits},
      {"both variable columns left out", &nullable, RecordBuilder().FixedU32(7).Columns(3).Build(), PageFit::kFits},
      {"first variable column NULL, marked in the bitmap", &nullable,
       RecordBuilder().FixedU32(7).Columns(3).Null(2).Var({}).Var(Text(3)).Build(), PageFit::kFits},
      {"first variable column an empty string", &nullable,
       RecordBuilder().FixedU32(7).Columns(3).Var({}).Var(Text(3)).Build(), PageFit::kNoFit},
      {"a hid from a damaged catalog row", &damagedHid, RecordBuilder().FixedU32(7).Columns(1).Build(), PageFit::kNoFit},
      {"NULL bit of another column", &nullable,
       RecordBuilder().FixedU32(7).Columns(3).Null(3).Var({}).Var(Text(3)).Build(), PageFit::kNoFit},
  };
  ExpectFits(kCases);
}

ObjectInfo WithDropped(ObjectInfo table, std::vector<engine::DroppedColumn> dropped) {
  table.droppedColumns = std::move(dropped);
  return table;
}

TEST(LostTableFitTest, AFixedPartLongerThanTheTablesFitsOnlyWhereADroppedColumnExplainsIt) {
  // id int at 4, qty int at 8: the fixed part ends at 12; variable position
  // 1 is free (it may hold the uniquifier).
  const ObjectInfo twoInts = TableOf({Col(56, 4, 4, 1), Col(56, 4, 8, 2)});
  // Null bit 3 is named by no column (a column dropped after it), and no
  // variable position is free.
  const ObjectInfo gap = TableOf({Col(56, 4, 4, 1), Col(167, 20, -1, 2), Col(56, 4, 8, 4)});
  // The catalog records the dropped column: a datetime at 12, null bit 3.
  const ObjectInfo recorded = WithDropped(twoInts, {{3, 12, 8}});
  // ... or one whose type info gives no length (a decimal).
  const ObjectInfo openEnded = WithDropped(twoInts, {{3, 12, 0}});
  // pubs' stores (stor_id char(4), stor_name, stor_address, city, state
  // char(2), zip char(5)) and a record of sales (stor_id char(4), ord_num,
  // ord_date datetime, qty smallint, payterms, title_id).
  const ObjectInfo stores =
      TableOf({Col(175, 4, 4, 1), Col(167, 40, -1, 2), Col(167, 40, -2, 3), Col(167, 20, -3, 4), Col(175, 2, 8, 5),
               Col(175, 5, 10, 6)});
  const Bytes sale = RecordBuilder()
                         .Fixed({'7', '0', '6', '6'})
                         .FixedU64(0x0000873A00000000)
                         .FixedU16(5)
                         .Columns(6)
                         .Var(Text(6))
                         .Var(Text(10))
                         .Var(Text(6))
                         .Build();
  auto ints = [](uint16_t count, uint16_t columns) {
    RecordBuilder b;
    for (uint16_t i = 0; i < count; ++i) b.FixedU32(i);
    return b.Columns(columns).Build();
  };
  auto withName = [](uint16_t fixedInts, uint16_t columns) {
    RecordBuilder b;
    for (uint16_t i = 0; i < fixedInts; ++i) b.FixedU32(i);
    return b.Columns(columns).Var(Text(5)).Build();
  };
  const FitCase kCases[] = {
      {"as long as the columns need", &twoInts, ints(2, 2), PageFit::kFits},
      {"longer, every column of the record named", &twoInts, ints(3, 2), PageFit::kNoFit},
      {"longer, the one column more may be the uniquifier", &twoInts, ints(3, 3), PageFit::kNoFit},
      {"longer, a null bit no column names", &gap, withName(3, 4), PageFit::kFits},
      {"as long as the columns need, beside that null bit", &gap, withName(2, 4), PageFit::kFits},
      {"as long as the dropped column needs", &recorded, ints(4, 3), PageFit::kFits},
      {"longer than the dropped column ends", &recorded, ints(5, 3), PageFit::kNoFit},
      {"shorter than the dropped column ends", &recorded, ints(3, 3), PageFit::kNoFit},
      {"past a dropped column of no known length", &openEnded, ints(6, 3), PageFit::kFits},
      {"a record of pubs' sales against stores", &stores, sale, PageFit::kNoFit},
  };
  ExpectFits(kCases);
}

TEST(LostTableFitTest, NoDamagedRecordReadsOutsideThePage) {
  // Every byte of a record that ends where the record data ends, set to
  // values that move offsets and counts; the sanitizers catch a read
  // outside the page.
  const ObjectInfo tables[] = {TableOf({Col(56, 4, 4, 2), Col(167, 20, -3, 3), Col(231, 0xFFFF, -2, 4)}),
                               TableOf({Col(56, 4, 4, 1), Col(56, 4, 8, 2)})};
  const Bytes record = RecordBuilder().FixedU32(7).Columns(4).Null(4).Var({}).Var({}).Var(Text(5)).Build();
  PageBuilder builder;
  builder.PageId(40).AddRecordAt(static_cast<uint16_t>(engine::kPageSize - 2 - record.size()), record);
  const engine::Page intact = builder.Build();
  ASSERT_EQ(recovery::PageMatchesTable(tables[0], intact), PageFit::kFits);
  const size_t at = engine::kPageSize - 2 - record.size();
  for (size_t i = 0; i < record.size(); ++i) {
    for (const uint8_t value : {uint8_t{0x00}, uint8_t{0x01}, uint8_t{0x7F}, uint8_t{0x80}, uint8_t{0xFF}}) {
      engine::Page page = intact;
      page[at + i] = value;
      for (const ObjectInfo& table : tables) (void)recovery::PageMatchesTable(table, page);
    }
  }
}

TEST(LostTableFitTest, WhichRecordOfThePageDecides) {
  const ObjectInfo widget = WidgetTable();
  const Bytes fits = RecordBuilder().FixedU32(7).FixedU8(1).Columns(3).Var(Text(4)).Build();
  const Bytes fitsGhost = RecordBuilder().Type(engine::kGhostDataRecord).FixedU32(7).FixedU8(1).Columns(3).Var(Text(4)).Build();
  const Bytes other = RecordBuilder().FixedU32(7).Columns(1).Build();
  const Bytes otherGhost = RecordBuilder().Type(engine::kGhostDataRecord).FixedU32(7).Columns(1).Build();
  const Bytes stub = ForwardingStub(50, 1, 0);

  PageBuilder compressed;
  compressed.PageId(40).TypeFlags(0x80).AddRecord(fits);
  PageBuilder badSlot0;
  badSlot0.PageId(40).AddRecord(fits).AddRecord(fits).SetSlot(0, 0x10);  // points into the page header
  PageBuilder cdFirst;
  cdFirst.PageId(40).AddRecord(CdRecordBuilder().Short({7, 0, 0, 0}).Short({'a'}).BitTrue().Build()).AddRecord(fits);

  struct Case {
    const char* name;
    engine::Page page;
    PageFit fit;
  };
  const Case kCases[] = {
      {"a ghost first record that fits", PageOf({fitsGhost, other}), PageFit::kFits},
      {"a ghost first record that does not fit", PageOf({otherGhost, fits}), PageFit::kNoFit},
      {"a forwarding stub before the first data record", PageOf({stub, fits}), PageFit::kFits},
      {"only a forwarding stub", PageOf({stub}), PageFit::kNoDataRecord},
      {"no record", PageOf({}), PageFit::kNoDataRecord},
      {"page-compressed page", compressed.Build(), PageFit::kNoFit},
      {"slot 0 with a bad header", badSlot0.Build(), PageFit::kNoFit},
      {"compressed first data record", cdFirst.Build(), PageFit::kNoFit},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recovery::PageMatchesTable(widget, c.page), c.fit);
  }
}

// --- the search over a task ----------------------------------------------------

constexpr uint64_t kWidgetUnit = AllocUnitKey(256, 0x99);
constexpr uint64_t kGadgetUnit = AllocUnitKey(256, 0x9A);

TableDef Widget(uint32_t objectId = 1000, uint32_t pageObjectId = 0x99) {
  TableDef t{objectId, "Widget" + std::to_string(objectId),
             {{"id", 56, 4, 4, 1}, {"name", 167, 20, -1, 2}, {"flag", 104, 1, 8, 3, 0}},
             pageObjectId, 2};
  t.allocUnitRow = false;  // the catalog lost its link to the data
  return t;
}

// A table of another shape whose link survives.
TableDef Gadget() { return {1002, "Gadget", {{"code", 56, 4, 4, 1}, {"label", 167, 30, -1, 2}}, 0x9A, 1}; }

Bytes WidgetRow(uint32_t id) { return RecordBuilder().FixedU32(id).FixedU8(1).Columns(3).Var(Text(5)).Build(); }
Bytes GadgetRow(uint32_t code) { return RecordBuilder().FixedU32(code).Columns(2).Var(Text(8)).Build(); }

std::vector<Bytes> WidgetRows(uint32_t n) {
  std::vector<Bytes> rows;
  for (uint32_t i = 0; i < n; ++i) rows.push_back(WidgetRow(i));
  return rows;
}

// A data page whose stored page id differs from its position.
engine::Page MisplacedPage(uint32_t at, uint32_t pageObjectId, const std::vector<Bytes>& records) {
  engine::Page p = UserDataPage(at, pageObjectId, records);
  platform::StoreU32Le(p, 32, at + 1000);
  return p;
}

// A data page whose header names the object by its id (index id 0 or 1),
// as the pages of system tables do: the row reader finds it by that id.
engine::Page PageOfObjectId(uint32_t pageId, uint32_t objectId, uint16_t indexId, const std::vector<Bytes>& records) {
  PageBuilder b;
  b.PageId(pageId).ObjectId(objectId).IndexId(indexId);
  for (const Bytes& r : records) b.AddRecord(r);
  return b.Build();
}

struct SearchFixture : CatalogTask {
  void Open(const std::map<uint32_t, engine::Page>& pages, bool fuzzy = true, engine::StatusSink* sink = nullptr) {
    Prepare(2012, pages);
    if (sink != nullptr) task->SetNotify(sink);
    task->settings.fuzzyMatching = fuzzy ? 1 : 0;
    task->OpenTask();
  }
  ObjectInfo& Get(uint32_t objectId) {
    for (ObjectInfo& o : task->objects)
      if (o.objectId == objectId && !engine::IsModuleKind(o.type)) return o;
    ADD_FAILURE() << "no object " << objectId;
    static ObjectInfo none;
    return none;
  }
};

std::list<int64_t> Units(std::initializer_list<uint64_t> keys) {
  std::list<int64_t> out;
  for (uint64_t k : keys) out.push_back(static_cast<int64_t>(k));
  return out;
}

std::vector<int64_t> PartitionUnits(std::initializer_list<uint64_t> keys) {
  const std::list<int64_t> units = Units(keys);
  return {units.begin(), units.end()};
}

// The line of a table to which the catalog links no unit, with what the
// search found for it (Found, kNoneFound, kNotLookedFor).
std::string NoUnitLine(const std::string& table, const std::string& found) {
  return "[dbo." + table + "] 目录中没有表的分配单元 (sysallocunits 中没有表的行集的记录); " + found;
}
// The line of a table whose sysrowsets rows are lost, with the rows found.
std::string LostCountLine(const std::string& table, int64_t rows) {
  return "[dbo." + table + "] 目录记录数已丢失 (sysrowsets 中没有表的行), 找到的记录数不能核对: 找到记录 " +
         std::to_string(rows) + " 条";
}
// ... or to a partition of it.
std::string NoPartitionUnitLine(const std::string& table, uint32_t partition, const std::string& found) {
  return "[dbo." + table + "] 目录中表的分区 " + std::to_string(partition) +
         " 没有分配单元 (sysallocunits 中没有其行集的记录); " + found;
}
std::string Found(std::initializer_list<uint64_t> units, int64_t rows) {
  std::string list;
  for (uint64_t unit : units) list += (list.empty() ? "" : ", ") + std::to_string(unit);
  return "按表定义找到不属于已知表的分配单元 " + list + ", 表的记录共 " + std::to_string(rows) + " 条";
}
std::string Found(uint64_t unit, int64_t rows) { return Found({unit}, rows); }
const std::string kNoneFound = "按表定义没有找到只属于此表的分配单元";
const std::string kNotLookedFor = "没有按表定义查找其数据页";

TEST(LostTableSearchTest, ATableWithoutItsLinkTakesTheRunItsRecordsFit) {
  struct Case {
    const char* name;
    bool rowsetRow;  // false: no catalog row count (-1), still a candidate
    bool fuzzy;
    int64_t rows;
  };
  const Case kCases[] = {
      {"catalog row count 5", true, true, 5},
      {"no catalog row count", false, true, 5},
      {"fuzzy matching off", true, false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TableDef widget = Widget();
    widget.rowsetRow = c.rowsetRow;
    widget.rowCount = 5;
    TableDef gadget = Gadget();
    gadget.rowCount = 2;
    std::map<uint32_t, engine::Page> pages;
    CatalogBuilder(2012).Table(widget).Table(gadget).AddPages(pages, 20);
    pages[40] = UserDataPage(40, 0x9A, {GadgetRow(1), GadgetRow(2)});
    pages[41] = UserDataPage(41, 0x99, WidgetRows(3));
    pages[42] = UserDataPage(42, 0x99, WidgetRows(2));
    SearchFixture f;
    f.Open(pages, c.fuzzy);
    ObjectInfo& w = f.Get(1000);
    EXPECT_EQ(w.recordCount, c.rows);
    EXPECT_EQ(w.allocUnits, c.rows ? Units({kWidgetUnit}) : Units({}));
    ObjectInfo& g = f.Get(1002);
    EXPECT_EQ(g.recordCount, 2);
    EXPECT_EQ(g.allocUnits, Units({kGadgetUnit}));
    // A table without its unit is said, with what the search found; one
    // left without rows that its catalog says it has, with its count too,
    // and one whose count is lost with the rows found.
    if (c.rowsetRow && c.rows == 0)
      EXPECT_EQ(f.status.Errors(), (std::vector<std::string>{"[dbo.Widget1000] 找到记录 0 条, 少于目录记录数 5",
                                                            NoUnitLine("Widget1000", "模糊匹配未设置, " + kNotLookedFor)}));
    else if (c.rowsetRow)
      EXPECT_EQ(f.status.Errors(), std::vector<std::string>{NoUnitLine("Widget1000", Found(kWidgetUnit, 5))});
    else
      EXPECT_EQ(f.status.Errors(), (std::vector<std::string>{LostCountLine("Widget1000", 5),
                                                            NoUnitLine("Widget1000", Found(kWidgetUnit, 5))}));
  }
}

// Two tables of one record shape, Widget1000 (pages of 0x98) and Widget1001
// (pages of 0x99), both without their links: SQL Server numbers rowsets
// and units in the order it makes them, so the lower rowset holds the lower
// unit.
TEST(LostTableSearchTest, UnitsOfTablesOfOneShapeGoWhereTheCountsTellThemApartElseNowhere) {
  struct Case {
    const char* name;
    bool counted;  // false: no catalog row counts
    uint64_t firstCount, secondCount;
    uint32_t firstRows, secondRows;  // on the pages of each
    bool placed;
  };
  const Case kCases[] = {
      {"each unit holds one table's count", true, 4, 1, 4, 1, true},
      {"each holds the count of both: by rowset and unit ids", true, 3, 3, 3, 3, true},
      {"neither holds a count", true, 2, 2, 4, 1, false},
      {"no catalog row counts", false, 2, 2, 4, 1, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TableDef first = Widget(1000, 0x98);
    TableDef second = Widget(1001, 0x99);
    first.rowCount = c.firstCount;
    second.rowCount = c.secondCount;
    first.rowsetRow = second.rowsetRow = c.counted;
    std::map<uint32_t, engine::Page> pages;
    CatalogBuilder(2012).Table(first).Table(second).AddPages(pages, 20);
    pages[40] = UserDataPage(40, 0x98, WidgetRows(c.firstRows));
    pages[42] = UserDataPage(42, 0x99, WidgetRows(c.secondRows));
    SearchFixture f;
    f.Open(pages);
    EXPECT_EQ(f.Get(1000).allocUnits, c.placed ? Units({AllocUnitKey(256, 0x98)}) : Units({}));
    EXPECT_EQ(f.Get(1000).recordCount, c.placed ? c.firstRows : 0);
    EXPECT_EQ(f.Get(1001).allocUnits, c.placed ? Units({AllocUnitKey(256, 0x99)}) : Units({}));
    EXPECT_EQ(f.Get(1001).recordCount, c.placed ? c.secondRows : 0);
    // Each table without its unit is said; one left without rows keeps its
    // count's line where its catalog counts rows.
    std::vector<std::string> lines;
    for (const auto& [table, unit, rows] :
         {std::tuple{"Widget1000", AllocUnitKey(256, 0x98), c.firstRows},
          std::tuple{"Widget1001", AllocUnitKey(256, 0x99), c.secondRows}}) {
      if (!c.placed && c.counted) lines.push_back("[dbo." + std::string(table) + "] 找到记录 0 条, 少于目录记录数 2");
      if (!c.counted) lines.push_back(LostCountLine(table, c.placed ? rows : 0));
      lines.push_back(NoUnitLine(table, c.placed ? Found(unit, rows) : kNoneFound));
    }
    EXPECT_EQ(f.status.Errors(), lines);
  }
}

// Widget1001's unit: names of 5, 8 and 10 bytes, which all fit its
// varchar(20) and one of which fits Narrow's varchar(5). Narrow comes first
// in the list, its own unit is gone, and the unit holds exactly the one row
// its catalog counts: the unit still goes to Widget1001, which it fits
// better, and Narrow keeps its line.
TEST(LostTableSearchTest, AUnitGoesToTheTableItFitsBest) {
  TableDef narrow{1000, "Narrow", {{"id", 56, 4, 4, 1}, {"name", 167, 5, -1, 2}, {"flag", 104, 1, 8, 3, 0}}, 0x98, 1};
  narrow.allocUnitRow = false;
  TableDef widget = Widget(1001, 0x99);
  widget.rowCount = 5;
  auto row = [](uint32_t id, size_t nameLength) {
    return RecordBuilder().FixedU32(id).FixedU8(1).Columns(3).Var(Text(nameLength)).Build();
  };
  std::map<uint32_t, engine::Page> pages;
  CatalogBuilder(2012).Table(narrow).Table(widget).AddPages(pages, 20);
  pages[42] = UserDataPage(42, 0x99, {row(1, 5), row(2, 8), row(3, 10)});
  SearchFixture f;
  f.Open(pages);
  EXPECT_EQ(f.Get(1001).allocUnits, Units({AllocUnitKey(256, 0x99)}));
  EXPECT_EQ(f.Get(1001).recordCount, 3);
  EXPECT_TRUE(f.Get(1000).allocUnits.empty());
  EXPECT_EQ(f.status.Errors(),
            (std::vector<std::string>{"[dbo.Narrow] 找到记录 0 条, 少于目录记录数 1", NoUnitLine("Narrow", kNoneFound),
                                      "[dbo.Widget1001] 找到记录 3 条, 少于目录记录数 5",
                                      NoUnitLine("Widget1001", Found(AllocUnitKey(256, 0x99), 3))}));
}

// Northwind's Shippers (ShipperID int, CompanyName nvarchar(40), Phone
// nvarchar(24)) and Territories (TerritoryID nvarchar(20),
// TerritoryDescription nchar(50), RegionID int), both without their links:
// a Territories record, whose fixed part is 108 bytes, does not fit
// Shippers, whose fixed columns take 8. Territories' unit holds three times
// its catalog's count (as a file grown with copies of its pages does), which
// its line says; Shippers, first in the list, has no unit left and keeps its
// line.
// pubs' stores (stor_id char(4), stor_name, stor_address and city varchar,
// state char(2), zip char(5): fixed part 15 bytes, six columns) and roysched
// (title_id varchar(6), lorange, hirange and royalty int: 16 bytes, four
// columns), both without their links, roysched without a column row left. A
// definition of stores that lost columns says neither where its fixed part
// ends nor how many columns its records hold: its first three columns fit
// roysched's records. Such a table takes no unit, and its line says which
// columns it lost; whole, it takes its own unit and not roysched's.
TEST(LostTableSearchTest, ATableWhoseDefinitionLostColumnsTakesNoUnit) {
  auto str = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  auto storesDef = [](std::set<uint32_t> lostColumnRows) {
    TableDef t{1000, "Stores",
               {{"stor_id", 175, 4, 4, 1}, {"stor_name", 167, 40, -1, 2}, {"stor_address", 167, 40, -2, 3},
                {"city", 167, 20, -3, 4}, {"state", 175, 2, 8, 5}, {"zip", 175, 5, 10, 6}},
               0x99, 2};
    for (uint32_t cid : lostColumnRows) t.columns[cid - 1].columnRow = false;
    t.allocUnitRow = false;
    return t;
  };
  TableDef roysched{1001, "Roysched",
                    {{"title_id", 167, 6, -1, 1}, {"lorange", 56, 4, 4, 2}, {"hirange", 56, 4, 8, 3}, {"royalty", 56, 4, 12, 4}},
                    0x98, 3};
  for (ColumnDef& c : roysched.columns) c.columnRow = false;
  roysched.allocUnitRow = false;
  const Bytes storesRow = RecordBuilder()
                              .Fixed(str("7066"))
                              .Fixed(str("CA"))
                              .Fixed(str("92789"))
                              .Columns(6)
                              .Var(str("Barnum's"))
                              .Var(str("567 Pasadena Ave."))
                              .Var(str("Tustin"))
                              .Build();
  std::vector<Bytes> royschedRows;
  for (uint32_t range : {0u, 5001u, 10001u})
    royschedRows.push_back(
        RecordBuilder().FixedU32(range).FixedU32(range + 5000).FixedU32(10).Columns(4).Var(str("BU1032")).Build());
  const std::string kRoyschedLines[] = {
      "[dbo.Roysched] 找到记录 0 条, 少于目录记录数 3",
      "[dbo.Roysched] 表定义缺少列: 列ID 1-4 的定义已丢失, 缺少的列不能显示 (用添加表信息或 kxd-inspect rows --info "
      "给出表的定义可读出全部的列)"};
  auto storesLost = [](const std::string& ids) {
    return "[dbo.Stores] 表定义缺少列: 列ID " + ids +
           " 的定义已丢失, 缺少的列不能显示 (用添加表信息或 kxd-inspect rows --info 给出表的定义可读出全部的列)";
  };
  struct Case {
    const char* name;
    std::set<uint32_t> lostColumnRows;
    int64_t rows;
    std::vector<std::string> errors;
  };
  const Case kCases[] = {
      {"stores whole", {}, 2,
       {NoUnitLine("Stores", Found(AllocUnitKey(256, 0x99), 2)), kRoyschedLines[0], kRoyschedLines[1]}},
      {"its last three column rows lost", {4, 5, 6}, 0,
       {"[dbo.Stores] 找到记录 0 条, 少于目录记录数 2", NoUnitLine("Stores", kNotLookedFor), storesLost("4-6"),
        kRoyschedLines[0], kRoyschedLines[1]}},
      {"its first two column rows lost", {1, 2}, 0,
       {"[dbo.Stores] 找到记录 0 条, 少于目录记录数 2", NoUnitLine("Stores", kNotLookedFor), storesLost("1-2"),
        kRoyschedLines[0], kRoyschedLines[1]}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::map<uint32_t, engine::Page> pages;
    CatalogBuilder(2012).Table(storesDef(c.lostColumnRows)).Table(roysched).AddPages(pages, 20);
    pages[40] = UserDataPage(40, 0x98, royschedRows);
    pages[42] = UserDataPage(42, 0x99, {storesRow, storesRow});
    SearchFixture f;
    f.Open(pages);
    EXPECT_EQ(f.Get(1000).recordCount, c.rows);
    EXPECT_EQ(f.Get(1000).allocUnits, c.rows > 0 ? Units({AllocUnitKey(256, 0x99)}) : Units({}));
    EXPECT_TRUE(f.Get(1001).allocUnits.empty());
    EXPECT_EQ(f.status.Errors(), c.errors);
  }
}

TEST(LostTableSearchTest, ATableDoesNotTakeTheRecordsOfOneWithMoreFixedColumns) {
  TableDef shippers{1000, "Shippers", {{"ShipperID", 56, 4, 4, 1}, {"CompanyName", 231, 80, -1, 2}, {"Phone", 231, 48, -2, 3}},
                    0x98, 3};
  TableDef territories{
      1001, "Territories", {{"TerritoryID", 231, 40, -1, 1}, {"TerritoryDescription", 239, 100, 4, 2}, {"RegionID", 56, 4, 104, 3}},
      0x99, 2};
  shippers.allocUnitRow = territories.allocUnitRow = false;
  std::vector<Bytes> territoryRows;
  for (uint32_t i = 0; i < 6; ++i) {
    Bytes description = Utf16("Westboro");
    description.resize(100, 0);
    territoryRows.push_back(RecordBuilder().Fixed(description).FixedU32(1).Columns(3).VarUtf16("01581").Build());
  }
  std::map<uint32_t, engine::Page> pages;
  CatalogBuilder(2012).Table(shippers).Table(territories).AddPages(pages, 20);
  pages[42] = UserDataPage(42, 0x99, territoryRows);
  SearchFixture f;
  f.Open(pages);
  EXPECT_TRUE(f.Get(1000).allocUnits.empty());
  EXPECT_EQ(f.Get(1000).recordCount, 0);
  EXPECT_EQ(f.Get(1001).allocUnits, Units({AllocUnitKey(256, 0x99)}));
  EXPECT_EQ(f.Get(1001).recordCount, 6);
  EXPECT_EQ(f.status.Errors(), (std::vector<std::string>{
                                   "[dbo.Shippers] 找到记录 0 条, 少于目录记录数 3", NoUnitLine("Shippers", kNoneFound),
                                   "[dbo.Territories] 找到记录 6 条, 多于目录记录数 2",
                                   NoUnitLine("Territories", Found(AllocUnitKey(256, 0x99), 6))}));
}

// Ledger (id int, name, qty int) keeps a datetime (column 3) dropped after
// qty, as its catalog records: its records' fixed part ends at 20, null bit
// 3 is the dropped column's. Its own unit (0x99) lost two of its five rows.
// A unit of a table the catalog no longer knows (0x98, four rows) has a
// fixed part of 24, which a dropped column the catalog did not record could
// explain.
TEST(LostTableSearchTest, AColumnTheCatalogRecordsAsDroppedEndsTheFixedPart) {
  TableDef ledger{
      1000, "Ledger", {{"id", 56, 4, 4, 1}, {"name", 167, 20, -1, 2}, {"qty", 56, 4, 8, 4, 0, 0, 4}}, 0x99, 5};
  ledger.allocUnitRow = false;
  ledger.droppedColumns = {{"", 61, 8, 12, 3, 0, 0, 3}};
  auto row = [](uint32_t id, bool longer) {
    RecordBuilder b;
    b.FixedU32(id).FixedU32(10).FixedU64(0x0000873A00000000);
    if (longer) b.FixedU32(0);
    return b.Columns(4).Var(Text(5)).Build();
  };
  std::map<uint32_t, engine::Page> pages;
  CatalogBuilder(2012).Table(ledger).AddPages(pages, 20);
  pages[40] = UserDataPage(40, 0x98, {row(1, true), row(2, true), row(3, true), row(4, true)});
  pages[42] = UserDataPage(42, 0x99, {row(1, false), row(2, false), row(3, false)});
  SearchFixture f;
  f.Open(pages);
  EXPECT_EQ(f.Get(1000).allocUnits, Units({AllocUnitKey(256, 0x99)}));
  EXPECT_EQ(f.Get(1000).recordCount, 3);
}

TEST(LostTableSearchTest, LaterRunsOfATakenUnitArePassedOverButCounted) {
  std::map<uint32_t, engine::Page> pages;
  CatalogBuilder(2012).Table(Widget()).Table(Gadget()).AddPages(pages, 20);
  pages[41] = UserDataPage(41, 0x99, WidgetRows(3));
  pages[42] = UserDataPage(42, 0x9A, {GadgetRow(1)});
  pages[43] = UserDataPage(43, 0x99, WidgetRows(6));  // a second run of the same unit
  SearchFixture f;
  f.Open(pages);
  EXPECT_EQ(f.Get(1000).allocUnits, Units({kWidgetUnit}));
  EXPECT_EQ(f.Get(1000).recordCount, 9);
  EXPECT_EQ(f.Get(1000).dataPageCount, 2);
}

TEST(LostTableSearchTest, ThePageTestedIsTheFirstWhoseIdMatchesItsPlace) {
  struct Case {
    const char* name;
    bool secondPageMisplaced;
    int64_t rows;
  };
  const Case kCases[] = {
      {"first page misplaced: the second is tested", false, 2},
      {"no page in place: no candidate is tried", true, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::map<uint32_t, engine::Page> pages;
    CatalogBuilder(2012).Table(Widget()).AddPages(pages, 20);
    pages[41] = MisplacedPage(41, 0x99, WidgetRows(3));
    pages[42] = c.secondPageMisplaced ? MisplacedPage(42, 0x99, WidgetRows(2)) : UserDataPage(42, 0x99, WidgetRows(2));
    SearchFixture f;
    f.Open(pages);
    EXPECT_EQ(f.Get(1000).recordCount, c.rows);
    EXPECT_EQ(f.Get(1000).allocUnits, c.rows ? Units({kWidgetUnit}) : Units({}));
  }
}

TEST(LostTableSearchTest, ATableTheCatalogCallsEmptyIsNoCandidate) {
  TableDef empty = Widget();
  empty.rowCount = 0;
  std::map<uint32_t, engine::Page> pages;
  CatalogBuilder(2012).Table(empty).AddPages(pages, 20);
  pages[41] = UserDataPage(41, 0x99, WidgetRows(3));
  SearchFixture f;
  f.Open(pages);
  EXPECT_EQ(f.Get(1000).recordCount, 0);
  EXPECT_TRUE(f.Get(1000).allocUnits.empty());
}

TEST(LostTableSearchTest, ACandidateThatFindsNoRunKeepsItsCatalogUnits) {
  // The catalog links Widget to its unit, but every page of the unit lies
  // misplaced, so no row is counted and the search finds no page to test:
  // the link must survive the search.
  TableDef linked = Widget();
  linked.allocUnitRow = true;
  std::map<uint32_t, engine::Page> pages;
  CatalogBuilder(2012).Table(linked).AddPages(pages, 20);
  pages[41] = MisplacedPage(41, 0x99, WidgetRows(3));
  SearchFixture f;
  f.Open(pages);
  EXPECT_EQ(f.Get(1000).recordCount, 0);
  EXPECT_EQ(f.Get(1000).allocUnits, Units({kWidgetUnit}));
}

// A table whose pages the catalog cannot place is named, with why and what
// the search found: a unit id in sysallocunits that leads to no page (the
// pages its row names are whole and carry another unit's key; a table its
// catalog calls empty is not looked for, as it could only take another's
// rows), a table whose rowset no catalog row names (nor, then, where its
// columns lie), and a table given another unit than its catalog's, whose
// pages all lie misplaced.
TEST(LostTableSearchTest, ATableWhosePagesTheCatalogCannotPlaceIsNamed) {
  constexpr uint64_t kDamagedUnit = AllocUnitKey(256, 0x55);
  const std::string kDamagedUnitLine = "[dbo.Widget1000] 没有找到目录记录的分配单元 " + std::to_string(kDamagedUnit) +
                                       " 的数据页 (sysallocunits 记录的其页完好, 分配单元 ID 可能已损坏); ";
  // Its sysallocunits row under another unit id; its first, root and first
  // IAM page 40, 40, 45.
  const Bytes damagedUnitRow = SysRecord(69)
                                   .U64(4, kDamagedUnit)
                                   .U8(12, 1)
                                   .U64(13, CatalogBuilder::RowsetId(1000))
                                   .U32(27, 40).U16(31, 1)
                                   .U32(33, 40).U16(37, 1)
                                   .U32(39, 45).U16(43, 1)
                                   .Build();
  struct Case {
    const char* name;
    std::function<void(TableDef&, CatalogBuilder&, std::map<uint32_t, engine::Page>&)> damage;
    int64_t rows;
    std::vector<std::string> lines;
  };
  const Case kCases[] = {
      {"a unit id that leads to no page",
       [&](TableDef&, CatalogBuilder& catalog, auto&) { catalog.Extra(7, damagedUnitRow); }, 2,
       {kDamagedUnitLine + Found(kWidgetUnit, 2)}},
      {"the same, of a table its catalog calls empty",
       [&](TableDef& widget, CatalogBuilder& catalog, auto&) {
         widget.rowCount = 0;
         catalog.Extra(7, damagedUnitRow);
       },
       0, {kDamagedUnitLine + "目录记录表中没有记录, 没有按表定义查找其数据页"}},
      {"no rowset named",
       [](TableDef& widget, CatalogBuilder&, auto&) { widget.rowsetRow = widget.indexStatsRow = false; }, 2,
       {LostCountLine("Widget1000", 2) +
            "; 列位置已丢失, 按列的顺序推算, 不能确定 (同长度的列可能互换了位置; "
            "用添加表信息给出表的定义可读出确定的值)",
        "[dbo.Widget1000] 目录中没有表的分配单元 (sysidxstats 与 sysrowsets 中没有表的行集); " +
            Found(kWidgetUnit, 2)}},
      {"another unit than its catalog's",
       [](TableDef& widget, CatalogBuilder&, std::map<uint32_t, engine::Page>& pages) {
         widget.allocUnitRow = true;
         pages[40] = MisplacedPage(40, 0x99, WidgetRows(2));
         pages[42] = UserDataPage(42, 0x98, WidgetRows(2));
       },
       2, {"[dbo.Widget1000] 目录记录的分配单元中没有找到表的记录; " + Found(AllocUnitKey(256, 0x98), 2)}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TableDef widget = Widget();
    CatalogBuilder catalog(2012);
    std::map<uint32_t, engine::Page> pages;
    pages[40] = UserDataPage(40, 0x99, WidgetRows(2));
    pages[45] =
        PageBuilder().Type(engine::kIamPage).PageId(45).ObjectId(0x99).IndexId(256).FileId(1).IamRecords({0, 1}, {}, {}).Build();
    c.damage(widget, catalog, pages);
    catalog.Table(widget).AddPages(pages, 20);
    SearchFixture f;
    f.Open(pages);
    EXPECT_EQ(f.Get(1000).recordCount, c.rows);
    EXPECT_EQ(f.status.Errors(), c.lines);
  }
}

// Requests a stop when the count line of one object arrives.
class StopOnCount : public StatusRecorder {
 public:
  StopOnCount(engine::CTaskContext& task, std::string marker) : task_(task), marker_(std::move(marker)) {}
  void Send(engine::TaskStatus status) override {
    if (status.code == engine::TaskStatusCode::ResultCount && status.text.find(marker_) != std::string::npos)
      task_.RequestStop();
    StatusRecorder::Send(std::move(status));
  }

 private:
  engine::CTaskContext& task_;
  std::string marker_;
};

TEST(LostTableSearchTest, AStopBeforeTheSearchLeavesEveryTableAsCounted) {
  // Widget1000 fits the run of its lost unit; Widget1001 is linked to a unit
  // whose pages are all misplaced. The stop arrives with the last count.
  TableDef linked = Widget(1001, 0x98);
  linked.allocUnitRow = true;
  std::map<uint32_t, engine::Page> pages;
  CatalogBuilder(2012).Table(Widget()).Table(linked).Table(Gadget()).AddPages(pages, 20);
  pages[40] = UserDataPage(40, 0x9A, {GadgetRow(1)});
  pages[41] = UserDataPage(41, 0x99, WidgetRows(3));
  pages[43] = MisplacedPage(43, 0x98, WidgetRows(3));
  SearchFixture f;
  StopOnCount stopper(*f.task, "[Gadget]");
  f.Open(pages, true, &stopper);
  ASSERT_TRUE(f.task->StopRequested());
  EXPECT_EQ(f.Get(1002).recordCount, 1);
  EXPECT_EQ(f.Get(1000).recordCount, 0) << "no search after the stop";
  EXPECT_TRUE(f.Get(1000).allocUnits.empty());
  EXPECT_EQ(f.Get(1001).allocUnits, Units({AllocUnitKey(256, 0x98)}));
}

TEST(LostTableSearchTest, AStopDuringTheSearchEndsItBeforeTheNextRun) {
  // Both Widgets lost their link; Widget1000's unit, which holds its
  // catalog's 3 rows, is placed first. A stop raised on Widget1000's count
  // line of the search (3 rows; its count before the search found none)
  // leaves Widget1001 without its unit.
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped" : "not stopped");
    TableDef first = Widget(1000, 0x99);
    first.rowCount = 3;
    TableDef second = Widget(1001, 0x98);
    second.rowCount = 4;
    std::map<uint32_t, engine::Page> pages;
    CatalogBuilder(2012).Table(first).Table(second).AddPages(pages, 20);
    pages[41] = UserDataPage(41, 0x99, WidgetRows(3));
    pages[43] = UserDataPage(43, 0x98, WidgetRows(4));
    SearchFixture f;
    StopOnCount stopper(*f.task, stop ? "[Widget1000]记录信息:3" : "no such table");
    f.Open(pages, true, &stopper);
    EXPECT_EQ(f.task->StopRequested(), stop);
    EXPECT_EQ(f.Get(1000).recordCount, 3);
    EXPECT_EQ(f.Get(1001).recordCount, stop ? 0 : 4);
    EXPECT_EQ(f.Get(1001).allocUnits, stop ? Units({}) : Units({AllocUnitKey(256, 0x98)}));
  }
}

TEST(LostTableSearchTest, RunsThatTheRowReaderGivesToAKnownTableByIdAreKnown) {
  // Pages of allocation unit (index 1, object 1002) belong to Gadget by its
  // object id, as the row reader finds the pages of system tables. Their
  // records happen to have Widget's shape; Widget's own run comes later.
  std::map<uint32_t, engine::Page> pages;
  CatalogBuilder(2012).Table(Widget()).Table(Gadget()).AddPages(pages, 20);
  pages[40] = PageOfObjectId(40, 1002, 1, WidgetRows(2));
  pages[42] = UserDataPage(42, 0x99, WidgetRows(3));
  SearchFixture f;
  f.Open(pages);
  EXPECT_EQ(f.Get(1002).recordCount, 2) << "Gadget's rows found by its object id";
  EXPECT_EQ(f.Get(1000).allocUnits, Units({kWidgetUnit}));
  EXPECT_EQ(f.Get(1000).recordCount, 3);
}

TEST(LostTableSearchTest, EveryUnknownRunIsLookedAtAndAMissingFileIsSaid) {
  // A run appended to kxd.tak after Widget's names a file the task does not
  // have. A later unit may hold more of a table's rows, so the run is looked
  // at also once Widget fits an earlier one: its read sends "未发现文件: 9".
  std::map<uint32_t, engine::Page> pages;
  CatalogBuilder(2012).Table(Widget()).AddPages(pages, 20);
  pages[41] = UserDataPage(41, 0x99, WidgetRows(3));
  for (bool widgetFits : {true, false}) {
    SCOPED_TRACE(widgetFits ? "Widget fits the first unknown run" : "Widget fits no run");
    SearchFixture f;
    f.Open(pages, /*fuzzy=*/false);
    std::list<engine::PageRunRecord> extra{{9, 0, engine::kPageSize, AllocUnitKey(256, 0x77)}};
    ASSERT_TRUE(recovery::FlushPageRuns(*f.task, extra));
    ObjectInfo& widget = f.Get(1000);
    ASSERT_EQ(widget.recordCount, 0);
    if (!widgetFits) widget.columns.front().length = 64;  // a fixed part longer than its records'
    f.status.Clear();
    recovery::FindLostTables(*f.task, [&f](ObjectInfo& o) { f.Engine().CountObjectRows(o); });
    const std::vector<std::string> errors = f.status.Errors();
    EXPECT_NE(std::find(errors.begin(), errors.end(), "未发现文件: 9"), errors.end());
    EXPECT_EQ(widget.recordCount, widgetFits ? 3 : 0);
    EXPECT_EQ(widget.allocUnits, widgetFits ? Units({kWidgetUnit}) : Units({}));
  }
}

TEST(LostTableSearchTest, ACandidateWithAHidFromADamagedCatalogRowFitsNothing) {
  std::map<uint32_t, engine::Page> pages;
  CatalogBuilder(2012).Table(Widget()).AddPages(pages, 20);
  pages[41] = UserDataPage(41, 0x99, WidgetRows(3));
  for (const uint32_t hid : {0xFFFFFFFEu, 0xFFFFFFFFu, 0x10000u}) {
    SCOPED_TRACE(hid);
    SearchFixture f;
    f.Open(pages, /*fuzzy=*/false);
    ObjectInfo& widget = f.Get(1000);
    widget.columns.front().hid = hid;
    recovery::FindLostTables(*f.task, [&f](ObjectInfo& o) { f.Engine().CountObjectRows(o); });
    EXPECT_EQ(widget.recordCount, 0);
    EXPECT_TRUE(widget.allocUnits.empty());
  }
}

// The pages of a table's live unit (0x99) and of a stale copy (0x98) that
// comes first in kxd.tak, with the same definition.
struct StaleAndLive {
  const char* name;
  std::vector<Bytes> stale;
  std::vector<Bytes> live;
  bool pfsFreesTheStalePage;  // else the PFS marks every page allocated
  uint64_t catalogRows;
};

TEST(LostTableSearchTest, ATableTakesTheUnitHoldingMoreOfItsLiveRecords) {
  auto ghosts = [](uint32_t n) {
    std::vector<Bytes> rows;
    for (uint32_t i = 0; i < n; ++i)
      rows.push_back(RecordBuilder().Type(engine::kGhostDataRecord).FixedU32(i).FixedU8(1).Columns(3).Var(Text(5)).Build());
    return rows;
  };
  const StaleAndLive kCases[] = {
      {"stale page freed in the PFS", WidgetRows(5), WidgetRows(3), true, 2},
      {"stale rows deleted (ghosts)", ghosts(5), WidgetRows(3), false, 2},
      {"more live rows in the later unit", WidgetRows(2), WidgetRows(3), false, 4},
      {"the catalog's row count before more rows", WidgetRows(5), WidgetRows(3), false, 3},
      // Its records fit, but none is live: a dropped table's, not Widget's.
      {"only the stale unit, its page freed", WidgetRows(5), {}, true, 2},
  };
  for (const StaleAndLive& c : kCases) {
    SCOPED_TRACE(c.name);
    TableDef widget = Widget();
    widget.rowCount = c.catalogRows;
    std::map<uint32_t, engine::Page> pages;
    CatalogBuilder(2012).Table(widget).AddPages(pages, 20);
    pages[40] = UserDataPage(40, 0x98, c.stale);
    pages[42] = UserDataPage(42, 0x99, c.live);
    if (c.pfsFreesTheStalePage) {
      std::map<uint32_t, uint8_t> allocated = {{1, 0x40}};
      for (const auto& [pageNo, page] : pages)
        if (pageNo != 40) allocated[pageNo] = 0x40;
      pages[1] = PfsPage(1, allocated);
    }
    SearchFixture f;
    f.Open(pages);
    EXPECT_EQ(f.Get(1000).allocUnits, c.live.empty() ? Units({}) : Units({kWidgetUnit}));
    EXPECT_EQ(f.Get(1000).recordCount, static_cast<int64_t>(c.live.size()));
  }
}

// The units of every partition of a table whose links survive are its own:
// no candidate of its shape takes one of them, even where it holds more of
// the candidate's live records than the candidate's own unit.
TEST(LostTableSearchTest, EveryPartitionsUnitOfAKnownTableIsKnown) {
  TableDef lost = Widget(1000, 0x99);
  lost.rowsetRow = false;  // no catalog row count: the unit with the most live records wins
  TableDef known = Widget(1001, 0x98);
  known.allocUnitRow = true;
  std::map<uint32_t, engine::Page> pages;
  CatalogBuilder(2012).Table(lost).Table(known).Partition({1001, 2, 0x97, 4}).AddPages(pages, 20);
  pages[40] = UserDataPage(40, 0x98, WidgetRows(2));
  pages[41] = UserDataPage(41, 0x97, WidgetRows(4));
  pages[42] = UserDataPage(42, 0x99, WidgetRows(3));
  SearchFixture f;
  f.Open(pages);
  EXPECT_EQ(f.Get(1000).allocUnits, Units({AllocUnitKey(256, 0x99)}));
  EXPECT_EQ(f.Get(1000).recordCount, 3);
  EXPECT_EQ(f.Get(1001).allocUnits, Units({AllocUnitKey(256, 0x98), AllocUnitKey(256, 0x97)}));
  EXPECT_EQ(f.Get(1001).recordCount, 6);
  EXPECT_EQ(f.status.Errors(), (std::vector<std::string>{LostCountLine("Widget1000", 3),
                                                        NoUnitLine("Widget1000", Found(AllocUnitKey(256, 0x99), 3))}));
}

// Widget1000 keeps 2 rows in partition 1 (pages of 0x99) and 4 in
// partition 2 (pages of 0x98). The search places a unit for every partition
// whose units are lost, by the partition's own row count; what it cannot
// place is said in the table's line.
TEST(LostTableSearchTest, EveryPartitionWhoseUnitsAreLostIsSearched) {
  struct Case {
    const char* name;
    bool firstLinked, secondLinked;  // the partition's sysallocunits row survives
    bool secondPages;                // partition 2's page is there
    int64_t rows;
    std::vector<std::string> errors;
  };
  const Case kCases[] = {
      {"both partitions' units lost", false, false, true, 6,
       {NoUnitLine("Widget1000", Found({kWidgetUnit, AllocUnitKey(256, 0x98)}, 6))}},
      {"partition 2's unit lost", true, false, true, 6,
       {NoPartitionUnitLine("Widget1000", 2, Found(AllocUnitKey(256, 0x98), 6))}},
      {"partition 1's unit lost", false, true, true, 6, {NoPartitionUnitLine("Widget1000", 1, Found(kWidgetUnit, 6))}},
      {"partition 2's unit lost and no unit fits it", true, false, false, 2,
       {"[dbo.Widget1000] 找到记录 2 条, 少于目录记录数 6", NoPartitionUnitLine("Widget1000", 2, kNoneFound)}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TableDef widget = Widget(1000, 0x99);
    widget.allocUnitRow = c.firstLinked;
    PartitionDef two{1000, 2, 0x98, 4};
    two.allocUnitRow = c.secondLinked;
    std::map<uint32_t, engine::Page> pages;
    CatalogBuilder(2012).Table(widget).Partition(two).AddPages(pages, 20);
    pages[40] = UserDataPage(40, 0x99, WidgetRows(2));
    if (c.secondPages) pages[41] = UserDataPage(41, 0x98, WidgetRows(4));
    SearchFixture f;
    f.Open(pages);
    const ObjectInfo& w = f.Get(1000);
    EXPECT_EQ(w.recordCount, c.rows);
    ASSERT_EQ(w.partitions.size(), 2u);
    EXPECT_EQ(w.partitions[0].allocUnits, PartitionUnits({kWidgetUnit}));
    EXPECT_EQ(w.partitions[1].allocUnits, c.secondPages ? PartitionUnits({AllocUnitKey(256, 0x98)}) : PartitionUnits({}));
    EXPECT_EQ(w.allocUnits.size(), c.secondPages ? 2u : 1u);
    EXPECT_EQ(f.status.Errors(), c.errors);
  }
}

// Stock's partitions lie otherwise (a column dropped from partition 1's
// records is gone from partition 2's), and both lost their units: each unit
// is placed for its partition, whose own positions then read its rows.
TEST(LostTableSearchTest, AUnitPlacedForAPartitionIsReadAtThePartitionsPositions) {
  TableDef table = stock::Table();
  table.allocUnitRow = false;
  PartitionDef two = stock::SecondPartition();
  two.allocUnitRow = false;
  std::map<uint32_t, engine::Page> pages;
  CatalogBuilder(2012).Table(table).Partition(two).AddPages(pages, 20);
  stock::AddDataPages(pages);
  SearchFixture f;
  f.Open(pages);
  ObjectInfo& s = f.Get(stock::kObjectId);
  ASSERT_EQ(s.partitions.size(), 2u);
  EXPECT_EQ(s.partitions[0].allocUnits, PartitionUnits({AllocUnitKey(256, stock::kFirstPageObjectId)}));
  EXPECT_EQ(s.partitions[1].allocUnits, PartitionUnits({AllocUnitKey(256, stock::kSecondPageObjectId)}));
  EXPECT_EQ(f.ReadRows(s), (std::vector<std::vector<std::string>>{{"1", "10"}, {"2", "20"}, {"3", "30"}, {"4", "40"}}));
  EXPECT_EQ(f.status.Errors(),
            std::vector<std::string>{NoUnitLine(
                "Stock", Found({AllocUnitKey(256, stock::kFirstPageObjectId), AllocUnitKey(256, stock::kSecondPageObjectId)}, 4))});
}

// System table 60, of Widget's shape, lost its sysallocunits row too, but
// its rows are found by the object id its pages carry and all of them are
// counted: none of its partitions looks for a unit, so Widget's unit, which
// holds more rows than Widget's catalog counts, fits Widget alone.
TEST(LostTableSearchTest, ATableWhoseRowsAreAllCountedLooksForNoUnit) {
  TableDef system = Widget(60, 0x97);
  system.type = engine::kSystemTable;
  TableDef widget = Widget();
  widget.rowCount = 5;
  std::map<uint32_t, engine::Page> pages;
  CatalogBuilder(2012).Table(system).Table(widget).AddPages(pages, 20);
  pages[40] = PageOfObjectId(40, 60, 0, WidgetRows(2));
  pages[42] = UserDataPage(42, 0x99, WidgetRows(5));
  SearchFixture f;
  f.Open(pages);
  EXPECT_EQ(f.Get(60).recordCount, 2);
  EXPECT_EQ(f.Get(1000).allocUnits, Units({kWidgetUnit}));
  EXPECT_EQ(f.Get(1000).recordCount, 5);
  // The system table's pages carry its id: it is placed without a unit.
  EXPECT_EQ(f.status.Errors(), std::vector<std::string>{NoUnitLine("Widget1000", Found(kWidgetUnit, 5))});
}

TEST(LostTableSearchTest, RecordsAsSqlServerLaysThemOutArePlaced) {
  // A non-unique clustered index (the uniquifier at variable position 1,
  // empty for the first row of a key, 4 bytes after), and a table whose last
  // variable column is NULL in every row (left out of the records).
  const TableDef clustered{1000, "Clustered", {{"id", 56, 4, 4, 1}, {"fname", 167, 20, -3, 2}, {"lname", 167, 30, -2, 3}},
                           0x99, 3};
  const TableDef nullable{1000, "Nullable", {{"id", 56, 4, 4, 1}, {"name", 231, 40, -1, 2}, {"note", 231, 0xFFFF, -2, 3}},
                          0x99, 3};
  auto clusteredRow = [](uint32_t id, const Bytes& uniquifier) {
    return RecordBuilder().FixedU32(id).Columns(3).Var(uniquifier).Var(Text(6)).Var(Text(4)).Build();
  };
  auto nullableRow = [](uint32_t id) { return RecordBuilder().FixedU32(id).Columns(3).Var(Utf16("name")).Build(); };
  struct Case {
    const char* name;
    TableDef table;
    std::vector<Bytes> rows;
  };
  const Case kCases[] = {
      {"uniquifier", clustered, {clusteredRow(1, {}), clusteredRow(1, U32Bytes(1)), clusteredRow(2, {})}},
      {"trailing NULL column left out", nullable, {nullableRow(1), nullableRow(2), nullableRow(3)}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TableDef table = c.table;
    table.allocUnitRow = false;
    std::map<uint32_t, engine::Page> pages;
    CatalogBuilder(2012).Table(table).AddPages(pages, 20);
    pages[41] = UserDataPage(41, 0x99, c.rows);
    SearchFixture f;
    f.Open(pages);
    EXPECT_EQ(f.Get(1000).allocUnits, Units({kWidgetUnit}));
    EXPECT_EQ(f.Get(1000).recordCount, 3);
    EXPECT_EQ(f.status.Errors(), std::vector<std::string>{NoUnitLine(c.table.name, Found(kWidgetUnit, 3))});
  }
}

}  // namespace

#include "recovery/lost_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>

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
  const FitCase kCases[] = {
      {"a record of the table", &widget, widgetRow(Text(4)), PageFit::kFits},
      {"value as long as the column", &widget, widgetRow(Text(20)), PageFit::kFits},
      {"value longer than the column", &widget, widgetRow(Text(21)), PageFit::kNoFit},
      {"empty string", &widget, widgetRow({}), PageFit::kNoFit},
      {"other column count", &widget, RecordBuilder().FixedU32(7).FixedU8(1).Columns(4).Var(Text(3)).Build(),
       PageFit::kNoFit},
      {"fixed part shorter than the bit column's end", &widget,
       RecordBuilder().FixedU32(7).Columns(3).Var(Text(3)).Build(), PageFit::kNoFit},
      {"fixed part longer than the table's", &widget,
       RecordBuilder().FixedU32(7).FixedU32(1).Columns(3).Var(Text(3)).Build(), PageFit::kFits},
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
      {"varbinary(30) in row, 31 bytes", &varbinary30, withVar(Text(31), false), PageFit::kNoFit},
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

TEST(LostTableSearchTest, ATableWithoutItsLinkTakesTheRunItsRecordsFit) {
  struct Case {
    const char* name;
    bool rowsetRow;  // false: no catalog row count (-1), still a candidate
    bool fuzzy;
    int64_t rows;
  };
  const Case kCases[] = {
      {"catalog row count 2", true, true, 5},
      {"no catalog row count", false, true, 5},
      {"fuzzy matching off", true, false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TableDef widget = Widget();
    widget.rowsetRow = c.rowsetRow;
    std::map<uint32_t, engine::Page> pages;
    CatalogBuilder(2012).Table(widget).Table(Gadget()).AddPages(pages, 20);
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
    // A table left without rows that its catalog says it has is said.
    if (c.rowsetRow && c.rows == 0)
      EXPECT_EQ(f.status.Errors(), std::vector<std::string>{"[dbo.Widget1000] 找到记录 0 条, 少于目录记录数 2"});
    else
      EXPECT_TRUE(f.status.Errors().empty());
  }
}

TEST(LostTableSearchTest, TheEarlierCandidateTakesARunBothFit) {
  std::map<uint32_t, engine::Page> pages;
  CatalogBuilder(2012).Table(Widget(1000, 0x99)).Table(Widget(1001, 0x98)).AddPages(pages, 20);
  pages[40] = UserDataPage(40, 0x98, WidgetRows(4));  // the first unknown run in kxd.tak
  pages[42] = UserDataPage(42, 0x99, WidgetRows(1));
  SearchFixture f;
  f.Open(pages);
  EXPECT_EQ(f.Get(1000).allocUnits, Units({AllocUnitKey(256, 0x98)}));
  EXPECT_EQ(f.Get(1000).recordCount, 4);
  EXPECT_EQ(f.Get(1001).allocUnits, Units({AllocUnitKey(256, 0x99)}));
  EXPECT_EQ(f.Get(1001).recordCount, 1);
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
  PageBuilder byId;
  byId.PageId(40).ObjectId(1002).IndexId(1);
  for (const Bytes& r : WidgetRows(2)) byId.AddRecord(r);
  pages[40] = byId.Build();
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
    if (!widgetFits) widget.columns.pop_back();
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
  bool pfsFreesTheStalePage;  // else the file has no PFS page: every page counts as allocated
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
  };
  for (const StaleAndLive& c : kCases) {
    SCOPED_TRACE(c.name);
    TableDef widget = Widget();
    widget.rowCount = c.catalogRows;
    std::map<uint32_t, engine::Page> pages;
    CatalogBuilder(2012).Table(widget).AddPages(pages, 20);
    pages[40] = UserDataPage(40, 0x98, c.stale);
    pages[42] = UserDataPage(42, 0x99, c.live);
    if (c.pfsFreesTheStalePage) pages[1] = PfsPage(1, {{42, 0x40}});
    SearchFixture f;
    f.Open(pages);
    EXPECT_EQ(f.Get(1000).allocUnits, Units({kWidgetUnit}));
    EXPECT_EQ(f.Get(1000).recordCount, static_cast<int64_t>(c.live.size()));
  }
}

TEST(LostTableSearchTest, TablesOfOneShapeTakeTheUnitsHoldingTheirCatalogRowCounts) {
  // Widget1000 comes first and fits both units; the first holds more rows,
  // but Widget1001's catalog count. With no catalog count the earlier
  // candidate takes the unit with more rows.
  for (const bool counted : {true, false}) {
    SCOPED_TRACE(counted ? "catalog row counts 6 and 8" : "no catalog row counts");
    TableDef first = Widget(1000, 0x99);
    TableDef second = Widget(1001, 0x98);
    first.rowCount = 6;
    second.rowCount = 8;
    first.rowsetRow = second.rowsetRow = counted;
    std::map<uint32_t, engine::Page> pages;
    CatalogBuilder(2012).Table(first).Table(second).AddPages(pages, 20);
    pages[40] = UserDataPage(40, 0x98, WidgetRows(8));
    pages[42] = UserDataPage(42, 0x99, WidgetRows(6));
    SearchFixture f;
    f.Open(pages);
    EXPECT_EQ(f.Get(1000).recordCount, counted ? 6 : 8);
    EXPECT_EQ(f.Get(1001).recordCount, counted ? 8 : 6);
    EXPECT_TRUE(f.status.Errors().empty());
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
  EXPECT_TRUE(f.status.Errors().empty());
}

// A table whose rows are found in one partition and not in another (its
// link lost) is no candidate; the rows it lacks are said.
TEST(LostTableSearchTest, ATableMissingOnePartitionsRowsSaysSo) {
  TableDef widget = Widget(1000, 0x99);
  widget.allocUnitRow = true;
  PartitionDef two{1000, 2, 0x98, 4};
  two.allocUnitRow = false;
  std::map<uint32_t, engine::Page> pages;
  CatalogBuilder(2012).Table(widget).Partition(two).AddPages(pages, 20);
  pages[40] = UserDataPage(40, 0x99, WidgetRows(2));
  pages[41] = UserDataPage(41, 0x98, WidgetRows(4));
  SearchFixture f;
  f.Open(pages);
  EXPECT_EQ(f.Get(1000).recordCount, 2);
  EXPECT_EQ(f.status.Errors(), std::vector<std::string>{"[dbo.Widget1000] 找到记录 2 条, 少于目录记录数 6"});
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
    EXPECT_TRUE(f.status.Errors().empty());
  }
}

}  // namespace

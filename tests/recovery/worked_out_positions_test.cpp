// Tables whose column-position rows are lost: their positions are worked out
// from the order the records hold the columns in (column order, or the
// clustered key first) and held against their records. Each case builds one
// table whose records are laid out as SQL Server lays them out, with what the
// definition does not show (a key stored first, a uniquifier, a dropped
// column, a computed column, bytes nobody lists), and reads its rows: every
// value shown is that column's, every other one NULL, and the table's error
// line says what was found.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/render.h"
#include "engine/task_context.h"
#include "recovery/post_phase.h"
#include "recovery/worked_out_positions.h"
#include "support/catalog_builder.h"
#include "support/catalog_task.h"

namespace {

using namespace testing_support;
using engine::ColumnInfo;
using engine::ObjectInfo;

constexpr const char* kWorkedOut =
    "列位置已丢失, 按列的顺序推算, 不能确定 (同长度的列可能互换了位置; 用添加表信息给出表的定义可读出确定的值)";

Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes U32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// A column whose position rows are lost: only its catalog row is written.
ColumnDef Column(const std::string& name, uint8_t xtype, uint16_t length, uint32_t cid = 0) {
  ColumnDef c{name, xtype, length, 0, 0};
  c.cid = cid;
  return c;
}

// The boot page's version word of each version.
uint16_t VersionWord(int version) {
  static const std::map<int, uint16_t> kWords = {
      {2005, 0x263}, {2008, 0x28F}, {2012, 0x2C2}, {2014, 0x30E}, {2016, 0x354}};
  return kWords.at(version);
}

// The version words of the servers that created a database.
constexpr uint16_t kCreatedBy2000 = 0x21B;
constexpr uint16_t kCreatedBy2012 = 0x2C2;
constexpr uint16_t kCreatedBy2016 = 0x354;

struct Case {
  const char* name;
  int version;
  TableDef table;
  std::vector<Bytes> records;
  std::vector<std::vector<std::string>> rows;  // as the record view shows them
  std::string line;                            // the table's error line after "[dbo.T] "
  // The version word of the server that made the database, in a boot page;
  // 0: no boot page.
  uint16_t created = 0;
  std::vector<Bytes> indexColumnRows = {};  // sysiscols rows besides those of table.clusteredKey
  // Column ids below the last one listed that no column row defines: with
  // the positions lost, lost columns and dropped ones alike.
  std::string undefinedIds = "";
};

std::string Misfit(const std::string& records, const std::string& workedOut, int uncertain) {
  std::string line = std::string(kWorkedOut) + "; 记录与推算的位置不符: 记录 " + records + ", 推算 " + workedOut;
  if (uncertain > 0) line += "; 位置不能确定的列 " + std::to_string(uncertain) + " 个 (显示为 NULL)";
  return line;
}

TableDef Table(std::vector<ColumnDef> columns) {
  TableDef t{1000, "T", std::move(columns), 0x99, 0};
  t.positionRows = false;
  return t;
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  // person(id int, name varchar(20), age int) under a clustered index on id
  // that is not unique: the second row of key 1 has uniquifier 1.
  const std::vector<ColumnDef> person = {Column("id", 56, 4), Column("name", 167, 20), Column("age", 56, 4)};
  {
    TableDef t = Table(person);
    t.uniqueIndex = false;
    // Written by SQL Server 2012: the uniquifier is column 1 (null bit 1).
    cases.push_back({"a uniquifier the index rows announce, counted as column 1", 2012, t,
                     {RecordBuilder().FixedU32(1).FixedU32(30).Columns(4).Var({}).Var(Str("ann")).Build(),
                      RecordBuilder().FixedU32(1).FixedU32(41).Columns(4).Var(U32(1)).Var(Str("bob")).Build(),
                      RecordBuilder().FixedU32(2).FixedU32(7).Columns(4).Null(3).Var({}).Build()},
                     {{"1", "ann", "30"}, {"1", "bob", "41"}, {"2", "NULL", "7"}},
                     kWorkedOut});
  }
  {
    TableDef t = Table(person);
    t.indexStatsRow = false;  // the index rows are lost too: the records show the uniquifier
    // Upgraded from SQL Server 2000: the uniquifier is outside the column count.
    cases.push_back({"a uniquifier only the records show, outside the column count", 2005, t,
                     {RecordBuilder().FixedU32(1).FixedU32(30).Columns(3).Var({}).Var(Str("ann")).Build(),
                      RecordBuilder().FixedU32(1).FixedU32(41).Columns(3).Var(U32(1)).Var(Str("bob")).Build()},
                     {{"1", "ann", "30"}, {"1", "bob", "41"}},
                     kWorkedOut});
  }
  {
    TableDef t = Table({Column("a", 56, 4), Column("name", 167, 20), Column("code", 167, 4)});
    t.indexStatsRow = false;
    cases.push_back({"no uniquifier where the index rows are lost: the first variable values cannot be one", 2012, t,
                     {RecordBuilder().FixedU32(1).Columns(3).Var(Str("ann")).Var(Str("x1")).Build()},
                     {{"1", "ann", "x1"}},
                     kWorkedOut});
  }
  {
    // item(a int, b int (dropped), c int, x int (dropped), d int, e varchar(10)).
    TableDef t = Table({Column("a", 56, 4, 1), Column("c", 56, 4, 3), Column("d", 56, 4, 5), Column("e", 167, 10, 6)});
    cases.push_back({"dropped columns keep their bytes: before the first gap and counted back from the end", 2016, t,
                     {RecordBuilder().FixedU32(1).FixedU32(2).FixedU32(3).FixedU32(4).FixedU32(5).Columns(6)
                          .Var(Str("five")).Build()},
                     {{"1", "NULL", "5", "NULL"}},
                     Misfit("6 列, 定长部分 24 字节, 变长列 1 个", "6 列, 定长部分 16 字节, 变长列 1 个", 2), 0, {},
                     "2, 4"});
  }
  {
    // note(a int, b varchar(10) (dropped), c int, x varchar(10) (dropped),
    // d varchar(10)): the gaps hold no fixed bytes.
    TableDef t = Table({Column("a", 56, 4, 1), Column("c", 56, 4, 3), Column("d", 167, 10, 5)});
    cases.push_back({"dropped variable columns: the fixed columns keep their places", 2016, t,
                     {RecordBuilder().FixedU32(1).FixedU32(3).Columns(5).Var(Str("old")).Var(Str("gone")).Var(Str("five"))
                          .Build()},
                     {{"1", "3", "NULL"}},
                     Misfit("5 列, 定长部分 12 字节, 变长列 3 个", "5 列, 定长部分 12 字节, 变长列 1 个", 1), 0, {},
                     "2, 4"});
  }
  {
    // flags(a int, b bit (dropped), c int, d bit): d shares the byte b took
    // before c, so the fixed part is as long as the layout's, c lies a byte
    // further on and d is bit 1.
    TableDef t = Table({Column("a", 56, 4, 1), Column("c", 56, 4, 3), Column("d", 104, 1, 4)});
    cases.push_back({"a bit column after a gap: nothing after the gap is placed", 2016, t,
                     {RecordBuilder().FixedU32(1).FixedU8(0x03).FixedU32(3).Columns(4).Build()},
                     {{"1", "NULL", "NULL"}},
                     Misfit("4 列, 定长部分 13 字节, 变长列 0 个", "4 列, 定长部分 13 字节, 变长列 0 个", 2), 0, {},
                     "2"});
  }
  {
    // part(a int, total (computed, not stored), c int).
    TableDef t = Table({Column("a", 56, 4, 1), Column("c", 56, 4, 3)});
    cases.push_back({"a column-id gap the records do not hold (a computed column)", 2012, t,
                     {RecordBuilder().FixedU32(1).FixedU32(3).Columns(2).Build(),
                      RecordBuilder().FixedU32(4).FixedU32(6).Columns(2).Null(2).Build()},
                     {{"1", "3"}, {"4", "NULL"}},
                     kWorkedOut, 0, {}, "2"});
  }
  cases.push_back({"a fixed part longer than the definition's", 2012, Table({Column("a", 56, 4), Column("b", 56, 4)}),
                   {RecordBuilder().FixedU32(1).FixedU32(9).FixedU32(2).Columns(2).Build()},
                   {{"NULL", "NULL"}},
                   Misfit("2 列, 定长部分 16 字节, 变长列 0 个", "2 列, 定长部分 12 字节, 变长列 0 个", 2)});
  cases.push_back({"an altered column: more columns than the definition has", 2012,
                   Table({Column("a", 56, 4), Column("b", 127, 8)}),
                   {RecordBuilder().FixedU32(1).FixedU32(2).FixedU64(2).Columns(3).Build()},
                   {{"NULL", "NULL"}},
                   Misfit("3 列, 定长部分 20 字节, 变长列 0 个", "2 列, 定长部分 16 字节, 变长列 0 个", 2)});
  {
    // tag(a int, code varchar(4), note varchar(20)) clustered on note: SQL
    // Server stores the key first, so the records hold note before code.
    TableDef t = Table({Column("a", 56, 4), Column("code", 167, 4), Column("note", 167, 20)});
    cases.push_back({"variable values longer than the column placed there", 2012, t,
                     {RecordBuilder().FixedU32(1).Columns(3).Var(Str("a longer note")).Var(Str("ab")).Build()},
                     {{"1", "NULL", "NULL"}},
                     Misfit("3 列, 定长部分 8 字节, 变长列 2 个", "3 列, 定长部分 8 字节, 变长列 2 个", 0) +
                         "; 推算位置上的变长列值长于列的定义; 位置不能确定的列 2 个 (显示为 NULL)"});
  }
  {
    // item(id int, code char(2), note varchar(20), qty int), clustered on
    // (note, code) in a database made by SQL Server 2012: the records hold
    // note, code, id, qty (null bits 1 to 4).
    TableDef t = Table({Column("id", 56, 4), Column("code", 175, 2), Column("note", 167, 20), Column("qty", 56, 4)});
    t.clusteredKey = {3, 2};
    cases.push_back({"the key first: a variable and a fixed column that do not lead", 2012, t,
                     {RecordBuilder().Fixed(Str("xy")).FixedU32(1).FixedU32(5).Columns(4).Var(Str("first")).Build(),
                      RecordBuilder().Fixed(Str("zz")).FixedU32(2).FixedU32(0).Columns(4).Null(4).Var(Str("second"))
                          .Build()},
                     {{"1", "xy", "first", "5"}, {"2", "zz", "second", "NULL"}},
                     kWorkedOut,
                     kCreatedBy2012});
  }
  {
    // person clustered on (age, name), not unique, in a database made by
    // SQL Server 2016: the uniquifier (null bit 1), age, name, id.
    TableDef t = Table(person);
    t.uniqueIndex = false;
    t.clusteredKey = {3, 2};
    cases.push_back({"the key first behind the uniquifier", 2016, t,
                     {RecordBuilder().FixedU32(30).FixedU32(1).Columns(4).Var({}).Var(Str("ann")).Build(),
                      RecordBuilder().FixedU32(30).FixedU32(2).Columns(4).Var(U32(1)).Var(Str("ann")).Build(),
                      RecordBuilder().FixedU32(7).FixedU32(0).Columns(4).Null(4).Var({}).Var(Str("bob")).Build()},
                     {{"1", "ann", "30"}, {"2", "ann", "30"}, {"NULL", "bob", "7"}},
                     kWorkedOut,
                     kCreatedBy2016});
  }
  // person clustered on id, its index-column rows lost: column order, said
  // to be uncertain.
  cases.push_back({"the key not known: column order", 2012, Table(person),
                   {RecordBuilder().FixedU32(1).FixedU32(30).Columns(3).Var(Str("ann")).Build()},
                   {{"1", "ann", "30"}},
                   kWorkedOut,
                   kCreatedBy2012});
  // triple(a int, b int, c int) clustered on (a, b): the row of a (index
  // column 1, key ordinal 1) is lost; b's row alone is no key (taken for
  // one, b would lead).
  cases.push_back({"index-column rows out of step are no key", 2012,
                   Table({Column("a", 56, 4), Column("b", 56, 4), Column("c", 56, 4)}),
                   {RecordBuilder().FixedU32(1).FixedU32(2).FixedU32(3).Columns(3).Build()},
                   {{"1", "2", "3"}},
                   kWorkedOut,
                   kCreatedBy2012,
                   {CatalogBuilder::IndexColumnRecord(1000, 1, 2, 2, 2)}});
  {
    // A system base table keeps column order whatever its key.
    TableDef t = Table({Column("a", 56, 4), Column("b", 56, 4)});
    t.objectId = 60;
    t.type = 0x2053;  // 'S '
    t.clusteredKey = {2};
    cases.push_back({"a system base table: column order", 2012, t,
                     {RecordBuilder().FixedU32(1).FixedU32(2).Columns(2).Build()},
                     {{"1", "2"}},
                     kWorkedOut,
                     kCreatedBy2012});
  }
  cases.push_back({"records written before the last column was added", 2012,
                   Table({Column("a", 56, 4), Column("b", 56, 4), Column("c", 56, 4)}),
                   {RecordBuilder().FixedU32(1).FixedU32(2).Columns(2).Build()},
                   {{"1", "2", "NULL"}},
                   kWorkedOut});
  return cases;
}

TEST(WorkedOutPositionsTest, OnlyPositionsTheRecordsConfirmAreRead) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    std::map<uint32_t, engine::Page> pages;
    CatalogBuilder catalog(c.version);
    TableDef table = c.table;
    table.rowCount = c.records.size();
    catalog.Table(table);
    for (const Bytes& row : c.indexColumnRows) catalog.Extra(55, row);
    catalog.AddPages(pages, 20);
    pages[40] = UserDataPage(40, 0x99, c.records);
    if (c.created != 0) pages[9] = BootPage(VersionWord(c.version), "db", {}, c.created);
    CatalogTask f;
    f.Open(c.version, pages);
    ObjectInfo* t = f.Find(c.table.objectId);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->workedOut.used);
    std::vector<std::string> lines = {"[dbo.T] " + c.line};
    if (!c.undefinedIds.empty())
      lines.push_back("[dbo.T] 表定义缺少列: 列ID " + c.undefinedIds +
                      " 没有定义 (已丢失, 或是已删除的列), 缺少的列不能显示 (用添加表信息或 kxd-inspect rows --info "
                      "给出表的定义可读出全部的列)");
    EXPECT_EQ(f.status.Errors(), lines);
    engine::RowReadCursor cursor;
    f.task->settings.dataPagesPerBatch = 0;
    engine::ReadTableRows(*f.task, *t, cursor);
    std::vector<std::vector<std::string>> rows;
    for (const engine::Row& row : f.task->rows)
      rows.push_back(engine::RenderRowCells(*f.task, *t, row, engine::kRenderDisplay));
    EXPECT_EQ(rows, c.rows);
  }
}

// A database made by SQL Server 2000 and upgraded holds tables made before
// the upgrade, in column order with the uniquifier outside the column count,
// and tables made since, their key first: both orders are tried, the records
// decide where they can, and where they cannot, a column the two place
// differently is not shown.
TEST(WorkedOutPositionsTest, AnUpgradedDatabaseHoldsTablesOfBothOrders) {
  struct Upgraded {
    const char* name;
    TableDef table;
    std::vector<Bytes> records;
    std::vector<std::vector<std::string>> rows;
    std::string line;  // after "[dbo.<name>] "
  };
  auto table = [](uint32_t objectId, const char* name, std::vector<ColumnDef> columns, std::vector<uint32_t> key,
                  bool unique) {
    TableDef t{objectId, name, std::move(columns), 0x90 + objectId % 16, 0};
    t.positionRows = false;
    t.uniqueIndex = unique;
    t.clusteredKey = std::move(key);
    return t;
  };
  // names(id int, fname varchar(10), lname varchar(10)) clustered on
  // (lname, fname), not unique.
  const std::vector<ColumnDef> names = {Column("id", 56, 4), Column("fname", 167, 10), Column("lname", 167, 10)};
  const std::vector<Upgraded> kTables = {
      {"made by 2000: column order, the uniquifier not counted", table(1000, "Old", names, {3, 2}, false),
       {RecordBuilder().FixedU32(1).Columns(3).Var({}).Var(Str("ann")).Var(Str("lee")).Build(),
        RecordBuilder().FixedU32(2).Columns(3).Var(U32(1)).Var(Str("ann")).Var(Str("lee")).Build()},
       {{"1", "ann", "lee"}, {"2", "ann", "lee"}},
       kWorkedOut},
      {"made since: the uniquifier, then the key", table(1001, "New", names, {3, 2}, false),
       {RecordBuilder().FixedU32(1).Columns(4).Var({}).Var(Str("lee")).Var(Str("ann")).Build(),
        RecordBuilder().FixedU32(2).Columns(4).Var(U32(1)).Var(Str("lee")).Var(Str("ann")).Build()},
       {{"1", "ann", "lee"}, {"2", "ann", "lee"}},
       kWorkedOut},
      // tag(code varchar(4), note varchar(20)) clustered on note: in column
      // order, code would hold the notes.
      {"made since, its key told by values too long for the other order",
       table(1002, "Tag", {Column("code", 167, 4), Column("note", 167, 20)}, {2}, true),
       {RecordBuilder().Columns(2).Var(Str("a longer note")).Var(Str("ab")).Build()},
       {{"ab", "a longer note"}},
       kWorkedOut},
      // pair(a int, b int) clustered on b: either order fits the records.
      {"unique, its key a fixed column that does not lead: not told",
       table(1003, "Pair", {Column("a", 56, 4), Column("b", 56, 4)}, {2}, true),
       {RecordBuilder().FixedU32(20).FixedU32(10).Columns(2).Build()},
       {{"NULL", "NULL"}},
       std::string(kWorkedOut) + "; 位置不能确定的列 2 个 (显示为 NULL)"},
  };
  std::map<uint32_t, engine::Page> pages;
  CatalogBuilder catalog(2008);
  uint32_t page = 40;
  for (const Upgraded& t : kTables) {
    TableDef table = t.table;
    table.rowCount = t.records.size();
    catalog.Table(table);
    pages[page] = UserDataPage(page, t.table.pageObjectId, t.records);
    ++page;
  }
  catalog.AddPages(pages, 20);
  pages[9] = BootPage(VersionWord(2008), "db", {}, kCreatedBy2000);
  CatalogTask f;
  f.Open(2008, pages);
  std::vector<std::string> lines;
  for (const Upgraded& t : kTables) {
    SCOPED_TRACE(t.name);
    lines.push_back("[dbo." + t.table.name + "] " + t.line);
    ObjectInfo* o = f.Find(t.table.objectId);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(f.ReadRows(*o), t.rows);
  }
  EXPECT_EQ(f.status.Errors(), lines);
}

// A database made by SQL Server 2005 or later holds every clustered table
// key first; one made earlier, or one whose boot page gives no sensible
// creator, may hold either order.
TEST(WorkedOutPositionsTest, TheServerThatMadeTheDatabaseSaysTheOrder) {
  using recovery::ClusteredColumnOrder;
  struct Order {
    const char* name;
    uint16_t versionWord;
    uint16_t created;
    ClusteredColumnOrder order;
  };
  const Order kOrders[] = {
      {"made by 2005", 0x263, 0x263, ClusteredColumnOrder::kKeyFirst},
      {"made by 2008, opened by 2012", 0x2C2, 0x28F, ClusteredColumnOrder::kKeyFirst},
      {"made by 2022", 957, 957, ClusteredColumnOrder::kKeyFirst},
      {"made by 2000, upgraded", 0x263, 0x21B, ClusteredColumnOrder::kEither},
      {"made by 7.0, upgraded", 0x2C2, 0x203, ClusteredColumnOrder::kEither},
      {"no creator recorded", 0x2C2, 0, ClusteredColumnOrder::kEither},
      {"a creator newer than the file", 0x263, 0x2C2, ClusteredColumnOrder::kEither},
  };
  for (const Order& o : kOrders) {
    SCOPED_TRACE(o.name);
    EXPECT_EQ(recovery::ClusteredColumnOrderOf(o.versionWord, o.created), o.order);
  }
}

// Positions the catalog gives are never worked out again, nor said to be.
TEST(WorkedOutPositionsTest, PositionsFromTheCatalogAreNotWorkedOut) {
  TableDef t{1000, "T", {{"a", 56, 4, 4, 1}, {"b", 56, 4, 8, 2}}, 0x99, 1};
  t.uniqueIndex = false;
  std::map<uint32_t, engine::Page> pages;
  CatalogBuilder(2012).Table(t).AddPages(pages, 20);
  pages[40] = UserDataPage(40, 0x99, {RecordBuilder().FixedU32(1).FixedU32(2).Columns(2).Build()});
  CatalogTask f;
  f.Open(2012, pages);
  ObjectInfo* table = f.Find(1000);
  ASSERT_NE(table, nullptr);
  EXPECT_FALSE(table->workedOut.used);
  EXPECT_EQ(table->columns[1].offset, 8);
  EXPECT_TRUE(f.status.Errors().empty());
}

// Where the records fit two layouts that place a column differently, that
// column is not certain: a first variable column whose values are all 4
// bytes long may be a uniquifier's when the index rows are lost.
TEST(WorkedOutPositionsTest, AColumnTwoLayoutsPlaceDifferentlyIsNotPlaced) {
  ObjectInfo table;
  table.objectId = 1000;
  table.uniquifier = engine::Uniquifier::kNotKnown;
  auto column = [](uint32_t cid, uint8_t xtype, uint16_t length) {
    ColumnInfo c;
    c.cid = cid;
    c.xtype = xtype;
    c.length = length;
    c.type = {1};  // usable
    return c;
  };
  table.columns = {column(1, 56, 4), column(2, 167, 4), column(3, 167, 4)};
  const std::vector<recovery::CatalogPosition> catalog = recovery::CatalogPositions(table);
  engine::RecordShapes shapes;
  shapes.records = 10;
  shapes.widest = {3, 8, 2};
  shapes.firstVariableLikeUniquifier = true;
  recovery::ComputeColumnOffsets(table.columns);
  recovery::FitWorkedOutPositions(table, catalog, shapes, recovery::ClusteredColumnOrder::kEither);
  // Without a uniquifier: a at 4, b -1, c -2; with one (outside the column
  // count): b -2, c -3, which no record of two variable columns can refute.
  EXPECT_EQ(table.columns[0].offset, 4);
  EXPECT_EQ(table.columns[0].hid, 1u);
  EXPECT_EQ(table.columns[1].hid, 0u);
  EXPECT_EQ(table.columns[2].hid, 0u);
  EXPECT_EQ(table.workedOut.uncertainColumns, 2u);
  EXPECT_FALSE(table.workedOut.misfit);
  // Values that cannot be a uniquifier's settle it.
  shapes.firstVariableLikeUniquifier = false;
  table.columns = {column(1, 56, 4), column(2, 167, 4), column(3, 167, 4)};
  recovery::ComputeColumnOffsets(table.columns);
  recovery::FitWorkedOutPositions(table, catalog, shapes, recovery::ClusteredColumnOrder::kEither);
  EXPECT_EQ(table.columns[1].offset, -1);
  EXPECT_EQ(table.columns[2].offset, -2);
  EXPECT_EQ(table.workedOut.uncertainColumns, 0u);
}

}  // namespace

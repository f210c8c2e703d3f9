/*
 * Tests the catalog's object records and the check for columns a table definition lacks.
 * FreeObjectInfo empties the name, owner, column and allocation-unit buffers but keeps the id,
 * type and counts. ObjectList moves an element to another list by splice. OwnerText and
 * QualifiedName fall back to "dbo" when the owner is empty. FindMissingColumns and
 * MissingColumnsLine report column ids without a definition and records holding more columns than
 * the definition. FilledObject and TableOf build the objects each test starts from.
 */
#include "engine/catalog.h"

#include <gtest/gtest.h>

#include "support/page_builder.h"

namespace engine {
namespace {

using testing_support::Utf16;

// Every buffer and count is filled so a test can tell which fields FreeObjectInfo clears and which
// it keeps. Only column 0 gets a name and type; column 1 keeps its defaults.
ObjectInfo FilledObject() {
  ObjectInfo o;
  o.objectId = 117575457;
  o.type = kUserTable;
  o.name = Utf16("jobs");
  o.owner = Utf16("dbo");
  o.rowsetId = 72057594038910976;
  o.recordCount = 14;
  o.catalogRowCount = 14;
  o.dataPageCount = 1;
  o.columns.resize(2);
  o.columns[0].name = Utf16("job_id");
  o.columns[0].type = Utf16("smallint");
  o.allocUnits = {72057594039959552};
  return o;
}

// Each buffer must come back empty while the scalar fields keep the values FilledObject gave them.
TEST(FreeObjectInfoTest, ReleasesBuffersAndKeepsIdKindAndCounts) {
  ObjectInfo o = FilledObject();
  FreeObjectInfo(o);
  EXPECT_TRUE(o.name.empty());
  EXPECT_TRUE(o.owner.empty());
  EXPECT_EQ(o.columnCount(), 0);
  EXPECT_TRUE(o.allocUnits.empty());
  EXPECT_EQ(o.objectId, 117575457u);
  EXPECT_EQ(o.type, kUserTable);
  EXPECT_EQ(o.rowsetId, 72057594038910976);
  EXPECT_EQ(o.recordCount, 14);
  EXPECT_EQ(o.catalogRowCount, 14);
  EXPECT_EQ(o.dataPageCount, 1);
  // A second call on an already released object must leave the kept fields as they are.
  FreeObjectInfo(o);  // twice is harmless
  EXPECT_EQ(o.objectId, 117575457u);
}

// A default object's catalogRowCount reads -1, and freeing it does not change that.
TEST(FreeObjectInfoTest, FreshObjectIsUnchanged) {
  ObjectInfo o;
  FreeObjectInfo(o);
  EXPECT_EQ(o.catalogRowCount, -1);
  EXPECT_EQ(o.columnCount(), 0);
}

// The first element's address is taken before the splice so the test can check the list relinks
// nodes in place rather than rebuilding them.
TEST(ObjectListTest, MovingAnObjectBetweenListsKeepsOneOwnerAndStableAddresses) {
  ObjectList reference;
  ObjectList damaged;
  reference.push_back(FilledObject());
  damaged.emplace_back();
  const ObjectInfo* first = &damaged.front();
  // Adoption of a reference object: the element moves, its buffers with it.
  damaged.splice(damaged.end(), reference, reference.begin());
  // After the splice the source list is empty and the moved element still owns its name and column
  // buffers.
  EXPECT_TRUE(reference.empty());
  EXPECT_EQ(&damaged.front(), first);
  EXPECT_EQ(damaged.back().name, Utf16("jobs"));
  EXPECT_EQ(damaged.back().columns[0].type, Utf16("smallint"));
}

// An empty owner reads as "dbo" in both texts. QualifiedName still joins with a dot when the name
// is empty, giving "dbo.".
TEST(ObjectNameTest, TheOwnerDefaultsToDbo) {
  ObjectInfo o = FilledObject();
  o.owner = Utf16("sales");
  EXPECT_EQ(OwnerText(o), "sales");
  EXPECT_EQ(QualifiedName(o), "sales.jobs");
  o.owner.clear();
  EXPECT_EQ(OwnerText(o), "dbo");
  EXPECT_EQ(QualifiedName(o), "dbo.jobs");
  o.name.clear();
  EXPECT_EQ(QualifiedName(o), "dbo.");
}

TEST(ColumnInfoTest, OffsetFFFFIsTheFirstVariableColumn) {
  ColumnInfo c;
  // As an int16_t, 0xFFFF wraps to -1, which the next line checks.
  c.offset = static_cast<int16_t>(0xFFFF);
  EXPECT_EQ(c.offset, -1);
  EXPECT_FALSE(c.IsUsable());  // a slot no catalog row filled
}

// A table of `slots` columns; those in `defined` have a column row (hid =
// cid), the others are empty slots.
ObjectInfo TableOf(uint32_t slots, std::vector<uint32_t> defined) {
  // Columns are indexed by cid - 1, so each id in `defined` must lie in 1..slots. For example,
  // TableOf(3, {1, 3}) leaves columns[1] at its defaults as an empty slot.
  ObjectInfo o;
  o.type = kUserTable;
  o.name = Utf16("t");
  o.columns.resize(slots);
  for (uint32_t cid : defined) {
    ColumnInfo& c = o.columns[cid - 1];
    c.cid = cid;
    c.hid = cid;
    c.name = Utf16("c");
    c.type = Utf16("int");
  }
  return o;
}

// Each case gives a table and whether its column ids are null bits. It also gives the ids whose
// definitions are lost, the record column count that is reported (0 when none is), the tail of the
// line, and the undefined ids.
TEST(MissingColumnsTest, OnlyColumnsTheCatalogOrTheRecordsShowAreMissing) {
  struct Case {
    const char* name;
    ObjectInfo table;
    bool columnIdsAreNullBits;  // 2000
    std::vector<uint32_t> ids;
    uint32_t recordColumns;
    std::string line;  // after "[dbo.t] 表定义缺少列: "
    std::vector<uint32_t> undefinedIds = {};
  };
  // Takes the object by value, applies the change and returns it, so a case can state its table in
  // one expression.
  auto with = [](ObjectInfo o, auto change) {
    change(o);
    return o;
  };
  const std::string kAdvice = ", 缺少的列不能显示 (用添加表信息或 kxd-inspect rows --info 给出表的定义可读出全部的列)";
  const Case kCases[] = {
      {"whole", with(TableOf(3, {1, 2, 3}), [](ObjectInfo& o) { o.positionedColumnIds = {1, 2, 3}; }), false, {}, 0, ""},
      // SQL Server keeps the highest column id it gave: a dropped column's slot stays empty.
      {"a dropped column's slot", with(TableOf(3, {1, 3}), [](ObjectInfo& o) { o.positionedColumnIds = {1, 3}; }),
       false, {}, 0, ""},
      {"column rows lost, their positions kept",
       with(TableOf(7, {3, 4, 5, 6}), [](ObjectInfo& o) { o.positionedColumnIds = {1, 2, 3, 4, 5, 6, 7}; }), false,
       {1, 2, 7}, 0, "列ID 1-2, 7 的定义已丢失"},
      {"records holding more columns than the definition",
       with(TableOf(3, {1, 2, 3}),
            [](ObjectInfo& o) {
              o.positionedColumnIds = {1, 2, 3};
              // Five record columns against three defined, with no uniquifier: the two extra
              // columns are reported as "5 列, 多于 3 列".
              o.recordColumns = 5;
              o.uniquifier = Uniquifier::kAbsent;
            }),
       false, {}, 5, "记录有 5 列, 多于表定义的 3 列"},
      {"one column more: a uniquifier",
       with(TableOf(3, {1, 2, 3}),
            [](ObjectInfo& o) {
              o.positionedColumnIds = {1, 2, 3};
              // The uniquifier is left at its default. The single extra record column is taken for
              // it, so nothing is reported.
              o.recordColumns = 4;
            }),
       false, {}, 0, ""},
      {"one column more: a dropped column still stored",
       with(TableOf(3, {1, 2, 3}),
            [](ObjectInfo& o) {
              o.positionedColumnIds = {1, 2, 3};
              o.recordColumns = 4;
              o.uniquifier = Uniquifier::kAbsent;
              // A dropped column entry accounts for the fourth stored column, so the extra column
              // is not reported.
              o.droppedColumns = {{4, 12, 4}};
            }),
       false, {}, 0, ""},
      {"one column more: a dropped column's slot", with(TableOf(4, {1, 2, 3}), [](ObjectInfo& o) {
         // TableOf(4, ...) leaves a fourth empty slot that matches the fourth record column.
         o.positionedColumnIds = {1, 2, 3};
         o.recordColumns = 4;
         o.uniquifier = Uniquifier::kAbsent;
       }),
       false, {}, 0, ""},
      // Places lost: the empty slots past the last column listed may be lost
      // columns as well as dropped ones; the records tell (pubs' stores,
      // sysrscols and its last three column rows lost).
      {"places lost, the records holding columns past the last listed",
       with(TableOf(6, {1, 2, 3}),
            [](ObjectInfo& o) {
              // With workedOut.used and no positions listed, slots 4-6 are undefined. The six
              // record columns exceed the three defined, so both parts appear in one line.
              o.recordColumns = 6;
              o.uniquifier = Uniquifier::kAbsent;
              o.workedOut.used = true;
            }),
       false, {}, 6, "列ID 4-6 没有定义 (已丢失, 或是已删除的列); 记录有 6 列, 多于表定义的 3 列", {4, 5, 6}},
      {"places lost, no column row left", with(TableOf(6, {}), [](ObjectInfo& o) { o.recordColumns = 6; }), false, {},
       6, "列ID 1-6 没有定义 (已丢失, 或是已删除的列); 记录有 6 列, 多于表定义的 0 列", {1, 2, 3, 4, 5, 6}},
      // Places lost: an empty slot may be a lost column or a dropped one
      // (pubs' authors, its first four lost).
      {"places lost, slots empty below the last column listed", TableOf(9, {5, 6, 7, 8, 9}), false, {}, 0,
       "列ID 1-4 没有定义 (已丢失, 或是已删除的列)", {1, 2, 3, 4}},
      {"places lost, a system table's empty slot",
       with(TableOf(3, {1, 3}), [](ObjectInfo& o) { o.type = kSystemTable; }), false, {}, 0, ""},
      {"places lost, the records holding the columns listed and a uniquifier",
       with(TableOf(6, {1, 2, 3}), [](ObjectInfo& o) { o.recordColumns = 4; }), false, {}, 0,
       "列ID 4-6 没有定义 (已丢失, 或是已删除的列)", {4, 5, 6}},
      {"places lost, every slot defined", with(TableOf(3, {1, 2, 3}), [](ObjectInfo& o) { o.recordColumns = 4; }), false,
       {}, 0, ""},
      {"positions worked out that do not fit: their own line gives the records' columns",
       with(TableOf(3, {1, 2, 3}),
            [](ObjectInfo& o) {
              o.recordColumns = 9;
              // A misfit of worked-out positions is reported elsewhere, so nothing appears here
              // even with nine record columns.
              o.workedOut.used = o.workedOut.misfit = true;
            }),
       false, {}, 0, ""},
      {"a system table's pages holding records of more columns",
       with(TableOf(3, {1, 2, 3}),
            [](ObjectInfo& o) {
              o.recordColumns = 32;
              // A system table with wider records reports nothing.
              o.type = kSystemTable;
            }),
       false, {}, 0, ""},
      {"2000: an empty slot", TableOf(3, {1, 3}), true, {2}, 0, "列ID 2 的定义已丢失"},
      {"2000: records holding more columns, no uniquifier counted",
       with(TableOf(2, {1, 2}), [](ObjectInfo& o) { o.recordColumns = 3; }), true, {}, 3, "记录有 3 列, 多于表定义的 2 列"},
      {"both", with(TableOf(3, {1, 3}), [](ObjectInfo& o) { o.recordColumns = 4; }), true, {2}, 4,
       "列ID 2 的定义已丢失; 记录有 4 列, 多于表定义的 3 列"},
  };
  // SCOPED_TRACE attaches the case name to every failure inside this iteration.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const MissingColumns missing = FindMissingColumns(c.table, c.columnIdsAreNullBits);
    EXPECT_EQ(missing.ids, c.ids);
    EXPECT_EQ(missing.undefinedIds, c.undefinedIds);
    EXPECT_EQ(missing.recordColumns, c.recordColumns);
    // An empty expected tail means the whole line must be empty. Otherwise the prefix, the tail
    // and kAdvice must match exactly.
    EXPECT_EQ(MissingColumnsLine(c.table, missing), c.line.empty() ? "" : "[dbo.t] 表定义缺少列: " + c.line + kAdvice);
  }
}

}  // namespace
}  // namespace engine

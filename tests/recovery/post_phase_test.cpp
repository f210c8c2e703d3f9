/*
 * Tests the post phase: how ComputeColumnOffsets places columns in a record by their types, and
 * how the PostPhase functions fill in defaults without reference files, mark unusable definitions
 * and build the line about tables listed by object id. Each PostPhase test builds ObjectInfo
 * values in the CTaskContext of a fresh fixture, runs one recovery function over task.objects and
 * reads back types, names, owners or returned text. Table-driven cases run under SCOPED_TRACE, so
 * a failure names its case.
 */
#include <gtest/gtest.h>

#include "engine/types.h"
#include "platform/text.h"
#include "recovery/post_phase.h"

namespace {

using engine::ColumnInfo;
using engine::ObjectInfo;

// Builds a column whose name is "c" plus its cid (cid 3 gives "c3"). Offset and hid default to 0,
// so only the cases that pass them start from a known position.
ColumnInfo Col(uint32_t cid, uint8_t xtype, uint16_t length, int16_t offset = 0, uint32_t hid = 0) {
  ColumnInfo c;
  c.cid = cid;
  c.xtype = xtype;
  c.length = length;
  c.offset = offset;
  c.hid = hid;
  c.name = platform::Utf8ToUtf16Le("c" + std::to_string(cid));
  return c;
}

// Keeps only the three fields the offset tests compare. The defaulted == lets EXPECT_EQ compare
// whole vectors of them.
struct Placed {
  int16_t offset;
  uint32_t hid;
  uint8_t bitposleaf;
  bool operator==(const Placed&) const = default;
};

// Takes the columns by value, so a case's own vector stays unchanged. Results come back in input
// order, not in cid order, so the expected vectors must follow the order in which the case lists
// its columns.
std::vector<Placed> Place(std::vector<ColumnInfo> columns, bool uniquifier) {
  recovery::ComputeColumnOffsets(columns, uniquifier);
  std::vector<Placed> out;
  for (const ColumnInfo& c : columns) out.push_back({c.offset, c.hid, c.bitposleaf});
  return out;
}

// Lets gtest print a Placed value on failure. bitposleaf is cast to int so it prints as a number,
// not as a character.
void PrintTo(const Placed& p, std::ostream* os) {
  *os << "{" << p.offset << ", hid " << p.hid << ", bit " << int(p.bitposleaf) << "}";
}

TEST(ComputeColumnOffsetsTest, PlacesColumnsByTheirTypes) {
  struct Case {
    const char* name;
    std::vector<ColumnInfo> columns;
    std::vector<Placed> placed;
    bool uniquifier = false;  // the clustered index is not unique
  };
  // In the first case the fixed columns start at offset 4: the int takes 4 to 7, both bits share
  // byte 8 at bits 0 and 1, and char(10) starts at 9. The variable columns varchar and nvarchar
  // get -1 and -2 in the order they appear.
  const Case kCases[] = {
      {"a int, b varchar(20), c bit, d bit, e char(10), f nvarchar(5)",
       {Col(1, 56, 4), Col(2, 167, 20), Col(3, 104, 1), Col(4, 104, 1), Col(5, 175, 10), Col(6, 231, 10)},
       {{4, 1, 0}, {-1, 2, 0}, {8, 3, 0}, {8, 4, 1}, {9, 5, 0}, {-2, 6, 0}}},
      {"nine bit columns share two bytes, each its own bit",
       {Col(1, 104, 1), Col(2, 104, 1), Col(3, 104, 1), Col(4, 104, 1), Col(5, 104, 1), Col(6, 104, 1),
        Col(7, 104, 1), Col(8, 104, 1), Col(9, 104, 1)},
       {{4, 1, 0}, {4, 2, 1}, {4, 3, 2}, {4, 4, 3}, {4, 5, 4}, {4, 6, 5}, {4, 7, 6}, {4, 8, 7}, {5, 9, 0}}},
      {"bit, int, bit: the second bit joins the first byte",
       {Col(1, 104, 1), Col(2, 56, 4), Col(3, 104, 1)},
       {{4, 1, 0}, {5, 2, 0}, {4, 3, 1}}},
      {"a known position is followed",
       {Col(1, 127, 8, 20, 1), Col(2, 56, 4)},
       {{20, 1, 0}, {28, 2, 0}}},
      {"sql_variant and hierarchyid are variable-length",
       {Col(1, 98, 8016), Col(2, 240, 892), Col(3, 56, 4)},
       {{-1, 1, 0}, {-2, 2, 0}, {4, 3, 0}}},
      {"columns are walked in cid order",
       {Col(2, 56, 4), Col(1, 52, 2)},
       {{6, 2, 0}, {4, 1, 0}}},
      {"a repeated cid takes no part",
       {Col(1, 56, 4), Col(1, 56, 4)},
       {{4, 1, 0}, {0, 0, 0}}},
      {"the uniquifier of a clustered index that is not unique is the first variable column",
       {Col(1, 56, 4), Col(2, 167, 20), Col(3, 231, 10)},
       {{4, 1, 0}, {-2, 2, 0}, {-3, 3, 0}},
       true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Place(c.columns, c.uniquifier), c.placed);
  }
}

// Each test gets its own task and phase, so no object list or count is shared between tests.
struct PostPhaseFixture {
  engine::CTaskContext task;
  std::vector<uint32_t> counted;
  // Stands in for row counting: it records each object id it is called with and sets that object's
  // recordCount to 7. The tests use this to see which objects were counted.
  recovery::PostPhase phase{task, [this](ObjectInfo& o) { counted.push_back(o.objectId); o.recordCount = 7; }};
};

TEST(PostPhaseTest, DefaultsWithoutReferenceFiles) {
  PostPhaseFixture f;
  ObjectInfo orphan;
  orphan.objectId = 977;
  orphan.type = engine::kUserTable;
  orphan.columns = {Col(1, 56, 4)};
  ObjectInfo named;
  named.objectId = 5;
  named.name = platform::Utf8ToUtf16Le("t");
  named.columns = {Col(1, 56, 4)};
  ObjectInfo view;
  view.objectId = 6;
  view.type = engine::kView;
  view.name = platform::Utf8ToUtf16Le("v");
  view.recordCount = 1234;  // its text's position
  f.task.objects = {orphan, named, view};
  // Three objects go in: an orphan with an id and a type but no name, a named object with no type,
  // and a view.
  recovery::FinishWithoutReference(f.phase);
  auto it = f.task.objects.begin();
  EXPECT_EQ(it->type, engine::kNameLost);
  EXPECT_EQ(platform::Utf16LeToUtf8(it->name), "977");
  EXPECT_EQ(platform::Utf16LeToUtf8(it->owner), "dbo");
  EXPECT_EQ(platform::Utf16LeToUtf8(it->columns[0].type), "int");
  ++it;
  EXPECT_EQ(it->type, engine::kUserTable) << "a named object without a kind is a user table";
  ++it;
  EXPECT_EQ(it->type, engine::kView);
  EXPECT_EQ(it->recordCount, 1234) << "a module's text position is no row count";
  // Only the two tables were counted. The view keeps its recordCount of 1234, because that value
  // is its text's position.
  EXPECT_EQ(f.counted, (std::vector<uint32_t>{977, 5}));
}

TEST(PostPhaseTest, ValidationMarksUnusableDefinitions) {
  PostPhaseFixture f;
  auto object = [](uint32_t id, const char* name, std::vector<ColumnInfo> columns) {
    ObjectInfo o;
    o.objectId = id;
    o.type = engine::kUserTable;
    if (name) o.name = platform::Utf8ToUtf16Le(name);
    o.columns = std::move(columns);
    return o;
  };
  ColumnInfo unnamed = Col(1, 56, 4, 4, 1);
  unnamed.name.clear();
  // The objects are: one with no name, one with no columns, one with a typeless column plus an
  // unnamed column, and one sound table. Only the last should stay a user table.
  f.task.objects = {object(1, nullptr, {Col(1, 56, 4)}), object(2, "empty", {}),
                    object(3, "typeless", {Col(1, 0, 4), unnamed}), object(4, "good", {Col(1, 56, 4, 4, 1)})};
  recovery::ValidateObjects(f.phase);
  std::vector<uint16_t> kinds;
  for (const ObjectInfo& o : f.task.objects) kinds.push_back(o.type);
  EXPECT_EQ(kinds, (std::vector<uint16_t>{engine::kUnusable, engine::kUnusable, engine::kUnusable, engine::kUserTable}));
  // Moves to the second object, the table that has no columns.
  auto it = std::next(f.task.objects.begin());
  EXPECT_TRUE(it->owner.empty()) << "a table without columns keeps its empty owner";
  ++it;
  EXPECT_EQ(platform::Utf16LeToUtf8(it->owner), "dbo");
  EXPECT_EQ(platform::Utf16LeToUtf8(it->columns[1].type), "int") << "type names are filled before the verdict";
  // Without an allocation-unit engine (2000) no positions are computed.
  EXPECT_EQ(std::next(f.task.objects.begin(), 3)->columns[0].offset, 4);
}

// SQL Server keeps the columns of a few objects it ships (negative ids in
// schema sys, such as sys.trace_xe_action_map) outside the data file: they
// are system tables, not damaged ones. A table that lost its columns stays
// damaged, system table or not.
TEST(PostPhaseTest, ObjectsDefinedOutsideTheFileAreNoDamagedTables) {
  struct Case {
    const char* name;
    uint32_t id;
    uint16_t kind;
    const char* owner;
    uint16_t verdict;
  };
  // Only a negative id together with owner sys turns into a system table. Changing either the id
  // or the owner leaves the table unusable.
  const Case kCases[] = {
      {"shipped: negative id in schema sys", 0xE4600001, engine::kUserTable, "sys", engine::kSystemTable},
      {"negative id in schema dbo", 0xE4600001, engine::kUserTable, "dbo", engine::kUnusable},
      {"positive id in schema sys", 94, engine::kSystemTable, "sys", engine::kUnusable},
      {"a user table", 2105058535, engine::kUserTable, "dbo", engine::kUnusable},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PostPhaseFixture f;
    ObjectInfo o;
    o.objectId = c.id;
    o.type = c.kind;
    o.name = platform::Utf8ToUtf16Le("trace_xe_action_map");
    o.owner = platform::Utf8ToUtf16Le(c.owner);
    // Three default columns: the column count is known, but each column lacks its type, name and
    // position.
    o.columns.resize(3);  // column count 3, no column rows
    f.task.objects = {o};
    recovery::ValidateObjects(f.phase);
    EXPECT_EQ(f.task.objects.front().type, c.verdict);
  }
}

// The tables listed by their object ids are counted where the object tree
// lists them: under the damaged tables those none of whose rows was found
// where rows are due (a catalog count above 0, or a lost count row), the
// others under the hidden objects.
TEST(PostPhaseTest, TheLineOfTablesListedByIdSaysWhereTheyAre) {
  struct Table {
    int64_t rows;
    int64_t catalogCount;
    bool countLost;
  };
  // A catalogCount of -1 without countLost, with 3 rows found, counts as hidden, and so does a
  // table that was empty with a count of 0. No rows against a count of 5, or against a lost count,
  // counts as damaged.
  const Table kHidden{3, -1, false}, kEmpty{0, 0, false}, kNoneOfFive{0, 5, false}, kNoneOfLost{0, -1, true};
  const std::string kAdvice = ": 给出参照文件 (同结构的完好数据库) 可找回参照文件中有的名字";
  struct Case {
    const char* name;
    std::vector<Table> tables;
    std::string line;
  };
  const Case kCases[] = {
      {"none", {}, ""},
      {"hidden only, an empty one among them", {kHidden, kEmpty},
       "对象行已丢失的表 2 个按对象ID列在隐藏对象中 (名为 dbo.对象ID)" + kAdvice},
      {"damaged only", {kNoneOfFive},
       "对象行已丢失的表 1 个按对象ID列在损坏表中 (名为 dbo.对象ID; 没有找到其记录)" + kAdvice},
      {"both", {kHidden, kNoneOfLost, kHidden, kNoneOfFive},
       "对象行已丢失的表 4 个按对象ID列出 (名为 dbo.对象ID): 隐藏对象中 2 个, 损坏表中 2 个 (没有找到其记录)" + kAdvice},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PostPhaseFixture f;
    // The ids start at 1000 so that the objectRowLost predicate below selects every case table. It
    // leaves out object 1, which is named by its id for some other reason.
    uint32_t id = 1000;
    for (const Table& t : c.tables) {
      ObjectInfo o;
      o.objectId = id++;
      o.type = engine::kNameLost;
      o.recordCount = t.rows;
      o.catalogRowCount = t.catalogCount;
      o.catalogCountLost = t.countLost;
      f.task.objects.push_back(o);
    }
    // A table named by its id for another reason than a lost object row is
    // not counted.
    ObjectInfo other;
    other.objectId = 1;
    other.type = engine::kNameLost;
    f.task.objects.push_back(other);
    // objectRowLost decides which objects the line counts. Without it, object 1 would be counted
    // too.
    f.phase.objectRowLost = [](const ObjectInfo& o) { return o.objectId >= 1000; };
    EXPECT_EQ(recovery::NamedByObjectIdLine(f.phase), c.line);
  }
}

}  // namespace

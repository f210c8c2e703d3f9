/*
 * Tests how damaged objects take definitions from a reference database's objects: by name with
 * owner preference, by column names, by adopting the leftovers, and by completing single columns
 * and allocation units. Most tests drive the recovery functions over a bare task through
 * MatchFixture. Its PostPhase counting callback records each counted object id and sets the count
 * to 1000 + id, so the expected counts show which objects were counted. After matching and
 * adoption, every test expects `referenceObjects` to be empty; matching alone may leave emptied
 * entries behind. The last tests open whole tasks from built data files: a reference file and a
 * damaged copy missing catalog pages.
 */
#include "recovery/reference_matching.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/task_context.h"
#include "engine/types.h"
#include "platform/text.h"
#include "recovery/engine_factory.h"
#include "support/catalog_builder.h"
#include "support/catalog_task.h"
#include "support/status_recorder.h"

namespace {

using namespace testing_support;
using engine::ColumnInfo;
using engine::ObjectInfo;

// Names are stored as UTF-16LE buffers; converting to UTF-8 lets them be compared with string
// literals.
std::string Text(const engine::NameBuffer& b) { return platform::Utf16LeToUtf8(b); }

// The defaults give an xtype-56, 4-byte column; later tests expect xtype 56 to get the type name
// "int" and 167 to get "varchar" when a name has to be derived.
ColumnInfo Named(const std::string& name, uint8_t xtype = 56, uint16_t length = 4) {
  ColumnInfo c;
  c.name = Utf16(name);
  c.xtype = xtype;
  c.length = length;
  return c;
}

// `units` becomes the object's allocation-unit list. An empty list stands for a table whose units
// were lost, which is what decides whether units are taken from a reference.
ObjectInfo Obj(uint32_t id, uint16_t type, const std::string& name, const std::string& owner,
               std::vector<ColumnInfo> columns = {}, std::list<int64_t> units = {}) {
  ObjectInfo o;
  o.objectId = id;
  o.type = type;
  o.name = Utf16(name);
  o.owner = Utf16(owner);
  o.columns = std::move(columns);
  o.allocUnits = std::move(units);
  return o;
}

// Every column gets Named's defaults, so two objects built from the same names have equal column
// descriptions.
std::vector<ColumnInfo> Columns(std::initializer_list<const char*> names) {
  std::vector<ColumnInfo> out;
  for (const char* n : names) out.push_back(Named(n));
  return out;
}

// A post phase over a bare task: counting records which objects were counted
// and gives each the count 1000 + its object id.
struct MatchFixture {
  StatusRecorder status;
  engine::CTaskContext task;
  // Object ids in the order the callback counted them; duplicates would show an object counted
  // twice.
  std::vector<uint32_t> counted;
  // Chooses the 2005-2016 engine family; tests expect the 2000 family never to touch
  // allocation-unit lists.
  bool allocationUnits;  // 2005-2016; false: 2000

  // `referenceFlag` is set to 1 so that, by default, the post phase is allowed to use the
  // reference objects; PostPhaseTest clears it to get the defaults instead.
  explicit MatchFixture(bool allocUnitFamily = true, bool referenceMatching = true) : allocationUnits(allocUnitFamily) {
    task.SetNotify(&status);
    task.settings = engine::TaskSettings::Defaults();
    task.settings.referenceMatching = referenceMatching ? 1 : 0;
    task.referenceFlag = 1;
  }
  // The callback captures `this`, so the fixture must outlive every phase it hands out.
  recovery::PostPhase Phase() {
    return {task,
            [this](ObjectInfo& o) {
              counted.push_back(o.objectId);
              o.recordCount = 1000 + o.objectId;
            },
            allocationUnits};
  }
  // `objects` is a list, so the i-th element is reached by stepping; `i` must be below the list's
  // size.
  ObjectInfo& Damaged(size_t i) { return *std::next(task.objects.begin(), static_cast<std::ptrdiff_t>(i)); }
};

// Three damaged tables share one name and two references have it. Each reference is used once, in
// reference order; the third table keeps its own definition.
TEST(ReferenceMatchingTest, NameMatchingTakesTheFirstOfANameOnce) {
  MatchFixture f;
  f.task.objects.push_back(Obj(1, engine::kUserTable, "T", "", Columns({"a"})));
  f.task.objects.push_back(Obj(2, engine::kUserTable, "T", "", Columns({"a"})));
  f.task.objects.push_back(Obj(3, engine::kUserTable, "T", "", Columns({"a"})));
  f.task.objects.push_back(Obj(4, engine::kView, "V", ""));
  f.task.referenceObjects.push_back(Obj(10, engine::kUserTable, "T", "first", Columns({"a"}), {11}));
  f.task.referenceObjects.push_back(Obj(20, engine::kUserTable, "T", "second", Columns({"a"}), {22}));
  recovery::MatchReferenceByName(f.Phase());
  EXPECT_EQ(Text(f.Damaged(0).owner), "first");
  EXPECT_EQ(f.Damaged(0).allocUnits, std::list<int64_t>{11});
  EXPECT_EQ(Text(f.Damaged(1).owner), "second");
  EXPECT_EQ(f.Damaged(1).allocUnits, std::list<int64_t>{22});
  EXPECT_TRUE(f.Damaged(2).owner.empty()) << "no reference left: it keeps its own definition";
  EXPECT_TRUE(f.Damaged(2).allocUnits.empty());
  EXPECT_EQ(f.counted, (std::vector<uint32_t>{1, 2, 3})) << "every named table is counted, the view is not";
  EXPECT_TRUE(f.task.referenceObjects.empty());
  // Matching must not change object ids: the damaged id stays even where the reference's id
  // differs.
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(f.Damaged(i).objectId, i + 1);
}

// Worked case: object 1 (sales) takes ref 11 (units 101) and object 2 (dbo) takes ref 10 (102).
// Object 4 (hr) takes ref 12 (104) although object 3 comes first. Object 3, with its owner lost,
// gets what is left: ref 13 (103) and its owner "ops". That gives 101 + i for i = 0..3.
TEST(ReferenceMatchingTest, NameMatchingPrefersTheReferenceOfTheSameOwner) {
  MatchFixture f;
  f.task.objects.push_back(Obj(1, engine::kUserTable, "T", "sales", Columns({"a"})));
  f.task.objects.push_back(Obj(2, engine::kUserTable, "T", "dbo", Columns({"a"})));
  f.task.objects.push_back(Obj(3, engine::kUserTable, "U", "", Columns({"a"})));     // owner lost
  f.task.objects.push_back(Obj(4, engine::kUserTable, "U", "hr", Columns({"a"})));
  f.task.referenceObjects.push_back(Obj(10, engine::kUserTable, "T", "dbo", Columns({"a"}), {102}));
  f.task.referenceObjects.push_back(Obj(11, engine::kUserTable, "T", "sales", Columns({"a"}), {101}));
  f.task.referenceObjects.push_back(Obj(12, engine::kUserTable, "U", "hr", Columns({"a"}), {104}));
  f.task.referenceObjects.push_back(Obj(13, engine::kUserTable, "U", "ops", Columns({"a"}), {103}));
  recovery::MatchReferenceByName(f.Phase());
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(f.Damaged(i).allocUnits, std::list<int64_t>{101 + i});
  }
  EXPECT_EQ(Text(f.Damaged(2).owner), "ops");
  EXPECT_TRUE(f.task.referenceObjects.empty());
}

// The view keeps its type and takes the table's owner and units but not its columns. It is not
// counted, and the table is used up rather than added as a second object.
TEST(ReferenceMatchingTest, AViewMatchesATableOfItsName) {
  MatchFixture f;
  f.task.objects.push_back(Obj(1, engine::kView, "Sales", ""));
  f.task.referenceObjects.push_back(Obj(10, engine::kUserTable, "Sales", "shop", Columns({"a", "b"}), {5}));
  recovery::MatchReference(f.Phase());
  ASSERT_EQ(f.task.objects.size(), 1u) << "the table is consumed, not adopted";
  EXPECT_EQ(f.Damaged(0).type, engine::kView);
  EXPECT_EQ(Text(f.Damaged(0).owner), "shop");
  EXPECT_EQ(f.Damaged(0).allocUnits, std::list<int64_t>{5});
  EXPECT_TRUE(f.Damaged(0).columns.empty());
  EXPECT_TRUE(f.counted.empty());
  EXPECT_TRUE(f.task.referenceObjects.empty());
}

// A lambda builds a fresh reference for every case, so nothing one call may change in `r` reaches
// the next case.
TEST(ReferenceMatchingTest, CompletingAColumnFromItsReference) {
  auto reference = [] {
    ColumnInfo c = Named("b", 231, 40);
    c.hid = 2;
    c.cid = 2;
    c.utype = 231;
    c.prec = 7;
    c.offset = -1;
    c.bitposleaf = 3;
    c.type = Utf16("nvarchar");
    return c;
  };
  struct Case {
    const char* name;
    ColumnInfo damaged;
    uint8_t xtype;
    uint16_t length;
    int16_t offset;
    uint32_t hid;
    std::string type;
  };
  // Each damaged column below knows one more thing than the bare one, to show that known fields
  // are kept and only unknown ones are filled.
  ColumnInfo sameType = Named("b", 231, 10);
  ColumnInfo otherType = Named("b", 167, 10);
  ColumnInfo placed = Named("b", 231, 10);
  placed.offset = 12;
  placed.hid = 5;
  ColumnInfo bitPlaced = Named("b", 231, 10);
  // A known bit position alone makes the expected offset 0 rather than the reference's -1.
  bitPlaced.bitposleaf = 1;  // a position is known: offset 0, bit 1
  ColumnInfo typed = Named("b", 231, 10);
  typed.type = Utf16("mytype");
  // Columns are: expected xtype, length, offset, hid and type name. For example, the "other xtype"
  // case keeps its own 167 and length 10 and gets "varchar" from its own xtype instead of the
  // reference's "nvarchar".
  const Case kCases[] = {
      {"unnamed: takes the whole description", ColumnInfo{}, 231, 40, -1, 2, "nvarchar"},
      {"named, same xtype: keeps its own, takes position and type name", sameType, 231, 10, -1, 2, "nvarchar"},
      {"named, other xtype: type name from its own xtype", otherType, 167, 10, -1, 2, "varchar"},
      {"position and hid known", placed, 231, 10, 12, 5, "nvarchar"},
      {"bit position known", bitPlaced, 231, 10, 0, 2, "nvarchar"},
      {"type name known", typed, 231, 10, -1, 2, "mytype"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ColumnInfo d = c.damaged;
    ColumnInfo r = reference();
    recovery::CompleteColumnFromReference(d, r);
    EXPECT_EQ(Text(d.name), "b");
    EXPECT_EQ(d.xtype, c.xtype);
    EXPECT_EQ(d.length, c.length);
    EXPECT_EQ(d.offset, c.offset);
    EXPECT_EQ(d.hid, c.hid);
    EXPECT_EQ(Text(d.type), c.type);
  }
}

// The damaged table has columns a, b. The expected ranking: a reference with exactly those names
// beats one with more names, which beats one with fewer. A reference with a name the damaged table
// lacks is never chosen, and neither is a view.
TEST(ReferenceMatchingTest, CandidatesByColumnNames) {
  ObjectInfo damaged = Obj(1, engine::kUserTable, "", "", Columns({"a", "b"}));
  auto t1 = [] { return Obj(11, engine::kUserTable, "T1", "", Columns({"a", "b"})); };
  auto t1Again = [] { return Obj(12, engine::kUserTable, "T1again", "", Columns({"a", "b"})); };
  auto t2 = [] { return Obj(21, engine::kUserTable, "T2", "", Columns({"a", "b", "c"})); };
  auto t2Again = [] { return Obj(22, engine::kUserTable, "T2again", "", Columns({"a", "b", "d"})); };
  auto t3 = [] { return Obj(31, engine::kUserTable, "T3", "", Columns({"a"})); };
  auto other = [] { return Obj(41, engine::kUserTable, "X", "", Columns({"a", "x"})); };
  auto view = [] { return Obj(51, engine::kView, "V", ""); };
  struct Case {
    const char* name;
    std::vector<ObjectInfo> references;
    uint32_t chosen;  // 0: none
  };
  std::vector<Case> cases;
  auto add = [&cases](const char* name, std::vector<ObjectInfo> refs, uint32_t chosen) {
    cases.push_back({name, std::move(refs), chosen});
  };
  // Trace: t2 (a, b, c) is more, t3 (a) is fewer and t1 (a, b) is the same count, so t1 (id 11) is
  // chosen although it is listed last.
  add("same count before more and fewer", {t2(), t3(), t1()}, 11);
  add("more before fewer", {t3(), t2()}, 21);
  add("fewer, with objects without columns around", {view(), t3(), view()}, 31);
  // t1 and t1Again are both exact, and t2 and t2Again both have more; the later exact one, 12, is
  // expected.
  add("the last of a class wins", {t1(), t1Again(), t2(), t2Again()}, 12);
  // Tables of one shape (sysmultiobjrefs, syssingleobjrefs) would take each
  // other's names: the reference of the damaged object's own id is that object.
  add("the damaged object's own id before every class", {t1(), Obj(1, engine::kUserTable, "Self", "", Columns({"a", "b", "c"})), t1Again()}, 1);
  // Reference id 1 has names x, b, which disagree with a, b, so its id gives it no priority and t1
  // wins.
  add("its own id only where the column names agree", {t1(), Obj(1, engine::kUserTable, "Self", "", Columns({"x", "b"}))}, 11);
  add("a differing name is no candidate", {other()}, 0);
  add("views are never candidates", {view()}, 0);
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The function takes the task's list type, so each case's vector is moved into a fresh
    // ObjectList.
    engine::ObjectList refs(std::make_move_iterator(c.references.begin()), std::make_move_iterator(c.references.end()));
    ObjectInfo* r = recovery::FindReferenceByColumns(refs, damaged);
    EXPECT_EQ(r ? r->objectId : 0, c.chosen);
  }
  engine::ObjectList refs;
  refs.push_back(t1());
  EXPECT_EQ(recovery::FindReferenceByColumns(refs, Obj(2, engine::kUserTable, "", "")), nullptr)
      << "an object without columns matches nothing";
}

// Expected outcome: the nameless table takes the reference's name, type, all three columns (with
// the extra column's offset) and units. Its own id, rowset id and catalog row count are kept, and
// it is counted once.
TEST(ReferenceMatchingTest, ANamelessTableTakesTheDefinitionItsColumnsMatch) {
  MatchFixture f;
  ObjectInfo orphan = Obj(977, engine::kUserTable, "", "", Columns({"a", "b"}));
  orphan.rowsetId = 55;
  orphan.catalogRowCount = 9;
  f.task.objects.push_back(std::move(orphan));
  ObjectInfo reference = Obj(10, engine::kSystemTable, "Wide", "", Columns({"a", "b", "c"}), {7});
  reference.columns[2].type = Utf16("int");
  reference.columns[2].offset = 8;
  f.task.referenceObjects.push_back(std::move(reference));
  recovery::MatchReferenceByColumns(f.Phase());
  ObjectInfo& d = f.Damaged(0);
  EXPECT_EQ(Text(d.name), "Wide");
  EXPECT_EQ(d.type, engine::kSystemTable);
  EXPECT_EQ(Text(d.owner), "dbo") << "the reference has no owner";
  ASSERT_EQ(d.columns.size(), 3u);
  EXPECT_EQ(Text(d.columns[2].name), "c");
  EXPECT_EQ(d.columns[2].offset, 8);
  EXPECT_EQ(d.allocUnits, std::list<int64_t>{7});
  EXPECT_EQ(d.objectId, 977u);
  EXPECT_EQ(d.rowsetId, 55);
  EXPECT_EQ(d.catalogRowCount, 9);
  EXPECT_EQ(f.counted, std::vector<uint32_t>{977});
  // The used reference stays in the list with name and columns cleared, and only adoption removes
  // it. Running adoption afterwards must therefore add no object.
  ASSERT_EQ(f.task.referenceObjects.size(), 1u) << "emptied, left for adoption to drop";
  EXPECT_TRUE(f.task.referenceObjects.front().name.empty());
  EXPECT_TRUE(f.task.referenceObjects.front().columns.empty());
  recovery::AdoptReferenceObjects(f.Phase());
  EXPECT_EQ(f.task.objects.size(), 1u);
  EXPECT_TRUE(f.task.referenceObjects.empty());
}

// A system base table the engine reads has a fixed name; any other table an
// id only.
TEST(ReferenceMatchingTest, ANamelessTableNobodyMatchesIsNamedByItsIdOrItsFixedName) {
  // The second column's xtype is 167, and the third slot has no name and no xtype, to check the
  // derived type names per column.
  MatchFixture f;
  std::vector<ColumnInfo> columns = Columns({"key", "label"});
  columns[1].xtype = 167;
  columns.push_back(ColumnInfo{});  // a slot no column row filled
  f.task.objects.push_back(Obj(977, engine::kUserTable, "", "someone", std::move(columns)));
  f.task.objects.push_back(Obj(34, engine::kSystemTable, "", "", Columns({"id"})));  // a system table's columns
  f.task.objects.push_back(Obj(41, engine::kSystemTable, "", "", Columns({"colid"})));  // one the engine reads
  // The only reference shares no column name with any damaged table, so nothing matches and every
  // table falls back to its default naming.
  f.task.referenceObjects.push_back(Obj(10, engine::kUserTable, "Other", "", Columns({"x"})));
  recovery::PostPhase phase = f.Phase();
  // Only id 41 has a fixed name; the empty SystemTableName for every other id leaves id 34 named
  // by its id.
  phase.systemTableName = [](uint32_t id) {
    return id == 41 ? recovery::SystemTableName{"sys", "syscolpars"} : recovery::SystemTableName{};
  };
  recovery::MatchReferenceByColumns(phase);
  ObjectInfo& d = f.Damaged(0);
  // The unmatched user table is expected to become name-lost, named by its id text, owned by "dbo"
  // in place of "someone", and to get column type names from its xtypes.
  EXPECT_EQ(d.type, engine::kNameLost);
  EXPECT_EQ(Text(d.name), "977");
  EXPECT_EQ(Text(d.owner), "dbo");
  EXPECT_EQ(Text(d.columns[0].type), "int");
  EXPECT_EQ(Text(d.columns[1].type), "varchar");
  EXPECT_TRUE(d.columns[2].type.empty());
  EXPECT_EQ(f.Damaged(1).type, engine::kSystemTable) << "a system table stays one";
  EXPECT_EQ(Text(f.Damaged(1).name), "34");
  EXPECT_EQ(f.Damaged(2).type, engine::kSystemTable);
  EXPECT_EQ(engine::QualifiedName(f.Damaged(2)), "sys.syscolpars") << "its fixed name, where the reference has none";
  EXPECT_EQ(f.counted, (std::vector<uint32_t>{977, 34, 41}));
}

// Named damaged columns keep their own description where the reference has a column of that name
// (offset 12 survives). The unnamed damaged column is replaced by the reference's slot, so its
// xtype 99 is gone, and the reference's unnamed slot is copied too.
TEST(ReferenceMatchingTest, CopyingTheReferenceColumnsKeepsNamedOnesInPlace) {
  ObjectInfo d = Obj(1, engine::kUserTable, "", "", Columns({"a", ""}));
  d.columns[0].offset = 12;
  d.columns[1].xtype = 99;
  const ObjectInfo r = Obj(2, engine::kUserTable, "R", "", Columns({"a", "", "c"}));
  recovery::CopyReferenceColumns(d, r);
  ASSERT_EQ(d.columns.size(), 3u);
  EXPECT_EQ(d.columns[0].offset, 12);
  EXPECT_EQ(d.columns[1].xtype, 0) << "an unnamed damaged column is dropped";
  EXPECT_TRUE(d.columns[2].name.empty());
}

// Adoption appends named references in reference order: the table, then the view. The nameless
// reference 11 is dropped. Only the table is counted, which gives 1000 + 10 = 1010.
TEST(ReferenceMatchingTest, AdoptionAppendsTheNamedRestInReferenceOrder) {
  struct Case {
    const char* name;
    bool allocUnitFamily;
    bool referenceMatching;
    std::list<int64_t> units;
    std::vector<std::string> said;  // information lines
  };
  // Units survive adoption only with 2005-2016 and matching on, each taken unit reported with an
  // information line. With matching off the list is emptied; in 2000 the list is left as given.
  const Case kCases[] = {
      {"2005-2016, reference matching on", true, true, {7}, {"[x.Adopted] 采用参照数据库的分配单元 7"}},
      {"2005-2016, reference matching off", true, false, {}, {}},
      {"2000", false, false, {7}, {}},  // lists are never touched
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MatchFixture f(c.allocUnitFamily, c.referenceMatching);
    f.task.objects.push_back(Obj(1, engine::kUserTable, "Kept", "", Columns({"a"})));
    f.task.referenceObjects.push_back(Obj(10, engine::kUserTable, "Adopted", "x", Columns({"z"}), {7}));
    f.task.referenceObjects.push_back(Obj(11, engine::kUserTable, "", ""));
    f.task.referenceObjects.push_back(Obj(12, engine::kView, "AdoptedView", "x"));
    recovery::AdoptReferenceObjects(f.Phase());
    ASSERT_EQ(f.task.objects.size(), 3u);
    EXPECT_EQ(Text(f.Damaged(1).name), "Adopted");
    EXPECT_EQ(f.Damaged(1).allocUnits, c.units);
    EXPECT_EQ(f.Damaged(1).recordCount, 1010) << "counted in the damaged files";
    EXPECT_EQ(Text(f.Damaged(2).name), "AdoptedView");
    EXPECT_EQ(f.counted, std::vector<uint32_t>{10});
    EXPECT_TRUE(f.task.referenceObjects.empty());
    EXPECT_EQ(f.status.Texts(engine::TaskStatusCode::Info), c.said);
  }
}

// One object per object id: a reference object whose id a damaged object
// holds is that object under another name (or none), and is not added again.
TEST(ReferenceMatchingTest, AdoptionAddsNoSecondObjectOfAnId) {
  // Ref 10 and ref 12 hold ids that damaged objects already have, so they are dropped, even though
  // 12 is a view in the damaged files and a table in the reference. Only 11 is appended and
  // counted; damaged object 10 keeps its name "10".
  for (bool allocUnitFamily : {true, false}) {
    SCOPED_TRACE(allocUnitFamily ? "2005-2016" : "2000");
    MatchFixture f(allocUnitFamily);
    f.task.objects.push_back(Obj(10, engine::kNameLost, "10", "dbo", Columns({"a", ""})));
    f.task.objects.push_back(Obj(12, engine::kView, "V", "dbo"));
    f.task.referenceObjects.push_back(Obj(10, engine::kUserTable, "Orders", "dbo", Columns({"a", "b"}), {7}));
    f.task.referenceObjects.push_back(Obj(11, engine::kUserTable, "Lines", "dbo", Columns({"q"}), {8}));
    f.task.referenceObjects.push_back(Obj(12, engine::kUserTable, "V_as_table", "dbo", Columns({"v"}), {9}));
    recovery::AdoptReferenceObjects(f.Phase());
    std::vector<uint32_t> ids;
    for (const ObjectInfo& o : f.task.objects) ids.push_back(o.objectId);
    EXPECT_EQ(ids, (std::vector<uint32_t>{10, 12, 11}));
    EXPECT_EQ(Text(f.Damaged(0).name), "10");
    EXPECT_EQ(f.counted, std::vector<uint32_t>{11});
    EXPECT_TRUE(f.task.referenceObjects.empty());
  }
}

// Object 1 matches T by name and object 2 matches Q by columns. Each takes both reference units
// only when its own list is empty, the family is 2005-2016 and matching is on; each unit taken
// gives one information line naming the table.
TEST(ReferenceMatchingTest, AllocationUnitsAreTakenOnlyWhereTheyAreMissingAndAsked) {
  struct Case {
    const char* name;
    bool allocUnitFamily;
    bool referenceMatching;
    std::list<int64_t> own;
    std::list<int64_t> expected;
    std::vector<std::string> said;  // an information line per unit taken, naming the table
  };
  const Case kCases[] = {
      {"missing, asked",
       true,
       true,
       {},
       {7, 72057594038321152},
       {"[dbo.T] 采用参照数据库的分配单元 7", "[dbo.T] 采用参照数据库的分配单元 72057594038321152",
        "[dbo.Q] 采用参照数据库的分配单元 7", "[dbo.Q] 采用参照数据库的分配单元 72057594038321152"}},
      {"own units kept", true, true, {3}, {3}, {}},
      {"not asked", true, false, {}, {}, {}},
      {"2000 never", false, true, {}, {}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MatchFixture f(c.allocUnitFamily, c.referenceMatching);
    f.task.objects.push_back(Obj(1, engine::kUserTable, "T", "", Columns({"a"}), c.own));
    f.task.objects.push_back(Obj(2, engine::kUserTable, "", "", Columns({"q", "r"}), c.own));
    f.task.referenceObjects.push_back(Obj(10, engine::kUserTable, "T", "", Columns({"a"}), {7, 72057594038321152}));
    f.task.referenceObjects.push_back(Obj(11, engine::kUserTable, "Q", "", Columns({"q", "r"}), {7, 72057594038321152}));
    recovery::MatchReference(f.Phase());
    EXPECT_EQ(f.Damaged(0).allocUnits, c.expected);
    EXPECT_EQ(f.Damaged(1).allocUnits, c.expected);
    EXPECT_EQ(Text(f.Damaged(1).name), "Q");
    EXPECT_EQ(f.status.Texts(engine::TaskStatusCode::Info), c.said);
  }
}

// With the flag set, the nameless table takes T's name by columns and the view is adopted, making
// two objects. With the flag clear, it is named 977 and nothing is adopted. Its own units {42}
// stay either way, and only 977 is counted.
TEST(PostPhaseTest, TheReferenceFlagChoosesMatchingOrDefaults) {
  for (bool allocUnitFamily : {true, false}) {
    for (int32_t referenceFlag : {1, 0}) {
      SCOPED_TRACE(testing::Message() << (allocUnitFamily ? "2005-2016" : "2000") << ", reference flag " << referenceFlag);
      MatchFixture f(allocUnitFamily);
      f.task.referenceFlag = referenceFlag;
      // A table whose catalog promises rows that were not found: the 2000
      // family never searches for it, whatever the options.
      ObjectInfo orphan = Obj(977, engine::kUserTable, "", "", Columns({"a", "b"}), {42});
      orphan.catalogRowCount = 5;
      f.task.objects.push_back(std::move(orphan));
      f.task.referenceObjects.push_back(Obj(10, engine::kUserTable, "T", "sales", Columns({"a", "b"})));
      f.task.referenceObjects.push_back(Obj(11, engine::kView, "V", "sales"));
      if (allocUnitFamily) f.task.settings.fuzzyMatching = 0;  // this bare task has no kxd.tak
      recovery::RunPostPhase(f.Phase());
      EXPECT_EQ(Text(f.Damaged(0).name), referenceFlag ? "T" : "977");
      EXPECT_EQ(f.task.objects.size(), referenceFlag ? 2u : 1u);
      EXPECT_EQ(f.Damaged(0).allocUnits, std::list<int64_t>{42});
      EXPECT_EQ(f.counted, std::vector<uint32_t>{977});
    }
  }
}

// --- whole tasks with a reference file ----------------------------------------------

// A Widget table and a view; the damaged file lost its sysschobjs page.
struct ReferenceTask {
  // Directory holding both written files; it must live as long as the task reads them.
  TempDir dir;
  StatusRecorder status;
  engine::CTaskContext task;

  // Writes the reference file with one Widget row on page 40. Then removes the first page carrying
  // object id 34 and adds a second row on page 41, giving the damaged file two rows.
  void Open(bool referenceMatching) {
    std::map<uint32_t, engine::Page> pages;
    CatalogBuilder(2012, "shop")
        .Table({1000, "Widget", {{"id", 56, 4, 4, 1}, {"name", 167, 20, -1, 2}}, 0x99, 2})
        .Module(1001, engine::kView, "WidgetView")
        .AddPages(pages, 20);
    pages[40] = UserDataPage(40, 0x99, {RecordBuilder().FixedU32(1).Columns(2).Var({'a'}).Build()});
    ASSERT_TRUE(WriteDataFile(dir.File("ref.mdf"), pages, 64));
    // The loop breaks straight after the erase, because the erased iterator can no longer be
    // advanced.
    for (auto it = pages.begin(); it != pages.end(); ++it) {
      if (engine::PageObjectId(it->second) == 34) {
        pages.erase(it);
        break;
      }
    }
    pages[41] = UserDataPage(41, 0x99, {RecordBuilder().FixedU32(2).Columns(2).Var({'b'}).Build()});
    ASSERT_TRUE(WriteDataFile(dir.File("db.mdf"), pages, 64));
    task.SetNotify(&status);
    task.SetEngineFactory(&recovery::MakeCatalogEngine);
    task.settings = engine::TaskSettings::Defaults();
    task.settings.referenceMatching = referenceMatching ? 1 : 0;
    task.taskFolder = dir.path();
    task.InitTaskFiles();
    // Both files get file id 1, each in its own list, so the same page numbers address each file's
    // own pages.
    for (auto [table, name] : {std::pair{&task.dataFiles, "db.mdf"}, std::pair{&task.referenceFiles, "ref.mdf"}}) {
      engine::DataFileEntry e;
      e.path = dir.File(name);
      e.fileId = 1;
      table->push_back(std::move(e));
    }
    task.versionCode = 2012;
    task.referenceFlag = 1;
    task.OpenTask();
  }
};

// Whether matching is on or off, Widget comes back with its reference name and owner, its own unit
// and the two damaged rows. The view, absent from the damaged catalog, is adopted.
TEST(ReferenceMatchingTaskTest, ATableWhoseCatalogRowWasLostComesBackNamed) {
  for (bool referenceMatching : {true, false}) {
    SCOPED_TRACE(referenceMatching ? "reference matching on" : "reference matching off");
    ReferenceTask t;
    t.Open(referenceMatching);
    ASSERT_EQ(t.task.objects.size(), 2u);
    const ObjectInfo& widget = t.task.objects.front();
    EXPECT_EQ(widget.objectId, 1000u);
    EXPECT_EQ(widget.type, engine::kUserTable);
    EXPECT_EQ(Text(widget.name), "Widget");
    EXPECT_EQ(Text(widget.owner), "shop");
    EXPECT_EQ(widget.recordCount, 2) << "rows of the damaged file";
    EXPECT_EQ(widget.allocUnits, std::list<int64_t>{int64_t(AllocUnitKey(256, 0x99))})
        << "its own link survived in sysallocunits";
    const ObjectInfo& view = t.task.objects.back();
    EXPECT_EQ(Text(view.name), "WidgetView") << "adopted from the reference";
    EXPECT_EQ(view.type, engine::kView);
    EXPECT_TRUE(t.task.referenceObjects.empty());
  }
}

// With 参照匹配, a table that lost its allocation units takes those of every
// partition of its reference, and each is read as its partition lays its
// records out: a partition the damaged catalog kept takes the units of the
// reference's partition of its rowset; a table whose catalog lost every
// partition takes the reference's partitions.
TEST(ReferenceMatchingTaskTest, UnitsFromTheReferenceAreThoseOfEveryPartition) {
  // Object ids of the system tables whose pages are removed from the damaged copy; the case names
  // say which tables they are.
  struct Case {
    const char* name;
    std::vector<uint32_t> lost;  // system tables whose page the damaged file lost
  };
  const Case kCases[] = {{"sysallocunits lost", {7}}, {"sysallocunits and sysrowsets lost", {5, 7}}};
  // The table's two partitions each have one unit; the expected list holds both, first partition
  // first.
  const int64_t unit1 = int64_t(AllocUnitKey(256, stock::kFirstPageObjectId));
  const int64_t unit2 = int64_t(AllocUnitKey(256, stock::kSecondPageObjectId));
  for (int version : {2005, 2012}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(testing::Message() << version << ": " << c.name);
      std::map<uint32_t, engine::Page> reference;
      CatalogBuilder(version).Table(stock::Table()).Partition(stock::SecondPartition()).AddPages(reference, 20);
      stock::AddDataPages(reference);
      std::map<uint32_t, engine::Page> damaged = reference;
      // Every page whose header object id is in `lost` is removed; all other pages stay identical
      // to the reference.
      std::erase_if(damaged, [&](const auto& page) {
        return std::count(c.lost.begin(), c.lost.end(), engine::PageObjectId(page.second)) != 0;
      });
      CatalogTask f;
      f.OpenWithReference(version, damaged, reference);
      ObjectInfo* t = f.Find(stock::kObjectId);
      ASSERT_NE(t, nullptr);
      // Units come from both reference partitions. Partition 1 keeps its own layout, and the four
      // rows of both partitions are read back in order.
      EXPECT_EQ(t->allocUnits, (std::list<int64_t>{unit1, unit2}));
      ASSERT_EQ(t->partitions.size(), 2u);
      EXPECT_EQ(t->partitions[1].allocUnits, std::vector<int64_t>{unit2});
      EXPECT_EQ(t->partitions[1].layout, engine::PartitionInfo::Layout::kOwn);
      EXPECT_EQ(t->recordCount, 4);
      EXPECT_EQ(f.ReadRows(*t), (std::vector<std::vector<std::string>>{{"1", "10"}, {"2", "20"}, {"3", "30"}, {"4", "40"}}));
      // The reference's partitions count the reference's rows: a table whose
      // own count row is lost says so.
      std::vector<std::string> lines;
      // Only when id 5 is lost is the missing count row reported; when just 7 is lost the damaged
      // catalog still has the count and no error is expected.
      if (std::count(c.lost.begin(), c.lost.end(), 5u) != 0)
        lines.push_back("[dbo.Stock] 目录记录数已丢失 (sysrowsets 中没有表的行), 找到的记录数不能核对: 找到记录 4 条");
      EXPECT_EQ(f.status.Errors(), lines);
    }
  }
}

}  // namespace

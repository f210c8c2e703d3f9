#include "engine/catalog.h"

#include <gtest/gtest.h>

#include "support/page_builder.h"

namespace engine {
namespace {

using testing_support::Utf16;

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
  FreeObjectInfo(o);  // twice is harmless
  EXPECT_EQ(o.objectId, 117575457u);
}

TEST(FreeObjectInfoTest, FreshObjectIsUnchanged) {
  ObjectInfo o;
  FreeObjectInfo(o);
  EXPECT_EQ(o.catalogRowCount, -1);
  EXPECT_EQ(o.columnCount(), 0);
}

TEST(ObjectListTest, MovingAnObjectBetweenListsKeepsOneOwnerAndStableAddresses) {
  ObjectList reference;
  ObjectList damaged;
  reference.push_back(FilledObject());
  damaged.emplace_back();
  const ObjectInfo* first = &damaged.front();
  // Adoption of a reference object: the element moves, its buffers with it.
  damaged.splice(damaged.end(), reference, reference.begin());
  EXPECT_TRUE(reference.empty());
  EXPECT_EQ(&damaged.front(), first);
  EXPECT_EQ(damaged.back().name, Utf16("jobs"));
  EXPECT_EQ(damaged.back().columns[0].type, Utf16("smallint"));
}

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
  c.offset = static_cast<int16_t>(0xFFFF);
  EXPECT_EQ(c.offset, -1);
  EXPECT_FALSE(c.IsUsable());  // a slot no catalog row filled
}

}  // namespace
}  // namespace engine

// Column positions of a damaged catalog that no record can have: a fixed
// offset inside the record header, fixed bytes or a variable index that two
// columns claim, a variable index past every record's column count, one no
// record's offset array reaches while a null bitmap gives it a value. Each
// case builds one table whose catalog gives such a position (beside sound
// layouts that look odd: bit columns sharing a byte, the gap of a dropped
// column, a column added after the records were written, a trailing column
// NULL in every record) and reads its rows: no value is read from the wrong
// bytes; 2005-2016 work the position out from the records as for a lost
// position row, 2000 show the column as NULL; the table's error line names
// each column, its position and why no record can have it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/catalog_builder.h"
#include "support/catalog_builder_2000.h"
#include "support/catalog_task.h"

namespace {

using namespace testing_support;
using engine::ObjectInfo;

constexpr const char* kImpossible = "目录给出的列位置不可能 (目录已损坏) 的列 ";
constexpr const char* kWorkedOut =
    "; 列位置已丢失, 按列的顺序推算, 不能确定 (同长度的列可能互换了位置; 用添加表信息给出表的定义可读出确定的值)";

Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A column as its catalog places it; hid is the column id in 2000.
struct Col {
  std::string name;
  uint8_t xtype;
  uint16_t length;
  int16_t offset;
  uint8_t hid;
  uint8_t bitPos = 0;
};

// One table, read by the catalogs of 2008 and, unless only2008, of 2000.
struct Case {
  const char* name;
  std::vector<Col> columns;
  std::vector<Bytes> records;
  std::vector<std::vector<std::string>> rows;      // as the record view shows them in 2008
  std::vector<std::vector<std::string>> rows2000;  // empty: as in 2008
  // The columns the line names, each "NAME (POSITION: WHY"; none: no line.
  std::vector<std::string> refused = {};
  bool only2008 = false;
  std::vector<ColumnDef> dropped = {};  // columns the catalog records as dropped (2008)
  // Records of a second run of the table's pages (page 42, page 41 not the
  // table's), read after those of page 40.
  std::vector<Bytes> secondRun = {};
};

// The table's line: 2008 works the refused positions out, 2000 shows them as NULL.
std::string Line(const std::vector<std::string>& refused, int version) {
  if (refused.empty()) return {};
  std::string line = "[dbo.T] " + std::string(kImpossible) + std::to_string(refused.size()) + " 个: ";
  for (size_t i = 0; i < refused.size(); ++i)
    line += (i > 0 ? ", " : "") + refused[i] + (version == 2000 ? "; 显示为 NULL)" : "; 看作已丢失)");
  return version == 2000 ? line : line + kWorkedOut;
}

std::vector<Case> Cases() {
  const Bytes ann = Str("ann");
  return {
      // (a int, b varchar(20), c int): c at 8.
      {"a fixed offset inside the record header",
       {{"a", 56, 4, 4, 1}, {"b", 167, 20, -1, 2}, {"c", 56, 4, 2, 3}},
       {RecordBuilder().FixedU32(1).FixedU32(30).Columns(3).Var(ann).Build()},
       {{"1", "ann", "30"}},
       {{"1", "ann", "NULL"}},
       {"c (偏移 2: 在记录头内"}},
      // (a int, b int, c smallint): c at 12, given 7, across a and b; a and b
      // overlap nothing else, so c is the damaged one.
      {"a fixed column across two others",
       {{"a", 56, 4, 4, 1}, {"b", 56, 4, 8, 2}, {"c", 52, 2, 7, 3}},
       {RecordBuilder().FixedU32(1).FixedU32(2).FixedU16(3).Columns(3).Build()},
       {{"1", "2", "3"}},
       {{"1", "2", "NULL"}},
       {"c (偏移 7: 与列 a 的字节重叠"}},
      // (a int, b int): b at 8, given 6; nothing tells which of the two is sound.
      {"two fixed columns over each other",
       {{"a", 56, 4, 4, 1}, {"b", 56, 4, 6, 2}},
       {RecordBuilder().FixedU32(1).FixedU32(2).Columns(2).Build()},
       {{"1", "2"}},
       {{"NULL", "NULL"}},
       {"a (偏移 4: 与列 b 的字节重叠", "b (偏移 6: 与列 a 的字节重叠"}},
      // (a varchar(10), b varchar(10)): b at -2, given -1.
      {"two variable columns at one index",
       {{"a", 167, 10, -1, 1}, {"b", 167, 10, -1, 2}},
       {RecordBuilder().Columns(2).Var(Str("x")).Var(Str("y")).Build()},
       {{"x", "y"}},
       {{"NULL", "NULL"}},
       {"a (变长列 1: 与列 b 的位置相同", "b (变长列 1: 与列 a 的位置相同"}},
      // (a int, b varchar(20)): b at -1, given -11792.
      {"a variable index past every record's column count",
       {{"a", 56, 4, 4, 1}, {"b", 167, 20, -11792, 2}},
       {RecordBuilder().FixedU32(1).Columns(2).Var(ann).Build()},
       {{"1", "ann"}},
       {{"1", "NULL"}},
       {"b (变长列 11792: 记录最多 2 列"}},
      // (a int, b varchar(10), c varchar(10)): c at -2, given -3, within
      // the column count but past every offset array, while c holds values.
      {"a variable index no offset array reaches, though a null bitmap gives a value",
       {{"a", 56, 4, 4, 1}, {"b", 167, 10, -1, 2}, {"c", 167, 10, -3, 3}},
       {RecordBuilder().FixedU32(1).Columns(3).Var(Str("x")).Var(Str("y")).Build(),
        RecordBuilder().FixedU32(2).Columns(3).Null(3).Var(Str("z")).Build()},
       {{"1", "x", "y"}, {"2", "z", "NULL"}},
       {{"1", "x", "NULL"}, {"2", "z", "NULL"}},
       {"c (变长列 3: 记录最多 2 个变长列, 而 NULL 位图表明列有值"}},
      // (a int, b varchar(10), c varchar(10), d varchar(10)): c at -2 and d
      // at -3, given -4 and -5; c holds a value only in the first run's
      // record, d only in the second's.
      {"two variable indexes no offset array reaches, their values in different runs",
       {{"a", 56, 4, 4, 1}, {"b", 167, 10, -1, 2}, {"c", 167, 10, -4, 3}, {"d", 167, 10, -5, 4}},
       {RecordBuilder().FixedU32(1).Columns(4).Null(4).Var(Str("x")).Var(Str("y")).Build()},
       {{"1", "x", "y", "NULL"}, {"2", "w", "NULL", "z"}},
       {{"1", "x", "NULL", "NULL"}, {"2", "w", "NULL", "NULL"}},
       {"c (变长列 4: 记录最多 3 个变长列, 而 NULL 位图表明列有值", "d (变长列 5: 记录最多 3 个变长列, 而 NULL 位图表明列有值"},
       false,
       {},
       {RecordBuilder().FixedU32(2).Columns(4).Null(3).Var(Str("w")).Var({}).Var(Str("z")).Build()}},
      // Sound layouts: nothing is said.
      {"bit columns sharing their byte",
       {{"a", 104, 1, 4, 1, 0}, {"b", 104, 1, 4, 2, 1}, {"c", 56, 4, 5, 3}},
       {RecordBuilder().FixedU8(0x02).FixedU32(7).Columns(3).Build()},
       {{"0", "1", "7"}},
       {}},
      // Trailing NULL variable columns are left out of the offset array.
      {"a trailing variable column NULL in every record",
       {{"a", 56, 4, 4, 1}, {"b", 167, 10, -1, 2}, {"c", 167, 10, -2, 3}},
       {RecordBuilder().FixedU32(1).Columns(3).Null(3).Var(Str("x")).Build()},
       {{"1", "x", "NULL"}},
       {}},
      // (a varchar(10), b varchar(10) dropped, c varchar(10)): c's index
      // passes the two columns the table still has.
      {"the gap of a dropped column",
       {{"a", 167, 10, -1, 1}, {"c", 167, 10, -3, 3}},
       {RecordBuilder().Columns(3).Var(Str("x")).Var(Str("old")).Var(Str("z")).Build()},
       {{"x", "z"}},
       {},
       {},
       true,
       {{"", 167, 10, -2, 2, 0, 0, 2}}},
      // (a varchar, b varchar), then c and d added: the records hold two
      // columns, d's index passes their column count.
      {"columns added after the records were written",
       {{"a", 167, 10, -1, 1}, {"b", 167, 10, -2, 2}, {"c", 167, 10, -3, 3}, {"d", 167, 10, -4, 4}},
       {RecordBuilder().Columns(2).Var(Str("x")).Var(Str("y")).Build()},
       {{"x", "y", "NULL", "NULL"}},
       {}},
  };
}

TEST(ImpossiblePositionsTest, NoValueIsReadFromAPositionNoRecordCanHave) {
  for (const Case& c : Cases()) {
    for (int version : {2008, 2000}) {
      if (version == 2000 && c.only2008) continue;
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(version));
      std::map<uint32_t, engine::Page> pages;
      if (version == 2000) {
        Table2000 t{1000, "T", {}, static_cast<int64_t>(c.records.size() + c.secondRun.size())};
        for (const Col& col : c.columns) {
          ASSERT_EQ(col.hid, t.columns.size() + 1) << "2000 has no null bit of its own";
          t.columns.push_back({col.name, col.xtype, col.length, col.offset, 0, col.bitPos});
        }
        Catalog2000Builder().Table(t).AddPages(pages, 20);
        pages[40] = Page2000(40, 1000, c.records);
        if (!c.secondRun.empty()) pages[42] = Page2000(42, 1000, c.secondRun);
      } else {
        TableDef t{1000, "T", {}, 0x99, c.records.size() + c.secondRun.size()};
        for (const Col& col : c.columns) {
          t.columns.push_back({col.name, col.xtype, col.length, col.offset, col.hid, col.bitPos});
          t.columns.back().cid = col.hid;
        }
        t.droppedColumns = c.dropped;
        CatalogBuilder(version).Table(t).AddPages(pages, 20);
        pages[40] = UserDataPage(40, 0x99, c.records);
        if (!c.secondRun.empty()) pages[42] = UserDataPage(42, 0x99, c.secondRun);
      }
      CatalogTask f;
      f.Open(version, pages);
      ObjectInfo* t = f.Find(1000);
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(f.ReadRows(*t), version == 2000 && !c.rows2000.empty() ? c.rows2000 : c.rows);
      const std::string line = Line(c.refused, version);
      EXPECT_EQ(f.status.Errors(), line.empty() ? std::vector<std::string>{} : std::vector<std::string>{line});
    }
  }
}

// A partition laid out on its own whose column position no record can have
// reads that column as NULL; its other columns and the other partition are
// read as they lie. Stock's partition 2 places qty at 8, its catalog gives 2.
TEST(ImpossiblePositionsTest, APartitionsOwnPositionNoRecordCanHaveReadsAsNull) {
  PartitionDef two = stock::SecondPartition();
  two.columns[1].offset = 2;
  std::map<uint32_t, engine::Page> pages;
  CatalogBuilder(2012).Table(stock::Table()).Partition(two).AddPages(pages, 20);
  stock::AddDataPages(pages);
  CatalogTask f;
  f.Open(2012, pages);
  ObjectInfo* t = f.Find(stock::kObjectId);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(f.ReadRows(*t), (std::vector<std::vector<std::string>>{{"1", "10"}, {"2", "20"}, {"3", "NULL"}, {"4", "NULL"}}));
  EXPECT_EQ(f.status.Errors(),
            std::vector<std::string>{"[dbo.Stock] " + std::string(kImpossible) +
                                     "1 个: qty (分区 2, 偏移 2: 在记录头内; 在该分区中显示为 NULL)"});
}

}  // namespace

#include "engine/row_extraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "engine/render.h"
#include "platform/byte_reader.h"
#include "row_test_support.h"

namespace engine {
namespace {

using namespace row_test;
using testing_support::PageBuilder;
using testing_support::RecordBuilder;
using testing_support::Utf16;

// Decodes slot `slot` of `page` with `table` into a fresh row list.
struct Decoded {
  bool ok = false;
  Row row;
};
Decoded DecodeSlot(const ObjectInfo& table, const Page& page, uint32_t slot = 0) {
  CTaskContext task;
  Decoded d;
  RecordHeaderInfo h;
  if (!ParseRecordHeader(h, 2 * PageSlotCount(page), page, slot)) return d;
  d.ok = RecordToValues(task, table, page, h);
  if (d.ok && task.rows.size() == 1) d.row = task.rows.front();
  return d;
}

Page OneRecordPage(const Bytes& record, uint32_t pageId = 1) {
  return PageBuilder().PageId(pageId).AddRecord(record).Build();
}

TEST(RecordToValuesTest, FixedAndVariableColumnsWithNullsAboveBitmapPosition8) {
  std::vector<ColumnInfo> cols = {Col(1, 56, 4, 4)};
  for (uint32_t hid = 2; hid <= 8; ++hid) cols.push_back(Col(hid, 48, 1, static_cast<int16_t>(6 + hid)));
  cols.push_back(Col(9, 175, 2, 15));
  cols.push_back(Col(10, 167, 10, -1));
  cols.push_back(Col(11, 167, 10, -2));
  cols.push_back(Col(12, 231, 20, -3));
  const ObjectInfo table = Table(cols);
  const Bytes record = RecordBuilder()
                           .FixedU32(0x01020304)
                           .Fixed({2, 3, 4, 5, 6, 7, 8})
                           .Fixed({'x', 'y'})
                           .Columns(12)
                           .Null(9)
                           .Null(11)
                           .Var({'a', 'b', 'c'})
                           .Var({})
                           .Var({'h', 0, 'i', 0})
                           .Build();
  const Decoded d = DecodeSlot(table, OneRecordPage(record));
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(d.row.values.size(), 12u);
  EXPECT_EQ(d.row.recordType, kPrimaryRecord);
  EXPECT_EQ(ValueBytes(d.row, 0), (Bytes{4, 3, 2, 1}));
  for (uint32_t i = 1; i <= 7; ++i) EXPECT_EQ(ValueBytes(d.row, i), (Bytes{uint8_t(i + 1)})) << i;
  EXPECT_TRUE(d.row.values[8].IsNull());
  EXPECT_EQ(d.row.values[8].length, 0u);
  EXPECT_FALSE(d.row.values[9].IsNull());
  EXPECT_EQ(ValueBytes(d.row, 9), (Bytes{'a', 'b', 'c'}));
  EXPECT_TRUE(d.row.values[10].IsNull());
  EXPECT_EQ(ValueBytes(d.row, 11), (Bytes{'h', 0, 'i', 0}));
  for (uint32_t i = 0; i < 12; ++i) {
    EXPECT_EQ(d.row.values[i].columnIndex, i);
    EXPECT_EQ(d.row.values[i].complexFlag, 0);
  }
}

TEST(RecordToValuesTest, ColumnsBeyondTheRecordsColumnCountAreNull) {
  struct Case {
    const char* name;
    uint16_t recordColumns;
    ColumnInfo column;
  };
  const Case kCases[] = {
      // One bitmap byte: hid 9 has no bit at all.
      {"hid 9, 8 columns", 8, Col(9, 56, 4, 8)},
      // Added by ALTER TABLE after the record was written: its bit lies in
      // the bitmap's unused tail and is clear.
      {"fixed column added later", 2, Col(3, 56, 4, 8)},
      {"variable column added later", 2, Col(4, 167, 10, -2)},
      {"hid 0", 2, Col(0, 56, 4, 4)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes record =
        RecordBuilder().FixedU32(7).Columns(c.recordColumns).Var({'a'}).Build();
    const Decoded d = DecodeSlot(Table({Col(1, 56, 4, 4), c.column}), OneRecordPage(record));
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.row.values.size(), 2u);
    EXPECT_EQ(ValueBytes(d.row, 0), (Bytes{7, 0, 0, 0}));
    EXPECT_TRUE(d.row.values[1].IsNull());
  }
}

// A record's column count that leaves out a fixed column whose bytes lie
// inside its fixed part (the column existed when the record was written), or
// that is 0, is damaged: the record gives no row (the read counts it as
// skipped) rather than a row of NULLs. The count is changed in place, as
// damage leaves it, the bitmap and variable columns where they were.
TEST(RecordToValuesTest, AColumnCountThatCannotHoldTheStoredColumnsGivesNoRow) {
  // a int at 4, b char(2) at 8 (F = 10), c varchar: three columns.
  const std::vector<ColumnInfo> kColumns = {Col(1, 56, 4, 4), Col(2, 175, 2, 8), Col(3, 167, 10, -1)};
  struct Case {
    const char* name;
    uint16_t count;                 // written over the record's own
    std::vector<ColumnInfo> extra;  // columns the table has beside the three
    bool row;
    std::vector<bool> nulls;        // of the row's values
  };
  const Case kCases[] = {
      {"the record's own count", 3, {}, true, {false, false, false}},
      {"0", 0, {}, false, {}},
      {"1: b lies inside the fixed part", 1, {}, false, {}},
      // A variable column tells nothing of when it was added.
      {"2: only the variable column left out", 2, {}, true, {false, false, true}},
      // Added since the record was written: its bytes lie past F.
      {"a fixed column past the fixed part", 3, {Col(4, 56, 4, 10)}, true, {false, false, false, true}},
      {"a fixed column that starts inside and ends past", 3, {Col(4, 56, 4, 8)}, true, {false, false, false, true}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes record = RecordBuilder().FixedU32(7).Fixed({'x', 'y'}).Columns(3).Var({'v'}).Build();
    record[10] = static_cast<uint8_t>(c.count);
    record[11] = static_cast<uint8_t>(c.count >> 8);
    // With a count of 0 there is no bitmap, and the variable-column array
    // would be read from the bitmap's byte: the record has none.
    if (c.count == 0) record.resize(12);
    record[0] &= c.count == 0 ? ~0x20 : 0xFF;
    std::vector<ColumnInfo> columns = kColumns;
    columns.insert(columns.end(), c.extra.begin(), c.extra.end());
    RecordHeaderInfo h;
    ASSERT_TRUE(ParseRecordHeader(h, 2, OneRecordPage(record), 0)) << "the damaged count still parses";
    const Decoded d = DecodeSlot(Table(columns), OneRecordPage(record));
    EXPECT_EQ(d.ok, c.row);
    std::vector<bool> nulls;
    for (const ColumnValue& v : d.row.values) nulls.push_back(v.IsNull());
    EXPECT_EQ(nulls, c.nulls);
  }
  // Positions worked out from column order are not certain enough to judge
  // the record by; a count of 0 is damaged whatever the positions.
  ObjectInfo workedOut = Table(kColumns);
  workedOut.workedOut.used = true;
  for (uint16_t count : {uint16_t{1}, uint16_t{0}}) {
    Bytes record = RecordBuilder().FixedU32(7).Fixed({'x', 'y'}).Columns(3).Build();
    record[10] = static_cast<uint8_t>(count);
    EXPECT_EQ(DecodeSlot(workedOut, OneRecordPage(record)).ok, count != 0) << count;
  }
}

// A fixed column that ends past the record's fixed part has no stored value:
// it is NULL, marked missing so that the read counts it, never a value made
// up from nothing (an int of no bytes would show 0). A column the definition
// places inside the record header, or gives no length, is a definition
// fault: a value without bytes, not NULL.
TEST(RecordToValuesTest, FixedColumnOutsideTheFixedPartIsMissing) {
  struct Case {
    const char* name;
    uint16_t length;
    int16_t offset;
    Bytes expected;
    bool missing;
  };
  // Fixed part: bytes 4..11 hold 10 11 12 13 14 15 16 17 (F = 12).
  const Case kCases[] = {
      {"inside", 4, 4, {10, 11, 12, 13}, false},
      {"ends exactly at F", 2, 10, {16, 17}, false},
      {"one byte past F", 3, 10, {}, true},
      {"starts at F", 1, 12, {}, true},
      {"far past the record", 4, 4000, {}, true},
      {"inside the record header", 2, 2, {}, false},
      {"length 0", 0, 6, {}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes record = RecordBuilder().Fixed({10, 11, 12, 13, 14, 15, 16, 17}).Columns(1).Build();
    CTaskContext task;
    RecordHeaderInfo h;
    const Page page = OneRecordPage(record);
    ASSERT_TRUE(ParseRecordHeader(h, 2, page, 0));
    ASSERT_TRUE(RecordToValues(task, Table({Col(1, 173, c.length, c.offset)}), page, h));
    const Row& row = task.rows.front();
    ASSERT_EQ(row.values.size(), 1u);
    EXPECT_EQ(row.values[0].IsNull(), c.missing);
    EXPECT_EQ((row.values[0].flags & ColumnValue::kMissing) != 0, c.missing);
    EXPECT_EQ(ValueBytes(row, 0), c.expected);
    EXPECT_EQ(MissingValueCount(task.rows), c.missing ? 1 : 0);
    // The list shows NULL, not the empty binary value "0x".
    if (c.expected.empty()) {
      EXPECT_EQ(RenderRowCells(task, Table({Col(1, 173, c.length, c.offset)}), row, kRenderDisplay).front(),
                c.missing ? "NULL" : "0x");
    }
  }
}

// The pointer of a large value is kept as stored whatever its length: a
// max-type value may hold a 16-byte text pointer, and one that is neither a
// root nor a text pointer is named by its renderer, not emptied here
// (LargeValueTest.MalformedPointersAreNamed). A sql_variant too short for its
// pointer holds none.
TEST(RecordToValuesTest, ComplexValuesKeepTheirPointerBytes) {
  struct Case {
    const char* name;
    uint8_t xtype;
    size_t size;
    bool complex;
    bool keepsBytes;
  };
  const Case kCases[] = {
      {"text pointer", 35, 16, true, true},
      {"text, 12 bytes", 35, 12, true, true},
      {"ntext, 15 bytes", 99, 15, true, true},
      {"image, 16 bytes", 34, 16, true, true},
      {"varchar root", 167, 24, true, true},
      {"varchar, 23 bytes", 167, 23, true, true},
      {"varbinary text pointer", 165, 16, true, true},
      {"nvarchar, 36 bytes", 231, 36, true, true},
      {"sql_variant, 20 bytes", 98, 20, true, false},
      {"sql_variant, 24 bytes", 98, 24, true, true},
      {"type 240, 24 bytes", 240, 24, true, true},
      {"xml, 8 bytes", 241, 8, true, true},
      {"in-row text, 12 bytes", 35, 12, false, true},
      {"char with the flag", 175, 5, true, true},  // no pointer form: bytes kept
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes value(c.size);
    for (size_t i = 0; i < c.size; ++i) value[i] = static_cast<uint8_t>(i + 1);
    const Bytes record = RecordBuilder().FixedU32(1).Columns(2).Var(value, c.complex).Build();
    const Decoded d = DecodeSlot(Table({Col(1, 56, 4, 4), Col(2, c.xtype, 0xFFFF, -1)}), OneRecordPage(record));
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.row.values.size(), 2u);
    EXPECT_EQ(d.row.values[1].complexFlag, c.complex ? ColumnValue::kComplex : 0);
    EXPECT_FALSE(d.row.values[1].IsNull());
    EXPECT_EQ(ValueBytes(d.row, 1), c.keepsBytes ? value : Bytes{});
  }
}

TEST(RecordToValuesTest, ComplexFlagBelongsToTheValuesOwnEndOffset) {
  const Bytes pointer(16, 0xAA);
  const Bytes record = RecordBuilder().Columns(3).Var(pointer, true).Var({'x', 'y'}).Var({}).Build();
  const ObjectInfo table = Table({Col(1, 35, 16, -1), Col(2, 167, 10, -2), Col(3, 167, 10, -3), Col(4, 167, 10, -4)});
  // Column 4 was added later (hid 4 > 3 columns): NULL; a variable column k
  // beyond v in a record that does have that many columns has no bytes.
  const Decoded d = DecodeSlot(table, OneRecordPage(record));
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(d.row.values.size(), 4u);
  EXPECT_EQ(d.row.values[0].complexFlag, ColumnValue::kComplex);
  EXPECT_EQ(ValueBytes(d.row, 0), pointer);
  EXPECT_EQ(d.row.values[1].complexFlag, 0);
  EXPECT_EQ(ValueBytes(d.row, 1), (Bytes{'x', 'y'}));
  EXPECT_EQ(d.row.values[2].length, 0u);
  EXPECT_FALSE(d.row.values[2].IsNull());
  EXPECT_TRUE(d.row.values[3].IsNull());
}

TEST(RecordToValuesTest, VariableColumnsMissingFromTheRecordHaveNoBytes) {
  // Five columns but no variable part, and two variable entries for a third
  // variable column.
  const Bytes noVars = RecordBuilder().FixedU32(5).Columns(5).Build();
  const Bytes twoVars = RecordBuilder().FixedU32(5).Columns(5).Var({'a'}).Var({'b'}).Build();
  const ObjectInfo table = Table({Col(1, 56, 4, 4), Col(2, 167, 10, -1), Col(5, 167, 10, -3)});
  for (const Bytes& record : {noVars, twoVars}) {
    const Decoded d = DecodeSlot(table, OneRecordPage(record));
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.row.values.size(), 3u);
    EXPECT_FALSE(d.row.values[2].IsNull());
    EXPECT_EQ(d.row.values[2].length, 0u);
  }
}

TEST(RecordToValuesTest, UnusableSlotsAreSkippedAndIndexesKept) {
  ColumnInfo unfilled;  // a slot no catalog row filled
  const ObjectInfo table = Table({Col(1, 56, 4, 4), unfilled, Col(2, 48, 1, 8)});
  const Bytes record = RecordBuilder().FixedU32(9).FixedU8(3).Columns(2).Build();
  const Decoded d = DecodeSlot(table, OneRecordPage(record));
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(d.row.values.size(), 2u);
  EXPECT_EQ(d.row.values[0].columnIndex, 0u);
  EXPECT_EQ(d.row.values[1].columnIndex, 2u);
  EXPECT_EQ(ValueBytes(d.row, 1), (Bytes{3}));
}

// --- page walks ---------------------------------------------------------

const ObjectInfo kIntTable = Table({Col(1, 56, 4, 4)});

Bytes IntRecord(uint32_t v, uint8_t type = kPrimaryRecord) {
  return RecordBuilder().Type(type).FixedU32(v).Columns(1).Build();
}

std::vector<std::pair<uint32_t, uint8_t>> RowsAsInts(const RowList& rows) {
  std::vector<std::pair<uint32_t, uint8_t>> out;
  for (const Row& r : rows) {
    const Bytes b = ValueBytes(r, 0);
    out.push_back({b.size() == 4 ? platform::LoadU32Le(b, 0) : 0xFFFFFFFF, r.recordType});
  }
  return out;
}

PageRunRecord PageRun(uint32_t firstPage, uint32_t pages, uint32_t fileId = 1) {
  PageRunRecord run;
  run.fileId = fileId;
  run.firstPageOffset = int64_t{firstPage} * kPageSize;
  run.length = int64_t{pages} * kPageSize;
  return run;
}

TEST(ExtractRowsTest, GhostRowsComeOutWithTheirTypeAndForwardedRecordsOnlyThroughStubs) {
  const Page page = PageBuilder()
                        .PageId(2)
                        .AddRecord(IntRecord(1))
                        .AddRecord(IntRecord(2, kGhostDataRecord))
                        .AddRecord(IntRecord(3, kForwardedRecord))
                        .AddRecord(RecordBuilder().Type(kIndexRecord).FixedU32(4).Build())
                        .AddRecord(IntRecord(5))
                        .Build();
  TaskWithFile f({{2, page}});
  ObjectInfo table = kIntTable;
  RowReadCursor cursor;
  ExtractRowsFromPages(f.task, table, PageRun(2, 1), cursor);
  using P = std::pair<uint32_t, uint8_t>;
  EXPECT_EQ(RowsAsInts(f.task.rows),
            (std::vector<P>{{1, kPrimaryRecord}, {2, kGhostDataRecord}, {5, kPrimaryRecord}}));
  EXPECT_TRUE(f.status.Errors().empty());
}

// Page 2 holds the stubs; page 3 the targets; page 4 is page-compressed;
// page 5 carries the id of page 6.
std::map<uint32_t, Page> StubPages() {
  std::map<uint32_t, Page> pages;
  pages[2] = PageBuilder()
                 .PageId(2)
                 .AddRecord(testing_support::ForwardingStub(3, 1, 0))  // forwarded record
                 .AddRecord(testing_support::ForwardingStub(3, 1, 1))  // a primary record
                 .AddRecord(testing_support::ForwardingStub(3, 1, 2))  // slot 2 of 2: no such slot
                 .AddRecord(testing_support::ForwardingStub(4, 1, 0))  // page-compressed
                 .AddRecord(testing_support::ForwardingStub(5, 1, 0))  // wrong page id
                 .AddRecord(testing_support::ForwardingStub(3, 7, 0))  // no file 7
                 .AddRecord(IntRecord(10))
                 .Build();
  pages[3] = PageBuilder().PageId(3).AddRecord(IntRecord(30, kForwardedRecord)).AddRecord(IntRecord(31)).Build();
  pages[4] = PageBuilder().PageId(4).TypeFlags(0x80).AddRecord(IntRecord(40, kForwardedRecord)).Build();
  pages[5] = PageBuilder().PageId(6).AddRecord(IntRecord(50, kForwardedRecord)).Build();
  return pages;
}

TEST(ExtractRowsTest, ForwardingStubsGiveTheForwardedRecordOnly) {
  TaskWithFile f(StubPages());
  ObjectInfo table = kIntTable;
  RowReadCursor cursor;
  ExtractRowsFromPages(f.task, table, PageRun(2, 1), cursor);
  using P = std::pair<uint32_t, uint8_t>;
  EXPECT_EQ(RowsAsInts(f.task.rows), (std::vector<P>{{30, kForwardedRecord}, {10, kPrimaryRecord}}));
  EXPECT_EQ(f.status.Errors(), (std::vector<std::string>{"forwardingstub页压缩: 32768", "未发现文件: 7"}));
}

TEST(ExtractRowsTest, CountModeCountsStubsOnceWithoutVisitingTargets) {
  TaskWithFile f(StubPages());
  ObjectInfo table = kIntTable;
  table.dataPageCount = 5;
  RowReadCursor cursor;
  cursor.mode = RowReadCursor::kCount;
  ExtractRowsFromPages(f.task, table, PageRun(2, 1), cursor);
  EXPECT_EQ(cursor.counter, 7);  // six stubs and one primary record
  EXPECT_EQ(table.dataPageCount, 6);
  EXPECT_TRUE(f.task.rows.empty());
  EXPECT_TRUE(f.status.Errors().empty());
}

TEST(ExtractRowsTest, CountModeCountsPrimaryGhostAndStubRecordsAndEveryPosition) {
  std::map<uint32_t, Page> pages;
  pages[10] = PageBuilder()
                  .PageId(10)
                  .AddRecord(IntRecord(1))
                  .AddRecord(IntRecord(2, kGhostDataRecord))
                  .AddRecord(testing_support::ForwardingStub(12, 1, 0))
                  .AddRecord(IntRecord(3, kForwardedRecord))
                  .AddRecord(RecordBuilder().Type(kGhostIndexRecord).FixedU32(4).Build())
                  .AddRecord(Bytes{0x10, 0, 2, 0, 0, 0})  // fixed-part end 2: refused
                  .Build();
  pages[11] = PageBuilder().PageId(99).AddRecord(IntRecord(6)).Build();  // id does not match its place
  pages[12] = PageBuilder().PageId(12).AddRecord(IntRecord(7)).Build();
  TaskWithFile f(pages);
  ObjectInfo table = kIntTable;
  RowReadCursor cursor;
  cursor.mode = RowReadCursor::kCount;
  ExtractRowsFromPages(f.task, table, PageRun(10, 3), cursor);
  EXPECT_EQ(cursor.counter, 4);
  EXPECT_EQ(table.dataPageCount, 3);  // also the rejected page's position
}

TEST(ExtractRowsTest, BatchesSkipUnreadPositionsAndStopAfterTheBatchAcrossRuns) {
  // Run A: 10 positions in a file the task does not have (reading any of them
  // would send an error line). Run B: 20 pages, each holding its number.
  std::map<uint32_t, Page> pages;
  for (uint32_t p = 20; p < 40; ++p) pages[p] = PageBuilder().PageId(p).AddRecord(IntRecord(p)).Build();
  TaskWithFile f(pages);
  f.task.settings.dataPagesPerBatch = 8;
  ObjectInfo table = kIntTable;
  RowReadCursor cursor;
  cursor.firstPageWanted = 16;
  ExtractRowsFromPages(f.task, table, PageRun(0, 10, 9), cursor);
  EXPECT_EQ(cursor.counter, 10);
  EXPECT_TRUE(f.task.rows.empty());
  ExtractRowsFromPages(f.task, table, PageRun(20, 20), cursor);
  // Positions 16..23 are run B's pages 6..13 (pages 26..33); position 24 ends the walk.
  std::vector<std::pair<uint32_t, uint8_t>> expected;
  for (uint32_t p = 26; p <= 33; ++p) expected.push_back({p, kPrimaryRecord});
  EXPECT_EQ(RowsAsInts(f.task.rows), expected);
  EXPECT_EQ(cursor.counter, 24);
  EXPECT_TRUE(f.status.Errors().empty());
  // A further run adds nothing once the batch is full.
  ExtractRowsFromPages(f.task, table, PageRun(20, 2), cursor);
  EXPECT_EQ(f.task.rows.size(), 8u);
  EXPECT_EQ(cursor.counter, 24);
}

TEST(ExtractRowsTest, BatchSettingZeroReadsEverythingAndLeavesTheCounter) {
  std::map<uint32_t, Page> pages;
  for (uint32_t p = 1; p <= 12; ++p) pages[p] = PageBuilder().PageId(p).AddRecord(IntRecord(p)).Build();
  for (int32_t setting : {0, -3}) {
    SCOPED_TRACE(setting);
    TaskWithFile f(pages);
    f.task.settings.dataPagesPerBatch = setting;
    ObjectInfo table = kIntTable;
    RowReadCursor cursor;
    cursor.counter = 5;
    cursor.firstPageWanted = 8;
    ExtractRowsFromPages(f.task, table, PageRun(1, 12), cursor);
    EXPECT_EQ(f.task.rows.size(), 12u);
    EXPECT_EQ(cursor.counter, 5);
  }
}

TEST(ExtractRowsTest, UnreadablePageEndsTheRunAndMismatchedPagesAreSkipped) {
  std::map<uint32_t, Page> pages;
  pages[1] = PageBuilder().PageId(1).AddRecord(IntRecord(1)).Build();
  pages[2] = PageBuilder().PageId(7).AddRecord(IntRecord(2)).Build();
  pages[3] = PageBuilder().PageId(3).AddRecord(IntRecord(3)).Build();
  TaskWithFile f(pages);  // four pages long: page 4 onwards cannot be read
  ObjectInfo table = kIntTable;
  RowReadCursor cursor;
  ExtractRowsFromPages(f.task, table, PageRun(1, 6), cursor);
  using P = std::pair<uint32_t, uint8_t>;
  EXPECT_EQ(RowsAsInts(f.task.rows), (std::vector<P>{{1, 0}, {3, 0}}));
  ASSERT_EQ(f.status.Errors().size(), 1u);
  EXPECT_EQ(f.status.Errors()[0], "读取失败 -> 32768 " + f.path());
}

// Pages 1..n, each holding its number; page `misplaced` carries another id.
std::map<uint32_t, Page> NumberedPages(uint32_t n, uint32_t misplaced = 0) {
  std::map<uint32_t, Page> pages;
  for (uint32_t p = 1; p <= n; ++p)
    pages[p] = PageBuilder().PageId(p == misplaced ? 9999 : p).AddRecord(IntRecord(p)).Build();
  return pages;
}

std::vector<uint32_t> RowNumbers(const RowList& rows) {
  std::vector<uint32_t> out;
  for (const auto& [number, type] : RowsAsInts(rows)) out.push_back(number);
  return out;
}

std::vector<uint32_t> Numbers(uint32_t from, uint32_t to, uint32_t except = 0) {
  std::vector<uint32_t> out;
  for (uint32_t n = from; n <= to; ++n)
    if (n != except) out.push_back(n);
  return out;
}

TEST(ExtractRowsTest, RunsLongerThanOneReadGiveEveryPageOfTheBatchInOrder) {
  // 300 pages are read in pieces of kPagesPerRead (128); page 130 is not
  // where its id says. Batches start and end inside and across the pieces.
  const auto pages = NumberedPages(300, 130);
  struct Case {
    int32_t batch;
    int64_t firstWanted;
    std::vector<uint32_t> numbers;
    int64_t counter;
  };
  const Case kCases[] = {
      {0, 0, Numbers(1, 300, 130), 0},
      {8, 124, Numbers(125, 132, 130), 132},
      {130, 0, Numbers(1, 130, 130), 130},
      {200, 50, Numbers(51, 250, 130), 250},
      {400, 290, Numbers(291, 300), 300},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "batch " << c.batch << " from " << c.firstWanted);
    TaskWithFile f(pages);
    f.task.settings.dataPagesPerBatch = c.batch;
    ObjectInfo table = kIntTable;
    RowReadCursor cursor;
    cursor.firstPageWanted = c.firstWanted;
    ExtractRowsFromPages(f.task, table, PageRun(1, 300), cursor);
    EXPECT_EQ(RowNumbers(f.task.rows), c.numbers);
    EXPECT_EQ(cursor.counter, c.counter);
    EXPECT_TRUE(f.status.Errors().empty());
  }
}

TEST(ExtractRowsTest, AReadCutShortByTheFileEndGivesThePagesBeforeAndOneLine) {
  // The run claims 140 pages; the file ends after page 133, inside the
  // second read.
  TaskWithFile f(NumberedPages(133));
  ObjectInfo table = kIntTable;
  RowReadCursor cursor;
  ExtractRowsFromPages(f.task, table, PageRun(1, 140), cursor);
  EXPECT_EQ(RowNumbers(f.task.rows), Numbers(1, 133));
  EXPECT_EQ(f.status.Errors(), std::vector<std::string>{"读取失败 -> " + std::to_string(134 * kPageSize) + " " + f.path()});
  // Counting stops at the same page, its position counted.
  RowReadCursor count;
  count.mode = RowReadCursor::kCount;
  ExtractRowsFromPages(f.task, table, PageRun(1, 140), count);
  EXPECT_EQ(count.counter, 133);
  EXPECT_EQ(table.dataPageCount, 134);
}

TEST(ExtractRowsTest, AStopRaisedWhileAMegabyteIsReadEndsTheRunAfterIt) {
  // Page 2 also holds a stub to a page-compressed page: following it sends a
  // line while the first read's pages are used, and the line raises a stop.
  auto pages = NumberedPages(300);
  pages[2] = PageBuilder().PageId(2).AddRecord(IntRecord(2)).AddRecord(testing_support::ForwardingStub(400, 1, 0)).Build();
  pages[400] = PageBuilder().PageId(400).TypeFlags(0x80).AddRecord(IntRecord(400)).Build();
  TaskWithFile f(pages);
  f.status.onLine = [&](const TaskStatus& s) {
    if (s.text.rfind("forwardingstub", 0) == 0) f.task.RequestStop();
  };
  ObjectInfo table = kIntTable;
  RowReadCursor cursor;
  ExtractRowsFromPages(f.task, table, PageRun(1, 300), cursor);
  EXPECT_EQ(RowNumbers(f.task.rows), Numbers(1, kPagesPerRead));
  EXPECT_EQ(f.status.Errors().size(), 1u);
}

// What a read and a count pass over because it fails a check is counted,
// page by page and record by record; a record two slots point at is read
// once. Pages 1-3 hold two records each (10p + 1, 10p + 2); page 2 is
// changed as the case says.
TEST(ExtractRowsTest, SkippedPagesAndRecordsAreCountedAndARecordIsReadOncePerPage) {
  auto base = [](uint32_t p) { return PageBuilder().PageId(p).AddRecord(IntRecord(10 * p + 1)).AddRecord(IntRecord(10 * p + 2)); };
  const uint16_t first = base(2).Build()[0x1FFE] | (base(2).Build()[0x1FFF] << 8);
  struct Case {
    const char* name;
    Page page2;
    uint32_t runPages;  // the run may claim pages past the file's end (page 4 on)
    std::vector<uint32_t> rows;
    int64_t skippedPages, skippedRecords;
    int64_t counted, countSkippedPages, countSkippedRecords;
  };
  const std::vector<uint32_t> all = {11, 12, 21, 22, 31, 32};
  const std::vector<uint32_t> without2 = {11, 12, 31, 32};
  const Case kCases[] = {
      {"intact", base(2).Build(), 3, all, 0, 0, 6, 0, 0},
      {"page id not its place", base(2).PageId(7).Build(), 3, without2, 1, 0, 4, 1, 0},
      // One flipped bit: compressed, but no compression record parses.
      {"claims page compression", base(2).TypeFlags(0x80).Build(), 3, without2, 1, 0, 4, 1, 0},
      {"slot count no page can have", base(2).SetSlotCount(4048).Build(), 3, without2, 1, 0, 4, 1, 0},
      {"slot entry 0xFFFF", base(2).SetSlot(1, 0xFFFF).Build(), 3, {11, 12, 21, 31, 32}, 0, 1, 5, 0, 1},
      // A free slot holds no record: nothing is lost.
      {"free slot", base(2).SetSlot(1, 0).Build(), 3, {11, 12, 21, 31, 32}, 0, 0, 5, 0, 0},
      {"two slots point at one record", base(2).SetSlot(1, first).Build(), 3, {11, 12, 21, 31, 32}, 0, 0, 5, 0, 0},
      {"a compressed record whose header does not parse", base(2).AddRecord(Bytes{0x01, 0xFF}).Build(), 3, all, 0,
       1, 7, 0, 0},
      {"a stub into a missing page", base(2).AddRecord(testing_support::ForwardingStub(3, 1, 5)).Build(), 3, all, 0,
       1, 7, 0, 0},
      // The count takes it for a row; only the read, which knows the table,
      // finds that its column count cannot hold the int it stores.
      {"a record whose column count is 0", base(2).AddRecord(RecordBuilder().FixedU32(23).Columns(0).Build()).Build(),
       3, all, 0, 1, 7, 0, 0},
      // The file ends after page 3: positions 4 and 5 cannot be read.
      {"run past the file's end", base(2).Build(), 5, all, 2, 0, 6, 2, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TaskWithFile f({{1, base(1).Build()}, {2, c.page2}, {3, base(3).Build()}});
    ObjectInfo table = kIntTable;
    RowReadCursor read;
    ExtractRowsFromPages(f.task, table, PageRun(1, c.runPages), read);
    EXPECT_EQ(RowNumbers(f.task.rows), c.rows);
    EXPECT_EQ(read.skippedPages, c.skippedPages);
    EXPECT_EQ(read.skippedRecords, c.skippedRecords);
    RowReadCursor count;
    count.mode = RowReadCursor::kCount;
    ExtractRowsFromPages(f.task, table, PageRun(1, c.runPages), count);
    EXPECT_EQ(count.counter, c.counted);
    EXPECT_EQ(count.skippedPages, c.countSkippedPages);
    EXPECT_EQ(count.skippedRecords, c.countSkippedRecords);
    // What the read passed over beyond the records it could not turn into
    // rows, the count passed over too: the count's line has said it.
    EXPECT_EQ(read.skippedRecords - read.rowlessRecords, count.skippedRecords);
    // The scan's tally of the page says the same as the count.
    CompressionState state;
    const PageTally tally = TallyPage(c.page2, 2 * kPageSize, state);
    const int64_t pageSkipped = c.runPages == 3 ? c.countSkippedPages : 0;
    EXPECT_EQ(tally.used ? 0 : 1, pageSkipped);
    EXPECT_EQ(tally.skippedRecords, c.countSkippedRecords);
  }
}

// The null bits `valued` holds, in order.
std::vector<uint32_t> ValuedHids(const ValuedNullBits& valued) {
  std::vector<uint32_t> hids;
  for (uint32_t hid = 1; hid <= kValuedNullBits; ++hid)
    if (valued.Holds(hid)) hids.push_back(hid);
  return hids;
}

// A page gives the null bits its data records have clear among those of the
// columns they hold: a record of up to 64 columns read as one word, a wider
// one byte by byte, one whose bitmap lies in the page's last 8 bytes byte by
// byte too; bits past a record's column count (its bitmap's padding, however
// set) are not taken. A page the count passes over gives none.
TEST(ValuedNullBitsTest, APageGivesTheNullBitsItsRecordsHaveClear) {
  auto wide = [](std::vector<uint32_t> values) {
    RecordBuilder r;
    r.FixedU32(1).Columns(70);
    for (uint32_t hid = 1; hid <= 70; ++hid)
      if (std::find(values.begin(), values.end(), hid) == values.end()) r.Null(hid);
    return r.Build();
  };
  // A record whose bitmap is the byte before the page's last 8: the one
  // before it fills the page up to there (96 + 8084 = 8180; two slots end the page).
  const Bytes filler = RecordBuilder().Fixed(Bytes(8077, 0)).Columns(1).Null(1).Build();
  const Bytes secondNull = RecordBuilder().FixedU32(1).Columns(3).Null(2).Build();
  struct Case {
    const char* name;
    std::vector<Bytes> records;
    std::vector<uint32_t> valued;  // null bits with a value
    std::function<void(PageBuilder&)> fault = {};
  };
  const Case kCases[] = {
      {"three columns, the second NULL", {secondNull}, {1, 3}},
      {"two records add up",
       {RecordBuilder().FixedU32(1).Columns(3).Null(2).Null(3).Build(),
        RecordBuilder().FixedU32(1).Columns(3).Null(1).Build()},
       {1, 2, 3}},
      {"seventy columns", {wide({1, 64, 65, 70})}, {1, 64, 65, 70}},
      {"a bitmap in the page's last bytes", {filler, RecordBuilder().FixedU8(7).Columns(1).Build()}, {1}},
      {"a ghost record counts, a stub holds no columns",
       {RecordBuilder().Type(6).FixedU32(1).Columns(2).Null(1).Build(), testing_support::ForwardingStub(3, 1, 5)},
       {2}},
      {"page id not its place", {secondNull}, {}, [](PageBuilder& b) { b.PageId(7); }},
      {"claims page compression", {secondNull}, {}, [](PageBuilder& b) { b.TypeFlags(0x80); }},
      {"slot count no page can have", {secondNull}, {}, [](PageBuilder& b) { b.SetSlotCount(4048); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PageBuilder b;
    b.PageId(2);
    for (const Bytes& r : c.records) b.AddRecord(r);
    if (c.fault) c.fault(b);
    const Page page = b.Build();
    CompressionState state;
    ValuedNullBits valued;
    AddValuedNullBits(page, 2 * kPageSize, state, valued);
    EXPECT_EQ(ValuedHids(valued), c.valued);
    // Passed over where the count passes over the page.
    EXPECT_EQ(TallyPage(page, 2 * kPageSize, state).used, !c.valued.empty());
  }
}

// A run's pages are read until every null bit wanted is found, as the count
// reads them: a page the count passes over gives nothing, a page that
// cannot be read ends the run, a stop ends it before the next read. Page p
// holds one record of four columns with null bit p clear (page 3 carries
// another id); the file ends after page 4.
TEST(ValuedNullBitsTest, ARunIsReadUntilEveryNullBitWantedIsFound) {
  std::map<uint32_t, Page> pages;
  for (uint32_t p = 1; p <= 4; ++p) {
    RecordBuilder r;
    r.FixedU32(p).Columns(4);
    for (uint32_t hid = 1; hid <= 4; ++hid)
      if (hid != p) r.Null(hid);
    pages[p] = PageBuilder().PageId(p == 3 ? 9 : p).AddRecord(r.Build()).Build();
  }
  struct Case {
    const char* name;
    std::vector<uint32_t> wanted;
    uint32_t runPages;
    bool stop;
    std::vector<uint32_t> valued;
    size_t errors;  // lines of pages that could not be read
  };
  const Case kCases[] = {
      {"found on the first page", {1}, 4, false, {1}, 0},
      {"found on the second page: the rest is not read", {2}, 4, false, {1, 2}, 0},
      {"each wanted one found", {1, 4}, 4, false, {1, 2, 4}, 0},
      {"on a page the count passes over only: never found", {3}, 4, false, {1, 2, 4}, 0},
      {"the run past the file's end", {3}, 6, false, {1, 2, 4}, 1},
      {"nothing wanted: nothing read", {}, 4, false, {}, 0},
      {"a stop", {4}, 4, true, {}, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TaskWithFile f(pages);
    if (c.stop) f.task.RequestStop();
    ValuedNullBits wanted;
    for (uint32_t hid : c.wanted) wanted.Set(hid);
    ValuedNullBits valued;
    CollectValuedNullBits(f.task, PageRun(1, c.runPages), wanted, valued);
    EXPECT_EQ(ValuedHids(valued), c.valued);
    EXPECT_EQ(f.status.Errors().size(), c.errors);
  }
}

TEST(RowLossLineTest, SaysWhatWasSkippedAndRowsBelowOrBeyondTheCatalogsCount) {
  ObjectInfo table = kIntTable;
  table.owner = testing_support::Utf16("sales");
  table.catalogRowCount = 18;
  struct Case {
    const char* name;
    int64_t pages, records, found;
    bool whole;
    int64_t catalog;
    std::string line;
    int64_t missing = 0;
    int64_t ghosts = 0;  // of the rows found, deleted ones
    uint16_t type = engine::kUserTable;
    std::string deletedRowsLine = "";
  };
  const Case kCases[] = {
      {"nothing lost", 0, 0, 18, true, 18, ""},
      {"more rows than the catalog says", 0, 0, 19, true, 18, "[sales.t] 找到记录 19 条, 多于目录记录数 18"},
      {"more rows, some of them deleted ones", 0, 0, 21, true, 18,
       "[sales.t] 找到记录 21 条, 多于目录记录数 18 (其中已删除的记录 2 条)", 0, 2},
      {"more rows only by deleted ones", 0, 0, 20, true, 18, "", 0, 2, engine::kUserTable,
       "[sales.t] 找到记录 20 条, 多于目录记录数 18: 其中已删除的记录 2 条, 也作为记录显示"},
      {"deleted rows, no more than the catalog's", 0, 0, 18, true, 18, "", 0, 2},
      {"more rows, a batch", 0, 0, 30, false, 18, ""},
      // SQL Server 2000 does not keep a system table's count up to date.
      {"more rows of a system table", 0, 0, 50, true, 48, "", 0, 0, engine::kSystemTable},
      {"a page skipped", 1, 0, 16, true, 18, "[sales.t] 跳过未通过检查的数据页 1 个, 记录 0 条; 找到记录 16 条, 少于目录记录数 18"},
      {"a record skipped, batch read", 0, 1, 3, false, 18, "[sales.t] 跳过未通过检查的数据页 0 个, 记录 1 条"},
      {"rows missing without a skip", 0, 0, 0, true, 18, "[sales.t] 找到记录 0 条, 少于目录记录数 18"},
      {"no catalog count", 0, 0, 0, true, -1, ""},
      {"values records lacked", 0, 0, 18, true, 18, "[sales.t] 缺失的定长列值 3 个 (显示为 NULL)", 3},
      {"everything", 1, 2, 16, true, 18,
       "[sales.t] 跳过未通过检查的数据页 1 个, 记录 2 条; 找到记录 16 条, 少于目录记录数 18; 缺失的定长列值 1 个 (显示为 NULL)", 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    table.catalogRowCount = c.catalog;
    table.ghostRecords = c.ghosts;
    table.type = c.type;
    EXPECT_EQ(RowLossLine(table, c.pages, c.records, c.found, c.whole, c.missing), c.line);
    EXPECT_EQ(DeletedRowsLine(table, c.found), c.deletedRowsLine);
  }
}

// A read says what it lost beyond what the count of the table said when the
// task was opened: here the count passed over 2 pages and 1 record and found
// 17 of the catalog's 18 rows.
TEST(ReadLossLineTest, SaysOnlyWhatTheCountDidNotSay) {
  ObjectInfo table = kIntTable;
  table.catalogRowCount = 18;
  table.recordCount = 17;
  table.skippedPages = 2;
  table.skippedRecords = 1;
  struct Case {
    const char* name;
    int64_t pages, records, rowless, found;
    bool whole;
    int64_t missing;
    std::string line;
  };
  const Case kCases[] = {
      {"what the count found", 2, 1, 0, 17, true, 0, ""},
      {"a batch of it", 1, 0, 0, 5, false, 0, ""},
      {"values the records lacked", 2, 1, 0, 17, true, 4, "[dbo.t] 缺失的定长列值 4 个 (显示为 NULL)"},
      {"a page more", 3, 1, 0, 16, true, 0, "[dbo.t] 跳过未通过检查的数据页 1 个, 记录 0 条; 找到记录 16 条, 少于目录记录数 18"},
      {"a record more", 2, 2, 0, 16, true, 0, "[dbo.t] 跳过未通过检查的数据页 0 个, 记录 1 条; 找到记录 16 条, 少于目录记录数 18"},
      // A stub that leads nowhere counts as a row; only the read finds it
      // gives none, wherever the count's skipped record was.
      {"a stub the count took for a row", 0, 1, 1, 3, false, 0, "[dbo.t] 跳过未通过检查的数据页 0 个, 记录 1 条"},
      {"a stub, the whole table", 2, 2, 1, 16, true, 0,
       "[dbo.t] 跳过未通过检查的数据页 0 个, 记录 1 条; 找到记录 16 条, 少于目录记录数 18"},
      {"a stopped read compares no rows", 2, 1, 0, 3, false, 0, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RowReadCursor read;
    read.skippedPages = c.pages;
    read.skippedRecords = c.records;
    read.rowlessRecords = c.rowless;
    EXPECT_EQ(ReadLossLine(table, read, c.found, c.whole, c.missing), c.line);
  }
  // A table no count said anything of (defined by hand) has all of it said.
  ObjectInfo unsaid = kIntTable;
  RowReadCursor read;
  read.skippedPages = 1;
  EXPECT_EQ(ReadLossLine(unsaid, read, 0, false, 0), "[dbo.t] 跳过未通过检查的数据页 1 个, 记录 0 条");
}

TEST(ExtractRowsTest, FreeRowsEmptiesTheRowList) {
  TaskWithFile f({{1, PageBuilder().PageId(1).AddRecord(IntRecord(1)).Build()}});
  ObjectInfo table = kIntTable;
  RowReadCursor cursor;
  ExtractRowsFromPages(f.task, table, PageRun(1, 1), cursor);
  EXPECT_EQ(f.task.rows.size(), 1u);
  f.task.FreeRows();
  EXPECT_TRUE(f.task.rows.empty());
}

}  // namespace
}  // namespace engine

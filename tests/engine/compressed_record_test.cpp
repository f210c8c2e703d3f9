// No real data file holds compressed rows or pages: every fixture here is
// built with the page builder.
#include "engine/compressed_record.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/row_extraction.h"
#include "row_test_support.h"

namespace engine {
namespace {

using namespace row_test;
using testing_support::CdRecordBuilder;
using testing_support::CompressionInfoRecord;
using testing_support::PageBuilder;

constexpr uint32_t kAt = 0x100;  // where the hand-made records are placed

// A page holding `record` at kAt, and a state over it.
struct RecordOnPage {
  explicit RecordOnPage(const Bytes& record) : page(PageBuilder().Place(kAt, record).Build()) { state.page = page; }
  bool Parse(uint32_t bound) { return ParseCompressedRowHeader(state, kAt, bound, header); }
  Page page;
  CompressionState state;
  CdHeader header;
};

TEST(CdHeaderTest, ShortDataClusterBytes) {
  struct Case {
    uint32_t columns;
    uint32_t shortStart;  // from the record start: header, count, codes, cluster bytes
  };
  const Case kCases[] = {{31, 2 + 16 + 1}, {30, 2 + 15}, {1, 2 + 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.columns);
    Bytes record = {0x01, static_cast<uint8_t>(c.columns)};
    for (uint32_t j = 0; j < c.columns; j += 2) record.push_back(j + 1 < c.columns ? 0x22 : 0x02);  // code 2: one byte
    record.resize(c.shortStart, 0);
    for (uint32_t j = 0; j < c.columns; ++j) record.push_back(static_cast<uint8_t>(0x40 + j));
    RecordOnPage r(record);
    ASSERT_TRUE(r.Parse(8000));
    ASSERT_EQ(r.header.columns.size(), c.columns);
    for (uint32_t j = 0; j < c.columns; ++j) {
      EXPECT_EQ(r.header.columns[j].kind, CdKind::kShort);
      EXPECT_EQ(r.header.columns[j].offset, kAt + c.shortStart + j);
      EXPECT_EQ(r.header.columns[j].length, 1u);
    }
  }
  RecordOnPage none(Bytes{0x01, 0x00});
  EXPECT_TRUE(none.Parse(8000));
  EXPECT_TRUE(none.header.columns.empty());
}

TEST(CdHeaderTest, TwoByteColumnCount) {
  Bytes record = {0x01, 0x81, 0x05};        // 0x105 = 261 columns
  record.insert(record.end(), 131, 0x00);   // all NULL
  record.insert(record.end(), 8, 0x00);     // (261 - 1) / 30 cluster bytes
  record.push_back(0);
  RecordOnPage r(record);
  ASSERT_TRUE(r.Parse(kAt + static_cast<uint32_t>(record.size())));
  EXPECT_EQ(r.header.columnCount, 261);
  EXPECT_EQ(r.header.columns.size(), 261u);
  // The short data would start at the bound: refused.
  EXPECT_FALSE(r.Parse(kAt + 3 + 131 + 8));
}

TEST(CdHeaderTest, CodesByNibbleAndLongData) {
  // 0x2A: column 0 code 10 (long), column 1 code 2 (one short byte).
  const Bytes record = {0x21, 0x02, 0x2A, 0x55, 0x01, 0x01, 0x00, 0x03, 0x80, 'x', 'y', 'z'};
  RecordOnPage r(record);
  ASSERT_TRUE(r.Parse(kAt + static_cast<uint32_t>(record.size())));
  ASSERT_EQ(r.header.columns.size(), 2u);
  EXPECT_EQ(r.header.columns[0].kind, CdKind::kLong);
  EXPECT_EQ(r.header.columns[0].offset, kAt + 9);
  EXPECT_EQ(r.header.columns[0].length, 3u);
  EXPECT_EQ(r.header.columns[0].complexFlag, ColumnValue::kComplex);  // 0x8003
  EXPECT_EQ(r.header.columns[1].kind, CdKind::kShort);
  EXPECT_EQ(r.header.columns[1].offset, kAt + 3);
  EXPECT_EQ(r.header.columns[1].length, 1u);
}

TEST(CdHeaderTest, EveryTruncationIsRefused) {
  const Bytes records[] = {
      CdRecordBuilder().Short({1, 2, 3}).Null().Long({'a', 'b', 'c', 'd'}).Symbol(0).Long({'e'}, true).Build(),
      CdRecordBuilder().Short({1, 2, 3, 4, 5, 6, 7, 8}).BitTrue().Empty().Build(),
  };
  for (const Bytes& record : records) {
    RecordOnPage r(record);
    const uint32_t size = static_cast<uint32_t>(record.size());
    EXPECT_TRUE(r.Parse(kAt + size));
    for (uint32_t cut = 0; cut < size; ++cut) EXPECT_FALSE(r.Parse(kAt + cut)) << cut;
  }
}

TEST(CdHeaderTest, InvalidStructuresAreRefused) {
  struct Case {
    const char* name;
    Bytes record;
  };
  const Case kCases[] = {
      {"code 13", CdRecordBuilder().Short({1}).Code(13).Build()},
      {"code 15", CdRecordBuilder().Code(15).Build()},
      {"more long values than long columns", CdRecordBuilder().Long({1, 2}).Short({3}).LongCount(2).Build()},
      {"long value ending before it starts", Bytes{0x21, 0x02, 0xAA, 0x01, 0x02, 0x00, 0x04, 0x00, 0x02, 0x00,
                                                   1, 2, 3, 4}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordOnPage r(c.record);
    EXPECT_FALSE(r.Parse(8000));
  }
}

TEST(CdIntegerTest, Encoding) {
  struct Case {
    Bytes bytes;
    const char* text;
  };
  const Case kCases[] = {
      {{0x81}, "1"},
      {{0x80}, "0"},
      {{0x7F}, "-1"},
      {{0x7F, 0xFF}, "-1"},
      {{0x80, 0x00}, "0"},
      {{0x00}, "-128"},
      {{0xFF}, "127"},
      {{0x80, 0x01, 0x00}, "256"},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "-9223372036854775808"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "9223372036854775807"},
      {{}, "0"},
      {Bytes(9, 0x80), ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CompressedIntToText(c.bytes), c.text);
  }
}

TEST(CompressionInfoTest, ParsesAnchorAndDictionaryBounds) {
  const Bytes anchor = CdRecordBuilder().Short({'a', 'b', 'c'}).Build();
  const Page page = PageBuilder()
                        .TypeFlags(0x80)
                        .Place(0x60, CompressionInfoRecord(anchor, std::vector<Bytes>{{1, 2}, {3}}))
                        .Build();
  CompressionState state;
  ASSERT_TRUE(PreparePageCompression(state, page));
  ASSERT_TRUE(state.info.has_value());
  EXPECT_EQ(state.info->headerSize, 7u);
  EXPECT_EQ(state.info->anchorStart, 0x60u + 7);
  EXPECT_EQ(state.info->anchorEnd, 0x60u + 7 + anchor.size());
  EXPECT_EQ(state.info->dictionaryStart, state.info->anchorEnd);
  ASSERT_EQ(state.dictionary.size(), 2u);
  EXPECT_EQ(state.dictionary[0].offset, state.info->dictionaryStart + 2 + 4);
  EXPECT_EQ(state.dictionary[0].length, 2u);
  EXPECT_EQ(state.dictionary[1].length, 1u);
  ASSERT_EQ(state.anchor.columns.size(), 1u);
  EXPECT_EQ(state.anchor.columns[0].length, 3u);
  ResetCompressionState(state);
  EXPECT_FALSE(state.info.has_value());
  EXPECT_TRUE(state.anchor.columns.empty());
  EXPECT_TRUE(state.dictionary.empty());
}

TEST(CompressionInfoTest, DamagedInformationIsRefused) {
  const Bytes anchor = CdRecordBuilder().Short({'a'}).Build();
  struct Case {
    const char* name;
    Bytes info;
    uint16_t slotCount;
  };
  Bytes zeroLengthEntry = CompressionInfoRecord({}, std::vector<Bytes>{{1}, {}});
  Bytes anchorPastData = CompressionInfoRecord(anchor, {});
  anchorPastData[3] = 0xF0;
  anchorPastData[4] = 0x1F;
  Bytes dictionaryArrayCut = CompressionInfoRecord({}, std::vector<Bytes>{{1}});
  dictionaryArrayCut[5] = 9;  // nine entries claimed, one stored
  Bytes badAnchor = CompressionInfoRecord(CdRecordBuilder().Code(14).Build(), {});
  const Case kCases[] = {
      {"neither anchor nor dictionary", CompressionInfoRecord({}, {}), 1},
      {"dictionary entry of length 0", zeroLengthEntry, 1},
      {"anchor end past the record data", anchorPastData, 1},
      {"dictionary offsets past its end", dictionaryArrayCut, 1},
      {"invalid anchor record", badAnchor, 1},
      {"slot count 4048", CompressionInfoRecord(anchor, {}), 4048},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Page page = PageBuilder().TypeFlags(0x80).Place(0x60, c.info).SetSlotCount(c.slotCount).Build();
    CompressionState state;
    EXPECT_FALSE(PreparePageCompression(state, page));
    EXPECT_FALSE(state.info.has_value());
    EXPECT_TRUE(state.dictionary.empty());
  }
}

// --- rows of compressed pages ---------------------------------------------

const ObjectInfo kCdTable = Table({Col(1, 175, 3, 4), Col(2, 167, 20, -1), Col(3, 56, 4, 7), Col(4, 104, 1, 11),
                                   Col(5, 167, 20, -2)});

Bytes Str(const char* s) { return Bytes(s, s + std::strlen(s)); }

// Page 5: anchor {"abc", NULL, NULL, NULL, "qr"}, dictionary {"dict", 01 'Z'}.
Page CompressedPage() {
  const Bytes anchor = CdRecordBuilder().Short(Str("abc")).Null().Null().Null().Short(Str("qr")).Build();
  return PageBuilder()
      .PageId(5)
      .TypeFlags(0x80)
      .Place(0x60, CompressionInfoRecord(anchor, std::vector<Bytes>{Str("dict"), {0x01, 'Z'}}))
      .AddRecord(CdRecordBuilder().Short({0x02, 'z'}).Short(Str("hi")).Short({0x81}).BitTrue().Symbol(1).Build())
      .AddRecord(CdRecordBuilder().Empty().Symbol(0).Null().Null().Symbol(5).Build())
      .AddRecord(CdRecordBuilder().Short({0x09, '!'}).Long(Bytes(24, 0xEE), true).Build())
      .AddRecord(CdRecordBuilder().Type(kGhostDataRecord).Short({0x00, 'x', 'y'}).Build())
      .AddRecord(CdRecordBuilder().Short({1}).Code(13).Build())  // refused: no row
      .Build();
}

TEST(CompressedRowsTest, AnchorPrefixesDictionarySymbolsAndNulls) {
  TaskWithFile f({{5, CompressedPage()}});
  ObjectInfo table = kCdTable;
  RowReadCursor cursor;
  PageRunRecord run;
  run.fileId = 1;
  run.firstPageOffset = 5 * kPageSize;
  run.length = kPageSize;
  ExtractRowsFromPages(f.task, table, run, cursor);
  ASSERT_EQ(f.task.rows.size(), 4u);
  auto row = f.task.rows.begin();

  // Row 1: prefix 2 of "abc" + 'z'; no prefix where the anchor is NULL; CD
  // integer bytes as stored; bit true; symbol 1 = prefix 1 of "qr" + 'Z'.
  ASSERT_EQ(row->values.size(), 5u);
  EXPECT_EQ(ValueBytes(*row, 0), Str("abz"));
  EXPECT_EQ(ValueBytes(*row, 1), Str("hi"));
  EXPECT_EQ(ValueBytes(*row, 2), (Bytes{0x81}));
  EXPECT_EQ(ValueBytes(*row, 3), (Bytes{1}));
  EXPECT_EQ(ValueBytes(*row, 4), Str("qZ"));
  for (const ColumnValue& v : row->values) EXPECT_EQ(v.flags, ColumnValue::kCompressed);

  // Row 2: empty = the anchor value; symbol 0 taken whole (anchor NULL);
  // NULLs; symbol 5 of two entries: no bytes.
  ++row;
  EXPECT_EQ(ValueBytes(*row, 0), Str("abc"));
  EXPECT_EQ(ValueBytes(*row, 1), Str("dict"));
  EXPECT_TRUE(row->values[2].IsNull());
  EXPECT_TRUE(row->values[3].IsNull());
  EXPECT_EQ(row->values[2].flags, ColumnValue::kNull | ColumnValue::kCompressed);
  EXPECT_FALSE(row->values[4].IsNull());
  EXPECT_EQ(row->values[4].length, 0u);

  // Row 3: a prefix longer than the anchor takes the whole anchor; a complex
  // long value; columns beyond the record's two are NULL.
  ++row;
  EXPECT_EQ(ValueBytes(*row, 0), Str("abc!"));
  EXPECT_EQ(row->values[1].complexFlag, ColumnValue::kComplex);
  EXPECT_EQ(ValueBytes(*row, 1), Bytes(24, 0xEE));
  for (size_t i = 2; i < 5; ++i) EXPECT_EQ(row->values[i].flags, ColumnValue::kNull) << i;

  ++row;
  EXPECT_EQ(row->recordType, kGhostDataRecord);
  EXPECT_EQ(ValueBytes(*row, 0), Str("xy"));
}

TEST(CompressedRowsTest, DecodingStateDoesNotLeakIntoTheNextPage) {
  std::map<uint32_t, Page> pages;
  pages[5] = CompressedPage();
  // Page 6: row compression only; the same stored bytes mean no prefix here.
  pages[6] = PageBuilder().PageId(6).AddRecord(CdRecordBuilder().Short({0x02, 'z'}).Empty().Symbol(0).Build()).Build();
  // Page 7: page-compressed with damaged information: skipped.
  pages[7] = PageBuilder()
                 .PageId(7)
                 .TypeFlags(0x80)
                 .Place(0x60, CompressionInfoRecord({}, {}))
                 .AddRecord(CdRecordBuilder().Short({1}).Build())
                 .Build();
  // Page 8: a dictionary but no anchor: empty has no bytes.
  pages[8] = PageBuilder()
                 .PageId(8)
                 .TypeFlags(0x80)
                 .Place(0x60, CompressionInfoRecord({}, std::vector<Bytes>{Str("a"), Str("b"), Str("c"), Str("d"),
                                                                           Str("e")}))
                 .AddRecord(CdRecordBuilder().Empty().Symbol(4).Symbol(5).Build())
                 .Build();
  TaskWithFile f(pages);
  ObjectInfo table = kCdTable;
  RowReadCursor cursor;
  PageRunRecord run;
  run.fileId = 1;
  run.firstPageOffset = 5 * kPageSize;
  run.length = 4 * kPageSize;
  ExtractRowsFromPages(f.task, table, run, cursor);
  ASSERT_EQ(f.task.rows.size(), 6u);
  auto row = std::next(f.task.rows.begin(), 4);
  EXPECT_EQ(ValueBytes(*row, 0), (Bytes{0x02, 'z'}));
  EXPECT_EQ(row->values[1].length, 0u);
  EXPECT_EQ(row->values[2].length, 0u);  // no dictionary on this page
  ++row;
  EXPECT_EQ(row->values[0].length, 0u);
  EXPECT_EQ(ValueBytes(*row, 1), Str("e"));
  EXPECT_EQ(row->values[2].length, 0u);  // symbol 5 of five entries

  // Counting skips the damaged page's record as well; it counts by record
  // type, so the CD record with the invalid code on page 5 counts too.
  RowReadCursor count;
  count.mode = RowReadCursor::kCount;
  ExtractRowsFromPages(f.task, table, run, count);
  EXPECT_EQ(count.counter, 5 + 1 + 1);
  EXPECT_EQ(table.dataPageCount, 4);
}

}  // namespace
}  // namespace engine

// No real data file holds compressed rows or pages: every fixture here is
// built with the page builder.
#include "engine/compressed_record.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/render.h"
#include "engine/row_extraction.h"
#include "row_test_support.h"

namespace engine {
namespace {

using namespace row_test;
using testing_support::CdRecordBuilder;
using testing_support::CompressionInfoRecord;
using testing_support::PageBuilder;

// The parser reports absolute page offsets, so each expected offset below adds kAt.
constexpr uint32_t kAt = 0x100;  // where the hand-made records are placed

// A page holding `record` at kAt, and a state over it.
struct RecordOnPage {
  // The record is placed at kAt on a built page, and the parse state is pointed at that page.
  explicit RecordOnPage(const Bytes& record) : page(PageBuilder().Place(kAt, record).Build()) { state.page = page; }
  // The bound is an absolute page offset the record must fit within. Each call overwrites the
  // header.
  bool Parse(uint32_t bound) { return ParseCompressedRowHeader(state, kAt, bound, header); }
  Page page;
  CompressionState state;
  CdHeader header;
};

// Short data starts after the header byte, the count byte, one code byte per two columns and
// (columns - 1) / 30 cluster bytes. For 31 columns that is 2 + 16 + 1. For 30 it is 2 + 15, and
// for 1 it is 2 + 1, with no cluster byte in either.
TEST(CdHeaderTest, ShortDataClusterBytes) {
  struct Case {
    uint32_t columns;
    uint32_t shortStart;  // from the record start: header, count, codes, cluster bytes
  };
  const Case kCases[] = {{31, 2 + 16 + 1}, {30, 2 + 15}, {1, 2 + 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.columns);
    Bytes record = {0x01, static_cast<uint8_t>(c.columns)};
    // Each code byte holds two columns' codes with the earlier column in the low nibble. An odd
    // last column fills only the low nibble, 0x02.
    for (uint32_t j = 0; j < c.columns; j += 2) record.push_back(j + 1 < c.columns ? 0x22 : 0x02);  // code 2: one byte
    // Zero-filling up to shortStart adds the cluster bytes after the code bytes, for example one
    // byte when there are 31 columns.
    record.resize(c.shortStart, 0);
    // Each column gets a distinct byte, so every reported offset and length can be checked.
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
  // A record declaring zero columns still parses, with no column entries.
  RecordOnPage none(Bytes{0x01, 0x00});
  EXPECT_TRUE(none.Parse(8000));
  EXPECT_TRUE(none.header.columns.empty());
}

TEST(CdHeaderTest, TwoByteColumnCount) {
  // The count byte's high bit selects a two-byte count, read as 0x105 from the remaining bits and
  // the next byte.
  Bytes record = {0x01, 0x81, 0x05};        // 0x105 = 261 columns
  // 131 code bytes hold the 261 codes two per byte, rounded up.
  record.insert(record.end(), 131, 0x00);   // all NULL
  record.insert(record.end(), 8, 0x00);     // (261 - 1) / 30 cluster bytes
  // One trailing byte lets the short data area start before the bound when the full record size is
  // the limit.
  record.push_back(0);
  RecordOnPage r(record);
  ASSERT_TRUE(r.Parse(kAt + static_cast<uint32_t>(record.size())));
  EXPECT_EQ(r.header.columnCount, 261);
  EXPECT_EQ(r.header.columns.size(), 261u);
  // The short data would start at the bound: refused.
  EXPECT_FALSE(r.Parse(kAt + 3 + 131 + 8));
}

// Column 0's long value comes after the short byte and the long-data header, at kAt + 9. Column
// 1's one short byte comes right after the code byte, at kAt + 3.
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

// The two records between them use every column kind: short, NULL, long, symbol, complex long, bit
// true and empty.
TEST(CdHeaderTest, EveryTruncationIsRefused) {
  const Bytes records[] = {
      CdRecordBuilder().Short({1, 2, 3}).Null().Long({'a', 'b', 'c', 'd'}).Symbol(0).Long({'e'}, true).Build(),
      CdRecordBuilder().Short({1, 2, 3, 4, 5, 6, 7, 8}).BitTrue().Empty().Build(),
  };
  for (const Bytes& record : records) {
    RecordOnPage r(record);
    const uint32_t size = static_cast<uint32_t>(record.size());
    EXPECT_TRUE(r.Parse(kAt + size));
    // Every bound below the full size must be refused. The streamed cut names the one that parsed.
    for (uint32_t cut = 0; cut < size; ++cut) EXPECT_FALSE(r.Parse(kAt + cut)) << cut;
  }
}

// Each record has a well-formed layout except for the one fault its name gives, and a bound of
// 8000 leaves room for all of it.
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

// The cases show a big-endian value with its first byte's top bit flipped. {0x80} is 0, {0x81} is
// 1, {0x7F, 0xFF} is -1 and {0x80, 0x01, 0x00} is 256. No bytes read as "0", and nine bytes yield
// an empty string.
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

// The info record sits at 0x60 on a page flagged 0x80. The anchor follows its 7-byte header, and
// the dictionary starts where the anchor ends.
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
  // With two entries, the first entry's bytes start six bytes into the dictionary.
  EXPECT_EQ(state.dictionary[0].offset, state.info->dictionaryStart + 2 + 4);
  EXPECT_EQ(state.dictionary[0].length, 2u);
  EXPECT_EQ(state.dictionary[1].length, 1u);
  ASSERT_EQ(state.anchor.columns.size(), 1u);
  EXPECT_EQ(state.anchor.columns[0].length, 3u);
  // Resetting drops the info, the anchor columns and the dictionary, so the next page starts from
  // nothing.
  ResetCompressionState(state);
  EXPECT_FALSE(state.info.has_value());
  EXPECT_TRUE(state.anchor.columns.empty());
  EXPECT_TRUE(state.dictionary.empty());
}

// Every case must fail and leave neither info nor dictionary behind, so no partial state reaches
// the rows.
TEST(CompressionInfoTest, DamagedInformationIsRefused) {
  const Bytes anchor = CdRecordBuilder().Short({'a'}).Build();
  struct Case {
    const char* name;
    Bytes info;
    uint16_t slotCount;
  };
  Bytes zeroLengthEntry = CompressionInfoRecord({}, std::vector<Bytes>{{1}, {}});
  Bytes anchorPastData = CompressionInfoRecord(anchor, {});
  // Overwriting bytes 3 and 4 moves the anchor's end past the record data.
  anchorPastData[3] = 0xF0;
  anchorPastData[4] = 0x1F;
  Bytes dictionaryArrayCut = CompressionInfoRecord({}, std::vector<Bytes>{{1}});
  dictionaryArrayCut[5] = 9;  // nine entries claimed, one stored
  // Code 14 makes the anchor record itself fail to parse.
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
    // Each case's record is placed at 0x60 with its own slot count on a page flagged as
    // page-compressed.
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

// Only the characters are copied, without the terminating zero.
Bytes Str(const char* s) { return Bytes(s, s + std::strlen(s)); }

// `pages` pages of file 1 from page `first` on.
PageRunRecord RunOf(uint32_t first, uint32_t pages) {
  // The page number is widened to 64 bits before it is multiplied, so offsets of high page numbers
  // do not overflow.
  PageRunRecord run;
  run.fileId = 1;
  run.firstPageOffset = int64_t{first} * kPageSize;
  run.length = int64_t{pages} * kPageSize;
  return run;
}

// Page 5: anchor {"abc", NULL, NULL, NULL, "qr"}, dictionary {"dict", 01 'Z'}.
Page CompressedPage() {
  // Anchor NULLs mean the columns they cover take no prefix.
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

// Five records are placed on page 5. The last one uses code 13, which is refused, so four rows
// result.
TEST(CompressedRowsTest, AnchorPrefixesDictionarySymbolsAndNulls) {
  TaskWithFile f({{5, CompressedPage()}});
  ObjectInfo table = kCdTable;
  RowReadCursor cursor;
  const PageRunRecord run = RunOf(5, 1);
  ExtractRowsFromPages(f.task, table, run, cursor);
  ASSERT_EQ(f.task.rows.size(), 4u);
  auto row = f.task.rows.begin();

  // Row 1: prefix 2 of "abc" + 'z'; no prefix where the anchor is NULL; CD
  // integer bytes as stored; bit true; symbol 1 = prefix 1 of "qr" + 'Z'.
  ASSERT_EQ(row->values.size(), 5u);
  // The stored {0x02, 'z'} takes the first two bytes of the anchor's "abc" and appends 'z'.
  EXPECT_EQ(ValueBytes(*row, 0), Str("abz"));
  EXPECT_EQ(ValueBytes(*row, 1), Str("hi"));
  // Integer bytes are kept as stored. Decoding them is left to rendering.
  EXPECT_EQ(ValueBytes(*row, 2), (Bytes{0x81}));
  EXPECT_EQ(ValueBytes(*row, 3), (Bytes{1}));
  EXPECT_EQ(ValueBytes(*row, 4), Str("qZ"));
  // Each value of a CD record carries the compressed flag, NULL or not.
  for (const ColumnValue& v : row->values) EXPECT_EQ(v.flags, ColumnValue::kCompressed);

  // Row 2: empty = the anchor value; symbol 0 taken whole (anchor NULL);
  // NULLs; symbol 5 of two entries: no bytes.
  ++row;
  // An empty column takes the anchor value whole.
  EXPECT_EQ(ValueBytes(*row, 0), Str("abc"));
  EXPECT_EQ(ValueBytes(*row, 1), Str("dict"));
  EXPECT_TRUE(row->values[2].IsNull());
  EXPECT_TRUE(row->values[3].IsNull());
  EXPECT_EQ(row->values[2].flags, ColumnValue::kNull | ColumnValue::kCompressed);
  EXPECT_FALSE(row->values[4].IsNull());
  // An out-of-range symbol gives a value that is not NULL but has no bytes.
  EXPECT_EQ(row->values[4].length, 0u);

  // Row 3: a prefix longer than the anchor takes the whole anchor; a complex
  // long value; columns beyond the record's two are NULL.
  ++row;
  // Prefix 9 is longer than the 3-byte anchor, so all of "abc" is taken and "!" is appended.
  EXPECT_EQ(ValueBytes(*row, 0), Str("abc!"));
  EXPECT_EQ(row->values[1].complexFlag, ColumnValue::kComplex);
  EXPECT_EQ(ValueBytes(*row, 1), Bytes(24, 0xEE));
  // Padding columns carry only the NULL flag, without the compressed flag.
  for (size_t i = 2; i < 5; ++i) EXPECT_EQ(row->values[i].flags, ColumnValue::kNull) << i;

  ++row;
  // Ghost records are extracted too and keep their type. Prefix 0 takes nothing from the anchor.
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
  // The run covers pages 5 to 8, so a state left over from one page would show in the next one's
  // values.
  TaskWithFile f(pages);
  ObjectInfo table = kCdTable;
  RowReadCursor cursor;
  const PageRunRecord run = RunOf(5, 4);
  ExtractRowsFromPages(f.task, table, run, cursor);
  // Page 5 yields 4 rows, page 6 and page 8 one each, and page 7 none.
  ASSERT_EQ(f.task.rows.size(), 6u);
  // Skips page 5's four rows to reach page 6.
  auto row = std::next(f.task.rows.begin(), 4);
  // Without an anchor the prefix byte stays part of the value.
  EXPECT_EQ(ValueBytes(*row, 0), (Bytes{0x02, 'z'}));
  EXPECT_EQ(row->values[1].length, 0u);
  // Symbol 0 has no dictionary on page 6, so it yields no bytes even though page 5 had one.
  EXPECT_EQ(row->values[2].length, 0u);  // no dictionary on this page
  ++row;
  // Page 8 has a dictionary but no anchor, so an empty column has no bytes.
  EXPECT_EQ(row->values[0].length, 0u);
  // Symbol 4 is the fifth entry, "e".
  EXPECT_EQ(ValueBytes(*row, 1), Str("e"));
  EXPECT_EQ(row->values[2].length, 0u);  // symbol 5 of five entries

  // Counting skips the damaged page's record as well; it counts by record
  // type, so the CD record with the invalid code on page 5 counts too.
  RowReadCursor count;
  count.mode = RowReadCursor::kCount;
  ExtractRowsFromPages(f.task, table, run, count);
  EXPECT_EQ(count.counter, 5 + 1 + 1);
  // All four pages of the run are counted as data pages, the damaged one included.
  EXPECT_EQ(table.dataPageCount, 4);
}

// --- values of CD records, by type ------------------------------------------
//
// The stored bytes of each case are what row compression keeps for the
// value: char and binary without their trailing blanks or zeros, Unicode
// text as SCSU at odd lengths (streams encoded by hand: in single-byte mode
// ASCII is itself, window 0 starts at 0080, SC2 selects the Cyrillic window
// 0400) and UTF-16LE at even ones.

ColumnInfo Typed(uint8_t xtype, uint16_t length, uint8_t prec = 0, uint8_t scale = 0) {
  // Only the type, the length and the precision and scale differ between cases. The name "c" lets
  // the renderers name the column.
  ColumnInfo c = Col(1, xtype, length, 4);
  c.prec = prec;
  c.scale = scale;
  c.name = testing_support::Utf16("c");
  return c;
}

// Stored bytes of a value, rendered as a value of a CD record.
std::string RenderCd(CTaskContext& task, const ColumnInfo& column, const Bytes& stored, RenderMode mode) {
  // A single value flagged compressed, so the CD decoding applies to it.
  Row row;
  ColumnValue v;
  v.flags = ColumnValue::kCompressed;
  row.Append(v, stored);
  return RenderColumnValue(task, column, row, row.values[0], "t", mode).text;
}

TEST(CompressedValuesTest, EveryTypeDecodedOrShownAsStoredHex) {
  const Bytes kGerman = {0xD6, 0x6C, 0x20, 0x66, 0x6C, 0x69, 0x65, 0xDF, 0x74};  // "Öl fließt"
  const Bytes kRussian = {0x12, 0x9C, 0xBE, 0xC1, 0xBA, 0xB2, 0xB0};            // "Москва"
  Bytes guid;
  // The expected text shows the first three groups in reversed byte order and the last two as
  // stored.
  for (uint8_t i = 0; i < 16; ++i) guid.push_back(i);
  struct Case {
    const char* name;
    ColumnInfo column;
    Bytes stored;
    std::string display;
    std::string literal;
    bool undecoded = false;
  };
  const Case kCases[] = {
      {"char: blanks added back", Typed(175, 6), Str("ab"), "ab    ", "'ab    '"},
      {"char: all blanks stored as nothing", Typed(175, 3), {}, "   ", "'   '"},
      {"char: quote doubled", Typed(175, 5), Str("it's"), "it's ", "'it''s '"},
      {"char: longer than its column, kept whole", Typed(175, 2), Str("abc"), "abc", "'abc'"},
      {"binary: zeros added back", Typed(173, 4), {0x01}, "0x01000000", "0x01000000"},
      {"binary: all zeros stored as nothing", Typed(173, 2), {}, "0x0000", "0x0000"},
      {"binary: inner zeros kept", Typed(173, 3), {0x00, 0x01}, "0x000100", "0x000100"},
      {"nvarchar(n): odd length is SCSU", Typed(231, 100), kRussian, "Москва", "N'Москва'"},
      {"nvarchar(n): ASCII in single-byte mode", Typed(231, 100), Str("abc"), "abc", "N'abc'"},
      {"nvarchar(n): quote in SCSU text", Typed(231, 100), Str("it's!"), "it's!", "N'it''s!'"},
      {"nvarchar(n): even length is UTF-16", Typed(231, 100), testing_support::Utf16("Hi"), "Hi", "N'Hi'"},
      {"nvarchar(n): empty", Typed(231, 100), {}, "", "N''"},
      {"nvarchar(n): SCSU that does not decode", Typed(231, 100), {0x41, 0x0C, 0x41}, "0x410C41", "'0x410C41'",
       true},
      {"nvarchar(n): SCSU ending in U+0000", Typed(231, 100), {0x41, 0x42, 0x00}, "0x414200", "'0x414200'", true},
      {"nvarchar(max) is not compressed", Typed(231, 0xFFFF), testing_support::Utf16("Hi"), "Hi", "N'Hi'"},
      {"nchar: SCSU, blanks added back", Typed(239, 10), Str("abc"), "abc  ", "N'abc  '"},
      {"nchar: German SCSU", Typed(239, 20), kGerman, "Öl fließt ", "N'Öl fließt '"},
      {"nchar: UTF-16, blanks added back", Typed(239, 8), testing_support::Utf16("ab"), "ab  ", "N'ab  '"},
      {"nchar: all blanks stored as nothing", Typed(239, 4), {}, "  ", "N'  '"},
      {"nchar: SCSU that does not decode", Typed(239, 4), {0x18, 0x00, 0x41}, "0x180041", "'0x180041'", true},
      // No exact public description of these stored forms.
      {"decimal", Typed(106, 9, 18, 2), {0x12, 0x34}, "0x1234", "'0x1234'", true},
      // A zero is stored as no bytes; a timestamp has no zero to stand for.
      {"numeric without bytes is 0", Typed(108, 5, 9, 0), {}, "0", "0"},
      {"date without bytes is 0001-01-01", Typed(40, 3), {}, "0001-01-01", "'0001-01-01'"},
      {"timestamp without bytes", Typed(189, 8), {}, "0x", "'0x'", true},
      {"float", Typed(62, 8), {0x3F, 0xF0}, "0x3FF0", "'0x3FF0'", true},
      {"real", Typed(59, 4), {0x3F, 0x80}, "0x3F80", "'0x3F80'", true},
      {"date", Typed(40, 3), {0x8B, 0x0B, 0x0B}, "0x8B0B0B", "'0x8B0B0B'", true},
      {"time", Typed(41, 5, 16, 7), {0x01, 0x02}, "0x0102", "'0x0102'", true},
      {"datetime2", Typed(42, 8, 27, 7), {0x01, 0x02, 0x03}, "0x010203", "'0x010203'", true},
      {"datetimeoffset", Typed(43, 10, 34, 7), {0x01, 0x02, 0x03, 0x04, 0x05}, "0x0102030405", "'0x0102030405'",
       true},
      {"smalldatetime", Typed(58, 4), {0x81, 0x00}, "0x8100", "'0x8100'", true},
      {"sql_variant", Typed(98, 8016), {0x38, 0x01, 0x85}, "0x380185", "'0x380185'", true},
      {"timestamp", Typed(189, 8), {0x87, 0xD1}, "0x87D1", "'0x87D1'", true},
      // Stored as the renderers read them.
      {"tinyint", Typed(48, 1), {0x05}, "5", "5"},
      {"int", Typed(56, 4), {0x7F}, "-1", "-1"},
      {"money", Typed(60, 8), {0x80, 0x30, 0x39}, "1.2345", "1.2345"},
      {"datetime", Typed(61, 8), {0x80, 0x8E, 0xAC, 0x00, 0x00, 0x01, 0x2C}, "2000-01-01 00:00:01.000",
       "'2000-01-01 00:00:01.000'"},
      {"bit", Typed(104, 1), {0x01}, "1", "1"},
      {"uniqueidentifier", Typed(36, 16), guid, "03020100-0504-0706-0809-0A0B0C0D0E0F",
       "'{03020100-0504-0706-0809-0A0B0C0D0E0F}'"},
      {"varchar", Typed(167, 10), Str("ab"), "ab", "'ab'"},
      {"varbinary", Typed(165, 10), {0x01, 0x00}, "0x0100", "0x0100"},
  };
  // One task serves every case, so no case may depend on state another leaves behind.
  CTaskContext task;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RenderCd(task, c.column, c.stored, kRenderDisplay), c.display);
    EXPECT_EQ(RenderCd(task, c.column, c.stored, kRenderSql), c.literal);
    // The same column gathered for the error line exactly when shown as hex.
    Row row;
    ColumnValue v;
    v.flags = ColumnValue::kCompressed;
    row.Append(v, c.stored);
    HexShownColumns columns;
    RenderRowCells(task, Table({c.column}), row, kRenderDisplay, &columns);
    EXPECT_EQ(columns.undecoded, c.undecoded ? std::vector<uint32_t>{0} : std::vector<uint32_t>{});
    EXPECT_TRUE(columns.variants.empty());
  }
}

TEST(CompressedValuesTest, OutOfRowPointersAndPlainRecordsAreNotTouched) {
  const ColumnInfo nvarchar = Typed(231, 8000);
  std::vector<uint8_t> restored;
  // A row-overflow pointer of an nvarchar(4000) value is not Unicode text.
  EXPECT_EQ(UncompressCdValue(nvarchar, Bytes(24, 0x01), true, restored), CdValueCase::kStored);
  EXPECT_EQ(UncompressCdValue(nvarchar, Bytes(23, 0x41), false, restored), CdValueCase::kRestored);
  EXPECT_EQ(UncompressCdValue(Typed(106, 9), Bytes(24, 0x01), true, restored), CdValueCase::kUndecoded);
  // A value of an uncompressed record keeps its renderer.
  CTaskContext task;
  Row row;
  // This value has no compressed flag, so the decimal renderer reads it and nothing is gathered as
  // hex.
  row.Append(ColumnValue{}, Bytes{0x01, 0x39, 0x30, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(RenderColumnValue(task, Typed(106, 9, 18, 2), row, row.values[0], "t", kRenderDisplay).text, "123.45");
  HexShownColumns columns;
  RenderRowCells(task, Table({Typed(106, 9, 18, 2)}), row, kRenderDisplay, &columns);
  EXPECT_TRUE(columns.undecoded.empty());
}

TEST(CompressedValuesTest, ErrorLineNamesEachUndecodedColumnOnceInColumnOrder) {
  // hid and cid are both set, so the line can name the column by its position.
  auto named = [](ColumnInfo c, uint32_t hid, const char* name) {
    c.hid = c.cid = hid;
    c.name = testing_support::Utf16(name);
    return c;
  };
  const ObjectInfo table = Table({named(Typed(56, 4), 1, "id"), named(Typed(106, 9, 18, 2), 2, "price"),
                                  named(Typed(231, 100), 3, "名称"), named(Typed(62, 8), 4, "weight")});
  // Every value in the row gets the same flags and the column index given with its bytes.
  auto row = [](std::vector<std::pair<uint32_t, Bytes>> values, uint8_t flags) {
    Row r;
    for (auto& [column, bytes] : values) {
      ColumnValue v;
      v.flags = flags;
      v.columnIndex = column;
      r.Append(v, bytes);
    }
    return r;
  };
  const uint8_t cd = ColumnValue::kCompressed;
  struct Case {
    const char* name;
    std::vector<Row> rows;
    std::string line;
  };
  const Case kCases[] = {
      {"nothing undecoded", {row({{0, {0x81}}, {2, Str("abc")}}, cd)}, ""},
      {"NULL is no value to decode", {row({{1, {}}, {3, {}}}, cd | ColumnValue::kNull)}, ""},
      {"values of plain records", {row({{1, {1, 2, 3, 4, 5}}, {3, Bytes(8, 0)}}, 0)}, ""},
      {"a column outside the table", {row({{7, {0x12}}}, cd)}, ""},
      {"found in any order, named in column order",
       {row({{3, {0x40}}, {0, {0x81}}}, cd), row({{2, {0x41, 0x0C, 0x41}}, {1, {0x12}}, {3, {0x40}}}, cd)},
       "[dbo.t] 压缩记录中的列值无法解码, 以十六进制显示: price (decimal), 名称 (nvarchar), weight (float)"},
      {"a decodable value does not name its column", {row({{2, Str("abc")}, {1, {0x12}}}, cd)},
       "[dbo.t] 压缩记录中的列值无法解码, 以十六进制显示: price (decimal)"},
  };
  CTaskContext task;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HexShownColumns columns;
    // One HexShownColumns gathers across all the rows, so a column found in both rows is named
    // once.
    for (const Row& r : c.rows) RenderRowCells(task, table, r, kRenderDisplay, &columns);
    // The line lists each column with its type name in table order, whatever order the rows held
    // them in.
    EXPECT_EQ(HexShownLines(table, columns, kRenderDisplay),
              c.line.empty() ? std::vector<std::string>{} : std::vector{c.line});
  }
}

// A page-compressed page: anchor prefixes and dictionary entries are applied
// to the stored bytes before they are decoded, and the read names the
// columns shown as hexadecimal.
TEST(CompressedValuesTest, PageCompressionFeedsTheDecoding) {
  auto named = [](ColumnInfo c, const char* name) {
    c.name = testing_support::Utf16(name);
    return c;
  };
  ObjectInfo table = Table({named(Col(1, 175, 6, 4), "code"), named(Col(2, 231, 40, -1), "name"),
                            named(Col(3, 106, 5, 10), "price"), named(Col(4, 173, 4, 15), "raw"),
                            named(Col(5, 56, 4, 19), "id"), named(Col(6, 239, 8, 23), "label")});
  // price is a decimal(9, 2). Its compressed bytes are still not decoded.
  table.columns[2].prec = 9;
  table.columns[2].scale = 2;
  // Anchor values: code "abc", name "Hello", raw 01 02. price, id and label are NULL.
  const Bytes anchor =
      CdRecordBuilder().Short(Str("abc")).Short(Str("Hello")).Null().Short({0x01, 0x02}).Null().Null().Build();
  // Dictionary entry 0: no prefix, then "Москва" in SCSU.
  const Bytes moscow = {0x00, 0x12, 0x9C, 0xBE, 0xC1, 0xBA, 0xB2, 0xB0};
  const Page page = PageBuilder()
                        .PageId(5)
                        .TypeFlags(0x80)
                        .Place(0x60, CompressionInfoRecord(anchor, std::vector<Bytes>{moscow}))
                        .AddRecord(CdRecordBuilder()
                                       .Short({0x02, 'z'})
                                       .Short({0x04, '!'})
                                       .Short({0x12, 0x34})
                                       .Empty()
                                       .Short({0x81})
                                       .Short(Str("abc"))
                                       .Build())
                        .AddRecord(CdRecordBuilder()
                                       .Empty()
                                       .Symbol(0)
                                       .Null()
                                       .Short({0x00, 0x03})
                                       .Short({0x7F})
                                       .Short({0x41, 0x0C, 0x41})
                                       .Build())
                        .Build();
  TaskWithFile f({{5, page}});
  RowReadCursor cursor;
  const PageRunRecord run = RunOf(5, 1);
  ExtractRowsFromPages(f.task, table, run, cursor);
  ASSERT_EQ(f.task.rows.size(), 2u);
  // Row 1: prefix 2 of "abc" plus "z", padded to six. "Hell" plus "!". The anchor's raw bytes
  // padded with zeros to four. 0x81 as 1. "abc" padded to four nchar characters. Row 2: the anchor
  // whole, then dictionary entry 0. raw with prefix 0 plus 0x03. 0x7F as -1. label's SCSU left as
  // hex.
  const std::vector<std::vector<std::string>> kCells = {
      {"abz   ", "Hell!", "0x1234", "0x01020000", "1", "abc "},
      {"abc   ", "Москва", "NULL", "0x03000000", "-1", "0x410C41"},
  };
  HexShownColumns hexShown;
  size_t i = 0;
  for (const Row& row : f.task.rows) {
    EXPECT_EQ(RenderRowCells(f.task, table, row, kRenderDisplay, &hexShown), kCells[i++]);
  }
  // Only price and label were shown as hex. name decoded in both rows, so it is not named.
  EXPECT_EQ(HexShownLines(table, hexShown, kRenderDisplay),
            std::vector<std::string>{"[dbo.t] 压缩记录中的列值无法解码, 以十六进制显示: price (decimal), label (nchar)"});
}

}  // namespace
}  // namespace engine

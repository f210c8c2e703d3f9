// sql_variant values: every base type in its stored form, as a list cell and
// as a literal; cut, unknown and malformed values; values kept outside the
// row.
//
// Values marked "real" are values of the real test files (the bytes as the
// files hold them); the others are built by the stored form's rule.
// Expected texts are worked out by hand from the values: what a column of
// the base type shows, and as a literal that column's literal cast to the
// base type.
#include "engine/sql_variant.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <string>
#include <vector>

#include "engine/collation.h"
#include "engine/task_context.h"
#include "engine/types.h"
#include "platform/byte_reader.h"
#include "support/page_builder.h"
#include "support/status_recorder.h"

namespace {

using engine::ColumnInfo;
using engine::ColumnValue;
using engine::HexReason;
using engine::RenderedValue;
using engine::Row;
using testing_support::Bytes;
using testing_support::Cat;
using testing_support::Le;

// A stored sql_variant: base type, version 1, properties, value.
Bytes Variant(uint8_t xtype, const Bytes& properties, const Bytes& value) {
  return Cat(Cat({xtype, 0x01}, properties), value);
}
// The properties of a character type: maximum length, collation.
Bytes CharProperties(uint16_t maxLength, uint32_t collation) { return Cat(Le(maxLength, 2), Le(collation, 4)); }

// "0x" and two upper-case digits a byte.
std::string Hex(const Bytes& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex = "0x";
  for (uint8_t b : bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

// SQL_Latin1_General_CP1_CI_AS, the collation of every real value.
constexpr uint32_t kLatin1 = 0x3400D008;
// SQL_Latin1_General_CP1251_CI_AS (sort order 106).
constexpr uint32_t kCyrillic = 0x6A00D008;

class SqlVariantTest : public ::testing::Test {
 protected:
  void SetUp() override { task.SetNotify(&status); }

  RenderedValue Render(const Bytes& stored, engine::RenderMode mode, bool complex = false) {
    ColumnInfo column;
    column.xtype = engine::kSqlVariantType;
    column.length = 8016;
    column.name = testing_support::Utf16("v");
    Row row;
    ColumnValue v;
    v.complexFlag = complex ? ColumnValue::kComplex : 0;
    row.Append(v, stored);
    return engine::RenderColumnValue(task, column, row, row.values[0], "t", mode);
  }
  // The stored bytes as hexadecimal, the text of a value that is no stored
  // sql_variant, with its reason.
  void ExpectHex(const Bytes& stored) {
    const std::string hex = Hex(stored);
    const RenderedValue display = Render(stored, engine::kRenderDisplay);
    EXPECT_EQ(display.text, hex);
    EXPECT_EQ(display.hex, HexReason::kVariant);
    const RenderedValue literal = Render(stored, engine::kRenderSql);
    EXPECT_EQ(literal.text, "'" + hex + "'");
    EXPECT_EQ(literal.hex, HexReason::kVariant);
  }

  testing_support::StatusRecorder status;
  engine::CTaskContext task;
};

struct Case {
  const char* name;
  Bytes stored;
  std::string display;
  std::string literal;
  // Where the value starts, and whether its length is fixed by its type and
  // properties (so that any shorter value is cut, not a shorter value).
  size_t valueAt;
  bool exact;
};

std::vector<Case> BaseTypeCases() {
  const Bytes guid = {0xFF, 0x19, 0x96, 0x6F, 0x86, 0x8B, 0x11, 0xD0, 0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, 0xFF};
  const std::string primaryKey = "Primary key for ErrorLog records.";
  return {
      {"tinyint", Variant(48, {}, {0xFF}), "255", "CAST(255 AS tinyint)", 2, true},
      {"smallint", Variant(52, {}, {0x00, 0x80}), "-32768", "CAST(-32768 AS smallint)", 2, true},
      // real: sys.sysobjvalues of the 2022 Ecommerce file
      {"int (real)", Variant(56, {}, Le(0xFFFFFFFF, 4)), "-1", "CAST(-1 AS int)", 2, true},
      {"bigint (real)", Variant(127, {}, Le(1, 8)), "1", "CAST(1 AS bigint)", 2, true},
      {"bigint largest", Variant(127, {}, Le(0x7FFFFFFFFFFFFFFF, 8)), "9223372036854775807",
       "CAST(9223372036854775807 AS bigint)", 2, true},
      {"bit 1 (real)", {0x68, 0x01, 0x01}, "1", "CAST(1 AS bit)", 2, true},
      {"bit 0 (real)", {0x68, 0x01, 0x00}, "0", "CAST(0 AS bit)", 2, true},
      {"real", Variant(59, {}, Le(std::bit_cast<uint32_t>(2.5f), 4)), "2.500000", "CAST(2.500000 AS real)", 2, true},
      {"float", Variant(62, {}, Le(std::bit_cast<uint64_t>(2.5), 8)), "2.5", "CAST(2.5 AS float)", 2, true},
      {"money", Variant(60, {}, Le(12345678, 8)), "1234.5678", "CAST(1234.5678 AS money)", 2, true},
      {"smallmoney", Variant(122, {}, Le(static_cast<uint32_t>(-12345678), 4)), "-1234.5678",
       "CAST(-1234.5678 AS smallmoney)", 2, true},
      // 300 ticks of 1/300 s on day 36524 since 1900-01-01
      {"datetime", Variant(61, {}, Cat(Le(300, 4), Le(36524, 4))), "2000-01-01 00:00:01.000",
       "CAST('2000-01-01 00:00:01.000' AS datetime)", 2, true},
      // 61 minutes on day 36524
      {"smalldatetime", Variant(58, {}, Cat(Le(61, 2), Le(36524, 2))), "2000-01-01 01:01:00",
       "CAST('2000-01-01 01:01:00' AS smalldatetime)", 2, true},
      // the documented example 6F9619FF-8B86-D011-B42D-00C04FC964FF
      {"uniqueidentifier", Variant(36, {}, guid), "6F9619FF-8B86-D011-B42D-00C04FC964FF",
       "CAST('{6F9619FF-8B86-D011-B42D-00C04FC964FF}' AS uniqueidentifier)", 2, true},
      // 2000-01-01 is day 730119 since 0001-01-01
      {"date", Variant(40, {}, Le(730119, 3)), "2000-01-01", "CAST('2000-01-01' AS date)", 2, true},
      {"time(7)", Variant(41, {7}, Le(36000000000, 5)), "01:00:00.0000000", "CAST('01:00:00.0000000' AS time(7))", 3,
       true},
      {"time(3)", Variant(41, {3}, Le(3723004, 4)), "01:02:03.004", "CAST('01:02:03.004' AS time(3))", 3, true},
      {"time(0)", Variant(41, {0}, Le(86399, 3)), "23:59:59", "CAST('23:59:59' AS time(0))", 3, true},
      {"datetime2(0)", Variant(42, {0}, Cat(Le(3723, 3), Le(730119, 3))), "2000-01-01 01:02:03",
       "CAST('2000-01-01 01:02:03' AS datetime2(0))", 3, true},
      {"datetime2(7)", Variant(42, {7}, Cat(Le(5, 5), Le(730119, 3))), "2000-01-01 00:00:00.0000005",
       "CAST('2000-01-01 00:00:00.0000005' AS datetime2(7))", 3, true},
      // 00:00 UTC shown at +08:00
      {"datetimeoffset(0)", Variant(43, {0}, Cat(Cat(Le(0, 3), Le(730119, 3)), Le(480, 2))),
       "2000-01-01 08:00:00 +08:00", "CAST('2000-01-01 08:00:00 +08:00' AS datetimeoffset(0))", 3, true},
      // real: the XML index's internal table of AdventureWorksLT 2012:
      // numeric(38,10) with 8 magnitude bytes, 0x112BD7B1800 = 1180000000000
      {"numeric (real)", {0x6C, 0x01, 0x26, 0x0A, 0x01, 0x00, 0x18, 0x7B, 0xBD, 0x12, 0x01, 0x00, 0x00},
       "118.0000000000", "CAST(118.0000000000 AS numeric(38,10))", 4, false},
      {"decimal negative", Variant(106, {5, 2}, Cat({0x00}, Le(12345, 4))), "-123.45", "CAST(-123.45 AS decimal(5,2))",
       4, false},
      {"decimal of 16 magnitude bytes", Variant(106, {38, 0}, Cat({0x01}, Cat(Le(0, 8), Le(1, 8)))),
       "18446744073709551616", "CAST(18446744073709551616 AS decimal(38,0))", 4, false},
      {"decimal of one magnitude byte", Variant(108, {3, 1}, {0x01, 0x7B}), "12.3", "CAST(12.3 AS numeric(3,1))", 4,
       false},
      {"binary", Variant(173, Le(4, 2), {1, 2, 3, 4}), "0x01020304", "CAST(0x01020304 AS binary(4))", 4, false},
      {"varbinary empty", Variant(165, Le(10, 2), {}), "0x", "CAST(0x AS varbinary(10))", 4, false},
      {"char, quotes doubled in the literal", Variant(175, CharProperties(5, kLatin1), {'i', 't', '\'', 's', ' '}),
       "it's ", "CAST('it''s ' AS char(5))", 8, false},
      // "Привет" in code page 1251, the collation's
      {"varchar in its collation's code page",
       Variant(167, CharProperties(20, kCyrillic), {0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2}), "Привет",
       "CAST('Привет' AS varchar(20))", 8, false},
      {"nchar", Variant(239, CharProperties(6, kLatin1), testing_support::Utf16("abc")), "abc",
       "CAST(N'abc' AS nchar(3))", 8, false},
      // real: an extended property of AdventureWorksLT 2012 (its maximum
      // length is the value's, 66 bytes)
      {"nvarchar (real)", Variant(231, CharProperties(66, kLatin1), testing_support::Utf16(primaryKey)), primaryKey,
       "CAST(N'" + primaryKey + "' AS nvarchar(33))", 8, false},
      {"nvarchar, quotes doubled in the literal",
       Variant(231, CharProperties(20, kLatin1), testing_support::Utf16("it's 数据")), "it's 数据",
       "CAST(N'it''s 数据' AS nvarchar(10))", 8, false},
      {"nvarchar empty", Variant(231, CharProperties(20, kLatin1), {}), "", "CAST(N'' AS nvarchar(10))", 8, false},
  };
}

// Every base type reads as a column of its type would, and its literal
// gives the same base type and value back.
TEST_F(SqlVariantTest, EveryBaseTypeAsAColumnOfItsType) {
  ASSERT_EQ(engine::CollationCodePage(kCyrillic), "CP1251");
  for (const Case& c : BaseTypeCases()) {
    SCOPED_TRACE(c.name);
    const RenderedValue display = Render(c.stored, engine::kRenderDisplay);
    EXPECT_EQ(display.text, c.display);
    EXPECT_EQ(display.hex, HexReason::kNone);
    EXPECT_EQ(Render(c.stored, engine::kRenderSql).text, c.literal);
    // Raw mode (the module-text store) renders as for display.
    EXPECT_EQ(Render(c.stored, engine::kRenderRaw).text, c.display);
  }
  EXPECT_TRUE(status.lines().empty());
}

// A value is never made up: cut, of a base type that is none, or with
// properties or a length no value of its type has, it shows its stored
// bytes.
TEST_F(SqlVariantTest, CutUnknownAndMalformedValuesShowTheirStoredBytes) {
  for (const Case& c : BaseTypeCases()) {
    SCOPED_TRACE(c.name);
    // Every cut before the value, and every cut of a value whose length its
    // type fixes. (A shorter character, binary or decimal value is a value.)
    const size_t cuts = c.exact ? c.stored.size() : c.valueAt;
    for (size_t n = 0; n < cuts; ++n) {
      SCOPED_TRACE(n);
      ExpectHex(Bytes(c.stored.begin(), c.stored.begin() + static_cast<std::ptrdiff_t>(n)));
    }
    // A byte more than its type has.
    if (c.exact) ExpectHex(Cat(c.stored, {0x00}));
  }
  const struct {
    const char* name;
    Bytes stored;
  } kMalformed[] = {
      {"version 2", {0x38, 0x02, 0x01, 0x00, 0x00, 0x00}},
      {"base type 0", {0x00, 0x01, 0x01}},
      {"base type 200", {0xC8, 0x01, 0x01, 0x00, 0x00, 0x00}},
      // Types no sql_variant holds.
      {"image", Variant(34, {}, Le(0, 16))},
      {"text", Variant(35, {}, Le(0, 16))},
      {"ntext", Variant(99, {}, Le(0, 16))},
      {"sql_variant", Variant(98, {}, {0x38, 0x01, 0x01, 0x00, 0x00, 0x00})},
      {"timestamp", Variant(189, {}, Le(1, 8))},
      {"hierarchyid", Variant(240, {}, {0x58, 0x40})},
      {"xml", Variant(241, {}, {0xDF, 0xFF})},
      {"time of scale 8", Variant(41, {8}, Le(1, 5))},
      {"datetime2(7) of a datetime2(0)'s length", Variant(42, {7}, Le(1, 6))},
      {"decimal of precision 0", Variant(106, {0, 0}, {0x01, 0x01, 0, 0, 0})},
      {"decimal of precision 39", Variant(106, {39, 0}, {0x01, 0x01, 0, 0, 0})},
      {"decimal whose scale exceeds its precision", Variant(106, {5, 6}, {0x01, 0x01, 0, 0, 0})},
      {"decimal of a sign alone", Variant(106, {5, 2}, {0x01})},
      {"decimal of 17 magnitude bytes", Variant(106, {38, 0}, Cat({0x01}, Le(1, 17)))},
      {"varchar of maximum length 0", Variant(167, CharProperties(0, kLatin1), {})},
      {"varchar of maximum length 8001", Variant(167, CharProperties(8001, kLatin1), {'a'})},
      {"varchar longer than its maximum length", Variant(167, CharProperties(2, kLatin1), {'a', 'b', 'c'})},
      {"varbinary longer than its maximum length", Variant(165, Le(1, 2), {1, 2})},
      {"nvarchar of an odd maximum length", Variant(231, CharProperties(5, kLatin1), {'a', 0})},
      {"nvarchar of an odd length", Variant(231, CharProperties(6, kLatin1), {'a', 0, 'b'})},
  };
  for (const auto& c : kMalformed) {
    SCOPED_TRACE(c.name);
    ExpectHex(c.stored);
  }
  EXPECT_TRUE(status.lines().empty()) << "a read names the columns, once";
}

// A base value that no value of its type can be is shown as a column of the
// type shows it: the stored bytes in a list cell, NULL as a literal. The
// edges of the range beside it read as values.
TEST_F(SqlVariantTest, ABaseValueOutOfItsTypesRangeIsNoValue) {
  const Bytes lastDate = {0xDA, 0xB9, 0x37};  // 9999-12-31, day 3652058 since 0001-01-01
  // 10^38 - 1 and 10^38 in 16 bytes: the same high 11 bytes
  const Bytes high = {0x22, 0x8a, 0x09, 0x7a, 0xc4, 0x86, 0x5a, 0xa8, 0x4c, 0x3b, 0x4b};
  const Bytes nines38 = Cat({0xff, 0xff, 0xff, 0xff, 0x3f}, high);
  const Bytes ten38 = Cat({0x00, 0x00, 0x00, 0x00, 0x40}, high);
  struct RangeCase {
    const char* name;
    Bytes stored;
    std::string display;  // empty: out of range
    std::string literal;
  };
  const RangeCase kCases[] = {
      {"numeric(5,0) 99999", Variant(108, {5, 0}, Cat({0x01}, Le(99999, 3))), "99999", "CAST(99999 AS numeric(5,0))"},
      {"numeric(5,0) 100000", Variant(108, {5, 0}, Cat({0x01}, Le(100000, 3))), "", ""},
      {"numeric(5,0) of sign byte 2", Variant(108, {5, 0}, Cat({0x02}, Le(12345, 2))), "", ""},
      {"decimal(38,0) 10^38 - 1", Variant(106, {38, 0}, Cat({0x00}, nines38)), "-" + std::string(38, '9'),
       "CAST(-" + std::string(38, '9') + " AS decimal(38,0))"},
      {"decimal(38,0) 10^38", Variant(106, {38, 0}, Cat({0x00}, ten38)), "", ""},
      {"date 9999-12-31", Variant(40, {}, lastDate), "9999-12-31", "CAST('9999-12-31' AS date)"},
      {"date after 9999-12-31", Variant(40, {}, {0xDB, 0xB9, 0x37}), "", ""},
      {"datetime 9999-12-31 23:59:59.997", Variant(61, {}, Cat(Le(25919999, 4), Le(2958463, 4))),
       "9999-12-31 23:59:59.997", "CAST('9999-12-31 23:59:59.997' AS datetime)"},
      {"datetime after 9999-12-31", Variant(61, {}, Cat(Le(0, 4), Le(2958464, 4))), "", ""},
      {"time(7) of a whole day", Variant(41, {7}, Le(864000000000, 5)), "", ""},
  };
  for (const RangeCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const RenderedValue display = Render(c.stored, engine::kRenderDisplay);
    const RenderedValue literal = Render(c.stored, engine::kRenderSql);
    if (c.display.empty()) {
      EXPECT_EQ(display.text, Hex(c.stored));
      EXPECT_EQ(literal.text, "NULL");
      EXPECT_EQ(display.hex, HexReason::kOutOfRange);
      EXPECT_EQ(literal.hex, HexReason::kOutOfRange);
    } else {
      EXPECT_EQ(display.text, c.display);
      EXPECT_EQ(literal.text, c.literal);
      EXPECT_EQ(display.hex, HexReason::kNone);
    }
  }
  EXPECT_TRUE(status.lines().empty()) << "a read names the columns, once";
}

// A read names the columns of such values once, beside those of compressed
// values it could not decode.
TEST_F(SqlVariantTest, TheReadNamesTheColumnsOnce) {
  engine::ObjectInfo table;
  table.name = testing_support::Utf16("settings");
  auto column = [](uint32_t id, uint8_t xtype, const char* name) {
    ColumnInfo c;
    c.hid = c.cid = id;
    c.xtype = xtype;
    c.name = testing_support::Utf16(name);
    c.type = engine::TypeNameBytes(xtype);
    return c;
  };
  table.columns = {column(1, 98, "value"), column(2, 106, "price"), column(3, 98, "previous")};
  table.columns[1].length = 9;
  table.columns[1].prec = 18;
  auto row = [](const Bytes& value, const Bytes& previous, bool compressed) {
    Row r;
    ColumnValue v;
    r.Append(v, value);
    v.columnIndex = 1;
    v.flags = compressed ? ColumnValue::kCompressed : 0;
    r.Append(v, Bytes{0x01, 0x02});
    v.flags = 0;
    v.columnIndex = 2;
    r.Append(v, previous);
    return r;
  };
  const Bytes good = Variant(56, {}, Le(7, 4));
  const Bytes cut = Variant(56, {}, Le(7, 3));
  const Bytes signTwo = Variant(108, {5, 0}, {0x02, 0x39, 0x30});
  struct Case {
    const char* name;
    std::vector<Row> rows;
    std::vector<std::string> lines;
  };
  const std::string variants = "[dbo.settings] sql_variant 值的基础类型未知或长度不符, 以十六进制显示: ";
  const Case kCases[] = {
      {"every value read", {row(good, good, false)}, {}},
      {"a cut value in two rows", {row(cut, good, false), row(cut, good, false)}, {variants + "value (sql_variant)"}},
      {"found in any order, named in column order", {row(good, {0x00, 0x01}, false), row(cut, good, false)},
       {variants + "value (sql_variant), previous (sql_variant)"}},
      {"beside an undecoded compressed value", {row(good, {0xEE}, true)},
       {"[dbo.settings] 压缩记录中的列值无法解码, 以十六进制显示: price (decimal)",
        variants + "previous (sql_variant)"}},
      {"beside a base value out of its type's range", {row(cut, signTwo, false), row(good, signTwo, false)},
       {variants + "value (sql_variant)",
        "[dbo.settings] 列值超出其类型的范围, 以十六进制显示: previous (sql_variant) 2 个"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    engine::HexShownColumns hexShown;
    for (const Row& r : c.rows) engine::RenderRowCells(task, table, r, engine::kRenderDisplay, &hexShown);
    EXPECT_EQ(engine::HexShownLines(table, hexShown, engine::kRenderDisplay), c.lines);
  }
}

// --- values kept outside the row --------------------------------------------------

struct Link {
  uint32_t page;
  uint16_t slot;
};

// A large-object data fragment holding `data`.
Bytes Fragment(const Bytes& data) {
  Bytes r = Cat({0x08, 0x00}, Le(14 + data.size(), 2));
  r.insert(r.end(), 8, 0x11);
  r.insert(r.end(), {3, 0});
  return Cat(r, data);
}
// The in-row root of a value of level 0 whose fragments are at the links in
// file 1; each link's size field says `length` (0: no length declared).
Bytes Root(const std::vector<Link>& links, uint32_t length) {
  Bytes root = {0x04, 0x00, 0x00, 0x2E, 0x01, 0x00, 0x00, 0x00, 0x1F, 0x70, 0x00, 0x00};
  for (const Link& l : links) root = Cat(Cat(Cat(Cat(root, Le(length, 4)), Le(l.page, 4)), Le(1, 2)), Le(l.slot, 2));
  return root;
}

class SqlVariantOutOfRowTest : public SqlVariantTest {
 protected:
  // Data file 1 of the task: a text page of these fragments per page number.
  void Open(const std::map<uint32_t, std::vector<Bytes>>& fragments) {
    std::map<uint32_t, engine::Page> pages;
    for (const auto& [pageNo, data] : fragments) {
      testing_support::PageBuilder page;
      page.Type(engine::kTextMixPage).PageId(pageNo);
      for (const Bytes& f : data) page.AddRecord(Fragment(f));
      pages[pageNo] = page.Build();
    }
    const std::string path = dir.File("data.mdf");
    ASSERT_TRUE(testing_support::WriteDataFile(path, pages, 16));
    engine::DataFileEntry& e = task.dataFiles.emplace_back();
    ASSERT_EQ(e.file.OpenRead(path), 0);
    e.open = true;
    e.fileId = 1;
    e.size = e.file.Length();
  }
  testing_support::TempDir dir;
};

// A value longer than its row keeps is read through its in-row root, in a
// list cell as in a literal.
TEST_F(SqlVariantOutOfRowTest, IsReadThroughItsRoot) {
  const std::string text(2990, 'x');
  const Bytes value = Variant(231, CharProperties(6000, kLatin1), testing_support::Utf16(text));
  const Bytes head(value.begin(), value.begin() + 4000);
  const Bytes tail(value.begin() + 4000, value.end());
  const Bytes cut = Variant(56, {}, Le(7, 3));
  ASSERT_NO_FATAL_FAILURE(Open({{10, {head}}, {11, {tail, cut}}}));
  const Bytes root = Root({{10, 0}, {11, 0}}, static_cast<uint32_t>(value.size()));
  task.settings.lobChunkLimit = 1000;  // the value takes several passes
  EXPECT_EQ(Render(root, engine::kRenderDisplay, true).text, text);
  EXPECT_EQ(Render(root, engine::kRenderSql, true).text, "CAST(N'" + text + "' AS nvarchar(3000))");
  EXPECT_TRUE(status.lines().empty());
  // Read whole, a value cut short is as one kept in the row.
  const RenderedValue r = Render(Root({{11, 1}}, 5), engine::kRenderDisplay, true);
  EXPECT_EQ(r.text, "0x3801070000");
  EXPECT_EQ(r.hex, HexReason::kVariant);
}

// A value that cannot be read whole shows the root its row holds, and the
// read says why, naming the value.
TEST_F(SqlVariantOutOfRowTest, AValueThatCannotBeReadShowsItsRoot) {
  ASSERT_NO_FATAL_FAILURE(Open({{10, {Variant(56, {}, Le(7, 4)), Bytes(6000, 0x41)}}, {11, {Bytes(2100, 0x42)}}}));
  struct Case {
    const char* name;
    Bytes root;
    std::string line;
  };
  const Case kCases[] = {
      {"a fragment that is not there", Root({{10, 7}}, 6), "读取大数据失败 -> [t][v] 81920"},
      {"more than a sql_variant holds", Root({{10, 1}, {11, 0}}, 0), "读取大数据失败 -> [t][v], 超过 8016 字节"},
      {"a root that declares more", Root({{10, 0}}, 8017), "读取大数据失败 -> [t][v], 超过 8016 字节"},
      {"a pointer too short for a root", Bytes(20, 0x04), "读取大数据失败 -> [t][v], 指针无效 (20 字节)"},
      {"a pointer the record could not hold", {}, "读取大数据失败 -> [t][v], 指针无效 (0 字节)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (engine::RenderMode mode : {engine::kRenderDisplay, engine::kRenderSql}) {
      status.Clear();
      const RenderedValue r = Render(c.root, mode, true);
      EXPECT_EQ(r.text, mode == engine::kRenderSql ? "'" + Hex(c.root) + "'" : Hex(c.root));
      EXPECT_EQ(r.hex, HexReason::kNone) << "the read's line names it";
      EXPECT_EQ(status.Errors(), std::vector<std::string>{c.line});
    }
  }
}

}  // namespace

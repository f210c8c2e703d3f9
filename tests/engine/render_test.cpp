// Value rendering: every fixed-size type in display, SQL-literal and raw mode,
// empty and cut values, boundaries, compressed-record integers, NULL.
//
// Expected texts are worked out by hand from the stored formats and from
// SQL Server's documented ranges (datetime 1753-01-01 .. 9999-12-31 is days
// -53690 .. 2958463; date 9999-12-31 is day 3652058; smalldatetime ends at
// 2079-06-06 = day 65535; 2000-01-01 is datetime day 36524 and date day 730119).
#include "engine/render.h"

#include <gtest/gtest.h>

#include <bit>
#include <algorithm>
#include <clocale>
#include <cstring>
#include <limits>
#include <locale>
#include <string>
#include <vector>

#include "engine/task_context.h"
#include "engine/types.h"
#include "platform/text.h"
#include "support/file_contents.h"
#include "support/page_builder.h"

namespace {

using engine::ColumnInfo;
using engine::ColumnValue;
using testing_support::Bytes;
using testing_support::Cat;
using testing_support::Le;

// Flag for values taken from a compressed (CD) record. Cases pass it to switch integers, dates and
// bits to their compressed encodings.
constexpr uint8_t kCd = ColumnValue::kCompressed;

// Builds a column of type xtype. `length` is the storage length, `prec` and `scale` serve the
// decimal and time types, and `bitpos` picks the bit of a bit column. All other fields keep their
// defaults.
ColumnInfo Col(uint8_t xtype, uint16_t length = 0, uint8_t prec = 0, uint8_t scale = 0, uint8_t bitpos = 0) {
  ColumnInfo c;
  c.xtype = xtype;
  c.length = length;
  c.prec = prec;
  c.scale = scale;
  c.bitposleaf = bitpos;
  return c;
}

// A datetime: ticks of 1/300 s, then days since 1900-01-01.
Bytes DateTime(int32_t ticks, int32_t days) {
  // Each half is a 4-byte little-endian word. A negative tick or day count goes in as its two's
  // complement through the uint32 cast, so days -1 becomes FF FF FF FF.
  return Cat(Le(static_cast<uint32_t>(ticks), 4), Le(static_cast<uint32_t>(days), 4));
}
// The value's IEEE bit pattern, stored little-endian.
Bytes F32(float v) { return Le(std::bit_cast<uint32_t>(v), 4); }
Bytes F64(double v) { return Le(std::bit_cast<uint64_t>(v), 8); }
// One byte per char, with no code page applied.
Bytes Ascii(const std::string& s) { return Bytes(s.begin(), s.end()); }

// One value checked in every mode. `display` is also the expected raw text, `sql` is the literal
// text, and `flags` is the value's flag byte.
struct Case {
  const char* name;
  ColumnInfo column;
  Bytes bytes;
  std::string display;
  std::string sql;  // SQL-literal text
  uint8_t flags = 0;
};

class RenderTest : public ::testing::Test {
 protected:
  // Wraps the bytes in a one-value row under a table named "t" and renders that value. Every value
  // rendered through here is expected to come back with flag 0.
  engine::RenderedValue Rendered(const ColumnInfo& column, const Bytes& bytes, engine::RenderMode mode,
                                 uint8_t flags = 0) {
    engine::Row row;
    ColumnValue v;
    v.flags = flags;
    row.Append(v, bytes);
    engine::RenderedValue r = engine::RenderColumnValue(task_, column, row, row.values[0], "t", mode);
    EXPECT_EQ(r.flag, 0);
    return r;
  }
  std::string Render(const ColumnInfo& column, const Bytes& bytes, engine::RenderMode mode, uint8_t flags = 0) {
    return Rendered(column, bytes, mode, flags).text;
  }

  // Renders each case in display, literal and raw mode, so one table row checks all three.
  void Check(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c) {
      SCOPED_TRACE(c->name);
      EXPECT_EQ(Render(c->column, c->bytes, engine::kRenderDisplay, c->flags), c->display);
      EXPECT_EQ(Render(c->column, c->bytes, engine::kRenderSql, c->flags), c->sql);
      // Raw mode renders fixed-size values as for display.
      EXPECT_EQ(Render(c->column, c->bytes, engine::kRenderRaw, c->flags), c->display);
    }
  }
  // Deduces the table length, so callers pass the array itself.
  template <size_t N>
  void Check(const Case (&cases)[N]) {
    Check(cases, cases + N);
  }

  // One context shared by every render of a test.
  engine::CTaskContext task_;
};

TEST_F(RenderTest, NullIsDecidedByTheNullFlag) {
  ColumnInfo nullableInt = Col(56);
  ColumnInfo notNullInt = Col(56);
  // Status 1 marks this column NOT NULL.
  notNullInt.status = 1;
  ColumnInfo nullableChar = Col(175, 10);
  ColumnInfo nullableBinary = Col(173, 4);
  ColumnInfo nullableDate = Col(40);

  EXPECT_EQ(Render(nullableInt, {}, engine::kRenderDisplay, ColumnValue::kNull), "NULL");
  EXPECT_EQ(Render(nullableInt, {}, engine::kRenderSql, ColumnValue::kNull), "NULL");
  // A NULL in a NOT NULL column (damaged record) is still NULL, not 0.
  EXPECT_EQ(Render(notNullInt, {}, engine::kRenderDisplay, ColumnValue::kNull), "NULL");
  // Empty values that are not NULL keep their type's empty text, nullable or not.
  EXPECT_EQ(Render(nullableInt, {}, engine::kRenderDisplay), "0");
  // The empty text follows the type, not nullability: 0 for int, no characters for char, and a
  // bare 0x prefix for binary.
  EXPECT_EQ(Render(notNullInt, {}, engine::kRenderDisplay), "0");
  EXPECT_EQ(Render(nullableChar, {}, engine::kRenderDisplay), "");
  EXPECT_EQ(Render(nullableChar, {}, engine::kRenderSql), "''");
  EXPECT_EQ(Render(nullableBinary, {}, engine::kRenderDisplay), "0x");
  // An empty date is no date: as a literal, NULL.
  EXPECT_EQ(Render(nullableDate, {}, engine::kRenderSql), "NULL");
  // Bytes present under a NULL flag are ignored.
  EXPECT_EQ(Render(nullableInt, {1, 0, 0, 0}, engine::kRenderDisplay, ColumnValue::kNull), "NULL");
}

// A type code the renderer does not handle, 200 or 0, gives empty text in any mode, yet a NULL
// flag still shows NULL.
TEST_F(RenderTest, UnknownTypesRenderEmptyText) {
  EXPECT_EQ(Render(Col(200), {1, 2, 3}, engine::kRenderDisplay), "");
  EXPECT_EQ(Render(Col(0), {1}, engine::kRenderSql), "");
  EXPECT_EQ(Render(Col(200), {}, engine::kRenderDisplay, ColumnValue::kNull), "NULL");
}

// The cells of a row, as the record view and kxd-inspect show them: one per
// value under the headers of the usable columns.
TEST_F(RenderTest, RowCellsStandUnderTheUsableColumns) {
  engine::ObjectInfo table;
  table.name = testing_support::Utf16("t");
  // UsableColumnNames drops the default-built middle entry, so cells line up with "id" and "code"
  // only.
  table.columns = {Col(56), ColumnInfo{}, Col(175, 3)};  // the middle slot holds no column
  table.columns[0].type = testing_support::Utf16("int");
  table.columns[0].name = testing_support::Utf16("id");
  table.columns[2].type = testing_support::Utf16("char");
  table.columns[2].name = testing_support::Utf16("code");
  EXPECT_EQ(engine::UsableColumnNames(table), (std::vector<std::string>{"id", "code"}));
  // Builds a value that names its column by index into table.columns. Index 1 is the unusable
  // slot.
  auto value = [](uint32_t columnIndex, uint8_t flags = 0) {
    ColumnValue v;
    v.columnIndex = columnIndex;
    v.flags = flags;
    return v;
  };
  struct RowCase {
    const char* name;
    std::vector<std::pair<ColumnValue, Bytes>> values;
    std::vector<std::string> cells;
  };
  // Cells follow the values in order and stop at the number of usable columns. A value naming
  // column 3, past the three entries, still takes a cell but renders empty.
  const RowCase kCases[] = {
      {"a value per usable column", {{value(0), Le(7, 4)}, {value(2), Ascii("abc")}}, {"7", "abc"}},
      {"NULL", {{value(0, ColumnValue::kNull), {}}, {value(2), Ascii("abc")}}, {"NULL", "abc"}},
      {"a column index outside the definition is an empty cell, not NULL",
       {{value(0), Le(7, 4)}, {value(3), Ascii("abc")}}, {"7", ""}},
      {"no more cells than usable columns",
       {{value(0), Le(7, 4)}, {value(2), Ascii("abc")}, {value(2), Ascii("xyz")}}, {"7", "abc"}},
      {"no values", {}, {}},
  };
  for (const RowCase& c : kCases) {
    SCOPED_TRACE(c.name);
    engine::Row row;
    for (const auto& [v, bytes] : c.values) row.Append(v, bytes);
    EXPECT_EQ(engine::RenderRowCells(task_, table, row, engine::kRenderDisplay), c.cells);
  }
}

// Both values below reach past the 4 bytes the row holds, and each must render as its type's empty
// text.
TEST_F(RenderTest, ValueBytesOutsideTheRowCountAsEmpty) {
  engine::Row row;
  row.Append(ColumnValue{}, Bytes{1, 0, 0, 0});
  ColumnValue broken = row.values[0];
  // Offset 2 with length 4 covers bytes 2 to 5 of a 4-byte row.
  broken.offset = 2;  // runs two bytes past the row's data
  EXPECT_EQ(engine::RenderColumnValue(task_, Col(56), row, broken, "t", engine::kRenderDisplay).text, "0");
  // An offset at the top of the 32-bit range with length 2 must also count as outside, giving the
  // empty guid text 0x.
  broken.offset = 0xFFFFFFFF;
  broken.length = 2;
  EXPECT_EQ(engine::RenderColumnValue(task_, Col(36), row, broken, "t", engine::kRenderDisplay).text, "0x");
}

// Worked example: 78 56 34 12 read little-endian is 0x12345678 = 305419896. The cases fix the
// length rules. tinyint reads byte 0 of any nonempty value, and bigint reads the first 8 of 9
// bytes. smallint needs exactly 2 bytes and int exactly 4, otherwise the text is 0.
TEST_F(RenderTest, Integers) {
  const Case cases[] = {
      {"tinyint 255", Col(48), {0xFF}, "255", "255"},
      {"tinyint 0", Col(48), {0x00}, "0", "0"},
      {"tinyint reads byte 0 of a longer value", Col(48), {0x05, 0x06}, "5", "5"},
      {"tinyint empty", Col(48), {}, "0", "0"},
      {"smallint -32768", Col(52), {0x00, 0x80}, "-32768", "-32768"},
      {"smallint 32767", Col(52), {0xFF, 0x7F}, "32767", "32767"},
      {"smallint -1", Col(52), {0xFF, 0xFF}, "-1", "-1"},
      {"smallint 1 byte", Col(52), {0x05}, "0", "0"},
      {"smallint 3 bytes", Col(52), {0x05, 0, 0}, "0", "0"},
      {"smallint empty", Col(52), {}, "0", "0"},
      {"int -1", Col(56), {0xFF, 0xFF, 0xFF, 0xFF}, "-1", "-1"},
      {"int min", Col(56), {0x00, 0x00, 0x00, 0x80}, "-2147483648", "-2147483648"},
      {"int max", Col(56), {0xFF, 0xFF, 0xFF, 0x7F}, "2147483647", "2147483647"},
      {"int 305419896", Col(56), {0x78, 0x56, 0x34, 0x12}, "305419896", "305419896"},
      {"int 3 bytes", Col(56), {0xFF, 0xFF, 0xFF}, "0", "0"},
      {"int 5 bytes", Col(56), {1, 0, 0, 0, 0}, "0", "0"},
      {"bigint min", Col(127), Le(0x8000000000000000ull, 8), "-9223372036854775808", "-9223372036854775808"},
      {"bigint max", Col(127), Le(0x7FFFFFFFFFFFFFFFull, 8), "9223372036854775807", "9223372036854775807"},
      {"bigint -2", Col(127), Le(0xFFFFFFFFFFFFFFFEull, 8), "-2", "-2"},
      {"bigint reads the first 8 of 9 bytes", Col(127), Cat(Le(42, 8), {0xFF}), "42", "42"},
      {"bigint 7 bytes", Col(127), Le(42, 7), "0", "0"},
      {"bigint empty", Col(127), {}, "0", "0"},
  };
  Check(cases);
}

// Worked examples. 80 30 39 has the top bit set, so it is 0x003039 = 12345. 00 has it clear, so it
// is 0 - 128 = -128. 7F FF is 0x7FFF - 32768 = -1. Up to 8 bytes decode whatever the column's own
// size, and 9 bytes give 0. tinyint ignores the flag and reads 0x81 as 129.
TEST_F(RenderTest, CompressedIntegers) {
  // Big-endian; top bit set: 0 or more; clear: minus 2^(8n-1).
  const Case cases[] = {
      {"0x81 is 1", Col(56), {0x81}, "1", "1", kCd},
      {"0x80 is 0", Col(56), {0x80}, "0", "0", kCd},
      {"0x7F is -1", Col(56), {0x7F}, "-1", "-1", kCd},
      {"0x00 is -128", Col(56), {0x00}, "-128", "-128", kCd},
      {"7F FF is -1", Col(56), {0x7F, 0xFF}, "-1", "-1", kCd},
      {"80 00 is 0", Col(56), {0x80, 0x00}, "0", "0", kCd},
      {"81 00 is 256", Col(52), {0x81, 0x00}, "256", "256", kCd},
      {"3-byte smallint value from a CD record", Col(52), {0x80, 0x30, 0x39}, "12345", "12345", kCd},
      {"int 80 01 00 00", Col(56), {0x80, 0x01, 0x00, 0x00}, "65536", "65536", kCd},
      {"int min in 4 bytes", Col(56), {0x00, 0x00, 0x00, 0x00}, "-2147483648", "-2147483648", kCd},
      {"bigint min in 8 bytes", Col(127), Le(0, 8), "-9223372036854775808", "-9223372036854775808", kCd},
      {"bigint max in 8 bytes", Col(127), Le(0xFFFFFFFFFFFFFFFFull, 8), "9223372036854775807",
       "9223372036854775807", kCd},
      {"bigint 1 byte", Col(127), {0x85}, "5", "5", kCd},
      {"9 bytes are no integer", Col(127), Le(0xFFFFFFFFFFFFFFFFull, 9), "0", "0", kCd},
      {"no bytes", Col(56), {}, "0", "0", kCd},
      {"tinyint is stored plain", Col(48), {0x81}, "129", "129", kCd},
  };
  Check(cases);
}

// money is a signed count of ten-thousandths shown with four decimals: 199900 / 10000 gives
// 19.9900, and all-ones bytes are -1, so -0.0001. The extreme values keep all 19 digits. An empty
// value renders as 0 with no decimals, while a value of the wrong length renders as 0.0000.
// Compressed money reads its integer as in CompressedIntegers: 80 30 39 is 12345, so 1.2345.
TEST_F(RenderTest, Money) {
  const Case cases[] = {
      {"money 1234.5678", Col(60), Le(12345678, 8), "1234.5678", "1234.5678"},
      {"money -1234.5678", Col(60), Le(static_cast<uint64_t>(-12345678), 8), "-1234.5678", "-1234.5678"},
      {"money -0.0001", Col(60), Le(0xFFFFFFFFFFFFFFFFull, 8), "-0.0001", "-0.0001"},
      {"money 19.99", Col(60), Le(199900, 8), "19.9900", "19.9900"},
      {"money 0", Col(60), Le(0, 8), "0.0000", "0.0000"},
      {"money max keeps every digit", Col(60), Le(0x7FFFFFFFFFFFFFFFull, 8), "922337203685477.5807",
       "922337203685477.5807"},
      {"money min keeps every digit", Col(60), Le(0x8000000000000000ull, 8), "-922337203685477.5808",
       "-922337203685477.5808"},
      {"money 5 bytes", Col(60), Le(12345678, 5), "0.0000", "0.0000"},
      {"money empty", Col(60), {}, "0", "0"},
      {"money CD 1", Col(60), {0x81}, "0.0001", "0.0001", kCd},
      {"money CD -1", Col(60), {0x7F}, "-0.0001", "-0.0001", kCd},
      {"money CD 12345", Col(60), {0x80, 0x30, 0x39}, "1.2345", "1.2345", kCd},
      {"smallmoney 1234.5678", Col(122), Le(12345678, 4), "1234.5678", "1234.5678"},
      {"smallmoney max", Col(122), Le(0x7FFFFFFF, 4), "214748.3647", "214748.3647"},
      {"smallmoney min", Col(122), Le(0x80000000, 4), "-214748.3648", "-214748.3648"},
      {"smallmoney -2.5", Col(122), Le(static_cast<uint32_t>(-25000), 4), "-2.5000", "-2.5000"},
      {"smallmoney 3 bytes", Col(122), Le(12345678, 3), "0.0000", "0.0000"},
      {"smallmoney empty", Col(122), {}, "0", "0"},
      {"smallmoney CD -1", Col(122), {0x7F}, "-0.0001", "-0.0001", kCd},
  };
  Check(cases);
}

// real prints six decimals unless six would show a nonzero value as zero. float drops trailing
// zeros, keeps digits past the sixth decimal and uses no exponent, so 1e20 prints all 21 digits. A
// value of the wrong length renders 0.
TEST_F(RenderTest, FloatingPoint) {
  const Case cases[] = {
      {"real 2.5", Col(59), F32(2.5f), "2.500000", "2.500000"},
      {"real -0.1", Col(59), F32(-0.1f), "-0.100000", "-0.100000"},
      {"real 0", Col(59), F32(0.0f), "0.000000", "0.000000"},
      // "%f" would give 0.000000: more decimals where six lose the value.
      {"real 1e-7", Col(59), F32(1e-7f), "0.0000001", "0.0000001"},
      {"real max", Col(59), F32(std::numeric_limits<float>::max()),
       "340282346638528859811704183484516925440.000000", "340282346638528859811704183484516925440.000000"},
      {"real 3 bytes", Col(59), Le(0x40200000, 3), "0", "0"},
      {"real empty", Col(59), {}, "0", "0"},
      {"float 2.5", Col(62), F64(2.5), "2.5", "2.5"},
      {"float 100", Col(62), F64(100.0), "100", "100"},
      {"float 2", Col(62), F64(2.0), "2", "2"},
      {"float 0", Col(62), F64(0.0), "0", "0"},
      {"float -1.5", Col(62), F64(-1.5), "-1.5", "-1.5"},
      {"float 0.1", Col(62), F64(0.1), "0.1", "0.1"},
      {"float 1e20", Col(62), F64(1e20), "100000000000000000000", "100000000000000000000"},
      // Digits beyond the sixth decimal are kept.
      {"float 1.23456789", Col(62), F64(1.23456789), "1.23456789", "1.23456789"},
      {"float 1e-7", Col(62), F64(1e-7), "0.0000001", "0.0000001"},
      {"float 7 bytes", Col(62), Le(0x4004000000000000ull, 7), "0", "0"},
      {"float empty", Col(62), {}, "0", "0"},
      // Infinities and NaN: ValuesOutOfTheirTypesRange.
  };
  Check(cases);
}

// Number texts that a comma-decimal locale would change if it were consulted.
class RenderLocaleTest : public RenderTest {
 protected:
  // Every expected text uses a point and no grouping, so a text shaped by the global or C locale
  // would fail here. The decimal(9,2) value, sign 1 with magnitude 123456789, gives 1234567.89.
  void ExpectPoints() {
    EXPECT_EQ(Render(Col(62), F64(1.5), engine::kRenderDisplay), "1.5");
    EXPECT_EQ(Render(Col(62), F64(1.23456789), engine::kRenderDisplay), "1.23456789");
    EXPECT_EQ(Render(Col(59), F32(1.5f), engine::kRenderDisplay), "1.500000");
    EXPECT_EQ(Render(Col(60), Le(12345678, 8), engine::kRenderDisplay), "1234.5678");
    EXPECT_EQ(Render(Col(106, 5, 9, 2), Cat({1}, Le(123456789, 4)), engine::kRenderDisplay), "1234567.89");
    EXPECT_EQ(Render(Col(56), Le(1234567, 4), engine::kRenderDisplay), "1234567");
  }
};

TEST_F(RenderLocaleTest, GlobalLocaleWithDecimalComma) {
  // A facet with a comma decimal point and a dot thousands separator in groups of three.
  struct CommaPoint : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
  };
  // std::locale::global returns the locale it replaced. The facet is owned by the new locale, so
  // the raw new needs no delete.
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
  ExpectPoints();
  // A failing EXPECT does not leave the test, so the old global locale is put back after a failed
  // check too.
  std::locale::global(previous);
}

TEST_F(RenderLocaleTest, GermanCLocale) {
  // Copied into a string, because the pointer setlocale returns may be overwritten by its next
  // call.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  // Tries both common spellings of the German UTF-8 locale. When both fail, nothing was changed,
  // so skipping needs no restore.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr && std::setlocale(LC_ALL, "de_DE.utf8") == nullptr) {
    GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
  }
  ExpectPoints();
  std::setlocale(LC_ALL, before.c_str());
}

// Worked example: sign 1 and magnitude 12345 at scale 2 give 123.45, and sign 0 gives -123.45.
// Zero prints as 0 whatever its sign, while 1250 keeps its trailing zero as 12.50. A value shorter
// than the column takes its missing high magnitude bytes as 0, so 1, 39, 30 is 0x3039 = 12345, but
// a value of 2 bytes or fewer renders 0. Column length 2 leaves one magnitude byte, 0x39 = 57, so
// scale 1 gives 5.7. The 2^64 case puts a 1 in magnitude byte 8: 18446744073709551616 at scale 4
// is 1844674407370955.1616.
TEST_F(RenderTest, Decimal) {
  // Sign byte (1 positive, 0 negative), then the magnitude; the column's
  // storage length says how many magnitude bytes there are.
  const Case cases[] = {
      {"decimal(5,2) 123.45", Col(106, 5, 5, 2), Cat({1}, Le(12345, 4)), "123.45", "123.45"},
      {"decimal(5,2) -123.45", Col(106, 5, 5, 2), Cat({0}, Le(12345, 4)), "-123.45", "-123.45"},
      {"decimal(5,2) 12.50 keeps its zero", Col(106, 5, 5, 2), Cat({1}, Le(1250, 4)), "12.50", "12.50"},
      {"decimal(5,2) 0.05", Col(106, 5, 5, 2), Cat({1}, Le(5, 4)), "0.05", "0.05"},
      {"decimal(5,2) -0.05", Col(106, 5, 5, 2), Cat({0}, Le(5, 4)), "-0.05", "-0.05"},
      {"decimal(5,2) zero", Col(106, 5, 5, 2), Cat({1}, Le(0, 4)), "0", "0"},
      {"decimal(5,2) negative zero", Col(106, 5, 5, 2), Cat({0}, Le(0, 4)), "0", "0"},
      {"decimal(5,0) 12345", Col(106, 5, 5, 0), Cat({1}, Le(12345, 4)), "12345", "12345"},
      // Precision equal to scale: every digit after the point.
      {"decimal(2,2) 0.45", Col(106, 5, 2, 2), Cat({1}, Le(45, 4)), "0.45", "0.45"},
      {"decimal(5,5) -0.12345", Col(106, 5, 5, 5), Cat({0}, Le(12345, 4)), "-0.12345", "-0.12345"},
      // Beyond the 53 bits of a double: every digit exact.
      {"decimal(18,2) 18 digits", Col(106, 9, 18, 2),
       Bytes{1, 0x4E, 0xF3, 0x30, 0xA6, 0x4B, 0x9B, 0xB6, 0x01}, "1234567890123456.78", "1234567890123456.78"},
      // 10^38 - 1 needs all 16 magnitude bytes.
      {"decimal(38,0) max", Col(106, 17, 38, 0),
       Bytes{1, 0xff, 0xff, 0xff, 0xff, 0x3f, 0x22, 0x8a, 0x09, 0x7a, 0xc4, 0x86, 0x5a, 0xa8, 0x4c, 0x3b, 0x4b},
       "99999999999999999999999999999999999999", "99999999999999999999999999999999999999"},
      {"decimal(38,10) min", Col(106, 17, 38, 10),
       Bytes{0, 0xff, 0xff, 0xff, 0xff, 0x3f, 0x22, 0x8a, 0x09, 0x7a, 0xc4, 0x86, 0x5a, 0xa8, 0x4c, 0x3b, 0x4b},
       "-9999999999999999999999999999.9999999999", "-9999999999999999999999999999.9999999999"},
      {"decimal(20,0) 10^19", Col(106, 13, 20, 0), Bytes{1, 0x00, 0x00, 0xE8, 0x89, 0x04, 0x23, 0xC7, 0x8A, 0, 0, 0, 0},
       "10000000000000000000", "10000000000000000000"},
      {"decimal(20,4) 2^64 past the low 64 bits", Col(106, 13, 20, 4), Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},
       "1844674407370955.1616", "1844674407370955.1616"},
      {"numeric(9,3) 1.5", Col(108, 5, 9, 3), Cat({1}, Le(1500, 4)), "1.500", "1.500"},
      {"value shorter than the column: missing bytes are 0", Col(106, 5, 5, 2), Bytes{1, 0x39, 0x30}, "123.45",
       "123.45"},
      {"2 bytes", Col(106, 5, 5, 2), Bytes{1, 0x39}, "0", "0"},
      {"1 byte", Col(106, 5, 5, 2), Bytes{1}, "0", "0"},
      {"empty", Col(106, 5, 5, 2), {}, "0", "0"},
      {"column length 2 reads one magnitude byte", Col(106, 2, 5, 1), Bytes{1, 0x39, 0x30}, "5.7", "5.7"},
      {"column length 0 reads no magnitude", Col(106, 0, 5, 2), Cat({1}, Le(12345, 4)), "0", "0"},
  };
  Check(cases);
}

// With sign 1 or 0, the magnitude is printed at the given scale, and scale 3 pads 7 to 0.007. Sign
// 3 gives 0, and so does 12345 when the first argument is 4 instead of 5.
TEST_F(RenderTest, DecimalToText) {
  EXPECT_EQ(engine::DecimalToText(5, 1, 12345, 2), "123.45");
  EXPECT_EQ(engine::DecimalToText(5, 0, 12345, 0), "-12345");
  EXPECT_EQ(engine::DecimalToText(4, 1, 12345, 0), "0");
  EXPECT_EQ(engine::DecimalToText(3, 1, 7, 3), "0.007");
  EXPECT_EQ(engine::DecimalToText(5, 3, 7, 0), "0");
}

// sql_variant values: tests/engine/sql_variant_test.cpp.
TEST_F(RenderTest, Bits) {
  // bitposleaf selects the bit, counted from the least significant, so 0x05 has bits 0 and 2 set.
  // A position of 8 or more lies past the byte and gives 0. In a compressed record the value byte
  // itself is 1 for true, whatever the position.
  const Case cases[] = {
      {"bit 0 of 0x05", Col(104, 1, 0, 0, 0), {0x05}, "1", "1"},
      {"bit 1 of 0x05", Col(104, 1, 0, 0, 1), {0x05}, "0", "0"},
      {"bit 2 of 0x05", Col(104, 1, 0, 0, 2), {0x05}, "1", "1"},
      {"bit 7 of 0x80", Col(104, 1, 0, 0, 7), {0x80}, "1", "1"},
      {"bit 7 of 0x7F", Col(104, 1, 0, 0, 7), {0x7F}, "0", "0"},
      {"bit position past the byte", Col(104, 1, 0, 0, 8), {0xFF}, "0", "0"},
      {"bit position 200", Col(104, 1, 0, 0, 200), {0xFF}, "0", "0"},
      {"bit empty", Col(104, 1, 0, 0, 3), {}, "0", "0"},
      // A compressed record stores a true bit as its own byte 1.
      {"bit true from a CD record", Col(104, 1, 0, 0, 3), {0x01}, "1", "1", kCd},
  };
  Check(cases);
}

TEST_F(RenderTest, BinaryAndGuid) {
  // A GUID takes exactly its first 16 bytes. The first 4 bytes print reversed, the next two pairs
  // each reversed, and the last 8 in stored order, so 00 01 02 03 gives 03020100. The literal
  // wraps the braced GUID in quotes. Fewer than 16 bytes fall back to hex of what is there. An
  // empty timestamp renders 0x00, unlike an empty binary's 0x.
  const Case cases[] = {
      {"binary", Col(173, 3), {0x00, 0xFF, 0x1A}, "0x00FF1A", "0x00FF1A"},
      {"binary empty", Col(173, 3), {}, "0x", "0x"},
      {"timestamp", Col(189, 8), {0, 0, 0, 0, 0, 0, 0x07, 0xD1}, "0x00000000000007D1", "0x00000000000007D1"},
      {"timestamp empty", Col(189, 8), {}, "0x00", "0x00"},
      {"guid 00..0F", Col(36, 16), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
       "03020100-0504-0706-0809-0A0B0C0D0E0F", "'{03020100-0504-0706-0809-0A0B0C0D0E0F}'"},
      // SQL Server's documented example value 6F9619FF-8B86-D011-B42D-00C04FC964FF.
      {"guid documented example", Col(36, 16),
       {0xFF, 0x19, 0x96, 0x6F, 0x86, 0x8B, 0x11, 0xD0, 0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, 0xFF},
       "6F9619FF-8B86-D011-B42D-00C04FC964FF", "'{6F9619FF-8B86-D011-B42D-00C04FC964FF}'"},
      {"guid of 17 bytes uses the first 16", Col(36, 16),
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, "03020100-0504-0706-0809-0A0B0C0D0E0F",
       "'{03020100-0504-0706-0809-0A0B0C0D0E0F}'"},
      // Short values show what is there, never a made-up GUID.
      {"guid of 5 bytes", Col(36, 16), {1, 2, 3, 4, 5}, "0x0102030405", "0x0102030405"},
      {"guid of 15 bytes", Col(36, 16), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
       "0x000102030405060708090A0B0C0D0E", "0x000102030405060708090A0B0C0D0E"},
      {"guid empty", Col(36, 16), {}, "0x", "0x"},
  };
  Check(cases);
}

TEST_F(RenderTest, CharacterTypes) {
  // In display a zero character cuts the text. In a literal the parts around each zero are joined
  // with + CHAR(0) + or + NCHAR(0), and every single quote is doubled, including one that would
  // otherwise close the literal. For nchar, only a whole zero UTF-16 unit ends the text, an odd
  // trailing byte is dropped, and literals carry the N prefix.
  const Case cases[] = {
      // Display shows the text as stored; only the literal doubles quotes.
      {"char with a quote", Col(175, 4), Ascii("it's"), "it's", "'it''s'"},
      {"char trailing spaces stay", Col(175, 6), Ascii("ab    "), "ab    ", "'ab    '"},
      // A zero character ends a list cell (the cut is counted:
      // ZeroCharactersOfEveryTextType); a literal keeps every character.
      {"char stops at a zero byte", Col(175, 7), Ascii(std::string("abc\0def", 7)), "abc",
       "'abc' + CHAR(0) + 'def'"},
      {"char empty", Col(175, 4), {}, "", "''"},
      {"char that closes the literal", Col(175, 20), Ascii("'); DROP TABLE t; --"), "'); DROP TABLE t; --",
       "'''); DROP TABLE t; --'"},
      {"char of quotes only", Col(175, 2), Ascii("''"), "''", "''''''"},
      {"nchar with a quote", Col(239, 8), testing_support::Utf16("it's"), "it's", "N'it''s'"},
      {"nchar Chinese", Col(239, 4), Bytes{0x70, 0x65, 0x6E, 0x63}, "数据", "N'数据'"},
      {"nchar stops at a zero character", Col(239, 8), Bytes{'a', 0, 0, 0, 'b', 0}, "a", "N'a' + NCHAR(0) + N'b'"},
      {"nchar zero high byte is no terminator", Col(239, 4), Bytes{0x00, 0x4E, 'x', 0}, "一x", "N'一x'"},
      {"nchar odd last byte dropped", Col(239, 4), Bytes{'a', 0, 'b'}, "a", "N'a'"},
      {"nchar empty", Col(239, 4), {}, "", "N''"},
  };
  Check(cases);
}

TEST_F(RenderTest, CharUsesTheConfiguredCodePage) {
  // The code page setting is global, so it is saved first and put back at the end. Literal mode
  // decodes through the setting just as display does.
  const std::string previous = platform::AnsiCodePage();
  platform::SetAnsiCodePage("CP1252");
  EXPECT_EQ(Render(Col(175, 4), {'c', 'a', 'f', 0xE9}, engine::kRenderDisplay), "café");
  platform::SetAnsiCodePage("CP936");
  EXPECT_EQ(Render(Col(175, 4), {0xCA, 0xFD, 0xBE, 0xDD}, engine::kRenderSql), "'数据'");
  platform::SetAnsiCodePage(previous);
}

// A column's collation decides its code page; the setting serves columns
// without one.
TEST_F(RenderTest, CharAndVarcharUseTheirCollationsCodePage) {
  const std::string previous = platform::AnsiCodePage();
  platform::SetAnsiCodePage("CP936");
  struct Case {
    const char* name;
    uint8_t xtype;
    uint32_t collation;
    Bytes bytes;
    std::string text;
  };
  // A column's collationId picks the code page. A collation of 0, or one not known, falls back to
  // the CP936 set above, so the last two cases decode like the previous test's CP936 value. The
  // same byte 0x81 comes out differently under the two Latin1 collations.
  const Case kCases[] = {
      {"char, SQL_Latin1_General_CP1_CI_AS", 175, 0x3400D008, {'M', 0xFC, 'n'}, "Mün"},
      {"varchar, Latin1_General_CI_AS", 167, 0xD008, {'M', 0x81, 'n'}, "M\xC2\x81n"},
      {"varchar, SQL_Latin1_General_CP850_CI_AS", 167, 0x2A00D008, {'M', 0x81, 'n'}, "Mün"},
      {"char, Arabic_CI_AS", 175, 0xD001, {0xC7}, "ا"},
      {"no collation: the setting", 175, 0, {0xCA, 0xFD, 0xBE, 0xDD}, "数据"},
      {"a collation not known: the setting", 175, 0xD024, {0xCA, 0xFD, 0xBE, 0xDD}, "数据"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Length 20 covers every case's bytes.
    ColumnInfo column = Col(c.xtype, 20);
    column.collationId = c.collation;
    EXPECT_EQ(Render(column, c.bytes, engine::kRenderDisplay), c.text);
  }
  platform::SetAnsiCodePage(previous);
}

TEST_F(RenderTest, DateTime) {
  // datetime ticks are 1/300 s and milliseconds are rounded: 1 tick is 3.33 ms, shown .003, and 2
  // ticks are 6.67 ms, shown .007. Leap-day noon is 300 × 3600 × 12 = 12960000 ticks on day 36524
  // + 59. 25919999 is one tick short of 300 × 86400. A value not 8 bytes long shows its bytes in
  // display and NULL as a literal. In the compressed case, the 7-byte integer 0x008EAC0000012C
  // splits into 0x8EAC = 36524 days and 0x12C = 300 ticks.
  const Case cases[] = {
      {"1900-01-01 midnight", Col(61), DateTime(0, 0), "1900-01-01 00:00:00.000", "'1900-01-01 00:00:00.000'"},
      // Values in 1900 are real dates, not a default.
      {"1900-01-02 00:00:01", Col(61), DateTime(300, 1), "1900-01-02 00:00:01.000", "'1900-01-02 00:00:01.000'"},
      {"1900-02-28", Col(61), DateTime(0, 58), "1900-02-28 00:00:00.000", "'1900-02-28 00:00:00.000'"},
      {"1900 is no leap year", Col(61), DateTime(0, 59), "1900-03-01 00:00:00.000", "'1900-03-01 00:00:00.000'"},
      {"1 tick is .003", Col(61), DateTime(1, 36524), "2000-01-01 00:00:00.003", "'2000-01-01 00:00:00.003'"},
      {"2 ticks are .007", Col(61), DateTime(2, 36524), "2000-01-01 00:00:00.007", "'2000-01-01 00:00:00.007'"},
      {"299 ticks are .997", Col(61), DateTime(299, 36524), "2000-01-01 00:00:00.997",
       "'2000-01-01 00:00:00.997'"},
      {"300 ticks are one second", Col(61), DateTime(300, 36524), "2000-01-01 00:00:01.000",
       "'2000-01-01 00:00:01.000'"},
      {"leap day noon", Col(61), DateTime(12960000, 36583), "2000-02-29 12:00:00.000", "'2000-02-29 12:00:00.000'"},
      {"largest datetime", Col(61), DateTime(25919999, 2958463), "9999-12-31 23:59:59.997",
       "'9999-12-31 23:59:59.997'"},
      {"9999-12-31 sentinel", Col(61), DateTime(0, 2958463), "9999-12-31 00:00:00.000", "'9999-12-31 00:00:00.000'"},
      {"smallest datetime", Col(61), DateTime(0, -53690), "1753-01-01 00:00:00.000", "'1753-01-01 00:00:00.000'"},
      {"the day before 1900", Col(61), DateTime(0, -1), "1899-12-31 00:00:00.000", "'1899-12-31 00:00:00.000'"},
      // Values no datetime can hold: ValuesOutOfTheirTypesRange.
      {"7 bytes", Col(61), Le(300, 7), "0x2C010000000000", "NULL"},
      {"empty", Col(61), {}, "0x", "NULL"},
      // One CD integer: days in the high half, ticks in the low half.
      {"from a CD record", Col(61), {0x80, 0x8E, 0xAC, 0x00, 0x00, 0x01, 0x2C}, "2000-01-01 00:00:01.000",
       "'2000-01-01 00:00:01.000'", kCd},
  };
  Check(cases);
}

TEST_F(RenderTest, DateTimeToTextAndParts) {
  EXPECT_EQ(engine::DateTimeToText(300, 36524), "2000-01-01 00:00:01.000");
  EXPECT_EQ(engine::DateTimeToText(0, 0), "1900-01-01 00:00:00.000");
  EXPECT_EQ(engine::DateTimeToText(25919999, 2958463), "9999-12-31 23:59:59.997");
  // 300 × 3723 + 1 ticks is 3723 s, which is 1 h 2 min 3 s, plus one tick rounded to 3 ms. The
  // days land on 2000-02-29.
  const engine::CalendarParts p = engine::DateTimeParts(300 * 3723 + 1, 36524 + 59);
  EXPECT_EQ(p.year, 2000);
  EXPECT_EQ(p.month, 2);
  EXPECT_EQ(p.day, 29);
  EXPECT_EQ(p.hour, 1);
  EXPECT_EQ(p.minute, 2);
  EXPECT_EQ(p.second, 3);
  EXPECT_EQ(p.millisecond, 3);
  // Days go in the high 16 bits and minutes in the low 16; 61 minutes is 01:01.
  const engine::CalendarParts s = engine::SmallDateTimeParts((36524u << 16) | 61u);
  EXPECT_EQ(s.year, 2000);
  EXPECT_EQ(s.month, 1);
  EXPECT_EQ(s.day, 1);
  EXPECT_EQ(s.hour, 1);
  EXPECT_EQ(s.minute, 1);
}

TEST_F(RenderTest, DaysToDate) {
  struct DayCase {
    int32_t baseYear, days, year, month, day;
  };
  // DaysToDate works in place. `year` enters as the base year and `days` as the count from its
  // January 1; on return they hold the year and day of month, with `month` set. Century rules
  // apply: 2000 and 1600 are leap years and 2100 is not, so day 59 of 2100 is March 1.
  const DayCase cases[] = {
      {1, 0, 1, 1, 1},          {1, 59, 1, 3, 1},           {1, 365, 2, 1, 1},
      {1, 3652058, 9999, 12, 31}, {1, 693595, 1900, 1, 1},  {1, 730178, 2000, 2, 29},
      {1900, 0, 1900, 1, 1},    {1900, 36524, 2000, 1, 1},  {1900, 65535, 2079, 6, 6},
      {1900, -1, 1899, 12, 31}, {1900, -53690, 1753, 1, 1}, {2000, 59, 2000, 2, 29},
      {2000, 366, 2001, 1, 1},  {2100, 59, 2100, 3, 1},     {1600, 366, 1601, 1, 1},
  };
  for (const DayCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.baseYear << " + " << c.days);
    int32_t year = c.baseYear, days = c.days, month = 0;
    engine::DaysToDate(year, days, month);
    EXPECT_EQ(year, c.year);
    EXPECT_EQ(month, c.month);
    EXPECT_EQ(days, c.day);
  }
}

TEST_F(RenderTest, SmallDateTime) {
  // Minutes in the low half, days since 1900-01-01 in the high half.
  const Case cases[] = {
      {"2000-01-01 01:01", Col(58), {0x3D, 0x00, 0xAC, 0x8E}, "2000-01-01 01:01:00", "'2000-01-01 01:01:00'"},
      {"1900-01-01 midnight", Col(58), {0, 0, 0, 0}, "1900-01-01 00:00:00", "'1900-01-01 00:00:00'"},
      {"1900-01-02 23:59", Col(58), {0x9F, 0x05, 0x01, 0x00}, "1900-01-02 23:59:00", "'1900-01-02 23:59:00'"},
      {"largest smalldatetime", Col(58), {0x9F, 0x05, 0xFF, 0xFF}, "2079-06-06 23:59:00", "'2079-06-06 23:59:00'"},
      {"leap day", Col(58), {0x00, 0x00, 0xE7, 0x8E}, "2000-02-29 00:00:00", "'2000-02-29 00:00:00'"},
      {"3 bytes", Col(58), {0x3D, 0x00, 0xAC}, "0x3D00AC", "NULL"},
      {"empty", Col(58), {}, "0x", "NULL"},
  };
  Check(cases);
}

TEST_F(RenderTest, DateAndTime) {
  // date is a 3-byte little-endian day count from 0001-01-01: 5B 95 0A is 0x0A955B = 693595,
  // 1900-01-01. time(s) counts units of 10^-s s in 3, 4 or 5 bytes by scale. One hour in time(7)
  // is 36000000000 = 0x0861C46800, and 01:02:03.004 in time(3) is 3723004 = 0x38CEFC. datetime2 is
  // the time followed by the date. A 3-byte datetime2 is a date at midnight shown with the
  // column's 7 digits.
  const Case cases[] = {
      {"date 0001-01-01", Col(40), {0, 0, 0}, "0001-01-01", "'0001-01-01'"},
      {"date day 59", Col(40), {0x3B, 0, 0}, "0001-03-01", "'0001-03-01'"},
      {"date day 365", Col(40), {0x6D, 0x01, 0}, "0002-01-01", "'0002-01-01'"},
      {"date 1900-01-01", Col(40), {0x5B, 0x95, 0x0A}, "1900-01-01", "'1900-01-01'"},
      {"date 1900-03-01", Col(40), {0x96, 0x95, 0x0A}, "1900-03-01", "'1900-03-01'"},
      {"date 2000-02-29", Col(40), {0x42, 0x24, 0x0B}, "2000-02-29", "'2000-02-29'"},
      {"date 9999-12-31", Col(40), {0xDA, 0xB9, 0x37}, "9999-12-31", "'9999-12-31'"},
      {"date 2 bytes", Col(40), {0x5B, 0x95}, "0x5B95", "NULL"},
      {"date 4 bytes", Col(40), {0x5B, 0x95, 0x0A, 0x00}, "0x5B950A00", "NULL"},
      {"date empty", Col(40), {}, "0x", "NULL"},
      {"time(7) one hour", Col(41, 5, 16, 7), {0x00, 0x68, 0xC4, 0x61, 0x08}, "01:00:00.0000000",
       "'01:00:00.0000000'"},
      // Leading zeros of the fraction stay: .004, not .4.
      {"time(3) 01:02:03.004", Col(41, 4, 12, 3), {0xFC, 0xCE, 0x38, 0x00}, "01:02:03.004", "'01:02:03.004'"},
      {"time(7) largest", Col(41, 5, 16, 7), {0xFF, 0xBF, 0x69, 0x2A, 0xC9}, "23:59:59.9999999",
       "'23:59:59.9999999'"},
      {"time(0) has no fraction", Col(41, 3, 8, 0), {0x7F, 0x51, 0x01}, "23:59:59", "'23:59:59'"},
      {"time(1) 00:00:00.5", Col(41, 3, 10, 1), {0x05, 0, 0}, "00:00:00.5", "'00:00:00.5'"},
      {"time 9 bytes", Col(41, 5, 16, 7), Le(1, 9), "0x010000000000000000", "NULL"},
      {"time empty", Col(41, 5, 16, 7), {}, "0x", "NULL"},
      {"datetime2(7) largest", Col(42, 8, 27, 7), {0xFF, 0xBF, 0x69, 0x2A, 0xC9, 0xDA, 0xB9, 0x37},
       "9999-12-31 23:59:59.9999999", "'9999-12-31 23:59:59.9999999'"},
      {"datetime2(0) 6 bytes", Col(42, 6, 19, 0), {0x8B, 0x0E, 0x00, 0x5B, 0x95, 0x0A}, "1900-01-01 01:02:03",
       "'1900-01-01 01:02:03'"},
      {"datetime2(3) 7 bytes", Col(42, 7, 23, 3), {0xFC, 0xCE, 0x38, 0x00, 0x00, 0x00, 0x00},
       "0001-01-01 01:02:03.004", "'0001-01-01 01:02:03.004'"},
      {"datetime2 of 3 bytes is a date at midnight", Col(42, 8, 27, 7), {0x42, 0x24, 0x0B},
       "2000-02-29 00:00:00.0000000", "'2000-02-29 00:00:00.0000000'"},
      {"datetime2 2 bytes", Col(42, 8, 27, 7), {1, 2}, "0x0102", "NULL"},
      {"datetime2 9 bytes", Col(42, 8, 27, 7), Le(1, 9), "0x010000000000000000", "NULL"},
      {"datetime2 empty", Col(42, 8, 27, 7), {}, "0x", "NULL"},
  };
  Check(cases);
}

TEST_F(RenderTest, DateTimeOffset) {
  // Time, then days since 0001-01-01, both UTC; then the offset in minutes,
  // signed. The text shows the local time of the offset.
  const Case cases[] = {
      {"UTC midnight at +08:00", Col(43, 10, 34, 7),
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x24, 0x0B, 0xE0, 0x01}, "2000-01-01 08:00:00.0000000 +08:00",
       "'2000-01-01 08:00:00.0000000 +08:00'"},
      {"UTC 02:00 at -05:00 is the day before", Col(43, 10, 34, 7),
       {0x00, 0xD0, 0x88, 0xC3, 0x10, 0x07, 0x24, 0x0B, 0xD4, 0xFE}, "1999-12-31 21:00:00.0000000 -05:00",
       "'1999-12-31 21:00:00.0000000 -05:00'"},
      {"offset -00:30", Col(43, 8, 26, 0), Cat(Le(3600, 3), Cat({0x07, 0x24, 0x0B}, Le(0xFFE2, 2))),
       "2000-01-01 00:30:00 -00:30", "'2000-01-01 00:30:00 -00:30'"},
      {"offset +14:00 across a year end", Col(43, 9, 30, 3),
       Cat(Le(uint64_t{23} * 3600 * 1000 + 4, 4), Cat(Le(730118, 3), Le(840, 2))), "2000-01-01 13:00:00.004 +14:00",
       "'2000-01-01 13:00:00.004 +14:00'"},
      {"offset 0", Col(43, 8, 26, 0), Cat(Le(0, 3), Cat({0x07, 0x24, 0x0B}, Le(0, 2))), "2000-01-01 00:00:00 +00:00",
       "'2000-01-01 00:00:00 +00:00'"},
      {"4 bytes", Col(43, 10, 34, 7), {1, 2, 3, 4}, "0x01020304", "NULL"},
      {"empty", Col(43, 10, 34, 7), {}, "0x", "NULL"},
  };
  Check(cases);
}

// Each type with a range beside its edges: the last values in range render as
// values; the first ones beyond (damaged bytes) are no value of the type and
// show their bytes in a list cell, NULL as a literal (marked so that the
// read's line names their column).
TEST_F(RenderTest, ValuesOutOfTheirTypesRange) {
  const Bytes y2k = {0x07, 0x24, 0x0B};  // 2000-01-01, day 730119 since 0001-01-01
  const Bytes lastDate = {0xDA, 0xB9, 0x37};  // 9999-12-31, day 3652058
  const Bytes pastLastDate = {0xDB, 0xB9, 0x37};
  const Bytes lastTime7 = Le(863999999999, 5);  // 23:59:59.9999999
  // 86400 × 10^7 units, the first time(7) value past the range.
  const Bytes day7 = Le(864000000000, 5);       // 24:00:00, a day of time(7) units
  // decimal(p,s) holds at most p digits with a sign byte of 0 or 1, so 10000 in decimal(4,2) is
  // out and shows its bytes 0x0110270000. For datetimeoffset, the local time (UTC moved by the
  // offset) must also fall between 0001-01-01 and 9999-12-31. For example, 00:59:59.9999999 UTC on
  // 0001-01-01 at -01:00 would be a local time before the first day.
  const Case kOutOfRange[] = {
      // decimal(4,2): at most 4 digits, sign byte 0 or 1
      {"decimal(4,2) 99.99", Col(106, 5, 4, 2), Cat({1}, Le(9999, 4)), "99.99", "99.99"},
      {"decimal(4,2) -99.99", Col(106, 5, 4, 2), Cat({0}, Le(9999, 4)), "-99.99", "-99.99"},
      {"decimal(4,2) of five digits", Col(106, 5, 4, 2), Cat({1}, Le(10000, 4)), "0x0110270000", "NULL"},
      {"decimal(4,2) 99999", Col(106, 5, 4, 2), Cat({1}, Le(99999, 4)), "0x019F860100", "NULL"},
      {"decimal(4,2) 0", Col(106, 5, 4, 2), Cat({1}, Le(0, 4)), "0", "0"},
      {"sign byte 2", Col(106, 5, 4, 2), Cat({2}, Le(1050, 4)), "0x021A040000", "NULL"},
      {"sign byte 2 of zero", Col(106, 5, 4, 2), Cat({2}, Le(0, 4)), "0x0200000000", "NULL"},
      {"sign byte 0xFF", Col(106, 5, 4, 2), Cat({0xFF}, Le(1, 4)), "0xFF01000000", "NULL"},
      {"decimal(18,2) 18 nines", Col(106, 9, 18, 2), Cat({1}, Le(999999999999999999, 8)), "9999999999999999.99",
       "9999999999999999.99"},
      {"decimal(18,2) 10^18", Col(106, 9, 18, 2), Cat({1}, Le(1000000000000000000, 8)), "0x01000064A7B3B6E00D",
       "NULL"},
      {"decimal(18,2) of 8 bytes 0xFF", Col(106, 9, 18, 2), Cat({1}, Le(0xFFFFFFFFFFFFFFFF, 8)),
       "0x01FFFFFFFFFFFFFFFF", "NULL"},
      {"numeric(5,0) 99999", Col(108, 5, 5, 0), Cat({1}, Le(99999, 4)), "99999", "99999"},
      {"numeric(5,0) 100000", Col(108, 5, 5, 0), Cat({0}, Le(100000, 4)), "0x00A0860100", "NULL"},
      {"numeric(38,0) 10^38", Col(108, 17, 38, 0),
       Bytes{1, 0x00, 0x00, 0x00, 0x00, 0x40, 0x22, 0x8a, 0x09, 0x7a, 0xc4, 0x86, 0x5a, 0xa8, 0x4c, 0x3b, 0x4b},
       "0x010000000040228A097AC4865AA84C3B4B", "NULL"},
      // datetime: days -53690 .. 2958463, ticks 0 .. 25919999
      {"datetime largest", Col(61), DateTime(25919999, 2958463), "9999-12-31 23:59:59.997",
       "'9999-12-31 23:59:59.997'"},
      {"datetime tick 25920000", Col(61), DateTime(25920000, 2958463), "0x00828B017F242D00", "NULL"},
      {"datetime after 9999-12-31", Col(61), DateTime(0, 2958464), "0x0000000080242D00", "NULL"},
      {"datetime day 16777215", Col(61), DateTime(0, 16777215), "0x00000000FFFFFF00", "NULL"},
      {"datetime smallest", Col(61), DateTime(0, -53690), "1753-01-01 00:00:00.000", "'1753-01-01 00:00:00.000'"},
      {"datetime before 1753", Col(61), DateTime(0, -53691), "0x00000000452EFFFF", "NULL"},
      {"datetime negative ticks", Col(61), DateTime(-1, 36524), "0xFFFFFFFFAC8E0000", "NULL"},
      {"datetime hour 25", Col(61), DateTime(300 * 3600 * 25, 36524), "0xC0FC9B01AC8E0000", "NULL"},
      // A CD integer of days 2958464, ticks 0: the stored bytes.
      {"datetime from a CD record after 9999", Col(61), {0xAD, 0x24, 0x80, 0, 0, 0, 0}, "0xAD248000000000", "NULL",
       kCd},
      // smalldatetime: minutes 0 .. 1439; every day count of 16 bits is in range
      {"smalldatetime largest", Col(58), {0x9F, 0x05, 0xFF, 0xFF}, "2079-06-06 23:59:00", "'2079-06-06 23:59:00'"},
      {"smalldatetime minute 1440", Col(58), {0xA0, 0x05, 0xFF, 0xFF}, "0xA005FFFF", "NULL"},
      {"smalldatetime smallest", Col(58), {0, 0, 0, 0}, "1900-01-01 00:00:00", "'1900-01-01 00:00:00'"},
      {"smalldatetime negative minutes", Col(58), {0xFF, 0xFF, 0xAC, 0x8E}, "0xFFFFAC8E", "NULL"},
      // date: days 0 .. 3652058
      {"date largest", Col(40), lastDate, "9999-12-31", "'9999-12-31'"},
      {"date after 9999-12-31", Col(40), pastLastDate, "0xDBB937", "NULL"},
      {"date day 16777215", Col(40), {0xFF, 0xFF, 0xFF}, "0xFFFFFF", "NULL"},
      // time(s): below 86400 * 10^s
      {"time(7) largest", Col(41, 5, 16, 7), lastTime7, "23:59:59.9999999", "'23:59:59.9999999'"},
      {"time(7) a whole day", Col(41, 5, 16, 7), day7, "0x00C0692AC9", "NULL"},
      {"time(3) largest", Col(41, 4, 12, 3), Le(86399999, 4), "23:59:59.999", "'23:59:59.999'"},
      {"time(3) a whole day", Col(41, 4, 12, 3), Le(86400000, 4), "0x005C2605", "NULL"},
      {"time(0) largest", Col(41, 3, 8, 0), Le(86399, 3), "23:59:59", "'23:59:59'"},
      {"time(0) a whole day", Col(41, 3, 8, 0), Le(86400, 3), "0x805101", "NULL"},
      // datetime2(s): time as time(s), days as date
      {"datetime2(7) largest", Col(42, 8, 27, 7), Cat(lastTime7, lastDate), "9999-12-31 23:59:59.9999999",
       "'9999-12-31 23:59:59.9999999'"},
      {"datetime2(7) a whole day", Col(42, 8, 27, 7), Cat(day7, lastDate), "0x00C0692AC9DAB937", "NULL"},
      {"datetime2(7) after 9999-12-31", Col(42, 8, 27, 7), Cat(Le(0, 5), pastLastDate), "0x0000000000DBB937",
       "NULL"},
      {"datetime2(0) a whole day", Col(42, 6, 19, 0), Cat(Le(86400, 3), y2k), "0x80510107240B", "NULL"},
      // datetimeoffset(s): time and days as datetime2(s), offset -840 .. 840 minutes
      {"datetimeoffset(7) largest", Col(43, 10, 34, 7), Cat(Cat(lastTime7, lastDate), Le(0, 2)),
       "9999-12-31 23:59:59.9999999 +00:00", "'9999-12-31 23:59:59.9999999 +00:00'"},
      {"datetimeoffset(7) a whole day", Col(43, 10, 34, 7), Cat(Cat(day7, y2k), Le(0, 2)), "0x00C0692AC907240B0000",
       "NULL"},
      {"datetimeoffset(0) after 9999-12-31", Col(43, 8, 26, 0), Cat(Cat(Le(0, 3), pastLastDate), Le(0, 2)),
       "0x000000DBB9370000", "NULL"},
      {"datetimeoffset +14:00", Col(43, 8, 26, 0), Cat(Cat(Le(0, 3), y2k), Le(840, 2)), "2000-01-01 14:00:00 +14:00",
       "'2000-01-01 14:00:00 +14:00'"},
      {"datetimeoffset +14:01", Col(43, 8, 26, 0), Cat(Cat(Le(0, 3), y2k), Le(841, 2)), "0x00000007240B4903", "NULL"},
      {"datetimeoffset -14:00", Col(43, 8, 26, 0), Cat(Cat(Le(0, 3), y2k), Le(0xFCB8, 2)),
       "1999-12-31 10:00:00 -14:00", "'1999-12-31 10:00:00 -14:00'"},
      {"datetimeoffset -14:01", Col(43, 8, 26, 0), Cat(Cat(Le(0, 3), y2k), Le(0xFCB7, 2)), "0x00000007240BB7FC",
       "NULL"},
      {"datetimeoffset -72:00", Col(43, 8, 26, 0), Cat(Cat(Le(0, 3), y2k), Le(0xEF20, 2)), "0x00000007240B20EF",
       "NULL"},
      // datetimeoffset(s): the local time (UTC moved by the offset) as datetime2(s)
      {"datetimeoffset(7) 0001-01-01 01:00 UTC at -01:00", Col(43, 10, 34, 7),
       Cat(Cat(Le(36000000000, 5), Le(0, 3)), Le(0xFFC4, 2)), "0001-01-01 00:00:00.0000000 -01:00",
       "'0001-01-01 00:00:00.0000000 -01:00'"},
      {"datetimeoffset(7) 0001-01-01 00:59:59.9999999 UTC at -01:00", Col(43, 10, 34, 7),
       Cat(Cat(Le(35999999999, 5), Le(0, 3)), Le(0xFFC4, 2)), "0xFF67C46108000000C4FF", "NULL"},
      {"datetimeoffset(7) 0001-01-01 00:00 UTC at -01:00", Col(43, 10, 34, 7),
       {0, 0, 0, 0, 0, 0, 0, 0, 0xC4, 0xFF}, "0x0000000000000000C4FF", "NULL"},
      {"datetimeoffset(7) 9999-12-31 21:59:59.9999999 UTC at +02:00", Col(43, 10, 34, 7),
       Cat(Cat(Le(791999999999, 5), lastDate), Le(120, 2)), "9999-12-31 23:59:59.9999999 +02:00",
       "'9999-12-31 23:59:59.9999999 +02:00'"},
      {"datetimeoffset(7) 9999-12-31 23:59:59.9999999 UTC at +02:00", Col(43, 10, 34, 7),
       {0xFF, 0xBF, 0x69, 0x2A, 0xC9, 0xDA, 0xB9, 0x37, 0x78, 0x00}, "0xFFBF692AC9DAB9377800", "NULL"},
      {"datetimeoffset(0) 9999-12-31 10:00 UTC at +14:00", Col(43, 8, 26, 0),
       Cat(Cat(Le(36000, 3), lastDate), Le(840, 2)), "0xA08C00DAB9374803", "NULL"},
      // float, real: finite numbers only
      {"float largest", Col(62), F64(std::numeric_limits<double>::max()),
       "179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632766878171540458"
       "953514382464234321326889464182768467546703537516986049910576551282076245490090389328944075868508455133942304"
       "583236903222948165808559332123348274797826204144723168738177180919299881250404026184124858368",
       "179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632766878171540458"
       "953514382464234321326889464182768467546703537516986049910576551282076245490090389328944075868508455133942304"
       "583236903222948165808559332123348274797826204144723168738177180919299881250404026184124858368"},
      {"float +inf", Col(62), Le(0x7FF0000000000000ull, 8), "0x000000000000F07F", "NULL"},
      {"float -inf", Col(62), Le(0xFFF0000000000000ull, 8), "0x000000000000F0FF", "NULL"},
      {"float NaN", Col(62), Le(0x7FF8000000000000ull, 8), "0x000000000000F87F", "NULL"},
      {"real smallest", Col(59), F32(std::numeric_limits<float>::lowest()), "-340282346638528859811704183484516925440.000000",
       "-340282346638528859811704183484516925440.000000"},
      {"real +inf", Col(59), Le(0x7F800000, 4), "0x0000807F", "NULL"},
      {"real -inf", Col(59), Le(0xFF800000, 4), "0x000080FF", "NULL"},
      {"real NaN", Col(59), Le(0x7FC00000, 4), "0x0000C07F", "NULL"},
      // A compressed record keeps a zero as no bytes: the zero of the type,
      // beside a compressed value out of range.
      {"datetime from a CD record, empty", Col(61), {}, "1900-01-01 00:00:00.000", "'1900-01-01 00:00:00.000'", kCd},
      {"datetime from a CD record, 9 bytes", Col(61), Le(1, 9), "0x010000000000000000", "NULL", kCd},
      {"smalldatetime from a CD record, empty", Col(58, 4), {}, "1900-01-01 00:00:00", "'1900-01-01 00:00:00'", kCd},
      {"date from a CD record, empty", Col(40, 3), {}, "0001-01-01", "'0001-01-01'", kCd},
      {"time(7) from a CD record, empty", Col(41, 5, 16, 7), {}, "00:00:00.0000000", "'00:00:00.0000000'", kCd},
      {"datetime2(3) from a CD record, empty", Col(42, 7, 23, 3), {}, "0001-01-01 00:00:00.000",
       "'0001-01-01 00:00:00.000'", kCd},
      {"datetimeoffset(7) from a CD record, empty", Col(43, 10, 34, 7), {}, "0001-01-01 00:00:00.0000000 +00:00",
       "'0001-01-01 00:00:00.0000000 +00:00'", kCd},
      {"decimal(18,2) from a CD record, empty", Col(106, 9, 18, 2), {}, "0", "0", kCd},
      {"numeric(38,0) from a CD record, empty", Col(108, 17, 38, 0), {}, "0", "0", kCd},
      {"float from a CD record, empty", Col(62, 8), {}, "0", "0", kCd},
      {"real from a CD record, empty", Col(59, 4), {}, "0.000000", "0.000000", kCd},
  };
  Check(kOutOfRange);
  for (const Case& c : kOutOfRange) {
    SCOPED_TRACE(c.name);
    // In this table only out-of-range cases have a NULL literal, so that literal marks the cases
    // whose hex reason must be kOutOfRange in both modes. Every other case must carry kNone.
    const bool outOfRange = c.sql == "NULL";
    for (engine::RenderMode mode : {engine::kRenderDisplay, engine::kRenderSql})
      EXPECT_EQ(Rendered(c.column, c.bytes, mode, c.flags).hex,
                outOfRange ? engine::HexReason::kOutOfRange : engine::HexReason::kNone);
  }
}

// A read names the columns of values out of their types' range once, with
// how many values of each it showed so, in column order; as a read of
// literals it says they were written as NULL.
TEST_F(RenderTest, AReadCountsTheValuesOutOfRangeOfEachColumn) {
  engine::ObjectInfo table;
  table.name = testing_support::Utf16("discounts");
  // decimal(4,2), datetime and int, for discount, pubdate and qty.
  table.columns = {Col(106, 5, 4, 2), Col(61), Col(56)};
  const char* names[] = {"discount", "pubdate", "qty"};
  for (size_t i = 0; i < table.columns.size(); ++i) {
    table.columns[i].name = testing_support::Utf16(names[i]);
    // TypeNameBytes supplies the type name the line puts in parentheses.
    table.columns[i].type = engine::TypeNameBytes(table.columns[i].xtype);
  }
  // Each row gives discount and pubdate their bytes and qty the in-range int 7, with columnIndex
  // 0, 1 and 2 in order.
  auto row = [](const Bytes& discount, const Bytes& pubdate) {
    engine::Row r;
    ColumnValue v;
    for (const Bytes& bytes : {discount, pubdate, Le(7, 4)}) {
      r.Append(v, bytes);
      ++v.columnIndex;
    }
    return r;
  };
  // Sign 1 with 1050 is 10.50, in range. Sign 2 is out of range whatever the digits. Day 2958464
  // is one past the last datetime day.
  const Bytes good = Cat({1}, Le(1050, 4));
  const Bytes sign2 = Cat({2}, Le(1050, 4));
  const Bytes day = DateTime(0, 36524);
  const Bytes past = DateTime(0, 2958464);
  struct ReadCase {
    const char* name;
    std::vector<engine::Row> rows;
    std::string counts;  // what the line says after its reason; empty: no line
  };
  const ReadCase kCases[] = {
      {"every value in range", {row(good, day), row(good, day)}, ""},
      {"one column", {row(sign2, day), row(good, day), row(sign2, day)}, "discount (decimal) 2 个"},
      {"found in any order, named in column order", {row(good, past), row(sign2, past), row(good, past)},
       "discount (decimal) 1 个, pubdate (datetime) 3 个"},
  };
  for (const ReadCase& c : kCases) {
    SCOPED_TRACE(c.name);
    for (engine::RenderMode mode : {engine::kRenderDisplay, engine::kRenderSql}) {
      // A fresh tally for each mode. RenderRowCells adds to it across every row of the read.
      engine::HexShownColumns hexShown;
      for (const engine::Row& r : c.rows) engine::RenderRowCells(task_, table, r, mode, &hexShown);
      const std::string reason = mode == engine::kRenderSql ? "写为 NULL" : "以十六进制显示";
      std::vector<std::string> lines;
      // The expected line holds the bracketed schema and table name, a fixed text, the mode's
      // reason, then the counts in column order. There is no line when nothing was out of range.
      if (!c.counts.empty()) lines.push_back("[dbo.discounts] 列值超出其类型的范围, " + reason + ": " + c.counts);
      EXPECT_EQ(engine::HexShownLines(table, hexShown, mode), lines);
    }
  }
}

// A read counts the values of each column shown up to a zero character and
// names the columns in one information line; a read of literals, which keep
// every character, counts none. No line tells of hexadecimal.
TEST_F(RenderTest, AReadCountsTheValuesShownUpToAZeroOfEachColumn) {
  engine::ObjectInfo table;
  table.name = testing_support::Utf16("authors");
  // varchar(40), nchar(8) and char(5), so all three character families are counted.
  table.columns = {Col(167, 40), Col(239, 8), Col(175, 5)};
  const char* names[] = {"au_lname", "city", "zip"};
  for (size_t i = 0; i < table.columns.size(); ++i) {
    table.columns[i].name = testing_support::Utf16(names[i]);
    table.columns[i].type = engine::TypeNameBytes(table.columns[i].xtype);
  }
  auto row = [](const std::string& lname, const Bytes& city, const std::string& zip) {
    engine::Row r;
    ColumnValue v;
    for (const Bytes& bytes : {Ascii(lname), city, Ascii(zip)}) {
      r.Append(v, bytes);
      ++v.columnIndex;
    }
    return r;
  };
  // The zero at index 1 makes display show only W.
  const std::string white("W\0ite", 5);
  const Bytes oakland = testing_support::Utf16("Oakl");
  // A UTF-16 O followed by a whole zero unit, so the city is cut after O.
  const Bytes cut = {'O', 0, 0, 0, 'k', 0, 'l', 0};
  struct ReadCase {
    const char* name;
    std::vector<engine::Row> rows;
    std::vector<std::string> cells;  // of the first row
    std::string counts;  // what the line says after its reason; empty: no line
  };
  const ReadCase kCases[] = {
      {"no zero", {row("Green", oakland, "94618")}, {"Green", "Oakl", "94618"}, ""},
      {"one column", {row(white, oakland, "94025"), row("Green", oakland, "94618"), row(white, oakland, "94025")},
       {"W", "Oakl", "94025"}, "au_lname (varchar) 2 个"},
      {"found in any order, named in column order",
       {row("Green", oakland, std::string("9\0\0\0\0", 5)), row(white, cut, "94618")},
       {"Green", "Oakl", "9"}, "au_lname (varchar) 1 个, city (nchar) 1 个, zip (char) 1 个"},
  };
  for (const ReadCase& c : kCases) {
    SCOPED_TRACE(c.name);
    for (engine::RenderMode mode : {engine::kRenderDisplay, engine::kRenderSql}) {
      engine::HexShownColumns counted;
      for (const engine::Row& r : c.rows) {
        const std::vector<std::string> cells = engine::RenderRowCells(task_, table, r, mode, &counted);
        // Cells are checked only for the first row and only in display mode, where the cut
        // applies.
        if (&r == &c.rows.front() && mode == engine::kRenderDisplay) EXPECT_EQ(cells, c.cells);
      }
      // Literal mode keeps every character, so it counts nothing and expects no line.
      const bool line = mode == engine::kRenderDisplay && !c.counts.empty();
      EXPECT_EQ(engine::CutAtZeroLine(table, counted),
                line ? "[dbo.authors] 列值中含有零字符, 显示到第一个零字符为止: " + c.counts : "");
      // Zero cuts are tallied in the same structure but never yield a hexadecimal line.
      EXPECT_TRUE(engine::HexShownLines(table, counted, mode).empty());
    }
  }
}

// The pubs title BU1032 as SQL Server 2000 stored it: instpubs.sql inserts it
// with price $19.99, advance $5000.00, royalty 10, ytd_sales 4095, type
// 'business' and pubdate '06/12/91'. Its record is found by its title text;
// the fixed part (type char(12) at 4, pub_id char(4) at 16, price at 20,
// advance at 28, royalty at 36, ytd_sales at 40, pubdate at 44) is read by
// hand, so only the renderers are under test.
TEST_F(RenderTest, RealPubsTitleRecord) {
  const std::string dir = testing_support::TestDataDir();
  // Skips rather than fails when the data files are absent.
  if (dir.empty()) GTEST_SKIP() << "no real data files (testdata folder absent)";
  const Bytes file = testing_support::ReadFileBytes(dir + "/sql2000-pubs/PUBS.MDF");
  if (file.empty()) GTEST_SKIP() << "sql2000-pubs/PUBS.MDF not found";
  const std::string title = "The Busy Executive's Database Guide";
  constexpr size_t kPage = 8192;

  Bytes record;
  // Scans whole 8192-byte pages, stopping at the first page that yields the record.
  for (size_t base = 0; base + kPage <= file.size() && record.empty(); base += kPage) {
    if (file[base + 1] != 1) continue;  // data pages only
    const auto begin = file.begin() + static_cast<std::ptrdiff_t>(base);
    const auto hit = std::search(begin, begin + kPage, title.begin(), title.end());
    if (hit == begin + kPage) continue;
    const size_t at = static_cast<size_t>(hit - begin);
    // The slot count is the little-endian word at page offset 22. Slot s's entry is read backwards
    // from the page end, 2 bytes per slot.
    const size_t slots = file[base + 22] | (file[base + 23] << 8);
    for (size_t s = 0; s < slots && s < kPage / 2; ++s) {
      const size_t slotAt = base + kPage - 2 * (s + 1);
      const size_t offset = file[slotAt] | (file[slotAt + 1] << 8);
      // A slot matches when its record lies past the 96-byte page header and its 52-byte fixed
      // part ends before the title text found in the page. It must also start less than 200 bytes
      // before that text, have status byte 0x30 and have a fixed-part end of 52.
      if (offset >= 96 && offset + 52 <= at && at - offset < 200 && file[base + offset] == 0x30 &&
          file[base + offset + 2] == 52)
        record.assign(begin + static_cast<std::ptrdiff_t>(offset), begin + static_cast<std::ptrdiff_t>(offset + 52));
    }
  }
  ASSERT_FALSE(record.empty()) << "record of BU1032 not found";
  // part(from, n) copies n bytes of the fixed part, starting at offset from.
  const auto part = [&](size_t from, size_t n) { return Bytes(record.begin() + from, record.begin() + from + n); };

  // char keeps its trailing padding, money shows four decimals, and the datetime's day count with
  // zero ticks gives midnight.
  EXPECT_EQ(Render(Col(175, 12), part(4, 12), engine::kRenderDisplay), "business    ");
  EXPECT_EQ(Render(Col(175, 4), part(16, 4), engine::kRenderSql), "'1389'");
  EXPECT_EQ(Render(Col(60), part(20, 8), engine::kRenderDisplay), "19.9900");
  EXPECT_EQ(Render(Col(60), part(28, 8), engine::kRenderDisplay), "5000.0000");
  EXPECT_EQ(Render(Col(56), part(36, 4), engine::kRenderDisplay), "10");
  EXPECT_EQ(Render(Col(56), part(40, 4), engine::kRenderDisplay), "4095");
  EXPECT_EQ(Render(Col(61), part(44, 8), engine::kRenderDisplay), "1991-06-12 00:00:00.000");
}

}  // namespace

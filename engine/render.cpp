// Text of the fixed-size column types, and the dispatch of every value to the
// renderer of its system type.
//
// Stored forms of the fixed-size types (little-endian unless noted):
//
// | xtype | type             | bytes | layout                                                          |
// |-------|------------------|-------|-----------------------------------------------------------------|
// |  36   | uniqueidentifier | 16    | u32, u16, u16, then 8 single bytes                              |
// |  40   | date             | 3     | days since 0001-01-01                                           |
// |  41   | time(s)          | 3-5   | units of 10^-s second since midnight                            |
// |  42   | datetime2(s)     | 6-8   | time as above, then 3 bytes of days since 0001-01-01            |
// |  43   | datetimeoffset(s)| 8-10  | UTC time and days as datetime2, then the offset (s16, minutes)  |
// |  48   | tinyint          | 1     | unsigned                                                        |
// |  52   | smallint         | 2     | signed                                                          |
// |  56   | int              | 4     | signed                                                          |
// |  58   | smalldatetime    | 4     | u16 minutes since midnight (read signed), u16 days since 1900   |
// |  59   | real             | 4     | IEEE single                                                     |
// |  60   | money            | 8     | s64 amount in 1/10000                                           |
// |  61   | datetime         | 8     | s32 ticks of 1/300 s since midnight, s32 days since 1900-01-01  |
// |  62   | float            | 8     | IEEE double                                                     |
// | 104   | bit              | 1     | the byte shared by up to eight bit columns                      |
// | 106   | decimal(p,s)     | 5-17  | sign (1 positive, 0 negative), unsigned unscaled magnitude      |
// | 108   | numeric(p,s)     | 5-17  | as decimal                                                      |
// | 122   | smallmoney       | 4     | s32 amount in 1/10000                                           |
// | 127   | bigint           | 8     | signed                                                          |
// | 173   | binary           | n     | bytes                                                           |
// | 175   | char             | n     | ANSI text in the configured code page                           |
// | 189   | timestamp        | 8     | bytes                                                           |
// | 239   | nchar            | 2n    | UTF-16LE                                                        |
//
// Values from compressed (CD) records keep smallint, int, bigint, money,
// smallmoney and datetime in the CD integer encoding (big-endian, top bit set
// for values of 0 or more; see DecodeCdInteger; a zero is stored as no bytes),
// and a true bit as one byte 1.
// char, binary, nchar and nvarchar(n) values of CD records are turned back
// into their uncompressed bytes first; a value whose stored form cannot be
// decoded is shown as hexadecimal (UncompressCdValue, compressed_record.h).
//
// Every renderer reads only the bytes it is given and tests their number
// first; a value too short or too long for its type gives a fixed text.
//
// A char or nchar value that holds a zero character (stored by a program, or
// a damaged byte) shows in a list cell up to the first one, and is counted
// (RenderedValue::cutAtZero, CutAtZeroLine); its literal keeps every
// character (TextLiteral). The large text types do the same
// (large_value.cpp).
//
// The values each type can hold, as SQL Server's types define them. Bytes
// outside these ranges (damage) are no value of the column's type: they are
// shown as stored, "0x..." (NULL as a literal), never as a number or date
// made up from them (HexReason::kOutOfRange), nor are date and time values of
// a length no value of their type has (a decimal of a length the renderer
// does not decode keeps its fixed text):
//
// | type              | range                                                                  |
// |-------------------|------------------------------------------------------------------------|
// | decimal(p,s)      | sign byte 0 or 1; a magnitude of at most p digits                      |
// | numeric(p,s)      | as decimal                                                             |
// | datetime          | days -53690 .. 2958463 (1753-01-01 .. 9999-12-31); ticks 0 .. 25919999 |
// | smalldatetime     | days 0 .. 65535 (1900-01-01 .. 2079-06-06: any u16); minutes 0 .. 1439 |
// | date              | days 0 .. 3652058 (0001-01-01 .. 9999-12-31)                           |
// | time(s)           | a time count below 86400 * 10^s                                        |
// | datetime2(s)      | time as time(s), days as date                                          |
// | datetimeoffset(s) | time and days as datetime2(s); offset -840 .. 840 minutes (+-14:00);   |
// |                   | the local date (UTC date and time moved by the offset) as date         |
// | float, real       | a finite number (no infinity, no NaN)                                  |
#include "engine/render.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "engine/collation.h"
#include "engine/compressed_record.h"
#include "engine/large_value.h"
#include "engine/page.h"
#include "engine/sql_variant.h"
#include "engine/types.h"
#include "platform/byte_reader.h"
#include "platform/number_format.h"
#include "platform/text.h"

namespace engine {
namespace {

using Bytes = std::span<const uint8_t>;

// Texts of values that are empty, cut short or implausible.
constexpr const char* kDateTimeDefault = "1900-01-01 00:00:00.000";
constexpr const char* kSmallDateTimeDefault = "1900-01-01 00:00:00";
constexpr const char* kDateDefault = "1900-01-01";
constexpr const char* kTimeDefault = "00:00:00.0";
constexpr const char* kDateTime2Default = "1900-01-01 00:00:00.0";
constexpr const char* kDateTimeOffsetDefault = "1900-01-01 00:00:00.0 +00:00";

// The largest fraction scale of time, datetime2 and datetimeoffset.
constexpr uint8_t kMaxTimeScale = 7;

// The ranges of the date and time types (the table above).
constexpr int32_t kDateTimeFirstDay = -53690;        // 1753-01-01, in days since 1900-01-01
constexpr int32_t kDateTimeLastDay = 2958463;        // 9999-12-31
constexpr int32_t kDateTimeTicksPerDay = 300 * 86400;  // ticks of 1/300 second
constexpr uint16_t kMinutesPerDay = 24 * 60;
constexpr int32_t kDateLastDay = 3652058;            // 9999-12-31, in days since 0001-01-01
constexpr int32_t kMaxOffsetMinutes = 14 * 60;

bool FromCompressedRecord(const ColumnValue& value) { return (value.flags & ColumnValue::kCompressed) != 0; }

std::string HexText(Bytes bytes) {
  std::string out = "0x";
  platform::AppendHex(out, bytes);
  return out;
}

}  // namespace

std::string HexShownText(Bytes bytes, RenderMode mode) {
  // As a literal the bytes are quoted: a bare 0x... would be converted into
  // a wrong decimal or smalldatetime silently, a quoted one is refused by
  // every type but the character types and sql_variant.
  if (mode == kRenderSql) return "'" + HexText(bytes) + "'";
  return HexText(bytes);
}

std::string OutOfRangeText(Bytes bytes, RenderMode mode) {
  // The bytes are known to be no value of the type: a script that loads the
  // rows takes NULL, not a value converted from them.
  if (mode == kRenderSql) return "NULL";
  return HexText(bytes);
}

namespace {

// Appends `v` in decimal, zero-padded to at least `width` digits.
void AppendPadded(std::string& out, uint64_t v, int width) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  const int digits = static_cast<int>(r.ptr - buf);
  if (digits < width) out.append(static_cast<size_t>(width - digits), '0');
  out.append(buf, r.ptr);
}

void AppendSignedPadded(std::string& out, int64_t v, int width) {
  if (v < 0) {
    out.push_back('-');
    AppendPadded(out, 0 - static_cast<uint64_t>(v), width);
  } else {
    AppendPadded(out, static_cast<uint64_t>(v), width);
  }
}

// "yyyy-mm-dd"
void AppendDate(std::string& out, int32_t year, int32_t month, int32_t day) {
  AppendSignedPadded(out, year, 4);
  out.push_back('-');
  AppendSignedPadded(out, month, 2);
  out.push_back('-');
  AppendSignedPadded(out, day, 2);
}

std::string Quoted(std::string text, RenderMode mode) {
  if (mode != kRenderSql) return text;
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('\'');
  out += text;
  out.push_back('\'');
  return out;
}

// Doubles every single quote, the only escape a quoted T-SQL literal needs.
std::string DoubleQuotes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  return out;
}

// The CD integer encoding of compressed records: the n bytes (1 to 8) as a
// big-endian number; with its top bit set the value is that number without
// the bit (0 or more), else the number minus 2^(8n - 1) (negative).
// No bytes, or more than 8, is not an integer of any of our types.
std::optional<int64_t> DecodeCdInteger(Bytes bytes) {
  if (bytes.empty() || bytes.size() > 8) return std::nullopt;
  uint64_t v = 0;
  for (uint8_t b : bytes) v = (v << 8) | b;
  const uint64_t top = uint64_t{1} << (8 * bytes.size() - 1);
  if ((v & top) != 0) return static_cast<int64_t>(v & ~top);
  // v < top <= 2^63: v - top computed without leaving the signed range.
  return static_cast<int64_t>(v) - static_cast<int64_t>(top - 1) - 1;
}

std::string CdIntegerText(Bytes bytes) {
  std::optional<int64_t> v = DecodeCdInteger(bytes);
  return v ? platform::FormatInt(*v) : std::string("0");
}

// "%.4f" of amount / 10000, computed exactly: the whole money range keeps
// every digit (a double would round amounts above some 900 billion).
std::string MoneyText(int64_t amount) {
  std::string out;
  const uint64_t magnitude = amount < 0 ? 0 - static_cast<uint64_t>(amount) : static_cast<uint64_t>(amount);
  if (amount < 0) out.push_back('-');
  out += platform::FormatUInt(magnitude / 10000);
  out.push_back('.');
  AppendPadded(out, magnitude % 10000, 4);
  return out;
}

// A datetime or smalldatetime that no such column can hold (damaged bytes).
bool PlausibleDateTime(const CalendarParts& p) {
  return p.year >= 1753 && p.year <= 9999 && static_cast<uint32_t>(p.hour) <= 24 &&
         static_cast<uint32_t>(p.minute) <= 60 && static_cast<uint32_t>(p.second) < 60 &&
         static_cast<uint32_t>(p.millisecond) < 1000;
}

uint64_t LoadUnsignedLe(Bytes bytes) {
  uint64_t v = 0;
  for (size_t i = bytes.size(); i-- > 0;) v = (v << 8) | bytes[i];
  return v;
}

uint64_t PowerOfTen(uint8_t exponent) {
  uint64_t v = 1;
  for (uint8_t i = 0; i < exponent; ++i) v *= 10;
  return v;
}

uint8_t TimeScale(const ColumnInfo& column) { return column.scale > kMaxTimeScale ? kMaxTimeScale : column.scale; }

uint64_t UnitsPerDay(uint8_t scale) { return 86400 * PowerOfTen(scale); }

// Where the parts of a time, datetime2 or datetimeoffset value lie: the time
// count first, then `dateBytes` of days since 0001-01-01, then `offsetBytes`
// of the offset in minutes (signed); a value of fewer than `minBytes` or
// more than `maxBytes` bytes is not decoded. (At most 8 time bytes fit the
// arithmetic; real values have 3 to 5.)
struct TimeLayout {
  size_t dateBytes;
  size_t offsetBytes;
  size_t minBytes;
  size_t maxBytes;
};
constexpr TimeLayout kTimeLayout{0, 0, 1, 8};
constexpr TimeLayout kDateTime2Layout{3, 0, 3, 8};
constexpr TimeLayout kDateTimeOffsetLayout{3, 2, 5, 13};

struct TimeValue {
  uint64_t timeCount = 0;
  int32_t dayCount = 0;  // 0 for time
  int32_t offset = 0;    // minutes; 0 but for datetimeoffset
};

std::optional<TimeValue> SplitTimeValue(Bytes bytes, const TimeLayout& layout) {
  const size_t n = bytes.size();
  if (n < layout.minBytes || n > layout.maxBytes) return std::nullopt;
  const size_t timeBytes = n - layout.dateBytes - layout.offsetBytes;
  TimeValue v;
  v.timeCount = LoadUnsignedLe(bytes.first(timeBytes));
  v.dayCount = static_cast<int32_t>(LoadUnsignedLe(bytes.subspan(timeBytes, layout.dateBytes)));
  if (layout.offsetBytes != 0) v.offset = static_cast<int16_t>(platform::LoadU16Le(bytes, n - layout.offsetBytes));
  return v;
}

// The unscaled magnitude of a decimal value: the column's storage length (5,
// 9, 13 or 17) says how many magnitude bytes follow the sign; bytes the value
// lacks count as 0.
UInt128 DecimalMagnitude(Bytes bytes, const ColumnInfo& column) {
  const size_t magnitudeBytes = column.length <= 1 ? 0 : std::min<size_t>(column.length - 1u, 16);
  UInt128 magnitude = 0;
  for (size_t i = magnitudeBytes; i-- > 0;) {
    const uint8_t b = 1 + i < bytes.size() ? bytes[1 + i] : 0;
    magnitude = (magnitude << 8) | b;
  }
  return magnitude;
}

// The two halves of a datetime value. A value of a compressed record is one
// CD integer, days in the high 32 bits and ticks in the low 32 bits (no bytes:
// the zero, 1900-01-01 00:00); other values not of 8 bytes or more have both
// halves 0.
struct DateTimeHalves {
  int32_t ticks = 0;
  int32_t days = 0;
};

DateTimeHalves DateTimeHalvesOf(const ColumnValue& value, Bytes bytes) {
  DateTimeHalves h;
  if (FromCompressedRecord(value)) {
    const uint64_t v = static_cast<uint64_t>(DecodeCdInteger(bytes).value_or(0));
    h.ticks = static_cast<int32_t>(static_cast<uint32_t>(v));
    h.days = static_cast<int32_t>(static_cast<uint32_t>(v >> 32));
  } else if (bytes.size() >= 8) {
    h.ticks = static_cast<int32_t>(platform::LoadU32Le(bytes, 0));
    h.days = static_cast<int32_t>(platform::LoadU32Le(bytes, 4));
  }
  return h;
}

// "hh:mm:ss" and, for a scale above 0, "." and the fraction with exactly
// `scale` digits, leading zeros kept (time(3) 3,723,004 is 01:02:03.004).
void AppendTimeOfDay(std::string& out, uint64_t count, uint8_t scale) {
  const uint64_t unitsPerSecond = PowerOfTen(scale);
  const uint64_t seconds = count / unitsPerSecond;
  AppendPadded(out, seconds / 3600, 2);
  out.push_back(':');
  AppendPadded(out, (seconds % 3600) / 60, 2);
  out.push_back(':');
  AppendPadded(out, seconds % 60, 2);
  if (scale > 0) {
    out.push_back('.');
    AppendPadded(out, count % unitsPerSecond, scale);
  }
}

void AppendDateFromYearOne(std::string& out, int32_t dayCount) {
  int32_t year = 1;
  int32_t day = dayCount;
  int32_t month = 1;
  DaysToDate(year, day, month);
  AppendDate(out, year, month, day);
}

std::string DecimalDigits(UInt128 v) {
  // At most 39 digits; split off 19 at a time so that the digit loop runs on
  // 64-bit numbers (a 128-bit division is a library call).
  constexpr uint64_t kChunk = 10000000000000000000ull;  // 10^19
  char buf[40];
  char* p = buf + sizeof buf;
  while (v >= kChunk) {
    uint64_t low = static_cast<uint64_t>(v % kChunk);
    v /= kChunk;
    for (int i = 0; i < 19; ++i, low /= 10) *--p = static_cast<char>('0' + low % 10);
  }
  uint64_t high = static_cast<uint64_t>(v);
  do {
    *--p = static_cast<char>('0' + high % 10);
    high /= 10;
  } while (high != 0);
  return std::string(p, buf + sizeof buf);
}

// Days since 0000-03-01 of the proleptic Gregorian calendar, shifted so that
// 1970-01-01 is 0 (the usual era-based conversion: 146097 days every 400
// years).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

}  // namespace

// --- calendar -----------------------------------------------------------------

void DaysToDate(int32_t& year, int32_t& days, int32_t& month) {
  int64_t y = 0, m = 0, d = 0;
  CivilFromDays(DaysFromCivil(year, 1, 1) + days, y, m, d);
  year = static_cast<int32_t>(y);
  month = static_cast<int32_t>(m);
  days = static_cast<int32_t>(d);
}

CalendarParts DateTimeParts(int32_t ticks, int32_t days) {
  CalendarParts p;
  p.year = 1900;
  p.day = days;
  DaysToDate(p.year, p.day, p.month);
  // Milliseconds = ticks * 10 / 3 to the nearest whole number: a third is
  // dropped, two thirds count as one more (1 tick .003, 2 ticks .007).
  const int64_t scaled = int64_t{ticks} * 10;
  int64_t total = scaled / 3;
  if (scaled % 3 == 2) ++total;
  if (scaled % 3 == -2) --total;
  p.hour = static_cast<int32_t>(total / 3600000);
  p.minute = static_cast<int32_t>((total % 3600000) / 60000);
  p.second = static_cast<int32_t>((total % 60000) / 1000);
  p.millisecond = static_cast<int32_t>(total % 1000);
  return p;
}

CalendarParts SmallDateTimeParts(uint32_t value) {
  CalendarParts p;
  p.year = 1900;
  p.day = static_cast<int32_t>(value >> 16);
  DaysToDate(p.year, p.day, p.month);
  const int32_t minutes = static_cast<int16_t>(value & 0xFFFF);
  p.hour = minutes / 60;
  p.minute = minutes % 60;
  return p;
}

std::string DateTimeToText(int32_t ticks, int32_t days) {
  const CalendarParts p = DateTimeParts(ticks, days);
  if (!PlausibleDateTime(p)) return kDateTimeDefault;
  std::string out;
  out.reserve(23);
  AppendDate(out, p.year, p.month, p.day);
  out.push_back(' ');
  AppendPadded(out, static_cast<uint32_t>(p.hour), 2);
  out.push_back(':');
  AppendPadded(out, static_cast<uint32_t>(p.minute), 2);
  out.push_back(':');
  AppendPadded(out, static_cast<uint32_t>(p.second), 2);
  out.push_back('.');
  AppendPadded(out, static_cast<uint32_t>(p.millisecond), 3);
  return out;
}

std::string DecimalToText(uint8_t precision, uint8_t sign, UInt128 magnitude, uint8_t scale) {
  if (sign > 1 || magnitude == 0) return "0";
  std::string digits = DecimalDigits(magnitude);
  // More digits than the precision allows: not a value of this column.
  if (digits.size() > precision) return "0";
  if (scale > 0) {
    if (digits.size() <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
    digits.insert(digits.size() - scale, 1, '.');
  }
  if (sign == 0) digits.insert(0, 1, '-');
  return digits;
}

// --- renderers ------------------------------------------------------------------

std::string RenderGuid(const ColumnValue&, Bytes bytes, const ColumnInfo&, RenderMode mode) {
  // A value cut short is shown as the bytes it has: a GUID made up to fill
  // the gap would be data the file never held.
  if (bytes.size() < 16) return HexText(bytes);
  std::string text;
  text.reserve(40);
  const auto hex = [&](size_t i) { platform::AppendHex(text, bytes.subspan(i, 1)); };
  for (size_t i : {3, 2, 1, 0}) hex(i);
  text.push_back('-');
  for (size_t i : {5, 4}) hex(i);
  text.push_back('-');
  for (size_t i : {7, 6}) hex(i);
  text.push_back('-');
  for (size_t i : {8, 9}) hex(i);
  text.push_back('-');
  for (size_t i = 10; i < 16; ++i) hex(i);
  if (mode == kRenderSql) return "'{" + text + "}'";
  return text;
}

std::string RenderDate(const ColumnValue&, Bytes bytes, const ColumnInfo&, RenderMode mode) {
  if (bytes.size() < 3) return Quoted(kDateDefault, mode);
  const int32_t dayCount = bytes.size() == 3 ? static_cast<int32_t>(LoadUnsignedLe(bytes)) : 0;
  std::string out;
  AppendDateFromYearOne(out, dayCount);
  return Quoted(std::move(out), mode);
}

std::string RenderTime(const ColumnValue&, Bytes bytes, const ColumnInfo& column, RenderMode mode) {
  const std::optional<TimeValue> v = SplitTimeValue(bytes, kTimeLayout);
  if (!v) return Quoted(kTimeDefault, mode);
  std::string out;
  AppendTimeOfDay(out, v->timeCount, TimeScale(column));
  return Quoted(std::move(out), mode);
}

std::string RenderDateTime2(const ColumnValue&, Bytes bytes, const ColumnInfo& column, RenderMode mode) {
  const std::optional<TimeValue> v = SplitTimeValue(bytes, kDateTime2Layout);
  if (!v) return Quoted(kDateTime2Default, mode);
  std::string out;
  AppendDateFromYearOne(out, v->dayCount);
  out.push_back(' ');
  AppendTimeOfDay(out, v->timeCount, TimeScale(column));
  return Quoted(std::move(out), mode);
}

std::string RenderDateTimeOffset(const ColumnValue&, Bytes bytes, const ColumnInfo& column, RenderMode mode) {
  const std::optional<TimeValue> v = SplitTimeValue(bytes, kDateTimeOffsetLayout);
  if (!v) return Quoted(kDateTimeOffsetDefault, mode);
  const uint8_t scale = TimeScale(column);
  uint64_t timeCount = v->timeCount;
  int32_t dayCount = v->dayCount;
  const int32_t offset = v->offset;
  // The stored date and time are UTC; the column shows them in the value's
  // own offset. A time count beyond one day is damaged and shown as stored.
  const uint64_t unitsPerSecond = PowerOfTen(scale);
  const uint64_t unitsPerDay = UnitsPerDay(scale);
  if (timeCount < unitsPerDay) {
    const int64_t shift = int64_t{offset} * 60 * static_cast<int64_t>(unitsPerSecond);
    int64_t local = static_cast<int64_t>(timeCount) + shift;
    const auto perDay = static_cast<int64_t>(unitsPerDay);
    // Offsets lie within +-14 hours (TimeInRange).
    int64_t carry = local / perDay;
    local %= perDay;
    if (local < 0) {
      local += perDay;
      --carry;
    }
    dayCount += static_cast<int32_t>(carry);
    timeCount = static_cast<uint64_t>(local);
  }
  std::string out;
  AppendDateFromYearOne(out, dayCount);
  out.push_back(' ');
  AppendTimeOfDay(out, timeCount, scale);
  out += offset < 0 ? " -" : " +";
  const uint32_t minutes = static_cast<uint32_t>(offset < 0 ? -offset : offset);
  AppendPadded(out, minutes / 60, 2);
  out.push_back(':');
  AppendPadded(out, minutes % 60, 2);
  return Quoted(std::move(out), mode);
}

std::string RenderTinyInt(const ColumnValue&, Bytes bytes, const ColumnInfo&, RenderMode) {
  if (bytes.empty()) return "0";
  return platform::FormatInt(bytes[0]);
}

std::string RenderSmallInt(const ColumnValue& value, Bytes bytes, const ColumnInfo&, RenderMode) {
  if (FromCompressedRecord(value)) return CdIntegerText(bytes);
  if (bytes.size() != 2) return "0";
  return platform::FormatInt(static_cast<int16_t>(platform::LoadU16Le(bytes, 0)));
}

std::string RenderInt(const ColumnValue& value, Bytes bytes, const ColumnInfo&, RenderMode) {
  if (FromCompressedRecord(value)) return CdIntegerText(bytes);
  if (bytes.size() != 4) return "0";
  return platform::FormatInt(static_cast<int32_t>(platform::LoadU32Le(bytes, 0)));
}

std::string RenderBigInt(const ColumnValue& value, Bytes bytes, const ColumnInfo&, RenderMode) {
  if (FromCompressedRecord(value)) return CdIntegerText(bytes);
  if (bytes.size() < 8) return "0";
  return platform::FormatInt(static_cast<int64_t>(platform::LoadU64Le(bytes, 0)));
}

std::string RenderSmallDateTime(const ColumnValue&, Bytes bytes, const ColumnInfo&, RenderMode mode) {
  if (bytes.size() < 4) return Quoted(kSmallDateTimeDefault, mode);
  // Stored as minutes (low half) then days (high half).
  const CalendarParts p = SmallDateTimeParts(platform::LoadU32Le(bytes, 0));
  if (!PlausibleDateTime(p)) return Quoted(kSmallDateTimeDefault, mode);
  std::string out;
  AppendDate(out, p.year, p.month, p.day);
  out.push_back(' ');
  AppendPadded(out, static_cast<uint32_t>(p.hour), 2);
  out.push_back(':');
  AppendPadded(out, static_cast<uint32_t>(p.minute), 2);
  out += ":00";
  return Quoted(std::move(out), mode);
}

std::string RenderDateTime(const ColumnValue& value, Bytes bytes, const ColumnInfo&, RenderMode mode) {
  const DateTimeHalves h = DateTimeHalvesOf(value, bytes);
  return Quoted(DateTimeToText(h.ticks, h.days), mode);
}

namespace {
float RealOf(Bytes bytes) { return std::bit_cast<float>(platform::LoadU32Le(bytes, 0)); }
double FloatOf(Bytes bytes) { return std::bit_cast<double>(platform::LoadU64Le(bytes, 0)); }
}  // namespace

std::string RenderReal(const ColumnValue&, Bytes bytes, const ColumnInfo&, RenderMode) {
  if (bytes.size() < 4) return "0";
  const float v = RealOf(bytes);
  // Six decimals, as "%f" gives them; more where six would lose digits.
  std::string out = platform::FormatFixedRoundTrip(v, 6);
  const size_t point = out.find('.');
  const size_t decimals = point == std::string::npos ? 0 : out.size() - point - 1;
  if (point == std::string::npos) out.push_back('.');
  if (decimals < 6) out.append(6 - decimals, '0');
  return out;
}

std::string RenderFloat(const ColumnValue&, Bytes bytes, const ColumnInfo&, RenderMode) {
  if (bytes.size() < 8) return "0";
  const double v = FloatOf(bytes);
  // Six decimals, more where six would lose digits; trailing zeros and a
  // trailing point go (1.500000 -> 1.5, 2.000000 -> 2).
  std::string out = platform::FormatFixedRoundTrip(v, 6);
  if (out.find('.') != std::string::npos) {
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
  }
  return out;
}

std::string RenderMoney(const ColumnValue& value, Bytes bytes, const ColumnInfo&, RenderMode) {
  if (bytes.empty()) return "0";
  int64_t amount = 0;
  if (FromCompressedRecord(value)) {
    amount = DecodeCdInteger(bytes).value_or(0);
  } else if (bytes.size() >= 8) {
    amount = static_cast<int64_t>(platform::LoadU64Le(bytes, 0));
  }
  return MoneyText(amount);
}

std::string RenderSmallMoney(const ColumnValue& value, Bytes bytes, const ColumnInfo&, RenderMode) {
  if (bytes.empty()) return "0";
  int64_t amount = 0;
  if (FromCompressedRecord(value)) {
    const int64_t v = DecodeCdInteger(bytes).value_or(0);
    constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    amount = v < kMin ? kMin : v > kMax ? kMax : v;
  } else if (bytes.size() >= 4) {
    amount = static_cast<int32_t>(platform::LoadU32Le(bytes, 0));
  }
  return MoneyText(amount);
}

std::string RenderBit(const ColumnValue& value, Bytes bytes, const ColumnInfo& column, RenderMode) {
  if (bytes.empty()) return "0";
  // A compressed record stores a true bit as its own byte 1; a plain record
  // shares the byte among up to eight bit columns.
  if (FromCompressedRecord(value)) return (bytes[0] & 1) != 0 ? "1" : "0";
  if (column.bitposleaf > 7) return "0";
  return ((bytes[0] >> column.bitposleaf) & 1) != 0 ? "1" : "0";
}

std::string RenderDecimal(const ColumnValue&, Bytes bytes, const ColumnInfo& column, RenderMode) {
  if (bytes.size() < 3) return "0";
  return DecimalToText(column.prec, bytes[0], DecimalMagnitude(bytes, column), column.scale);
}

std::string RenderNumeric(const ColumnValue& value, Bytes bytes, const ColumnInfo& column, RenderMode mode) {
  return RenderDecimal(value, bytes, column, mode);
}

std::string RenderBinary(const ColumnValue&, Bytes bytes, const ColumnInfo&, RenderMode) { return HexText(bytes); }

std::string RenderTimestamp(const ColumnValue&, Bytes bytes, const ColumnInfo&, RenderMode) {
  if (bytes.empty()) return "0x00";
  return HexText(bytes);
}

size_t ZeroFreeLength(Bytes bytes, TextUnit unit) {
  if (unit == TextUnit::kAnsi) return static_cast<size_t>(std::find(bytes.begin(), bytes.end(), 0) - bytes.begin());
  for (size_t at = 0; at + 1 < bytes.size(); at += 2)
    if (bytes[at] == 0 && bytes[at + 1] == 0) return at;
  return bytes.size();
}

namespace {

// SQL Server cuts a sum of strings that are not max types at this many bytes.
constexpr size_t kMaxNonMaxBytes = 8000;
// A longer run of zero characters is written as one REPLICATE.
constexpr size_t kZerosOneByOne = 3;

// Text of zero-free bytes. An odd last byte of UTF-16 text is dropped by the
// conversion.
std::string TextOf(Bytes bytes, TextUnit unit, const std::string& codePage) {
  return unit == TextUnit::kUtf16 ? platform::Utf16LeToUtf8(bytes) : platform::AnsiToUtf8(bytes, codePage);
}

// The operands of a literal joined by " + "; the first one cast to a max type
// when `castFirst`.
class LiteralSum {
 public:
  LiteralSum(TextUnit unit, bool castFirst) : unit_(unit), castFirst_(castFirst) {}
  // `isMax`: the operand is of a max type already.
  void Add(const std::string& operand, bool isMax = false) {
    if (text_.empty()) {
      text_ = castFirst_ && !isMax ? MaxCast(operand) : operand;
    } else {
      text_.append(" + ").append(operand);
    }
  }
  // `count` zero characters.
  void AddZeros(size_t count) {
    const std::string zero = unit_ == TextUnit::kUtf16 ? "NCHAR(0)" : "CHAR(0)";
    if (count <= kZerosOneByOne) {
      for (size_t i = 0; i < count; ++i) Add(zero);
      return;
    }
    // REPLICATE gives at most 8000 bytes of a string that is no max type.
    const bool longRun = count * static_cast<size_t>(unit_) > kMaxNonMaxBytes;
    Add("REPLICATE(" + (longRun ? MaxCast(zero) : zero) + ", " + platform::FormatUInt(count) + ")", longRun);
  }
  std::string Take() { return std::move(text_); }

 private:
  std::string MaxCast(const std::string& operand) const {
    return "CAST(" + operand + (unit_ == TextUnit::kUtf16 ? " AS NVARCHAR(MAX))" : " AS VARCHAR(MAX))");
  }

  TextUnit unit_;
  bool castFirst_;
  std::string text_;
};

}  // namespace

std::string TextUpToZero(Bytes bytes, TextUnit unit, const std::string& codePage, bool& cutAtZero) {
  const size_t end = ZeroFreeLength(bytes, unit);
  cutAtZero = end < bytes.size();
  return TextOf(bytes.first(end), unit, codePage);
}

std::string TextLiteral(Bytes bytes, TextUnit unit, const std::string& codePage) {
  const char* quote = unit == TextUnit::kUtf16 ? "N'" : "'";
  size_t end = ZeroFreeLength(bytes, unit);
  if (end == bytes.size()) return quote + DoubleQuotes(TextOf(bytes, unit, codePage)) + "'";
  const size_t step = static_cast<size_t>(unit);
  // Whole characters only: an odd last byte of UTF-16 text is none.
  bytes = bytes.first(bytes.size() / step * step);
  LiteralSum sum(unit, bytes.size() > kMaxNonMaxBytes);
  // Pieces [at, end) without a zero, each followed by its run of zeros.
  size_t at = 0;
  while (at < bytes.size()) {
    if (end > at) sum.Add(quote + DoubleQuotes(TextOf(bytes.subspan(at, end - at), unit, codePage)) + "'");
    at = end;
    while (at < bytes.size() && ZeroFreeLength(bytes.subspan(at, step), unit) == 0) at += step;
    sum.AddZeros((at - end) / step);
    end = at + ZeroFreeLength(bytes.subspan(at), unit);
  }
  return sum.Take();
}

std::string RenderChar(const ColumnValue&, Bytes bytes, const ColumnInfo& column, RenderMode mode) {
  if (mode == kRenderSql) return TextLiteral(bytes, TextUnit::kAnsi, ColumnCodePage(column));
  bool cutAtZero = false;
  return TextUpToZero(bytes, TextUnit::kAnsi, ColumnCodePage(column), cutAtZero);
}

std::string RenderNChar(const ColumnValue&, Bytes bytes, const ColumnInfo&, RenderMode mode) {
  if (mode == kRenderSql) return TextLiteral(bytes, TextUnit::kUtf16);
  bool cutAtZero = false;
  return TextUpToZero(bytes, TextUnit::kUtf16, {}, cutAtZero);
}

namespace {

// --- ranges (the table at the top) -------------------------------------------------
// Whether the bytes are a value of the column's type. A date or time value
// of a length no value of its type has is none either (a value of a
// compressed record is decoded from its own form); a decimal of a length
// the renderer does not decode counts as in range: the renderer gives its
// fixed text.
using RangeCheck = bool (*)(const ColumnValue& value, Bytes bytes, const ColumnInfo& column);

// 10^0 to 10^38: a magnitude below 10^p has at most p digits. (10^39 is
// past every 128-bit magnitude.)
constexpr std::array<UInt128, 39> kPowersOfTen = [] {
  std::array<UInt128, 39> powers{};
  UInt128 power = 1;
  for (UInt128& p : powers) {
    p = power;
    power *= 10;
  }
  return powers;
}();

bool DecimalInRange(const ColumnValue&, Bytes bytes, const ColumnInfo& column) {
  if (bytes.size() < 3) return true;
  if (bytes[0] > 1) return false;
  return column.prec >= kPowersOfTen.size() || DecimalMagnitude(bytes, column) < kPowersOfTen[column.prec];
}

bool DateTimeInRange(const ColumnValue& value, Bytes bytes, const ColumnInfo&) {
  // A compressed record keeps the zero as no bytes.
  if (FromCompressedRecord(value) ? bytes.size() > 8 : bytes.size() != 8) return false;
  const DateTimeHalves h = DateTimeHalvesOf(value, bytes);
  return h.ticks >= 0 && h.ticks < kDateTimeTicksPerDay && h.days >= kDateTimeFirstDay && h.days <= kDateTimeLastDay;
}

bool SmallDateTimeInRange(const ColumnValue& value, Bytes bytes, const ColumnInfo&) {
  if (bytes.size() != 4) return FromCompressedRecord(value);
  // Minutes in the low half; every day count of the high half is in range.
  return platform::LoadU16Le(bytes, 0) < kMinutesPerDay;
}

bool DateInRange(const ColumnValue& value, Bytes bytes, const ColumnInfo&) {
  if (bytes.size() != 3) return FromCompressedRecord(value);
  return LoadUnsignedLe(bytes) <= static_cast<uint64_t>(kDateLastDay);
}

template <const TimeLayout& kLayout>
bool TimeInRange(const ColumnValue& value, Bytes bytes, const ColumnInfo& column) {
  const std::optional<TimeValue> v = SplitTimeValue(bytes, kLayout);
  if (!v) return FromCompressedRecord(value);
  const uint8_t scale = TimeScale(column);
  const auto unitsPerDay = static_cast<int64_t>(UnitsPerDay(scale));
  if (v->timeCount >= static_cast<uint64_t>(unitsPerDay) || v->dayCount > kDateLastDay ||
      v->offset < -kMaxOffsetMinutes || v->offset > kMaxOffsetMinutes)
    return false;
  if (kLayout.offsetBytes == 0) return true;
  // The local date lies in the range too: the UTC time moved by the offset
  // (at most 14 hours) falls on the day before, the same day or the next.
  const int64_t local =
      static_cast<int64_t>(v->timeCount) + int64_t{v->offset} * 60 * static_cast<int64_t>(PowerOfTen(scale));
  const int64_t localDay = v->dayCount + (local < 0 ? -1 : local / unitsPerDay);
  return localDay >= 0 && localDay <= kDateLastDay;
}

// A value too short keeps the renderer's fixed text.
bool RealInRange(const ColumnValue&, Bytes bytes, const ColumnInfo&) {
  return bytes.size() < 4 || std::isfinite(RealOf(bytes));
}

bool FloatInRange(const ColumnValue&, Bytes bytes, const ColumnInfo&) {
  return bytes.size() < 8 || std::isfinite(FloatOf(bytes));
}

// --- dispatch ---------------------------------------------------------------------

struct FixedType {
  uint8_t xtype;
  FixedRenderer render;
  RangeCheck inRange;  // nullptr: every value of a decoded length is one of the type
};

constexpr FixedType kFixedTypes[] = {
    {36, RenderGuid, nullptr},
    {40, RenderDate, DateInRange},
    {41, RenderTime, TimeInRange<kTimeLayout>},
    {42, RenderDateTime2, TimeInRange<kDateTime2Layout>},
    {43, RenderDateTimeOffset, TimeInRange<kDateTimeOffsetLayout>},
    {48, RenderTinyInt, nullptr},
    {52, RenderSmallInt, nullptr},
    {56, RenderInt, nullptr},
    {58, RenderSmallDateTime, SmallDateTimeInRange},
    {59, RenderReal, RealInRange},
    {60, RenderMoney, nullptr},
    {61, RenderDateTime, DateTimeInRange},
    {62, RenderFloat, FloatInRange},
    {104, RenderBit, nullptr},
    {106, RenderDecimal, DecimalInRange},
    {108, RenderNumeric, DecimalInRange},
    {122, RenderSmallMoney, nullptr},
    {127, RenderBigInt, nullptr},
    {173, RenderBinary, nullptr},
    {175, RenderChar, nullptr},
    {189, RenderTimestamp, nullptr},
    {239, RenderNChar, nullptr},
};

constexpr std::array<FixedType, 256> kFixedTypeByXtype = [] {
  std::array<FixedType, 256> table{};
  for (const FixedType& entry : kFixedTypes) table[entry.xtype] = entry;
  return table;
}();

constexpr const char* kUndecodedLine = "压缩记录中的列值无法解码, 以十六进制显示: ";
constexpr const char* kVariantLine = "sql_variant 值的基础类型未知或长度不符, 以十六进制显示: ";
constexpr const char* kOutOfRangeLine = "列值超出其类型的范围, 以十六进制显示: ";
constexpr const char* kOutOfRangeLiteralLine = "列值超出其类型的范围, 写为 NULL: ";
constexpr const char* kCutAtZeroLine = "列值中含有零字符, 显示到第一个零字符为止: ";

constexpr uint8_t kCharType = 175;
constexpr uint8_t kNCharType = 239;

Bytes ValueBytes(const Row& row, const ColumnValue& value) {
  return platform::FitsIn(value.offset, value.length, row.data.size()) ? row.Bytes(value) : Bytes{};
}

}  // namespace

RenderedValue RenderColumnValue(CTaskContext& task, const ColumnInfo& column, const Row& row,
                                const ColumnValue& value, const std::string& objectName, RenderMode mode) {
  RenderedValue out;
  // NULL is what the record says, not an empty value: an empty string is
  // not NULL, and a NULL in a NOT NULL column (a damaged record) stays NULL.
  if (value.IsNull()) {
    out.text = "NULL";
    return out;
  }
  if (FromCompressedRecord(value)) {
    std::vector<uint8_t> restored;
    switch (UncompressCdValue(column, ValueBytes(row, value), value.IsComplex(), restored)) {
      case CdValueCase::kStored:
        break;
      case CdValueCase::kRestored: {
        // Rendered as the uncompressed value it stands for.
        Row plain;
        ColumnValue v = value;
        v.flags &= static_cast<uint8_t>(~ColumnValue::kCompressed);
        plain.Append(v, restored);
        return RenderColumnValue(task, column, plain, plain.values[0], objectName, mode);
      }
      case CdValueCase::kUndecoded:
        // The stored bytes, never a value made up from them.
        out.text = HexShownText(ValueBytes(row, value), mode);
        out.hex = HexReason::kUndecoded;
        return out;
    }
  }
  if (IsLargeValueType(column.xtype)) return RenderLargeValue(task, column, row, value, objectName, mode);
  if (column.xtype == kSqlVariantType) {
    RenderSqlVariant(task, out, column, row, value, objectName, mode);
    return out;
  }
  const FixedType& type = kFixedTypeByXtype[column.xtype];
  if (type.render == nullptr) return out;
  const Bytes bytes = ValueBytes(row, value);
  if (type.inRange != nullptr && !type.inRange(value, bytes, column)) {
    out.text = OutOfRangeText(bytes, mode);
    out.hex = HexReason::kOutOfRange;
    return out;
  }
  // A list cell of char or nchar ends at the first zero character, which is
  // counted (as RenderChar and RenderNChar show it).
  if (mode != kRenderSql && (column.xtype == kCharType || column.xtype == kNCharType)) {
    const bool ansi = column.xtype == kCharType;
    out.text = TextUpToZero(bytes, ansi ? TextUnit::kAnsi : TextUnit::kUtf16, ansi ? ColumnCodePage(column) : "",
                            out.cutAtZero);
    return out;
  }
  out.text = type.render(value, bytes, column, mode);
  return out;
}

namespace {

// The line of a table: "[OWNER.TABLE] " + what + the named columns; empty
// when none of the columns is one of the table's.
class ColumnsLine {
 public:
  ColumnsLine(const ObjectInfo& table, const char* what) : table_(table), what_(what) {}
  // Names the column "name (type)", followed by `suffix`.
  void Add(uint32_t index, const std::string& suffix = {}) {
    if (index >= table_.columns.size()) return;
    const ColumnInfo& column = table_.columns[index];
    if (!names_.empty()) names_ += ", ";
    names_ += Utf16BytesToString(column.name) + " (" + Utf16BytesToString(TypeNameBytes(column.xtype)) + ")" + suffix;
  }
  // Names each column with its number of values, "name (type) N 个".
  void AddCounted(const std::map<uint32_t, int64_t>& values) {
    for (const auto& [index, count] : values) Add(index, " " + platform::FormatInt(count) + " 个");
  }
  std::string Text() const { return names_.empty() ? names_ : "[" + QualifiedName(table_) + "] " + what_ + names_; }

 private:
  const ObjectInfo& table_;
  const char* what_;
  std::string names_;
};

std::string ListedColumnsLine(const ObjectInfo& table, const std::vector<uint32_t>& columns, const char* what) {
  ColumnsLine line(table, what);
  for (uint32_t i : columns) line.Add(i);
  return line.Text();
}

void AddColumn(std::vector<uint32_t>& columns, uint32_t index) {
  const auto at = std::lower_bound(columns.begin(), columns.end(), index);
  if (at == columns.end() || *at != index) columns.insert(at, index);
}

}  // namespace

std::vector<std::string> HexShownLines(const ObjectInfo& table, const HexShownColumns& columns, RenderMode mode) {
  ColumnsLine outOfRange(table, mode == kRenderSql ? kOutOfRangeLiteralLine : kOutOfRangeLine);
  outOfRange.AddCounted(columns.outOfRange);
  std::vector<std::string> lines;
  for (std::string line : {ListedColumnsLine(table, columns.undecoded, kUndecodedLine),
                           ListedColumnsLine(table, columns.variants, kVariantLine), outOfRange.Text()})
    if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::string CutAtZeroLine(const ObjectInfo& table, const HexShownColumns& columns) {
  ColumnsLine line(table, kCutAtZeroLine);
  line.AddCounted(columns.cutAtZero);
  return line.Text();
}

std::vector<std::string> RenderRowCells(CTaskContext& task, const ObjectInfo& table, const Row& row, RenderMode mode,
                                        HexShownColumns* hexShown) {
  const auto usable = static_cast<size_t>(
      std::count_if(table.columns.begin(), table.columns.end(), [](const ColumnInfo& c) { return c.IsUsable(); }));
  const std::string objectName = Utf16BytesToString(table.name);
  std::vector<std::string> cells;
  cells.reserve(std::min(usable, row.values.size()));
  for (const ColumnValue& value : row.values) {
    if (cells.size() >= usable) break;
    if (value.columnIndex >= table.columns.size()) {
      cells.emplace_back();
      continue;
    }
    RenderedValue rendered = RenderColumnValue(task, table.columns[value.columnIndex], row, value, objectName, mode);
    if (hexShown != nullptr && rendered.hex == HexReason::kUndecoded) AddColumn(hexShown->undecoded, value.columnIndex);
    if (hexShown != nullptr && rendered.hex == HexReason::kVariant) AddColumn(hexShown->variants, value.columnIndex);
    if (hexShown != nullptr && rendered.hex == HexReason::kOutOfRange) ++hexShown->outOfRange[value.columnIndex];
    if (hexShown != nullptr && rendered.cutAtZero) ++hexShown->cutAtZero[value.columnIndex];
    cells.push_back(std::move(rendered.text));
  }
  return cells;
}

}  // namespace engine

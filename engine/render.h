// Rendering of decoded column values as text.
//
// RenderColumnValue decides NULL by the value's NULL flag, then hands the
// value to the renderer of its column's system type (xtype). The renderers of
// the fixed-size types live in render.cpp; the eight large-value types go to
// RenderLargeValue (large_value.h), sql_variant to RenderSqlVariant
// (sql_variant.h). Every number is formatted independently of the process
// locale. Rendering never fails: empty or short values give the fixed texts
// their renderer documents; bytes that no value of the column's type can
// have (out of the type's range) are shown as stored, never as a value of
// the type (HexReason::kOutOfRange).
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "engine/catalog.h"
#include "engine/row.h"

namespace engine {

class CTaskContext;

// How a value is turned into text. Every renderer takes one of these, so no
// other number can reach them.
enum RenderMode : uint8_t {
  kRenderDisplay = 2,  // text for a list cell; out-of-row values show their pointer
  kRenderSql = 3,      // text usable as a literal in a statement
  kRenderRaw = 4,      // varbinary bytes appended to kxd.script; others as display
};

// Why a value is shown as its stored bytes in hexadecimal, "0x..." ('0x...'
// as a literal), instead of a text of its type: never a value made up.
enum class HexReason : uint8_t {
  kNone,
  kUndecoded,  // a value of a compressed record whose stored form cannot be decoded (CdValueCase::kUndecoded)
  kVariant,    // a sql_variant value that is no stored value of a base type (sql_variant.h)
  // Bytes that no value of the column's type can have (render.cpp states the
  // ranges), also as the base value of a sql_variant: "0x..." in a list cell,
  // NULL as a literal (OutOfRangeText), so that a script loads no value made up.
  kOutOfRange,
};

struct RenderedValue {
  uint8_t flag = 0;  // 1: text is the path of a side file holding the value
  std::string text;  // UTF-8
  HexReason hex = HexReason::kNone;
  // A character value that holds a zero character, shown (not as a literal)
  // only up to the first one (TextUpToZero).
  bool cutAtZero = false;
};

// The columns of a read whose values were shown as their stored bytes in
// hexadecimal (as literals, '0x...' or NULL), by reason; each list sorted,
// each column once. Also the columns whose values were shown only up to a
// zero character (RenderedValue::cutAtZero).
struct HexShownColumns {
  std::vector<uint32_t> undecoded;  // HexReason::kUndecoded
  std::vector<uint32_t> variants;   // HexReason::kVariant
  std::map<uint32_t, int64_t> outOfRange;  // HexReason::kOutOfRange: the number of values of each column
  std::map<uint32_t, int64_t> cutAtZero;   // the number of values of each column
};

// Renders one value of `row` (which owns the value's bytes) for `column`.
// `task` and `objectName` serve the large-value renderers only.
RenderedValue RenderColumnValue(CTaskContext& task, const ColumnInfo& column, const Row& row,
                                const ColumnValue& value, const std::string& objectName, RenderMode mode);

// The texts of a row of `table` in `mode`, one per value in value order, as
// many as the table has usable columns (UsableColumnNames), so that cell i
// stands under header i. A value whose column index lies outside the table's
// columns gives an empty cell. The indexes of the columns whose values were
// shown as hexadecimal are added to `hexShown` when it is given.
std::vector<std::string> RenderRowCells(CTaskContext& task, const ObjectInfo& table, const Row& row, RenderMode mode,
                                        HexShownColumns* hexShown = nullptr);

// The text of a value shown as its stored bytes (HexReason kUndecoded,
// kVariant): "0x..." in a list cell, quoted as a literal, '0x...'.
std::string HexShownText(std::span<const uint8_t> bytes, RenderMode mode);
// The text of a value out of its type's range (HexReason::kOutOfRange):
// "0x..." in a list cell, NULL as a literal.
std::string OutOfRangeText(std::span<const uint8_t> bytes, RenderMode mode);

// A read of a table gathers the columns of the values shown as hexadecimal
// over its rows (RenderRowCells' `hexShown`, in the read's `mode`) and sends
// HexShownLines once, a line per reason, each naming the columns with their
// system type names in column order:
//   "[OWNER.TABLE] 压缩记录中的列值无法解码, 以十六进制显示: name (type), ..."
//   "[OWNER.TABLE] sql_variant 值的基础类型未知或长度不符, 以十六进制显示: name (sql_variant), ..."
//   "[OWNER.TABLE] 列值超出其类型的范围, 以十六进制显示: name (type) N 个, ..."
// the last with the number of values of each column, and "写为 NULL" in
// place of "以十六进制显示" for a read of literals. No line for a reason
// without columns.
std::vector<std::string> HexShownLines(const ObjectInfo& table, const HexShownColumns& columns, RenderMode mode);

// The information line of the columns whose values were shown only up to
// their first zero character (HexShownColumns::cutAtZero), with the number
// of such values, in column order; empty when there are none (a read of
// literals has none: a literal keeps every character):
//   "[OWNER.TABLE] 列值中含有零字符, 显示到第一个零字符为止: name (type) N 个, ..."
std::string CutAtZeroLine(const ObjectInfo& table, const HexShownColumns& columns);

// --- character values ----------------------------------------------------------
// char, varchar and text hold ANSI text, a byte per unit; nchar, nvarchar and
// ntext UTF-16LE, a unit of two bytes counted from the value's start (an odd
// last byte is a cut unit and no character). A zero character is a unit of
// zero bytes only: a UTF-16 unit such as 00 4E is none.
enum class TextUnit : uint8_t { kAnsi = 1, kUtf16 = 2 };

// The bytes of a character value before its first zero character; all of
// them when it holds none.
size_t ZeroFreeLength(std::span<const uint8_t> bytes, TextUnit unit);

// A value's text for a list cell: up to its first zero character, which the
// list cannot show. `cutAtZero` says whether the value holds one.
// ANSI text is read in `codePage` (empty: the setting's).
std::string TextUpToZero(std::span<const uint8_t> bytes, TextUnit unit, const std::string& codePage, bool& cutAtZero);

// A value's SQL literal, which loads every character of it: the value quoted,
// '...' (N'...' for UTF-16), quotes doubled. Zero characters cannot stand
// inside quotes: a value that holds them is the sum of its zero-free pieces
// and of a CHAR(0) (NCHAR(0)) for each zero, a REPLICATE(CHAR(0), n) for a
// run of more than three; each piece is converted on its own. SQL Server cuts
// a sum of strings that are not max types at 8000 bytes: the first operand
// of a longer value is cast to VARCHAR(MAX) (NVARCHAR(MAX)), so is the zero
// repeated in a run longer than that.
//   'W' + CHAR(0) + 'ite'      N'New ' + NCHAR(0) + N'Orleans'      CHAR(0) + 'abc'
//   CAST('...' AS VARCHAR(MAX)) + CHAR(0) + '...'
std::string TextLiteral(std::span<const uint8_t> bytes, TextUnit unit, const std::string& codePage = {});

// --- renderers of the fixed-size types ---------------------------------------
// (sql_variant, which holds a value of one of them or of a character or
// binary type, has its renderer in sql_variant.h.)
// Each takes the value (for its flags), the value's bytes, the column (scale,
// precision, length, bit position) and the mode (for quoting). A value that is
// not NULL but has no bytes gives the type's empty text. The range of the
// type is RenderColumnValue's to hold: it gives them no value outside it.
using FixedRenderer = std::string (*)(const ColumnValue& value, std::span<const uint8_t> bytes,
                                      const ColumnInfo& column, RenderMode mode);

std::string RenderGuid(const ColumnValue&, std::span<const uint8_t>, const ColumnInfo&, RenderMode mode);
std::string RenderDate(const ColumnValue&, std::span<const uint8_t>, const ColumnInfo&, RenderMode mode);
std::string RenderTime(const ColumnValue&, std::span<const uint8_t>, const ColumnInfo&, RenderMode mode);
std::string RenderDateTime2(const ColumnValue&, std::span<const uint8_t>, const ColumnInfo&, RenderMode mode);
std::string RenderDateTimeOffset(const ColumnValue&, std::span<const uint8_t>, const ColumnInfo&, RenderMode mode);
std::string RenderTinyInt(const ColumnValue&, std::span<const uint8_t>, const ColumnInfo&, RenderMode mode);
std::string RenderSmallInt(const ColumnValue&, std::span<const uint8_t>, const ColumnInfo&, RenderMode mode);
std::string RenderInt(const ColumnValue&, std::span<const uint8_t>, const ColumnInfo&, RenderMode mode);
std::string RenderSmallDateTime(const ColumnValue&, std::span<const uint8_t>, const ColumnInfo&, RenderMode mode);
std::string RenderReal(const ColumnValue&, std::span<const uint8_t>, const ColumnInfo&, RenderMode mode);
std::string RenderMoney(const ColumnValue&, std::span<const uint8_t>, const ColumnInfo&, RenderMode mode);
std::string RenderDateTime(const ColumnValue&, std::span<const uint8_t>, const ColumnInfo&, RenderMode mode);
std::string RenderFloat(const ColumnValue&, std::span<const uint8_t>, const ColumnInfo&, RenderMode mode);
std::string RenderBit(const ColumnValue&, std::span<const uint8_t>, const ColumnInfo&, RenderMode mode);
std::string RenderDecimal(const ColumnValue&, std::span<const uint8_t>, const ColumnInfo&, RenderMode mode);
std::string RenderNumeric(const ColumnValue&, std::span<const uint8_t>, const ColumnInfo&, RenderMode mode);
std::string RenderSmallMoney(const ColumnValue&, std::span<const uint8_t>, const ColumnInfo&, RenderMode mode);
std::string RenderBigInt(const ColumnValue&, std::span<const uint8_t>, const ColumnInfo&, RenderMode mode);
std::string RenderBinary(const ColumnValue&, std::span<const uint8_t>, const ColumnInfo&, RenderMode mode);
std::string RenderChar(const ColumnValue&, std::span<const uint8_t>, const ColumnInfo&, RenderMode mode);
std::string RenderTimestamp(const ColumnValue&, std::span<const uint8_t>, const ColumnInfo&, RenderMode mode);
std::string RenderNChar(const ColumnValue&, std::span<const uint8_t>, const ColumnInfo&, RenderMode mode);

// --- calendar and decimal conversions ----------------------------------------

// A point in time split into its calendar parts.
struct CalendarParts {
  int32_t year = 0;
  int32_t month = 0;   // 1-12
  int32_t day = 0;     // 1-31
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  int32_t millisecond = 0;
};

// Proleptic Gregorian calendar. In: `year` is the base year and `days` the
// number of days since January 1 of it (negative counts go back in time).
// Out: the year, the day of month in `days` and the month.
void DaysToDate(int32_t& year, int32_t& days, int32_t& month);

// A datetime given as its two halves: ticks of 1/300 second since midnight
// and days since 1900-01-01.
CalendarParts DateTimeParts(int32_t ticks, int32_t days);
// A smalldatetime: days since 1900-01-01 in the high 16 bits (unsigned),
// minutes since midnight in the low 16 bits (signed).
CalendarParts SmallDateTimeParts(uint32_t value);

// "yyyy-mm-dd hh:mm:ss.mmm" of a datetime's two halves; a value that no
// datetime can hold gives "1900-01-01 00:00:00.000".
std::string DateTimeToText(int32_t ticks, int32_t days);

// An unsigned 128-bit integer: the magnitude of decimal(38) needs 16 bytes.
__extension__ using UInt128 = unsigned __int128;

// A decimal/numeric value: sign byte 1 positive, 0 negative; the magnitude is
// the unscaled integer. A magnitude with more digits than `precision` allows
// or any other sign byte gives "0"; so does a zero magnitude. (A column's
// value out of that range never comes here: RenderColumnValue shows its
// bytes.)
std::string DecimalToText(uint8_t precision, uint8_t sign, UInt128 magnitude, uint8_t scale);

}  // namespace engine

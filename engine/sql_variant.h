// sql_variant values (system type 98): a value of one of the base types, the
// stored layout of which is stated in sql_variant.cpp.
//
// A value is rendered by the renderer of its base type's own column type:
// in a list cell it reads as a column of that type would ("42", "text",
// "2000-01-01 00:00:00.000"); as an SQL literal it is that column's literal
// cast to the base type, so that inserting it gives back the same base type
// and value: CAST(N'text' AS nvarchar(42)). Bytes that are no stored value
// of a base type are never guessed at: they are shown as hexadecimal
// (HexReason::kVariant) and the read names the column in one line. A base
// value out of its type's range (a decimal's sign byte 2, a date past
// 9999-12-31) is shown as a column of the type shows it: the stored
// sql_variant in hexadecimal, NULL as a literal (HexReason::kOutOfRange).
// So is a character value that holds a zero character: up to the first one
// in a list cell (RenderedValue::cutAtZero), whole as a literal,
// CAST('W' + CHAR(0) + 'ite' AS varchar(5)).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/catalog.h"
#include "engine/render.h"
#include "engine/row.h"

namespace engine {

inline constexpr uint8_t kSqlVariantType = 98;
// The longest value a sql_variant holds, properties included.
inline constexpr size_t kMaxSqlVariantBytes = 8016;

// A stored sql_variant split into its base type and its value.
struct SqlVariantValue {
  // A column of the base type: xtype, and the length, precision, scale and
  // collation that the value's properties give.
  ColumnInfo base;
  // The value as a column of `base` stores it.
  std::vector<uint8_t> value;
};

// The base type and value of a stored sql_variant (the bytes of the value as
// its record holds them, or as they were read from outside the row).
// Nothing when the bytes are no stored value of a base type: an id that is
// none, another version, properties no column of the type can have, or a
// value shorter or longer than its type and properties allow.
std::optional<SqlVariantValue> ParseSqlVariant(std::span<const uint8_t> stored);

// The type a CAST names for a base type: "int", "numeric(38,10)",
// "time(7)", "nvarchar(42)".
std::string SqlVariantTypeName(const ColumnInfo& base);

// The renderer of sql_variant, which RenderColumnValue dispatches to; it
// fills the text, the hex reason and the zero-character mark of `out`. A value kept outside its row
// (the complex flag: its record holds an in-row root) is read whole first,
// in every mode; one that cannot be read shows its root's bytes, and the
// read's line names it.
void RenderSqlVariant(CTaskContext& task, RenderedValue& out, const ColumnInfo& column, const Row& row,
                      const ColumnValue& value, const std::string& objectName, RenderMode mode);

}  // namespace engine

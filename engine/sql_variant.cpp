// sql_variant values as a record stores them (offsets from the value's first
// byte; little-endian):
//
//   offset  width  field
//   0       1      base type: the system type id (xtype) of the value
//   1       1      version: 1
//   2       p      the base type's properties, p bytes (below)
//   2 + p   n      the value, in the base type's own storage form (the
//                  layouts in render.cpp)
//
//   base type                         properties                       value (n bytes)
//   tinyint smallint int bigint       none                             1, 2, 4, 8
//   bit real float money smallmoney   none                             1 (bit 0), 4, 8, 8, 4
//   datetime smalldatetime date       none                             8, 4, 3
//   uniqueidentifier                  none                             16
//   time datetime2 datetimeoffset     scale s (1 byte, 0-7)            time: 3 (s 0-2), 4 (s 3-4), 5 (s 5-7);
//                                                                      datetime2 that + 3, datetimeoffset + 5
//   decimal numeric                   precision (1-38), scale          sign (1 positive, 0 negative), then the
//                                     (up to the precision), 1 byte    magnitude: all the rest, 1-16 bytes,
//                                     each                             however many the value needs, not as
//                                                                      many as a column of the precision has
//   binary varbinary                  maximum length (2 bytes)         at most the maximum length
//   char varchar nchar nvarchar       maximum length (2 bytes), then   at most the maximum length (nchar and
//                                     the collation (4 bytes, the      nvarchar: whole UTF-16 code units)
//                                     form of a column's collation
//                                     id, collation.h)
//
// Every non-NULL sql_variant of the real test files is in this form: the
// 223 extended properties of AdventureWorksLT 2012 (sys.sysxprops) are
// nvarchar values, E7 01 then the maximum length (that of the value) and the
// collation 0x3400D008, the script's strings from offset 8; sys.sysobjvalues
// holds int (38 01 + 4 bytes), bigint (7F 01 + 8), bit (68 01 + 1) and
// nvarchar values, and the XML index's internal table numeric(38,10) values
// with 8 magnitude bytes (6C 01 26 0A 01 + 8). The other base types follow
// the same rule (tests/engine/sql_variant_test.cpp).
//
// No other type is a base type: the large types (text, ntext, image, the
// max types, xml), timestamp, sql_variant itself and type 240 cannot be
// stored in a sql_variant. A value longer than its row can keep is stored
// out of the row like a varchar(n) that does not fit: the record holds an
// in-row root, the tree holds the bytes above, at most kMaxSqlVariantBytes.
#include "engine/sql_variant.h"

#include <algorithm>

#include "engine/large_value.h"
#include "engine/page.h"
#include "engine/types.h"
#include "platform/byte_reader.h"
#include "platform/number_format.h"
#include "platform/text.h"

namespace engine {
namespace {

constexpr uint8_t kVersion = 1;

// What follows the header before the value.
enum class Properties : uint8_t {
  kNone,
  kScale,           // 1 byte
  kPrecisionScale,  // 2 bytes
  kMaxLength,       // 2 bytes
  kMaxLengthCollation,  // 2 + 4 bytes
};

// A type without properties has the size of its type (FixedSizeOf).
struct BaseType {
  uint8_t xtype;
  Properties properties;
  bool unicode;     // nchar, nvarchar: the maximum length counts bytes of whole code units
};

constexpr BaseType kBaseTypes[] = {
    {36, Properties::kNone, false},  {40, Properties::kNone, false},   {41, Properties::kScale, false},
    {42, Properties::kScale, false},  {43, Properties::kScale, false},  {48, Properties::kNone, false},
    {52, Properties::kNone, false},   {56, Properties::kNone, false},   {58, Properties::kNone, false},
    {59, Properties::kNone, false},   {60, Properties::kNone, false},   {61, Properties::kNone, false},
    {62, Properties::kNone, false},   {104, Properties::kNone, false},  {106, Properties::kPrecisionScale, false},
    {108, Properties::kPrecisionScale, false}, {122, Properties::kNone, false},
    {127, Properties::kNone, false},  {165, Properties::kMaxLength, false},
    {167, Properties::kMaxLengthCollation, false}, {173, Properties::kMaxLength, false},
    {175, Properties::kMaxLengthCollation, false}, {231, Properties::kMaxLengthCollation, true},
    {239, Properties::kMaxLengthCollation, true},
};

const BaseType* FindBaseType(uint8_t xtype) {
  for (const BaseType& t : kBaseTypes)
    if (t.xtype == xtype) return &t;
  return nullptr;
}

constexpr uint8_t kTimeType = 41;
constexpr uint8_t kDateTime2Type = 42;
constexpr uint8_t kMaxTimeScale = 7;
constexpr uint8_t kMaxPrecision = 38;
constexpr size_t kMaxMagnitudeBytes = 16;
constexpr uint16_t kMaxCharLength = 8000;

// Bytes of a time, datetime2 or datetimeoffset value of scale `scale`.
size_t TimeTypeSize(uint8_t xtype, uint8_t scale) {
  const size_t time = scale <= 2 ? 3 : scale <= 4 ? 4 : 5;
  if (xtype == kTimeType) return time;
  return time + (xtype == kDateTime2Type ? 3 : 5);
}

}  // namespace

std::optional<SqlVariantValue> ParseSqlVariant(std::span<const uint8_t> stored) {
  platform::ByteReader r(stored);
  const uint8_t xtype = r.U8();
  const uint8_t version = r.U8();
  if (!r || version != kVersion) return std::nullopt;
  const BaseType* type = FindBaseType(xtype);
  if (type == nullptr) return std::nullopt;
  SqlVariantValue out;
  ColumnInfo& base = out.base;
  base.xtype = xtype;
  base.status = 1;  // a value, never NULL
  switch (type->properties) {
    case Properties::kNone:
      base.length = FixedSizeOf(xtype);
      break;
    case Properties::kScale:
      base.scale = r.U8();
      if (!r || base.scale > kMaxTimeScale) return std::nullopt;
      base.length = static_cast<uint16_t>(TimeTypeSize(xtype, base.scale));
      break;
    case Properties::kPrecisionScale:
      base.prec = r.U8();
      base.scale = r.U8();
      if (!r || base.prec == 0 || base.prec > kMaxPrecision || base.scale > base.prec) return std::nullopt;
      break;
    case Properties::kMaxLength:
    case Properties::kMaxLengthCollation:
      base.length = r.U16Le();
      if (type->properties == Properties::kMaxLengthCollation) base.collationId = r.U32Le();
      if (!r || base.length == 0 || base.length > kMaxCharLength) return std::nullopt;
      if (type->unicode && base.length % 2 != 0) return std::nullopt;
      break;
  }
  const std::span<const uint8_t> value = stored.subspan(r.position());
  switch (type->properties) {
    case Properties::kNone:
    case Properties::kScale:
      if (value.size() != base.length) return std::nullopt;
      out.value.assign(value.begin(), value.end());
      break;
    case Properties::kPrecisionScale:
      // Sign and magnitude; the magnitude is given as many bytes as a column
      // of the widest precision has (the high ones zero), so that the
      // column's renderer reads all of it.
      if (value.size() < 2 || value.size() > 1 + kMaxMagnitudeBytes) return std::nullopt;
      out.value.assign(value.begin(), value.end());
      out.value.resize(1 + kMaxMagnitudeBytes, 0);
      base.length = static_cast<uint16_t>(out.value.size());
      break;
    case Properties::kMaxLength:
    case Properties::kMaxLengthCollation:
      if (value.size() > base.length || (type->unicode && value.size() % 2 != 0)) return std::nullopt;
      out.value.assign(value.begin(), value.end());
      break;
  }
  return out;
}

std::string SqlVariantTypeName(const ColumnInfo& base) {
  const SystemType* system = FindSystemType(base.xtype);
  const BaseType* type = FindBaseType(base.xtype);
  if (system == nullptr || type == nullptr) return {};
  std::string name(system->name);
  switch (type->properties) {
    case Properties::kNone:
      break;
    case Properties::kScale:
      name += "(" + platform::FormatInt(base.scale) + ")";
      break;
    case Properties::kPrecisionScale:
      name += "(" + platform::FormatInt(base.prec) + "," + platform::FormatInt(base.scale) + ")";
      break;
    case Properties::kMaxLength:
    case Properties::kMaxLengthCollation:
      name += "(" + platform::FormatInt(type->unicode ? base.length / 2 : base.length) + ")";
      break;
  }
  return name;
}

void RenderSqlVariant(CTaskContext& task, RenderedValue& out, const ColumnInfo& column, const Row& row,
                      const ColumnValue& value, const std::string& objectName, RenderMode mode) {
  out = RenderedValue{};
  const std::span<const uint8_t> inRow =
      platform::FitsIn(value.offset, value.length, row.data.size()) ? row.Bytes(value) : std::span<const uint8_t>();
  std::span<const uint8_t> stored = inRow;
  std::vector<uint8_t> outOfRow;
  if (value.IsComplex()) {
    if (!ReadOutOfRowValue(task, inRow, kMaxSqlVariantBytes, objectName, Utf16BytesToString(column.name), outOfRow)) {
      // The line of the read names the value; what the row holds is shown.
      out.text = HexShownText(inRow, mode);
      return;
    }
    stored = outOfRow;
  }
  const std::optional<SqlVariantValue> parsed = ParseSqlVariant(stored);
  if (!parsed) {
    out.text = HexShownText(stored, mode);
    out.hex = HexReason::kVariant;
    return;
  }
  // The value as a column of its base type: in-row, so that no renderer
  // reads pages or writes kxd.script for it.
  Row base;
  base.Append(ColumnValue{}, parsed->value);
  const RenderMode baseMode = mode == kRenderSql ? kRenderSql : kRenderDisplay;
  RenderedValue text = RenderColumnValue(task, parsed->base, base, base.values[0], objectName, baseMode);
  if (text.hex == HexReason::kOutOfRange) {
    // A base value out of its type's range: the variant is shown as stored,
    // as a column of the base type shows such a value.
    out.text = OutOfRangeText(stored, mode);
    out.hex = HexReason::kOutOfRange;
    return;
  }
  if (mode != kRenderSql) {
    out.text = std::move(text.text);
    out.cutAtZero = text.cutAtZero;
    return;
  }
  out.text = "CAST(" + text.text + " AS " + SqlVariantTypeName(parsed->base) + ")";
}

}  // namespace engine

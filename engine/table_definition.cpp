/*
 * Moves hand-made table definitions between the dialogs' text fields and ObjectInfo, and adds them
 * to a task. Text goes in through BuildObjectFromInfo, which parses every field with ColumnOfInfo
 * and the Decimal readers; InfoOfObject and InfoOfColumn give the reverse texts. AddHandMadeTable
 * then runs RefuseUnreadableColumns, whose per-column test is UnreadableBecause, before it counts
 * any rows. It also borrows the allocation units of a catalog table with the same id, reads the
 * row count through ReadTableRows and appends the definition to task.objects.
 */
#include "engine/table_definition.h"

#include <algorithm>
#include <limits>

#include "engine/catalog_engine.h"
#include "engine/page.h"
#include "engine/task_context.h"
#include "engine/types.h"
#include "platform/number_format.h"

namespace engine {
namespace {

constexpr std::u16string_view kNotNull = u"NOT NULL";
constexpr std::u16string_view kNull = u"NULL";
constexpr const char* kNoPageOfObject = "没有找到此对象的数据页, 目录中也没有此对象的表: 对象ID ";

// Type codes whose attributes the renderers depend on.
constexpr uint8_t kBitType = 104;
constexpr uint8_t kDecimalType = 106;
constexpr uint8_t kNumericType = 108;
constexpr uint8_t kTimeType = 41;
constexpr uint8_t kDateTime2Type = 42;
constexpr uint8_t kDateTimeOffsetType = 43;
constexpr uint8_t kMaxPrecision = 38;
constexpr uint8_t kMaxTimeScale = 7;
// The smallest offset of a fixed column: the record's status bytes and the
// fixed-part length come first.
constexpr int32_t kFirstFixedOffset = 4;
// Signed copy of the column limit, so it can be compared with a negated variable-column offset.
constexpr int32_t kMaxVariablePosition = static_cast<int32_t>(kMaxHandMadeColumns);
// Refusal lines sent one by one; the rest are summed up in one line.
constexpr size_t kRefusalLinesShown = 20;

// Each char becomes one UTF-16 unit; it is used here only for the formatted number texts.
std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }
std::u16string Number(int64_t v) { return Ascii(platform::FormatInt(v)); }
std::u16string UNumber(uint64_t v) { return Ascii(platform::FormatUInt(v)); }

// The slot is the zero-based index in object.columns: slot 3 named x gives "列 3 [x] 不读: ".
std::string ColumnLabel(size_t slot, const ColumnInfo& c) {
  return "列 " + platform::FormatUInt(slot) + " [" + Utf16BytesToString(c.name) + "] 不读: ";
}

// Why a usable column cannot be read; empty when it can.
std::string UnreadableBecause(const ColumnInfo& c) {
  using platform::FormatInt;
  // A non-negative offset marks a fixed column at that byte; a negative one gives a variable
  // column's position as its magnitude. So -5 is position 5, and -1025 is refused.
  if (FindSystemType(c.xtype) == nullptr) return "类型代码 " + FormatInt(c.xtype) + " 不存在";
  if (c.offset >= 0) {
    if (c.length == 0) return "定长列的长度为 0";
    if (c.offset < kFirstFixedOffset)
      return "定长偏移 " + FormatInt(c.offset) + " 在记录的数据之前 (至少 " + FormatInt(kFirstFixedOffset) + ")";
    // Both are widened to int32 so the sum cannot wrap: offset 8000 with length 100 gives 8100,
    // which is above 8060 and refused.
    if (int32_t{c.offset} + int32_t{c.length} > kMaxRecordBytes)
      return "定长偏移 " + FormatInt(c.offset) + " 加长度 " + FormatInt(c.length) + " 超出记录的最大长度 " +
             FormatInt(kMaxRecordBytes);
  } else if (-int32_t{c.offset} > kMaxVariablePosition) {
    return "变长列位置 " + FormatInt(-int32_t{c.offset}) + " 超出 1-" + FormatInt(kMaxVariablePosition);
  }
  switch (c.xtype) {
    case kBitType:
      // Bits of one byte are numbered 0-7, so a bitposleaf of 8 is refused.
      if (c.bitposleaf > 7) return "位位置 " + FormatInt(c.bitposleaf) + " 超出 0-7";
      break;
    case kDecimalType:
    case kNumericType:
      // Precision 0 or 39 is refused, and so is scale 5 with precision 3. Scale is unsigned, so it
      // has no lower bound to check.
      if (c.prec < 1 || c.prec > kMaxPrecision) return "精度 " + FormatInt(c.prec) + " 超出 1-38";
      if (c.scale > c.prec) return "小数位数 " + FormatInt(c.scale) + " 大于精度 " + FormatInt(c.prec);
      break;
    case kTimeType:
    case kDateTime2Type:
    case kDateTimeOffsetType:
      if (c.scale > kMaxTimeScale) return "小数位数 " + FormatInt(c.scale) + " 超出 0-7";
      break;
    default:
      break;
  }
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------
// An object as text

std::u16string InfoKindText(uint16_t type) {
  if (type == kUserTable) return std::u16string(kInfoUserTableKind);
  if (type == kSystemTable) return std::u16string(kInfoSystemTableKind);
  return {};
}

InfoColumn InfoOfColumn(const ColumnInfo& c) {
  InfoColumn f;
  f[kInfoName] = Utf16LeBytesToUnits(c.name);
  f[kInfoType] = Utf16LeBytesToUnits(c.type);
  f[kInfoHid] = UNumber(c.hid);
  f[kInfoCid] = UNumber(c.cid);
  f[kInfoXtype] = UNumber(c.xtype);
  f[kInfoUtype] = UNumber(c.utype);
  f[kInfoLength] = UNumber(c.length);
  f[kInfoPrec] = UNumber(c.prec);
  f[kInfoScale] = UNumber(c.scale);
  // Only status bit 0 is kept in the text; ColumnOfInfo reads the two words back as 1 or 0.
  f[kInfoStatus] = std::u16string((c.status & 1) != 0 ? kNotNull : kNull);
  // Signed, so a variable column reads as for example "-3".
  f[kInfoOffset] = Number(c.offset);
  f[kInfoBitposleaf] = UNumber(c.bitposleaf);
  return f;
}

InfoDefinition InfoOfObject(const ObjectInfo& object) {
  InfoDefinition info;
  info.name = Utf16LeBytesToUnits(object.name);
  info.objectId = UNumber(object.objectId);
  info.owner = Utf16LeBytesToUnits(object.owner);
  info.kind = InfoKindText(object.type);
  info.columns.reserve(object.columns.size());
  for (const ColumnInfo& c : object.columns) info.columns.push_back(InfoOfColumn(c));
  return info;
}

// ---------------------------------------------------------------------------
// Text to a definition

int64_t Decimal64(std::u16string_view text) {
  // The number's characters are ASCII; anything else only ends it.
  std::string narrow;
  narrow.reserve(text.size());
  // Any non-ASCII unit becomes 0x7f, which ends the number. A plain narrowing cast could turn
  // U+0131 into the digit '1'.
  for (char16_t u : text) narrow.push_back(u < 0x80 ? static_cast<char>(u) : '\x7f');
  return platform::ParseLeadingInt(narrow);
}

int32_t Decimal32(std::u16string_view text) {
  // Out-of-range values are clamped, not truncated: "99999999999" gives 2147483647.
  return static_cast<int32_t>(std::clamp<int64_t>(Decimal64(text), std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

uint16_t KindOfInfoText(std::u16string_view text) {
  if (text == kInfoUserTableKind) return kUserTable;
  if (text == kInfoSystemTableKind) return kSystemTable;
  return kObjectNotSet;
}

ColumnInfo ColumnOfInfo(const InfoColumn& f) {
  ColumnInfo c;
  c.name = UnitsToUtf16LeBytes(f[kInfoName]);
  c.type = UnitsToUtf16LeBytes(f[kInfoType]);
  // Narrowing casts keep only the low bits. "-1" becomes hid 4294967295, xtype "300" becomes 44,
  // length "70000" becomes 4464 and offset "40000" becomes -25536. RefuseUnreadableColumns later
  // judges these wrapped values.
  c.hid = static_cast<uint32_t>(Decimal64(f[kInfoHid]));
  c.cid = static_cast<uint32_t>(Decimal64(f[kInfoCid]));
  c.xtype = static_cast<uint8_t>(Decimal32(f[kInfoXtype]));
  c.utype = static_cast<uint32_t>(Decimal32(f[kInfoUtype]));
  c.length = static_cast<uint16_t>(Decimal32(f[kInfoLength]));
  c.prec = static_cast<uint8_t>(Decimal32(f[kInfoPrec]));
  c.scale = static_cast<uint8_t>(Decimal32(f[kInfoScale]));
  const std::u16string& status = f[kInfoStatus];
  // Besides the two words, a decimal number is accepted, so a status with other bits can still be
  // entered.
  c.status = status == kNotNull ? 1u : status == kNull ? 0u : static_cast<uint32_t>(Decimal64(status));
  c.offset = static_cast<int16_t>(Decimal32(f[kInfoOffset]));
  c.bitposleaf = static_cast<uint8_t>(Decimal32(f[kInfoBitposleaf]));
  return c;
}

const char* SubmitProblemText(SubmitProblem problem) {
  switch (problem) {
    case SubmitProblem::kNone: return "";
    case SubmitProblem::kNoName: return "对象名称为空";
    case SubmitProblem::kNoOwner: return "用户名为空";
    case SubmitProblem::kNoObjectId: return "对象ID为0";
    case SubmitProblem::kUnknownKind: return "表类型不是用户表或系统表";
    case SubmitProblem::kNoColumns: return "没有列";
  }
  return "";
}

SubmitProblem BuildObjectFromInfo(const InfoDefinition& info, ObjectInfo& out) {
  // The checks run in this order and the first failure wins: empty name plus empty owner reports
  // kNoName. `out` is written only after all of them pass.
  const uint16_t type = KindOfInfoText(info.kind);
  const auto objectId = static_cast<uint32_t>(Decimal64(info.objectId));
  if (info.name.empty()) return SubmitProblem::kNoName;
  if (info.owner.empty()) return SubmitProblem::kNoOwner;
  if (objectId == 0) return SubmitProblem::kNoObjectId;
  if (type == kObjectNotSet) return SubmitProblem::kUnknownKind;
  if (info.columns.empty()) return SubmitProblem::kNoColumns;
  out.type = type;
  out.objectId = objectId;
  out.name = UnitsToUtf16LeBytes(info.name);
  out.owner = UnitsToUtf16LeBytes(info.owner);
  // Clears `out` because it may still hold the columns of an earlier definition.
  out.columns.clear();
  out.columns.reserve(info.columns.size());
  for (const InfoColumn& fields : info.columns) out.columns.push_back(ColumnOfInfo(fields));
  return SubmitProblem::kNone;
}

// ---------------------------------------------------------------------------
// The check and adding to the task

std::vector<std::string> RefuseUnreadableColumns(ObjectInfo& object) {
  std::vector<std::string> lines;
  size_t beyond = 0;
  for (size_t slot = 0; slot < object.columns.size(); ++slot) {
    ColumnInfo& c = object.columns[slot];
    // Columns that are already unusable are neither checked nor counted in `beyond`.
    if (!c.IsUsable()) continue;
    if (slot >= kMaxHandMadeColumns) {
      ++beyond;
    } else if (std::string why = UnreadableBecause(c); !why.empty()) {
      lines.push_back(ColumnLabel(slot, c) + why);
    } else {
      continue;
    }
    // Reached only on a refusal. Emptying the type name is what makes the column unusable, so rows
    // are read without it.
    NameBuffer().swap(c.type);
  }
  // For example, 25 refusals become 20 lines plus "另有 5 列不读". The line for columns past the limit
  // is added afterwards and is never cut.
  if (lines.size() > kRefusalLinesShown) {
    const size_t more = lines.size() - kRefusalLinesShown;
    lines.resize(kRefusalLinesShown);
    lines.push_back("另有 " + platform::FormatUInt(more) + " 列不读");
  }
  if (beyond > 0)
    lines.push_back("表定义有 " + platform::FormatUInt(object.columns.size()) + " 列, 只读前 " +
                    platform::FormatUInt(kMaxHandMadeColumns) + " 列, 其余 " + platform::FormatUInt(beyond) +
                    " 列不读 (一个表最多 " + platform::FormatUInt(kMaxHandMadeColumns) + " 列)");
  return lines;
}

ObjectInfo& AddHandMadeTable(CTaskContext& task, ObjectInfo definition) {
  // Refusal runs before the count below, so refused columns are not read while counting.
  for (std::string& line : RefuseUnreadableColumns(definition)) task.SendError(std::move(line));
  bool knownTable = false;
  for (const ObjectInfo& known : task.objects) {
    // The first non-module entry with this id marks the table as known. The search goes on until
    // one that has allocation units is found.
    if (known.objectId != definition.objectId || IsModuleKind(known.type)) continue;
    knownTable = true;
    if (known.allocUnits.empty()) continue;
    definition.allocUnits = known.allocUnits;
    definition.partitions = known.partitions;
    definition.rowsetId = known.rowsetId;
    break;
  }
  // ReadTableRows first clears task.rows and reads nothing when there is no data engine.
  RowReadCursor cursor;
  cursor.mode = RowReadCursor::kCount;
  ReadTableRows(task, definition, cursor);
  definition.recordCount = cursor.counter;
  // An id that names no table of the catalog and no page: the definition
  // reads nothing, which is no empty table. (A table of the catalog without
  // pages is one; pages of it that are gone are said by its count.)
  if (!knownTable && definition.dataPageCount == 0)
    task.SendError("[" + QualifiedName(definition) + "] " + kNoPageOfObject + platform::FormatUInt(definition.objectId));
  task.objects.push_back(std::move(definition));
  return task.objects.back();
}

}  // namespace engine

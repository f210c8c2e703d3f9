// SQL Server's built-in column types, the byte-buffer helpers with which the
// catalog routines fill names, and the list of user-defined types.
//
// The type table is the one place that says how a system type (xtype) is
// named, where a column of the type lies in a record and how many bytes an
// out-of-row value of it holds at least. The column layout, the record decoder
// and the renderers all look types up here; the renderers keep their own
// dispatch by xtype (engine/render.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/catalog.h"

namespace engine {

class CTaskContext;

// Where a column of the type lies in a record: in the fixed part, behind the
// variable-offset array, or as one bit of a shared byte of the fixed part.
enum class StorageClass : uint8_t { kFixed, kVariable, kBit };

struct SystemType {
  uint8_t xtype;
  std::string_view name;  // ASCII
  StorageClass storage;
  // Bytes an out-of-row value must have at least in the record: 16 for a text
  // pointer, 24 for an in-row root or row-overflow pointer; 0 = no out-of-row form.
  uint8_t pointerSize;
  // Bytes every value of the type takes (a bit: its byte); 0 where the
  // column's length, precision or scale says, and for variable types.
  uint8_t fixedSize;
};

// sql_variant (98) and type 240 (hierarchyid, geometry, geography) are stored
// behind the variable-offset array like every other variable-length type.
inline constexpr std::array<SystemType, 31> kSystemTypes = {{
    {34, "image", StorageClass::kVariable, 16, 0},
    {35, "text", StorageClass::kVariable, 16, 0},
    {36, "uniqueidentifier", StorageClass::kFixed, 0, 16},
    {40, "date", StorageClass::kFixed, 0, 3},
    {41, "time", StorageClass::kFixed, 0, 0},
    {42, "datetime2", StorageClass::kFixed, 0, 0},
    {43, "datetimeoffset", StorageClass::kFixed, 0, 0},
    {48, "tinyint", StorageClass::kFixed, 0, 1},
    {52, "smallint", StorageClass::kFixed, 0, 2},
    {56, "int", StorageClass::kFixed, 0, 4},
    {58, "smalldatetime", StorageClass::kFixed, 0, 4},
    {59, "real", StorageClass::kFixed, 0, 4},
    {60, "money", StorageClass::kFixed, 0, 8},
    {61, "datetime", StorageClass::kFixed, 0, 8},
    {62, "float", StorageClass::kFixed, 0, 8},
    {98, "sql_variant", StorageClass::kVariable, 24, 0},
    {99, "ntext", StorageClass::kVariable, 16, 0},
    {104, "bit", StorageClass::kBit, 0, 1},
    {106, "decimal", StorageClass::kFixed, 0, 0},
    {108, "numeric", StorageClass::kFixed, 0, 0},
    {122, "smallmoney", StorageClass::kFixed, 0, 4},
    {127, "bigint", StorageClass::kFixed, 0, 8},
    {165, "varbinary", StorageClass::kVariable, 24, 0},
    {167, "varchar", StorageClass::kVariable, 24, 0},
    {173, "binary", StorageClass::kFixed, 0, 0},
    {175, "char", StorageClass::kFixed, 0, 0},
    {189, "timestamp", StorageClass::kFixed, 0, 8},
    {231, "nvarchar", StorageClass::kVariable, 24, 0},
    {239, "nchar", StorageClass::kFixed, 0, 0},
    {240, "hierarchyid", StorageClass::kVariable, 24, 0},
    {241, "xml", StorageClass::kVariable, 24, 0},
}};

namespace types_detail {
// Position + 1 of each xtype's row in kSystemTypes; 0 = not listed.
constexpr std::array<uint8_t, 256> BuildTypeIndex() {
  std::array<uint8_t, 256> index{};
  for (size_t i = 0; i < kSystemTypes.size(); ++i) index[kSystemTypes[i].xtype] = static_cast<uint8_t>(i + 1);
  return index;
}
inline constexpr std::array<uint8_t, 256> kTypeIndex = BuildTypeIndex();
}  // namespace types_detail

// The table's row of `xtype`, or nullptr for a type the table does not list.
constexpr const SystemType* FindSystemType(uint8_t xtype) {
  const uint8_t at = types_detail::kTypeIndex[xtype];
  return at == 0 ? nullptr : &kSystemTypes[at - 1];
}
// Unlisted types are laid out as fixed columns.
constexpr StorageClass StorageClassOf(uint8_t xtype) {
  const SystemType* t = FindSystemType(xtype);
  return t == nullptr ? StorageClass::kFixed : t->storage;
}
// 0 for unlisted types and types without an out-of-row form.
constexpr uint8_t OutOfRowPointerSize(uint8_t xtype) {
  const SystemType* t = FindSystemType(xtype);
  return t == nullptr ? 0 : t->pointerSize;
}
// 0 for unlisted types and types whose size the column says.
constexpr uint8_t FixedSizeOf(uint8_t xtype) {
  const SystemType* t = FindSystemType(xtype);
  return t == nullptr ? 0 : t->fixedSize;
}

// UTF-16LE bytes of the type's name; empty for an unlisted xtype.
NameBuffer TypeNameBytes(uint8_t xtype);
// UTF-16LE bytes of "dbo", the owner of objects whose owner is missing.
NameBuffer DefaultSchemaBytes();
// Moves a non-empty source into the destination (replacing what it held) and
// leaves the source empty; an empty source leaves both unchanged.
void TransferByteBuffer(NameBuffer& source, NameBuffer& destination);

// Fields of the catalog rows that describe types (offsets from the record
// start); the type's name is the first variable column. Checked against the
// real files in UserTypeRealFileTest.
struct TypeRowLayout {
  uint32_t xtype;        // 1 byte
  uint32_t status;       // statusWidth bytes
  uint32_t statusWidth;
  uint32_t prec;         // 1 byte
  uint32_t scale;        // 1 byte
  uint32_t length;       // 2 bytes
};
// systypes of SQL Server 2000.
inline constexpr TypeRowLayout kSysTypesRow{4, 5, 1, 10, 11, 8};
// sysscalartypes of SQL Server 2005 to 2016.
inline constexpr TypeRowLayout kSysScalarTypesRow{12, 21, 4, 15, 16, 13};

// Records a catalog type row in the task's user-type list when it is a
// user-defined type: its xtype is a listed system type, its name differs from
// that type's name and is none of "sysname", "geography", "geometry". A type
// already listed with the same name, xtype, length, precision and scale (met
// again in the other file set) is not listed twice. True when an entry was
// added. The caller keeps its name buffer.
bool AddUserType(CTaskContext& task, uint8_t xtype, uint32_t status, uint8_t prec, uint8_t scale, uint16_t length,
                 std::span<const uint8_t> name);

}  // namespace engine

// Table-structure repair: one live table brought in line with the same table
// of the rebuilt catalog. Columns the live table lacks are added, columns whose
// type, size, precision, scale or nullability differ are altered; nothing is
// dropped. The result is the status text of the table's row.
//
// Columns are matched by their lower-cased names; statements always carry
// the original names (a case-sensitive server would otherwise alter another
// column or fail), quoted. Built-in type names come from a fixed list; any
// other type name is a user-defined type and is quoted. Sizes are formatted
// from the catalog's integers. The live table is found by owner and name
// together, through a bound parameter.
//
// Type families (by the rebuilt column's type name, lower-cased):
//   character and binary  char varchar binary varbinary    size: "max" for
//                         length 65535, else length
//   Unicode character     nchar nvarchar                    "max", else length / 2
//   time with scale       datetime2 datetimeoffset time     scale
//   exact numeric         decimal numeric                   prec,scale
//   other                 every other name                  none
// With the same type id on both sides a column is altered only when the
// family's sizes or the nullability differ (timestamp: never); with another
// type id it is always altered. A max column (-1 on the server, 65535 in the
// catalog) counts as equal.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/catalog.h"

namespace server {

class AdoHelper;

// Status texts of a table's row.
inline constexpr const char* kRepairOk = "修复成功";
inline constexpr const char* kNotInDamaged = "此表在故障库中可能不存在";
inline constexpr const char* kLiveQueryFailed1 = "在备份库中查询信息失败1";
inline constexpr const char* kLiveQueryFailed2 = "在备份库中查询信息失败2";

enum class TypeFamily { CharBinary, Unicode, TimeScale, ExactNumeric, Other };
TypeFamily FamilyOf(const std::u16string& lowerTypeName);

// One column of the live table, as syscolumns gives it.
struct LiveColumn {
  std::string name;         // lower-cased
  std::string xtype;        // decimal system type id
  std::string nullability;  // "NULL" or "NOT NULL"
  std::string length;
  std::string xprec;
  std::string xscale;
};

// Maps keyed by the lower-cased column name (UTF-16 code units, so that they
// order as the catalog's names do); the first entry of a key stays.
using DamagedColumnMap = std::map<std::u16string, const engine::ColumnInfo*>;
using LiveColumnMap = std::map<std::u16string, LiveColumn>;

// The key of a name: lower-cased (ASCII, Latin-1, Greek and Cyrillic letters).
std::u16string LowerKey(std::u16string text);

// The first user table of `objects` named `table` (compared lower-cased),
// preferring one whose owner matches too; its usable columns go into `map`.
// False when there is none or it has no usable column.
bool FindDamagedTable(const engine::ObjectList& objects, const std::string& table, const std::string& owner,
                      DamagedColumnMap& map);

// The statements that bring the live columns in line, in key order.
// Nothing for a name that cannot be quoted is made: such a column gives the
// statement "" (the caller reports it as failed).
std::vector<std::string> PlanAlterStatements(const std::string& owner, const std::string& table,
                                             const DamagedColumnMap& damaged, const LiveColumnMap& live);

// Runs the planned statements in order; the status text: kRepairOk, or the
// failing statement's error text (the later ones are not run).
std::string BuildAlterStatements(AdoHelper& ado, const std::string& owner, const std::string& table,
                                 const DamagedColumnMap& damaged, const LiveColumnMap& live);

// The whole repair of one table of the list; gives its status text. A
// live-column list that broke off (a dropped connection, a timeout) changes
// nothing: the status is kLiveQueryFailed2 with the driver's message.
std::string RepairTable(AdoHelper& ado, const engine::ObjectList& objects, const std::string& table,
                        const std::string& owner);

}  // namespace server

#include "engine/catalog.h"

#include <algorithm>

#include "engine/page.h"
#include "platform/number_format.h"

namespace engine {

std::string OwnerText(const ObjectInfo& object) {
  return object.owner.empty() ? std::string(kDefaultOwner) : Utf16BytesToString(object.owner);
}

bool NoneOfItsRowsFound(const ObjectInfo& table) {
  return table.recordCount == 0 && (table.catalogRowCount > 0 || table.catalogCountLost);
}

std::string QualifiedName(const ObjectInfo& object) { return OwnerText(object) + "." + Utf16BytesToString(object.name); }

std::vector<std::string> UsableColumnNames(const ObjectInfo& object) {
  std::vector<std::string> names;
  for (const ColumnInfo& c : object.columns)
    if (c.IsUsable()) names.push_back(Utf16BytesToString(c.name));
  return names;
}

void FreeObjectInfo(ObjectInfo& object) {
  NameBuffer().swap(object.name);
  NameBuffer().swap(object.owner);
  std::vector<ColumnInfo>().swap(object.columns);
  object.allocUnits.clear();
  std::vector<DroppedColumn>().swap(object.droppedColumns);
  std::vector<uint32_t>().swap(object.positionedColumnIds);
  std::vector<PartitionInfo>().swap(object.partitions);
}

MissingColumns FindMissingColumns(const ObjectInfo& table, bool columnIdsAreNullBits) {
  MissingColumns missing;
  const auto slots = static_cast<uint32_t>(table.columns.size());
  auto defined = [&](uint32_t cid) { return cid >= 1 && cid <= slots && table.columns[cid - 1].IsUsable(); };
  if (columnIdsAreNullBits) {
    for (uint32_t cid = 1; cid <= slots; ++cid)
      if (!defined(cid)) missing.ids.push_back(cid);
  } else {
    for (uint32_t cid : table.positionedColumnIds)
      if (!defined(cid)) missing.ids.push_back(cid);
    if (table.positionedColumnIds.empty() && table.type != kSystemTable)
      for (uint32_t cid = 1; cid <= slots; ++cid)
        if (!defined(cid)) missing.undefinedIds.push_back(cid);
  }
  // A system table's definition is the server's own: records of more
  // columns on its pages are another structure's (a freed page read where
  // the PFS page is destroyed), not columns it lost. Where positions worked
  // out from column order do not fit the records, their line gives the
  // records' column count already.
  if (table.recordColumns == 0 || table.type == kSystemTable || table.workedOut.misfit) return missing;
  missing.definitionColumns = DefinitionColumns(table, columnIdsAreNullBits);
  if (table.recordColumns > MostRecordColumns(table, columnIdsAreNullBits)) missing.recordColumns = table.recordColumns;
  return missing;
}

uint32_t DefinitionColumns(const ObjectInfo& table, bool columnIdsAreNullBits) {
  // Where the catalog still places the columns, its column count and null
  // bits account for every column the records hold (dropped ones too, whose
  // slots stay). Where it lost their places, an empty slot may be a lost
  // column as well as a dropped one: only the columns listed up to the
  // highest are known to be held.
  const bool placed = columnIdsAreNullBits || !table.positionedColumnIds.empty();
  uint32_t most = 0;
  for (size_t slot = 0; slot < table.columns.size(); ++slot) {
    const ColumnInfo& column = table.columns[slot];
    if (!column.IsUsable()) continue;
    most = std::max(most, static_cast<uint32_t>(slot + 1));  // the slot of column id c is c - 1
    if (placed) most = std::max(most, column.hid);
  }
  if (placed) most = std::max(most, static_cast<uint32_t>(table.columns.size()));
  for (const DroppedColumn& column : table.droppedColumns) most = std::max(most, column.hid);
  return most;
}

uint32_t MostRecordColumns(const ObjectInfo& table, bool columnIdsAreNullBits) {
  // 2005-2016 count a uniquifier among the columns; 2000 does not.
  const bool uniquifier = !columnIdsAreNullBits && table.uniquifier != Uniquifier::kAbsent;
  return DefinitionColumns(table, columnIdsAreNullBits) + (uniquifier ? 1 : 0);
}

namespace {

// Ascending ids as "1-3, 7".
std::string IdRanges(const std::vector<uint32_t>& ids) {
  std::string text;
  for (size_t i = 0; i < ids.size();) {
    size_t j = i;
    while (j + 1 < ids.size() && ids[j + 1] == ids[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += platform::FormatUInt(ids[i]);
    if (j > i) text += "-" + platform::FormatUInt(ids[j]);
    i = j + 1;
  }
  return text;
}

}  // namespace

std::string MissingColumnsLine(const ObjectInfo& table, const MissingColumns& missing) {
  if (!missing.any()) return {};
  std::string what;
  if (!missing.ids.empty()) what = "列ID " + IdRanges(missing.ids) + " 的定义已丢失";
  if (!missing.undefinedIds.empty())
    what += (what.empty() ? "" : "; ") + std::string("列ID ") + IdRanges(missing.undefinedIds) +
            " 没有定义 (已丢失, 或是已删除的列)";
  if (missing.recordColumns > 0)
    what += (what.empty() ? "" : "; ") + std::string("记录有 ") + platform::FormatUInt(missing.recordColumns) +
            " 列, 多于表定义的 " + platform::FormatUInt(missing.definitionColumns) + " 列";
  return "[" + QualifiedName(table) + "] 表定义缺少列: " + what +
         ", 缺少的列不能显示 (用添加表信息或 kxd-inspect rows --info 给出表的定义可读出全部的列)";
}

const PartitionInfo* PartitionOfRowset(const ObjectInfo& table, int64_t rowsetId) {
  for (const PartitionInfo& partition : table.partitions)
    if (partition.rowsetId == rowsetId) return &partition;
  return nullptr;
}

ObjectInfo TableAsPartitionHoldsIt(const ObjectInfo& table, const PartitionInfo& partition) {
  ObjectInfo held = table;
  if (partition.layout != PartitionInfo::Layout::kOwn) return held;
  for (ColumnInfo& column : held.columns) {
    for (const ColumnPosition& p : partition.positions) {
      if (p.cid != column.cid) continue;
      SetPosition(column, p);
      break;
    }
  }
  return held;
}

}  // namespace engine

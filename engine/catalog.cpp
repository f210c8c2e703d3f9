#include "engine/catalog.h"

#include "engine/page.h"

namespace engine {

std::string OwnerText(const ObjectInfo& object) {
  return object.owner.empty() ? std::string(kDefaultOwner) : Utf16BytesToString(object.owner);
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
  std::vector<PartitionInfo>().swap(object.partitions);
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

#include "recovery/unplaced_tables.h"

#include "engine/row_extraction.h"
#include "platform/number_format.h"
#include "recovery/post_phase.h"

namespace recovery {

using engine::ObjectInfo;

std::vector<UnplacedTable> FindUnplacedTables(const PostPhase& phase) {
  std::vector<UnplacedTable> unplaced;
  if (!phase.storageOf) return unplaced;
  for (ObjectInfo& object : phase.task.objects) {
    if (engine::IsModuleKind(object.type) || object.type == engine::kUnusable) continue;
    TableStorage storage = phase.storageOf(object);
    if (storage.how != Unplaced::kPlaced) unplaced.push_back({&object, std::move(storage)});
  }
  return unplaced;
}

std::set<int64_t> UnitsWithoutPages(const std::vector<UnplacedTable>& unplaced) {
  std::set<int64_t> units;
  for (const UnplacedTable& u : unplaced) units.insert(u.storage.unitsWithoutPages.begin(), u.storage.unitsWithoutPages.end());
  return units;
}

namespace {

// "[owner.name] text".
std::string TableLine(const ObjectInfo& table, const std::string& text) {
  std::string line = "[";
  line += engine::QualifiedName(table);
  line += "] ";
  line += text;
  return line;
}

template <class Number>
std::string NumberList(const std::vector<Number>& numbers) {
  std::string list;
  for (Number n : numbers) list += (list.empty() ? "" : ", ") + platform::FormatInt(static_cast<int64_t>(n));
  return list;
}

std::string Reason(const TableStorage& storage) {
  switch (storage.how) {
    case Unplaced::kNoUnit:
      return "目录中没有表的分配单元 (sysallocunits 中没有表的行集的记录)";
    case Unplaced::kNoRowset:
      return "目录中没有表的分配单元 (sysidxstats 与 sysrowsets 中没有表的行集)";
    case Unplaced::kUnitsMissing: {
      std::string reason;
      if (!storage.partitionsWithoutUnits.empty())
        reason = "目录中表的分区 " + NumberList(storage.partitionsWithoutUnits) +
                 " 没有分配单元 (sysallocunits 中没有其行集的记录)";
      if (!storage.unitsWithoutPages.empty())
        reason += (reason.empty() ? "" : "; ") + std::string("没有找到目录记录的分配单元 ") +
                  NumberList(storage.unitsWithoutPages) + " 的数据页 (sysallocunits 记录的其页完好, 分配单元 ID 可能已损坏)";
      return reason;
    }
    case Unplaced::kPlaced:
      break;
  }
  // The search gave it a unit: its catalog's units held none of its rows.
  return "目录记录的分配单元中没有找到表的记录";
}

}  // namespace

std::string UnplacedTableLine(const ObjectInfo& table, const TableStorage& storage, LostTableSearchRun search,
                              const LostTablesFound& found) {
  const auto looked = found.find(&table);
  const bool given = looked != found.end() && !looked->second.empty();
  if (storage.how == Unplaced::kPlaced && !given) return {};
  // A system table's pages carry its object id; one without units whose
  // rows the search did not find is said by the system table that lost
  // them. One of its units that leads to no page is its own fault.
  if (table.type == engine::kSystemTable && !given && storage.unitsWithoutPages.empty()) return {};
  const std::string line = TableLine(table, Reason(storage));
  if (given)
    return line + "; 按表定义找到不属于已知表的分配单元 " + NumberList(looked->second) + ", 表的记录共 " +
           platform::FormatInt(table.recordCount) + " 条";
  switch (search) {
    case LostTableSearchRun::kStopped:
      return line;
    case LostTableSearchRun::kNotSet:
      return line + "; 模糊匹配未设置, 没有按表定义查找其数据页";
    case LostTableSearchRun::kDone:
      break;
  }
  if (looked != found.end()) return line + "; 按表定义没有找到只属于此表的分配单元";
  // The search looks for live rows: of a table its catalog calls empty it
  // would find only another table's.
  if (table.catalogRowCount == 0) return line + "; 目录记录表中没有记录, 没有按表定义查找其数据页";
  return line + "; 没有按表定义查找其数据页";
}

std::string WithMissingSystemRows(const ObjectInfo& table, const std::string& lossLine, const std::string& lacked) {
  if (lacked.empty()) return lossLine;
  if (!lossLine.empty()) return lossLine + "; " + lacked;
  return TableLine(table, "找到记录 " + platform::FormatInt(table.recordCount) + " 条; " + lacked);
}

}  // namespace recovery

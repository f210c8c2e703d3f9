#include "recovery/post_phase.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "engine/row_extraction.h"
#include "engine/task_context.h"
#include "engine/types.h"
#include "platform/number_format.h"
#include "platform/text.h"
#include "recovery/impossible_positions.h"
#include "recovery/lost_tables.h"
#include "recovery/reference_matching.h"

namespace recovery {

using engine::ColumnInfo;
using engine::ObjectInfo;

void RunPostPhase(const PostPhase& phase) {
  // Objects appended after these are adopted from the reference set: the row
  // count on their catalog row is the reference database's, not this one's.
  const size_t ownObjects = phase.task.objects.size();
  std::vector<const ObjectInfo*> lostOwners = ObjectsOfLostOwners(phase, ownObjects);
  if (phase.task.referenceFlag != 0) {
    MatchReference(phase);
    // A reference of the same name gave its owner.
    std::erase_if(lostOwners, [](const ObjectInfo* o) { return !o->owner.empty(); });
  } else {
    FinishWithoutReference(phase);
  }
  if (phase.readFreePagesBelowCount && !phase.task.StopRequested()) phase.readFreePagesBelowCount(ownObjects);
  const std::vector<WorkedOutTable> workedOut = ValidateObjects(phase);
  // Said once the kinds are final: validation takes a table without a
  // usable definition out of the hidden objects.
  const std::string namedById = NamedByObjectIdLine(phase);
  if (!namedById.empty()) phase.task.SendError(namedById);
  const std::string owners = LostOwnersLine(phase, lostOwners);
  if (!owners.empty()) phase.task.SendError(owners);
  // 2005-2016 only: tables whose catalog lost the link to their data.
  const std::vector<UnplacedTable> unplaced = FindUnplacedTables(phase);
  const bool search = phase.allocationUnits && phase.task.settings.fuzzyMatching != 0;
  LostTablesFound found;
  if (search) found = FindLostTables(phase.task, phase.countRows, UnitsWithoutPages(unplaced));
  // Computed positions are held against the records of their tables, those
  // the search placed included. A stop leaves them as computed.
  if (phase.recordShapes) {
    for (const WorkedOutTable& w : workedOut) {
      const engine::RecordShapes shapes = phase.recordShapes(*w.table);
      if (phase.task.StopRequested()) break;
      FitWorkedOutPositions(*w.table, w.catalog, shapes, phase.clusteredColumnOrder);
    }
  }
  const LostTableSearchRun run = !search                         ? LostTableSearchRun::kNotSet
                                 : phase.task.StopRequested() ? LostTableSearchRun::kStopped
                                                              : LostTableSearchRun::kDone;
  ReportTables(phase, ownObjects, unplaced, run, found);
}

namespace {

// "第 1, 8088 页": the PFS pages of a tally.
std::string PfsPagesText(const std::vector<int64_t>& pfsPages) {
  std::string text = "第 ";
  for (size_t i = 0; i < pfsPages.size(); ++i) {
    if (i > 0) text += ", ";
    text += platform::FormatInt(pfsPages[i]);
  }
  return text + " 页";
}

std::string FreePagesText(const engine::FreePageTally& t) {
  return "分配页 (PFS, " + PfsPagesText(t.pfsPages) + ") 标为未分配的数据页 " + platform::FormatInt(t.pages) +
         " 个 (记录 " + platform::FormatInt(t.records) + " 条)";
}

std::string ReadFreePagesLine(const std::string& owner, const engine::FreePageTally& t, int64_t catalogCount) {
  std::string why;
  auto add = [&why](const std::string& reason) {
    if (!why.empty()) why += "; ";
    why += reason;
  };
  if (t.reasons & engine::kFreePageLinked) add("同一分配单元的已分配页链接到这些页");
  if (t.reasons & engine::kFreePageBelowCount) {
    std::string below = "不读这些页, 表的记录少于目录记录数";
    if (catalogCount >= 0) {
      below += ' ';
      below += platform::FormatInt(catalogCount);
    }
    add(below);
  }
  if (t.reasons & engine::kFreePageCatalog) add("不读这些页, 数据库目录缺少对象或表定义");
  return "[" + owner + "] " + FreePagesText(t) + " 已按表的页读取: 分配页与文件不符 (" + why + ")";
}

std::string LeftFreePagesLine(const std::string& owner, const engine::FreePageTally& t) {
  return "[" + owner + "] " + FreePagesText(t) + " 未读取: 看作已删除或已移到别处的旧数据";
}

std::string CheckWordLine(const std::string& owner, const engine::CheckWordTally& t) {
  std::string pages;
  if (t.checksumPages > 0) pages = "校验和不符的页 " + platform::FormatInt(t.checksumPages) + " 个";
  if (t.tornPages > 0) {
    if (!pages.empty()) pages += ", ";
    pages += "没有写完整的页 (残缺页) " + platform::FormatInt(t.tornPages) + " 个";
  }
  return "[" + owner + "] " + pages + " (其中数据页上的记录 " + platform::FormatInt(t.records) +
         " 条): 页上的值可能已损坏, 按原样读出";
}

// The system table that holds the catalog's row counts.
std::string_view CountTableName(const PostPhase& phase) { return phase.allocationUnits ? "sysrowsets" : "sysindexes"; }

// The name of a run key no table owns: 2000 keys are object ids; 2005-2016
// keys allocation units.
std::string KeyName(uint64_t key, bool allocationUnits) {
  return (allocationUnits ? "分配单元 " : "对象ID ") + platform::FormatUInt(key);
}

}  // namespace

void ReportTables(const PostPhase& phase, size_t ownObjects, const std::vector<UnplacedTable>& unplaced,
                  LostTableSearchRun search, const LostTablesFound& found) {
  engine::CTaskContext& task = phase.task;
  // A stopped task's counts are cut short: only what was skipped is said.
  const bool complete = !task.StopRequested();
  auto nextUnplaced = unplaced.begin();  // in list order, as the objects
  std::set<uint64_t> claimed;
  // The tallies of one table from a map of them by key.
  auto ownTally = [&](const ObjectInfo& object, const auto& byKey, auto& sum) {
    bool any = false;
    if (!phase.ownsKey) return any;
    for (const auto& [key, tally] : byKey) {
      if (!phase.ownsKey(object, key)) continue;
      claimed.insert(key);
      sum.Add(tally);
      any = true;
    }
    return any;
  };
  const std::string_view countTable = CountTableName(phase);
  // The system tables whose count rows are lost, said in one line.
  std::vector<const ObjectInfo*> systemCountsLost;
  size_t index = 0;
  for (ObjectInfo& object : task.objects) {
    const bool own = index++ < ownObjects;
    if (engine::IsModuleKind(object.type)) continue;
    const std::string name = engine::QualifiedName(object);
    if (complete && own && object.catalogCountLost && object.type == engine::kSystemTable)
      systemCountsLost.push_back(&object);
    std::string loss = engine::RowLossLine(object, object.skippedPages, object.skippedRecords, object.recordCount,
                                           complete && own, 0, countTable);
    if (own && phase.missingSystemRows) loss = WithMissingSystemRows(object, loss, phase.missingSystemRows(object));
    if (!loss.empty()) task.SendError(loss);
    const bool isUnplaced = nextUnplaced != unplaced.end() && nextUnplaced->table == &object;
    const std::string placing =
        UnplacedTableLine(object, isUnplaced ? (nextUnplaced++)->storage : TableStorage{}, search, found);
    if (!placing.empty()) task.SendError(placing);
    if (own) {
      const std::string missing =
          engine::MissingColumnsLine(object, engine::FindMissingColumns(object, !phase.allocationUnits));
      if (!missing.empty()) task.SendError(missing);
    }
    if (complete && own) {
      const std::string deleted = engine::DeletedRowsLine(object, object.recordCount);
      if (!deleted.empty()) task.SendInfo(deleted);
    }
    engine::FreePageTally read;
    if (ownTally(object, task.readFreePageTallies, read))
      task.SendError(ReadFreePagesLine(name, read, object.catalogRowCount));
    engine::FreePageTally left;
    if (ownTally(object, task.freePageTallies, left) && left.records > 0) task.SendInfo(LeftFreePagesLine(name, left));
    engine::CheckWordTally words;
    if (ownTally(object, task.checkWordTallies, words)) task.SendError(CheckWordLine(name, words));
    object.checkWordPages = words.checksumPages + words.tornPages;
  }
  if (!systemCountsLost.empty()) {
    std::string line = "系统表 " + platform::FormatUInt(systemCountsLost.size()) + " 个的" +
                       engine::LostCountText(countTable, true) + ": ";
    for (size_t i = 0; i < systemCountsLost.size(); ++i)
      line += (i == 0 ? "" : ", ") + engine::QualifiedName(*systemCountsLost[i]) + " 找到记录 " +
              platform::FormatInt(systemCountsLost[i]->recordCount) + " 条";
    task.SendError(line);
  }
  if (!phase.ownsKey) return;
  // What was read for a reason, or fails its check word, is said also where
  // no table of the catalog owns it.
  for (const auto& [key, tally] : task.readFreePageTallies)
    if (!claimed.count(key)) task.SendError(ReadFreePagesLine(KeyName(key, phase.allocationUnits), tally, -1));
  for (const auto& [key, tally] : task.checkWordTallies)
    if (!claimed.count(key)) task.SendError(CheckWordLine(KeyName(key, phase.allocationUnits), tally));
}

void NameByObjectId(const PostPhase& phase, ObjectInfo& object) {
  const SystemTableName fixed = phase.systemTableName ? phase.systemTableName(object.objectId) : SystemTableName{};
  if (!fixed.name.empty()) {
    object.type = engine::kSystemTable;
    object.name = platform::Utf8ToUtf16Le(fixed.name);
    object.owner = platform::Utf8ToUtf16Le(fixed.owner);
    return;
  }
  if (object.type != engine::kSystemTable) object.type = engine::kNameLost;
  object.name = platform::Utf8ToUtf16Le(platform::FormatUInt(object.objectId));
}

std::string NamedByObjectIdLine(const PostPhase& phase) {
  // Tables only: an object known from its column rows alone is built only
  // when it has storage of its own (CatalogBuilder::BuildOrphanTables), so
  // a view, procedure, function or trigger whose object row is lost is not
  // listed at all. One none of whose rows was found where rows are due is
  // listed among the damaged tables, the others among the hidden objects.
  int64_t hidden = 0, damaged = 0;
  for (const ObjectInfo& o : phase.task.objects) {
    if (o.type != engine::kNameLost || (phase.objectRowLost && !phase.objectRowLost(o))) continue;
    ++(engine::NoneOfItsRowsFound(o) ? damaged : hidden);
  }
  if (hidden + damaged == 0) return {};
  std::string line = "对象行已丢失的表 " + platform::FormatInt(hidden + damaged) + " 个按对象ID列";
  if (damaged == 0)
    line += "在隐藏对象中 (名为 dbo.对象ID)";
  else if (hidden == 0)
    line += "在损坏表中 (名为 dbo.对象ID; 没有找到其记录)";
  else
    line += "出 (名为 dbo.对象ID): 隐藏对象中 " + platform::FormatInt(hidden) + " 个, 损坏表中 " +
            platform::FormatInt(damaged) + " 个 (没有找到其记录)";
  return line + ": " +
         (phase.task.referenceFlag != 0 ? "参照文件中也没有它们的名字"
                                        : "给出参照文件 (同结构的完好数据库) 可找回参照文件中有的名字");
}

std::vector<const ObjectInfo*> ObjectsOfLostOwners(const PostPhase& phase, size_t ownObjects) {
  std::vector<const ObjectInfo*> objects;
  if (!phase.lostOwnerId) return objects;
  size_t index = 0;
  for (const ObjectInfo& object : phase.task.objects) {
    if (index++ >= ownObjects) break;
    if (phase.lostOwnerId(object)) objects.push_back(&object);
  }
  return objects;
}

std::string LostOwnersLine(const PostPhase& phase, const std::vector<const ObjectInfo*>& shown) {
  if (shown.empty()) return {};
  std::set<uint32_t> ids;
  for (const ObjectInfo* o : shown) ids.insert(*phase.lostOwnerId(*o));
  const bool schemas = phase.allocationUnits;
  std::string line = schemas ? "架构名已丢失 (sysclsobjs 中没有其记录) 的架构ID " : "所有者名已丢失 (sysusers 中没有其记录) 的用户ID ";
  bool first = true;
  for (uint32_t id : ids) {
    line += (first ? "" : ", ") + platform::FormatUInt(id);
    first = false;
  }
  constexpr size_t kNamed = 20;
  line += ": 其对象 " + platform::FormatUInt(shown.size()) + " 个显示在 " + std::string(engine::kDefaultOwner) + " 下: ";
  for (size_t i = 0; i < shown.size() && i < kNamed; ++i)
    line += (i == 0 ? "" : ", ") + engine::QualifiedName(*shown[i]);
  if (shown.size() > kNamed) line += " 等";
  // A shown name that one of them shares with another object names neither
  // for certain.
  std::map<std::string, std::vector<uint32_t>> byName;
  for (const ObjectInfo& object : phase.task.objects) byName[engine::QualifiedName(object)].push_back(object.objectId);
  std::set<std::string> shared;
  for (const ObjectInfo* o : shown)
    if (const std::string name = engine::QualifiedName(*o); byName[name].size() > 1) shared.insert(name);
  for (const std::string& name : shared) {
    line += "; " + name + " 是多个对象的显示名 (对象ID ";
    const std::vector<uint32_t>& objectIds = byName[name];
    for (size_t i = 0; i < objectIds.size(); ++i) line += (i == 0 ? "" : ", ") + platform::FormatUInt(objectIds[i]);
    line += ")";
  }
  const std::string what = schemas ? "架构名" : "所有者名";
  return line + "; " +
         (phase.task.referenceFlag != 0 ? "参照文件中也没有它们的" + what
                                        : "给出参照文件 (同结构的完好数据库) 可找回参照文件中有的" + what);
}

void FinishWithoutReference(const PostPhase& phase) {
  for (ObjectInfo& object : phase.task.objects) {
    if (object.name.empty()) NameByObjectId(phase, object);
    if (object.type == engine::kObjectNotSet) object.type = engine::kUserTable;
    if (object.owner.empty()) object.owner = engine::DefaultSchemaBytes();
    for (ColumnInfo& column : object.columns)
      if (column.xtype != 0 && column.type.empty()) column.type = engine::TypeNameBytes(column.xtype);
    if (!engine::IsModuleKind(object.type)) phase.countRows(object);
  }
}

namespace {

// An object that SQL Server ships and defines in its resource database (a
// negative object id in schema sys, such as sys.trace_xe_action_map): its
// catalog row is in the data file, its columns are not. Such an object is
// no damaged table.
bool DefinedOutsideTheFile(const ObjectInfo& object) {
  static const engine::NameBuffer kSys = platform::Utf8ToUtf16Le("sys");
  return static_cast<int32_t>(object.objectId) < 0 && object.owner == kSys && !object.name.empty();
}

// Marks an object without a usable definition, unless its definition is
// kept outside the data file: that one is listed with the system tables.
void MarkUnusable(ObjectInfo& object) {
  object.type = DefinedOutsideTheFile(object) ? engine::kSystemTable : engine::kUnusable;
}

// Takes the positions of the table's catalog that no record can have for
// lost (engine::ImpossiblePosition): the table's own are worked out with the
// lost ones (2005-2016) or read as NULL (2000); a partition laid out on its
// own reads such a column as NULL. Only where the null bitmaps must decide
// are the table's pages read, for the null bits of the columns in doubt. A
// stop cuts that read short: the null bits found until then still judge
// (each is one a record has clear), a column none of them gives a value
// keeps its position.
void DropImpossiblePositions(const PostPhase& phase, ObjectInfo& table) {
  std::optional<engine::ValuedNullBits> valued;
  if (phase.valuedNullBits) {
    const engine::ValuedNullBits inDoubt = NullBitsInDoubt(table);
    if (!inDoubt.Empty()) valued = phase.valuedNullBits(table, inDoubt);
  }
  std::vector<engine::ImpossiblePosition> found = ImpossiblePositions(table, valued ? &*valued : nullptr);
  for (const engine::ImpossiblePosition& p : found) engine::SetPosition(table.columns[p.cid - 1], {});
  for (engine::PartitionInfo& partition : table.partitions) {
    if (partition.layout != engine::PartitionInfo::Layout::kOwn) continue;
    const std::vector<engine::ImpossiblePosition> own = ImpossiblePartitionPositions(table, partition);
    for (const engine::ImpossiblePosition& p : own) {
      // The column lies nowhere in the partition's records; a column the
      // partition does not place itself takes no place there either.
      const auto at = std::find_if(partition.positions.begin(), partition.positions.end(),
                                   [&](const engine::ColumnPosition& q) { return q.cid == p.cid; });
      if (at != partition.positions.end()) *at = {p.cid, 0, 0, 0};
      else partition.positions.push_back({p.cid, 0, 0, 0});
    }
    found.insert(found.end(), own.begin(), own.end());
  }
  table.impossiblePositions = std::move(found);
}

}  // namespace

std::vector<WorkedOutTable> ValidateObjects(const PostPhase& phase) {
  std::vector<WorkedOutTable> workedOut;
  const bool computesPositions = phase.allocationUnits;
  for (ObjectInfo& object : phase.task.objects) {
    if (engine::IsModuleKind(object.type)) continue;
    if (object.name.empty() || object.columns.empty()) {
      MarkUnusable(object);
      continue;
    }
    if (object.owner.empty()) object.owner = engine::DefaultSchemaBytes();
    bool usable = false;
    for (ColumnInfo& column : object.columns) {
      if (column.xtype == 0) continue;
      if (column.type.empty()) column.type = engine::TypeNameBytes(column.xtype);
      if (column.name.empty()) continue;
      usable = true;
    }
    if (!usable) {
      MarkUnusable(object);
      continue;
    }
    DropImpossiblePositions(phase, object);
    const bool needsPositions =
        computesPositions && std::any_of(object.columns.begin(), object.columns.end(), [](const ColumnInfo& c) {
          return c.xtype != 0 && !c.name.empty() && c.offset == 0 && c.hid == 0;
        });
    if (needsPositions) {
      workedOut.push_back({&object, CatalogPositions(object)});
      WorkOutPositions(object, phase.clusteredColumnOrder);
      object.workedOut.used = true;
    }
  }
  return workedOut;
}

void ComputeColumnOffsets(std::span<ColumnInfo> columns, bool uniquifier) {
  // Walk by cid; a column whose cid repeats an earlier one takes no part.
  std::vector<ColumnInfo*> order;
  for (ColumnInfo& c : columns) {
    const bool repeated = std::any_of(order.begin(), order.end(), [&](const ColumnInfo* o) { return o->cid == c.cid; });
    if (!repeated) order.push_back(&c);
  }
  std::stable_sort(order.begin(), order.end(), [](const ColumnInfo* a, const ColumnInfo* b) { return a->cid < b->cid; });

  int32_t fixedPosition = 4;  // the first 4 bytes of a record are its header
  int32_t variableIndex = uniquifier ? -2 : -1;
  uint32_t bitCount = 0;
  int32_t groupByte = 0;
  for (ColumnInfo* c : order) {
    const engine::StorageClass cls = engine::StorageClassOf(c->xtype);
    if (c->offset != 0) {
      switch (cls) {
        case engine::StorageClass::kFixed:
          fixedPosition = c->offset + c->length;
          break;
        case engine::StorageClass::kBit:
          if (bitCount % 8 == 0) {
            groupByte = c->offset;
            fixedPosition = c->offset + 1;
          }
          ++bitCount;
          break;
        case engine::StorageClass::kVariable:
          variableIndex = c->offset - 1;
          break;
      }
      continue;
    }
    c->hid = c->cid;
    switch (cls) {
      case engine::StorageClass::kFixed:
        c->offset = static_cast<int16_t>(fixedPosition);
        fixedPosition += c->length;
        break;
      case engine::StorageClass::kBit:
        if (bitCount % 8 == 0) {
          groupByte = fixedPosition;
          ++fixedPosition;
        }
        c->offset = static_cast<int16_t>(groupByte);
        // Bit columns of one byte hold bits 0..7 in column order.
        c->bitposleaf = static_cast<uint8_t>(bitCount % 8);
        ++bitCount;
        break;
      case engine::StorageClass::kVariable:
        c->offset = static_cast<int16_t>(variableIndex);
        --variableIndex;
        break;
    }
  }
}

}  // namespace recovery

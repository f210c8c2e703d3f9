// System base tables of SQL Server 2005 to 2016, as the engine reads them.
// Offsets are bytes from the start of the record (its 4-byte header
// included), little-endian. "name" is the record's first variable column.
//
//   sysrowsetcolumns (2005, id 4)  4 rowset id(8) | 12 rowset column id(4) | 16 hobt column id(4)
//   sysrowsets (id 5)              4 rowset id(8) | 13 object id(4) | 17 index id(4)
//                                  | 21 partition number(4) | 31 row count(8)
//                                  (one row per partition of an index, each
//                                  with its own sysallocunits and column rows)
//   sysallocunits (id 7)           4 allocation-unit id(8) | 12 type(1) | 13 container id(8)
//                                  | 27 first page(6) | 33 root page(6) | 39 first IAM page(6)
//                                  (a page: page number(4), file id(2); the first
//                                  page is not kept up to date, LostAllocationPages)
//   syshobtcolumns (2005, id 13)   4 hobt id(8) | 12 hobt column id(4) | 31 leaf offset(2)
//                                  | 35 leaf bit position(1) | 37 leaf null bit(1)
//   sysrscols (2008+, id 3)        4 rowset id(8) | 12 rowset column id(4) | 16 hobt column id(4)
//                                  | 28 type info(4) | 40 status(4) | 44 offset(4) | 48 null bit(4)
//                                  | 52 bit position(2)
//                                  (type info: system type in bits 0-7, the length of a
//                                  char, binary or nchar column in bits 8-23; status 0x2:
//                                  a dropped column, still in the rowset's records, under a
//                                  rowset column id from 0x4000001 on: Chef-Zilla's Orders)
//   sysschobjs (id 34)             4 object id(4) | 8 schema id(4) | 17 type(2 chars)
//                                  | 24 column count(4) | name
//   syscolpars (id 41)             4 object id(4) | 10 column id(4) | 14 xtype(1) | 15 utype(4)
//                                  | 19 length(2) | 21 prec(1) | 22 scale(1) | 23 collation(4)
//                                  | 27 status(4) | name
//   sysscalartypes (id 50)         4 type id(4) | 12 xtype(1) | 13 length(2) | 15 prec(1)
//                                  | 16 scale(1) | 21 status(4) | name
//   sysidxstats (id 54)            4 object id(4) | 8 index id(4) | 12 status(4) | 31 rowset id(8)
//                                  (status 0x8: a unique index; index 0 is the heap, 1 the
//                                  clustered index)
//   sysiscols (id 55)              4 object id(4) | 8 index id(4) | 12 index column id(4)
//                                  | 16 status(4) | 20 column id(4) | 24 key ordinal(1)
//                                  (one row per column of an index or statistics; status 0x2:
//                                  a column of the index, 0x10 an included one (key ordinal 0),
//                                  0x4 a descending key; index column ids number a clustered
//                                  index's columns 1, 2, ... by column id (another index's in
//                                  key order), key ordinals 1, 2, ... in key order, on every
//                                  real file: pubs' employee, clustered on lname (column 4),
//                                  fname (2), minit (3), has index column ids 1-3 on columns
//                                  2, 3, 4 with key ordinals 2, 3, 1)
//   sysclsobjs (id 64)             4 class(1) | 5 id(4) | name
//   sysdbfiles (2005, id 76)       4 dbid(4) | 8 file id(4) | 12 filegroup id(4) | 16 status(4)
//                                  | 20 size in pages(4) | 24 max size(4) | 28 growth(4)
//                                  | 32 create lsn(10) | 42 drop lsn(10) | 52 file type(1)
//   sysprufiles (2008+, id 24)     4 dbfragid(4) | 8 file id(4) | 12 filegroup id(4) | 16 status(4)
//                                  | 20 file type(1) | 21 file state(1) | 22 size in pages(4)
//   (file type 0: a data file, 1: the log)
//
// Each table's minimum record size covers every field the handler reads, so
// a record that passes the size test is read without further bounds checks.
#include "recovery/alloc_unit_engine.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <set>

#include "engine/page.h"
#include "engine/row_extraction.h"
#include "engine/types.h"
#include "platform/number_format.h"
#include "platform/text.h"
#include "recovery/post_phase.h"

namespace recovery {

struct AllocUnitEngine::Rules {
  std::span<const SystemTableEntry<AllocUnitEngine>> tables;
  bool positionsFromRsCols;     // 2008+: sysrscols; 2005: sysrowsetcolumns + syshobtcolumns
  bool acceptsInternalTables;   // 2008+: 'IT'

  static const Rules& Of(int versionCode);
};

struct AllocUnitEngine::SystemTables {
  using E = AllocUnitEngine;

  static void ReadSysRowsetColumns(E& e, const SystemRecord& r) {
    const uint64_t rowsetId = r.U64(4);
    if (rowsetId == 0) return;
    e.rowsetColumns_.emplace(std::pair{rowsetId, r.U32(12)}, r.U32(16));
  }

  // Every partition of a heap or clustered index is its table's; a rowset
  // recorded twice is taken once, as first found.
  static void ReadSysRowsets(E& e, const SystemRecord& r) {
    const uint64_t rowsetId = r.U64(4);
    const uint32_t indexId = r.U32(17);
    if (rowsetId != 0) e.everyRowset_.insert(rowsetId);
    if (rowsetId == 0 || indexId > 1) return;
    e.rowsets_.emplace(std::pair{r.U32(13), rowsetId},
                       RowsetRow{r.U32(21), static_cast<int64_t>(r.U64(31)), indexId});
  }

  static void ReadSysAllocUnits(E& e, const SystemRecord& r) {
    const uint64_t unitId = r.U64(4);
    const uint64_t containerId = r.U64(13);
    if (unitId != 0 && containerId != 0) {
      e.everyUnit_.insert(unitId);
      e.everyContainer_.insert(containerId);
    }
    if (unitId == 0 || containerId == 0) return;
    // Type 1 holds the rows; types 2 and 3 the large and row-overflow values.
    const uint8_t type = r.U8(12);
    if (type == 2 || type == 3) e.valueUnitsByContainer_.emplace(containerId, static_cast<int64_t>(unitId));
    if (type != 1) return;
    e.allocUnitsByContainer_.emplace(containerId, static_cast<int64_t>(unitId));
    e.AddAllocationPages(unitId, {{r.U32(27), r.U16(31)}, {r.U32(33), r.U16(37)}, {r.U32(39), r.U16(43)}});
  }

  static void ReadSysHobtColumns(E& e, const SystemRecord& r) {
    const uint64_t hobtId = r.U64(4);
    if (hobtId == 0) return;
    e.hobtColumns_.emplace(std::pair{hobtId, r.U32(12)}, HobtColumnRow{r.U16(31), r.U8(35), r.U8(37)});
  }

  static void ReadSysRsCols(E& e, const SystemRecord& r) {
    const uint64_t rowsetId = r.U64(4);
    if (rowsetId == 0) return;
    e.rsColumns_.emplace(std::pair{rowsetId, r.U32(12)},
                         RsColumnRow{r.U32(44), r.U16(52), r.U32(16), r.U32(48), r.U32(28), r.U32(40)});
  }

  static void ReadSysSchObjs(E& e, const SystemRecord& r) {
    const uint16_t type = r.U16(17);
    const uint32_t columnCount = r.U32(24);
    if (columnCount > kMaxColumns) return;
    if (!IsAcceptedKind(type, e.rules_.acceptsInternalTables)) {
      e.AddUnreadObjectRow(r.U32(4));
      return;
    }
    e.AddObjectRow(r.U32(4), {type, r.U32(8), columnCount, NameBuffer(r.name.begin(), r.name.end()), r.ghost});
  }

  static void ReadSysColPars(E& e, const SystemRecord& r) {
    const uint32_t objectId = r.U32(4);
    const uint32_t cid = r.U32(10);
    const uint32_t status = r.U32(27);
    // Object id 0 is a zeroed or garbage record, never a table's column.
    if (objectId == 0 || cid > kMaxColumns || (status & 0x90) == 0x90) return;
    ColumnInfo c;
    c.cid = cid;
    c.xtype = r.U8(14);
    c.utype = r.U32(15);
    c.length = r.U16(19);
    c.prec = r.U8(21);
    c.scale = r.U8(22);
    c.collationId = r.U32(23);
    c.status = status;
    c.name.assign(r.name.begin(), r.name.end());
    e.AddColumnRow(objectId, std::move(c));
  }

  static void ReadSysScalarTypes(E& e, const SystemRecord& r) {
    NameBuffer name(r.name.begin(), r.name.end());
    engine::AddUserType(e.task(), r.U8(12), r.U32(21), r.U8(15), r.U8(16), r.U16(13), name);
    e.AddTypeName(r.U32(4), r.U8(12), std::move(name));
  }

  static void ReadSysIdxStats(E& e, const SystemRecord& r) {
    const uint32_t objectId = r.U32(4);
    const uint64_t rowsetId = r.U64(31);
    const uint32_t indexId = r.U32(8);
    if (objectId == 0 || indexId > 1 || rowsetId == 0) return;
    e.indexStats_.emplace(objectId,
                          IndexRow{static_cast<int64_t>(rowsetId), UniquifierOf(indexId, r.U32(12)), indexId});
  }

  // A clustered index that is not unique gives its records a uniquifier.
  static engine::Uniquifier UniquifierOf(uint32_t indexId, uint32_t status) {
    constexpr uint32_t kUniqueIndex = 0x8;
    return indexId == 1 && (status & kUniqueIndex) == 0 ? engine::Uniquifier::kPresent : engine::Uniquifier::kAbsent;
  }

  // The key columns of clustered indexes (index 1): rows of a column of the
  // index that is not an included one.
  static void ReadSysIsCols(E& e, const SystemRecord& r) {
    constexpr uint32_t kIndexColumn = 0x2;
    constexpr uint32_t kIncludedColumn = 0x10;
    const uint32_t objectId = r.U32(4);
    const uint32_t status = r.U32(16);
    if (objectId != 0) e.indexedObjects_.insert(objectId);
    if (objectId == 0 || r.U32(8) != 1 || (status & kIndexColumn) == 0 || (status & kIncludedColumn) != 0) return;
    e.keyColumns_.emplace(std::pair{objectId, r.U32(12)}, KeyColumnRow{r.U8(24), r.U32(20)});
  }

  static void ReadSysClsObjs(E& e, const SystemRecord& r) {
    if (r.U8(4) != 50) return;
    e.AddOwnerName(r.U32(5), NameBuffer(r.name.begin(), r.name.end()));
  }

  static void AddDataFileSize(E& e, uint32_t fileId, uint8_t fileType, uint32_t pages) {
    if (fileType == 0 && pages > 0) e.AddFileSize(fileId, pages);
  }
  static void ReadSysDbFiles(E& e, const SystemRecord& r) { AddDataFileSize(e, r.U32(8), r.U8(52), r.U32(20)); }
  static void ReadSysPruFiles(E& e, const SystemRecord& r) { AddDataFileSize(e, r.U32(8), r.U8(20), r.U32(22)); }
};

const AllocUnitEngine::Rules& AllocUnitEngine::Rules::Of(int versionCode) {
  using T = SystemTables;
  using VP = VariablePart;
  static constexpr SystemTableEntry<AllocUnitEngine> kTables2005[] = {
      {4, "sysrowsetcolumns", 34, VP::None, &T::ReadSysRowsetColumns, false},
      {5, "sysrowsets", 39, VP::None, &T::ReadSysRowsets, false},
      {7, "sysallocunits", 69, VP::None, &T::ReadSysAllocUnits, false},
      {13, "syshobtcolumns", 39, VP::None, &T::ReadSysHobtColumns, false},
      {34, "sysschobjs", 44, VP::Required, &T::ReadSysSchObjs, false},
      {41, "syscolpars", 45, VP::Required, &T::ReadSysColPars, false},
      {50, "sysscalartypes", 49, VP::Required, &T::ReadSysScalarTypes, false},
      {54, "sysidxstats", 39, VP::NotTested, &T::ReadSysIdxStats, false},
      {55, "sysiscols", 25, VP::NotTested, &T::ReadSysIsCols, false},
      {64, "sysclsobjs", 35, VP::Required, &T::ReadSysClsObjs, false},
      {76, "sysdbfiles", 53, VP::NotTested, &T::ReadSysDbFiles, false},
  };
  // 2008 reads deleted (ghost) sysschobjs rows too; 2012 and later do not.
#define KXD_TABLES_2008_PLUS(schobjsGhosts)                                          \
  {3, "sysrscols", 54, VP::NotTested, &T::ReadSysRsCols, false},                     \
  {5, "sysrowsets", 39, VP::NotTested, &T::ReadSysRowsets, false},                   \
  {7, "sysallocunits", 69, VP::None, &T::ReadSysAllocUnits, false},                  \
  {24, "sysprufiles", 26, VP::NotTested, &T::ReadSysPruFiles, false},                \
  {34, "sysschobjs", 44, VP::Required, &T::ReadSysSchObjs, schobjsGhosts},           \
  {41, "syscolpars", 45, VP::Required, &T::ReadSysColPars, false},                   \
  {50, "sysscalartypes", 49, VP::Required, &T::ReadSysScalarTypes, false},           \
  {54, "sysidxstats", 39, VP::NotTested, &T::ReadSysIdxStats, false},                \
  {55, "sysiscols", 25, VP::NotTested, &T::ReadSysIsCols, false},                    \
  {64, "sysclsobjs", 35, VP::Required, &T::ReadSysClsObjs, false}
  static constexpr SystemTableEntry<AllocUnitEngine> kTables2008[] = {KXD_TABLES_2008_PLUS(true)};
  static constexpr SystemTableEntry<AllocUnitEngine> kTables2012[] = {KXD_TABLES_2008_PLUS(false)};
#undef KXD_TABLES_2008_PLUS
  static const Rules kRules2005{kTables2005, false, false};
  static const Rules kRules2008{kTables2008, true, true};
  static const Rules kRules2012{kTables2012, true, true};
  return versionCode == 2005 ? kRules2005 : versionCode == 2008 ? kRules2008 : kRules2012;
}

CEngine2005::CEngine2005(CTaskContext& task) : AllocUnitEngine(task, 2005) {}

CEngine2008::CEngine2008(CTaskContext& task, int versionCode) : AllocUnitEngine(task, versionCode) {}

AllocUnitEngine::AllocUnitEngine(CTaskContext& task, int versionCode)
    : CatalogBuilder(task, {versionCode, RunKeyKind::AllocUnit, "sys"}), rules_(Rules::Of(versionCode)) {}

void AllocUnitEngine::ClearSystemTables() {
  allocUnitsByContainer_.clear();
  valueUnitsByContainer_.clear();
  rowsetColumns_.clear();
  rowsets_.clear();
  hobtColumns_.clear();
  rsColumns_.clear();
  indexStats_.clear();
  keyColumns_.clear();
  indexedObjects_.clear();
  everyRowset_.clear();
  everyUnit_.clear();
  everyContainer_.clear();
}

void AllocUnitEngine::ParseSystemTables(RunMode mode, const std::vector<PageRunRecord>* only) {
  ParseSystemTableRuns(*this, mode, RunKeyKind::AllocUnit, rules_.tables, only);
}

std::string_view AllocUnitEngine::ParsedSystemTableName(uint32_t objectId) const {
  return SystemTableNameOf(rules_.tables, objectId);
}

// --- storage and column positions ------------------------------------------------

bool AllocUnitEngine::HasCatalogStorage(uint32_t objectId) const {
  const auto rowset = rowsets_.lower_bound({objectId, 0});
  return (rowset != rowsets_.end() && rowset->first.first == objectId) || indexStats_.count(objectId) != 0;
}

void AllocUnitEngine::AttachStorage(ObjectInfo& table) const {
  // Every partition of the table, by partition number; its row count is theirs together.
  for (auto it = rowsets_.lower_bound({table.objectId, 0}); it != rowsets_.end() && it->first.first == table.objectId;
       ++it) {
    engine::PartitionInfo partition;
    partition.rowsetId = static_cast<int64_t>(it->first.second);
    partition.number = it->second.partitionNumber;
    partition.catalogRowCount = it->second.rowCount;
    auto [lo, hi] = allocUnitsByContainer_.equal_range(it->first.second);
    for (auto unit = lo; unit != hi; ++unit) partition.allocUnits.push_back(unit->second);
    table.partitions.push_back(std::move(partition));
  }
  std::stable_sort(table.partitions.begin(), table.partitions.end(),
                   [](const engine::PartitionInfo& a, const engine::PartitionInfo& b) { return a.number < b.number; });
  if (!table.partitions.empty()) {
    table.catalogRowCount = 0;
    for (const engine::PartitionInfo& partition : table.partitions) {
      if (__builtin_add_overflow(table.catalogRowCount, partition.catalogRowCount, &table.catalogRowCount))
        table.catalogRowCount = partition.catalogRowCount < 0 ? INT64_MIN : INT64_MAX;
    }
  }
  // The rowset of the first index; without a sysidxstats row, the first partition's.
  std::optional<uint32_t> indexId;  // 0 a heap, 1 a clustered index
  if (auto it = indexStats_.find(table.objectId); it != indexStats_.end()) {
    table.rowsetId = it->second.rowsetId;
    table.uniquifier = it->second.uniquifier;
    indexId = it->second.indexId;
  } else if (!table.partitions.empty()) {
    table.rowsetId = table.partitions.front().rowsetId;
    // A heap's records have no uniquifier; whether a clustered index is
    // unique only its index row says.
    const auto rowset = rowsets_.find({table.objectId, static_cast<uint64_t>(table.rowsetId)});
    if (rowset != rowsets_.end()) indexId = rowset->second.indexId;
    if (indexId == 0u) table.uniquifier = engine::Uniquifier::kAbsent;
  }
  // The clustered index's key: none for a heap, which has no key rows
  // either; a table whose index rows say nothing is clustered when it has
  // key rows (index 1 is the clustered index).
  const auto keyRow = keyColumns_.lower_bound({table.objectId, 0});
  const bool keyRows = keyRow != keyColumns_.end() && keyRow->first.first == table.objectId;
  std::optional<std::vector<uint32_t>> key = ClusteredKeyOf(table.objectId);
  if (indexId == 0u) key = keyRows ? std::nullopt : std::optional{std::vector<uint32_t>{}};
  table.clusteredKeyKnown = key.has_value();
  table.clusteredKey = key.value_or(std::vector<uint32_t>{});
  // The units of that rowset, then those of every partition, each once.
  std::set<int64_t> linked;
  auto link = [&](int64_t unit) {
    if (linked.insert(unit).second) table.allocUnits.push_back(unit);
  };
  auto [lo, hi] = allocUnitsByContainer_.equal_range(static_cast<uint64_t>(table.rowsetId));
  for (auto it = lo; it != hi; ++it) link(it->second);
  for (const engine::PartitionInfo& partition : table.partitions)
    for (int64_t unit : partition.allocUnits) link(unit);
  // The units of its values outside its rows, of every partition.
  for (const engine::PartitionInfo& partition : table.partitions) {
    auto [from, to] = valueUnitsByContainer_.equal_range(static_cast<uint64_t>(partition.rowsetId));
    for (auto it = from; it != to; ++it) table.valueUnits.push_back(it->second);
  }
}

std::optional<std::vector<uint32_t>> AllocUnitEngine::ClusteredKeyOf(uint32_t objectId) const {
  // Index column ids 1, 2, ... each once; key ordinals the same numbers in another order.
  std::vector<std::pair<uint32_t, uint32_t>> byOrdinal;  // (key ordinal, column id)
  for (auto it = keyColumns_.lower_bound({objectId, 0}); it != keyColumns_.end() && it->first.first == objectId;
       ++it) {
    if (it->first.second != byOrdinal.size() + 1) return std::nullopt;
    byOrdinal.emplace_back(it->second.keyOrdinal, it->second.columnId);
  }
  if (byOrdinal.empty()) return std::nullopt;
  std::sort(byOrdinal.begin(), byOrdinal.end());
  std::vector<uint32_t> key;
  for (const auto& [ordinal, columnId] : byOrdinal) {
    if (ordinal != key.size() + 1 || columnId == 0 || columnId > kMaxColumns ||
        std::find(key.begin(), key.end(), columnId) != key.end())
      return std::nullopt;
    key.push_back(columnId);
  }
  return key;
}

void AllocUnitEngine::PlaceColumn(const ObjectInfo& table, ColumnInfo& column) const {
  PlaceColumnIn(static_cast<uint64_t>(table.rowsetId), table, column);
}

bool AllocUnitEngine::PlaceColumnIn(uint64_t rowsetId, const ObjectInfo& table, ColumnInfo& column) const {
  const std::pair<uint64_t, uint32_t> key{rowsetId, column.cid};
  if (rules_.positionsFromRsCols) {
    if (auto it = rsColumns_.find(key); it != rsColumns_.end()) {
      const RsColumnRow& rs = it->second;
      column.offset = static_cast<int16_t>(rs.offset & 0xFFFF);
      column.bitposleaf = static_cast<uint8_t>(rs.bitPosition & 0xFF);
      column.hid = (rs.nullBit >= 1 && rs.nullBit <= static_cast<uint32_t>(table.columnCount())) ? rs.nullBit
                                                                                                : rs.hobtColumnId;
      return true;
    }
  } else if (auto rc = rowsetColumns_.find(key); rc != rowsetColumns_.end()) {
    if (auto hc = hobtColumns_.find({key.first, rc->second}); hc != hobtColumns_.end()) {
      column.offset = static_cast<int16_t>(hc->second.leafOffset);
      column.bitposleaf = hc->second.leafBitPosition;
      column.hid = hc->second.leafNullBit;
      return true;
    }
  }
  return false;
}

namespace {

constexpr uint32_t kDroppedColumnStatus = 0x2;

// Bytes a column of the sysrscols type info takes in the fixed part; 0 where
// the type info does not say (decimal, numeric, time, datetime2 and
// datetimeoffset, whose size follows precision or scale, variable types).
uint16_t FixedLengthOf(uint32_t typeInfo) {
  const auto xtype = static_cast<uint8_t>(typeInfo & 0xFF);
  switch (xtype) {
    case 173: case 175: case 239: return static_cast<uint16_t>(typeInfo >> 8);  // binary, char, nchar
    default: return engine::FixedSizeOf(xtype);
  }
}

}  // namespace

void AllocUnitEngine::PlaceDroppedColumns(ObjectInfo& table) const {
  if (!rules_.positionsFromRsCols) return;
  const auto rowsetId = static_cast<uint64_t>(table.rowsetId);
  for (auto it = rsColumns_.lower_bound({rowsetId, 0}); it != rsColumns_.end() && it->first.first == rowsetId; ++it) {
    const RsColumnRow& rs = it->second;
    if ((rs.status & kDroppedColumnStatus) == 0) continue;
    const auto offset = static_cast<int16_t>(rs.offset & 0xFFFF);
    const uint32_t hid = rs.nullBit != 0 ? rs.nullBit : rs.hobtColumnId;
    table.droppedColumns.push_back({hid, offset, offset >= 0 ? FixedLengthOf(rs.typeInfo) : uint16_t{0}});
  }
}

std::vector<uint32_t> AllocUnitEngine::PositionedColumnIds(const ObjectInfo& table) const {
  // Column id 0 is the uniquifier's (a clustered index that is not unique),
  // which no column row defines.
  std::vector<uint32_t> ids;
  const auto rowsetId = static_cast<uint64_t>(table.rowsetId);
  auto isColumn = [](uint32_t id) { return id >= 1 && id <= kMaxColumns; };
  if (rules_.positionsFromRsCols) {
    for (auto it = rsColumns_.lower_bound({rowsetId, 0}); it != rsColumns_.end() && it->first.first == rowsetId; ++it)
      if ((it->second.status & kDroppedColumnStatus) == 0 && isColumn(it->first.second)) ids.push_back(it->first.second);
  } else {
    for (auto it = rowsetColumns_.lower_bound({rowsetId, 0}); it != rowsetColumns_.end() && it->first.first == rowsetId;
         ++it)
      if (isColumn(it->first.second)) ids.push_back(it->first.second);
  }
  return ids;
}

// --- rows the catalog's system tables lack ---------------------------------------

namespace {

constexpr uint32_t kSysRowsets = 5;
constexpr uint32_t kSysAllocUnits = 7;

// The ids some tables name that one table does not hold, and the tables
// that name them.
struct LackedIds {
  std::set<uint64_t> ids;
  std::vector<const char*> namedBy;

  void Add(const char* table, const std::set<uint64_t>& named, const std::set<uint64_t>& held) {
    bool lacked = false;
    for (uint64_t id : named) {
      if (held.count(id)) continue;
      ids.insert(id);
      lacked = true;
    }
    if (lacked) namedBy.push_back(table);
  }
  // "其他系统表 (a, b) 记录的行集 N 个" followed by `what`.
  std::string Text(const std::string& what) const {
    std::string tables;
    for (const char* t : namedBy) tables += (tables.empty() ? "" : ", ") + std::string(t);
    return "其他系统表 (" + tables + ") 记录的行集 " + platform::FormatUInt(ids.size()) + " 个" + what;
  }
};

}  // namespace

std::map<uint32_t, std::string> AllocUnitEngine::MissingSystemRows(std::span<const PageRunRecord> runs) const {
  // Every heap and clustered index has a rowset; every rowset has its
  // in-row unit, whose container it is; every data page is a unit's. A
  // user unit's pages carry index id 256 and up in their key; those of the
  // system tables (0 or 1, with their object id) are found by that id, and
  // an upgraded 2000 table's pages carry its object id too.
  std::set<uint64_t> indexed;
  for (const auto& [objectId, row] : indexStats_) indexed.insert(static_cast<uint64_t>(row.rowsetId));
  std::map<uint32_t, std::string> missing;
  LackedIds rowsets;
  rowsets.Add("sysidxstats", indexed, everyRowset_);
  rowsets.Add("sysallocunits", everyContainer_, everyRowset_);
  if (!rowsets.ids.empty()) missing[kSysRowsets] = rowsets.Text("不在表中");
  LackedIds containers;
  containers.Add("sysrowsets", everyRowset_, everyContainer_);
  containers.Add("sysidxstats", indexed, everyContainer_);
  std::set<uint64_t> units;
  for (const PageRunRecord& run : runs)
    if ((run.key >> 48) > 1 && !everyUnit_.count(run.key)) units.insert(run.key);
  std::string units7;
  if (!containers.ids.empty()) units7 = containers.Text("在表中没有分配单元");
  if (!units.empty())
    units7 += (units7.empty() ? "" : "; ") + std::string("扫描到的数据页所属的分配单元 ") +
              platform::FormatUInt(units.size()) + " 个不在表中";
  if (!units7.empty()) missing[kSysAllocUnits] = units7;
  return missing;
}

void AllocUnitEngine::PlacePartitionColumns(ObjectInfo& table) const {
  using Layout = engine::PartitionInfo::Layout;
  for (engine::PartitionInfo& partition : table.partitions) {
    if (partition.rowsetId == table.rowsetId) continue;  // the table's columns are placed from its rows
    std::vector<engine::ColumnPosition> positions;
    bool differs = false;
    bool missing = false;
    for (const ColumnInfo& column : table.columns) {
      if (column.cid == 0) continue;  // a slot no column row filled
      ColumnInfo placed;
      placed.cid = column.cid;
      if (!PlaceColumnIn(static_cast<uint64_t>(partition.rowsetId), table, placed)) {
        missing = true;
        continue;
      }
      positions.push_back(engine::PositionOf(placed));
      differs = differs || placed.hid != column.hid || placed.offset != column.offset ||
                placed.bitposleaf != column.bitposleaf;
    }
    // A partition whose rows place no column other than the table's (or
    // none at all: lost with their page) is read as the table is.
    if (!differs) continue;
    partition.layout = missing ? Layout::kUnknown : Layout::kOwn;
    if (!missing) partition.positions = std::move(positions);
  }
}

}  // namespace recovery

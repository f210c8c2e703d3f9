// System base tables of SQL Server 2005 to 2016, as the engine reads them.
// Offsets are bytes from the start of the record (its 4-byte header
// included), little-endian. "name" is the record's first variable column.
//
//   sysrowsetcolumns (2005, id 4)  4 rowset id(8) | 12 rowset column id(4) | 16 hobt column id(4)
//   sysrowsets (id 5)              4 rowset id(8) | 13 object id(4) | 17 index id(4)
//                                  | 21 partition number(4) | 31 row count(8)
//   sysallocunits (id 7)           4 allocation-unit id(8) | 12 type(1) | 13 container id(8)
//   syshobtcolumns (2005, id 13)   4 hobt id(8) | 12 hobt column id(4) | 31 leaf offset(2)
//                                  | 35 leaf bit position(1) | 37 leaf null bit(1)
//   sysrscols (2008+, id 3)        4 rowset id(8) | 12 rowset column id(4) | 16 hobt column id(4)
//                                  | 44 offset(4) | 48 null bit(4) | 52 bit position(2)
//   sysschobjs (id 34)             4 object id(4) | 8 schema id(4) | 17 type(2 chars)
//                                  | 24 column count(4) | name
//   syscolpars (id 41)             4 object id(4) | 10 column id(4) | 14 xtype(1) | 15 utype(4)
//                                  | 19 length(2) | 21 prec(1) | 22 scale(1) | 27 status(4) | name
//   sysscalartypes (id 50)         4 type id(4) | 12 xtype(1) | 13 length(2) | 15 prec(1)
//                                  | 16 scale(1) | 21 status(4) | name
//   sysidxstats (id 54)            4 object id(4) | 8 index id(4) | 31 rowset id(8)
//   sysclsobjs (id 64)             4 class(1) | 5 id(4) | name
//
// Each table's minimum record size covers every field the handler reads, so
// a record that passes the size test is read without further bounds checks.
#include "recovery/alloc_unit_engine.h"

#include <algorithm>

#include "engine/page.h"
#include "engine/row_extraction.h"
#include "engine/types.h"
#include "platform/number_format.h"
#include "platform/text.h"
#include "recovery/post_phase.h"

namespace recovery {
namespace {

using E = AllocUnitEngine;

constexpr SystemTable kTables2005[] = {
    {4, "sysrowsetcolumns", 34, VariablePart::None, &E::ReadSysRowsetColumns, false},
    {5, "sysrowsets", 39, VariablePart::None, &E::ReadSysRowsets, false},
    {7, "sysallocunits", 69, VariablePart::None, &E::ReadSysAllocUnits, false},
    {13, "syshobtcolumns", 39, VariablePart::None, &E::ReadSysHobtColumns, false},
    {34, "sysschobjs", 44, VariablePart::Required, &E::ReadSysSchObjs, false},
    {41, "syscolpars", 45, VariablePart::Required, &E::ReadSysColPars, false},
    {50, "sysscalartypes", 49, VariablePart::Required, &E::ReadSysScalarTypes, false},
    {54, "sysidxstats", 39, VariablePart::NotTested, &E::ReadSysIdxStats, false},
    {64, "sysclsobjs", 35, VariablePart::Required, &E::ReadSysClsObjs, false},
};

// 2008 reads deleted (ghost) sysschobjs rows too; 2012 and later do not.
#define KXD_TABLES_2008_PLUS(schobjsGhosts)                                               \
  {3, "sysrscols", 54, VariablePart::NotTested, &E::ReadSysRsCols, false},               \
  {5, "sysrowsets", 39, VariablePart::NotTested, &E::ReadSysRowsets, false},             \
  {7, "sysallocunits", 69, VariablePart::None, &E::ReadSysAllocUnits, false},            \
  {34, "sysschobjs", 44, VariablePart::Required, &E::ReadSysSchObjs, schobjsGhosts},     \
  {41, "syscolpars", 45, VariablePart::Required, &E::ReadSysColPars, false},             \
  {50, "sysscalartypes", 49, VariablePart::Required, &E::ReadSysScalarTypes, false},     \
  {54, "sysidxstats", 39, VariablePart::NotTested, &E::ReadSysIdxStats, false},          \
  {64, "sysclsobjs", 35, VariablePart::Required, &E::ReadSysClsObjs, false}
constexpr SystemTable kTables2008[] = {KXD_TABLES_2008_PLUS(true)};
constexpr SystemTable kTables2012[] = {KXD_TABLES_2008_PLUS(false)};
#undef KXD_TABLES_2008_PLUS

const EngineRules kRules2005{kTables2005, false, false, false};
const EngineRules kRules2008{kTables2008, true, true, true};
const EngineRules kRules2012{kTables2012, true, true, true};

}  // namespace

CEngine2005::CEngine2005(CTaskContext& task) : AllocUnitEngine(task, 2005, kRules2005) {}

CEngine2008::CEngine2008(CTaskContext& task, int versionCode)
    : AllocUnitEngine(task, versionCode, versionCode == 2008 ? kRules2008 : kRules2012) {}

AllocUnitEngine::AllocUnitEngine(CTaskContext& task, int versionCode, const EngineRules& rules)
    : task_(task), versionCode_(versionCode), rules_(rules) {}

AllocUnitEngine::~AllocUnitEngine() { Clear(); }

void AllocUnitEngine::Clear() {
  knownAllocUnits.clear();
  knownObjectIds.clear();
  lostTableCandidates.clear();
  allocUnitsByContainer.clear();
  pendingRuns.clear();
  rowsetColumns.clear();
  rowsets.clear();
  hobtColumns.clear();
  rsColumns.clear();
  indexStats.clear();
  schemaObjects.clear();
  columnRows.clear();
  scalarTypes.clear();
  schemas.clear();
  moduleObjectIds_.clear();
}

// --- run frame and parse -----------------------------------------------------

void AllocUnitEngine::Run(RunMode mode) {
  runIndex_.Clear();
  runFailed_ = !ScanForRun(task_, mode, RunKeyKind::AllocUnit, pendingRuns);
  if (!runFailed_) ParseSystemTables(mode);
}

void AllocUnitEngine::ParseSystemTables(RunMode mode) {
  WalkPageRuns(task_, [&](const engine::PageRunRecord& run) {
    // A system base table: bits 0-31 of the key hold its object id << 16,
    // bits 32-47 are 0; bits 48-63 are not tested.
    if (((run.key >> 32) & 0xFFFF) != 0 || (run.key & 0xFFFF) != 0) return true;
    const uint32_t objectId = static_cast<uint32_t>(run.key >> 16) & 0xFFFF;
    for (const SystemTable& table : rules_.tables)
      if (table.objectId == objectId) ReadSystemTableRun(run, mode, table);
    return true;
  });
}

void AllocUnitEngine::ReadSystemTableRun(const engine::PageRunRecord& run, RunMode mode, const SystemTable& table) {
  WalkSystemTableRun(task_, run, mode, table.Rule(), [&](const SystemRecord& r) { (this->*table.handler)(r, mode); });
}

// --- handlers ------------------------------------------------------------------

void AllocUnitEngine::ReadSysRowsetColumns(const SystemRecord& r, RunMode) {
  const uint64_t rowsetId = r.U64(4);
  if (rowsetId == 0) return;
  rowsetColumns.emplace(std::pair{rowsetId, r.U32(12)}, r.U32(16));
}

void AllocUnitEngine::ReadSysRowsets(const SystemRecord& r, RunMode) {
  const uint64_t rowsetId = r.U64(4);
  const uint32_t indexId = r.U32(17);
  if (rowsetId == 0 || indexId > 1) return;
  if (rules_.checksPartition && r.U32(21) > 1) return;
  rowsets.emplace(r.U32(13), RowsetRow{static_cast<int64_t>(rowsetId), static_cast<int64_t>(r.U64(31))});
}

void AllocUnitEngine::ReadSysAllocUnits(const SystemRecord& r, RunMode) {
  const uint64_t unitId = r.U64(4);
  const uint64_t containerId = r.U64(13);
  if (unitId == 0 || r.U8(12) != 1 || containerId == 0) return;
  allocUnitsByContainer.emplace(containerId, static_cast<int64_t>(unitId));
}

void AllocUnitEngine::ReadSysHobtColumns(const SystemRecord& r, RunMode) {
  const uint64_t hobtId = r.U64(4);
  if (hobtId == 0) return;
  hobtColumns.emplace(std::pair{hobtId, r.U32(12)}, HobtColumnRow{r.U16(31), r.U8(35), r.U8(37)});
}

void AllocUnitEngine::ReadSysRsCols(const SystemRecord& r, RunMode) {
  const uint64_t rowsetId = r.U64(4);
  if (rowsetId == 0) return;
  rsColumns.emplace(std::pair{rowsetId, r.U32(12)}, RsColumnRow{r.U32(44), r.U16(52), r.U32(16), r.U32(48)});
}

void AllocUnitEngine::ReadSysSchObjs(const SystemRecord& r, RunMode) {
  const uint16_t type = r.U16(17);
  const uint32_t columnCount = r.U32(24);
  if (!IsAcceptedKind(type, rules_.acceptsInternalTables) || columnCount > kMaxColumns) return;
  SchemaObjectRow row{type, columnCount, r.U32(8), NameBuffer(r.name.begin(), r.name.end()), r.ghost};
  auto [it, inserted] = schemaObjects.try_emplace(r.U32(4), std::move(row));
  // A live row stands for its object even when a deleted (ghost) row of the
  // same id came first; ghosts only fill gaps.
  if (!inserted && it->second.ghost && !r.ghost) it->second = std::move(row);
}

void AllocUnitEngine::ReadSysColPars(const SystemRecord& r, RunMode) {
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
  c.status = status;
  c.name.assign(r.name.begin(), r.name.end());
  columnRows.emplace(objectId, std::move(c));
}

void AllocUnitEngine::ReadSysScalarTypes(const SystemRecord& r, RunMode) {
  NameBuffer name(r.name.begin(), r.name.end());
  engine::AddUserType(task_, r.U8(12), r.U32(21), r.U8(15), r.U8(16), r.U16(13), name);
  scalarTypes.try_emplace(std::pair{r.U32(4), r.U8(12)}, std::move(name));
}

void AllocUnitEngine::ReadSysIdxStats(const SystemRecord& r, RunMode) {
  const uint32_t objectId = r.U32(4);
  const uint64_t rowsetId = r.U64(31);
  if (objectId == 0 || r.U32(8) > 1 || rowsetId == 0) return;
  indexStats.emplace(objectId, static_cast<int64_t>(rowsetId));
}

void AllocUnitEngine::ReadSysClsObjs(const SystemRecord& r, RunMode) {
  if (r.U8(4) != 50) return;
  schemas.try_emplace(r.U32(5), NameBuffer(r.name.begin(), r.name.end()));
}

// --- builders ------------------------------------------------------------------

ObjectInfo& AllocUnitEngine::Append(ObjectInfo&& object, RunMode mode) {
  engine::ObjectList& list = mode == RunMode::Damaged ? task_.objects : task_.referenceObjects;
  list.push_back(std::move(object));
  return list.back();
}

uint32_t AllocUnitEngine::HighestColumnId(uint32_t objectId) const {
  uint32_t highest = 0;
  auto [lo, hi] = columnRows.equal_range(objectId);
  for (auto it = lo; it != hi; ++it) highest = std::max(highest, it->second.cid);
  return highest;
}

void AllocUnitEngine::FirstAllocUnit(ObjectInfo& object) const {
  if (auto it = indexStats.find(object.objectId); it != indexStats.end())
    object.rowsetId = it->second;
  else if (auto rs = rowsets.find(object.objectId); rs != rowsets.end())
    object.rowsetId = rs->second.rowsetId;
}

void AllocUnitEngine::CollectAllocUnits(ObjectInfo& object) const {
  auto [lo, hi] = allocUnitsByContainer.equal_range(static_cast<uint64_t>(object.rowsetId));
  for (auto it = lo; it != hi; ++it) object.allocUnits.push_back(it->second);
}

void AllocUnitEngine::SchemaName(ObjectInfo& object, uint32_t schemaId) const {
  if (auto it = schemas.find(schemaId); it != schemas.end() && !it->second.empty()) object.owner = it->second;
}

void AllocUnitEngine::ColumnDetail(const ObjectInfo& object, ColumnInfo& column) const {
  const std::pair<uint64_t, uint32_t> key{static_cast<uint64_t>(object.rowsetId), column.cid};
  if (rules_.positionsFromRsCols) {
    if (auto it = rsColumns.find(key); it != rsColumns.end()) {
      const RsColumnRow& rs = it->second;
      column.offset = static_cast<int16_t>(rs.offset & 0xFFFF);
      column.bitposleaf = static_cast<uint8_t>(rs.bitPosition & 0xFF);
      column.hid = (rs.nullBit >= 1 && rs.nullBit <= static_cast<uint32_t>(object.columnCount())) ? rs.nullBit
                                                                                                 : rs.hobtColumnId;
    }
  } else if (auto rc = rowsetColumns.find(key); rc != rowsetColumns.end()) {
    if (auto hc = hobtColumns.find({key.first, rc->second}); hc != hobtColumns.end()) {
      column.offset = static_cast<int16_t>(hc->second.leafOffset);
      column.bitposleaf = hc->second.leafBitPosition;
      column.hid = hc->second.leafNullBit;
    }
  }
  if (auto t = scalarTypes.find({column.utype, column.xtype}); t != scalarTypes.end() && !t->second.empty())
    column.type = t->second;
}

// Moves the column rows of the object into its column slots by cid; rows
// outside 1..columnCount are dropped.
void AllocUnitEngine::PlaceColumnRows(ObjectInfo& object) {
  auto [lo, hi] = columnRows.equal_range(object.objectId);
  for (auto it = lo; it != hi;) {
    const uint32_t cid = it->second.cid;
    if (cid >= 1 && cid <= object.columns.size()) {
      ColumnInfo& slot = object.columns[cid - 1];
      slot = std::move(it->second);
      ColumnDetail(object, slot);
    }
    it = columnRows.erase(it);
  }
}

void AllocUnitEngine::BuildColumns(ObjectInfo& object) {
  if (object.columns.empty()) return;
  PlaceColumnRows(object);
}

void AllocUnitEngine::BuildObjects(RunMode mode) {
  for (auto it = schemaObjects.begin(); it != schemaObjects.end(); it = schemaObjects.erase(it)) {
    SchemaObjectRow& row = it->second;
    ObjectInfo object;
    object.objectId = it->first;
    object.type = row.type;
    object.name = std::move(row.name);
    if (engine::IsModuleKind(row.type)) {
      SchemaName(object, row.schemaId);
      moduleObjectIds_.insert(object.objectId);
      Append(std::move(object), mode);
      continue;
    }
    object.columns.resize(row.columnCount);
    if (auto rs = rowsets.find(object.objectId); rs != rowsets.end()) object.catalogRowCount = rs->second.rowCount;
    FirstAllocUnit(object);
    CollectAllocUnits(object);
    SchemaName(object, row.schemaId);
    BuildColumns(object);
    Append(std::move(object), mode);
  }
}

void AllocUnitEngine::BuildOrphanTables() {
  while (!columnRows.empty()) {
    const uint32_t objectId = columnRows.begin()->first;
    // Parameters of views, procedures, functions and triggers are no table.
    if (moduleObjectIds_.count(objectId)) {
      columnRows.erase(objectId);
      continue;
    }
    ObjectInfo object;
    object.objectId = objectId;
    object.type = engine::kUserTable;
    if (auto rs = rowsets.find(objectId); rs != rowsets.end()) object.catalogRowCount = rs->second.rowCount;
    FirstAllocUnit(object);
    CollectAllocUnits(object);
    object.columns.resize(HighestColumnId(objectId));
    PlaceColumnRows(object);
    columnRows.erase(objectId);  // rows that PlaceColumnRows did not reach
    Append(std::move(object), RunMode::Damaged);
  }
}

void AllocUnitEngine::FinishObjects() {
  RunPostPhase({task_, [this](ObjectInfo& object) { CountObjectRows(object); }, this});
}

// --- row reading -----------------------------------------------------------------

void AllocUnitEngine::ReadObjectRows(ObjectInfo& object, engine::RowReadCursor& cursor) {
  ReadAllocUnitRows(object, cursor);
}

void AllocUnitEngine::ReadAllocUnitRows(ObjectInfo& object, engine::RowReadCursor& cursor) {
  if (!runIndex_.Load(task_)) {
    cursor.done = 1;
    return;
  }
  ReadRunsInBlocks(task_, object, cursor, runIndex_.runs(), runIndex_.RunsOf(object),
                   runIndex_.Tallies(task_));
}

void AllocUnitEngine::CountObjectRows(ObjectInfo& object) {
  engine::RowReadCursor cursor;
  cursor.mode = engine::RowReadCursor::kCount;
  // Each count starts afresh, so counting an object twice gives the same figures.
  object.dataPageCount = 0;
  ReadAllocUnitRows(object, cursor);
  object.recordCount = cursor.counter;
  object.skippedPages = cursor.skippedPages;
  object.skippedRecords = cursor.skippedRecords;
}

}  // namespace recovery

// System tables of SQL Server 2000, as the engine reads them. Offsets are
// bytes from the start of the record (its 4-byte header included),
// little-endian. "name" is the record's first variable column. Checked
// against the pubs database of SQL Server 2000 (Engine2000RealFileTest).
//
//   sysobjects (id 1)    4 id(4) | 8 xtype(2 chars) | 12 uid(2) | 14 info = column count(2) | name
//   sysindexes (id 2)    4 id(4) | 18 indid(2) | 44 rowcnt(8)
//                        | variable columns: keys, name (the second), statblob
//   syscolumns (id 3)    4 id(4) | 8 xtype(1) | 9 typestat(1) | 10 xusertype(2) | 12 length(2)
//                        | 14 xprec(1) | 15 xscale(1) | 16 colid(2) | 18 xoffset(2)
//                        | 20 bitpos(1) | name
//   systypes (id 4)      4 xtype(1) | 5 status(1) | 6 xusertype(2) | 8 length(2)
//                        | 10 xprec(1) | 11 xscale(1) | name
//   sysusers (id 10)     4 uid(2) | name
//
// The minimum record sizes are the fixed parts of the real rows (sysobjects
// 44, sysindexes 82, syscolumns 46, systypes 28, sysusers 26), so a record
// that passes the size test is read without further bounds checks.
#include "recovery/engine2000.h"

#include <algorithm>

#include "engine/row_extraction.h"
#include "engine/types.h"
#include "recovery/post_phase.h"

namespace recovery {
namespace {

using engine::ColumnInfo;
using engine::NameBuffer;
using engine::ObjectInfo;
using E = CEngine2000;

constexpr SystemTableEntry<CEngine2000> kTables2000[] = {
    {1, "sysobjects", 44, VariablePart::Required, &E::ReadSysObjects, false},
    {2, "sysindexes", 82, VariablePart::Flagged, &E::ReadSysIndexes, false},
    {3, "syscolumns", 46, VariablePart::Required, &E::ReadSysColumns, false},
    {4, "systypes", 28, VariablePart::Required, &E::ReadSysTypes, false},
    {10, "sysusers", 26, VariablePart::Required, &E::ReadSysUsers, false},
};

namespace sysobjects {
constexpr uint32_t kId = 4, kType = 8, kOwner = 12, kColumnCount = 14;
}
namespace sysindexes {
constexpr uint32_t kId = 4, kIndexId = 18, kRowCount = 44;
}
namespace syscolumns {
constexpr uint32_t kId = 4, kXtype = 8, kStatus = 9, kUtype = 10, kLength = 12, kPrec = 14, kScale = 15,
                   kColumnId = 16, kOffset = 18, kBitPos = 20;
}
namespace systypes {
constexpr uint32_t kUserTypeId = 6;
}
namespace sysusers {
constexpr uint32_t kUserId = 4;
}

NameBuffer Copy(std::span<const uint8_t> bytes) { return NameBuffer(bytes.begin(), bytes.end()); }

}  // namespace

CEngine2000::CEngine2000(CTaskContext& task) : task_(task) {}

CEngine2000::~CEngine2000() { Clear(); }

void CEngine2000::Clear() {
  pendingRuns.clear();
  objectRows.clear();
  indexRows.clear();
  columnRows.clear();
  typeRows.clear();
  userRows.clear();
  moduleObjectIds_.clear();
}

// --- run frame and parse -----------------------------------------------------

void CEngine2000::Run(RunMode mode) {
  runIndex_.Clear();
  if (ScanForRun(task_, mode, RunKeyKind::ObjectId, pendingRuns)) ParseSystemTables(mode);
}

void CEngine2000::ParseSystemTables(RunMode mode) {
  WalkPageRuns(task_, [&](const PageRunRecord& run) {
    if ((run.key >> 32) != 0) return true;
    for (const SystemTableEntry<CEngine2000>& table : kTables2000) {
      if (table.objectId != run.key) continue;
      WalkSystemTableRun(task_, run, mode, table.Rule(), [&](const SystemRecord& r) { (this->*table.handler)(r, mode); });
    }
    return true;
  });
}

// --- handlers ------------------------------------------------------------------

void CEngine2000::ReadSysObjects(const SystemRecord& r, RunMode) {
  const uint16_t type = r.U16(sysobjects::kType);
  const uint16_t columnCount = r.U16(sysobjects::kColumnCount);
  if (columnCount > kMaxColumns || !IsAcceptedKind(type, false)) return;
  objectRows.try_emplace(r.U32(sysobjects::kId), ObjectRow{type, r.U16(sysobjects::kOwner), columnCount, Copy(r.name)});
}

void CEngine2000::ReadSysIndexes(const SystemRecord& r, RunMode) {
  if (r.U16(sysindexes::kIndexId) > 1) return;
  indexRows.try_emplace(r.U32(sysindexes::kId),
                        IndexRow{static_cast<int64_t>(r.U64(sysindexes::kRowCount)), Copy(SecondVariableColumn(r))});
}

void CEngine2000::ReadSysColumns(const SystemRecord& r, RunMode) {
  const uint32_t tableId = r.U32(syscolumns::kId);
  const uint16_t cid = r.U16(syscolumns::kColumnId);
  // Table id 0 is a zeroed or garbage record, never a table's column.
  if (tableId == 0 || cid > kMaxColumns) return;
  ColumnInfo c;
  c.cid = cid;
  c.xtype = r.U8(syscolumns::kXtype);
  c.status = r.U8(syscolumns::kStatus);
  c.utype = r.U16(syscolumns::kUtype);
  c.length = r.U16(syscolumns::kLength);
  c.prec = r.U8(syscolumns::kPrec);
  c.scale = r.U8(syscolumns::kScale);
  c.offset = static_cast<int16_t>(r.U16(syscolumns::kOffset));
  c.bitposleaf = r.U8(syscolumns::kBitPos);
  c.name = Copy(r.name);
  columnRows.emplace(tableId, std::move(c));
}

void CEngine2000::ReadSysTypes(const SystemRecord& r, RunMode) {
  const engine::TypeRowLayout& t = engine::kSysTypesRow;
  const uint8_t xtype = r.U8(t.xtype);
  const uint32_t key = (uint32_t{r.U16(systypes::kUserTypeId)} << 16) | xtype;
  typeRows.try_emplace(key, Copy(r.name));
  engine::AddUserType(task_, xtype, r.U8(t.status), r.U8(t.prec), r.U8(t.scale), r.U16(t.length), r.name);
}

void CEngine2000::ReadSysUsers(const SystemRecord& r, RunMode) {
  userRows.try_emplace(r.U16(sysusers::kUserId), Copy(r.name));
}

// --- builders ------------------------------------------------------------------

uint32_t CEngine2000::HighestColumnId(uint32_t tableId) const {
  uint32_t highest = 0;
  auto [lo, hi] = columnRows.equal_range(tableId);
  for (auto it = lo; it != hi; ++it) highest = std::max(highest, it->second.cid);
  return highest;
}

void CEngine2000::FirstIndexPage(ObjectInfo& object) const {
  auto it = indexRows.find(object.objectId);
  if (it == indexRows.end()) return;
  object.catalogRowCount = it->second.rowCount;
  if (object.name.empty() && !it->second.name.empty()) object.name = it->second.name;
}

void CEngine2000::OwnerName(ObjectInfo& object, uint16_t userId) const {
  if (auto it = userRows.find(userId); it != userRows.end() && !it->second.empty()) object.owner = it->second;
}

void CEngine2000::TypeName(ColumnInfo& column) const {
  const uint32_t key = (column.utype << 16) | column.xtype;
  if (auto it = typeRows.find(key); it != typeRows.end() && !it->second.empty()) column.type = it->second;
}

// Moves the column rows of the object into its column slots by column id
// (a later row of one id replaces an earlier one); rows outside
// 1..columnCount are dropped.
void CEngine2000::PlaceColumnRows(ObjectInfo& object) {
  auto [lo, hi] = columnRows.equal_range(object.objectId);
  for (auto it = lo; it != hi; it = columnRows.erase(it)) {
    const uint32_t cid = it->second.cid;
    if (cid < 1 || cid > object.columns.size()) continue;
    ColumnInfo& slot = object.columns[cid - 1];
    slot = std::move(it->second);
    slot.hid = cid;
    TypeName(slot);
  }
}

void CEngine2000::BuildColumns(ObjectInfo& object) {
  // Without a column count the rows stay, to reappear as a nameless table.
  if (object.columns.empty()) return;
  PlaceColumnRows(object);
}

void CEngine2000::BuildObjects(RunMode mode) {
  engine::ObjectList& list = mode == RunMode::Damaged ? task_.objects : task_.referenceObjects;
  for (auto it = objectRows.begin(); it != objectRows.end(); it = objectRows.erase(it)) {
    ObjectRow& row = it->second;
    ObjectInfo object;
    object.objectId = it->first;
    object.type = row.type;
    object.name = std::move(row.name);
    if (engine::IsModuleKind(row.type)) {
      OwnerName(object, row.ownerId);
      moduleObjectIds_.insert(object.objectId);
    } else {
      object.columns.resize(row.columnCount);
      FirstIndexPage(object);
      OwnerName(object, row.ownerId);
      BuildColumns(object);
    }
    list.push_back(std::move(object));
  }
}

void CEngine2000::BuildOrphanTables() {
  while (!columnRows.empty()) {
    const uint32_t tableId = columnRows.begin()->first;
    // Parameters and result columns of views, procedures, functions and
    // triggers are no table.
    if (moduleObjectIds_.count(tableId)) {
      columnRows.erase(tableId);
      continue;
    }
    ObjectInfo object;
    object.objectId = tableId;
    object.type = engine::kUserTable;
    FirstIndexPage(object);
    object.columns.resize(HighestColumnId(tableId));
    PlaceColumnRows(object);
    task_.objects.push_back(std::move(object));
  }
}

void CEngine2000::FinishObjects() {
  RunPostPhase({task_, [this](ObjectInfo& object) { CountObjectRows(object); }, nullptr});
}

// --- row reading -----------------------------------------------------------------

void CEngine2000::ReadObjectRows(ObjectInfo& object, engine::RowReadCursor& cursor) {
  if (!runIndex_.Load(task_)) {
    cursor.done = 1;
    return;
  }
  ReadRunsInBlocks(task_, object, cursor, runIndex_.runs(), runIndex_.RunsWithKey(object.objectId),
                   runIndex_.Tallies(task_));
}

void CEngine2000::CountObjectRows(ObjectInfo& object) {
  engine::RowReadCursor cursor;
  cursor.mode = engine::RowReadCursor::kCount;
  // Each count starts afresh, so counting an object twice gives the same figures.
  object.dataPageCount = 0;
  ReadObjectRows(object, cursor);
  object.recordCount = cursor.counter;
  object.skippedPages = cursor.skippedPages;
  object.skippedRecords = cursor.skippedRecords;
}

}  // namespace recovery

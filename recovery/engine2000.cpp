// System tables of SQL Server 2000, as the engine reads them. Offsets are
// bytes from the start of the record (its 4-byte header included),
// little-endian. "name" is the record's first variable column. Checked
// against the pubs database of SQL Server 2000 (Engine2000RealFileTest).
//
//   sysobjects (id 1)    4 id(4) | 8 xtype(2 chars) | 12 uid(2) | 14 info = column count(2) | name
//   sysindexes (id 2)    4 id(4) | 12 first page(6) | 18 indid(2) | 20 root page(6)
//                        | 44 rowcnt(8) | 68 first IAM page(6)
//                        (a page: page number(4), file id(2))
//                        | variable columns: keys, name (the second), statblob
//                        (the name is the index's; a heap's row, index 0,
//                        carries the table's name: pubs' roysched and
//                        discounts, while authors' row is UPKCL_auidind)
//   syscolumns (id 3)    4 id(4) | 8 xtype(1) | 9 typestat(1) | 10 xusertype(2) | 12 length(2)
//                        | 14 xprec(1) | 15 xscale(1) | 16 colid(2) | 18 xoffset(2)
//                        | 20 bitpos(1) | 38 collationid(4) | name
//   systypes (id 4)      4 xtype(1) | 5 status(1) | 6 xusertype(2) | 8 length(2)
//                        | 10 xprec(1) | 11 xscale(1) | name
//   sysusers (id 10)     4 uid(2) | name
//
// The minimum record sizes are the fixed parts of the real rows (sysobjects
// 44, sysindexes 82, syscolumns 46, systypes 28, sysusers 26), so a record
// that passes the size test is read without further bounds checks.
#include "recovery/engine2000.h"

#include "engine/types.h"

namespace recovery {
namespace {

namespace sysobjects {
constexpr uint32_t kId = 4, kType = 8, kOwner = 12, kColumnCount = 14;
}
namespace sysindexes {
constexpr uint32_t kId = 4, kFirst = 12, kIndexId = 18, kRoot = 20, kRowCount = 44, kFirstIam = 68;
}
namespace syscolumns {
constexpr uint32_t kId = 4, kXtype = 8, kStatus = 9, kUtype = 10, kLength = 12, kPrec = 14, kScale = 15,
                   kColumnId = 16, kOffset = 18, kBitPos = 20, kCollation = 38;
}
namespace systypes {
constexpr uint32_t kUserTypeId = 6;
}
namespace sysusers {
constexpr uint32_t kUserId = 4;
}

NameBuffer Copy(std::span<const uint8_t> bytes) { return NameBuffer(bytes.begin(), bytes.end()); }

}  // namespace

struct CEngine2000::SystemTables {
  using E = CEngine2000;

  static void ReadSysObjects(E& e, const SystemRecord& r) {
    const uint16_t type = r.U16(sysobjects::kType);
    const uint16_t columnCount = r.U16(sysobjects::kColumnCount);
    if (columnCount > kMaxColumns) return;
    if (!IsAcceptedKind(type, false)) {
      e.AddUnreadObjectRow(r.U32(sysobjects::kId));
      return;
    }
    e.AddObjectRow(r.U32(sysobjects::kId), {type, r.U16(sysobjects::kOwner), columnCount, Copy(r.name), r.ghost});
  }

  // The row of a heap (index 0) is named after its table; that of a
  // clustered index (index 1) after the index, a name the table never had.
  static void ReadSysIndexes(E& e, const SystemRecord& r) {
    const uint16_t indexId = r.U16(sysindexes::kIndexId);
    if (indexId > 1) return;
    const uint32_t objectId = r.U32(sysindexes::kId);
    e.indexRows_.try_emplace(objectId, IndexRow{static_cast<int64_t>(r.U64(sysindexes::kRowCount)),
                                                indexId == 0 ? Copy(SecondVariableColumn(r)) : NameBuffer()});
    auto page = [&r](uint32_t at) { return PagePointer{r.U32(at), r.U16(at + 4)}; };
    e.AddAllocationPages(objectId, {page(sysindexes::kFirst), page(sysindexes::kRoot), page(sysindexes::kFirstIam)});
  }

  static void ReadSysColumns(E& e, const SystemRecord& r) {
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
    c.collationId = r.U32(syscolumns::kCollation);
    c.name = Copy(r.name);
    e.AddColumnRow(tableId, std::move(c));
  }

  static void ReadSysTypes(E& e, const SystemRecord& r) {
    const engine::TypeRowLayout& t = engine::kSysTypesRow;
    const uint8_t xtype = r.U8(t.xtype);
    e.AddTypeName(r.U16(systypes::kUserTypeId), xtype, Copy(r.name));
    engine::AddUserType(e.task(), xtype, r.U8(t.status), r.U8(t.prec), r.U8(t.scale), r.U16(t.length), r.name);
  }

  static void ReadSysUsers(E& e, const SystemRecord& r) {
    e.AddOwnerName(r.U16(sysusers::kUserId), Copy(r.name));
  }

  static constexpr SystemTableEntry<CEngine2000> kTables[] = {
      {1, "sysobjects", 44, VariablePart::Required, &ReadSysObjects, false},
      {2, "sysindexes", 82, VariablePart::Flagged, &ReadSysIndexes, false},
      {3, "syscolumns", 46, VariablePart::Required, &ReadSysColumns, false},
      {4, "systypes", 28, VariablePart::Required, &ReadSysTypes, false},
      {10, "sysusers", 26, VariablePart::Required, &ReadSysUsers, false},
  };
};

CEngine2000::CEngine2000(CTaskContext& task) : CatalogBuilder(task, {2000, RunKeyKind::ObjectId, "dbo"}) {}

void CEngine2000::ParseSystemTables(RunMode mode, const std::vector<PageRunRecord>* only) {
  ParseSystemTableRuns<CEngine2000>(*this, mode, RunKeyKind::ObjectId, SystemTables::kTables, only);
}

std::string_view CEngine2000::ParsedSystemTableName(uint32_t objectId) const {
  return SystemTableNameOf<CEngine2000>(SystemTables::kTables, objectId);
}

// --- storage and column positions ------------------------------------------------

void CEngine2000::AttachStorage(ObjectInfo& table) const {
  auto it = indexRows_.find(table.objectId);
  if (it == indexRows_.end()) return;
  table.catalogRowCount = it->second.rowCount;
  if (table.name.empty() && !it->second.name.empty()) table.name = it->second.name;
}

void CEngine2000::PlaceColumn(const ObjectInfo&, ColumnInfo& column) const { column.hid = column.cid; }

}  // namespace recovery

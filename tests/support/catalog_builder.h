// Builders of small SQL Server 2005-2016 databases for tests: system base
// table records laid out as the catalog engines read them, data pages of
// user tables, and a data file holding them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/page_builder.h"

namespace testing_support {

// A record of a system base table: fixed fields at their record offsets
// (offsets count the 4-byte record header), optionally a name as the first
// variable column.
class SysRecord {
 public:
  explicit SysRecord(uint32_t fixedEnd) : fixed_(fixedEnd - 4, 0) {}
  SysRecord& U8(uint32_t at, uint8_t v);
  SysRecord& U16(uint32_t at, uint16_t v);
  SysRecord& U32(uint32_t at, uint32_t v);
  SysRecord& U64(uint32_t at, uint64_t v);
  SysRecord& Name(const std::string& name) { name_ = name; return *this; }
  SysRecord& Ghost() { type_ = 6; return *this; }
  Bytes Build() const;

 private:
  Bytes fixed_;
  std::optional<std::string> name_;
  uint8_t type_ = 0;
};

// Allocation-unit key of a page: index id << 48 | object id << 16.
constexpr uint64_t AllocUnitKey(uint16_t indexId, uint32_t pageObjectId) {
  return (uint64_t(indexId) << 48) | (uint64_t(pageObjectId) << 16);
}

struct ColumnDef {
  std::string name;
  uint8_t xtype;
  uint16_t length;
  int16_t offset;     // leaf offset, or -k for the k-th variable column
  uint8_t nullBit;    // hid
  uint8_t bitPos = 0;
  uint32_t utype = 0;  // 0: same as xtype
  // Column id; 0: its position + 1. A column dropped before it leaves a gap.
  // Its rowset column row is keyed by it.
  uint32_t cid = 0;
  // The hobt column id of its rowset column row; 0: cid + 100 (2005), cid (2008+).
  uint32_t hobtColumnId = 0;
  // false: its column row (syscolpars) is lost; its column-position rows stay.
  bool columnRow = true;
};

struct TableDef {
  uint32_t objectId;
  std::string name;
  std::vector<ColumnDef> columns;
  uint32_t pageObjectId;  // the object id its data pages carry (allocation unit 256 << 48 | id << 16)
  uint64_t rowCount = 0;  // as sysrowsets records it
  uint16_t type = 0x2055;  // 'U '
  uint32_t schemaId = 1;
  bool allocUnitRow = true;  // false: its sysallocunits row is lost
  bool rowsetRow = true;     // false: its sysrowsets row is lost (no catalog row count)
  bool indexStatsRow = true; // false: its sysidxstats row is lost (the rowset comes from sysrowsets)
  bool uniqueIndex = true;   // its clustered index (index 1) is unique: its records hold no uniquifier
  bool positionRows = true;  // false: its column-position rows (sysrowsetcolumns, syshobtcolumns; sysrscols) are lost
  // The column ids of its clustered index's key, in key order, written as
  // index-column rows (sysiscols) of index 1; none written when empty.
  std::vector<uint32_t> clusteredKey = {};
  // The pages (of file 1) its sysallocunits row names; none when not set.
  std::optional<uint32_t> firstPage = {};
  std::optional<uint32_t> rootPage = {};
  std::optional<uint32_t> firstIamPage = {};
  // Columns dropped from its records (2008+: sysrscols rows of its rowset
  // marked dropped, under rowset column ids from 0x4000001 on; the type info
  // carries xtype and length). Their offset, null bit and hobt column id
  // are those of the ColumnDef.
  std::vector<ColumnDef> droppedColumns = {};
};

// A further partition of a table (2005-2016): its sysrowsets row, an in-row
// allocation unit whose pages carry `pageObjectId` (index id 256) and the
// column-position rows of its rowset.
// The table's own rowset is its partition 1.
struct PartitionDef {
  uint32_t objectId;      // the table's
  uint32_t number;        // partition number
  uint32_t pageObjectId;
  uint64_t rowCount = 0;  // as its sysrowsets row records it
  uint64_t rowsetId = 0;  // 0: PartitionRowsetId(objectId, number)
  // The column-position rows of its rowset, one per column def (cid as in
  // TableDef); empty: the same as the table's. Fewer than the table's
  // columns: the others' rows are lost.
  std::vector<ColumnDef> columns = {};
  bool columnRows = true;       // false: none of its column-position rows is found
  bool rowsetRowFirst = false;  // its sysrowsets row comes before every table's
  int rowsetRows = 1;           // how many times its sysrowsets row is recorded
  bool allocUnitRow = true;     // false: its sysallocunits row is lost
};

// Lays out the system tables of a catalog holding `tables` and `modules`
// (views etc., no columns) for version 2005 (sysrowsetcolumns and
// syshobtcolumns) or 2008+ (sysrscols), one page per system table, starting
// at page `firstPage`. Extra records of any system table may be added.
class CatalogBuilder {
 public:
  CatalogBuilder(int version, std::string schemaName = "dbo") : version_(version), schema_(std::move(schemaName)) {}
  CatalogBuilder& Table(TableDef table) { tables_.push_back(std::move(table)); return *this; }
  // A partition of a table given with Table.
  CatalogBuilder& Partition(PartitionDef partition) { partitions_.push_back(std::move(partition)); return *this; }
  CatalogBuilder& Module(uint32_t objectId, uint16_t type, const std::string& name) {
    modules_.push_back({objectId, type, name});
    return *this;
  }
  // Extra raw records for a system table (by its object id), after the built ones.
  CatalogBuilder& Extra(uint32_t systemObjectId, Bytes record) { extra_[systemObjectId].push_back(std::move(record)); return *this; }
  // Adds the system-table pages to `pages` from `firstPage` on.
  void AddPages(std::map<uint32_t, engine::Page>& pages, uint32_t firstPage) const;

  static uint64_t RowsetId(uint32_t objectId) { return 0x0100000000000000ull | objectId; }
  static uint64_t PartitionRowsetId(uint32_t objectId, uint32_t number) {
    return number <= 1 ? RowsetId(objectId) : RowsetId(objectId) | (uint64_t(number) << 32);
  }

  static Bytes SchObjRecord(uint32_t objectId, uint16_t type, uint32_t columnCount, const std::string& name,
                            uint32_t schemaId = 1);
  // A sysrowsets row of a table's rowset (index 0 heap, 1 clustered).
  static Bytes RowsetRecord(uint64_t rowsetId, uint32_t objectId, uint64_t rowCount, uint32_t indexId = 1,
                            uint32_t partition = 1);
  static Bytes ColParRecord(uint32_t objectId, uint32_t cid, uint8_t xtype, uint16_t length, const std::string& name,
                            uint32_t status = 0, uint32_t utype = 0);
  // A sysiscols row of a key column of index `indexId`: its index column id
  // and its place in the key (key ordinal).
  static Bytes IndexColumnRecord(uint32_t objectId, uint32_t indexId, uint32_t indexColumnId, uint32_t columnId,
                                 uint8_t keyOrdinal);

 private:
  struct ModuleDef {
    uint32_t objectId;
    uint16_t type;
    std::string name;
  };
  int version_;
  std::string schema_;
  std::vector<TableDef> tables_;
  std::vector<PartitionDef> partitions_;
  std::vector<ModuleDef> modules_;
  std::map<uint32_t, std::vector<Bytes>> extra_;
};

// A data page of a user table whose pages carry `pageObjectId` (index id 256).
engine::Page UserDataPage(uint32_t pageId, uint32_t pageObjectId, const std::vector<Bytes>& records, uint16_t fileId = 1);

// Stock (object id 1300; id int, qty int), a table kept in two partitions
// whose records lie differently: its column 2 (an int) was dropped after
// partition 1 was written, and partition 2 was rebuilt since. Partition 1's
// records (pages of 0x9C) still hold the dropped value at offset 8, qty at
// 12, three columns; partition 2's (pages of 0x9B) hold qty at 8, two
// columns. Rows (id, qty): (1, 10), (2, 20) in partition 1 (page 40), (3,
// 30), (4, 40) in partition 2 (page 41); the catalog records 2 rows each.
namespace stock {
constexpr uint32_t kObjectId = 1300;
constexpr uint32_t kFirstPageObjectId = 0x9C;
constexpr uint32_t kSecondPageObjectId = 0x9B;
TableDef Table();
// Partition 2 with its own column positions.
PartitionDef SecondPartition();
std::vector<ColumnDef> FirstPartitionColumns();
std::vector<ColumnDef> SecondPartitionColumns();
Bytes FirstPartitionRow(uint32_t id, uint32_t qty);
Bytes SecondPartitionRow(uint32_t id, uint32_t qty);
// Pages 40 and 41 with the four rows; with `rebuilt` false partition 2's
// records lie as partition 1's do.
void AddDataPages(std::map<uint32_t, engine::Page>& pages, bool rebuilt = true);
}  // namespace stock

}  // namespace testing_support

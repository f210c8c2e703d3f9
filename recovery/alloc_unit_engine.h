// The catalog engine of SQL Server 2005 to 2016, whose pages are keyed by
// allocation unit. One class reads the system base tables of the five
// versions; they differ only in the table of system base tables it reads and
// a few rules (EngineRules), so CEngine2005 and CEngine2008 are this class
// with their own tables. Building the objects, reading and counting rows are
// CatalogBuilder's, as for every version.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/catalog.h"
#include "engine/task_context.h"
#include "recovery/catalog_builder.h"
#include "recovery/engine_common.h"

namespace recovery {

class AllocUnitEngine : public CatalogBuilder {
 public:
  AllocUnitEngine(CTaskContext& task, int versionCode);

 protected:
  void ParseSystemTables(RunMode mode, const std::vector<PageRunRecord>* only) override;
  std::string_view ParsedSystemTableName(uint32_t objectId) const override;
  void AttachStorage(ObjectInfo& table) const override;
  bool HasCatalogStorage(uint32_t objectId) const override;
  bool HasIndexRows(uint32_t objectId) const override { return indexedObjects_.count(objectId) != 0; }
  void PlaceColumn(const ObjectInfo& table, ColumnInfo& column) const override;
  void PlacePartitionColumns(ObjectInfo& table) const override;
  void PlaceDroppedColumns(ObjectInfo& table) const override;
  std::vector<uint32_t> PositionedColumnIds(const ObjectInfo& table) const override;
  std::map<uint32_t, std::string> MissingSystemRows(std::span<const PageRunRecord> runs) const override;
  void ClearSystemTables() override;

 private:
  struct Rules;         // where the versions differ, besides their tables
  struct SystemTables;  // the system base tables and their handlers
  struct RowsetRow {
    uint32_t partitionNumber = 0;
    int64_t rowCount = 0;
    uint32_t indexId = 0;  // 0 heap, 1 clustered index
  };
  struct IndexRow {
    int64_t rowsetId = 0;
    engine::Uniquifier uniquifier = engine::Uniquifier::kNotKnown;
    uint32_t indexId = 0;  // 0 heap, 1 clustered index
  };
  struct KeyColumnRow {
    uint8_t keyOrdinal = 0;
    uint32_t columnId = 0;
  };

  // The column ids of the object's clustered key in key order, from its
  // index-column rows; none when it has no such rows or they are not one
  // whole key (an index column id or key ordinal missing or repeated, a
  // column twice).
  std::optional<std::vector<uint32_t>> ClusteredKeyOf(uint32_t objectId) const;

  // PlaceColumn with the catalog's rows of rowset `rowsetId`; false when
  // they hold none for the column (its fields are then left as they are).
  bool PlaceColumnIn(uint64_t rowsetId, const ObjectInfo& table, ColumnInfo& column) const;
  struct HobtColumnRow {
    uint16_t leafOffset = 0;
    uint8_t leafBitPosition = 0;
    uint8_t leafNullBit = 0;
  };
  struct RsColumnRow {
    uint32_t offset = 0;
    uint16_t bitPosition = 0;
    uint32_t hobtColumnId = 0;
    uint32_t nullBit = 0;
    uint32_t typeInfo = 0;
    uint32_t status = 0;
  };

  const Rules& rules_;
  std::map<std::pair<uint64_t, uint32_t>, uint32_t> rowsetColumns_;  // (rowset id, rowset column id) -> hobt column id
  // (object id, rowset id) -> the partition: every rowset of a table, each once.
  std::map<std::pair<uint32_t, uint64_t>, RowsetRow> rowsets_;
  std::multimap<uint64_t, int64_t> allocUnitsByContainer_;           // container id -> allocation unit
  std::multimap<uint64_t, int64_t> valueUnitsByContainer_;  // container -> large-value and row-overflow units
  std::map<std::pair<uint64_t, uint32_t>, HobtColumnRow> hobtColumns_;
  std::map<std::pair<uint64_t, uint32_t>, RsColumnRow> rsColumns_;
  std::map<uint32_t, IndexRow> indexStats_;                          // object id -> its heap or clustered index
  // (object id, index column id) -> a key column of its clustered index
  std::map<std::pair<uint32_t, uint32_t>, KeyColumnRow> keyColumns_;
  // The objects that index-column rows (of any index or statistics) name.
  std::set<uint32_t> indexedObjects_;
  // Every rowset of sysrowsets (of every index), and every unit and
  // container of sysallocunits (of every type), as the tables link one
  // another: for MissingSystemRows.
  std::set<uint64_t> everyRowset_;
  std::set<uint64_t> everyUnit_;
  std::set<uint64_t> everyContainer_;
};

// SQL Server 2005.
class CEngine2005 : public AllocUnitEngine {
 public:
  explicit CEngine2005(CTaskContext& task);
};

// SQL Server 2008, 2012, 2014 and 2016: one class for the four versions.
class CEngine2008 : public AllocUnitEngine {
 public:
  CEngine2008(CTaskContext& task, int versionCode);
};

}  // namespace recovery

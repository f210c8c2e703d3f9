// The catalog engine of SQL Server 2000, whose pages are keyed by object id.
// It reads five system tables (sysobjects, sysindexes, syscolumns, systypes,
// sysusers); building the objects, reading and counting rows are
// CatalogBuilder's, as for every version.
#pragma once

#include <cstdint>
#include <map>

#include "engine/catalog.h"
#include "engine/task_context.h"
#include "recovery/catalog_builder.h"
#include "recovery/engine_common.h"

namespace recovery {

class CEngine2000 : public CatalogBuilder {
 public:
  explicit CEngine2000(CTaskContext& task);

 protected:
  void ParseSystemTables(RunMode mode, const std::vector<PageRunRecord>* only) override;
  std::string_view ParsedSystemTableName(uint32_t objectId) const override;
  // Row count (and, for a nameless heap, the name) of its sysindexes row.
  void AttachStorage(ObjectInfo& table) const override;
  bool HasCatalogStorage(uint32_t objectId) const override { return indexRows_.count(objectId) != 0; }
  // A column's null-bitmap position is its column id; its offset and bit
  // position are the syscolumns row's.
  void PlaceColumn(const ObjectInfo& table, ColumnInfo& column) const override;
  void ClearSystemTables() override { indexRows_.clear(); }

 private:
  struct SystemTables;  // the system tables and their handlers
  struct IndexRow {
    int64_t rowCount = 0;
    NameBuffer name;  // a heap's (index 0) row only: the table's name
  };
  std::map<uint32_t, IndexRow> indexRows_;  // object id -> first sysindexes row of index 0 or 1
};

}  // namespace recovery

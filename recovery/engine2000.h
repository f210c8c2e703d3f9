// The catalog engine of SQL Server 2000, whose pages are keyed by object id.
//
// Lifecycle: made by the task context for one file set; Run scans the files
// into kxd.tak and parses five system tables (sysobjects, sysindexes,
// syscolumns, systypes, sysusers) into the maps below; BuildObjects and
// BuildOrphanTables turn them into ObjectInfo records and empty them; Clear
// empties the rest; the damaged set's engine then stays in the context to
// read rows (ReadObjectRows) until the next task.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <set>

#include "engine/catalog.h"
#include "engine/catalog_engine.h"
#include "engine/task_context.h"
#include "recovery/engine_common.h"
#include "recovery/page_runs.h"

namespace recovery {

class CEngine2000 : public engine::CatalogEngine {
 public:
  explicit CEngine2000(CTaskContext& task);
  ~CEngine2000() override;

  void Run(RunMode mode) override;
  void BuildObjects(RunMode mode) override;
  void BuildOrphanTables() override;
  void Clear() override;
  void FinishObjects() override;
  // Reads or counts the rows of the object's runs (key = its object id).
  void ReadObjectRows(engine::ObjectInfo& object, engine::RowReadCursor& cursor) override;
  // Counts the object's rows into recordCount (and dataPageCount).
  void CountObjectRows(engine::ObjectInfo& object);

  // Hands each run of kxd.tak whose key is a system table's id to its handler.
  void ParseSystemTables(RunMode mode);

  // --- the system-table handlers ---------------------------------------------
  void ReadSysObjects(const SystemRecord& r, RunMode mode);
  void ReadSysIndexes(const SystemRecord& r, RunMode mode);
  void ReadSysColumns(const SystemRecord& r, RunMode mode);
  void ReadSysTypes(const SystemRecord& r, RunMode mode);
  void ReadSysUsers(const SystemRecord& r, RunMode mode);

  // --- builders ----------------------------------------------------------------
  uint32_t HighestColumnId(uint32_t tableId) const;
  // Row count (and, for a nameless object, the name) of its sysindexes row.
  void FirstIndexPage(engine::ObjectInfo& object) const;
  void OwnerName(engine::ObjectInfo& object, uint16_t userId) const;
  void BuildColumns(engine::ObjectInfo& object);
  void TypeName(engine::ColumnInfo& column) const;

  CTaskContext& task() const { return task_; }

  // --- members every engine starts with --------------------------------------
  std::list<PageRunRecord> pendingRuns;

  // --- system-table maps ---------------------------------------------------------
  struct ObjectRow {
    uint16_t type = 0;
    uint16_t ownerId = 0;
    uint16_t columnCount = 0;
    engine::NameBuffer name;
  };
  struct IndexRow {
    int64_t rowCount = 0;
    engine::NameBuffer name;
  };
  std::map<uint32_t, ObjectRow> objectRows;            // object id -> first sysobjects row
  std::map<uint32_t, IndexRow> indexRows;              // object id -> first sysindexes row of index 0 or 1
  std::multimap<uint32_t, engine::ColumnInfo> columnRows;  // table id -> syscolumns rows, in the order found
  std::map<uint32_t, engine::NameBuffer> typeRows;     // user type id << 16 | system type -> name
  std::map<uint16_t, engine::NameBuffer> userRows;     // user id -> name

 private:
  void PlaceColumnRows(engine::ObjectInfo& object);

  CTaskContext& task_;
  PageRunIndex runIndex_;
  std::set<uint32_t> moduleObjectIds_;  // ids of the views, procedures, functions and triggers built
};

}  // namespace recovery

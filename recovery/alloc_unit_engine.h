// The catalog engine of SQL Server 2005 to 2016, whose pages are keyed by
// allocation unit. One class does the work; the versions differ only in the
// table of system base tables it reads and a few rules (EngineRules), so
// CEngine2005 and CEngine2008 are this class with their own tables.
//
// Lifecycle: made by the task context for one file set; Run scans the files
// into kxd.tak and parses the system tables into the containers below;
// BuildObjects and BuildOrphanTables turn them into ObjectInfo records and
// empty them; Clear empties the rest; the damaged set's engine then stays in
// the context to read rows (ReadObjectRows) until the next task.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <span>
#include <tuple>
#include <vector>

#include "engine/catalog.h"
#include "engine/catalog_engine.h"
#include "engine/record_header.h"
#include "engine/task_context.h"
#include "platform/byte_reader.h"
#include "recovery/engine_common.h"
#include "recovery/page_runs.h"

namespace recovery {

using engine::ColumnInfo;
using engine::NameBuffer;
using engine::ObjectInfo;

class AllocUnitEngine;

using SystemTable = SystemTableEntry<AllocUnitEngine>;

// Where the versions differ, besides their tables.
struct EngineRules {
  std::span<const SystemTable> tables;
  bool positionsFromRsCols;     // 2008+: sysrscols; 2005: sysrowsetcolumns + syshobtcolumns
  bool acceptsInternalTables;   // 2008+: 'IT'
  bool checksPartition;         // 2008+: sysrowsets partition number 0 or 1
};

class AllocUnitEngine : public engine::CatalogEngine {
 public:
  AllocUnitEngine(CTaskContext& task, int versionCode, const EngineRules& rules);
  ~AllocUnitEngine() override;

  void Run(RunMode mode) override;
  void BuildObjects(RunMode mode) override;
  void BuildOrphanTables() override;
  void Clear() override;
  void FinishObjects() override;
  void ReadObjectRows(ObjectInfo& object, engine::RowReadCursor& cursor) override;

  // Reads or counts the object's rows through its page runs.
  void ReadAllocUnitRows(ObjectInfo& object, engine::RowReadCursor& cursor);
  // Counts the object's rows into recordCount (and dataPageCount).
  void CountObjectRows(ObjectInfo& object);

  // --- the system-table handlers -------------------------------------------
  void ReadSysRowsetColumns(const SystemRecord& r, RunMode mode);
  void ReadSysRowsets(const SystemRecord& r, RunMode mode);
  void ReadSysAllocUnits(const SystemRecord& r, RunMode mode);
  void ReadSysHobtColumns(const SystemRecord& r, RunMode mode);
  void ReadSysRsCols(const SystemRecord& r, RunMode mode);
  void ReadSysSchObjs(const SystemRecord& r, RunMode mode);
  void ReadSysColPars(const SystemRecord& r, RunMode mode);
  void ReadSysScalarTypes(const SystemRecord& r, RunMode mode);
  void ReadSysIdxStats(const SystemRecord& r, RunMode mode);
  void ReadSysClsObjs(const SystemRecord& r, RunMode mode);

  // --- builders -------------------------------------------------------------
  uint32_t HighestColumnId(uint32_t objectId) const;
  void FirstAllocUnit(ObjectInfo& object) const;
  void CollectAllocUnits(ObjectInfo& object) const;
  void SchemaName(ObjectInfo& object, uint32_t schemaId) const;
  void BuildColumns(ObjectInfo& object);
  void ColumnDetail(const ObjectInfo& object, ColumnInfo& column) const;

  CTaskContext& task() const { return task_; }
  int versionCode() const { return versionCode_; }
  bool runFailed() const { return runFailed_; }

  // --- members every engine starts with ------------------------------------
  std::list<engine::PageRunRecord> pendingRuns;

  // --- system-table containers ----------------------------------------------
  struct RowsetRow {
    int64_t rowsetId = 0;
    int64_t rowCount = 0;
  };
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
  };
  struct SchemaObjectRow {
    uint16_t type = 0;
    uint32_t columnCount = 0;
    uint32_t schemaId = 0;
    NameBuffer name;
    bool ghost = false;
  };
  std::map<std::pair<uint64_t, uint32_t>, uint32_t> rowsetColumns;  // (rowset id, rowset column id) -> hobt column id
  std::map<uint32_t, RowsetRow> rowsets;                            // object id -> rowset
  std::multimap<uint64_t, int64_t> allocUnitsByContainer;           // container id -> allocation unit
  std::map<std::pair<uint64_t, uint32_t>, HobtColumnRow> hobtColumns;
  std::map<std::pair<uint64_t, uint32_t>, RsColumnRow> rsColumns;
  std::map<uint32_t, SchemaObjectRow> schemaObjects;
  std::multimap<uint32_t, ColumnInfo> columnRows;
  std::map<std::pair<uint32_t, uint8_t>, NameBuffer> scalarTypes;   // (user type id, system type id) -> name
  std::map<uint32_t, int64_t> indexStats;                           // object id -> rowset id
  std::map<uint32_t, NameBuffer> schemas;                           // schema id -> name
  // Lost-table search (recovery/lost_tables.h); empty outside a search.
  std::set<int64_t> knownAllocUnits;
  std::set<uint32_t> knownObjectIds;  // object ids of the known tables, for runs found by id
  std::vector<ObjectInfo*> lostTableCandidates;

 protected:
  void ParseSystemTables(RunMode mode);
  // Reads the pages of one run of a system table and hands its accepted
  // records to the table's handler.
  void ReadSystemTableRun(const engine::PageRunRecord& run, RunMode mode, const SystemTable& table);

 private:
  ObjectInfo& Append(ObjectInfo&& object, RunMode mode);
  void PlaceColumnRows(ObjectInfo& object);

  CTaskContext& task_;
  int versionCode_;
  const EngineRules& rules_;
  PageRunIndex runIndex_;
  std::set<uint32_t> moduleObjectIds_;  // ids of the views, procedures, functions and triggers built
  bool runFailed_ = false;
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

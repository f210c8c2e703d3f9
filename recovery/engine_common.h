// Pieces every catalog engine uses the same way: the first half of the run
// frame (kxd.tak truncated, the files scanned), the walk over the records of
// one run of a system table, and the batched reading of an object's runs
// found through the page-run index.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <span>
#include <string_view>
#include <vector>

#include "engine/catalog.h"
#include "engine/catalog_engine.h"
#include "engine/page_run.h"
#include "engine/record_header.h"
#include "engine/task_context.h"
#include "platform/byte_reader.h"
#include "recovery/page_runs.h"

namespace recovery {

// Truncates kxd.tak, sends the scan line, scans the mode's file set with
// `kind` keys and sends the parse line. False when kxd.tak could not be
// written (an error line was sent) and the parse must not run; a stopped scan
// sends "扫描已停止" and returns true (the parse then reads nothing, the stop
// flag being still set).
bool ScanForRun(CTaskContext& task, RunMode mode, RunKeyKind kind, std::list<PageRunRecord>& pendingRuns);

// Column counts and column ids above this mark a catalog row as damaged.
constexpr uint32_t kMaxColumns = 888;

// The object kinds the catalog engines read: user and system tables, views,
// procedures, scalar functions, triggers and, where the version has them,
// internal tables.
bool IsAcceptedKind(uint16_t type, bool internalTables);

// One record of a system table, as a handler sees it.
// A record of a system table as its handler sees it. `bytes` runs from the
// record's start to the end of the page's record data (the slot array), and
// the field readers read only there: a field that does not fit reads as 0. A
// table's minimum record size (RecordRule) keeps its fields inside, so real
// records never meet that case. The spans view the walk's page buffer and
// must not outlive the handler call.
struct SystemRecord {
  std::span<const uint8_t> bytes;      // from the record start to the slot array
  engine::RecordHeaderInfo header;
  std::span<const uint8_t> name;       // first variable column, when the table has names
  bool ghost = false;                  // a deleted (ghost) record

  uint8_t U8(uint32_t at) const { return At(at).U8(); }
  uint16_t U16(uint32_t at) const { return At(at).U16Le(); }
  uint32_t U32(uint32_t at) const { return At(at).U32Le(); }
  uint64_t U64(uint32_t at) const { return At(at).U64Le(); }
  // A reader over the record positioned at `at` (offset from the record start).
  platform::ByteReader At(uint32_t at) const { return platform::ByteReader(bytes, at); }
};

// What a table's records must have besides their fixed fields:
//   None       no variable columns at all;
//   Required   variable columns, the first of them (the name) inside the page;
//   Flagged    the variable-columns bit, the columns themselves not read;
//   NotTested  anything.
enum class VariablePart { None, Required, Flagged, NotTested };

// The rules a record of a system table must meet before its handler sees it.
struct RecordRule {
  uint32_t minimumBytes;       // bytes from the record start to the slot array
  VariablePart variablePart;
  bool takesGhosts;            // deleted (ghost) records are read too
};

// One row of a version's dispatch table: the system table with this object
// id, the least record size its fields need, and its handler.
template <class Engine>
struct SystemTableEntry {
  uint32_t objectId;
  const char* name;
  uint32_t minimumBytes;
  VariablePart variablePart;
  void (*handler)(Engine& engine, const SystemRecord& record);
  bool takesGhosts;

  RecordRule Rule() const { return {minimumBytes, variablePart, takesGhosts}; }
};

// The name of the table of `tables` with this object id; empty when none.
template <class Engine>
std::string_view SystemTableNameOf(std::span<const SystemTableEntry<Engine>> tables, uint32_t objectId) {
  for (const SystemTableEntry<Engine>& table : tables)
    if (table.objectId == objectId) return table.name;
  return {};
}

// Reads the pages of one run of a system table from the mode's file set, page
// by page, and hands every record that meets `rule` to `handle`. Pages whose
// page id does not match their offset, and records that fail a test, are
// skipped silently.
void WalkSystemTableRun(CTaskContext& task, const PageRunRecord& run, RunMode mode, const RecordRule& rule,
                        const std::function<void(const SystemRecord&)>& handle);

// The object id of the system table whose pages a run of kxd.tak holds, or 0
// when its key is no system table's: 2000 keys are the object id itself (bits
// 32-63 zero); 2005-2016 keys hold it in bits 16-31 with bits 0-15 and 32-47
// zero and bits 48-63, the index id, 0 (heap) or 1 (clustered).
uint32_t SystemTableOfRun(RunKeyKind kind, uint64_t key);

// Walks kxd.tak and hands every record of a run of one of `tables` to that
// table's handler on `engine`; with `only`, those runs instead of kxd.tak's.
template <class Engine>
void ParseSystemTableRuns(Engine& engine, RunMode mode, RunKeyKind kind,
                          std::span<const SystemTableEntry<Engine>> tables,
                          const std::vector<PageRunRecord>* only = nullptr) {
  auto parse = [&](const PageRunRecord& run) {
    const uint32_t objectId = SystemTableOfRun(kind, run.key);
    for (const SystemTableEntry<Engine>& table : tables) {
      if (table.objectId != objectId) continue;
      WalkSystemTableRun(engine.task(), run, mode, table.Rule(),
                         [&](const SystemRecord& r) { table.handler(engine, r); });
    }
    return true;
  };
  if (only == nullptr) {
    WalkPageRuns(engine.task(), parse);
    return;
  }
  for (const PageRunRecord& run : *only) parse(run);
}

// The second variable column of a record (the index name of a 2000 sysindexes
// row), or an empty span when the record has none inside the page.
std::span<const uint8_t> SecondVariableColumn(const SystemRecord& r);

// Reads or counts an object's rows through the runs at `positions`
// (ascending indexes into `runs`, all the object's runs): the runs are taken
// in blocks of 100,000 as kxd.tak is read; before each block the stop flag is
// tested, after each block a counting read sends the count line. A counting
// read takes the scan's tally of a run (`tallies`, one per run, or empty)
// where it has an exact one and reads the run's pages otherwise. A read with
// a batch limit ends as soon as the batch is full; any other end (the runs
// done, or a stop, also one found inside a run) sets done. The records of a
// run are decoded as its partition holds them (engine::RunDefinitions).
void ReadRunsInBlocks(CTaskContext& task, engine::ObjectInfo& object, engine::RowReadCursor& cursor,
                      const std::vector<PageRunRecord>& runs, const std::vector<uint32_t>& positions,
                      std::span<const engine::RunTally> tallies);

}  // namespace recovery

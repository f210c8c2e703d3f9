// The page-run scan, the page-run index file kxd.tak and its read-back.
//
// A scan reads every page of one file set once, in 1 MB blocks, and merges
// consecutive allocated data pages of one owner into runs; the runs are written to
// kxd.tak in batches (FlushPageRuns). Every later step that needs the pages of
// a table walks kxd.tak instead of the data files (PageRunWalk).
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <span>
#include <vector>

#include "engine/catalog_engine.h"
#include "engine/page_run.h"
#include "engine/task_context.h"

namespace recovery {

using engine::CTaskContext;
using engine::PageRunRecord;
using engine::RunMode;

constexpr size_t kScanBlockSize = 1 << 20;                        // 1 MB blocks of the scan
constexpr size_t kRunsPerReadBlock = 100000;                      // records per read-back block
constexpr size_t kReadBlockSize = kRunsPerReadBlock * PageRunRecord::kSize;  // 2,800,000 bytes
constexpr size_t kMaxPendingRuns = 100000;                        // flush when more are pending

// How a scan makes the key of a page: 2000 by object id, 2005-2016 by
// allocation unit (index id << 48 | object id << 16).
enum class RunKeyKind { ObjectId, AllocUnit };

uint64_t PageRunKey(std::span<const uint8_t> page, RunKeyKind kind);

// Bytes of one record, scrambled with the task's key (the same call unscrambles).
void EncodePageRun(const PageRunRecord& run, const std::array<uint8_t, 8>& key, std::span<uint8_t> out);
PageRunRecord DecodePageRun(std::span<const uint8_t> bytes, const std::array<uint8_t, 8>& key);

// Appends the pending runs to kxd.tak and empties the list. A write error
// sends an error line and returns false (the runs are dropped). With
// `pendingTallies` (one per pending run, emptied too) the tallies are kept
// beside kxd.tak in the task; runs written without them leave the task with
// no tallies, so that every count then reads the pages.
bool FlushPageRuns(CTaskContext& task, std::list<PageRunRecord>& pendingRuns,
                   std::vector<engine::RunTally>* pendingTallies = nullptr);

// Scans the mode's file set into kxd.tak. Returns false when the scan was
// stopped or failed (an error line was sent); true when every file was
// scanned. Scanning the damaged set, it tallies the records of every run's
// pages as it goes (TallyPage), so that the counts of the post phase read no
// page again, and the allocated pages whose checksum or torn-page bits fail
// by key (CTaskContext::checkWordTallies). A data page that a sound PFS page
// (engine::TakePfsBytes) marks free is in no run: as a rule SQL Server has
// freed it, and its bytes are an old copy of a table (left by a rebuild) or
// rows deleted since. Of the damaged set such pages are kept aside
// (CTaskContext::freePages), and those that allocated pages of their unit
// link to are read after all (free_pages.h). Where an interval's PFS page is
// not sound, its pages are all taken as allocated and an error line says so
// and why.
bool ScanPages(CTaskContext& task, RunMode mode, RunKeyKind kind, std::list<PageRunRecord>& pendingRuns);

// The scan of the 2005 to 2016 engines.
inline bool ScanAllocUnitPages(CTaskContext& task, RunMode mode, std::list<PageRunRecord>& pendingRuns) {
  return ScanPages(task, mode, RunKeyKind::AllocUnit, pendingRuns);
}

// How a walk of kxd.tak ended.
enum class WalkEnd { Completed, Stopped, EndedByConsumer, ReadFailed };

// Reads kxd.tak back from its start in blocks of 100,000 records, testing
// the stop flag before each block (unless `stoppable` is false), and hands
// each record to `consumer` (which returns false to end the walk).
// `afterBlock` runs after each block.
WalkEnd WalkPageRuns(CTaskContext& task, const std::function<bool(const PageRunRecord&)>& consumer,
                     const std::function<void()>& afterBlock = {}, bool stoppable = true);

// Whether a run of kxd.tak belongs to an object (2005-2016): its key is one
// of the object's allocation units, or it carries the object's id in bits
// 16-47 of a key whose index id (bits 48-63) is 0 or 1. User tables' pages
// carry index ids of 256 and up; without that limit a user table's unit whose
// internal id happens to equal a system table's object id would be read as
// part of that system table.
bool RunBelongsToObject(const PageRunRecord& run, const engine::ObjectInfo& object);

// An in-memory index of kxd.tak: the runs in file order and their positions
// by key and by object id, so that the runs of one table are found without
// walking every record. Loaded from kxd.tak on demand.
class PageRunIndex {
 public:
  // Loads kxd.tak when its length changed since the last load; false when it
  // cannot be read (an error line was sent).
  bool Load(CTaskContext& task);
  void Clear();
  const std::vector<PageRunRecord>& runs() const { return runs_; }
  // The scan's tallies of runs(), one per run; empty when the task holds none
  // for the loaded kxd.tak.
  std::span<const engine::RunTally> Tallies(const CTaskContext& task) const;
  // Positions (into runs(), ascending) of the runs that RunBelongsToObject
  // would take for the object.
  std::vector<uint32_t> RunsOf(const engine::ObjectInfo& object) const;
  // Positions (ascending) of the runs whose key equals `key` (2000: the
  // object id).
  std::vector<uint32_t> RunsWithKey(uint64_t key) const;

 private:
  int64_t loadedLength_ = -1;
  std::vector<PageRunRecord> runs_;
  std::vector<std::pair<uint64_t, uint32_t>> byKey_;       // (key, position), sorted
  std::vector<std::pair<uint32_t, uint32_t>> byObjectId_;  // (object id, position), sorted; index id 0 or 1 only
};

}  // namespace recovery

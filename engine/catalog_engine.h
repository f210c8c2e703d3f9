// The interface through which the task context drives a catalog engine, and
// the table of versions that have one.
//
// The engines live in the recovery library, above this one, so the context is
// handed a factory (CTaskContext::SetEngineFactory) by whoever builds the
// program or tool. A context without a factory opens the files and reports
// that no engine is available.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/catalog.h"
#include "engine/page_run.h"

namespace engine {

class CTaskContext;

enum class RunMode : int { Damaged = 1, Reference = 2 };

class CatalogEngine {
 public:
  virtual ~CatalogEngine() = default;
  // Scans and parses the damaged (1) or reference (2) file set.
  virtual void Run(RunMode mode) = 0;
  // Builds the object list of that mode from what Run parsed.
  virtual void BuildObjects(RunMode mode) = 0;
  // Damaged set only: tables known from column rows alone.
  virtual void BuildOrphanTables() = 0;
  // Empties the run list and the system-table maps.
  virtual void Clear() = 0;
  // Damaged set only: matching or defaults, validation, lost-table search.
  virtual void FinishObjects() = 0;
  // Counts (cursor mode 1) or reads a batch of the object's rows from the
  // damaged files' page runs into the task's row list.
  virtual void ReadObjectRows(ObjectInfo& object, RowReadCursor& cursor) = 0;
  // The size in pages of the data file `fileId` as the catalog's file rows
  // record it, between Run and Clear; -1 when they do not.
  virtual int64_t RecordedFilePages(uint32_t /*fileId*/) const { return -1; }
};

// Frees the previous rows, then reads or counts the object's rows with the
// data engine of the task's version; without one the row list stays empty
// and the cursor unchanged.
void ReadTableRows(CTaskContext& task, ObjectInfo& object, RowReadCursor& cursor);

using CatalogEngineFactory = std::unique_ptr<CatalogEngine> (*)(CTaskContext& task, int versionCode);

// Versions with a catalog engine and the index of their pair of engine slots:
// slot 2i holds the data engine, slot 2i + 1 the reference engine.
struct EngineVersionRow {
  int versionCode;
  int pairIndex;
};
inline constexpr EngineVersionRow kEngineVersions[] = {
    {2000, 0}, {2005, 1}, {2008, 2}, {2012, 3}, {2014, 4}, {2016, 5},
};
inline constexpr int kEngineSlotCount = 12;

// Pair index of a version, or -1 when the version has no engine.
constexpr int EnginePairIndex(int versionCode) {
  for (const EngineVersionRow& row : kEngineVersions)
    if (row.versionCode == versionCode) return row.pairIndex;
  return -1;
}

}  // namespace engine

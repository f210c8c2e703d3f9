// The fit test reads, of a page and its first data record:
//
//   page offset 2    1 byte   type flags; 0x80 = page-compressed (never fits)
//   page offset 22   2 bytes  slot count
//   page offset 32   4 bytes  page id (must equal file offset / 8192)
//   record           header facts of ParseRecordHeader: type, CD flag, column
//                    count, fixed-part end F, null-bitmap bytes B, variable
//                    count v; the variable-offset array at record + F + B + 4
//                    holds v end offsets from the record start (0x8000 =
//                    out-of-row value).
#include "recovery/lost_tables.h"

#include <algorithm>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <vector>

#include "engine/page.h"
#include "engine/row_extraction.h"
#include "engine/task_context.h"
#include "engine/types.h"
#include "platform/byte_reader.h"
#include "recovery/page_runs.h"

namespace recovery {

using engine::ColumnInfo;
using engine::ObjectInfo;
using engine::PageRunRecord;
using engine::RecordHeaderInfo;

namespace {

// The state of one search.
struct LostTableSearch {
  engine::CTaskContext& task;
  const std::function<void(ObjectInfo&)>& countRows;
  std::set<int64_t> knownAllocUnits;
  std::set<uint32_t> knownObjectIds;  // object ids of the known tables, for runs found by id
  std::vector<ObjectInfo*> candidates;
};

using CatalogAllocUnits = std::map<const ObjectInfo*, std::list<int64_t>>;

// Fills the candidate list and the known units and ids; gives back each
// candidate's allocation units as the catalog had them.
CatalogAllocUnits Collect(LostTableSearch& search) {
  CatalogAllocUnits catalogUnits;
  for (ObjectInfo& object : search.task.objects) {
    if (engine::IsModuleKind(object.type)) continue;
    if (object.catalogRowCount != 0 && object.recordCount == 0) {
      // The catalog does not call it empty, yet no row of it was counted.
      catalogUnits[&object] = std::move(object.allocUnits);
      object.allocUnits.clear();
      search.candidates.push_back(&object);
    } else {
      search.knownAllocUnits.insert(object.allocUnits.begin(), object.allocUnits.end());
      search.knownObjectIds.insert(object.objectId);
    }
  }
  return catalogUnits;
}

// A run is known when its key is a unit of a known object, or when the row
// reader gives it to a known object by the object id its pages carry (the
// system tables, whose units the catalog may not list).
bool IsKnownRun(const LostTableSearch& search, const PageRunRecord& run) {
  if (search.knownAllocUnits.count(static_cast<int64_t>(run.key))) return true;
  return (run.key >> 48) <= 1 && search.knownObjectIds.count(static_cast<uint32_t>(run.key >> 16)) != 0;
}

// Tries the candidates on the first page of the run whose page id matches
// its offset; the first candidate that fits takes the run.
void TryCandidatesOnRun(LostTableSearch& search, const PageRunRecord& run) {
  if (search.candidates.empty()) return;
  engine::CTaskContext& task = search.task;
  if (run.firstPageOffset < 0 || run.length <= 0 || run.firstPageOffset > INT64_MAX - run.length) return;
  engine::Page page;
  bool chosen = false;
  int64_t pagesRead = 0;
  for (int64_t offset = run.firstPageOffset; offset < run.firstPageOffset + run.length; offset += engine::kPageSize) {
    if (pagesRead++ % engine::kPagesPerRead == 0 && task.StopRequested()) return;
    // A failed read sends its own error line; the next page is tried.
    if (!task.ReadPage(run.fileId, offset, page)) continue;
    if (engine::PageIdMatchesOffset(offset, engine::PagePageId(page))) {
      chosen = true;
      break;
    }
  }
  if (!chosen) return;
  auto& candidates = search.candidates;
  for (auto it = candidates.begin(); it != candidates.end(); ++it) {
    ObjectInfo& candidate = **it;
    if (PageMatchesTable(candidate, page) != PageFit::kFits) continue;
    const int64_t unit = static_cast<int64_t>(run.key);
    candidate.allocUnits.push_back(unit);
    // Later runs of the unit are passed over; the count below takes them in.
    search.knownAllocUnits.insert(unit);
    search.countRows(candidate);
    candidates.erase(it);
    return;
  }
}

}  // namespace

void FindLostTables(engine::CTaskContext& task, const std::function<void(ObjectInfo&)>& countRows) {
  if (task.StopRequested()) return;
  LostTableSearch search{task, countRows, {}, {}, {}};
  CatalogAllocUnits catalogUnits = Collect(search);
  // The walk tests the stop flag before each block of kxd.tak, and each run
  // tried reads a page, so once per run too; it ends as soon as every
  // candidate has found its data.
  if (!search.candidates.empty()) {
    WalkPageRuns(task, [&search](const PageRunRecord& run) {
      if (search.task.StopRequested()) return false;
      if (!IsKnownRun(search, run)) TryCandidatesOnRun(search, run);
      return !search.candidates.empty();
    });
  }

  // Units given to a candidate during the search belong to it alone.
  std::set<int64_t> taken;
  for (const auto& [object, units] : catalogUnits) {
    if (std::find(search.candidates.begin(), search.candidates.end(), object) == search.candidates.end())
      taken.insert(object->allocUnits.begin(), object->allocUnits.end());
  }
  // A candidate that found no run (none fitted, its pages were unreadable, or
  // the search was stopped) keeps the units its catalog linked.
  for (ObjectInfo* candidate : search.candidates) {
    for (int64_t unit : catalogUnits[candidate])
      if (!taken.count(unit)) candidate->allocUnits.push_back(unit);
  }
}

PageFit PageMatchesTable(const ObjectInfo& object, std::span<const uint8_t> page) {
  if (page.size() < engine::kPageSize || engine::PageIsCompressed(page)) return PageFit::kNoFit;
  const uint32_t slots = engine::PageSlotCount(page);
  for (uint32_t slot = 0; slot < slots; ++slot) {
    RecordHeaderInfo record;
    if (!engine::ParseRecordHeader(record, engine::SlotArraySize(slots), page, slot)) return PageFit::kNoFit;
    // Only the first data record, live or deleted, decides.
    if (record.recordType == engine::kPrimaryRecord || record.recordType == engine::kGhostDataRecord)
      return RecordMatchesTable(object, page, record);
  }
  return PageFit::kNoDataRecord;
}

PageFit RecordMatchesTable(const ObjectInfo& object, std::span<const uint8_t> page, const RecordHeaderInfo& record) {
  if (record.cdFlag) return PageFit::kNoFit;
  if (record.columnCount != object.columns.size()) return PageFit::kNoFit;
  uint32_t largestFixedEnd = 0;
  uint32_t variableColumns = 0;
  for (const ColumnInfo& column : object.columns) {
    if (column.type.empty()) continue;  // a slot without a usable column
    if (column.offset >= 0) {
      largestFixedEnd = std::max<uint32_t>(largestFixedEnd, static_cast<uint32_t>(column.offset) + column.length);
    } else {
      if (!VariableColumnPlausible(column, page, record)) return PageFit::kNoFit;
      ++variableColumns;
    }
  }
  if (largestFixedEnd > record.fixedPartEnd) return PageFit::kNoFit;
  // A record that leaves out trailing empty variable columns does not fit.
  return variableColumns == record.variableCount ? PageFit::kFits : PageFit::kNoFit;
}

bool VariableColumnPlausible(const ColumnInfo& column, std::span<const uint8_t> page, const RecordHeaderInfo& record) {
  if (!record.variableFlag || column.offset >= 0) return false;
  const uint32_t k = static_cast<uint32_t>(-static_cast<int32_t>(column.offset));
  if (k > record.variableCount) return false;
  const uint64_t arrayStart = record.VariableArrayStart();
  const uint64_t arrayBytes = 2ull * record.variableCount;
  const uint64_t dataEnd = std::min<uint64_t>(record.RecordDataEnd(), page.size());
  if (!platform::FitsIn(arrayStart, arrayBytes, dataEnd) || arrayStart < record.recordOffset) return false;
  const uint16_t entry = platform::LoadU16Le(page, static_cast<size_t>(arrayStart + 2 * (k - 1)));
  const bool complex = (entry & 0x8000) != 0;
  const int64_t end = entry & 0x7FFF;
  const int64_t start = k == 1 ? static_cast<int64_t>(arrayStart + arrayBytes - record.recordOffset)
                               : platform::LoadU16Le(page, static_cast<size_t>(arrayStart + 2 * (k - 2))) & 0x7FFF;
  const int64_t length = end - start;
  if (length <= 0) return false;  // an empty or NULL value tells nothing
  // A value that would reach past the page's record data is no value.
  if (record.recordOffset + end > static_cast<int64_t>(dataEnd)) return false;
  const uint8_t pointerSize = engine::OutOfRowPointerSize(column.xtype);
  if (pointerSize == 0) return true;
  if (complex) return length >= pointerSize;
  return length <= column.length;
}

}  // namespace recovery

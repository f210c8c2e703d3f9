// The fit test reads, of a page and its data records:
//
//   page offset 2    1 byte   type flags; 0x80 = page-compressed (never fits)
//   page offset 22   2 bytes  slot count
//   page offset 32   4 bytes  page id (must equal file offset / 8192)
//   record           header facts of ParseRecordHeader: type, CD flag, column
//                    count n, fixed-part end F, null-bitmap bytes B, variable
//                    count v; the variable-offset array at record + F + B + 4
//                    holds v end offsets from the record start (0x8000 =
//                    out-of-row value).
//
// What a record of a table looks like, by the table's definition (each
// column's hid, offset and length):
//   - n counts every column the record stores: at least the highest hid of a
//     column, at most the definition's slots (slots of computed columns are
//     not stored) or that hid when it is higher. Hids beyond the slots come
//     from columns the records still hold though the definition no longer
//     lists them (dropped or altered columns) and from the uniquifier of a
//     non-unique clustered index.
//   - The uniquifier is a variable column no column of the definition
//     names, at a variable position the definition leaves free: empty for
//     the first row of a key, a 4-byte number for the others. SQL Server
//     2008 files count it in n and give it a hid of its own; files upgraded
//     from SQL Server 2000 leave it out of n (the employee table of the real
//     pubs files, lost_tables_real_test). Where the catalog gives it no hid,
//     n is one above the definition's count and the fixed part must end
//     where the definition's does.
//   - Variable columns at the end of the record whose values are empty or
//     NULL are left out: v may be below the definition's highest variable
//     position, down to 0 without a variable section. A value the record
//     holds of a named column must be plausible for the column's type, or
//     empty where the null bitmap (bit hid - 1) marks it NULL.
//
// Which unit a table takes: a unit fits a table when the first data record
// of the first page of one of its runs whose id matches its place fits the
// table; every later page of the unit's runs is then looked at once, and the
// primary records on pages the PFS marks allocated that fit the table are its
// live records there (ghosts, forwarding stubs and forwarded records are not
// counted; pages freed by a rebuild or a drop keep stale rows). A table
// takes the unit that holds exactly the row count its catalog records, else
// the one with the most of its live records. PFS byte of a page:
// engine/page_type_stats.h.
#include "recovery/lost_tables.h"

#include <algorithm>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "engine/large_value.h"
#include "engine/page.h"
#include "engine/page_type_stats.h"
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

constexpr uint32_t kRecordHeaderSize = 4;      // status bytes and fixed-part end, before the fixed columns
constexpr int64_t kUniquifierSize = 4;         // the uniquifier's value when its key repeats
constexpr uint16_t kComplexFlag = 0x8000;      // variable-offset entry: the value is out of the row

// The shape of a table's records as its definition gives it.
struct LeafShape {
  // A record's column count n lies between these: the highest hid of a
  // column (every column's null bit is in the record) and the definition's
  // slots (slots of computed columns are not stored), or the highest hid
  // when that is higher.
  uint32_t fewestColumns = 0;
  uint32_t mostColumns = 0;
  uint32_t largestFixedEnd = 0;    // where the last fixed column ends
  uint32_t namedVariables = 0;     // highest variable position a column names
  bool freeVariable = false;       // a variable position below it, or position 1 when none, is named by no column
  uint32_t variablePositions = 0;  // highest variable position a record may hold
};

LeafShape ShapeOf(const ObjectInfo& object) {
  LeafShape shape;
  uint32_t highestHid = 0;
  std::vector<uint32_t> positions;
  for (const ColumnInfo& column : object.columns) {
    if (column.type.empty()) continue;  // a slot without a usable column
    highestHid = std::max(highestHid, column.hid);
    if (column.offset >= 0) {
      shape.largestFixedEnd =
          std::max<uint32_t>(shape.largestFixedEnd, static_cast<uint32_t>(column.offset) + column.length);
    } else {
      positions.push_back(static_cast<uint32_t>(-static_cast<int32_t>(column.offset)));
    }
  }
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  const auto slots = static_cast<uint32_t>(object.columns.size());
  shape.fewestColumns = highestHid > 0 ? highestHid : slots;
  shape.mostColumns = std::max(slots, highestHid);
  shape.namedVariables = positions.empty() ? 0 : positions.back();
  shape.freeVariable = positions.size() < shape.namedVariables || positions.empty();
  // A table without variable columns may still hold the uniquifier, at 1.
  shape.variablePositions = std::max<uint32_t>(shape.namedVariables, 1);
  return shape;
}

// Whether the record's null bitmap marks the column NULL (false when the
// column has no hid or its bit lies outside the bitmap).
bool MarkedNull(std::span<const uint8_t> page, const RecordHeaderInfo& record, const ColumnInfo& column) {
  if (column.hid == 0 || (column.hid - 1) / 8 >= record.bitmapBytes) return false;
  const uint64_t at = uint64_t{record.recordOffset} + record.fixedPartEnd + 2 + (column.hid - 1) / 8;
  if (at >= std::min<uint64_t>(record.RecordDataEnd(), page.size())) return false;
  return ((platform::LoadU8(page, static_cast<size_t>(at)) >> ((column.hid - 1) % 8)) & 1) != 0;
}

struct VariableValue {
  int64_t length = 0;  // end - start; 0 or less for an empty or NULL value
  bool complex = false;
};

// The k-th variable value of the record (k from 1), or nothing when the
// record holds no such value or its offsets leave the page's record data.
std::optional<VariableValue> LocateVariableValue(std::span<const uint8_t> page, const RecordHeaderInfo& record,
                                                 uint32_t k) {
  if (!record.variableFlag || k == 0 || k > record.variableCount) return std::nullopt;
  const uint64_t arrayStart = record.VariableArrayStart();
  const uint64_t arrayBytes = 2ull * record.variableCount;
  const uint64_t dataEnd = std::min<uint64_t>(record.RecordDataEnd(), page.size());
  if (!platform::FitsIn(arrayStart, arrayBytes, dataEnd) || arrayStart < record.recordOffset) return std::nullopt;
  const uint16_t entry = platform::LoadU16Le(page, static_cast<size_t>(arrayStart + 2 * (k - 1)));
  const int64_t end = entry & ~kComplexFlag;
  const int64_t start = k == 1 ? static_cast<int64_t>(arrayStart + arrayBytes - record.recordOffset)
                               : platform::LoadU16Le(page, static_cast<size_t>(arrayStart + 2 * (k - 2))) & ~kComplexFlag;
  // A value that would reach past the page's record data is no value.
  if (record.recordOffset + end > static_cast<int64_t>(dataEnd)) return std::nullopt;
  return VariableValue{end - start, (entry & kComplexFlag) != 0};
}

// Whether an empty variable value of a column the definition names may fit:
// the record that places a table may hold one only where its null bitmap
// says NULL (an empty string tells nothing of the column); a live record
// counted for a placed unit may hold an empty string too.
enum class EmptyValues { kOnlyNull, kAllowed };

PageFit RecordFits(const ObjectInfo& object, const LeafShape& shape, std::span<const uint8_t> page,
                   const RecordHeaderInfo& record, EmptyValues empties) {
  if (record.cdFlag) return PageFit::kNoFit;
  const uint32_t n = record.columnCount;
  // The uniquifier without a hid of its own is one column more than the definition's.
  const bool uniquifierCounted = n == uint64_t{shape.mostColumns} + 1 && shape.freeVariable;
  if ((n < shape.fewestColumns || n > shape.mostColumns) && !uniquifierCounted) return PageFit::kNoFit;
  if (shape.largestFixedEnd > record.fixedPartEnd) return PageFit::kNoFit;
  // That freedom is paid for with a fixed part that ends where the definition's does.
  if (uniquifierCounted && record.fixedPartEnd != std::max(shape.largestFixedEnd, kRecordHeaderSize))
    return PageFit::kNoFit;
  const uint32_t variables = record.variableFlag ? record.variableCount : 0;
  if (variables > shape.variablePositions) return PageFit::kNoFit;
  for (const ColumnInfo& column : object.columns) {
    if (column.type.empty() || column.offset >= 0) continue;
    const auto k = static_cast<uint32_t>(-static_cast<int32_t>(column.offset));
    if (k > variables) continue;  // left out at the end of the record: empty or NULL
    const std::optional<VariableValue> value = LocateVariableValue(page, record, k);
    if (!value || value->length < 0) return PageFit::kNoFit;
    if (value->length == 0 && (empties == EmptyValues::kAllowed || MarkedNull(page, record, column))) continue;
    if (!VariableColumnPlausible(column, page, record)) return PageFit::kNoFit;
  }
  // Past every named position only the uniquifier of a table without
  // variable columns may follow.
  if (shape.namedVariables == 0 && variables == 1) {
    const std::optional<VariableValue> uniquifier = LocateVariableValue(page, record, 1);
    if (!uniquifier || uniquifier->complex || (uniquifier->length != 0 && uniquifier->length != kUniquifierSize))
      return PageFit::kNoFit;
  }
  return PageFit::kFits;
}

// The first primary or ghost data record of the page, kNoDataRecord when
// there is none, kNoFit when the page is page-compressed or a record header
// before it does not parse.
PageFit FirstDataRecord(std::span<const uint8_t> page, RecordHeaderInfo& record) {
  if (page.size() < engine::kPageSize || engine::PageIsCompressed(page)) return PageFit::kNoFit;
  const uint32_t slots = engine::PageSlotCount(page);
  for (uint32_t slot = 0; slot < slots; ++slot) {
    if (!engine::ParseRecordHeader(record, engine::SlotArraySize(slots), page, slot)) return PageFit::kNoFit;
    // Only the first data record, live or deleted, decides.
    if (record.recordType == engine::kPrimaryRecord || record.recordType == engine::kGhostDataRecord)
      return PageFit::kFits;
  }
  return PageFit::kNoDataRecord;
}

// Whether the PFS pages mark a page allocated, one read per PFS page. A PFS
// page that cannot be read or is no valid PFS page marks every page of its
// interval allocated.
class PageAllocation {
 public:
  bool Allocated(engine::CTaskContext& task, uint32_t fileId, int64_t pageNo) {
    const int64_t pfsPage = engine::PfsPageOf(pageNo);
    auto [it, added] = intervals_.try_emplace({fileId, pfsPage});
    std::vector<uint8_t>& bytes = it->second;
    if (added) {
      bytes.assign(engine::kPfsIntervalPages, uint8_t{0xFF});
      engine::Page buffer;
      if (task.ReadPage(fileId, pfsPage * engine::kPageSize, buffer)) engine::TakePfsBytes(buffer, bytes);
    }
    return (bytes[static_cast<size_t>(pageNo - engine::PfsIntervalStart(pageNo))] & engine::kPfsAllocated) != 0;
  }

 private:
  std::map<std::pair<uint32_t, int64_t>, std::vector<uint8_t>> intervals_;
};

// Candidates alike in all that RecordFits reads of their definitions fit the
// same records: the walk tries and counts each such definition once.
struct Definition {
  const ObjectInfo* object;  // the first candidate with it
  LeafShape shape;
};

std::vector<int64_t> FitSignature(const ObjectInfo& object) {
  std::vector<int64_t> signature{static_cast<int64_t>(object.columns.size())};
  for (const ColumnInfo& c : object.columns) {
    if (c.type.empty()) continue;
    signature.insert(signature.end(), {c.offset, c.length, c.hid, engine::OutOfRowPointerSize(c.xtype)});
  }
  return signature;
}

// A definition that fits a unit, with its live records found on the unit's pages.
struct DefinitionFit {
  size_t definition;
  int64_t liveRecords = 0;
};

// A unit some candidate fits; `order` ranks the units by when they first fitted.
struct UnitFits {
  size_t order = 0;
  std::vector<DefinitionFit> fits;
};

// The state of one search.
struct LostTableSearch {
  engine::CTaskContext& task;
  const std::function<void(ObjectInfo&)>& countRows;
  std::set<int64_t> knownAllocUnits;
  std::set<uint32_t> knownObjectIds;  // object ids of the known tables, for runs found by id
  std::vector<ObjectInfo*> candidates;
  std::vector<Definition> definitions;
  std::vector<size_t> definitionOf;             // one per candidate
  std::multimap<uint32_t, size_t> byColumns;    // each column count a definition's records may have -> definition
  std::map<uint64_t, UnitFits> units;           // the units that fit a candidate, by key
  PageAllocation allocation;
  // Read buffer of kPagesPerRead pages, made when a run first needs more
  // than one page (left uninitialised: a read fills what it gives).
  std::unique_ptr<uint8_t[]> block;
  engine::Page page;  // the one page read while a run's page is chosen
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
  std::map<std::vector<int64_t>, size_t> bySignature;
  for (const ObjectInfo* candidate : search.candidates) {
    const auto [it, added] = bySignature.try_emplace(FitSignature(*candidate), search.definitions.size());
    search.definitionOf.push_back(it->second);
    if (!added) continue;
    const LeafShape shape = ShapeOf(*candidate);
    search.definitions.push_back({candidate, shape});
    // A record holds at most 0xFFFF columns; a hid from a damaged catalog row may be any number.
    const uint64_t most = std::min<uint64_t>(uint64_t{shape.mostColumns} + 1, 0xFFFF);
    for (uint64_t n = shape.fewestColumns; n <= most; ++n) search.byColumns.emplace(static_cast<uint32_t>(n), it->second);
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

// Tries the candidates not yet known to fit the unit on the page chosen from
// one of its runs; gives the unit's entry when some candidate fits it (now or
// from an earlier run), else nothing.
UnitFits* FitCandidates(LostTableSearch& search, uint64_t key, std::span<const uint8_t> page) {
  auto found = search.units.find(key);
  UnitFits* unit = found == search.units.end() ? nullptr : &found->second;
  RecordHeaderInfo record;
  if (FirstDataRecord(page, record) != PageFit::kFits) return unit;
  const auto [from, to] = search.byColumns.equal_range(record.columnCount);
  for (auto it = from; it != to; ++it) {
    const size_t d = it->second;
    if (unit != nullptr &&
        std::any_of(unit->fits.begin(), unit->fits.end(), [d](const DefinitionFit& f) { return f.definition == d; }))
      continue;
    const Definition& definition = search.definitions[d];
    if (RecordFits(*definition.object, definition.shape, page, record, EmptyValues::kOnlyNull) != PageFit::kFits)
      continue;
    if (unit == nullptr) {
      const size_t order = search.units.size();
      unit = &search.units[key];
      unit->order = order;
    }
    unit->fits.push_back({d});
  }
  return unit;
}

// Adds the live records of one page of a fitting unit to its candidates.
void CountLiveRecords(LostTableSearch& search, UnitFits& unit, uint32_t fileId, int64_t offset,
                      std::span<const uint8_t> page) {
  if (engine::PageIsCompressed(page)) return;
  if (!search.allocation.Allocated(search.task, fileId, offset / engine::kPageSize)) return;
  const uint32_t slots = engine::PageSlotCount(page);
  for (uint32_t slot = 0; slot < slots; ++slot) {
    RecordHeaderInfo record;
    if (!engine::ParseRecordHeader(record, engine::SlotArraySize(slots), page, slot)) continue;
    if (record.recordType != engine::kPrimaryRecord) continue;
    for (DefinitionFit& fit : unit.fits) {
      const Definition& definition = search.definitions[fit.definition];
      if (RecordFits(*definition.object, definition.shape, page, record, EmptyValues::kAllowed) == PageFit::kFits)
        ++fit.liveRecords;
    }
  }
}

// Looks at the pages of one run of an unknown unit in file order. The first
// page whose id matches its place is the run's chosen page: the candidates
// are tried on it. When some candidate fits the unit, that page and the
// rest of the run are looked at for live records; else the run is left. A
// page that cannot be read sends its line: before the chosen page the next
// page is tried, after it the look at the run ends.
void TryCandidatesOnRun(LostTableSearch& search, const PageRunRecord& run) {
  engine::CTaskContext& task = search.task;
  if (run.firstPageOffset < 0 || run.length <= 0 || run.firstPageOffset > INT64_MAX - run.length) return;
  const int64_t positions = run.length / engine::kPageSize + (run.length % engine::kPageSize != 0);
  UnitFits* unit = nullptr;
  bool chosen = false;
  for (int64_t next = 0; next < positions;) {
    if (task.StopRequested()) return;
    // Until a page is chosen one page is read at a time: most runs are left
    // after their first page.
    const int64_t count = chosen ? std::min(positions - next, engine::kPagesPerRead) : 1;
    const int64_t offset = run.firstPageOffset + next * engine::kPageSize;
    if (chosen && search.block == nullptr)
      search.block = std::make_unique_for_overwrite<uint8_t[]>(engine::kPagesPerRead * engine::kPageSize);
    const std::span<uint8_t> buffer = chosen ? std::span(search.block.get(), static_cast<size_t>(count) * engine::kPageSize)
                                             : std::span<uint8_t>(search.page);
    const auto got = static_cast<int64_t>(task.ReadDataPages(run.fileId, offset, buffer));
    for (int64_t k = 0; k < count; ++k) {
      const int64_t pageOffset = offset + k * engine::kPageSize;
      const std::span<uint8_t, engine::kPageSize> page =
          buffer.subspan(static_cast<size_t>(k) * engine::kPageSize).first<engine::kPageSize>();
      if (k >= got && !task.ReadPage(run.fileId, pageOffset, page)) {
        if (chosen) return;
        continue;
      }
      if (!engine::PageIdMatchesOffset(pageOffset, engine::PagePageId(page))) continue;
      if (!chosen) {
        chosen = true;
        unit = FitCandidates(search, run.key, page);
        if (unit == nullptr) return;
      }
      CountLiveRecords(search, *unit, run.fileId, pageOffset, page);
    }
    next += count;
  }
}

// Gives each candidate, in list order, its best unit not given before: a
// unit holding exactly the row count its catalog records, else the one with
// the most of its live records, the earlier fitting unit on a tie. A
// candidate that takes a unit is counted again. Ends at a stop request.
// Gives the candidates placed.
std::vector<bool> PlaceCandidates(LostTableSearch& search) {
  std::vector<std::pair<size_t, const UnitFits*>> byOrder;
  std::vector<uint64_t> keys(search.units.size());
  for (const auto& [key, unit] : search.units) {
    byOrder.emplace_back(unit.order, &unit);
    keys[unit.order] = key;
  }
  std::sort(byOrder.begin(), byOrder.end());
  const size_t count = search.candidates.size();
  std::vector<std::optional<size_t>> choice(count);  // the order of the unit given
  std::vector<bool> taken(byOrder.size(), false);
  auto liveIn = [&search](const UnitFits& unit, size_t c) -> std::optional<int64_t> {
    for (const DefinitionFit& f : unit.fits)
      if (f.definition == search.definitionOf[c]) return f.liveRecords;
    return std::nullopt;
  };
  for (size_t c = 0; c < count; ++c) {
    const int64_t catalogRows = search.candidates[c]->catalogRowCount;
    if (catalogRows <= 0) continue;
    for (const auto& [order, unit] : byOrder) {
      if (!taken[order] && liveIn(*unit, c) == catalogRows) {
        choice[c] = order;
        taken[order] = true;
        break;
      }
    }
  }
  for (size_t c = 0; c < count; ++c) {
    if (choice[c]) continue;
    std::optional<int64_t> bestLive;
    for (const auto& [order, unit] : byOrder) {
      const std::optional<int64_t> live = taken[order] ? std::nullopt : liveIn(*unit, c);
      if (live && (!bestLive || *live > *bestLive)) {
        bestLive = live;
        choice[c] = order;
      }
    }
    if (choice[c]) taken[*choice[c]] = true;
  }
  std::vector<bool> placed(count, false);
  for (size_t c = 0; c < count; ++c) {
    if (!choice[c]) continue;
    if (search.task.StopRequested()) break;
    ObjectInfo& candidate = *search.candidates[c];
    candidate.allocUnits.push_back(static_cast<int64_t>(keys[*choice[c]]));
    search.countRows(candidate);
    placed[c] = true;
  }
  return placed;
}

}  // namespace

void FindLostTables(engine::CTaskContext& task, const std::function<void(ObjectInfo&)>& countRows) {
  if (task.StopRequested()) return;
  LostTableSearch search{task, countRows, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
  CatalogAllocUnits catalogUnits = Collect(search);
  std::vector<bool> placed(search.candidates.size(), false);
  // The walk tests the stop flag before each block of kxd.tak and each run
  // tried before each read of its pages. Every unknown run is looked at: a
  // later unit may hold more of a table's live records than an earlier one.
  if (!search.candidates.empty()) {
    const WalkEnd end = WalkPageRuns(task, [&search](const PageRunRecord& run) {
      if (search.task.StopRequested()) return false;
      if (!IsKnownRun(search, run)) TryCandidatesOnRun(search, run);
      return true;
    });
    if (end == WalkEnd::Completed && !task.StopRequested()) placed = PlaceCandidates(search);
  }

  // Units given to a candidate during the search belong to it alone.
  std::set<int64_t> taken;
  for (size_t c = 0; c < search.candidates.size(); ++c) {
    if (placed[c]) taken.insert(search.candidates[c]->allocUnits.begin(), search.candidates[c]->allocUnits.end());
  }
  // A candidate that found no unit (none fitted, its pages were unreadable,
  // or the search was stopped) keeps the units its catalog linked.
  for (size_t c = 0; c < search.candidates.size(); ++c) {
    if (placed[c]) continue;
    ObjectInfo* candidate = search.candidates[c];
    for (int64_t unit : catalogUnits[candidate])
      if (!taken.count(unit)) candidate->allocUnits.push_back(unit);
  }
}

PageFit PageMatchesTable(const ObjectInfo& object, std::span<const uint8_t> page) {
  RecordHeaderInfo record;
  const PageFit first = FirstDataRecord(page, record);
  return first == PageFit::kFits ? RecordMatchesTable(object, page, record) : first;
}

PageFit RecordMatchesTable(const ObjectInfo& object, std::span<const uint8_t> page, const RecordHeaderInfo& record) {
  return RecordFits(object, ShapeOf(object), page, record, EmptyValues::kOnlyNull);
}

bool VariableColumnPlausible(const ColumnInfo& column, std::span<const uint8_t> page, const RecordHeaderInfo& record) {
  if (column.offset >= 0) return false;
  const std::optional<VariableValue> value =
      LocateVariableValue(page, record, static_cast<uint32_t>(-static_cast<int32_t>(column.offset)));
  if (!value || value->length <= 0) return false;  // an empty or NULL value tells nothing
  const uint8_t pointerSize = engine::OutOfRowPointerSize(column.xtype);
  if (pointerSize == 0) return true;
  // A max-type value may also keep a 16-byte text pointer.
  if (value->complex)
    return value->length >= pointerSize ||
           engine::PointerForm(column.xtype, static_cast<size_t>(value->length)) == engine::LobPointerForm::kTextPointer;
  return value->length <= column.length;
}

}  // namespace recovery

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
//   - F is where the fixed columns end (4, the record header, without
//     fixed columns): the definition's and those the catalog records as
//     dropped (ObjectInfo::droppedColumns; Chef-Zilla's Orders keeps a
//     dropped datetime at 16-24, null bit 6, behind columns that end at
//     16). A dropped column whose length its type info does not give ends
//     the fixed part: F may be longer. Where the catalog records no dropped
//     column, a longer F holds the bytes of one it does not record; such a
//     column keeps its null bit, so a longer F fits only a record holding
//     more columns than the definition names and than the variable
//     positions no column names can take (each may hold the uniquifier or a
//     dropped variable column). Without that rule a table with few fixed
//     columns fits the records of one with more (pubs' stores, fixed part
//     15, took the records of sales, 18, once the units held many copies).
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
//     holds of a named column must be plausible for the column's type (a
//     sql_variant in the row a stored value of a base type), or empty where
//     the null bitmap (bit hid - 1) marks it NULL.
//
// Which unit a table takes. What looks for a unit is a target: a partition
// of a table (its own catalog row count and, where its records lie
// otherwise than the table's, its own column positions), or the table when
// the catalog names no partition of it. A table none of whose rows were
// counted looks for a unit for every partition its catalog does not call
// empty; a table with fewer rows counted than its catalog records, for every
// such partition the catalog links no unit to and whose rows are missing.
// A unit fits a target when the first data record of the first page of one
// of its runs whose id matches its place fits the target's definition;
// every later page of the unit's runs is then looked at once, and of the
// primary records there (ghosts, forwarding stubs and forwarded records are
// not counted; the runs hold no page the PFS marks free, whose rows are
// stale) those that fit are the target's live records there. A unit fits a target the better the larger the share of those
// records that fit, then when it holds exactly the row count the catalog
// records for the target. A unit goes only to a target it fits best, and
// only where the best targets left are one table's: a unit that fits two
// tables equally well may be either's (tables of one record shape whose
// counts do not tell them apart), and stays with neither (AssignUnits says
// where the order of their ids pairs them); a table it fits less well does
// not get it. Of the units that fit a table's targets best, the one holding
// the catalog's count comes first, then the one with the most live records.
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
#include "engine/record_header.h"
#include "engine/row_extraction.h"
#include "engine/sql_variant.h"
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

constexpr int64_t kUniquifierSize = 4;         // the uniquifier's value when its key repeats
constexpr uint16_t kComplexFlag = 0x8000;      // variable-offset entry: the value is out of the row
constexpr uint16_t kMaxLength = 0xFFFF;        // the length of a max column (varchar(max), xml, ...)

// The shape of a table's records as its definition gives it.
struct LeafShape {
  // A record's column count n lies between these: the highest hid of a
  // column (every column's null bit is in the record) and the definition's
  // slots (slots of computed columns are not stored), or the highest hid
  // when that is higher.
  uint32_t fewestColumns = 0;
  uint32_t mostColumns = 0;
  uint32_t namedColumns = 0;       // columns of the definition a record holds: distinct hids, and columns without one
  uint32_t fixedEnd = 0;           // where the fixed part ends: behind the last fixed column, or the record header
  uint32_t namedVariables = 0;     // highest variable position a column names
  bool freeVariable = false;       // a variable position below it, or position 1 when none, is named by no column
  uint32_t variablePositions = 0;  // highest variable position a record may hold
  uint32_t freePositions = 0;      // variable positions up to that one that no column names
  // A dropped column whose length the catalog does not give ends the fixed
  // part: a record's may be longer than fixedEnd.
  bool openFixedEnd = false;
  // A record holding more columns than this is not the table's: its
  // definition would lack columns (engine::MostRecordColumns; where the
  // catalog lost the columns' places, the columns it lists and a
  // uniquifier).
  uint32_t mostRecordColumns = 0;
};

LeafShape ShapeOf(const ObjectInfo& object) {
  LeafShape shape;
  shape.fixedEnd = engine::kRecordHeaderSize;
  uint32_t highestHid = 0;
  std::vector<uint32_t> positions;
  std::vector<uint32_t> hids;
  uint32_t withoutHid = 0;
  for (const ColumnInfo& column : object.columns) {
    if (column.type.empty()) continue;  // a slot without a usable column
    highestHid = std::max(highestHid, column.hid);
    if (column.hid == 0) ++withoutHid;
    else hids.push_back(column.hid);
    if (column.offset >= 0) {
      shape.fixedEnd = std::max<uint32_t>(shape.fixedEnd, static_cast<uint32_t>(column.offset) + column.length);
    } else {
      positions.push_back(static_cast<uint32_t>(-static_cast<int32_t>(column.offset)));
    }
  }
  // Columns the catalog records as dropped are stored like the others.
  for (const engine::DroppedColumn& column : object.droppedColumns) {
    highestHid = std::max(highestHid, column.hid);
    if (column.hid == 0) ++withoutHid;
    else hids.push_back(column.hid);
    if (column.offset < 0) {
      positions.push_back(static_cast<uint32_t>(-static_cast<int32_t>(column.offset)));
    } else {
      const uint32_t end = static_cast<uint32_t>(column.offset) + std::max<uint16_t>(column.length, 1);
      shape.fixedEnd = std::max(shape.fixedEnd, end);
      shape.openFixedEnd = shape.openFixedEnd || column.length == 0;
    }
  }
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  std::sort(hids.begin(), hids.end());
  hids.erase(std::unique(hids.begin(), hids.end()), hids.end());
  const auto slots = static_cast<uint32_t>(object.columns.size());
  shape.fewestColumns = highestHid > 0 ? highestHid : slots;
  shape.mostColumns = std::max(slots, highestHid);
  shape.namedColumns = static_cast<uint32_t>(hids.size()) + withoutHid;
  shape.namedVariables = positions.empty() ? 0 : positions.back();
  shape.freeVariable = positions.size() < shape.namedVariables || positions.empty();
  // A table without variable columns may still hold the uniquifier, at 1.
  shape.variablePositions = std::max<uint32_t>(shape.namedVariables, 1);
  shape.freePositions = shape.variablePositions - static_cast<uint32_t>(positions.size());
  shape.mostRecordColumns = engine::MostRecordColumns(object, false);
  return shape;
}

// Whether a fixed part longer than the definition's is explained: the record
// holds a column more than the definition names and than its free variable
// positions can take, whose bytes the longer part may be.
bool LongerFixedPartExplained(const LeafShape& shape, uint32_t columnCount) {
  return int64_t{columnCount} - shape.namedColumns > int64_t{shape.freePositions};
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
  int64_t start = 0;   // the value's first byte, from the record start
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
  return VariableValue{end - start, (entry & kComplexFlag) != 0, start};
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
  if (n > shape.mostRecordColumns) return PageFit::kNoFit;
  if (record.fixedPartEnd < shape.fixedEnd) return PageFit::kNoFit;
  // The uniquifier's freedom is paid for with a fixed part that ends where
  // the definition's does; without it a longer one must be explained.
  if (record.fixedPartEnd > shape.fixedEnd &&
      (uniquifierCounted || !(shape.openFixedEnd || LongerFixedPartExplained(shape, n))))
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

// Targets alike in all that RecordFits reads of their definitions fit the
// same records: the walk tries and counts each such definition once.
struct Definition {
  const ObjectInfo* object;  // the first target's definition
  LeafShape shape;
};

std::vector<int64_t> FitSignature(const ObjectInfo& object) {
  std::vector<int64_t> signature{static_cast<int64_t>(object.columns.size()),
                                 engine::MostRecordColumns(object, false)};
  for (const ColumnInfo& c : object.columns) {
    if (c.type.empty()) continue;
    signature.insert(signature.end(), {c.offset, c.length, c.hid, engine::OutOfRowPointerSize(c.xtype)});
  }
  signature.push_back(static_cast<int64_t>(object.droppedColumns.size()));
  for (const engine::DroppedColumn& c : object.droppedColumns)
    signature.insert(signature.end(), {c.offset, c.length, c.hid});
  return signature;
}

// A definition that fits a unit. Of the primary records on the unit's
// allocated pages looked at since it fitted, `seenRecords` were seen and
// `liveRecords` of them fit it.
struct DefinitionFit {
  size_t definition;
  int64_t liveRecords = 0;
  int64_t seenRecords = 0;
};

// A unit some target fits; `order` ranks the units by when they first fitted.
struct UnitFits {
  size_t order = 0;
  std::vector<DefinitionFit> fits;
};

// A table that takes part in the search. One none of whose rows was counted
// gives up the units its catalog links while the search runs, so that they
// are tried like every unit of no known object; it gets them back where the
// search gives it nothing in their place.
struct Candidate {
  ObjectInfo* table;
  bool gaveUpUnits = false;
  std::list<int64_t> catalogUnits;                   // the table's, when given up
  std::vector<std::vector<int64_t>> partitionUnits;  // each partition's, when given up
};

// What looks for a unit: a partition of a candidate, or the candidate when
// its catalog names no partition.
struct Target {
  size_t candidate;
  std::optional<size_t> partition;  // in the table's partitions
  int64_t catalogRows;              // as the catalog records them; -1 when it records none
  size_t definition;
  int64_t rowsetId;                 // 0 when not known
};

using PartitionLayout = engine::PartitionInfo::Layout;
using Signatures = std::map<std::vector<int64_t>, size_t>;

// The state of one search.
struct LostTableSearch {
  engine::CTaskContext& task;
  const std::function<void(ObjectInfo&)>& countRows;
  const std::set<int64_t>& unitsWithoutPages;  // units the catalog links that lead to no page
  std::set<int64_t> knownAllocUnits;
  std::set<uint32_t> knownObjectIds;  // object ids of the known tables, for runs found by id
  std::vector<Candidate> candidates;
  std::vector<Target> targets;
  // The tables as the records of partitions with their own column positions
  // hold them (elements never move: definitions point at them).
  std::list<ObjectInfo> partitionTables;
  std::vector<Definition> definitions;
  std::multimap<uint32_t, size_t> byColumns;  // each column count a definition's records may have -> definition
  std::map<uint64_t, UnitFits> units;         // the units that fit a target, by key
  // Read buffer of kPagesPerRead pages, made when a run first needs more
  // than one page (left uninitialised: a read fills what it gives).
  std::unique_ptr<uint8_t[]> block = {};
  engine::Page page = {};  // the one page read while a run's page is chosen
};

// The definition of `object`'s records, made once per signature.
size_t DefinitionOf(LostTableSearch& search, const ObjectInfo& object, Signatures& bySignature) {
  const auto [it, added] = bySignature.try_emplace(FitSignature(object), search.definitions.size());
  if (!added) return it->second;
  const LeafShape shape = ShapeOf(object);
  search.definitions.push_back({&object, shape});
  // A record holds at most 0xFFFF columns; a hid from a damaged catalog row may be any number.
  const uint64_t most = std::min<uint64_t>(uint64_t{shape.mostColumns} + 1, 0xFFFF);
  for (uint64_t n = shape.fewestColumns; n <= most; ++n) search.byColumns.emplace(static_cast<uint32_t>(n), it->second);
  return it->second;
}

// Whether the catalog links a unit to the partition that may lead to its pages.
bool HoldsPages(const LostTableSearch& search, const engine::PartitionInfo& partition) {
  return std::any_of(partition.allocUnits.begin(), partition.allocUnits.end(),
                     [&search](int64_t unit) { return !search.unitsWithoutPages.count(unit); });
}

// The targets of a table: its partitions that the catalog does not call
// empty, whose records can be read (their column positions are known), and
// which lack their units. When no row of the table was counted, all of them;
// when fewer rows were counted than the catalog records, those the catalog
// links no unit to (or only units that lead to no page) and that hold no
// more rows than are missing (the rows of
// a partition without units may be found by the object id its pages carry,
// as those of the system tables are). A table whose catalog names no
// partition is one target when no row of it was counted.
void AddTargets(LostTableSearch& search, ObjectInfo& table, bool noRows, Signatures& bySignature) {
  // A definition that lost columns does not say where the table's fixed
  // part ends nor how many columns its records hold: the records of any
  // table of a like start would fit it (pubs' stores, its last three
  // columns lost, took the records of roysched).
  if (engine::FindMissingColumns(table, false).any()) return;
  const size_t candidate = search.candidates.size();
  if (table.partitions.empty()) {
    if (noRows)
      search.targets.push_back(
          {candidate, std::nullopt, table.catalogRowCount, DefinitionOf(search, table, bySignature), table.rowsetId});
    return;
  }
  const int64_t missingRows = table.recordCount < table.catalogRowCount ? table.catalogRowCount - table.recordCount : 0;
  for (size_t p = 0; p < table.partitions.size(); ++p) {
    const engine::PartitionInfo& partition = table.partitions[p];
    if (partition.catalogRowCount == 0 || partition.layout == PartitionLayout::kUnknown) continue;
    if (!noRows && (HoldsPages(search, partition) || partition.catalogRowCount > missingRows)) continue;
    const ObjectInfo* definition = &table;
    if (partition.layout == PartitionLayout::kOwn) {
      ObjectInfo& held = search.partitionTables.emplace_back(engine::TableAsPartitionHoldsIt(table, partition));
      // The columns dropped from the table's records are not its.
      held.droppedColumns.clear();
      definition = &held;
    }
    search.targets.push_back(
        {candidate, p, partition.catalogRowCount, DefinitionOf(search, *definition, bySignature), partition.rowsetId});
  }
}

// Fills the candidates, their targets and the known units and ids.
void Collect(LostTableSearch& search) {
  Signatures bySignature;
  for (ObjectInfo& object : search.task.objects) {
    if (engine::IsModuleKind(object.type)) continue;
    // The catalog does not call it empty, yet no row of it was counted.
    const bool noRows = object.catalogRowCount != 0 && object.recordCount == 0;
    const size_t targetsBefore = search.targets.size();
    AddTargets(search, object, noRows, bySignature);
    const bool searched = search.targets.size() > targetsBefore;
    if (!searched || !noRows) {
      search.knownAllocUnits.insert(object.allocUnits.begin(), object.allocUnits.end());
      search.knownObjectIds.insert(object.objectId);
    }
    if (!searched) continue;
    Candidate candidate{&object, false, {}, {}};
    if (noRows) {
      candidate.gaveUpUnits = true;
      candidate.catalogUnits = std::move(object.allocUnits);
      object.allocUnits.clear();
      for (engine::PartitionInfo& partition : object.partitions) {
        candidate.partitionUnits.push_back(std::move(partition.allocUnits));
        partition.allocUnits.clear();
      }
    }
    search.candidates.push_back(std::move(candidate));
  }
}

// A run is known when its key is a unit of a known object, or when the row
// reader gives it to a known object by the object id its pages carry (the
// system tables, whose units the catalog may not list).
bool IsKnownRun(const LostTableSearch& search, const PageRunRecord& run) {
  if (search.knownAllocUnits.count(static_cast<int64_t>(run.key))) return true;
  return (run.key >> 48) <= 1 && search.knownObjectIds.count(static_cast<uint32_t>(run.key >> 16)) != 0;
}

// Tries the definitions not yet known to fit the unit on the page chosen
// from one of its runs; gives the unit's entry when some definition fits it
// (now or from an earlier run), else nothing.
UnitFits* FitDefinitions(LostTableSearch& search, uint64_t key, std::span<const uint8_t> page) {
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

// Adds the primary records of one page of a fitting unit to its definitions.
void CountLiveRecords(LostTableSearch& search, UnitFits& unit, std::span<const uint8_t> page) {
  if (engine::PageIsCompressed(page)) return;
  const uint32_t slots = engine::PageSlotCount(page);
  for (uint32_t slot = 0; slot < slots; ++slot) {
    RecordHeaderInfo record;
    if (!engine::ParseRecordHeader(record, engine::SlotArraySize(slots), page, slot)) continue;
    if (record.recordType != engine::kPrimaryRecord) continue;
    for (DefinitionFit& fit : unit.fits) {
      ++fit.seenRecords;
      const Definition& definition = search.definitions[fit.definition];
      if (RecordFits(*definition.object, definition.shape, page, record, EmptyValues::kAllowed) == PageFit::kFits)
        ++fit.liveRecords;
    }
  }
}

// Looks at the pages of one run of an unknown unit in file order. The first
// page whose id matches its place is the run's chosen page: the definitions
// are tried on it. When some definition fits the unit, that page and the
// rest of the run are looked at for live records; else the run is left. A
// page that cannot be read sends its line: before the chosen page the next
// page is tried, after it the look at the run ends.
void TryTargetsOnRun(LostTableSearch& search, const PageRunRecord& run) {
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
        unit = FitDefinitions(search, run.key, page);
        if (unit == nullptr) return;
      }
      CountLiveRecords(search, *unit, page);
    }
    next += count;
  }
}

// A target that a unit fits, with what the unit holds of its records.
struct Option {
  size_t target;
  int64_t live;   // records that fit the target
  int64_t seen;   // records looked at
  bool exact;     // the unit holds the row count the catalog records for the target
};

__extension__ using Wide = unsigned __int128;

// How well a unit fits two targets, compared: by the share of its records
// that fit, then by whether it holds the catalog's count. Below 0: `a` fits
// less well.
int CompareFit(const Option& a, const Option& b) {
  const Wide left = Wide{static_cast<uint64_t>(a.live)} * static_cast<uint64_t>(b.seen);
  const Wide right = Wide{static_cast<uint64_t>(b.live)} * static_cast<uint64_t>(a.seen);
  if (left != right) return left < right ? -1 : 1;
  return static_cast<int>(a.exact) - static_cast<int>(b.exact);
}

// The targets each unit (by order) fits, of whose records it holds some.
std::vector<std::vector<Option>> OptionsOf(const LostTableSearch& search,
                                           const std::vector<const UnitFits*>& byOrder) {
  std::vector<std::vector<size_t>> targetsOf(search.definitions.size());
  for (size_t t = 0; t < search.targets.size(); ++t) targetsOf[search.targets[t].definition].push_back(t);
  std::vector<std::vector<Option>> options(byOrder.size());
  for (size_t u = 0; u < byOrder.size(); ++u) {
    for (const DefinitionFit& fit : byOrder[u]->fits) {
      if (fit.liveRecords <= 0) continue;
      for (size_t t : targetsOf[fit.definition]) {
        const int64_t catalogRows = search.targets[t].catalogRows;
        options[u].push_back({t, fit.liveRecords, fit.seenRecords, catalogRows > 0 && fit.liveRecords == catalogRows});
      }
    }
  }
  return options;
}

// The targets a unit fits best that hold no unit yet.
std::vector<const Option*> BestFreeTargets(const std::vector<Option>& options,
                                           const std::vector<std::optional<size_t>>& unitOf) {
  std::vector<const Option*> best;
  for (const Option& option : options) {
    const int compared = best.empty() ? 1 : CompareFit(option, *best.front());
    if (compared > 0) best.assign(1, &option);
    else if (compared == 0) best.push_back(&option);
  }
  std::erase_if(best, [&](const Option* o) { return unitOf[o->target].has_value(); });
  return best;
}

// Which unit (by order) each target takes; nothing for a target left
// without. In rounds: each unit not yet given names the targets it fits
// best that hold no unit yet; one whose best targets all hold a unit names
// none (it goes to no table it fits less well). Each table then gives its
// targets to the units that named them: the unit holding a target's catalog
// count first, then the one with the most live records, then the earlier.
// A unit whose best targets are those of two tables may be either's and
// names none, but for one case: units that each hold exactly the catalog's
// count of every one of as many targets of several tables. SQL Server
// numbers rowsets and allocation units in the order it makes them,
// so the targets in the order of their rowset ids take those units in the
// order of their ids (Chef-Zilla's AspNetRoles and AspNetUserRoles, one row
// each). The rounds end when no unit is given.
std::vector<std::optional<size_t>> AssignUnits(const LostTableSearch& search,
                                               const std::vector<const UnitFits*>& byOrder,
                                               const std::vector<uint64_t>& keys) {
  const std::vector<std::vector<Option>> options = OptionsOf(search, byOrder);
  std::vector<std::optional<size_t>> unitOf(search.targets.size());
  std::vector<bool> given(byOrder.size(), false);
  struct Named {
    size_t unit;
    std::vector<const Option*> targets;
    bool exact = false;
    int64_t live = 0;
  };
  auto tableOf = [&search](const Option* o) { return search.targets[o->target].candidate; };
  for (bool assigned = true; assigned;) {
    assigned = false;
    std::map<size_t, std::vector<Named>> byCandidate;
    std::map<std::vector<size_t>, std::vector<size_t>> exactTies;  // best targets -> the units that name them
    for (size_t u = 0; u < byOrder.size(); ++u) {
      if (given[u]) continue;
      std::vector<const Option*> best = BestFreeTargets(options[u], unitOf);
      if (best.empty()) continue;
      const size_t candidate = tableOf(best.front());
      if (std::any_of(best.begin(), best.end(), [&](const Option* o) { return tableOf(o) != candidate; })) {
        if (std::all_of(best.begin(), best.end(), [](const Option* o) { return o->exact; })) {
          std::vector<size_t> targets;
          for (const Option* o : best) targets.push_back(o->target);
          std::sort(targets.begin(), targets.end());
          exactTies[targets].push_back(u);
        }
        continue;
      }
      Named named{u, std::move(best), false, 0};
      for (const Option* o : named.targets) {
        named.exact = named.exact || o->exact;
        named.live = std::max(named.live, o->live);
      }
      byCandidate[candidate].push_back(std::move(named));
    }
    for (auto& [candidate, named] : byCandidate) {
      std::stable_sort(named.begin(), named.end(), [](const Named& a, const Named& b) {
        return std::pair(a.exact, a.live) > std::pair(b.exact, b.live);
      });
      for (const Named& n : named) {
        const Option* chosen = nullptr;
        for (const Option* o : n.targets)
          if (!unitOf[o->target] && (chosen == nullptr || (o->exact && !chosen->exact))) chosen = o;
        if (chosen == nullptr) continue;
        unitOf[chosen->target] = n.unit;
        given[n.unit] = true;
        assigned = true;
      }
    }
    for (auto& [targets, units] : exactTies) {
      if (units.size() != targets.size()) continue;
      if (std::any_of(targets.begin(), targets.end(), [&](size_t t) { return unitOf[t].has_value(); })) continue;
      std::vector<size_t> byRowset = targets;
      auto rowsetOf = [&search](size_t t) { return search.targets[t].rowsetId; };
      std::sort(byRowset.begin(), byRowset.end(), [&](size_t a, size_t b) { return rowsetOf(a) < rowsetOf(b); });
      const bool ordered = rowsetOf(byRowset.front()) != 0 &&
                           std::adjacent_find(byRowset.begin(), byRowset.end(), [&](size_t a, size_t b) {
                             return rowsetOf(a) == rowsetOf(b);
                           }) == byRowset.end();
      if (!ordered) continue;
      std::sort(units.begin(), units.end(), [&keys](size_t a, size_t b) { return keys[a] < keys[b]; });
      for (size_t i = 0; i < units.size(); ++i) {
        unitOf[byRowset[i]] = units[i];
        given[units[i]] = true;
      }
      assigned = true;
    }
  }
  return unitOf;
}

// Sets a candidate's units: `placed` (by partition; one entry for a table
// without partitions) are the units the search gives it, the rest are the
// units its catalog linked that are not in `taken` and whose partition (or
// table) the search gave nothing.
void SetUnits(Candidate& candidate, const std::vector<std::optional<int64_t>>& placed,
              const std::set<int64_t>& taken) {
  ObjectInfo& table = *candidate.table;
  const bool anyPlaced = std::any_of(placed.begin(), placed.end(), [](const auto& p) { return p.has_value(); });
  if (candidate.gaveUpUnits) {
    auto partitionOf = [&](int64_t unit) -> std::optional<size_t> {
      for (size_t p = 0; p < candidate.partitionUnits.size(); ++p) {
        const std::vector<int64_t>& units = candidate.partitionUnits[p];
        if (std::find(units.begin(), units.end(), unit) != units.end()) return p;
      }
      return std::nullopt;
    };
    table.allocUnits.clear();
    for (int64_t unit : candidate.catalogUnits) {
      const std::optional<size_t> p = partitionOf(unit);
      const bool replaced = p && *p < placed.size() ? placed[*p].has_value() : anyPlaced;
      if (!replaced && !taken.count(unit)) table.allocUnits.push_back(unit);
    }
    for (size_t p = 0; p < table.partitions.size() && p < candidate.partitionUnits.size(); ++p) {
      std::vector<int64_t>& units = table.partitions[p].allocUnits;
      units.clear();
      if (p < placed.size() && placed[p]) continue;
      for (int64_t unit : candidate.partitionUnits[p])
        if (!taken.count(unit)) units.push_back(unit);
    }
  }
  for (size_t p = 0; p < placed.size(); ++p) {
    if (!placed[p]) continue;
    table.allocUnits.push_back(*placed[p]);
    if (p < table.partitions.size()) table.partitions[p].allocUnits.push_back(*placed[p]);
  }
}

// Gives the candidates, in list order, the units of their targets and
// counts each that took one again; a stop request ends the giving. The
// others get back the units their catalog linked that no candidate took.
// Returns, for every candidate's table, the units it took.
LostTablesFound PlaceCandidates(LostTableSearch& search, const std::vector<std::optional<size_t>>& unitOf,
                                const std::vector<uint64_t>& keys) {
  LostTablesFound found;
  for (const Candidate& candidate : search.candidates) found[candidate.table];
  const size_t count = search.candidates.size();
  std::vector<std::vector<std::optional<int64_t>>> placed(count);
  for (size_t c = 0; c < count; ++c) {
    const ObjectInfo& table = *search.candidates[c].table;
    placed[c].resize(table.partitions.empty() ? 1 : table.partitions.size());
  }
  std::set<int64_t> planned;
  for (size_t t = 0; t < unitOf.size(); ++t) {
    if (!unitOf[t]) continue;
    const Target& target = search.targets[t];
    const auto unit = static_cast<int64_t>(keys[*unitOf[t]]);
    placed[target.candidate][target.partition.value_or(0)] = unit;
    planned.insert(unit);
  }
  std::set<int64_t> given;
  std::vector<bool> done(count, false);
  for (size_t c = 0; c < count; ++c) {
    if (std::none_of(placed[c].begin(), placed[c].end(), [](const auto& p) { return p.has_value(); })) continue;
    if (search.task.StopRequested()) break;
    SetUnits(search.candidates[c], placed[c], planned);
    for (const auto& unit : placed[c]) {
      if (!unit) continue;
      given.insert(*unit);
      found[search.candidates[c].table].push_back(*unit);
    }
    search.countRows(*search.candidates[c].table);
    done[c] = true;
  }
  // A candidate the search gave nothing (none fitted, its pages were
  // unreadable, or the search was stopped) keeps the units its catalog linked.
  const std::vector<std::optional<int64_t>> nothing;
  for (size_t c = 0; c < count; ++c)
    if (!done[c]) SetUnits(search.candidates[c], nothing, given);
  return found;
}

}  // namespace

LostTablesFound FindLostTables(engine::CTaskContext& task, const std::function<void(ObjectInfo&)>& countRows,
                               const std::set<int64_t>& unitsWithoutPages) {
  if (task.StopRequested()) return {};
  LostTableSearch search{task, countRows, unitsWithoutPages, {}, {}, {}, {}, {}, {}, {}, {}};
  Collect(search);
  std::vector<std::optional<size_t>> unitOf(search.targets.size());
  std::vector<uint64_t> keys;
  // The walk tests the stop flag before each block of kxd.tak and each run
  // tried before each read of its pages. Every unknown run is looked at: a
  // later unit may hold more of a table's live records than an earlier one.
  if (!search.targets.empty()) {
    const WalkEnd end = WalkPageRuns(task, [&search](const PageRunRecord& run) {
      if (search.task.StopRequested()) return false;
      if (!IsKnownRun(search, run)) TryTargetsOnRun(search, run);
      return true;
    });
    if (end == WalkEnd::Completed && !task.StopRequested()) {
      std::vector<const UnitFits*> byOrder(search.units.size());
      keys.resize(search.units.size());
      for (const auto& [key, unit] : search.units) {
        byOrder[unit.order] = &unit;
        keys[unit.order] = key;
      }
      unitOf = AssignUnits(search, byOrder, keys);
    }
  }
  return PlaceCandidates(search, unitOf, keys);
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
  // A max-type value may also keep a 16-byte text pointer (the table keeps
  // large values out of the row); a value of a column of a set length is
  // kept out of the row only by row overflow, behind a root.
  if (value->complex)
    return value->length >= pointerSize ||
           (column.length == kMaxLength &&
            engine::PointerForm(column.xtype, static_cast<size_t>(value->length)) == engine::LobPointerForm::kTextPointer);
  if (value->length > column.length) return false;
  // A sql_variant in the row is a stored value of a base type: the text of
  // another table's column is not (MvcMusicStore's Albums, whose records
  // have the shape of sys.sysseobjvalues').
  if (column.xtype == engine::kSqlVariantType)
    return engine::ParseSqlVariant(page.subspan(record.recordOffset + static_cast<size_t>(value->start),
                                                static_cast<size_t>(value->length)))
        .has_value();
  return true;
}

}  // namespace recovery

// Turning the records of a table's data pages into rows of column values.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalog.h"
#include "engine/compressed_record.h"
#include "engine/page.h"
#include "engine/page_run.h"
#include "engine/record_header.h"
#include "engine/row.h"

namespace engine {

class CTaskContext;

// Pages read with one read, and read between two tests of the stop flag:
// 1 MB.
inline constexpr int64_t kPagesPerRead = 128;

// Walks the pages of one run of `object`: counts its records and page
// positions (cursor mode kCount) or appends its rows to task.rows, a batch
// at a time when the data-pages-per-batch setting is above 0. Primary and
// ghost records become rows (Row::recordType tells them apart); forwarded
// records are reached through their stubs. Consecutive pages are read with
// one read of up to kPagesPerRead pages; a page that cannot be read ends the
// run (its read sends the error line). The stop flag is tested before each
// read: a stop ends the run.
void ExtractRowsFromPages(CTaskContext& task, ObjectInfo& object, const PageRunRecord& run, RowReadCursor& cursor);
// The same with the records decoded by `definition` (RunDefinitions) instead
// of the object's own columns; with none, the run's pages are visited but
// no record is read or counted: each page position counts as skipped.
void ExtractRowsFromPages(CTaskContext& task, ObjectInfo& object, const ObjectInfo* definition,
                         const PageRunRecord& run, RowReadCursor& cursor);

// What a read of a table decodes the records of each of its runs with, by
// the allocation unit the run holds (its key): the table itself; for a unit
// of a partition whose records lie otherwise (PartitionInfo::Layout), the
// table at the partition's positions, or nothing when they are not known.
// Made once per read; the table must outlive it, and its partitions must
// not change meanwhile.
class RunDefinitions {
 public:
  explicit RunDefinitions(const ObjectInfo& table);
  // Null when the records of the unit's runs must not be decoded. The
  // definition lives as long as this object.
  const ObjectInfo* ForUnit(uint64_t unit);

 private:
  const ObjectInfo& table_;
  std::map<uint64_t, size_t> byUnit_;  // units of partitions laid out otherwise -> partition
  std::map<size_t, ObjectInfo> held_;  // partition -> its own definition, once made
};

// What a counting read finds on one page it has read whole (torn bits put
// back).
struct PageTally {
  // The page is used: its id matches its offset and, when it is
  // page-compressed, its compression tables parse. A page not used adds no
  // record.
  bool used = false;
  int64_t records = 0;  // primary, ghost data and forwarding-stub records whose header parses
  int64_t ghostRecords = 0;  // of them, ghost data records: rows deleted since
  // The most columns, and the most variable columns, a data record of the
  // page holds (primary, forwarded and ghost data records in the FixedVar
  // format; 0 without one).
  uint32_t widestColumns = 0;
  uint32_t widestVariables = 0;
  // Slots of a used page whose record header does not parse (free slots,
  // entry 0, are no record and not counted).
  int64_t skippedRecords = 0;
};

// Counts the records of the page at file offset `offset` as a counting read
// counts them; two slots that point at one record count it once. Every count of records goes through here: the scan's tally of
// each run and a counting read of a run's pages. `state` is working space for
// the compression tables; it is left empty.
PageTally TallyPage(std::span<const uint8_t> page, int64_t offset, CompressionState& state);

// Adds what a count found on one page (its records, ghosts, widest record
// and, for a page not used, the page itself) to a run's tally or a cursor.
void AddPageTally(RunTally& run, const PageTally& page);
void AddPageTally(RowReadCursor& cursor, const PageTally& page);

// A counting read of one run whose pages the scan tallied: every page
// position to the object's dataPageCount, the records to the cursor's counter,
// the same figures as ExtractRowsFromPages in counting mode gives (skipped
// pages and records included).
void AddRunTally(ObjectInfo& object, RowReadCursor& cursor, const PageRunRecord& run, const RunTally& tally);

// What the headers of a table's data records say of its layout, for checking
// column positions worked out from column order: primary, forwarded and
// ghost data records (a forwarding stub holds no columns).
struct RecordShapes {
  int64_t records = 0;            // records in the FixedVar format
  int64_t compressedRecords = 0;  // records in the CD format: no fixed part to compare
  // The most columns a record holds, the fixed-part end of the records that
  // hold that many, and the most variable columns a record holds.
  RecordShape widest;
  bool fixedEndsDiffer = false;  // records with the most columns end their fixed parts at different offsets
  // Every record that holds a first variable column holds 0 or 4 bytes there,
  // in the row: what a uniquifier holds.
  bool firstVariableLikeUniquifier = true;
  // For each variable position (from 1), the longest value a record holds
  // there in the row (out-of-row pointers not counted).
  std::vector<uint32_t> longestValues;
};

// Adds the data records of one page whose id matches its place.
void AddRecordShapes(std::span<const uint8_t> page, RecordShapes& shapes);

// Adds the records of the pages of one run of a table, read as
// ExtractRowsFromPages reads them: a page that cannot be read ends the run
// (its read sends the line), pages whose id is not their place are passed
// over, and the stop flag is tested before each read.
void CollectRecordShapes(CTaskContext& task, const PageRunRecord& run, RecordShapes& shapes);

// The null bits that data records have clear (a value there, not NULL) among
// those of the columns they hold, gathered over records: bit (hid - 1) % 64
// of word (hid - 1) / 64, for null bits 1 to kValuedNullBits (a table has at
// most 1024 columns; further bits are not kept, and so never say a value is
// there).
inline constexpr uint32_t kValuedNullBits = 1024;
struct ValuedNullBits {
  std::array<uint64_t, kValuedNullBits / 64> words{};

  // Whether some record gave the column of null bit `hid` a value.
  bool Holds(uint32_t hid) const {
    return hid >= 1 && hid <= kValuedNullBits && ((words[(hid - 1) / 64] >> ((hid - 1) % 64)) & 1) != 0;
  }
  // Whether every null bit of `bits` is among these.
  bool HoldsAll(const ValuedNullBits& bits) const {
    for (size_t i = 0; i < words.size(); ++i)
      if ((bits.words[i] & ~words[i]) != 0) return false;
    return true;
  }
  bool Empty() const { return std::all_of(words.begin(), words.end(), [](uint64_t w) { return w == 0; }); }
  // Null bit `hid` (1 to kValuedNullBits; others are not kept).
  void Set(uint32_t hid) {
    if (hid >= 1 && hid <= kValuedNullBits) words[(hid - 1) / 64] |= uint64_t{1} << ((hid - 1) % 64);
  }
  // Byte `b` of a record's null bitmap, as the values it marks: bit i set
  // where null bit 8b + i + 1 is clear.
  void AddByte(uint32_t b, uint8_t values) { words[b / 8] |= uint64_t{values} << (8 * (b % 8)); }
};

// Adds the null bits that the data records of the page at file offset
// `offset` have clear: the records TallyPage takes the widest of (primary,
// forwarded and ghost data records in the FixedVar format) on a page a count
// uses (TallyPage's checks; `state` as there).
void AddValuedNullBits(std::span<const uint8_t> page, int64_t offset, CompressionState& state,
                       ValuedNullBits& valued);

// Adds those of the pages of one run of a table, read as CollectRecordShapes
// reads them, until `valued` holds every null bit of `wanted`: the pages
// after that are not read.
void CollectValuedNullBits(CTaskContext& task, const PageRunRecord& run, const ValuedNullBits& wanted,
                           ValuedNullBits& valued);

// Appends the row of one record (header parsed from `page`) to task.rows.
// `state` holds the page's compression tables when the page is
// page-compressed. False, with no row, when a CD record's header is
// invalid, or when a record's column count cannot hold the columns it
// stores (0, or below a fixed column whose bytes lie inside its fixed part):
// its values cannot be placed, and the caller counts it as skipped.
bool RecordToValues(CTaskContext& task, const ObjectInfo& object, std::span<const uint8_t> page,
                    const RecordHeaderInfo& header, CompressionState& state);
// The same for a record of a page without compression tables.
bool RecordToValues(CTaskContext& task, const ObjectInfo& object, std::span<const uint8_t> page,
                    const RecordHeaderInfo& header);

// Reads the page a forwarding stub points at and appends the row of the
// forwarded record there. Targets that are not forwarded records, and pages
// that are not data pages of the right id, give no row (false); a
// page-compressed target gives an error line.
bool FollowForwardingStub(CTaskContext& task, const ObjectInfo& object, std::span<const uint8_t> stubPage,
                          const RecordHeaderInfo& stub);

// The line that says what a read or count of `object` lost: the pages and
// records it skipped because they failed a check, when it covered the whole
// table rows found below the row count the catalog records or above it by
// more than its deleted records explain (MoreRowsThanItsOwn), fixed values
// its records lacked (MissingValueCount of a read's rows; a count decodes no
// value), column positions of the catalog that no record can have
// (ObjectInfo::impossiblePositions), and column positions worked out from
// column order (never certain), with how the records differ from them and
// the columns placed nowhere; for a table that is not a system table and
// whose count row is lost (ObjectInfo::catalogCountLost), when it covered
// the whole table, that the rows found cannot be checked, and how many,
// with the system table of the counts (`countTable`) where it is given.
// Empty when nothing was lost.
std::string RowLossLine(const ObjectInfo& object, int64_t skippedPages, int64_t skippedRecords, int64_t rowsFound,
                        bool wholeTable, int64_t missingValues = 0, std::string_view countTable = {});

// "目录记录数已丢失 (...), 找到的记录数不能核对": what the line of a table
// whose count row is lost says of its count.
std::string LostCountText(std::string_view countTable, bool ofSystemTables);

// The line that a read of `object` sends: what it lost beyond what the
// count of the table said when the task was opened (the object's
// skippedPages, skippedRecords and recordCount, which the count's own line
// reports), so that each fault is said once. A count passes over the pages
// and records a read does, but for the records only a read finds it cannot
// turn into rows (RowReadCursor::rowlessRecords), and it decodes no values
// (`missingValues`); column positions worked out from column order are the
// count's to say. `read` holds what the read, or all its batches, passed
// over, `rowsFound` its rows; a read of the whole table (`wholeTable`)
// compares its rows with the catalog's count when they are not as many as
// the count found. Empty when the read lost nothing the count did not say.
std::string ReadLossLine(const ObjectInfo& object, const RowReadCursor& read, int64_t rowsFound, bool wholeTable,
                         int64_t missingValues);

// Whether `rowsFound` rows of the table are more than its catalog records
// beyond what its deleted (ghost) records, counted as rows, explain: rows
// that are not its own may be among them. Never for a system table.
bool MoreRowsThanItsOwn(const ObjectInfo& object, int64_t rowsFound);

// The information line of a table whose rows found are more than its
// catalog records only by deleted (ghost) records; empty otherwise.
std::string DeletedRowsLine(const ObjectInfo& object, int64_t rowsFound);

// Values of `rows` that are NULL because their fixed column lies past the
// end of their record's fixed part (ColumnValue::kMissing).
int64_t MissingValueCount(const RowList& rows);

// The per-column steps of RecordToValues for a record in the FixedVar format;
// each appends one value (flags 0) to `row`.
void CopyFixedColumnValue(std::span<const uint8_t> page, const RecordHeaderInfo& header, const ColumnInfo& column,
                          uint32_t columnIndex, Row& row);
void LocateVariableColumnValue(std::span<const uint8_t> page, const RecordHeaderInfo& header,
                               const ColumnInfo& column, uint32_t columnIndex, Row& row);
// `value` is the stored bytes; `complexFlag` says they are an out-of-row
// pointer. A large value's pointer is kept whatever its length (the renderer
// judges it); another type's must be at least as long as its pointer.
void CopyVariableColumnValue(const ColumnInfo& column, uint32_t columnIndex, uint8_t complexFlag,
                             std::span<const uint8_t> value, Row& row);

}  // namespace engine

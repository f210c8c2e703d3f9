// Rows from records in the FixedVar format (header layout in
// record_header.cpp; R = record offset, F = fixed-part end, B = null-bitmap
// bytes, v = variable-column count, E = end of the page's record data):
//
//   fixed column:     `length` bytes at R + offset, inside [R + 4, R + F)
//   variable column k: from the end of column k - 1 (column 1: from the end
//                     of the offset array, R + F + B + 4 + 2v) to R + entry k;
//                     entry k & 0x8000 = the value is an out-of-row pointer
//   NULL:             hid 0, hid beyond the record's column count, or bit
//                     hid - 1 of the null bitmap at R + F + 2 set
//
// A column whose hid lies beyond the record's column count was added to the
// table after the record was written: it is NULL in that record. A fixed
// column whose hid the record counts but which ends past F has no stored
// value (a damaged record, or a definition that does not fit it): NULL too,
// marked kMissing so that the reader counts it in the table's loss line.
//
// Forwarding stub (type 2, 9 bytes): status, page id (4), file id (2), slot (2)
// of the forwarded record (type 1).
//
// ParseRecordHeader has checked that the fixed part, the bitmap, the offset
// array and every end offset lie inside [R, E]; the positions below are
// derived from those only.
#include "engine/row_extraction.h"

#include <algorithm>
#include <bit>
#include <bitset>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/large_value.h"
#include "engine/task_context.h"
#include "engine/types.h"
#include "platform/byte_reader.h"
#include "platform/number_format.h"

namespace engine {
namespace {

constexpr uint32_t kStubSize = 9;
constexpr uint16_t kComplexBit = 0x8000;
constexpr const char* kStubPageCompressed = "forwardingstub页压缩: ";
constexpr const char* kWorkedOut =
    "列位置已丢失, 按列的顺序推算, 不能确定 (同长度的列可能互换了位置; 用添加表信息给出表的定义可读出确定的值)";

bool IsNullInRecord(std::span<const uint8_t> page, const RecordHeaderInfo& h, uint32_t hid) {
  if (hid == 0 || hid > h.columnCount || (hid - 1) / 8 >= h.bitmapBytes) return true;
  const uint8_t bits = platform::LoadU8(page, h.NullBitmapStart() + (hid - 1) / 8);
  return (bits >> ((hid - 1) % 8)) & 1;
}

// End of the record's data, for sizing the row's buffer once.
uint32_t RecordBytes(std::span<const uint8_t> page, const RecordHeaderInfo& h) {
  uint32_t end = h.fixedPartEnd + 2 + h.bitmapBytes;
  if (h.variableFlag && h.variableCount > 0)
    end = platform::LoadU16Le(page, h.VariableArrayStart() + 2 * (h.variableCount - 1u)) & 0x7FFF;
  return end;
}

// Whether the record's column count leaves out `column`, a column the record
// stores: a fixed column whose bytes lie inside the record's fixed part
// existed when the record was written, so its count holds it; a count below
// it is damaged, and would read the column, the bitmap and the variable
// columns after it wrongly (as NULL, from the wrong bytes). A fixed column
// past the fixed part was added after the record was written: the count
// leaves it out, and it is NULL there. Positions worked out from column
// order are not certain enough to judge a record by (`judged` false).
bool CountLeavesOutStoredColumn(const ColumnInfo& c, const RecordHeaderInfo& h, bool judged) {
  return judged && c.hid > h.columnCount && c.offset >= 4 && c.length > 0 &&
         static_cast<uint32_t>(c.offset) + c.length <= h.fixedPartEnd;
}

bool CompressedRecordToValues(CTaskContext& task, const ObjectInfo& object, std::span<const uint8_t> page,
                              const RecordHeaderInfo& h, CompressionState& state) {
  state.page = page;
  if (!ParseCompressedRowHeader(state, h.recordOffset, h.RecordDataEnd(), state.record)) {
    state.record.Clear();
    return false;
  }
  Row row;
  row.recordType = h.recordType;
  row.values.reserve(object.columns.size());
  for (uint32_t i = 0; i < object.columns.size(); ++i) {
    const ColumnInfo& c = object.columns[i];
    if (!c.IsUsable()) continue;
    if (c.hid == 0 || c.hid > state.record.columnCount) {
      ColumnValue v;
      v.flags = ColumnValue::kNull;
      v.columnIndex = i;
      row.Append(v, {});
      continue;
    }
    CompressedColumnValue(state, c, i, row);
  }
  task.rows.push_back(std::move(row));
  state.record.Clear();
  return true;
}

// The records of a page's slots, each once, handed to `use`. A free slot
// (entry 0) holds no record; a slot whose record header does not parse is
// counted in the result; a slot that points at a record an earlier slot of
// the page already gave is passed over, so that a record is read once per
// page whatever its slot array says.
template <class Use>
int64_t ForEachRecord(std::span<const uint8_t> page, Use&& use) {
  const uint32_t slots = PageSlotCount(page);
  if (!SlotCountPossible(slots)) return 0;  // the caller skips such a page whole
  std::bitset<kPageSize> seen;
  int64_t skipped = 0;
  for (uint32_t s = 0; s < slots; ++s) {
    RecordHeaderInfo h;
    if (!ParseRecordHeader(h, SlotArraySize(slots), page, s)) {
      if (platform::LoadU16Le(page, SlotEntryOffset(s)) != 0) ++skipped;
      continue;
    }
    if (seen.test(h.recordOffset)) continue;
    seen.set(h.recordOffset);
    use(h);
  }
  return skipped;
}

// The null bits of the columns the record holds (its column count, at most
// kValuedNullBits) that it has clear, added to `valued`.
void AddRecordValuedNullBits(std::span<const uint8_t> page, const RecordHeaderInfo& h, ValuedNullBits& valued) {
  const uint32_t bits = std::min<uint32_t>(h.columnCount, kValuedNullBits);
  const uint32_t bitmap = h.NullBitmapStart();
  for (uint32_t b = 0; b * 8 < bits; ++b) {
    auto values = static_cast<uint8_t>(~page[bitmap + b]);
    if (bits - b * 8 < 8) values &= static_cast<uint8_t>((1u << (bits - b * 8)) - 1);
    valued.AddByte(b, values);
  }
}

// The same for a record of 1 to 64 columns (most records) whose bitmap lies
// 8 bytes before the page's end or further, read as one word (the bytes
// behind it are the record's or the page's, and not counted); false for
// another, which AddRecordValuedNullBits takes.
inline bool FirstRecordValuedNullBits(std::span<const uint8_t> page, const RecordHeaderInfo& h, uint64_t& first) {
  const uint32_t columns = h.columnCount;
  const uint32_t bitmap = h.NullBitmapStart();
  if (columns - 1 >= 64 || bitmap + sizeof(uint64_t) > page.size()) return false;
  // Copied, not reinterpreted: the first byte holds null bits 1 to 8
  // whatever the machine's byte order.
  uint64_t raw;
  std::memcpy(&raw, page.data() + bitmap, sizeof raw);
  if constexpr (std::endian::native == std::endian::big) raw = __builtin_bswap64(raw);
  first |= ~raw & (~uint64_t{0} >> (64 - columns));
  return true;
}

// A page whose slot count no page can have: its slot array is not read.
bool SlotCountImpossible(std::span<const uint8_t> page) { return !SlotCountPossible(PageSlotCount(page)); }

// Whether a count uses the page at file offset `offset` (PageTally::used):
// its id matches its place, its compression tables parse when it is
// page-compressed (`state` is left empty), and its slot count is one a page
// can have.
bool CountUsesPage(std::span<const uint8_t> page, int64_t offset, CompressionState& state) {
  if (page.size() < kPageSize || !PageIdMatchesOffset(offset, PagePageId(page))) return false;
  if (PageIsCompressed(page)) {
    const bool prepared = PreparePageCompression(state, page);
    ResetCompressionState(state);
    if (!prepared) return false;
  }
  return !SlotCountImpossible(page);
}

// A data record whose columns a count takes the widest of: primary,
// forwarded and ghost data records in the FixedVar format.
bool IsFixedVarDataRecord(const RecordHeaderInfo& h) {
  return (h.recordType == kPrimaryRecord || h.recordType == kForwardedRecord || h.recordType == kGhostDataRecord) &&
         !h.cdFlag;
}

// A record a count takes for a row that the read cannot turn into one.
void SkipRowless(RowReadCursor& cursor) {
  ++cursor.skippedRecords;
  ++cursor.rowlessRecords;
}

// One used page of the run: the row of every record by type; records that
// give no row go to the cursor's skipped records.
void ExtractPage(CTaskContext& task, const ObjectInfo& object, std::span<const uint8_t> page, CompressionState& state,
                 RowReadCursor& cursor) {
  cursor.skippedRecords += ForEachRecord(page, [&](const RecordHeaderInfo& h) {
    switch (h.recordType) {
      case kPrimaryRecord:
      case kGhostDataRecord:
        if (!RecordToValues(task, object, page, h, state)) SkipRowless(cursor);
        break;
      case kForwardingStub:
        if (!FollowForwardingStub(task, object, page, h)) SkipRowless(cursor);
        break;
      default:
        break;
    }
  });
}

// Whether the record counts as a row of a counting read.
bool CountsAsRow(uint8_t recordType) {
  return recordType == kPrimaryRecord || recordType == kGhostDataRecord || recordType == kForwardingStub;
}

// Pages of a run read with one read.
struct RunBlock {
  int64_t offset;  // file offset of the first
  int64_t got;     // whole pages the read gave
};

// Reads `want` pages of the run from page position `next` into `buffer`;
// nothing when their offset cannot be a file offset or a stop was asked.
std::optional<RunBlock> ReadRunBlock(CTaskContext& task, const PageRunRecord& run, int64_t next, int64_t want,
                                     std::vector<uint8_t>& buffer) {
  int64_t offset = 0;
  if (__builtin_mul_overflow(next, int64_t{kPageSize}, &offset) ||
      __builtin_add_overflow(run.firstPageOffset, offset, &offset))
    return std::nullopt;
  if (task.StopRequested()) return std::nullopt;
  buffer.resize(static_cast<size_t>(want) * kPageSize);
  return RunBlock{offset, static_cast<int64_t>(task.ReadDataPages(run.fileId, offset, buffer))};
}

}  // namespace

void CopyFixedColumnValue(std::span<const uint8_t> page, const RecordHeaderInfo& h, const ColumnInfo& column,
                          uint32_t columnIndex, Row& row) {
  ColumnValue v;
  v.columnIndex = columnIndex;
  const int32_t offset = column.offset;
  const uint32_t length = column.length;
  if (length > 0 && offset >= 4) {
    if (static_cast<uint32_t>(offset) + length <= h.fixedPartEnd) {
      row.Append(v, page.subspan(h.recordOffset + static_cast<uint32_t>(offset), length));
      return;
    }
    // The record's fixed part ends before the column does: no value was
    // stored, and none is made up.
    v.flags = ColumnValue::kNull | ColumnValue::kMissing;
  }
  row.Append(v, {});
}

void LocateVariableColumnValue(std::span<const uint8_t> page, const RecordHeaderInfo& h, const ColumnInfo& column,
                               uint32_t columnIndex, Row& row) {
  const uint32_t k = static_cast<uint32_t>(-static_cast<int32_t>(column.offset));
  if (!h.variableFlag || h.variableCount < k || k == 0) {
    ColumnValue v;
    v.columnIndex = columnIndex;
    row.Append(v, {});
    return;
  }
  const uint32_t r = h.recordOffset;
  const uint32_t array = h.VariableArrayStart();
  const uint16_t entry = platform::LoadU16Le(page, array + 2 * (k - 1));
  const uint32_t end = r + (entry & 0x7FFF);
  const uint32_t start =
      k == 1 ? array + 2u * h.variableCount : r + (platform::LoadU16Le(page, array + 2 * (k - 2)) & 0x7FFF);
  const uint8_t complexFlag = (entry & kComplexBit) ? ColumnValue::kComplex : 0;
  const std::span<const uint8_t> value =
      end > start ? page.subspan(start, end - start) : std::span<const uint8_t>();
  CopyVariableColumnValue(column, columnIndex, complexFlag, value, row);
}

void CopyVariableColumnValue(const ColumnInfo& column, uint32_t columnIndex, uint8_t complexFlag,
                             std::span<const uint8_t> value, Row& row) {
  ColumnValue v;
  v.columnIndex = columnIndex;
  v.complexFlag = complexFlag;
  // The pointer of a large value is kept as stored: its renderer knows its
  // forms (a 16-byte text pointer serves the max types too) and names one it
  // cannot follow. Another type's pointer that is too short is no pointer.
  if (complexFlag && !IsLargeValueType(column.xtype) && value.size() < OutOfRowPointerSize(column.xtype)) value = {};
  row.Append(v, value);
}

bool RecordToValues(CTaskContext& task, const ObjectInfo& object, std::span<const uint8_t> page,
                    const RecordHeaderInfo& h, CompressionState& state) {
  if (page.size() < kPageSize) return false;
  if (h.cdFlag) return CompressedRecordToValues(task, object, page, h, state);
  // A count of 0 holds none of the columns, and every table has one.
  if (h.columnCount == 0) return false;
  const bool judged = !object.workedOut.used;
  Row row;
  row.recordType = h.recordType;
  row.values.reserve(object.columns.size());
  row.data.reserve(RecordBytes(page, h));
  for (uint32_t i = 0; i < object.columns.size(); ++i) {
    const ColumnInfo& c = object.columns[i];
    if (!c.IsUsable()) continue;
    if (IsNullInRecord(page, h, c.hid)) {
      // The record gives no row, rather than a row of NULLs.
      if (CountLeavesOutStoredColumn(c, h, judged)) return false;
      ColumnValue v;
      v.flags = ColumnValue::kNull;
      v.columnIndex = i;
      row.Append(v, {});
    } else if (c.offset >= 0) {
      CopyFixedColumnValue(page, h, c, i, row);
    } else {
      LocateVariableColumnValue(page, h, c, i, row);
    }
  }
  task.rows.push_back(std::move(row));
  return true;
}

bool RecordToValues(CTaskContext& task, const ObjectInfo& object, std::span<const uint8_t> page,
                    const RecordHeaderInfo& header) {
  CompressionState state;
  return RecordToValues(task, object, page, header, state);
}

bool FollowForwardingStub(CTaskContext& task, const ObjectInfo& object, std::span<const uint8_t> stubPage,
                          const RecordHeaderInfo& stub) {
  const uint32_t r = stub.recordOffset;
  if (stubPage.size() < kPageSize) return false;
  // The stub's status byte, then the row's page id, file id and slot.
  platform::ByteReader fields(stubPage.first(stub.RecordDataEnd()), r + 1);
  const uint32_t pageId = fields.U32Le();
  const uint16_t fileId = fields.U16Le();
  const uint16_t slot = fields.U16Le();
  if (!fields) return false;
  static_assert(kStubSize == 1 + 4 + 2 + 2);
  const int64_t offset = static_cast<int64_t>(pageId) * kPageSize;

  Page target;
  if (!task.ReadPage(fileId, offset, target)) return false;
  const uint32_t slots = PageSlotCount(target);
  if (slots < 1 || !SlotCountPossible(slots) || PageHeaderVersion(target) != 1 || PageTypeOf(target) != kDataPage ||
      PageObjectId(target) == 0 || !PageIdMatchesOffset(offset, PagePageId(target)))
    return false;
  if (PageIsCompressed(target)) {
    task.SendError(kStubPageCompressed + platform::FormatInt(offset));
    return false;
  }
  if (slot >= slots) return false;
  RecordHeaderInfo h;
  if (!ParseRecordHeader(h, SlotArraySize(slots), target, slot)) return false;
  // Only a forwarded record is the stub's row; anything else in that slot
  // (the row moved again, or the slot was reused) is not.
  if (h.recordType != kForwardedRecord) return false;
  return RecordToValues(task, object, target, h);
}

PageTally TallyPage(std::span<const uint8_t> page, int64_t offset, CompressionState& state) {
  PageTally tally;
  if (!CountUsesPage(page, offset, state)) return tally;
  tally.used = true;
  tally.skippedRecords = ForEachRecord(page, [&](const RecordHeaderInfo& h) {
    if (CountsAsRow(h.recordType)) ++tally.records;
    if (h.recordType == kGhostDataRecord) ++tally.ghostRecords;
    if (IsFixedVarDataRecord(h)) {
      tally.widestColumns = std::max<uint32_t>(tally.widestColumns, h.columnCount);
      tally.widestVariables = std::max<uint32_t>(tally.widestVariables, h.variableCount);  // 0 without the flag
    }
  });
  return tally;
}

void AddValuedNullBits(std::span<const uint8_t> page, int64_t offset, CompressionState& state,
                       ValuedNullBits& valued) {
  if (!CountUsesPage(page, offset, state)) return;
  uint64_t firstValued = 0;  // null bits 1 to 64, gathered apart
  ForEachRecord(page, [&](const RecordHeaderInfo& h) {
    if (IsFixedVarDataRecord(h) && !FirstRecordValuedNullBits(page, h, firstValued))
      AddRecordValuedNullBits(page, h, valued);
  });
  valued.words[0] |= firstValued;
}

void AddPageTally(RunTally& run, const PageTally& page) {
  run.records += page.records;
  run.ghostRecords += page.ghostRecords;
  run.widestColumns = std::max(run.widestColumns, page.widestColumns);
  run.widestVariables = std::max(run.widestVariables, page.widestVariables);
  run.skippedRecords += page.skippedRecords;
  if (!page.used) ++run.skippedPages;
}

namespace {

// A count's figures of some pages, added to the cursor of the count.
void AddToCursor(RowReadCursor& cursor, const RunTally& tally) {
  cursor.counter += tally.records;
  cursor.ghostRecords += tally.ghostRecords;
  cursor.widestColumns = std::max(cursor.widestColumns, tally.widestColumns);
  cursor.widestVariables = std::max(cursor.widestVariables, tally.widestVariables);
  cursor.skippedPages += tally.skippedPages;
  cursor.skippedRecords += tally.skippedRecords;
}

}  // namespace

void AddPageTally(RowReadCursor& cursor, const PageTally& page) {
  RunTally tally;
  AddPageTally(tally, page);
  AddToCursor(cursor, tally);
}

void AddRunTally(ObjectInfo& object, RowReadCursor& cursor, const PageRunRecord& run, const RunTally& tally) {
  if (run.length > 0) object.dataPageCount += run.length / kPageSize + (run.length % kPageSize != 0 ? 1 : 0);
  AddToCursor(cursor, tally);
}

void AddRecordShapes(std::span<const uint8_t> page, RecordShapes& shapes) {
  if (page.size() < kPageSize) return;
  ForEachRecord(page, [&](const RecordHeaderInfo& h) {
    if (h.recordType != kPrimaryRecord && h.recordType != kForwardedRecord && h.recordType != kGhostDataRecord)
      return;
    if (h.cdFlag) {
      ++shapes.compressedRecords;
      return;
    }
    ++shapes.records;
    RecordShape& widest = shapes.widest;
    if (shapes.records == 1 || h.columnCount > widest.columns) {
      widest.columns = h.columnCount;
      widest.fixedEnd = h.fixedPartEnd;
      shapes.fixedEndsDiffer = false;
    } else if (h.columnCount == widest.columns && h.fixedPartEnd != widest.fixedEnd) {
      shapes.fixedEndsDiffer = true;
    }
    const uint32_t variables = h.variableFlag ? h.variableCount : 0;
    widest.variables = std::max(widest.variables, variables);
    if (variables == 0) return;
    if (shapes.longestValues.size() < variables) shapes.longestValues.resize(variables);
    // Value k ends at entry k and starts where value k - 1 ends, the first
    // behind the offset array (ParseRecordHeader has checked that every end
    // lies in the record).
    const uint32_t array = h.VariableArrayStart();
    int64_t start = int64_t{array} + 2 * variables - h.recordOffset;
    for (uint32_t k = 0; k < variables; ++k) {
      const uint16_t entry = platform::LoadU16Le(page, array + 2 * k);
      const int64_t end = entry & 0x7FFF;
      const bool complex = (entry & kComplexBit) != 0;
      if (k == 0 && (complex || (end - start != 0 && end - start != 4))) shapes.firstVariableLikeUniquifier = false;
      if (!complex && end > start)
        shapes.longestValues[k] = std::max(shapes.longestValues[k], static_cast<uint32_t>(end - start));
      start = end;
    }
  });
}

namespace {

// Hands each page of the run, with its file offset, to `use` (which returns
// false to end the walk): a page that cannot be read ends the run (its read
// sends the line), and the stop flag is tested before each read.
template <class Use>
void ForEachRunPage(CTaskContext& task, const PageRunRecord& run, Use&& use) {
  if (run.length <= 0) return;
  const int64_t positions = run.length / kPageSize + (run.length % kPageSize != 0 ? 1 : 0);
  std::vector<uint8_t> buffer;
  for (int64_t next = 0; next < positions;) {
    int64_t want = std::min(positions - next, kPagesPerRead);
    const std::optional<RunBlock> block = ReadRunBlock(task, run, next, want, buffer);
    if (!block) return;
    const auto [offset, got] = *block;
    for (int64_t k = 0; k < want; ++k) {
      const int64_t pageOffset = offset + k * kPageSize;
      std::span<uint8_t, kPageSize> page(buffer.data() + static_cast<size_t>(k) * kPageSize, kPageSize);
      // A page the read did not give whole, read alone, comes after all or
      // its read says why not; the pages after it are read again from there.
      const bool alone = k >= got;
      if (alone && !task.ReadPage(run.fileId, pageOffset, page)) return;
      if (!use(std::span<const uint8_t>(page), pageOffset)) return;
      if (alone) want = k + 1;
    }
    next += want;
  }
}

}  // namespace

void CollectRecordShapes(CTaskContext& task, const PageRunRecord& run, RecordShapes& shapes) {
  ForEachRunPage(task, run, [&](std::span<const uint8_t> page, int64_t offset) {
    if (PageIdMatchesOffset(offset, PagePageId(page)) && !SlotCountImpossible(page)) AddRecordShapes(page, shapes);
    return true;
  });
}

void CollectValuedNullBits(CTaskContext& task, const PageRunRecord& run, const ValuedNullBits& wanted,
                           ValuedNullBits& valued) {
  if (valued.HoldsAll(wanted)) return;
  CompressionState state;
  ForEachRunPage(task, run, [&](std::span<const uint8_t> page, int64_t offset) {
    AddValuedNullBits(page, offset, state, valued);
    return !valued.HoldsAll(wanted);
  });
}

int64_t MissingValueCount(const RowList& rows) {
  int64_t missing = 0;
  for (const Row& row : rows)
    for (const ColumnValue& v : row.values) missing += (v.flags & ColumnValue::kMissing) != 0 ? 1 : 0;
  return missing;
}

bool MoreRowsThanItsOwn(const ObjectInfo& object, int64_t rowsFound) {
  // A system table's row count is the server's own bookkeeping, which SQL
  // Server 2000 does not keep up to date (pubs' sysindexes counts 48 of its
  // 50 rows): only the tables whose rows the user recovers are held to it.
  if (object.type == kSystemTable || object.catalogRowCount < 0) return false;
  return rowsFound - object.ghostRecords > object.catalogRowCount;
}

std::string DeletedRowsLine(const ObjectInfo& object, int64_t rowsFound) {
  if (object.type == kSystemTable || object.catalogRowCount < 0 || rowsFound <= object.catalogRowCount ||
      MoreRowsThanItsOwn(object, rowsFound))
    return {};
  return "[" + QualifiedName(object) + "] 找到记录 " + platform::FormatInt(rowsFound) + " 条, 多于目录记录数 " +
         platform::FormatInt(object.catalogRowCount) + ": 其中已删除的记录 " +
         platform::FormatInt(object.ghostRecords) + " 条, 也作为记录显示";
}

namespace {

// "目录给出的列位置不可能 (目录已损坏) 的列 N 个: " and each column with its
// position, why no record can have it and what became of it.
std::string ImpossiblePositionsText(const ObjectInfo& object) {
  using Why = ImpossiblePosition::Why;
  auto name = [&object](uint32_t cid) {
    if (cid >= 1 && cid <= object.columns.size() && !object.columns[cid - 1].name.empty())
      return Utf16BytesToString(object.columns[cid - 1].name);
    return "列ID " + platform::FormatUInt(cid);
  };
  std::string text = "目录给出的列位置不可能 (目录已损坏) 的列 " +
                     platform::FormatUInt(object.impossiblePositions.size()) + " 个: ";
  bool first = true;
  for (const ImpossiblePosition& p : object.impossiblePositions) {
    if (!first) text += ", ";
    first = false;
    text += name(p.cid) + " (";
    if (p.ofPartition) text += "分区 " + platform::FormatUInt(p.partition) + ", ";
    const bool variable = p.offset < 0;
    text += variable ? "变长列 " + platform::FormatInt(-int32_t{p.offset}) : "偏移 " + platform::FormatInt(p.offset);
    switch (p.why) {
      case Why::kInRecordHeader: text += ": 在记录头内"; break;
      case Why::kOverlaps: text += ": 与列 " + name(p.other) + (variable ? " 的位置相同" : " 的字节重叠"); break;
      case Why::kPastColumns: text += ": 记录最多 " + platform::FormatUInt(p.other) + " 列"; break;
      case Why::kPastVariables:
        text += ": 记录最多 " + platform::FormatUInt(p.other) + " 个变长列, 而 NULL 位图表明列有值";
        break;
    }
    text += p.ofPartition ? "; 在该分区中显示为 NULL)" : object.workedOut.used ? "; 看作已丢失)" : "; 显示为 NULL)";
  }
  return text;
}

// "已损坏的 IAM 页 N 个 (1:93 校验和不符, ...): 不能据其找出表丢失的数据页".
std::string DamagedIamPagesText(const ObjectInfo& object) {
  constexpr size_t kNamed = 20;
  const std::vector<DamagedIamPage>& damaged = object.damagedIamPages;
  std::string text = "已损坏的 IAM 页 " + platform::FormatUInt(damaged.size()) + " 个 (";
  for (size_t i = 0; i < damaged.size() && i < kNamed; ++i) text += (i == 0 ? "" : ", ") + DamagedIamPageText(damaged[i]);
  if (damaged.size() > kNamed) text += " 等";
  return text + "): 不能据其找出表丢失的数据页";
}

// The loss line; `ofCount` adds what only the count says: a count row
// lost, the column positions of the catalog that no record can have and
// those worked out from column order.
std::string LossLine(const ObjectInfo& object, int64_t skippedPages, int64_t skippedRecords, int64_t rowsFound,
                     bool wholeTable, int64_t missingValues, bool ofCount, std::string_view countTable = {}) {
  std::string line;
  if (skippedPages > 0 || skippedRecords > 0)
    line = "跳过未通过检查的数据页 " + platform::FormatInt(skippedPages) + " 个, 记录 " +
           platform::FormatInt(skippedRecords) + " 条";
  // A system table's lost count is said with the others' in one line.
  if (wholeTable && ofCount && object.catalogCountLost && object.type != kSystemTable)
    line += (line.empty() ? "" : "; ") + LostCountText(countTable, false) + ": 找到记录 " +
            platform::FormatInt(rowsFound) + " 条";
  if (ofCount && !object.damagedIamPages.empty()) line += (line.empty() ? "" : "; ") + DamagedIamPagesText(object);
  if (wholeTable && object.catalogRowCount >= 0 && rowsFound < object.catalogRowCount)
    line += (line.empty() ? "" : "; ") + std::string("找到记录 ") + platform::FormatInt(rowsFound) +
            " 条, 少于目录记录数 " + platform::FormatInt(object.catalogRowCount);
  if (wholeTable && MoreRowsThanItsOwn(object, rowsFound))
    line += (line.empty() ? "" : "; ") + std::string("找到记录 ") + platform::FormatInt(rowsFound) +
            " 条, 多于目录记录数 " + platform::FormatInt(object.catalogRowCount) +
            (object.ghostRecords > 0 ? " (其中已删除的记录 " + platform::FormatInt(object.ghostRecords) + " 条)" : "");
  if (missingValues > 0)
    line += (line.empty() ? "" : "; ") + std::string("缺失的定长列值 ") + platform::FormatInt(missingValues) +
            " 个 (显示为 NULL)";
  if (!object.impossiblePositions.empty() && ofCount)
    line += (line.empty() ? "" : "; ") + ImpossiblePositionsText(object);
  if (const WorkedOutPositions& w = object.workedOut; w.used && ofCount) {
    line += (line.empty() ? "" : "; ") + std::string(kWorkedOut);
    auto shape = [](const RecordShape& s) {
      return platform::FormatUInt(s.columns) + " 列, 定长部分 " + platform::FormatUInt(s.fixedEnd) + " 字节, 变长列 " +
             platform::FormatUInt(s.variables) + " 个";
    };
    if (w.misfit) line += "; 记录与推算的位置不符: 记录 " + shape(w.records) + ", 推算 " + shape(w.workedOut);
    if (w.valuesTooLong) line += "; 推算位置上的变长列值长于列的定义";
    if (w.uncertainColumns > 0)
      line += "; 位置不能确定的列 " + platform::FormatUInt(w.uncertainColumns) + " 个 (显示为 NULL)";
  }
  if (line.empty()) return line;
  return "[" + QualifiedName(object) + "] " + line;
}

}  // namespace

std::string RowLossLine(const ObjectInfo& object, int64_t skippedPages, int64_t skippedRecords, int64_t rowsFound,
                        bool wholeTable, int64_t missingValues, std::string_view countTable) {
  return LossLine(object, skippedPages, skippedRecords, rowsFound, wholeTable, missingValues, true, countTable);
}

std::string LostCountText(std::string_view countTable, bool ofSystemTables) {
  std::string text = "目录记录数已丢失";
  if (!countTable.empty())
    text += " (" + std::string(countTable) + (ofSystemTables ? " 中没有它们的行)" : " 中没有表的行)");
  return text + ", 找到的记录数不能核对";
}

std::string ReadLossLine(const ObjectInfo& object, const RowReadCursor& read, int64_t rowsFound, bool wholeTable,
                         int64_t missingValues) {
  const int64_t pages = std::max<int64_t>(0, read.skippedPages - object.skippedPages);
  const int64_t records =
      read.rowlessRecords + std::max<int64_t>(0, read.skippedRecords - read.rowlessRecords - object.skippedRecords);
  // Rows as many as the count found were compared with the catalog's count
  // by the count's line, which also said how the column positions were found.
  return LossLine(object, pages, records, rowsFound, wholeTable && rowsFound != object.recordCount, missingValues,
                  false);
}

RunDefinitions::RunDefinitions(const ObjectInfo& table) : table_(table) {
  for (size_t p = 0; p < table.partitions.size(); ++p) {
    if (table.partitions[p].layout == PartitionInfo::Layout::kTable) continue;
    for (int64_t unit : table.partitions[p].allocUnits) byUnit_.try_emplace(static_cast<uint64_t>(unit), p);
  }
}

const ObjectInfo* RunDefinitions::ForUnit(uint64_t unit) {
  if (byUnit_.empty()) return &table_;
  const auto it = byUnit_.find(unit);
  if (it == byUnit_.end()) return &table_;
  const PartitionInfo& partition = table_.partitions[it->second];
  if (partition.layout == PartitionInfo::Layout::kUnknown) return nullptr;
  // A partition's definition is made when a run of it is first met.
  auto [held, made] = held_.try_emplace(it->second);
  if (made) held->second = TableAsPartitionHoldsIt(table_, partition);
  return &held->second;
}

void ExtractRowsFromPages(CTaskContext& task, ObjectInfo& object, const PageRunRecord& run, RowReadCursor& cursor) {
  ExtractRowsFromPages(task, object, &object, run, cursor);
}

void ExtractRowsFromPages(CTaskContext& task, ObjectInfo& object, const ObjectInfo* definition,
                          const PageRunRecord& run, RowReadCursor& cursor) {
  const bool counting = cursor.mode == RowReadCursor::kCount;
  const int32_t batch = task.settings.dataPagesPerBatch;
  if (run.length <= 0) return;
  const int64_t positions = run.length / kPageSize + (run.length % kPageSize != 0 ? 1 : 0);
  std::vector<uint8_t> buffer;
  CompressionState state;

  // One page position: counted, then used when it is a page of the table.
  auto usePage = [&](std::span<const uint8_t> page, int64_t offset) {
    if (definition == nullptr) {
      ++cursor.skippedPages;
      return;
    }
    if (counting) {
      AddPageTally(cursor, TallyPage(page, offset, state));
      return;
    }
    if (!PageIdMatchesOffset(offset, PagePageId(page)) || SlotCountImpossible(page)) {
      ++cursor.skippedPages;
      return;
    }
    if (PageIsCompressed(page) && !PreparePageCompression(state, page)) {
      ResetCompressionState(state);
      ++cursor.skippedPages;
      return;
    }
    ExtractPage(task, *definition, page, state, cursor);
    ResetCompressionState(state);
  };

  for (int64_t next = 0; next < positions;) {
    int64_t want = positions - next;
    if (!counting && batch > 0) {
      // Positions before the first wanted one are passed over unread.
      if (cursor.counter < cursor.firstPageWanted) {
        const int64_t skip = std::min(want, cursor.firstPageWanted - cursor.counter);
        cursor.counter += skip;
        next += skip;
        continue;
      }
      const int64_t room = batch - (cursor.counter - cursor.firstPageWanted);
      if (room <= 0) return;  // the batch is full
      want = std::min(want, room);
    }
    want = std::min(want, kPagesPerRead);
    const std::optional<RunBlock> block = ReadRunBlock(task, run, next, want, buffer);
    if (!block) return;
    const auto [offset, got] = *block;
    for (int64_t k = 0; k < want; ++k) {
      if (counting)
        ++object.dataPageCount;
      else if (batch > 0)
        ++cursor.counter;
      const int64_t pageOffset = offset + k * kPageSize;
      std::span<uint8_t, kPageSize> page(buffer.data() + static_cast<size_t>(k) * kPageSize, kPageSize);
      if (k >= got) {
        // The page the read did not give whole: read alone, it either comes
        // after all or sends the line that says why not, and ends the run.
        if (!task.ReadPage(run.fileId, pageOffset, page)) {
          // This page and the rest of the run that this call would have
          // visited are lost.
          int64_t lost = positions - (next + k);
          if (!counting && batch > 0) lost = std::min(lost, batch - (cursor.counter - 1 - cursor.firstPageWanted));
          cursor.skippedPages += std::max<int64_t>(lost, 1);
          return;
        }
        usePage(page, pageOffset);
        want = k + 1;  // the pages after it are read again from there
        break;
      }
      usePage(page, pageOffset);
    }
    next += want;
  }
}

}  // namespace engine

// What the page and compressed-record fuzz targets share: a table that has
// every storage class, and the checks of what a decoded record gives.
#pragma once

#include <cstring>

#include "engine/catalog.h"
#include "engine/compressed_record.h"
#include "engine/page.h"
#include "engine/record_header.h"
#include "engine/render.h"
#include "engine/row_extraction.h"
#include "engine/task_context.h"
#include "engine/types.h"
#include "platform/byte_reader.h"
#include "tests/fuzz/fuzz_target.h"

namespace engine::fuzzing {

// The input as one page: its first 8192 bytes, zeros after a shorter input.
inline Page PageOf(const uint8_t* data, size_t size) {
  Page page{};
  if (size > 0) std::memcpy(page.data(), data, std::min<size_t>(size, kPageSize));
  return page;
}

// 20 columns cycling through fixed, variable and large types (the mix of
// the row-extraction tests), fixed ones 3 bytes apart so that they overlap.
inline const ObjectInfo& FuzzTable() {
  static const ObjectInfo table = [] {
    ObjectInfo o;
    o.objectId = 100;
    o.type = kUserTable;
    const uint8_t xtypes[] = {56, 52, 175, 104, 127, 173, 36, 167, 231, 35, 165, 98, 241, 34, 99, 240};
    int16_t fixedAt = 4;
    int16_t variable = -1;
    for (uint32_t hid = 1; hid <= 20; ++hid) {
      ColumnInfo c;
      c.hid = hid;
      c.cid = hid;
      c.xtype = xtypes[hid % std::size(xtypes)];
      c.type = TypeNameBytes(c.xtype);
      if (StorageClassOf(c.xtype) == StorageClass::kVariable) {
        c.length = 0xFFFF;
        c.offset = variable--;
      } else {
        c.length = 4;
        c.offset = fixedAt;
        fixedAt = static_cast<int16_t>(fixedAt + 3);
      }
      o.columns.push_back(c);
    }
    return o;
  }();
  return table;
}

// An accepted record header lies inside the record data of the page, and so
// do the ends of its variable columns.
inline void CheckHeaderInsidePage(std::span<const uint8_t> page, const RecordHeaderInfo& h, uint32_t slotCount) {
  using fuzz_support::Check;
  const uint32_t end = kPageSize - SlotArraySize(slotCount);
  Check(h.RecordDataEnd() == end, "record data ends at the slot array");
  Check(h.recordOffset + 2 <= end, "record start inside the record data");
  if (h.cdFlag) return;
  switch (h.recordType) {
    case kPrimaryRecord:
    case kForwardedRecord:
    case kGhostDataRecord: {
      Check(h.recordOffset + h.fixedPartEnd + 2 + h.bitmapBytes <= end, "null bitmap inside the record data");
      if (!h.variableFlag) break;
      const uint32_t arrayStart = h.VariableArrayStart();
      Check(arrayStart + 2u * h.variableCount <= end, "variable-column offsets inside the record data");
      for (uint32_t i = 0; i < h.variableCount; ++i) {
        const uint32_t e = (platform::LoadU16Le(page, arrayStart + 2 * i) & 0x7FFF) + h.recordOffset;
        Check(e <= end && e >= arrayStart, "variable column ends inside the record data");
      }
      break;
    }
    case kForwardingStub:
      Check(h.recordOffset + 9 <= end, "forwarding stub inside the record data");
      break;
    default:
      Check(h.recordOffset + h.fixedPartEnd <= end, "record inside the record data");
  }
}

// Every value of the decoded rows lies inside its row's bytes and names a
// column of the table; every value renders (display text) without reading
// outside it.
inline void CheckRows(CTaskContext& task, const ObjectInfo& table);

// Decodes the record of `h` into a row of the fuzz table, with the page's
// compression tables when `tables`, and checks the row.
inline void DecodeRecord(CTaskContext& task, std::span<const uint8_t> page, const RecordHeaderInfo& h,
                         CompressionState& state, bool tables) {
  const ObjectInfo& table = FuzzTable();
  if (tables)
    (void)RecordToValues(task, table, page, h, state);
  else
    (void)RecordToValues(task, table, page, h);
  CheckRows(task, table);
}

// Calls visit(start, end, offsetWord) for every variable-column value of
// every record of the page in the FixedVar format; start and end are page
// offsets, end inside the record data.
template <typename Visit>
void ForEachVariableValue(std::span<const uint8_t> page, Visit visit) {
  const uint32_t slots = PageSlotCount(page);
  for (uint32_t s = 0; s < slots; ++s) {
    RecordHeaderInfo h;
    if (!ParseRecordHeader(h, SlotArraySize(slots), page, s) || h.cdFlag || !h.variableFlag) continue;
    uint32_t start = h.VariableArrayStart() + 2 * h.variableCount;
    for (uint32_t v = 0; v < h.variableCount; ++v) {
      const uint16_t word = platform::LoadU16Le(page, h.VariableArrayStart() + 2 * v);
      const uint32_t end = h.recordOffset + (word & 0x7FFF);
      if (end > start && end <= h.RecordDataEnd()) visit(start, end, word);
      if (end > start) start = end;
    }
  }
}

inline void CheckRows(CTaskContext& task, const ObjectInfo& table) {
  using fuzz_support::Check;
  for (const Row& row : task.rows) {
    for (const ColumnValue& v : row.values) {
      Check(uint64_t{v.offset} + v.length <= row.data.size(), "value inside its row");
      Check(v.columnIndex < table.columns.size(), "value of a column of the table");
      (void)RenderColumnValue(task, table.columns[v.columnIndex], row, v, "t", kRenderDisplay);
    }
  }
  task.rows.clear();
}

// The task of the row decoders: no data file, no status sink (a forwarding
// stub then gives no row).
inline CTaskContext& FuzzTask() {
  static CTaskContext task;
  return task;
}

}  // namespace engine::fuzzing

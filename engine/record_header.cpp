// Record header of a data page record.
//
//   offset  width        field
//   0       1            status byte A: bits 1-3 record type ((A >> 1) & 7);
//                        0x10 null bitmap present; 0x20 variable columns present;
//                        0x01 with 0x40 and 0x80 clear: compressed (CD) record
//   1       1            second status byte (not read)
//   2       2            F: fixed-part end (types 0, 1, 6) or record length (3, 4, 5, 7)
//   4       F - 4        fixed-length column data
//   F       2            column count n
//   F+2     ceil(n/8)    null bitmap; bit (hid - 1) set = column is NULL
//   +B      2            variable-column count v
//   +2      2 x v        end offsets of the variable columns from the record start;
//                        0x8000 = complex (out-of-row) value, offset = value & 0x7FFF
//   ...                  variable-column data
//
//   Forwarding stub (type 2): at least 9 bytes (status, page id, file id, slot).
//
// Every position derived here is checked against E = kPageSize - slot-array size,
// the end of the page's record data; nothing read from the page is trusted.
#include "engine/record_header.h"

#include "engine/page.h"
#include "platform/byte_reader.h"

namespace engine {
namespace {

constexpr uint32_t kForwardingStubSize = 9;

}  // namespace

bool ParseRecordHeader(RecordHeaderInfo& out, uint32_t slotArraySize, std::span<const uint8_t> page, uint32_t slot) {
  if (page.size() < kPageSize) return false;
  if (slotArraySize >= kMaxSlotArraySize) return false;
  const uint32_t end = kPageSize - slotArraySize;
  out.slotArraySize = slotArraySize;

  if (slot >= kMaxSlotCount) return false;
  const uint32_t slotEntry = SlotEntryOffset(slot);
  if (slotEntry < kPageHeaderSize) return false;

  platform::ByteReader slotArray(page, slotEntry);
  const uint32_t r = slotArray.U16Le();
  if (!slotArray || r < kPageHeaderSize || r + 2 >= end) return false;
  out.recordOffset = r;

  // Everything below reads the page's record data only, up to the slot array.
  platform::ByteReader record(page.first(end), r);
  const uint8_t status = record.U8();
  out.recordType = (status >> 1) & 7;
  out.bitmapFlag = status & 0x10;
  out.variableFlag = status & 0x20;
  out.cdFlag = 0;
  out.fixedPartEnd = 0;
  out.bitmapBytes = 0;
  out.columnCount = 0;
  out.variableCount = 0;

  if ((status & 0x01) && !(status & 0xC0)) {
    out.cdFlag = 1;
    return true;
  }

  switch (out.recordType) {
    case kPrimaryRecord:
    case kForwardedRecord:
    case kGhostDataRecord: {
      if (!out.bitmapFlag) return false;
      if (r + 4 >= end) return false;
      record.Seek(r + 2);
      const uint32_t f = record.U16Le();
      if (f < 4) return false;
      record.Seek(r + f);
      const uint32_t n = record.U16Le();
      if (!record) return false;
      out.fixedPartEnd = f;
      const uint32_t b = (n + 7) / 8;
      record.Skip(b);
      if (!record) return false;
      out.columnCount = static_cast<uint16_t>(n);
      out.bitmapBytes = static_cast<uint16_t>(b);
      if (!out.variableFlag) return true;
      const uint32_t v = record.U16Le();
      const size_t arrayStart = record.position();
      for (uint32_t i = 0; i < v && record; ++i) {
        const uint32_t endOffset = (record.U16Le() & 0x7FFF) + r;
        if (endOffset < arrayStart || endOffset > end) return false;
      }
      if (!record) return false;
      out.variableCount = static_cast<uint16_t>(v);
      return true;
    }
    case kForwardingStub:
      return platform::FitsIn(r, kForwardingStubSize, end) && !out.bitmapFlag;
    default: {  // 3, 4, 5, 7: records that carry their length
      if (r + 4 >= end) return false;
      record.Seek(r + 2);
      const uint32_t length = record.U16Le();
      if (!platform::FitsIn(r, length, end)) return false;
      out.fixedPartEnd = length;
      return true;
    }
  }
}

}  // namespace engine

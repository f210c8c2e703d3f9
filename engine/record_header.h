// Decoding and bounds-checking of the header of one record of a data page.
#pragma once

#include <cstdint>
#include <span>

#include "engine/page.h"

namespace engine {

// Record types (status byte bits 1-3).
enum RecordType : uint8_t {
  kPrimaryRecord = 0,
  kForwardedRecord = 1,
  kForwardingStub = 2,
  kIndexRecord = 3,
  kBlobFragment = 4,
  kGhostIndexRecord = 5,
  kGhostDataRecord = 6,
  kGhostVersionRecord = 7,
};

// The status bytes and the fixed-part end before a data record's fixed
// columns: the least fixed offset a column can have.
constexpr uint32_t kRecordHeaderSize = 4;

struct RecordHeaderInfo {
  uint8_t recordType = 0;
  uint32_t cdFlag = 0;          // 1: the record is in the compressed (CD) format; nothing else is filled
  uint32_t bitmapFlag = 0;      // status bit 0x10
  uint32_t variableFlag = 0;    // status bit 0x20
  uint32_t fixedPartEnd = 0;    // types 0, 1, 6: offset of the column count; 3, 4, 5, 7: record length
  uint16_t bitmapBytes = 0;     // ceil(column count / 8); 16 bits wide so that every count fits
  uint16_t columnCount = 0;
  uint16_t variableCount = 0;
  uint32_t recordOffset = 0;    // offset of the record in the page
  uint32_t slotArraySize = 0;   // 2 x slot count of the page

  // End of the record data of the page: where the slot array begins.
  uint32_t RecordDataEnd() const { return kPageSize - slotArraySize; }
  // Offsets (from the page start) of the null bitmap, behind the column
  // count, and of the variable-column offset array.
  uint32_t NullBitmapStart() const { return recordOffset + fixedPartEnd + 2; }
  uint32_t VariableArrayStart() const { return NullBitmapStart() + bitmapBytes + 2; }
};

// Decodes the header of the record in `slot`. True when the header lies wholly
// inside the record data of the page (kPageSize - slotArraySize). The page must
// be kPageSize bytes.
[[nodiscard]] bool ParseRecordHeader(RecordHeaderInfo& out, uint32_t slotArraySize, std::span<const uint8_t> page,
                                     uint32_t slot);

}  // namespace engine

// Rows decoded from records: one ColumnValue per usable column of the table
// definition, in column order. A Row owns the bytes of all its values in one
// buffer, so decoding a row costs one allocation, not one per value.
#pragma once

#include <cstdint>
#include <list>
#include <span>
#include <vector>

namespace engine {

struct ColumnValue {
  static constexpr uint8_t kNull = 0x01;        // the column is NULL
  static constexpr uint8_t kCompressed = 0x02;  // decoded from a CD record (integers in CD encoding)
  // With kNull: a fixed column that lies past the end of its record's fixed
  // part. The record has no bytes for it; the value is NULL and is counted
  // as lost (MissingValueCount).
  static constexpr uint8_t kMissing = 0x04;
  static constexpr uint8_t kComplex = 0x80;     // the bytes are an out-of-row pointer

  uint8_t flags = 0;
  uint8_t complexFlag = 0;
  uint32_t columnIndex = 0;  // index into the table's ColumnInfo array
  uint32_t offset = 0;       // start of the value bytes in Row::data
  uint32_t length = 0;       // number of value bytes; 0 = no bytes

  bool IsNull() const { return (flags & kNull) != 0; }
  bool IsComplex() const { return complexFlag == kComplex; }
};

struct Row {
  uint8_t recordType = 0;  // type of the record the row came from (0 primary, 6 ghost, ...)
  std::vector<ColumnValue> values;
  std::vector<uint8_t> data;

  std::span<const uint8_t> Bytes(const ColumnValue& v) const {
    return std::span<const uint8_t>(data).subspan(v.offset, v.length);
  }
  // Appends a value whose bytes are copied into the row's buffer.
  void Append(ColumnValue v, std::span<const uint8_t> bytes) {
    v.offset = static_cast<uint32_t>(data.size());
    v.length = static_cast<uint32_t>(bytes.size());
    data.insert(data.end(), bytes.begin(), bytes.end());
    values.push_back(v);
  }
  // Appends a value whose bytes are `head` followed by `tail`.
  void Append(ColumnValue v, std::span<const uint8_t> head, std::span<const uint8_t> tail) {
    v.offset = static_cast<uint32_t>(data.size());
    v.length = static_cast<uint32_t>(head.size() + tail.size());
    data.insert(data.end(), head.begin(), head.end());
    data.insert(data.end(), tail.begin(), tail.end());
    values.push_back(v);
  }
};

using RowList = std::list<Row>;

}  // namespace engine

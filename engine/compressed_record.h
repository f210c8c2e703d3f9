// Records in the compressed (CD) format and page-compressed pages.
//
// A page-compressed page (type flag bit 0x80) carries, at 0x60, a
// compression-information record, then an anchor record (per column the
// common prefix of the page's values) and a page dictionary (values that
// rows name by number). Rows are CD records; their values are rebuilt from
// the anchor prefix, the dictionary and the bytes the row stores. The layouts
// are at the top of compressed_record.cpp.
//
// The decoding state describes one page. The row extraction keeps one as a
// local object of a page walk, fills it when a page is page-compressed and
// empties it before the next page; CD records of other pages only use its
// record header.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/catalog.h"
#include "engine/row.h"

namespace engine {

// Storage kind of one column of a CD record (CD codes in brackets).
enum class CdKind : uint8_t {
  kNull,        // 0
  kEmpty,       // 1: the anchor value itself
  kShort,       // 2-9: code - 1 bytes in the short data
  kLong,        // 10: in the long data
  kBitTrue,     // 11
  kPageSymbol,  // 12: one byte, a dictionary entry number
};

struct CdColumn {
  CdKind kind = CdKind::kNull;
  uint8_t complexFlag = 0;  // ColumnValue::kComplex: the bytes are an out-of-row pointer
  uint32_t offset = 0;      // of the stored bytes in the page
  uint32_t length = 0;      // stored bytes
};

struct CdHeader {
  uint8_t headerByte = 0;
  uint16_t columnCount = 0;
  std::vector<CdColumn> columns;

  void Clear() {
    headerByte = 0;
    columnCount = 0;
    columns.clear();
  }
};

// Page offsets decoded from the compression-information record; 0 = absent.
struct CompressionInfo {
  uint8_t header = 0;
  uint32_t anchorStart = 0;
  uint32_t anchorEnd = 0;
  uint32_t dictionaryStart = 0;
  uint32_t dictionaryEnd = 0;
  uint32_t headerSize = 0;
};

struct DictionaryEntry {
  uint32_t offset = 0;  // in the page
  uint32_t length = 0;
};

struct CompressionState {
  std::span<const uint8_t> page;  // the kPageSize-byte page being decoded; must outlive its use here
  uint16_t recordStart = 0;       // compression-information record (0x60) or current CD record
  uint16_t dataEnd = 0;           // kPageSize - SlotArraySize(slot count)
  std::optional<CompressionInfo> info;
  CdHeader anchor;                        // empty when the page has no anchor record
  std::vector<DictionaryEntry> dictionary;  // empty when the page has none
  CdHeader record;                        // the CD record being converted
};

// Empties every table and field (buffers are kept for reuse).
void ResetCompressionState(CompressionState& state);

// Parses the compression-information record at state.recordStart (page and
// dataEnd set). False when its offsets do not fit the page's record data or
// the page has neither anchor nor dictionary.
[[nodiscard]] bool ParseCompressionInfo(CompressionState& state);
// Parses the page dictionary named by state.info; true also without one.
[[nodiscard]] bool ParsePageDictionary(CompressionState& state);
// Parses the CD header of the record at `position`; every byte it covers,
// the values' stored bytes included, must lie before `bound`.
[[nodiscard]] bool ParseCompressedRowHeader(const CompressionState& state, uint32_t position, uint32_t bound,
                                            CdHeader& out);
// Parses the page's information record, anchor record and dictionary into
// the state (page set to `page`). False when any of them is invalid; the
// state is then empty.
[[nodiscard]] bool PreparePageCompression(CompressionState& state, std::span<const uint8_t> page);

// Appends to `row` the value of `column` (hid between 1 and the record's CD
// column count) from state.record, with flags ColumnValue::kCompressed (and
// kNull for a NULL value).
void CompressedColumnValue(const CompressionState& state, const ColumnInfo& column, uint32_t columnIndex, Row& row);

// How a CD record keeps a value of a column, by the column's system type
// (the table at the top of compressed_record.cpp says which type has which).
enum class CdStorage : uint8_t {
  kAsUncompressed,   // the bytes an uncompressed record holds
  kCdInteger,        // the CD integer encoding (datetime: days << 32 | ticks)
  kBit,              // a true bit as code 11
  kCharTrimmed,      // char without its trailing blanks
  kBinaryTrimmed,    // binary without its trailing zeros
  kNCharUnicode,     // nchar without its trailing blanks, then Unicode compression
  kNVarCharUnicode,  // nvarchar(n): Unicode compression
  kUndocumented,     // no public description exact enough to decode
};
CdStorage CompressedStorageOf(const ColumnInfo& column);

// What rendering does with a value of a CD record.
enum class CdValueCase : uint8_t {
  kStored,     // the renderer of its type reads the stored bytes
  kRestored,   // its uncompressed bytes were rebuilt (in `restored`)
  kUndecoded,  // its stored form cannot be decoded: shown as hexadecimal
};
// Decides the case of a value of `column` whose bytes (anchor prefix and
// dictionary entry applied) are `stored`; `complex` values (out-of-row
// pointers) are never compressed. For kRestored, `restored` receives the
// bytes the value has in an uncompressed record: char and binary padded back
// to the column's length, nchar and nvarchar(n) decoded from SCSU when their
// length is odd (nchar padded with blanks). A Unicode value whose SCSU stream
// does not decode, or ends in U+0000, is kUndecoded.
CdValueCase UncompressCdValue(const ColumnInfo& column, std::span<const uint8_t> stored, bool complex,
                              std::vector<uint8_t>& restored);

// The CD integer encoding (big-endian; top bit set: value >= 0 with that bit
// cleared; clear: the number minus 2^(8n - 1)) of 1 to 8 bytes. Nothing for
// other lengths.
std::optional<int64_t> DecodeCompressedInt(std::span<const uint8_t> bytes);
// Decimal text of a CD integer; "0" for no bytes, empty for more than 8.
std::string CompressedIntToText(std::span<const uint8_t> bytes);

}  // namespace engine

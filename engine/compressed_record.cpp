// Compression-information record (page-compressed pages only, at 0x60;
// offsets from its first byte):
//
//   offset  width  field
//   0       1      header: 0x02 anchor record present, 0x04 dictionary present
//   1       2      (not read)
//   3       2      anchor end, from the record start (only with 0x02)
//   next    2      dictionary end, from the record start (only with 0x04)
//
//   The anchor record follows the header and ends at the anchor end; the
//   dictionary starts at the anchor end (or after the header) and ends at the
//   dictionary end.
//
// Page dictionary (offsets from its first byte):
//
//   0            2        entry count (only the low byte is read)
//   2            2 x n    end offset of each entry, from the dictionary start
//   2 + 2n                entry data, entry 0 first
//
// CD record, also the anchor record (offsets from its first byte):
//
//   0      1           header byte; 0x20 = a long-data region follows
//   1      1 or 2      column count n: one byte below 0x80, else 15 bits
//                      big-endian ((b0 & 0x7F) << 8 | b1)
//   next   ceil(n/2)   4-bit CD code per column, column j in the low nibble
//                      (j even) or high nibble (j odd) of byte j / 2
//   next   (n-1)/30    short-data cluster bytes (not read; none for n = 0)
//   next               short data: stored bytes of codes 2-9 (code - 1 bytes)
//                      and 12 (one byte), in column order
//   next   1           long-region header byte (not read; with 0x20 only)
//   next   2           long-value count c
//   next   2 x c       end offsets from the long-data start; 0x8000 = complex
//   next   (n-1)/30    long-data cluster bytes (not read)
//   next               long data, in column order
//
// Every position is checked against a bound (the anchor end for the anchor,
// the end of the record data for a row) before a byte is read.
//
// Values in CD records, by system type, once the anchor prefix and the
// dictionary entry are applied (the server's public description of row
// compression says which types change their storage and how; Unicode
// compression is the Standard Compression Scheme for Unicode, UTS #6):
//
//   type                                 stored as                      read as
//   smallint int bigint money smallmoney the CD integer encoding        the integer (money in 1/10000)
//   datetime                             one CD integer, days << 32     days and ticks
//                                        | ticks
//   bit                                  code 11 for 1                  1; no bytes 0
//   tinyint uniqueidentifier varchar     as uncompressed                as uncompressed
//   varbinary text ntext image xml 240
//   nvarchar(max), out-of-row pointers
//   char(n)                              without trailing blanks        blanks (20) added up to n bytes
//   binary(n)                            without trailing zeros         zeros added up to n bytes
//   nvarchar(n)                          odd length: SCSU               decoded; even: UTF-16LE
//   nchar(n)                             blanks trimmed, then as        as nvarchar(n), then blanks (U+0020)
//                                        nvarchar(n)                    added up to n bytes
//   decimal numeric float real date      not described exactly in       hexadecimal, and the reading
//   time datetime2 datetimeoffset        public: vardecimal layout,     names the column in an error line
//   smalldatetime sql_variant timestamp  byte order of trimmed floats,
//                                        integer forms of the date and
//                                        time types
//
// A zero of any type is stored as no bytes (code 1), as NULL stores none:
// an empty value of decimal, numeric, float, real or a date or time type is
// its type's zero (0, 0001-01-01, 00:00:00, smalldatetime 1900-01-01), read
// as the uncompressed bytes of that zero; an empty CD integer is 0 (datetime
// 1900-01-01 00:00:00.000).
//
// The length tells SCSU from UTF-16: values written before Unicode
// compression stay UTF-16 in a compressed column, next to compressed ones,
// and the record keeps no flag beside the length. Every even run of bytes
// is a valid UTF-16 value, so the server can only keep its SCSU values at
// odd lengths; an odd length is never UTF-16. How an even SCSU stream is
// made odd is not described: an added tag that only changes state decodes
// to nothing, while a stream ending in U+0000 may end in such an added byte
// and is shown as hexadecimal rather than guessed.
#include "engine/compressed_record.h"

#include <algorithm>

#include "engine/page.h"
#include "engine/scsu.h"
#include "platform/byte_reader.h"
#include "platform/number_format.h"

namespace engine {
namespace {

constexpr uint8_t kInfoHasAnchor = 0x02;
constexpr uint8_t kInfoHasDictionary = 0x04;
constexpr uint8_t kRowHasLongData = 0x20;
constexpr uint16_t kLongComplexBit = 0x8000;
constexpr uint16_t kMaxLength = 0xFFFF;  // the length of a max type's column

constexpr uint32_t ClusterBytes(uint32_t columnCount) { return columnCount == 0 ? 0 : (columnCount - 1) / 30; }

}  // namespace

void ResetCompressionState(CompressionState& state) {
  state.page = {};
  state.recordStart = 0;
  state.dataEnd = 0;
  state.info.reset();
  state.anchor.Clear();
  state.dictionary.clear();
  state.record.Clear();
}

bool ParseCompressionInfo(CompressionState& state) {
  state.info.reset();
  const std::span<const uint8_t> page = state.page;
  const uint32_t s = state.recordStart;
  const uint32_t e = state.dataEnd;
  if (e > page.size() || !platform::FitsIn(s, 7, page.size())) return false;
  CompressionInfo info;
  platform::ByteReader r(page, s);
  info.header = r.U8();
  r.Skip(2);
  if (info.header & kInfoHasAnchor) info.anchorEnd = s + r.U16Le();
  if (info.header & kInfoHasDictionary) info.dictionaryEnd = s + r.U16Le();
  info.headerSize = static_cast<uint32_t>(r.position()) - s;
  if (info.anchorEnd == 0) {
    info.dictionaryStart = s + info.headerSize;
  } else {
    info.anchorStart = s + info.headerSize;
    info.dictionaryStart = info.anchorEnd;
  }
  if (info.headerSize < 5 || info.anchorStart >= e || info.anchorEnd > e || info.dictionaryStart >= e ||
      info.dictionaryEnd > e)
    return false;
  state.info = info;
  return true;
}

bool ParsePageDictionary(CompressionState& state) {
  state.dictionary.clear();
  if (!state.info) return false;
  const CompressionInfo& info = *state.info;
  if (!(info.header & kInfoHasDictionary)) return true;
  const std::span<const uint8_t> page = state.page;
  const uint32_t start = info.dictionaryStart;
  const uint32_t end = info.dictionaryEnd;
  if (start >= end || end > page.size()) return false;
  platform::ByteReader r(page.first(end), start);
  const uint32_t count = r.U8();
  if (count == 0) return true;
  r.Skip(1);
  // The offset array itself must lie inside.
  const std::span<const uint8_t> entryEnds = r.Bytes(2 * count);
  if (!r) return false;
  uint32_t dataStart = static_cast<uint32_t>(r.position());
  state.dictionary.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t entryEnd = start + platform::LoadU16Le(entryEnds, 2 * i);
    if (entryEnd <= dataStart || entryEnd > end) {
      state.dictionary.clear();
      return false;
    }
    state.dictionary.push_back({dataStart, entryEnd - dataStart});
    dataStart = entryEnd;
  }
  return true;
}

bool ParseCompressedRowHeader(const CompressionState& state, uint32_t position, uint32_t bound, CdHeader& out) {
  out.Clear();
  const std::span<const uint8_t> page = state.page;
  bound = std::min<uint32_t>(bound, static_cast<uint32_t>(page.size()));
  // Every read below lies before the bound.
  platform::ByteReader r(page.first(bound), position);
  out.headerByte = r.U8();
  uint32_t n = r.U8();
  if (!r) return false;
  if (n & 0x80) {
    n = ((n & 0x7F) << 8) | r.U8();
    if (!r) return false;
  }
  out.columnCount = static_cast<uint16_t>(n);
  const uint32_t shortStart = static_cast<uint32_t>(r.position()) + (n + 1) / 2 + ClusterBytes(n);
  if (n == 0) return true;
  if (shortStart >= bound) return false;
  const std::span<const uint8_t> codes = r.Bytes((n + 1) / 2);

  out.columns.resize(n);
  uint32_t d = shortStart;
  uint32_t longColumns = 0;
  for (uint32_t j = 0; j < n; ++j) {
    const uint8_t pair = codes[j / 2];
    const uint8_t code = (j & 1) ? (pair >> 4) : (pair & 0x0F);
    CdColumn& c = out.columns[j];
    c.offset = d;
    if (code <= 1) {
      c.kind = code == 0 ? CdKind::kNull : CdKind::kEmpty;
    } else if (code <= 9) {
      c.kind = CdKind::kShort;
      c.length = code - 1u;
    } else if (code == 10) {
      c.kind = CdKind::kLong;
      ++longColumns;
    } else if (code == 11) {
      c.kind = CdKind::kBitTrue;
    } else if (code == 12) {
      c.kind = CdKind::kPageSymbol;
      c.length = 1;
    } else {
      return false;
    }
    d += c.length;
    if (d > bound) return false;
  }
  if (!(out.headerByte & kRowHasLongData)) return true;

  // Long-data region: header byte, count, end offsets, cluster bytes, data.
  r.Seek(d);
  r.Skip(1);
  const uint32_t count = r.U16Le();
  if (!r || count > longColumns) return false;
  const uint64_t longStart = uint64_t{r.position()} + 2 * uint64_t{count} + ClusterBytes(n);
  if (longStart > bound) return false;
  const std::span<const uint8_t> endOffsets = r.Bytes(2 * count);
  uint32_t start = static_cast<uint32_t>(longStart);
  uint32_t taken = 0;
  for (CdColumn& c : out.columns) {
    if (c.kind != CdKind::kLong) continue;
    c.offset = start;
    // Long columns beyond the stored count keep no bytes.
    if (taken == count) continue;
    uint16_t endOffset = platform::LoadU16Le(endOffsets, 2 * taken);
    ++taken;
    if (endOffset & kLongComplexBit) {
      c.complexFlag = ColumnValue::kComplex;
      endOffset &= ~kLongComplexBit;
    }
    const uint32_t end = static_cast<uint32_t>(longStart) + endOffset;
    if (end < start || end > bound) return false;
    c.length = end - start;
    start = end;
  }
  return true;
}

bool PreparePageCompression(CompressionState& state, std::span<const uint8_t> page) {
  ResetCompressionState(state);
  const uint32_t slots = PageSlotCount(page);
  if (page.size() < kPageSize || !SlotCountPossible(slots)) return false;
  state.page = page;
  state.recordStart = kPageHeaderSize;
  state.dataEnd = static_cast<uint16_t>(kPageSize - SlotArraySize(slots));
  bool ok = ParseCompressionInfo(state);
  if (ok && (state.info->header & kInfoHasAnchor))
    ok = ParseCompressedRowHeader(state, state.info->anchorStart, state.info->anchorEnd, state.anchor);
  if (ok) ok = ParsePageDictionary(state);
  if (!ok) ResetCompressionState(state);
  return ok;
}

void CompressedColumnValue(const CompressionState& state, const ColumnInfo& column, uint32_t columnIndex, Row& row) {
  ColumnValue v;
  v.flags = ColumnValue::kCompressed;
  v.columnIndex = columnIndex;
  const uint32_t h = column.hid;
  if (h == 0 || h > state.record.columns.size()) {
    v.flags |= ColumnValue::kNull;
    row.Append(v, {});
    return;
  }
  const CdColumn& c = state.record.columns[h - 1];
  v.complexFlag = c.complexFlag;
  const std::span<const uint8_t> page = state.page;

  // The column's anchor entry, and the anchor value it holds (short or long only).
  const CdColumn* anchor = h <= state.anchor.columns.size() ? &state.anchor.columns[h - 1] : nullptr;
  std::span<const uint8_t> anchorValue;
  if (anchor != nullptr && (anchor->kind == CdKind::kShort || anchor->kind == CdKind::kLong))
    anchorValue = page.subspan(anchor->offset, anchor->length);
  const bool prefixed = anchor != nullptr && anchor->kind != CdKind::kNull;

  // A stored value: with an anchor, its first byte is the length of the
  // anchor prefix that comes before the rest. A prefix longer than the anchor
  // value takes the whole anchor value.
  auto appendStored = [&](std::span<const uint8_t> stored) {
    if (stored.empty()) {
      row.Append(v, {});
    } else if (prefixed) {
      const size_t prefix = std::min<size_t>(stored[0], anchorValue.size());
      row.Append(v, anchorValue.first(prefix), stored.subspan(1));
    } else {
      row.Append(v, stored);
    }
  };

  switch (c.kind) {
    case CdKind::kNull:
      v.flags |= ColumnValue::kNull;
      row.Append(v, {});
      return;
    case CdKind::kEmpty:
      row.Append(v, anchorValue);
      return;
    case CdKind::kShort:
    case CdKind::kLong:
      appendStored(page.subspan(c.offset, c.length));
      return;
    case CdKind::kBitTrue: {
      static constexpr uint8_t kOne = 1;
      row.Append(v, std::span<const uint8_t>(&kOne, 1));
      return;
    }
    case CdKind::kPageSymbol: {
      const uint32_t symbol = platform::LoadU8(page, c.offset);
      if (symbol >= state.dictionary.size()) {
        row.Append(v, {});
        return;
      }
      const DictionaryEntry& e = state.dictionary[symbol];
      appendStored(page.subspan(e.offset, e.length));
      return;
    }
  }
}

CdStorage CompressedStorageOf(const ColumnInfo& column) {
  switch (column.xtype) {
    case 52: case 56: case 60: case 61: case 122: case 127:
      return CdStorage::kCdInteger;
    case 104:
      return CdStorage::kBit;
    case 175:
      return CdStorage::kCharTrimmed;
    case 173:
      return CdStorage::kBinaryTrimmed;
    case 239:
      return CdStorage::kNCharUnicode;
    case 231:
      return column.length == kMaxLength ? CdStorage::kAsUncompressed : CdStorage::kNVarCharUnicode;
    case 40: case 41: case 42: case 43: case 58: case 59: case 62: case 98: case 106: case 108: case 189:
      return CdStorage::kUndocumented;
    default:
      return CdStorage::kAsUncompressed;
  }
}

namespace {

// The UTF-16LE bytes of a Unicode value: SCSU at an odd length, else as
// stored. False when the SCSU stream does not decode or ends in U+0000.
bool UnicodeValue(std::span<const uint8_t> stored, std::vector<uint8_t>& out) {
  if (stored.size() % 2 == 0) {
    out.assign(stored.begin(), stored.end());
    return true;
  }
  std::optional<std::vector<uint8_t>> text = DecodeScsu(stored);
  if (!text) return false;
  const size_t n = text->size();
  if (n >= 2 && (*text)[n - 2] == 0 && (*text)[n - 1] == 0) return false;
  out = std::move(*text);
  return true;
}

// Appends copies of `pad` up to `length` bytes (nothing for a value that
// already has them; whole copies only).
void PadTo(std::vector<uint8_t>& value, size_t length, std::span<const uint8_t> pad) {
  while (value.size() + pad.size() <= length) value.insert(value.end(), pad.begin(), pad.end());
}

// The uncompressed bytes of the zero of a type whose compressed form is
// not decoded, at the column's length where that is one of the type's
// (else its longest): false for a type without a zero (sql_variant,
// timestamp).
bool ZeroOfType(const ColumnInfo& column, std::vector<uint8_t>& out) {
  const auto zeros = [&](size_t shortest, size_t longest) {
    out.assign(column.length >= shortest && column.length <= longest ? column.length : longest, 0);
  };
  switch (column.xtype) {
    case 40: zeros(3, 3); return true;   // date: day 0, 0001-01-01
    case 41: zeros(3, 5); return true;   // time
    case 42: zeros(6, 8); return true;   // datetime2
    case 43: zeros(8, 10); return true;  // datetimeoffset, offset +00:00
    case 58: zeros(4, 4); return true;   // smalldatetime: 1900-01-01 00:00
    case 59: zeros(4, 4); return true;   // real
    case 62: zeros(8, 8); return true;   // float
    case 106:
    case 108:
      zeros(5, 17);
      out[0] = 1;  // the sign of a positive value
      return true;
    default:
      return false;
  }
}

}  // namespace

CdValueCase UncompressCdValue(const ColumnInfo& column, std::span<const uint8_t> stored, bool complex,
                              std::vector<uint8_t>& restored) {
  static constexpr uint8_t kBlank[] = {0x20};
  static constexpr uint8_t kZero[] = {0x00};
  static constexpr uint8_t kUnicodeBlank[] = {0x20, 0x00};
  restored.clear();
  const CdStorage storage = CompressedStorageOf(column);
  if (complex && storage != CdStorage::kUndocumented) return CdValueCase::kStored;
  switch (storage) {
    case CdStorage::kAsUncompressed:
    case CdStorage::kCdInteger:
    case CdStorage::kBit:
      return CdValueCase::kStored;
    case CdStorage::kUndocumented:
      if (!stored.empty() || !ZeroOfType(column, restored)) return CdValueCase::kUndecoded;
      return CdValueCase::kRestored;
    case CdStorage::kCharTrimmed:
      restored.assign(stored.begin(), stored.end());
      PadTo(restored, column.length, kBlank);
      return CdValueCase::kRestored;
    case CdStorage::kBinaryTrimmed:
      restored.assign(stored.begin(), stored.end());
      PadTo(restored, column.length, kZero);
      return CdValueCase::kRestored;
    case CdStorage::kNCharUnicode:
    case CdStorage::kNVarCharUnicode:
      if (!UnicodeValue(stored, restored)) return CdValueCase::kUndecoded;
      if (storage == CdStorage::kNCharUnicode) PadTo(restored, column.length, kUnicodeBlank);
      return CdValueCase::kRestored;
  }
  return CdValueCase::kStored;
}

std::optional<int64_t> DecodeCompressedInt(std::span<const uint8_t> bytes) {
  const size_t n = bytes.size();
  if (n == 0 || n > 8) return std::nullopt;
  uint64_t value = 0;
  for (uint8_t b : bytes) value = (value << 8) | b;
  const uint64_t top = uint64_t{1} << (8 * n - 1);
  if (value & top) return static_cast<int64_t>(value & ~top);
  // value < 2^(8n-1): value - 2^(8n-1) lies in [-2^63, 0).
  return static_cast<int64_t>(value) - static_cast<int64_t>(top - 1) - 1;
}

std::string CompressedIntToText(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return "0";
  const std::optional<int64_t> value = DecodeCompressedInt(bytes);
  return value ? platform::FormatInt(*value) : std::string();
}

}  // namespace engine

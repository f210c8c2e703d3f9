// Decoding of transaction-log (.ldf) structures: VLF headers, log blocks and
// the log records the reader uses. The layout is stated once, at the top of
// log_format.cpp; everything here reads bounded spans and never trusts a
// length or offset it has not checked.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/byte_reader.h"

namespace logreader {

using platform::ByteSpan;
using platform::MutableByteSpan;

constexpr uint64_t kFirstVlfOffset = 8192;   // the file header fills bytes 0..8191
constexpr uint64_t kVlfHeaderSize = 8192;    // a VLF's log blocks start this far into it
constexpr uint64_t kMinLogLength = 16384;    // a shorter file holds no VLF
constexpr uint32_t kSectorSize = 512;
constexpr uint32_t kMinBlockLength = 512;
constexpr uint32_t kMaxBlockLength = 0xF000;
constexpr uint8_t kParityMask = 0xC0;
// Bytes every log record has (up to the later layout's context byte): no
// record starts closer than this to its block's end.
constexpr uint32_t kRecordHeadSize = 0x18;

// Log operations and contexts the reader looks at.
constexpr uint8_t kOpInsertRows = 0x02;
constexpr uint8_t kOpDeleteRows = 0x03;
constexpr uint8_t kOpBeginXact = 0x80;
constexpr uint8_t kOpCommitXact = 0x81;
constexpr uint8_t kContextNone = 0x00;
constexpr uint8_t kContextHeap = 0x01;        // a row of a heap's data page
constexpr uint8_t kContextClustered = 0x02;   // a row of a clustered table's data page
constexpr uint8_t kContextMarkGhost = 0x13;   // a row marked deleted (ghost) in place

// Largest row image whose rounded length fits a page beside its header and
// one slot entry (96 + 8094 + 2 = 8192).
constexpr uint32_t kMaxRoundedImageLength = 8094;

// One virtual log file as its header describes it.
struct VlfDescriptor {
  uint64_t start = 0;     // file offset of the VLF (its header)
  uint64_t size = 0;      // byte length of the VLF, header included
  uint32_t sequence = 0;  // 0 = never used; the log runs in ascending order
  uint8_t parity = 0;     // the parity bits every sector of the VLF's log carries

  bool IsUsed() const { return sequence != 0 && (parity == 0x40 || parity == 0x80); }
  bool operator==(const VlfDescriptor&) const = default;
};

// The descriptor of a VLF header (IsVlfHeader's tests) for a log of
// `logLength` bytes; none when the bytes are not a plausible header.
std::optional<VlfDescriptor> ParseVlfHeader(ByteSpan header, uint64_t logLength);

// The fields of a log block header.
struct BlockHeader {
  uint16_t recordCount = 0;
  uint16_t slotEnd = 0;   // record i (1-based) starts at the u16 at slotEnd - 2i
  uint16_t length = 0;
};

// The first sector of a block, `remaining` bytes before its VLF's end: the
// header when the block is plausible and lies wholly inside the VLF.
std::optional<BlockHeader> ParseBlockHeader(ByteSpan firstSector, uint64_t remaining, uint8_t vlfParity);

// True when the first byte of every sector of the block carries the parity.
bool SectorsCarryParity(ByteSpan block, uint8_t parity);
// Puts back the first byte of sectors 1..n-1, kept at the end of the block.
void RestoreSectorBytes(MutableByteSpan block);
// The block's format number (its last byte) and the size of its header,
// below which no record starts.
uint8_t BlockFormat(ByteSpan block);
uint32_t BlockHeaderSize(uint8_t format);
// Start of record i (1-based) of the block; none when its slot entry lies
// outside the block or the record cannot hold a record head.
std::optional<uint32_t> RecordOffset(ByteSpan block, const BlockHeader& header, uint32_t i);

// Record layouts differ between 2000 logs and later ones; one row per family.
enum class LogFamily : uint8_t { k2000, k2005 };
struct RecordLayout {
  LogFamily family;
  uint32_t operationAt;
  uint32_t contextAt;
  uint32_t objectIdAt;     // 0: the record names no object id
  uint32_t partitionAt;    // 0: the record names no partition (rowset) id
  uint32_t contentCountAt; // u16 content count, then the u16 content lengths
};
const RecordLayout& LayoutOf(LogFamily family);
// 2000 (and 7) logs have the 2000 layout; every later version the other.
LogFamily LogFamilyOfVersion(int versionCode);

// The fields every record has.
struct RecordHead {
  uint8_t operation = 0;
  uint8_t context = 0;
  uint32_t transactionId = 0;
};
constexpr uint32_t kTransactionIdAt = 0x10;  // in both layouts
static_assert(kTransactionIdAt + 4 <= kRecordHeadSize);
// None when the record is shorter than a record head. Inline: the parser
// reads the head of every record of the log.
inline std::optional<RecordHead> ReadRecordHead(ByteSpan record, const RecordLayout& layout) {
  if (record.size() < kRecordHeadSize || layout.operationAt >= kRecordHeadSize || layout.contextAt >= kRecordHeadSize)
    return std::nullopt;
  RecordHead h;
  h.transactionId = platform::LoadU32Le(record, kTransactionIdAt);
  h.operation = record[layout.operationAt];
  h.context = record[layout.contextAt];
  return h;
}

// The time of a begin (op 0x80) or commit (op 0x81) record; none when the
// record is cut before it.
std::optional<uint64_t> ReadXactTime(ByteSpan record, uint8_t operation);

// An insert-rows or delete-rows record.
struct ParsedRowRecord {
  RecordHead head;
  uint32_t pageNumber = 0;
  uint16_t fileId = 0;
  uint32_t objectId = 0;     // 2000 layout
  uint64_t partitionId = 0;  // later layout
  uint32_t imageOffset = 0;  // the row image, from the record's start
  uint32_t imageLength = 0;
  uint32_t parsedLength = 0; // head, content lengths and every padded content
};
// Parses `record` (the bytes from the record's start that may belong to it).
// Fails unless the contents lie inside `record` and the row image's rounded
// length is 4..8094 bytes.
std::optional<ParsedRowRecord> ParseRowRecord(ByteSpan record, const RecordLayout& layout);

// True when the row image is a primary data record (not an index row, a
// forwarded row or a stub): only those are rows of a table's data pages.
bool IsDataRowImage(ByteSpan image);

}  // namespace logreader

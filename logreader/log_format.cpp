// Transaction-log files (.ldf) as this reader reads them. Offsets in bytes,
// little-endian. Where the real logs of the test data taught us a field, the
// test that shows it is named (tests/logreader/log_parser_real_test.cpp).
//
// File
//   0 .. 8191          file header (not read)
//   8192               the first VLF header; each VLF header names the next
//                      VLF's position (start + size); the chain ends at the
//                      first implausible header or one that does not move on.
//
// VLF header (the first 8192 bytes of a VLF)
//   0x00  1  signature 0xAB
//   0x01  1  parity of the VLF's log: 0x40 or 0x80 (0 in a VLF never used)
//   0x02  2  format word (2 in 2000 logs, 5 later; not used)
//   0x04  4  sequence number; 0 = never used. The log runs in ascending
//            sequence order, which is not file order once the log has wrapped
//            (the 2019 master log: sequences 298, 299, 292 .. 297).
//   0x10  8  size of the VLF in bytes, header included
//   0x18  8  file offset of the VLF
//   Plausible: start >= 8192, size >= 8192, both multiples of 512, the VLF
//   inside the file.
//
// Log block (from VLF start + 8192, one after another, L bytes each)
//   0x00  1  flags; its top two bits are the parity. The first byte of every
//            512-byte sector of the block carries the parity of the write
//            that made it: a sector whose parity is not its VLF's holds older
//            data, and the VLF's log ends before that block.
//   0x02  2  record count n
//   0x04  2  slot-array end s: the offset of record i (1..n) is the u16 at s - 2i
//   0x06  2  block length L: a multiple of 512, 512 .. 61440
//   L-1   1  format number: 2 (2000), 5 (2014, 2017), 6 (2019 .. 2025)
//   L-1-i 1  the original first byte of sector i (1 .. L/512 - 1), which the
//            parity overwrote; without putting it back about one record in
//            five reads a wrong byte, row images included.
//   The block header is 0x18 bytes (format 2), 0x28 (2008 R2), 0x30
//   (format 5) or 0x48 (format 6 and later); no record starts inside it.
//
// Log record (at its slot offset; records are 4-aligned in 2000 logs, 8-aligned later)
//                       2000   later
//   operation           0x0E   0x16   1 byte: 2 insert rows, 3 delete rows,
//                                     0x80 begin transaction, 0x81 commit
//   context             0x0F   0x17   1 byte: 1 heap, 2 clustered (data page
//                                     of a table with a clustered index),
//                                     0x13 row marked as ghost (a delete)
//   transaction id      0x10   0x10   u32 (low part of a 6-byte id)
//   In 2000 logs the byte at 0x16 holds flags and reads as "insert" in most
//   records.
//
// Insert-rows and delete-rows records
//   page number         0x18   0x18   u32
//   file id             0x1C   0x1C   u16
//   object id           0x20   -      u32
//   partition id        -      0x30   u64: the rowset of the row's index; the
//                                     catalog maps it to its table. (The lock
//                                     information names the object only for an
//                                     object lock, and is sometimes empty.)
//   content count c     0x34   0x3E   u16
//   content lengths     0x36   0x40   c x u16
//   contents            from the end of the lengths rounded up to 4, each
//                       padded to a multiple of 4. Content 0 is the row image.
//                       Later logs: an insert has 3 contents (row image, an
//                       empty one, the lock information: image at 0x48), a
//                       delete 2 (row image, lock information: image at 0x44);
//                       2000 logs have no lock information (one row: length
//                       at 0x36, image at 0x38).
//
// Begin-transaction record (0x80, context 0): begin time at 0x28, 8 bytes.
// Commit-transaction record (0x81, context 0): commit time at 0x18, 8 bytes.
// Both are datetime values (ticks, days).
#include "logreader/log_format.h"

namespace logreader {
namespace {

namespace vlf {
constexpr size_t kSignature = 0x00;
constexpr size_t kParity = 0x01;
constexpr size_t kSequence = 0x04;
constexpr size_t kSize = 0x10;
constexpr size_t kStart = 0x18;
constexpr uint8_t kSignatureByte = 0xAB;
}  // namespace vlf

namespace block {
constexpr size_t kRecordCount = 0x02;
constexpr size_t kSlotEnd = 0x04;
constexpr size_t kLength = 0x06;
constexpr uint32_t kMinRecordHead = kRecordHeadSize;
}  // namespace block

namespace record {
constexpr size_t kPageNumber = 0x18;
constexpr size_t kFileId = 0x1C;
constexpr size_t kBeginTime = 0x28;
constexpr size_t kCommitTime = 0x18;
}  // namespace record

struct FormatHeaderSize {
  uint8_t format;
  uint32_t headerSize;
};
// Formats not listed (older or unknown ones) take the smallest known header.
constexpr FormatHeaderSize kBlockHeaderSizes[] = {{2, 0x18}, {5, 0x30}, {6, 0x48}};
constexpr uint32_t kSmallestBlockHeader = 0x18;
constexpr uint8_t kNewestListedFormat = 6;

constexpr RecordLayout kLayouts[] = {
    {LogFamily::k2000, 0x0E, 0x0F, 0x20, 0, 0x34},
    {LogFamily::k2005, 0x16, 0x17, 0, 0x30, 0x3E},
};
static_assert(kLayouts[0].family == LogFamily::k2000 && kLayouts[1].family == LogFamily::k2005);

constexpr uint64_t RoundUp4(uint64_t v) { return (v + 3) & ~uint64_t{3}; }

constexpr uint8_t kRecordTypeMask = 0x0E;  // bits 1-3 of the record's first status byte
constexpr uint8_t kPrimaryRecord = 0x00;

}  // namespace

std::optional<VlfDescriptor> ParseVlfHeader(ByteSpan header, uint64_t logLength) {
  platform::ByteReader r(header);
  const uint8_t signature = r.U8();
  const uint8_t parity = r.U8();
  r.Seek(vlf::kSequence);
  const uint32_t sequence = r.U32Le();
  r.Seek(vlf::kSize);
  const uint64_t size = r.U64Le();
  const uint64_t start = r.U64Le();
  static_assert(vlf::kStart == vlf::kSize + 8 && vlf::kParity == vlf::kSignature + 1);
  if (!r || signature != vlf::kSignatureByte) return std::nullopt;
  if (start < kFirstVlfOffset || size < kVlfHeaderSize) return std::nullopt;
  if (start % kSectorSize != 0 || size % kSectorSize != 0) return std::nullopt;
  if (!platform::FitsIn(start, size, logLength) || start >= logLength || size >= logLength) return std::nullopt;
  return VlfDescriptor{start, size, sequence, parity};
}

std::optional<BlockHeader> ParseBlockHeader(ByteSpan firstSector, uint64_t remaining, uint8_t vlfParity) {
  if (remaining < kMinBlockLength) return std::nullopt;
  platform::ByteReader r(firstSector);
  const uint8_t flags = r.U8();
  r.Seek(block::kRecordCount);
  BlockHeader h;
  h.recordCount = r.U16Le();
  h.slotEnd = r.U16Le();
  h.length = r.U16Le();
  static_assert(block::kSlotEnd == block::kRecordCount + 2 && block::kLength == block::kSlotEnd + 2);
  if (!r || (flags & kParityMask) != vlfParity) return std::nullopt;
  const uint32_t n = h.recordCount, s = h.slotEnd, length = h.length;
  if (length < kMinBlockLength || length > kMaxBlockLength || length % kSectorSize != 0) return std::nullopt;
  if (length > remaining) return std::nullopt;  // the block must lie wholly inside its VLF
  if (2 * n + 24 >= length || s >= length) return std::nullopt;
  return h;
}

bool SectorsCarryParity(ByteSpan block, uint8_t parity) {
  for (size_t at = 0; at < block.size(); at += kSectorSize)
    if ((block[at] & kParityMask) != parity) return false;
  return true;
}

void RestoreSectorBytes(MutableByteSpan block) {
  const size_t sectors = block.size() / kSectorSize;
  // The kept bytes (size - sectors .. size - 2) lie after the last sector's
  // first byte (size - 512) for every block of at most 120 sectors, so no
  // write below touches a byte still to be read.
  for (size_t i = 1; i < sectors; ++i) block[i * kSectorSize] = block[block.size() - 1 - i];
}

uint8_t BlockFormat(ByteSpan block) { return block.empty() ? 0 : block.back(); }

uint32_t BlockHeaderSize(uint8_t format) {
  for (const FormatHeaderSize& row : kBlockHeaderSizes)
    if (row.format == format) return row.headerSize;
  if (format > kNewestListedFormat) return kBlockHeaderSizes[std::size(kBlockHeaderSizes) - 1].headerSize;
  return kSmallestBlockHeader;
}

std::optional<uint32_t> RecordOffset(ByteSpan block, const BlockHeader& header, uint32_t i) {
  // Wide arithmetic: s - 2i may fall below 0 for a large i.
  const int64_t entryAt = int64_t{header.slotEnd} - 2 * int64_t{i};
  if (i == 0 || entryAt < 0 || !platform::FitsIn(static_cast<uint64_t>(entryAt), 2, block.size())) return std::nullopt;
  const uint32_t offset = platform::LoadU16Le(block, static_cast<size_t>(entryAt));
  if (offset < BlockHeaderSize(BlockFormat(block))) return std::nullopt;
  if (uint64_t{offset} + block::kMinRecordHead >= block.size()) return std::nullopt;
  return offset;
}

const RecordLayout& LayoutOf(LogFamily family) { return kLayouts[family == LogFamily::k2000 ? 0 : 1]; }

LogFamily LogFamilyOfVersion(int versionCode) {
  return versionCode == 2000 || versionCode == 7 ? LogFamily::k2000 : LogFamily::k2005;
}

std::optional<uint64_t> ReadXactTime(ByteSpan record, uint8_t operation) {
  platform::ByteReader r(record);
  r.Seek(operation == kOpBeginXact ? record::kBeginTime : record::kCommitTime);
  const uint64_t time = r.U64Le();
  if (!r) return std::nullopt;
  return time;
}

std::optional<ParsedRowRecord> ParseRowRecord(ByteSpan record, const RecordLayout& layout) {
  ParsedRowRecord p;
  const std::optional<RecordHead> head = ReadRecordHead(record, layout);
  if (!head) return std::nullopt;
  p.head = *head;
  // Every fixed field lies before the content count, so one test covers them
  // all; the count's lengths follow it.
  const size_t countAt = layout.contentCountAt;
  static_assert(record::kFileId + 2 <= kLayouts[0].contentCountAt && record::kFileId + 2 <= kLayouts[1].contentCountAt);
  static_assert(kLayouts[0].objectIdAt + 4 <= kLayouts[0].contentCountAt && kLayouts[0].partitionAt == 0);
  static_assert(kLayouts[1].partitionAt + 8 <= kLayouts[1].contentCountAt && kLayouts[1].objectIdAt == 0);
  if (record.size() < countAt + 2 || (layout.objectIdAt != 0 && layout.objectIdAt + 4 > countAt) ||
      (layout.partitionAt != 0 && layout.partitionAt + 8 > countAt))
    return std::nullopt;
  p.pageNumber = platform::LoadU32Le(record, record::kPageNumber);
  p.fileId = platform::LoadU16Le(record, record::kFileId);
  if (layout.objectIdAt != 0) p.objectId = platform::LoadU32Le(record, layout.objectIdAt);
  if (layout.partitionAt != 0) p.partitionId = platform::LoadU64Le(record, layout.partitionAt);
  const uint16_t count = platform::LoadU16Le(record, countAt);
  // A count the record cannot hold the lengths of fails here.
  if (count == 0 || (record.size() - countAt - 2) / 2 < count) return std::nullopt;
  const uint64_t contentStart = RoundUp4(uint64_t{countAt} + 2 + 2 * uint64_t{count});
  uint64_t end = contentStart;
  for (size_t i = 0; i < count; ++i) end += RoundUp4(platform::LoadU16Le(record, countAt + 2 + 2 * i));
  const uint32_t imageLength = platform::LoadU16Le(record, countAt + 2);
  const uint64_t roundedImage = RoundUp4(imageLength);
  if (roundedImage < 4 || roundedImage > kMaxRoundedImageLength) return std::nullopt;
  if (end > record.size()) return std::nullopt;
  p.imageOffset = static_cast<uint32_t>(contentStart);
  p.imageLength = imageLength;
  p.parsedLength = static_cast<uint32_t>(end);
  return p;
}

bool IsDataRowImage(ByteSpan image) { return !image.empty() && (image[0] & kRecordTypeMask) == kPrimaryRecord; }

}  // namespace logreader

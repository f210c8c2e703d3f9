// Page layout (all fields little-endian):
//
//   offset  width  field
//   0x00    1      header version, 1
//   0x01    1      page type (PageType)
//   0x02    1      type flag bits: low 7 bits 0, 1 or 4; 0x80 page-compressed
//   0x03    1      level in its index, 0 for leaf (data) pages
//   0x04    2      flag bits: 0x100 torn-page bits present, 0x200 checksum
//   0x06    2      index id
//   0x08    6      previous page of its level: page number (4), file id (2)
//   0x0E    2      minimum record length, at most 8192
//   0x10    6      next page of its level: page number (4), file id (2)
//   0x16    2      slot count
//   0x18    4      object id, not 0
//   0x20    4      page id (page number in its file)
//   0x24    2      file id
//   0x3C    4      with flag 0x100, torn bits: bits 0-1 the pattern every
//                  sector ends with, bits 2i..2i+1 the saved low bits of the
//                  last byte of sector i (1..15); with flag 0x200, the page
//                  checksum
//   0x40    8      reserved, zero on a formatted page
//   0x48    24     reserved, zero on a plausible page
//   0x60           record data
//   0x1FFE         slot array: slot i at 0x1FFE - 2i, growing downward
//
// Check words (the 512-byte sectors of a page, 16 of them):
//   checksum: each sector's 32-bit little-endian words XORed together, the
//     checksum word itself taken as 0; sector i's result rotated left by
//     15 - i (mod 32); the sixteen XORed together. Every page of the real
//     files whose header is a page header and carries flag 0x200 verifies
//     (PageCheckWordTest.RealFiles).
//   torn bits: the low two bits of the last byte of sectors 1 to 15 all hold
//     the pattern in bits 0-1 of the torn-bits word, as every such page of the
//     2000 and 2005 real files has them.
//
// Boot page (type 13, page 9): slot 0's record, 4 bytes past its start, holds
// the version word at 0x000, the version word of the server that created the
// database at 0x002 (the same as the first for a database never upgraded;
// every real file of 2000 to 2022 has it there), the database name (UTF-16) at
// 0x030 and its byte length at 0x130.
//
// File-header page (type 15, page 0): slot 0's record holds the file's
// properties as variable columns: column 1 a 16-byte GUID, column 2 empty,
// column 3 the 16-bit file id, column 4 the 16-bit filegroup id, column 5 the
// file's size in pages (32-bit). Every real file of versions 2000 to 2022,
// logs included, has this layout and a size equal to its length
// (ProbeTest.RealFiles): the file id is not at the start of the first
// variable column, where the GUID lies.
#include "engine/page.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/record_header.h"
#include "platform/byte_reader.h"
#include "platform/file.h"
#include "platform/text.h"

namespace engine {

using platform::LoadU16Le;
using platform::LoadU32Le;

uint8_t PageHeaderVersion(PageSpan page) { return platform::LoadU8(page, page_header::kVersion); }
uint8_t PageTypeOf(PageSpan page) { return platform::LoadU8(page, page_header::kType); }
uint16_t PageSlotCount(PageSpan page) { return LoadU16Le(page, page_header::kSlotCount); }
uint32_t PageObjectId(PageSpan page) { return LoadU32Le(page, page_header::kObjectId); }
uint32_t PagePageId(PageSpan page) { return LoadU32Le(page, page_header::kPageId); }
uint16_t PageFileId(PageSpan page) { return LoadU16Le(page, page_header::kFileId); }
uint16_t PageIndexId(PageSpan page) { return LoadU16Le(page, page_header::kIndexId); }
bool PageIsCompressed(PageSpan page) {
  return (platform::LoadU8(page, page_header::kTypeFlags) & page_header::kCompressedFlag) != 0;
}

uint32_t PageChecksum(PageSpan page) {
  constexpr uint32_t kSectorSize = 512;
  constexpr uint32_t kSectors = kPageSize / kSectorSize;
  if (page.size() < kPageSize) return 0;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < kSectors; ++i) {
    // The sector's words XORed four at a time into four independent 16-byte
    // accumulators (vector registers where the machine has them; the bytes
    // copied, never reinterpreted; the whole page is there), then folded to
    // one word.
    using Lanes = uint64_t __attribute__((vector_size(16)));
    const uint8_t* sector = page.data() + i * kSectorSize;
    Lanes acc[4] = {};
    for (uint32_t at = 0; at < kSectorSize; at += 4 * sizeof(Lanes)) {
      for (uint32_t k = 0; k < 4; ++k) {
        Lanes w;
        std::memcpy(&w, sector + at + k * sizeof(Lanes), sizeof(Lanes));
        acc[k] ^= w;
      }
    }
    const Lanes all = acc[0] ^ acc[1] ^ acc[2] ^ acc[3];
    const uint64_t folded = all[0] ^ all[1];
    uint32_t word = static_cast<uint32_t>(folded) ^ static_cast<uint32_t>(folded >> 32);
    // XOR works bytewise: on a big-endian machine the word read is the
    // little-endian word byte-swapped.
    if constexpr (std::endian::native == std::endian::big)
      word = (word >> 24) | ((word >> 8) & 0xFF00) | ((word << 8) & 0xFF0000) | (word << 24);
    if (i == 0) word ^= LoadU32Le(page, page_header::kTornBits);  // the checksum word counts as 0
    sum ^= std::rotl(word, static_cast<int>(kSectors - 1 - i));
  }
  return sum;
}

PageCheckWord CheckPageWord(PageSpan page) {
  if (page.size() < kPageSize) return PageCheckWord::kNone;
  const uint16_t flags = LoadU16Le(page, page_header::kFlagBits);
  const uint32_t word = LoadU32Le(page, page_header::kTornBits);
  if (flags & page_header::kChecksumFlag) return PageChecksum(page) == word ? PageCheckWord::kSound : PageCheckWord::kChecksum;
  if (flags & page_header::kTornFlag) {
    for (uint32_t i = 1; i < 16; ++i)
      if ((page[512 * i + 511] & 3) != (word & 3)) return PageCheckWord::kTorn;
    return PageCheckWord::kSound;
  }
  return PageCheckWord::kNone;
}

void RestoreTornBits(std::span<uint8_t> page, uint32_t tornBits) {
  for (uint32_t i = 1; i < 16; ++i) {
    uint8_t& b = page[512 * i + 511];
    b = static_cast<uint8_t>((b & 0xFC) | ((tornBits >> (2 * i)) & 3));
  }
}

void RestoreTornBitsIfFlagged(std::span<uint8_t> page) {
  if (LoadU16Le(page, page_header::kFlagBits) & page_header::kTornFlag)
    RestoreTornBits(page, LoadU32Le(page, page_header::kTornBits));
}

bool IsPlausiblePage(PageSpan page) {
  if (page.size() < kPageSize) return false;
  for (uint32_t i = 0; i < 24; ++i)
    if (page[page_header::kReserved24 + i] != 0) return false;
  if (PageHeaderVersion(page) != 1) return false;
  const uint8_t typeFlags = platform::LoadU8(page, page_header::kTypeFlags) & 0x7F;
  if (typeFlags != 0 && typeFlags != 1 && typeFlags != 4) return false;
  if (!SlotCountPossible(PageSlotCount(page))) return false;
  if (LoadU16Le(page, page_header::kMinRecordLen) > kPageSize) return false;
  switch (PageTypeOf(page)) {
    case kDataPage: case kIndexPage: case kTextMixPage: case kTextTreePage: case kSortPage:
    case kGamPage: case kSgamPage: case kIamPage: case kPfsPage: case kBootPage:
    case kFileHeaderPage: case kDiffMapPage: case kBulkMapPage:
      return true;
    default:
      return false;
  }
}

bool PageIdMatchesOffset(int64_t fileOffset, uint32_t pageId) {
  return fileOffset >= 0 && fileOffset % kPageSize == 0 && static_cast<uint64_t>(fileOffset / kPageSize) == pageId;
}

namespace {

// The common first tests of the file-header and boot pages; restores torn bits.
// Returns the slot count, or 0 when the page is not of `type`.
uint32_t CheckSpecialPage(std::span<uint8_t> page, uint8_t type) {
  const uint32_t slots = PageSlotCount(page);
  if (slots < 1 || !SlotCountPossible(slots) || PageHeaderVersion(page) != 1 || PageTypeOf(page) != type ||
      PageObjectId(page) == 0)
    return 0;
  RestoreTornBitsIfFlagged(page);
  const uint32_t end = kPageSize - SlotArraySize(slots);
  for (uint32_t s = 0; s < slots; ++s)
    if (LoadU16Le(page, SlotEntryOffset(s)) >= end) return 0;
  return slots;
}

}  // namespace

static constexpr uint32_t kFileIdColumn = 3;     // variable column holding the file id
static constexpr uint32_t kFileSizeColumn = 5;   // variable column holding the size in pages

namespace {

// Page offsets [start, end) of variable column `column` (from 2) of the
// file-header page's slot-0 record; false when the page is no file-header
// page or the record has no such column.
bool FileHeaderColumn(std::span<uint8_t> page, uint32_t column, uint32_t& start, uint32_t& end) {
  if (page.size() < kPageSize) return false;
  const uint32_t slots = CheckSpecialPage(page, kFileHeaderPage);
  if (slots == 0) return false;
  RecordHeaderInfo h;
  if (!ParseRecordHeader(h, SlotArraySize(slots), page, 0) || h.cdFlag || h.variableCount < column) return false;
  // Column k starts where column k - 1 ends (entry k - 1 of the offset array).
  start = h.recordOffset + (LoadU16Le(page, h.VariableArrayStart() + 2 * (column - 2)) & 0x7FFF);
  end = h.recordOffset + (LoadU16Le(page, h.VariableArrayStart() + 2 * (column - 1)) & 0x7FFF);
  return true;
}

}  // namespace

bool ParseFileHeaderPage(std::span<uint8_t> page, FileHeaderBytes& out) {
  uint32_t start = 0, end = 0;
  if (!FileHeaderColumn(page, kFileIdColumn, start, end)) return false;
  if (end < start + 2 || !platform::FitsIn(start, out.size(), kPageSize)) return false;
  std::copy_n(page.begin() + static_cast<std::ptrdiff_t>(start), out.size(), out.begin());
  return true;
}

bool ParseFileHeaderPageCount(std::span<uint8_t> page, uint32_t& pages) {
  uint32_t start = 0, end = 0;
  if (!FileHeaderColumn(page, kFileSizeColumn, start, end)) return false;
  if (end != start + 4 || !platform::FitsIn(start, 4, kPageSize)) return false;
  pages = LoadU32Le(page, start);
  return pages > 0;
}

uint16_t ReleaseOfVersionWord(uint16_t versionWord) {
  struct Row {
    uint16_t word;
    uint16_t release;
  };
  static constexpr Row kReleases[] = {
      {0x203, 7},    {0x21B, 2000}, {0x263, 2005}, {0x264, 2005}, {0x28F, 2008},
      {0x295, 2008}, {0x299, 2008}, {0x2C2, 2012}, {0x30E, 2014}, {kVersionWord2016, 2016},
  };
  for (const Row& r : kReleases)
    if (r.word == versionWord) return r.release;
  return 0;
}

bool ParseBootPage(std::span<uint8_t> page, BootPageRecord& out) {
  if (page.size() < kPageSize) return false;
  const uint32_t slots = CheckSpecialPage(page, kBootPage);
  if (slots == 0) return false;
  const uint32_t end = kPageSize - SlotArraySize(slots);
  uint32_t r = LoadU16Le(page, SlotEntryOffset(0));
  if (r + 0x13A > end) return false;
  if (r < kPageHeaderSize) r = kPageHeaderSize;
  // r + 4 + 310 <= r + 0x13A <= end holds also after raising r to 0x60 only
  // when the original test held for 0x60; check again for that case.
  if (r + 4 + BootPageRecord::kSize > kPageSize) return false;
  std::copy_n(page.begin() + r + 4, BootPageRecord::kSize, out.bytes.begin());
  const uint32_t nameLength = LoadU32Le(out.bytes, BootPageRecord::kNameLengthOffset);
  // A full 128-character name is 256 bytes, which the name field holds.
  if (nameLength > BootPageRecord::kNameBytes) return false;
  out.nameLength = nameLength;
  out.versionWord = LoadU16Le(out.bytes, 0);
  out.createdVersionWord = LoadU16Le(out.bytes, BootPageRecord::kCreatedVersionOffset);
  out.releaseCode = ReleaseOfVersionWord(out.versionWord);
  platform::StoreU16Le(out.bytes, 0, out.releaseCode);
  return true;
}

bool ProbeDataFile(const std::string& path, DataFileProbe& probe) {
  platform::File file;
  if (file.OpenRead(path) != 0) return false;
  const int64_t length = file.Length();
  if (length < 0) return false;
  probe.fileLength = length;
  if (length < 10 * static_cast<int64_t>(kPageSize)) return false;

  Page page{};
  if (file.ReadAt(0, page).bytes == kPageSize) {
    FileHeaderBytes header{};
    if (ParseFileHeaderPage(page, header)) probe.fileId = LoadU16Le(header, 0);
  }
  if (probe.skipBoot != 1) {
    page.fill(0);
    if (file.ReadAt(9 * kPageSize, page).bytes == kPageSize) {
      BootPageRecord boot;
      if (ParseBootPage(page, boot)) {
        probe.releaseCode = boot.releaseCode;
        probe.versionWord = boot.versionWord;
        probe.databaseName = Utf16BytesToString(boot.Name());
      }
    }
  }
  return true;
}

std::string Utf16BytesToString(std::span<const uint8_t> bytes) {
  if (bytes.size() < 2) return {};
  size_t units = bytes.size() / 2;
  for (size_t i = 0; i < units; ++i) {
    if (bytes[2 * i] == 0 && bytes[2 * i + 1] == 0) {
      units = i;
      break;
    }
  }
  return platform::Utf16LeToUtf8(bytes.first(units * 2));
}

}  // namespace engine

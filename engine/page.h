// Pages of SQL Server data files: header fields, plausibility tests, torn-page
// bits, the file-header and boot pages, and the probe of a data file.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace engine {

// The page layout is stated at the top of page.cpp; these are its sizes.
constexpr uint32_t kPageSize = 8192;
constexpr uint32_t kPageHeaderSize = 0x60;
// The slot array: one 2-byte record offset per slot at the end of the page,
// slot i at kPageSize - 2 (i + 1), growing downward toward the records.
constexpr uint32_t kSlotSize = 2;
// Slot counts must stay below this: 4048 slots would fill every byte past the
// header, leaving no room for a record.
constexpr uint32_t kMaxSlotCount = (kPageSize - kPageHeaderSize) / kSlotSize;
static_assert(kMaxSlotCount == 4048);
// The largest slot array of a page that can hold a record (0x1FA0 bytes).
constexpr uint32_t kMaxSlotArraySize = kSlotSize * kMaxSlotCount;

// True when a page can have `slotCount` slots and room for records.
constexpr bool SlotCountPossible(uint32_t slotCount) { return slotCount < kMaxSlotCount; }
// Bytes of the slot array of a page with `slotCount` slots; where the
// page's record data ends is kPageSize minus this.
constexpr uint32_t SlotArraySize(uint32_t slotCount) { return kSlotSize * slotCount; }
// Offset of slot `slot`'s entry; `slot` must be below kMaxSlotCount.
constexpr uint32_t SlotEntryOffset(uint32_t slot) { return kPageSize - kSlotSize * (slot + 1); }
static_assert(SlotEntryOffset(0) == 0x1FFE && SlotEntryOffset(kMaxSlotCount - 1) == kPageHeaderSize);

using Page = std::array<uint8_t, kPageSize>;
using PageSpan = std::span<const uint8_t>;

// Page header fields (offsets from the page start).
namespace page_header {
constexpr uint32_t kVersion = 0x00;        // 1 byte, must be 1
constexpr uint32_t kType = 0x01;           // 1 byte, page type
constexpr uint32_t kTypeFlags = 0x02;      // 1 byte; 0x80 = page-compressed
constexpr uint32_t kFlagBits = 0x04;       // 2 bytes; 0x100 = torn-page bits present, 0x200 = checksum
constexpr uint32_t kLevel = 0x03;          // 1 byte, level in its index (0 = leaf)
constexpr uint32_t kIndexId = 0x06;        // 2 bytes
constexpr uint32_t kPrevPage = 0x08;       // 6 bytes: page number (4), file id (2)
constexpr uint32_t kNextPage = 0x10;       // 6 bytes: page number (4), file id (2)
constexpr uint32_t kMinRecordLen = 0x0E;   // 2 bytes
constexpr uint32_t kSlotCount = 0x16;      // 2 bytes
constexpr uint32_t kObjectId = 0x18;       // 4 bytes
constexpr uint32_t kPageId = 0x20;         // 4 bytes
constexpr uint32_t kFileId = 0x24;         // 2 bytes
constexpr uint32_t kTornBits = 0x3C;       // 4 bytes; the page checksum where flag 0x200 is set
constexpr uint32_t kReserved8 = 0x40;      // 8 bytes, zero on a formatted page
constexpr uint32_t kReserved24 = 0x48;     // 24 bytes, zero on a plausible page
constexpr uint16_t kTornFlag = 0x100;
constexpr uint16_t kChecksumFlag = 0x200;
constexpr uint8_t kCompressedFlag = 0x80;
}  // namespace page_header

enum PageType : uint8_t {
  kDataPage = 1,
  kIndexPage = 2,
  kTextMixPage = 3,
  kTextTreePage = 4,
  kSortPage = 7,
  kGamPage = 8,
  kSgamPage = 9,
  kIamPage = 10,
  kPfsPage = 11,
  kBootPage = 13,
  kFileHeaderPage = 15,
  kDiffMapPage = 16,
  kBulkMapPage = 17,
};

uint8_t PageHeaderVersion(PageSpan page);
uint8_t PageTypeOf(PageSpan page);
uint16_t PageSlotCount(PageSpan page);
uint32_t PageObjectId(PageSpan page);
uint32_t PagePageId(PageSpan page);
uint16_t PageFileId(PageSpan page);
uint16_t PageIndexId(PageSpan page);
bool PageIsCompressed(PageSpan page);

// What a page's own check word says of its bytes as read from the file
// (before torn bits are put back).
enum class PageCheckWord : uint8_t {
  kNone,      // the page carries no check word (neither flag is set)
  kSound,     // its checksum verifies, or its torn-page bits agree
  kChecksum,  // its checksum does not verify
  kTorn,      // its sectors were not all written by one write
};
// The checksum of a page as SQL Server's checksum page-verify computes it.
uint32_t PageChecksum(PageSpan page);
// Checks the page's checksum or torn-page bits, whichever its flag bits say
// it carries. Only meaningful for a page whose header is a page header.
PageCheckWord CheckPageWord(PageSpan page);

// Puts back the two saved low bits of the last byte of sectors 1 to 15.
void RestoreTornBits(std::span<uint8_t> page, uint32_t tornBits);
// Restores torn bits when the page's flag bits ask for it.
void RestoreTornBitsIfFlagged(std::span<uint8_t> page);

bool IsPlausiblePage(PageSpan page);
// True when the offset is a multiple of 8192 and offset / 8192 is the page id.
bool PageIdMatchesOffset(int64_t fileOffset, uint32_t pageId);

// 24 bytes from the start of the file-header record's file-id column; bytes
// 0-1 are the file id.
using FileHeaderBytes = std::array<uint8_t, 24>;
[[nodiscard]] bool ParseFileHeaderPage(std::span<uint8_t> page, FileHeaderBytes& out);
// The file's size in pages as its file-header page records it; false when
// the page is no file-header page, has no size column of 4 bytes, or records
// a size of 0.
[[nodiscard]] bool ParseFileHeaderPageCount(std::span<uint8_t> page, uint32_t& pages);

// The 310-byte boot-page record, copied from 4 bytes into slot 0's record.
struct BootPageRecord {
  static constexpr uint32_t kSize = 0x136;
  static constexpr uint32_t kNameOffset = 0x30;
  static constexpr uint32_t kNameBytes = 256;
  static constexpr uint32_t kNameLengthOffset = 0x130;
  static constexpr uint32_t kCreatedVersionOffset = 0x002;
  std::array<uint8_t, kSize> bytes{};
  uint16_t versionWord = 0;   // as read from the page
  uint16_t createdVersionWord = 0;  // the version word of the server that created the database
  uint16_t releaseCode = 0;   // the version word mapped through the release table
  uint32_t nameLength = 0;    // bytes of the database name
  std::span<const uint8_t> Name() const { return std::span<const uint8_t>(bytes).subspan(kNameOffset, nameLength); }
};
[[nodiscard]] bool ParseBootPage(std::span<uint8_t> page, BootPageRecord& out);

// Release code (7, 2000, 2005, ...) of a boot page's version word; 0 when unknown.
uint16_t ReleaseOfVersionWord(uint16_t versionWord);

// The version word of SQL Server 2016, the latest release of the table above.
// The files of later releases that were tried (2017: 869, 2019: 904, 2022:
// 957, 2025: 998) keep the catalog layout of 2016 and are read as 2016.
inline constexpr uint16_t kVersionWord2016 = 0x354;

struct DataFileProbe {
  uint8_t skipBoot = 0;       // set by the caller: do not read the boot page
  uint16_t fileId = 0;
  uint16_t releaseCode = 0;
  uint16_t versionWord = 0;   // the boot page's version word; 0 when not read
  int64_t fileLength = 0;
  std::string databaseName;   // UTF-8
};

// Probes a data file: length, file id (page 0) and, unless skipBoot, release
// and database name (page 9). True when the file opened and is at least 10
// pages long; damaged pages leave their fields as the caller set them.
bool ProbeDataFile(const std::string& path, DataFileProbe& probe);

// UTF-16LE bytes of a page to text: length below 2 gives empty text, an odd
// last byte is dropped, the text ends at the first zero code unit.
std::string Utf16BytesToString(std::span<const uint8_t> bytes);

}  // namespace engine

// Page-type statistics: counts the pages of a data file by type, in the
// intervals of its PFS pages.
//
// PFS page (page free space, page type 11) as read here (page header fields
// as in engine/page.cpp):
//
//   offset  width  field
//   0x00    96     page header: version 1, type 11, object id 99, slot count 1,
//                  page id 1 or a multiple of 8088; bytes 0x40-0x5F zero
//   0x60    4      record header of slot 0's record
//   0x64    8088   one byte per page of the interval: byte i describes page i
//                  of the interval; bit 0x40 = allocated
//   0x1FFE  2      slot 0's offset, 0x60
//
// Intervals: interval 0 covers pages 0 to 8087 and its PFS page is page 1;
// interval k (k >= 1) covers pages 8088k to 8088k + 8087 and its PFS page is
// page 8088k, the interval's first page. A PFS page that is not sound
// (TakePfsBytes) makes every page of its interval count as allocated, so
// each is examined.
//
// PFS bytes: bits 0-2 the free-space code (0 empty, 1 to 4 up to 50, 80, 95
// and 100 percent full), 0x08 ghost records, 0x10 IAM page, 0x20 mixed
// extent, 0x40 allocated. The real files of 2000 to 2022 hold only codes 0
// to 4 and never bit 0x80; their pages 0 to 3 read 0x44 or 0x40 and the
// boot page (9) 0x64.
//
// Every page counts once: unallocated pages from their PFS byte alone,
// allocated pages by ClassifyPage, which adds 1 to the counter of the page
// type or to the damaged counter, or to none for page types 18 to 20.
#include "engine/page_type_stats.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/task_context.h"
#include "platform/byte_reader.h"
#include "platform/number_format.h"

namespace engine {
namespace {

using platform::LoadU16Le;
using platform::LoadU32Le;

constexpr const char* kOpenFailed = "文件打开失败 -> ";
constexpr const char* kNoWholePage = "不是数据文件: 不足一页 -> ";
constexpr const char* kNoKnownPage = "不是数据文件: 没有一页是已知类型的页 -> ";

constexpr uint32_t kPfsObjectId = 99;
constexpr uint16_t kPfsSlotOffset = 0x60;
constexpr uint32_t kSlotArrayEnd = SlotEntryOffset(0);  // slot 0's offset word
static_assert(kPfsBytesOffset + kPfsIntervalPages <= kSlotArrayEnd);

// What a page type adds to: a counter, nothing (types 18 to 20), or the
// damaged counter (a type no page may have).
constexpr int kNoCounter = -1;
constexpr int kNotAType = -2;
constexpr std::array<int, 256> MakeCounterOfType() {
  std::array<int, 256> table{};
  for (int& t : table) t = kNotAType;
  for (size_t c = 0; c < std::size(kCountedPageTypes); ++c) table[kCountedPageTypes[c]] = static_cast<int>(c);
  for (int t : {18, 19, 20}) table[t] = kNoCounter;
  return table;
}
constexpr std::array<int, 256> kCounterOfType = MakeCounterOfType();

bool AllZero(std::span<const uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

bool TypeFlagsAllowed(std::span<const uint8_t> page) {
  const uint8_t flags = platform::LoadU8(page, page_header::kTypeFlags) & 0x7F;
  return flags == 0 || flags == 1 || flags == 4;
}

void SendCounts(CTaskContext& task, const std::string& position, const PageTypeCounts& counts) {
  TaskStatus status;
  status.code = TaskStatusCode::PageCounts;
  status.text = position;
  status.pageCounts = counts;
  task.SendStatus(std::move(status));
}

}  // namespace

namespace {

constexpr uint8_t kPfsFreeSpaceBits = 0x07;
constexpr uint8_t kPfsHighestFreeSpaceCode = 4;
constexpr uint8_t kPfsUnusedBit = 0x80;

bool PossiblePfsByte(uint8_t b) { return (b & kPfsUnusedBit) == 0 && (b & kPfsFreeSpaceBits) <= kPfsHighestFreeSpaceCode; }

// The pages of interval 0 that SQL Server never frees, with their types:
// where the file holds such a page at its place, its PFS byte must say
// allocated.
struct FixedPage {
  int64_t pageNo;
  uint8_t type;
};
constexpr FixedPage kFixedPages[] = {{0, kFileHeaderPage}, {2, kGamPage}, {3, kSgamPage}, {9, kBootPage}};

PfsJudgement Judge(std::span<uint8_t> pfsPage, int64_t pfsPageNo, const PageReader& readPage) {
  PfsJudgement j;
  if (!AllZero(pfsPage.subspan(page_header::kReserved8, 8))) return {PfsFault::kNotPfsPage};
  const PageCheckWord word = CheckPageWord(pfsPage);
  // A PFS page of another interval (or another file's) at this place.
  if (PageTypeOf(pfsPage) == kPfsPage && PagePageId(pfsPage) != pfsPageNo) {
    j.fault = PfsFault::kWrongPlace;
    j.pageId = PagePageId(pfsPage);
    return j;
  }
  if (!IsPfsPage(pfsPage)) return {PfsFault::kNotPfsPage};
  if (Page header{}; readPage(0, header) && PageHeaderVersion(header) == 1 && PageTypeOf(header) == kFileHeaderPage &&
                     PagePageId(header) == 0 && PageFileId(header) != PageFileId(pfsPage)) {
    j.fault = PfsFault::kWrongFile;
    j.pageId = PageFileId(pfsPage);
    j.fileId = PageFileId(header);
    return j;
  }
  if (word == PageCheckWord::kChecksum) return {PfsFault::kChecksum};
  if (word == PageCheckWord::kTorn) return {PfsFault::kTorn};
  const int64_t start = PfsIntervalStart(pfsPageNo);
  const std::span<const uint8_t> bytes = pfsPage.subspan(kPfsBytesOffset, kPfsIntervalPages);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (!PossiblePfsByte(bytes[i])) {
      j.fault = PfsFault::kImpossibleByte;
      j.page = start + static_cast<int64_t>(i);
      j.value = bytes[i];
      return j;
    }
  }
  auto free = [&](int64_t pageNo) { return (bytes[static_cast<size_t>(pageNo - start)] & kPfsAllocated) == 0; };
  if (free(pfsPageNo)) {
    j.fault = PfsFault::kFixedPageFree;
    j.page = pfsPageNo;
    return j;
  }
  if (start == 0) {
    Page page{};
    for (const FixedPage& fixed : kFixedPages) {
      if (!free(fixed.pageNo)) continue;
      // Only a page that is there proves the byte wrong.
      page.fill(0);
      if (readPage(fixed.pageNo, page) && PageHeaderVersion(page) == 1 && PageTypeOf(page) == fixed.type &&
          PagePageId(page) == fixed.pageNo) {
        j.fault = PfsFault::kFixedPageFree;
        j.page = fixed.pageNo;
        return j;
      }
    }
  }
  return j;
}

}  // namespace

PageReader ReadingHeaderOnce(PageReader read) {
  auto header = std::make_shared<std::optional<std::pair<bool, Page>>>();
  return [read = std::move(read), header](int64_t pageNo, std::span<uint8_t> page) {
    if (pageNo != 0) return read(pageNo, page);
    if (!*header) {
      header->emplace();
      (*header)->first = read(0, (*header)->second);
    }
    std::copy((*header)->second.begin(), (*header)->second.end(), page.begin());
    return (*header)->first;
  };
}

PfsJudgement TakePfsBytes(std::span<uint8_t> pfsPage, int64_t pfsPageNo, const PageReader& readPage,
                          std::span<uint8_t> pfs) {
  const PfsJudgement j = Judge(pfsPage, pfsPageNo, readPage);
  if (j.fault == PfsFault::kNone)
    std::copy_n(pfsPage.begin() + kPfsBytesOffset, pfs.size(), pfs.begin());
  else
    std::fill(pfs.begin(), pfs.end(), uint8_t{0xFF});
  return j;
}

std::string PfsFaultText(const PfsJudgement& j, int64_t pfsPageNo) {
  using platform::FormatInt;
  switch (j.fault) {
    case PfsFault::kNone: return {};
    case PfsFault::kUnread: return "不能读取";
    case PfsFault::kNotPfsPage: return "页头不是分配页的页头";
    case PfsFault::kWrongPlace:
      return "页号为 " + platform::FormatUInt(j.pageId) + ", 不是它所在的第 " + FormatInt(pfsPageNo) + " 页";
    case PfsFault::kWrongFile:
      return "文件ID为 " + platform::FormatUInt(j.pageId) + ", 不是文件头页的 " + platform::FormatUInt(j.fileId);
    case PfsFault::kChecksum: return "页校验和不符";
    case PfsFault::kTorn: return "页没有写完整 (残缺页位不符)";
    case PfsFault::kImpossibleByte:
    {
      constexpr char kHex[] = "0123456789ABCDEF";
      const std::string hex = {kHex[j.value >> 4], kHex[j.value & 0xF]};
      return "第 " + FormatInt(j.page) + " 页的分配字节 0x" + hex + " 不是分配页能有的值";
    }
    case PfsFault::kFixedPageFree:
      return "把总是已分配的第 " + FormatInt(j.page) + " 页标为未分配";
  }
  return {};
}

namespace {

// A file shorter than its file-header page (page 0, the first page of
// `firstBlock`) records is cut: the pages missing at its end are pages of the
// file, and damaged. Sends the line that says so.
void CountMissingPages(CTaskContext& task, const SourceFile& file, std::span<const uint8_t> firstBlock,
                       PageTypeCounts& counts) {
  if (firstBlock.size() < kPageSize) return;
  Page header{};
  std::copy_n(firstBlock.begin(), kPageSize, header.begin());
  uint32_t recorded = 0;
  if (!ParseFileHeaderPageCount(header, recorded) || recorded <= counts.totalPages) return;
  task.SendError(ShortFileLine(file.path, file.length, recorded, RecordedSizeSource::FileHeader));
  counts.counters[kCounterDamaged] += static_cast<uint64_t>(recorded - counts.totalPages);
  counts.totalPages = recorded;
}

}  // namespace

bool IsPfsPage(std::span<uint8_t> page) {
  if (page.size() < kPageSize) return false;
  if (!AllZero(page.subspan(page_header::kReserved24, 24))) return false;
  if (PageHeaderVersion(page) != 1 || !TypeFlagsAllowed(page)) return false;
  if (PageSlotCount(page) != 1 || PageTypeOf(page) != kPfsPage || PageObjectId(page) != kPfsObjectId) return false;
  const uint32_t pageId = PagePageId(page);
  if (pageId != 1 && pageId % kPfsIntervalPages != 0) return false;
  RestoreTornBitsIfFlagged(page);
  return LoadU16Le(page, kSlotArrayEnd) == kPfsSlotOffset;
}

void ClassifyPage(std::span<uint8_t> page, int64_t fileOffset, PageTypeCounts& counts) {
  const int counter = page.size() < kPageSize ? kNotAType : kCounterOfType[PageTypeOf(page)];
  const uint32_t slots = page.size() < kPageSize ? 0 : PageSlotCount(page);
  const bool headerOk = counter != kNotAType && PageObjectId(page) != 0 && PageFileId(page) != 0 &&
                        AllZero(page.subspan(page_header::kReserved8, 32)) && PageHeaderVersion(page) == 1 &&
                        TypeFlagsAllowed(page) && SlotCountPossible(slots) &&
                        LoadU16Le(page, page_header::kMinRecordLen) <= kPageSize &&
                        PageIdMatchesOffset(fileOffset, PagePageId(page));
  const PageCheckWord word = headerOk ? CheckPageWord(page) : PageCheckWord::kNone;
  if (!headerOk || word == PageCheckWord::kChecksum || word == PageCheckWord::kTorn) {
    ++counts.counters[kCounterDamaged];
    return;
  }
  RestoreTornBitsIfFlagged(page);
  // Slot s lies at 8190 - 2s; record data ends where the slot array begins.
  const uint32_t dataEnd = kPageSize - SlotArraySize(slots);
  for (uint32_t s = 0; s < slots; ++s) {
    if (LoadU16Le(page, SlotEntryOffset(s)) >= dataEnd) {
      ++counts.counters[kCounterDamaged];
      return;
    }
  }
  if (counter != kNoCounter) ++counts.counters[static_cast<size_t>(counter)];
}

bool CountPageTypesInPart(CTaskContext& task, const SourceFile& file, int64_t start, int64_t wholeLength,
                          std::span<const uint8_t> pfs, std::span<uint8_t> block, PageCheckResult& result) {
  const int64_t length = std::min(wholeLength - start, kPfsIntervalBytes);
  const auto blockSize = static_cast<int64_t>(block.size());
  for (int64_t pos = 0; pos < length;) {
    const int64_t n = std::min(length - pos, blockSize);
    const std::span<uint8_t> bytes = block.first(static_cast<size_t>(n));
    if (!ReadSourceBlock(task, file, start + pos, bytes)) ++result.unreadBlocks;
    if (start + pos == 0) CountMissingPages(task, file, bytes, result.counts);
    for (int64_t i = 0; i + kPageSize <= n; i += kPageSize) {
      // A page without a PFS byte of its own is examined, as under an
      // invalid PFS page.
      const auto pfsIndex = static_cast<size_t>((pos + i) / kPageSize);
      if (pfsIndex < pfs.size() && (pfs[pfsIndex] & kPfsAllocated) == 0)
        ++result.counts.counters[kCounterUnallocated];
      else
        ClassifyPage(bytes.subspan(static_cast<size_t>(i), kPageSize), start + pos + i, result.counts);
    }
    const std::string position = platform::FormatInt((start + pos) / kCheckBlockSize);
    task.SendStatus(TaskStatusCode::ProgressPos, position);
    SendCounts(task, position, result.counts);
    pos += n;
    if (pos < length && task.StopRequested()) return false;
  }
  return true;
}

PageCheckResult CountPageTypes(CTaskContext& task, const std::string& path) {
  platform::File file;
  SourceFile source;
  if (!OpenSourceFile(path, file, source)) {
    task.SendError(kOpenFailed + path);
    PageCheckResult result;
    result.end = PageCheckEnd::OpenFailed;
    return result;
  }
  return CountPageTypes(task, source);
}

PageCheckResult CountPageTypes(CTaskContext& task, const SourceFile& file) {
  PageCheckResult result;
  // A last partial page is neither read nor counted.
  const int64_t wholeLength = std::max<int64_t>(0, file.length) / kPageSize * kPageSize;
  task.SendStatus(TaskStatusCode::ProgressRange, platform::FormatInt(wholeLength / kCheckBlockSize));
  result.counts.totalPages = wholeLength / kPageSize;
  const int64_t intervals = (wholeLength + kPfsIntervalBytes - 1) / kPfsIntervalBytes;

  std::vector<uint8_t> block(static_cast<size_t>(kCheckBlockSize));
  Page pfsPage{};
  std::array<uint8_t, kPfsIntervalPages> pfs{};
  // The pages the PFS pages are judged against.
  const PageReader readPage = ReadingHeaderOnce([&](int64_t pageNo, std::span<uint8_t> page) {
    const int64_t offset = pageNo * kPageSize;
    return offset + kPageSize <= wholeLength && ReadSourceBlock(task, file, offset, page);
  });
  for (int64_t p = 0; p < intervals; ++p) {
    const int64_t start = p * kPfsIntervalBytes;
    const int64_t pfsOffset = p == 0 ? kPageSize : start;
    pfsPage.fill(0);
    // A file of one page has no PFS page to read: its page is examined.
    if (pfsOffset + kPageSize <= wholeLength && !ReadSourceBlock(task, file, pfsOffset, pfsPage)) ++result.unreadBlocks;
    TakePfsBytes(pfsPage, pfsOffset / kPageSize, readPage, pfs);
    if (!CountPageTypesInPart(task, file, start, wholeLength, pfs, block, result) ||
        (p + 1 < intervals && task.StopRequested())) {
      result.end = PageCheckEnd::Stopped;
      return result;
    }
  }
  // Not one whole page, or, read whole, not one page of a known type: this is
  // no data file, and counting it has found nothing.
  const bool knownPages = std::any_of(result.counts.counters.begin(), result.counts.counters.begin() + kCounterUnallocated,
                                      [](uint64_t n) { return n > 0; });
  if (wholeLength == 0 || (!knownPages && result.unreadBlocks == 0)) {
    task.SendError((wholeLength == 0 ? kNoWholePage : kNoKnownPage) + file.path);
    result.end = PageCheckEnd::NotDataFile;
  }
  return result;
}

}  // namespace engine

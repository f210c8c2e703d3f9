// Page-type statistics of one data file: how many pages of each type it
// holds, how many its PFS pages mark free, and how many allocated pages are
// damaged. The file is opened by its path, independently of any task; the
// task serves for the status lines and the stop flag.
//
// Status lines while counting: code 1 (progress range, whole megabytes),
// then per 1 MB block code 2 (the block's start in megabytes) and code 9 (the
// running counters); code 4 for a file that cannot be opened, for every
// block that cannot be read (its allocated pages then count as damaged), and
// for a file shorter than its file-header page records (the pages missing at
// its end count as damaged and in the total), and for a file that is no data
// file (PageCheckEnd::NotDataFile).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "engine/page.h"
#include "engine/source_file.h"
#include "engine/status.h"

namespace engine {

class CTaskContext;

// One PFS page covers 8088 pages; the first is page 1, the k-th page 8088k.
constexpr int64_t kPfsIntervalPages = 8088;
constexpr int64_t kPfsIntervalBytes = kPfsIntervalPages * kPageSize;  // 66,256,896
constexpr int64_t kCheckBlockSize = 1 << 20;                          // read size of the check
constexpr uint8_t kPfsAllocated = 0x40;                               // PFS byte bit: the page is allocated
constexpr uint32_t kPfsBytesOffset = 0x64;  // the PFS byte of page i of an interval is at kPfsBytesOffset + i

// The PFS page that describes page `pageNo`, and where that page's interval starts.
constexpr int64_t PfsPageOf(int64_t pageNo) { return pageNo < kPfsIntervalPages ? 1 : pageNo / kPfsIntervalPages * kPfsIntervalPages; }
constexpr int64_t PfsIntervalStart(int64_t pageNo) { return pageNo / kPfsIntervalPages * kPfsIntervalPages; }

// Positions in PageTypeCounts::counters. The first thirteen count the pages
// of one page type each (kCountedPageTypes), in this order.
enum PageCounter : size_t {
  kCounterFileHeader = 0,
  kCounterData,
  kCounterIndex,
  kCounterTextMixed,
  kCounterTextTree,
  kCounterSort,
  kCounterGam,
  kCounterSgam,
  kCounterIam,
  kCounterPfs,
  kCounterBoot,
  kCounterDiffMap,
  kCounterBulkMap,
  kCounterUnallocated,  // PFS byte without the allocated bit
  kCounterDamaged,      // allocated, but failing a page check
  kPageCounterCount,
};
static_assert(kPageCounterCount == std::tuple_size_v<decltype(PageTypeCounts::counters)>);

// The page type of each of the first thirteen counters.
inline constexpr uint8_t kCountedPageTypes[kCounterUnallocated] = {
    kFileHeaderPage, kDataPage, kIndexPage, kTextMixPage, kTextTreePage, kSortPage,    kGamPage,
    kSgamPage,       kIamPage,  kPfsPage,   kBootPage,    kDiffMapPage,  kBulkMapPage,
};

enum class PageCheckEnd {
  Done,        // every whole page counted (unreadable blocks as damaged)
  Stopped,     // the stop flag ended it early; the counts are partial
  OpenFailed,  // the file could not be opened; nothing counted
  // Counted, but no data file: not one whole page, or, every page read, not
  // one of a known type (an error line says which).
  NotDataFile,
};

struct PageCheckResult {
  PageCheckEnd end = PageCheckEnd::Done;
  PageTypeCounts counts;      // the counters as last sent
  int64_t unreadBlocks = 0;   // reads (blocks and PFS pages) that failed or came short
};

// Counts the pages of the file at `path`.
PageCheckResult CountPageTypes(CTaskContext& task, const std::string& path);
// The same for a file already opened.
PageCheckResult CountPageTypes(CTaskContext& task, const SourceFile& file);

// Counts one PFS interval starting at byte `start` of a file of `wholeLength`
// bytes (whole pages), in blocks of `block.size()` bytes; `pfs` holds the
// interval's 8088 PFS bytes. The block at offset 0 also gives the size the
// file-header page records, and a file shorter than that has its missing
// pages counted as damaged and in the total. False when the stop flag ended
// it with pages left uncounted.
bool CountPageTypesInPart(CTaskContext& task, const SourceFile& file, int64_t start, int64_t wholeLength,
                          std::span<const uint8_t> pfs, std::span<uint8_t> block, PageCheckResult& result);

// Whether 8192 bytes are a valid PFS page (torn bits are put back on the way).
bool IsPfsPage(std::span<uint8_t> page);

// Why the PFS page of an interval is not taken as the interval's allocation
// map. A PFS page is rewritten more often than any other page, so its header
// alone is no proof that its bytes are sound.
enum class PfsFault : uint8_t {
  kNone,            // sound: its bytes are the interval's allocation
  kUnread,          // the page could not be read
  kNotPfsPage,      // its header is no PFS page's (IsPfsPage)
  kWrongPlace,      // its page id is not the page number of its place
  kWrongFile,       // its file id is not the one the file's header page carries
  kChecksum,        // its checksum does not verify
  kTorn,            // its torn-page bits do not agree
  kImpossibleByte,  // a byte no page's allocation can have
  kFixedPageFree,   // it marks free a page that is always allocated
};

// What was found of one interval's PFS page.
struct PfsJudgement {
  PfsFault fault = PfsFault::kNone;
  uint32_t pageId = 0;  // kWrongPlace: the page id it carries; kWrongFile: the file id
  uint32_t fileId = 0;  // kWrongFile: the file id of the file-header page
  int64_t page = -1;    // kImpossibleByte, kFixedPageFree: the page whose byte it is
  uint8_t value = 0;    // kImpossibleByte: that byte
};

// Reads page `pageNo` of the same file into a page buffer as read from the
// file (torn bits put back); false when it cannot be read whole.
using PageReader = std::function<bool(int64_t pageNo, std::span<uint8_t> page)>;

// `read` with the file-header page (page 0), which the judgement of every
// interval asks for, read once.
PageReader ReadingHeaderOnce(PageReader read);

// Judges `pfsPage`, the page at `pfsPageNo` of a file read by `readPage`,
// as it was read (torn bits not yet put back), as the allocation map of
// its interval. On kNone `pfs` (kPfsIntervalPages bytes) holds its bytes;
// otherwise every byte is 0xFF, every page allocated. A sound PFS page has
// a PFS page's header at its own place (and the file id of the file-header
// page, where page 0 is one), a check word that agrees, bytes
// with no bit 0x80 and a free-space code of 0 to 4 (the only ones the real
// files hold), and the allocated bit for its own page and, in interval 0,
// for the file-header, GAM, SGAM and boot pages that the file holds there.
PfsJudgement TakePfsBytes(std::span<uint8_t> pfsPage, int64_t pfsPageNo, const PageReader& readPage,
                          std::span<uint8_t> pfs);

// The judgement as words of a line: "页号为 1, 不是第 8088 页" and so on; empty
// for kNone.
std::string PfsFaultText(const PfsJudgement& judgement, int64_t pfsPageNo);

// Checks one allocated page found at `fileOffset`, as read from the file,
// and adds 1 to the counter of its page type, to the damaged counter, or to
// none (types 18 to 20). A page whose checksum or torn-page bits fail is
// damaged. Torn bits are put back on the way.
void ClassifyPage(std::span<uint8_t> page, int64_t fileOffset, PageTypeCounts& counts);

}  // namespace engine

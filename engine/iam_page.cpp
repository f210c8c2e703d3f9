/*
 * Reads the two records of an IAM page, turns them into the pages the page gives its unit, and
 * checks those pages against the pages of a file that are never a table's. ParseIamPage finds the
 * header record through slot 0 and the bitmap record through slot 1. ForEachIamExtentRun merges
 * the bitmap's set extents into page runs, and ForEachIamPage expands them page by page after the
 * single pages. CheckIamPage tests the check word, the page header, the parse and the interval
 * start in that order. It then passes every single page and every run to FirstSystemPage and stops
 * at the first system page met.
 */
#include "engine/iam_page.h"

#include <algorithm>

#include "engine/page_type_stats.h"
#include "platform/byte_reader.h"
#include "platform/number_format.h"

namespace engine {
namespace {

// The header record needs 94 bytes because its eight single-page links of 6 bytes each start at
// byte 46 and so end at byte 94.
constexpr uint32_t kHeaderRecordBytes = 94;
constexpr uint32_t kStartPageAt = 40;
constexpr uint32_t kSinglePagesAt = 46;
constexpr uint32_t kBitmapAt = 4;
constexpr uint32_t kBitmapBytes = kIamExtents / 8;

// Pages of each interval that hold its allocation maps.
struct MapPage {
  uint32_t at;       // from the interval's first page
  const char* kind;
};
constexpr MapPage kMapPagesOfInterval[] = {{2, "GAM 页"}, {3, "SGAM 页"}, {6, "DCM 页"}, {7, "BCM 页"}};
constexpr uint32_t kFileHeaderPageNo = 0;
constexpr uint32_t kBootPageNo = 9;

// The first page of [first, end) of file `fileId` that is never a table's.
std::optional<uint32_t> FirstSystemPage(uint16_t fileId, uint64_t first, uint64_t end, uint16_t primaryFileId) {
  std::optional<uint64_t> found;
  // Keeps the smallest candidate inside [first, end). Each kind below offers its first page at or
  // after `first`, so the minimum over all kinds is the first system page of the range.
  auto consider = [&](uint64_t page) {
    if (page >= first && page < end && (!found || page < *found)) found = page;
  };
  consider(kFileHeaderPageNo);
  // PFS: page 1, then page 8088k (k >= 1).
  consider(1);
  const auto pfs = static_cast<uint64_t>(kPfsIntervalPages);
  // This is the first multiple of 8088 at or after `first`, and at least 8088 because page 0 is
  // already considered. For example, first = 10000 gives 16176 and first = 5 gives 8088.
  consider(std::max(pfs, (first + pfs - 1) / pfs * pfs));
  for (const MapPage& map : kMapPagesOfInterval) {
    // The map page of first's interval, moved to the next interval when it lies below first. For
    // example, first = 5 keeps DCM page 6 but gives GAM page 511,234.
    uint64_t page = first / kIamIntervalPages * kIamIntervalPages + map.at;
    if (page < first) page += kIamIntervalPages;
    consider(page);
  }
  if (fileId == primaryFileId) consider(kBootPageNo);
  if (!found) return std::nullopt;
  return static_cast<uint32_t>(*found);
}

}  // namespace

std::optional<IamPageContent> ParseIamPage(std::span<const uint8_t> page) {
  if (page.size() < kPageSize) return std::nullopt;
  const uint32_t slots = PageSlotCount(page);
  if (slots < 2 || !SlotCountPossible(slots)) return std::nullopt;
  const uint32_t dataEnd = kPageSize - SlotArraySize(slots);
  const uint32_t header = platform::LoadU16Le(page, SlotEntryOffset(0));
  const uint32_t bitmap = platform::LoadU16Le(page, SlotEntryOffset(1));
  // Each record offset must lie between the page header and the slot array with room for its
  // record. The room is tested as dataEnd minus the offset, so the sum cannot wrap.
  if (header < kPageHeaderSize || header > dataEnd || dataEnd - header < kHeaderRecordBytes) return std::nullopt;
  if (bitmap < kPageHeaderSize || bitmap > dataEnd || dataEnd - bitmap < kBitmapAt + kBitmapBytes) return std::nullopt;
  IamPageContent iam;
  iam.start = PageLinkAt(page, header + kStartPageAt);
  // Each single-page link takes 6 bytes: a page number, then a file id.
  for (uint32_t i = 0; i < iam.singles.size(); ++i) iam.singles[i] = PageLinkAt(page, header + kSinglePagesAt + 6 * i);
  iam.bitmap = page.subspan(bitmap + kBitmapAt, kBitmapBytes);
  return iam;
}

void ForEachIamExtentRun(const IamPageContent& iam, uint64_t pageLimit,
                         const std::function<void(uint32_t first, uint32_t count)>& visit) {
  const uint64_t start = iam.start.pageNo;
  // Page numbers are 32-bit: nothing past the last one is given.
  const uint64_t limit = std::min<uint64_t>(pageLimit, uint64_t{UINT32_MAX} + 1);
  if (start >= limit) return;
  // Only the extents whose first page lies below the limit are looked at.
  const uint64_t extents = std::min<uint64_t>(kIamExtents, (limit - start + kPagesPerExtent - 1) / kPagesPerExtent);
  uint64_t runFirst = 0, runEnd = 0;  // the run being gathered, [runFirst, runEnd)
  auto flush = [&] {
    if (runEnd > runFirst) visit(static_cast<uint32_t>(runFirst), static_cast<uint32_t>(runEnd - runFirst));
    runFirst = runEnd = 0;
  };
  for (uint64_t byte = 0; byte * 8 < extents; ++byte) {
    const uint8_t bits = iam.bitmap[byte];
    if (bits == 0) continue;
    for (uint32_t bit = 0; bit < 8 && byte * 8 + bit < extents; ++bit) {
      if (((bits >> bit) & 1) == 0) continue;
      const uint64_t first = start + kPagesPerExtent * (byte * 8 + bit);
      const uint64_t end = std::min<uint64_t>(first + kPagesPerExtent, limit);
      // An extent joins the run only when it starts exactly where the run ended. For example,
      // start 0 with extents 1 and 2 set gives one visit(8, 16). The last extent is cut at the
      // limit: a limit of 20 looks at 3 extents, and extent 2 ends at page 20.
      if (first != runEnd) {
        flush();
        runFirst = first;
      }
      runEnd = end;
    }
  }
  flush();
}

bool ForEachIamPage(std::span<const uint8_t> page, const std::function<void(const PageLink&)>& visit) {
  const std::optional<IamPageContent> iam = ParseIamPage(page);
  if (!iam) return false;
  for (const PageLink& single : iam->singles)
    if (single.Names()) visit(single);
  // Run pages take the file id of the interval's start. UINT64_MAX leaves only the 32-bit cap in
  // force.
  ForEachIamExtentRun(*iam, UINT64_MAX, [&](uint32_t first, uint32_t count) {
    for (uint32_t p = 0; p < count; ++p) visit({first + p, iam->start.fileId});
  });
  return true;
}

std::string SystemPageKind(const PageLink& page, uint16_t primaryFileId) {
  const uint32_t p = page.pageNo;
  // Page 0 is tested before PFS because 0 is also a multiple of 8088.
  if (p == kFileHeaderPageNo) return "文件头页";
  if (p == 1 || p % kPfsIntervalPages == 0) return "PFS 页";
  if (page.fileId == primaryFileId && p == kBootPageNo) return "引导页";
  for (const MapPage& map : kMapPagesOfInterval)
    if (p % kIamIntervalPages == map.at) return map.kind;
  return {};
}

DamagedIamPage CheckIamPage(std::span<const uint8_t> page, const PageLink& at, PageCheckWord word,
                            uint16_t primaryFileId) {
  DamagedIamPage damaged{at, IamFault::kNone, {}};
  auto fault = [&](IamFault f, PageLink given = {}) {
    damaged.fault = f;
    damaged.given = given;
    return damaged;
  };
  // The check word is judged before the bytes, so a page with a bad checksum or torn bits reports
  // that without being parsed.
  if (word == PageCheckWord::kChecksum) return fault(IamFault::kChecksum);
  if (word == PageCheckWord::kTorn) return fault(IamFault::kTorn);
  if (page.size() < kPageSize || PageHeaderVersion(page) != 1 || PageTypeOf(page) != kIamPage ||
      PagePageId(page) != at.pageNo)
    return fault(IamFault::kMalformed);
  const std::optional<IamPageContent> iam = ParseIamPage(page);
  if (!iam) return fault(IamFault::kMalformed);
  if (iam->start.pageNo % kIamIntervalPages != 0) return fault(IamFault::kIntervalStart, iam->start);
  for (const PageLink& single : iam->singles) {
    if (!single.Names()) continue;
    // Each single page is checked as the one-page range [pageNo, pageNo + 1).
    if (const auto p = FirstSystemPage(single.fileId, single.pageNo, uint64_t{single.pageNo} + 1, primaryFileId))
      return fault(IamFault::kSystemPage, {*p, single.fileId});
  }
  std::optional<PageLink> given;
  ForEachIamExtentRun(*iam, UINT64_MAX, [&](uint32_t first, uint32_t count) {
    // Only the first run holding a system page is kept; later runs are skipped.
    if (given) return;
    if (const auto p = FirstSystemPage(iam->start.fileId, first, uint64_t{first} + count, primaryFileId))
      given = PageLink{*p, iam->start.fileId};
  });
  if (given) return fault(IamFault::kSystemPage, *given);
  return damaged;
}

std::string DamagedIamPageText(const DamagedIamPage& damaged) {
  auto link = [](const PageLink& p) { return platform::FormatUInt(p.fileId) + ":" + platform::FormatUInt(p.pageNo); };
  std::string text = link(damaged.page) + " ";
  switch (damaged.fault) {
    case IamFault::kNone: break;
    case IamFault::kUnreadable: text += "不能读取"; break;
    case IamFault::kChecksum: text += "校验和不符"; break;
    case IamFault::kTorn: text += "没有写完整 (残缺页位不符)"; break;
    case IamFault::kMalformed: text += "记录不能解析"; break;
    case IamFault::kIntervalStart: text += "映射的区间起于 " + link(damaged.given) + ", 不是区间的首页"; break;
    case IamFault::kSystemPage:
      // Page 9 is a system page only as the primary file's boot page.
      text += "给出了不属于任何表的" + SystemPageKind(damaged.given, damaged.given.fileId) + " " + link(damaged.given);
      break;
  }
  return text;
}

}  // namespace engine

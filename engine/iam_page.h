// IAM pages (index allocation maps): which pages of one interval of a file
// are given to an allocation unit (2005-2016), or to an object's heap or
// clustered index (2000).
//
// An IAM page holds two records. The first, its header record, names the
// first page of the interval it maps at byte 40 (page number 4 bytes, file
// id 2) and, from byte 46, eight pages given to the unit one at a time (in
// extents shared with other units; 0:0 where none is). The second is a
// bitmap of the interval's extents from byte 4: bit k (byte k / 8, bit k % 8)
// set gives the unit the eight pages of extent k, from the interval's first
// page + 8k on. Checked against the real files of 2000 to 2022: every data
// page of their tables lies in a page their IAM pages give them.
//
// The k-th interval of a file starts at page 511,232k. Some pages of a file
// are never a table's: the file-header page 0, the PFS pages (page 1 and
// every 8,088th page), the GAM, SGAM, DCM and BCM pages (pages 2, 3, 6 and 7
// of each interval) and the primary file's boot page 9. An IAM page that
// gives one of them is damaged.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "engine/page.h"
#include "engine/page_run.h"

namespace engine {

// Extents one IAM page maps: an interval of 511,232 pages.
inline constexpr uint32_t kIamExtents = 63904;
inline constexpr uint32_t kPagesPerExtent = 8;
inline constexpr uint32_t kIamIntervalPages = kIamExtents * kPagesPerExtent;

// The two records of an IAM page, as they lie on the page.
struct IamPageContent {
  PageLink start;                      // the first page of the interval it maps
  std::array<PageLink, 8> singles{};   // pages given one at a time; 0:0 where none is
  std::span<const uint8_t> bitmap;     // kIamExtents / 8 bytes of the page: bit k gives extent k
};
// None when the page holds no such two records within its record data.
std::optional<IamPageContent> ParseIamPage(std::span<const uint8_t> page);

// Hands `visit` each run of consecutive pages the bitmap gives, in page
// order, as its first page and its page count; pages from `pageLimit` on
// (past the end of the interval's file) are left out.
void ForEachIamExtentRun(const IamPageContent& iam, uint64_t pageLimit,
                         const std::function<void(uint32_t first, uint32_t count)>& visit);

// Visits every page the IAM page gives its unit: its single pages, then, in
// page order, the pages of the extents its bitmap marks. False, visiting
// nothing, when the page holds no such two records within its record data.
bool ForEachIamPage(std::span<const uint8_t> page, const std::function<void(const PageLink&)>& visit);

// Why an IAM page is no evidence of the pages it gives.
enum class IamFault : uint8_t {
  kNone,
  kUnreadable,     // it cannot be read
  kChecksum,       // its checksum does not verify
  kTorn,           // its torn-page bits do not agree
  kMalformed,      // it is no IAM page any more, or its two records are not there
  kIntervalStart,  // the interval it maps starts at no interval's first page
  kSystemPage,     // it gives a page that is never a table's
};

// An IAM page that fails its check; `given` is the page never a table's
// that it gives (kSystemPage).
struct DamagedIamPage {
  PageLink page;
  IamFault fault = IamFault::kNone;
  PageLink given;
  bool operator==(const DamagedIamPage&) const = default;
};

// The page's kind where it is one that is never a table's ("文件头页",
// "PFS 页", ...; `primaryFileId` holds the boot page); empty otherwise.
std::string SystemPageKind(const PageLink& page, uint16_t primaryFileId);

// Checks the IAM page read from its place `at` (torn bits put back), with
// the check word the file's bytes gave (`word`): that it is an IAM page
// whose records parse, that the interval it maps starts at an interval's
// first page, and that none of the pages it gives is a system page.
DamagedIamPage CheckIamPage(std::span<const uint8_t> page, const PageLink& at, PageCheckWord word,
                            uint16_t primaryFileId);

// "1:93 校验和不符", the words of a damaged IAM page for a table's line.
std::string DamagedIamPageText(const DamagedIamPage& damaged);

}  // namespace engine

#include "recovery/iam_claims.h"

#include <algorithm>

namespace recovery {

std::vector<PageRange> MergePageRanges(std::vector<PageRange> ranges) {
  std::sort(ranges.begin(), ranges.end());
  std::vector<PageRange> merged;
  for (const PageRange& r : ranges) {
    if (r.end <= r.first) continue;
    if (!merged.empty() && merged.back().fileId == r.fileId && r.first <= merged.back().end)
      merged.back().end = std::max(merged.back().end, r.end);
    else
      merged.push_back(r);
  }
  return merged;
}

IamClaims GatherIamClaims(engine::CTaskContext& task, uint64_t unit) {
  IamClaims claims;
  if (task.dataFiles.empty()) return claims;
  const auto primaryFileId = static_cast<uint16_t>(task.dataFiles.front().fileId);
  // Pages a data file holds; 0 for a file the task does not hold open.
  auto pagesOf = [&task](uint32_t fileId) -> uint64_t {
    for (const engine::DataFileEntry& e : task.dataFiles)
      if (e.open && e.fileId == fileId && e.size > 0)
        return std::min<uint64_t>(static_cast<uint64_t>(e.size) / engine::kPageSize, UINT32_MAX);
    return 0;
  };
  engine::Page page{};
  for (const engine::IamPageRef& ref : task.iamPages) {
    if (ref.unit != unit) continue;
    page.fill(0);
    if (task.ReadDataPages(ref.page.fileId, int64_t{ref.page.pageNo} * engine::kPageSize, page) != 1) {
      claims.damaged.push_back({ref.page, engine::IamFault::kUnreadable, {}});
      continue;
    }
    // A block the scan did not read whole gave no check word: a checksum is
    // checked on the page as read now (only torn bits are put back on a read).
    engine::PageCheckWord word = ref.word;
    if (word == engine::PageCheckWord::kNone &&
        (platform::LoadU16Le(page, engine::page_header::kFlagBits) & engine::page_header::kChecksumFlag) != 0)
      word = engine::CheckPageWord(page);
    const engine::DamagedIamPage checked = engine::CheckIamPage(page, ref.page, word, primaryFileId);
    if (checked.fault != engine::IamFault::kNone) {
      claims.damaged.push_back(checked);
      continue;
    }
    const std::optional<engine::IamPageContent> iam = engine::ParseIamPage(page);
    if (!iam) continue;  // CheckIamPage has parsed it
    for (const engine::PageLink& single : iam->singles)
      if (single.Names() && single.pageNo < pagesOf(single.fileId))
        claims.ranges.push_back({single.fileId, single.pageNo, single.pageNo + 1});
    engine::ForEachIamExtentRun(*iam, pagesOf(iam->start.fileId), [&](uint32_t first, uint32_t count) {
      claims.ranges.push_back({iam->start.fileId, first, first + count});
    });
  }
  claims.ranges = MergePageRanges(std::move(claims.ranges));
  return claims;
}

}  // namespace recovery

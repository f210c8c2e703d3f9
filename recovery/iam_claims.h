// What the damaged set's IAM pages give an allocation unit, held as runs of
// pages: the size follows the pages the files hold, not what the bitmaps
// claim (a damaged bitmap can claim 511,232 pages, most past the end of the
// file). Only an IAM page that passes its check is taken as evidence
// (engine::CheckIamPage); one that fails is listed instead.
#pragma once

#include <compare>
#include <cstdint>
#include <vector>

#include "engine/iam_page.h"
#include "engine/task_context.h"

namespace recovery {

// Pages [first, end) of one data file.
struct PageRange {
  uint32_t fileId = 0;
  uint32_t first = 0;
  uint32_t end = 0;
  auto operator<=>(const PageRange&) const = default;
};

// Sorts the ranges and merges those that overlap or touch.
std::vector<PageRange> MergePageRanges(std::vector<PageRange> ranges);

struct IamClaims {
  std::vector<PageRange> ranges;                 // sorted, disjoint, within their files
  std::vector<engine::DamagedIamPage> damaged;  // in scan order
};

// Reads the IAM pages the scan found for `unit` (task.iamPages) and gathers
// the pages the sound ones give it: their single pages and the extents of
// their bitmaps, within the data files of the task (pages of a file it does
// not hold, or past the end of one, are left out: a file cut short says so
// itself). One page read per IAM page.
IamClaims GatherIamClaims(engine::CTaskContext& task, uint64_t unit);

}  // namespace recovery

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
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "engine/page_run.h"

namespace engine {

// Extents one IAM page maps: an interval of 511,232 pages.
inline constexpr uint32_t kIamExtents = 63904;

// Visits every page the IAM page gives its unit: its single pages, then, in
// page order, the pages of the extents its bitmap marks. False, visiting
// nothing, when the page holds no such two records within its record data.
bool ForEachIamPage(std::span<const uint8_t> page, const std::function<void(const PageLink&)>& visit);

}  // namespace engine

// The PFS pages of a data file grown with copies of pages, so that the
// copies count as allocated pages of the file.
//
// A grown file keeps its own pages up to `firstCopy`; every page from there on
// is a copy of some page, given the page id of its place. The PFS bytes of
// the copies (engine/page_type_stats.h: one byte per page, bit 0x40 =
// allocated) are set here:
//   - interval 0 (pages 0 to 8087): the copies' bytes in page 1, the file's
//     own PFS page, get the allocated bit. Where page 1 is itself a copy, it
//     becomes a copy of `model` whose bytes mark every page present.
//   - interval k (k >= 1) that the file reaches: its first page, 8088k, is no
//     copy but `model` with page id 8088k, its bytes 0x40 for the pages of
//     the interval the file holds and 0 for those past its end. (An interval
//     whose PFS page lies below `firstCopy` keeps the file's own page, with
//     the copies' bytes marked.)
// `model` is a valid PFS page (a real file's page 1).
//
// Header-only, with no test framework, so that the benchmarks, which grow
// their large files the same way, share it.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/page.h"
#include "engine/page_type_stats.h"
#include "platform/byte_reader.h"
#include "platform/file.h"
#include "support/page_rewrite.h"

namespace testing_support {

// Marks the copies of `file` (open for reading and writing, whole pages)
// allocated, as above. False when a PFS page cannot be read or written.
inline bool MarkCopiesAllocated(const platform::File& file, int64_t firstCopy, const engine::Page& model) {
  const int64_t pages = file.Length() / engine::kPageSize;
  for (int64_t start = 0; start < pages; start += engine::kPfsIntervalPages) {
    const int64_t pfsPageNo = engine::PfsPageOf(start);
    if (pfsPageNo >= pages) break;
    engine::Page pfs;
    const bool own = pfsPageNo < firstCopy;
    if (own) {
      if (file.ReadAt(pfsPageNo * engine::kPageSize, pfs).bytes != engine::kPageSize) return false;
    } else {
      pfs = model;
    }
    const int64_t end = std::min(start + engine::kPfsIntervalPages, pages);
    // A PFS page made here marks every page present; the file's own marks its
    // copies. Either is written as the server writes it (page_rewrite.h).
    RewritePage(pfs, [&](std::span<uint8_t> page) {
      if (!own) {
        std::fill_n(page.begin() + engine::kPfsBytesOffset, engine::kPfsIntervalPages, uint8_t{0});
        platform::StoreU32Le(page, engine::page_header::kPageId, static_cast<uint32_t>(pfsPageNo));
      }
      for (int64_t p = own ? std::max(start, firstCopy) : start; p < end; ++p)
        page[static_cast<size_t>(engine::kPfsBytesOffset + p - start)] |= engine::kPfsAllocated;
    });
    if (!file.WriteAt(pfsPageNo * engine::kPageSize, pfs).ok()) return false;
  }
  return true;
}

}  // namespace testing_support

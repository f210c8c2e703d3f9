// Changing a page of a real file as a server would write it: the change is
// made to the page with its torn bits put back, then its check word
// (checksum, or torn-page bits) is made again, so that the page stays
// self-consistent and only the intended change is there.
//
// Header-only, with no test framework, so that the benchmarks, which grow
// their files from real pages, share it.
#pragma once

#include <cstdint>
#include <span>

#include "engine/page.h"
#include "platform/byte_reader.h"

namespace testing_support {

template <class Change>
void RewritePage(std::span<uint8_t> page, Change&& change) {
  namespace header = engine::page_header;
  const uint16_t flags = platform::LoadU16Le(page, header::kFlagBits);
  uint32_t word = platform::LoadU32Le(page, header::kTornBits);
  if (flags & header::kTornFlag) engine::RestoreTornBits(page, word);
  change(page);
  if (flags & header::kChecksumFlag) {
    platform::StoreU32Le(page, header::kTornBits, engine::PageChecksum(page));
  } else if (flags & header::kTornFlag) {
    // The last two bits of sectors 1 to 15 go to the word; the pattern
    // (bits 0-1 of the word) takes their place.
    for (uint32_t i = 1; i < 16; ++i) {
      uint8_t& b = page[512 * i + 511];
      word = (word & ~(3u << (2 * i))) | (uint32_t(b & 3) << (2 * i));
      b = static_cast<uint8_t>((b & 0xFC) | (word & 3));
    }
    platform::StoreU32Le(page, header::kTornBits, word);
  }
}

// A page's id set to `pageId`, as RewritePage writes it.
inline void RenumberPage(std::span<uint8_t> page, uint32_t pageId) {
  RewritePage(page, [pageId](std::span<uint8_t> p) { platform::StoreU32Le(p, engine::page_header::kPageId, pageId); });
}

}  // namespace testing_support

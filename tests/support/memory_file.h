// A data file held in memory for the file diagnostics' tests: sparse pages
// (zeros elsewhere), a length, a record of every read, and reads that fail on
// request.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/page.h"
#include "engine/source_file.h"

namespace testing_support {

struct MemoryFile {
  std::map<int64_t, engine::Page> pages;  // by page number
  int64_t length = 0;
  std::string path = "memory.mdf";
  // Offsets and sizes of the reads made, in order.
  std::vector<std::pair<int64_t, size_t>> reads;
  // When set and true for a read, the read fails with EIO (failShort false)
  // or returns no bytes, as at the end of a file cut short (failShort true).
  // Reads start on page boundaries.
  std::function<bool(int64_t offset)> failAt;
  bool failShort = false;

  engine::SourceFile Source() {
    engine::SourceFile s;
    s.path = path;
    s.length = length;
    s.readAt = [this](int64_t offset, std::span<uint8_t> buffer) { return Read(offset, buffer); };
    return s;
  }

  platform::IoResult Read(int64_t offset, std::span<uint8_t> buffer) {
    reads.emplace_back(offset, buffer.size());
    // Stale bytes, so that a reader that does not clear what it did not get
    // would see them.
    std::fill(buffer.begin(), buffer.end(), uint8_t{0xA5});
    const int64_t available = std::max<int64_t>(0, std::min<int64_t>(int64_t(buffer.size()), length - offset));
    if (failAt && failAt(offset)) {
      return failShort ? platform::IoResult{0, 0} : platform::IoResult{0, EIO};
    }
    std::fill(buffer.begin(), buffer.begin() + available, uint8_t{0});
    const int64_t first = offset / engine::kPageSize;
    for (auto it = pages.lower_bound(first); it != pages.end(); ++it) {
      const int64_t at = it->first * engine::kPageSize - offset;
      if (at >= available) break;
      const int64_t n = std::min<int64_t>(engine::kPageSize, available - at);
      std::copy_n(it->second.begin(), n, buffer.begin() + at);
    }
    return {available, 0};
  }
};

}  // namespace testing_support

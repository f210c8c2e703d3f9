// What the benchmarks over large files share: a temporary folder for the
// process, peak memory, a status sink that drops every line, and the large
// files grown from real data pages.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/page.h"
#include "engine/status.h"
#include "platform/byte_reader.h"
#include "platform/file.h"
#include "support/grown_file_pfs.h"

namespace bench {

inline double PeakRssMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

// Read calls this process has made so far (Linux /proc/self/io), or -1.
inline int64_t ReadCallsSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value)
    if (key == "syscr:") return value;
  return -1;
}

// A temporary folder that lives as long as the process. The name is never
// destroyed: the exit handler that removes the folder runs after the
// destructors of statics constructed later than its registration.
inline const std::string& BenchFolder() {
  static const std::string* folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "kxd-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return new std::string();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(BenchFolder(), ec);
    });
    return new std::string(pattern);
  }();
  return *folder;
}

class NullSink : public engine::StatusSink {
 public:
  void Send(engine::TaskStatus) override {}
};

// The pages of a real file of the test-data folder (`relativePath`) for
// which `wanted` is true; every page when `wanted` is empty.
inline std::vector<engine::Page> RealPages(const std::string& relativePath,
                                           const std::function<bool(const engine::Page&)>& wanted = {}) {
  std::vector<engine::Page> pages;
  platform::File f;
  if (f.OpenRead(std::string(KXD_TESTDATA_DIR) + "/" + relativePath) != 0) return pages;
  engine::Page page;
  for (int64_t off = 0; f.ReadAt(off, page).bytes == engine::kPageSize; off += engine::kPageSize)
    if (!wanted || wanted(page)) pages.push_back(page);
  return pages;
}

// Writes `bytes` bytes to `path` in the bench folder: first the `base` pages
// as they are, then copies of the `fill` pages in runs of random length (1
// to 64 pages of one source page, the random generator started from 7), each
// copy given the page number of its place. With a `pfsModel` (a real file's
// PFS page, page 1) every copy is then marked allocated
// (testing_support::MarkCopiesAllocated: in page 1 and in a PFS page made
// from the model at every page 8088k the copies reach), so that what reads
// only allocated pages reads the copies; without one the copies' PFS bytes
// stay as the base leaves them and the copies at PFS positions are no PFS
// pages. Returns the path, or empty text when the file cannot be written or
// there is nothing to fill with.
inline std::string GrowFile(const std::string& name, const std::vector<engine::Page>& base,
                            const std::vector<engine::Page>& fill, int64_t bytes, const engine::Page* pfsModel) {
  if (fill.empty() || BenchFolder().empty()) return {};
  const std::string path = BenchFolder() + "/" + name;
  platform::File out;
  if (out.CreateReadWrite(path) != 0) return {};
  std::mt19937 rng(7);
  std::vector<uint8_t> block(1 << 20);
  size_t sourceIndex = 0;
  int runLeft = 0;
  int64_t pageNo = 0;
  for (int64_t off = 0; off < bytes; off += static_cast<int64_t>(block.size())) {
    for (size_t at = 0; at < block.size(); at += engine::kPageSize, ++pageNo) {
      const engine::Page* source = nullptr;
      if (static_cast<size_t>(pageNo) < base.size()) {
        source = &base[static_cast<size_t>(pageNo)];
      } else {
        if (runLeft-- <= 0) {
          sourceIndex = rng() % fill.size();
          runLeft = 1 + static_cast<int>(rng() % 64);
        }
        source = &fill[sourceIndex];
      }
      std::copy(source->begin(), source->end(), block.begin() + static_cast<std::ptrdiff_t>(at));
      if (static_cast<size_t>(pageNo) >= base.size())
        testing_support::RenumberPage(std::span<uint8_t>(block).subspan(at, engine::kPageSize),
                                      static_cast<uint32_t>(pageNo));
    }
    if (!out.WriteAt(off, block).ok()) return {};
  }
  if (pfsModel != nullptr && !testing_support::MarkCopiesAllocated(out, static_cast<int64_t>(base.size()), *pfsModel))
    return {};
  return path;
}

}  // namespace bench

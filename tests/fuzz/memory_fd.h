// A file held in memory for fuzz targets whose code under test opens files by
// path: an anonymous memory file (memfd) reached as /proc/self/fd/N.
//
// A fuzz run must leave no file behind, and libFuzzer ends a run without the
// exit handlers that would remove a temporary folder (after -runs or
// -max_total_time, on a crash or a timeout), so the targets write no file at
// all: the memory file goes with the process, however it ends.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <span>
#include <string>

namespace fuzz_support {

class MemoryFd {
 public:
  explicit MemoryFd(const char* name) : fd_(memfd_create(name, 0)) {}
  ~MemoryFd() {
    if (fd_ >= 0) close(fd_);
  }
  MemoryFd(const MemoryFd&) = delete;
  MemoryFd& operator=(const MemoryFd&) = delete;

  bool ok() const { return fd_ >= 0; }
  // Opening this path opens the memory file itself (with its own offset).
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

  // Empties the file.
  bool Clear() { return fd_ >= 0 && ftruncate(fd_, 0) == 0; }
  // Writes `bytes` at `offset`; false when not all of them were written.
  bool WriteAt(int64_t offset, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // The file becomes exactly `bytes`.
  bool Assign(std::span<const uint8_t> bytes) { return Clear() && WriteAt(0, bytes); }

 private:
  int fd_ = -1;
};

}  // namespace fuzz_support

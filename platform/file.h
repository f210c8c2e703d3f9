// A small file object for data files and work files.
//
// Data files are opened read-only; work files are created (or emptied) for
// reading and writing. Every read and write is positional (pread/pwrite), so
// several threads may read one open file without disturbing each other's
// position. Nothing here throws: failures come back as an IoResult.
#pragma once

#include <cerrno>
#include <cstdint>
#include <span>
#include <string>

namespace platform {

// What OpenRead gives for a path that is no regular file.
inline constexpr int kNotRegularFile = EINVAL;

struct IoResult {
  int64_t bytes = 0;  // bytes transferred; meaningful when error == 0
  int error = 0;      // errno of a failed call, 0 on success
  bool ok() const { return error == 0; }
};

class File {
 public:
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  // Opens an existing regular file for reading only. Returns 0 or the
  // errno: kNotRegularFile for a FIFO, device or socket (refused at once,
  // never waited for), EISDIR for a folder.
  int OpenRead(const std::string& path);
  // Creates the file, or empties an existing one, for reading and writing.
  int CreateReadWrite(const std::string& path);
  // Opens the file for reading and writing, creating it when missing; an
  // existing file keeps its bytes until written over or cut (Truncate), which
  // spares the file system freeing and allocating them again.
  int OpenReadWrite(const std::string& path);
  // Creates a new file for reading and writing; an existing file (or link) of
  // that name is left alone and EEXIST returned.
  int CreateNew(const std::string& path);
  void Close();

  bool IsOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  // Reads up to buffer.size() bytes at `offset`; a short count at the end of
  // the file is not an error. Interrupted and partial reads are resumed.
  IoResult ReadAt(int64_t offset, std::span<uint8_t> buffer) const;
  // Writes all of `bytes` at `offset`.
  IoResult WriteAt(int64_t offset, std::span<const uint8_t> bytes) const;
  // Cuts or extends the file to `length` bytes. Returns 0 or the errno.
  int Truncate(int64_t length) const;
  // Length in bytes, or -1 when it cannot be read.
  int64_t Length() const;

 private:
  int fd_ = -1;
  std::string path_;
};

// True when both paths name the same file (also through links), or, when
// one does not exist yet, the same place.
bool SameFile(const std::string& a, const std::string& b);

// Text of an errno value, for error lines.
std::string ErrorText(int error);

}  // namespace platform

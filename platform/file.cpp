/*
 * Wraps one POSIX descriptor and the path it was opened with. Each Open or Create call first
 * closes whatever the object held, so a failed open leaves it closed with fd_ at -1. Reads and
 * writes go through pread and pwrite at explicit offsets and loop over partial transfers and
 * EINTR. A move hands the descriptor over and leaves -1 in the source, so the source's destructor
 * closes nothing.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace platform {

File::~File() { Close(); }

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

int File::OpenRead(const std::string& path) {
  Close();
  // Without waiting: opening a FIFO would wait for a writer (for ever, as
  // nobody writes). What is not a regular file is then refused.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno;
  struct stat st {};
  int err = 0;
  // The checks run on the opened descriptor rather than the path, so the file tested is the one
  // kept. O_NONBLOCK is cleared again for a regular file.
  if (::fstat(fd, &st) != 0)
    err = errno;
  else if (S_ISDIR(st.st_mode))
    err = EISDIR;
  else if (!S_ISREG(st.st_mode))
    err = kNotRegularFile;
  else if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    err = errno;
  // On any refusal the descriptor is closed here, so fd_ stays -1 from the Close above.
  if (err != 0) {
    ::close(fd);
    return err;
  }
  fd_ = fd;
  path_ = path;
  return 0;
}

int File::CreateReadWrite(const std::string& path) {
  Close();
  // O_TRUNC empties an existing file. Mode 0644, less the umask, applies only when the file is
  // created.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  fd_ = fd;
  path_ = path;
  return 0;
}

int File::OpenReadWrite(const std::string& path) {
  Close();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  fd_ = fd;
  path_ = path;
  return 0;
}

int File::CreateNew(const std::string& path) {
  Close();
  // With O_CREAT and O_EXCL, open fails with EEXIST when the name exists, and it does not follow a
  // symbolic link there.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  fd_ = fd;
  path_ = path;
  return 0;
}

void File::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
}

IoResult File::ReadAt(int64_t offset, std::span<uint8_t> buffer) const {
  if (fd_ < 0) return {0, EBADF};
  if (offset < 0) return {0, EINVAL};
  size_t done = 0;
  while (done < buffer.size()) {
    // Each pass asks for the rest of the buffer at offset + done. EINTR repeats the pass; any
    // other error returns the bytes done so far with its errno.
    ssize_t n = ::pread(fd_, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return {static_cast<int64_t>(done), errno};
    }
    if (n == 0) break;  // end of file
    done += static_cast<size_t>(n);
  }
  return {static_cast<int64_t>(done), 0};
}

IoResult File::WriteAt(int64_t offset, std::span<const uint8_t> bytes) const {
  if (fd_ < 0) return {0, EBADF};
  if (offset < 0) return {0, EINVAL};
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return {static_cast<int64_t>(done), errno};
    }
    // A write that transfers nothing would make this loop spin for ever, so it is reported as EIO.
    if (n == 0) return {static_cast<int64_t>(done), EIO};
    done += static_cast<size_t>(n);
  }
  return {static_cast<int64_t>(done), 0};
}

int File::Truncate(int64_t length) const {
  if (fd_ < 0) return EBADF;
  if (length < 0) return EINVAL;
  return ::ftruncate(fd_, static_cast<off_t>(length)) == 0 ? 0 : errno;
}

int64_t File::Length() const {
  if (fd_ < 0) return -1;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  // When equivalent fails, for example because one path does not exist yet, ec holds an error and
  // the paths are compared after weakly_canonical. That resolves the existing leading part of each
  // path and normalizes the rest lexically.
  if (std::filesystem::equivalent(a, b, ec)) return true;
  const auto ca = std::filesystem::weakly_canonical(a, ec);
  if (ec) return false;
  const auto cb = std::filesystem::weakly_canonical(b, ec);
  return !ec && ca == cb;
}

std::string ErrorText(int error) {
  char buf[256];
  // GNU strerror_r returns the message pointer.
  return std::string(::strerror_r(error, buf, sizeof buf));
}

}  // namespace platform

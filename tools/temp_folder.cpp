#include "temp_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace tools {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGPIPE, SIGHUP};

// Set before the handlers are installed, cleared before the folder goes;
// read by the handler only.
volatile sig_atomic_t g_folderFd = -1;
char g_folderPath[PATH_MAX];

// Removes every entry of the open folder; true when none is left.
bool EmptyFolder(int fd) {
  alignas(8) char buffer[4096];
  for (int pass = 0; pass < 64; ++pass) {
    if (lseek(fd, 0, SEEK_SET) != 0) return false;
    bool any = false;
    for (;;) {
      const ssize_t n = getdents64(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        unsigned short length = 0;
        std::memcpy(&length, buffer + at + offsetof(struct dirent64, d_reclen), sizeof length);
        if (length == 0 || at + length > n) return false;
        const char* name = buffer + at + offsetof(struct dirent64, d_name);
        const bool dots = name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
        if (!dots) {
          any = true;
          unlinkat(fd, name, 0);
        }
        at += length;
      }
    }
    if (!any) return true;
  }
  return false;
}

void RemoveOnSignal(int signal) {
  const int fd = g_folderFd;
  if (fd >= 0) {
    g_folderFd = -1;
    EmptyFolder(fd);
    close(fd);
    rmdir(g_folderPath);
  }
  // The signal ends the process as it would have without this handler.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(signal, &dfl, nullptr);
  raise(signal);
}

}  // namespace

bool TemporaryTaskFolder::Make() {
  if (!path_.empty()) return false;
  std::string pattern = (std::filesystem::temp_directory_path() / "kxd-inspect-XXXXXX").string();
  if (pattern.size() >= sizeof g_folderPath || mkdtemp(pattern.data()) == nullptr) return false;
  path_ = pattern;
  std::memcpy(g_folderPath, path_.c_str(), path_.size() + 1);
  g_folderFd = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct sigaction action {};
  action.sa_handler = RemoveOnSignal;
  sigemptyset(&action.sa_mask);
  for (int s : kSignals) sigaddset(&action.sa_mask, s);
  for (int s : kSignals) sigaction(s, &action, nullptr);
  return true;
}

TemporaryTaskFolder::~TemporaryTaskFolder() {
  if (path_.empty()) return;
  // Signals that come while the folder goes find nothing to do.
  sigset_t block, previous;
  sigemptyset(&block);
  for (int s : kSignals) sigaddset(&block, s);
  pthread_sigmask(SIG_BLOCK, &block, &previous);
  const int fd = g_folderFd;
  g_folderFd = -1;
  if (fd >= 0) close(fd);
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace tools

// The temporary task folder of a kxd-inspect run: made on demand, removed
// when the run ends, also when a signal ends it (SIGINT, SIGTERM, SIGPIPE,
// SIGHUP). One per process.
//
// The signal handler may only make async-signal-safe calls: the folder is
// opened when it is made, and the handler lists it with getdents64 on that
// descriptor, removes each entry with unlinkat and the folder with rmdir,
// then lets the signal end the process as it would have.
#pragma once

#include <string>

namespace tools {

class TemporaryTaskFolder {
 public:
  TemporaryTaskFolder() = default;
  ~TemporaryTaskFolder();
  TemporaryTaskFolder(const TemporaryTaskFolder&) = delete;
  TemporaryTaskFolder& operator=(const TemporaryTaskFolder&) = delete;

  // Makes a new folder "kxd-inspect-XXXXXX" in the temporary directory; false
  // when it cannot be made (or one is made already).
  bool Make();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace tools

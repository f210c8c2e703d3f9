// kxd-inspect probe FILE...
//   one line per file, tab-separated:
//   PATH  file_id=N  release=R  length=BYTES  name=DATABASE NAME
#include <cstdio>

#include "command_usage.h"
#include "engine/page.h"
#include "task_setup.h"

namespace tools {

// Files are probed in the order given, and each gives either one tab-separated line on standard
// output or one error line on standard error.
int ProbeCommand(const Args& files) {
  if (files.empty()) return UsageError(UsageOf("probe"));
  int rc = 0;
  for (const std::string& path : files) {
    engine::DataFileProbe probe;
    if (!engine::ProbeDataFile(path, probe)) {
      // A failed probe that still reports a positive length means the file opened but is shorter
      // than a data file; otherwise the open itself is reported as failed.
      if (probe.fileLength > 0)
        std::fprintf(stderr, "%s: file too short for a data file (%lld bytes, at least 81920 needed)\n", path.c_str(),
                     static_cast<long long>(probe.fileLength));
      else
        std::fprintf(stderr, "%s: cannot open the file\n", path.c_str());
      // A bad file sets exit status 1, but the loop goes on, so the remaining files are still
      // probed and printed.
      rc = 1;
      continue;
    }
    std::printf("%s\tfile_id=%u\trelease=%u\tlength=%lld\tname=%s\n", path.c_str(), probe.fileId, probe.releaseCode,
                static_cast<long long>(probe.fileLength), Field(probe.databaseName).c_str());
  }
  return rc;
}

}  // namespace tools

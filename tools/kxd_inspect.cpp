// kxd-inspect: runs the engine headless on data files.
//
//   kxd-inspect probe FILE...
//     one line per file, tab-separated:
//     PATH  file_id=N  release=R  length=BYTES  name=DATABASE NAME
//
// Errors go to standard error; the exit code is non-zero when any file failed.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/page.h"

namespace {

// A field of a tab-separated line: tab, CR and LF are escaped so that text
// from a damaged file cannot break the line format. Value fields escape the
// backslash too; names keep it, as database names are often Windows paths.
std::string Field(const std::string& text, bool escapeBackslash = false) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\':
        out += escapeBackslash ? "\\\\" : "\\";
        break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

int Usage() {
  std::fprintf(stderr,
               "usage: kxd-inspect probe FILE...\n");
  return 2;
}

int Probe(const std::vector<std::string>& files) {
  if (files.empty()) return Usage();
  int rc = 0;
  for (const std::string& path : files) {
    engine::DataFileProbe probe;
    if (!engine::ProbeDataFile(path, probe)) {
      if (probe.fileLength > 0)
        std::fprintf(stderr, "%s: file too short for a data file (%lld bytes, at least 81920 needed)\n", path.c_str(),
                     static_cast<long long>(probe.fileLength));
      else
        std::fprintf(stderr, "%s: cannot open the file\n", path.c_str());
      rc = 1;
      continue;
    }
    std::printf("%s\tfile_id=%u\trelease=%u\tlength=%lld\tname=%s\n", path.c_str(), probe.fileId, probe.releaseCode,
                static_cast<long long>(probe.fileLength), Field(probe.databaseName).c_str());
  }
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "probe") return Probe(args);
  std::fprintf(stderr, "kxd-inspect: unknown command '%s'\n", command.c_str());
  return Usage();
}

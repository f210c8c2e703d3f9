#include "support/tool_runner.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testing_support {

namespace {

// `mergeErrors`: standard error goes into `out` too; otherwise into `err`.
InspectOutput Run(const std::string& args, bool mergeErrors) {
  InspectOutput o;
  char errPath[] = "/tmp/kxd-inspect-err-XXXXXX";
  const int errFd = mkstemp(errPath);
  if (errFd < 0) return o;
  close(errFd);
  const std::string cmd =
      std::string(KXD_INSPECT_PATH) + " " + args + (mergeErrors ? std::string(" 2>&1") : " 2>" + std::string(errPath));
  FILE* p = popen(cmd.c_str(), "r");
  if (p) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) o.out.append(buf, n);
    const int status = pclose(p);
    o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::ifstream err(errPath, std::ios::binary);
  std::ostringstream text;
  text << err.rdbuf();
  o.err = text.str();
  unlink(errPath);
  return o;
}

}  // namespace

InspectOutput RunInspect(const std::string& args) { return Run(args, false); }
InspectOutput RunInspectWithErrors(const std::string& args) { return Run(args, true); }

}  // namespace testing_support

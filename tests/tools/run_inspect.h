// Runs the kxd-inspect tool for the tool tests and captures its output.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace testing_support {

struct InspectOutput {
  std::string out;
  int exitCode = -1;
};

// Runs kxd-inspect with `args` (already quoted for the shell); standard error
// is dropped.
inline InspectOutput RunInspect(const std::string& args) {
  InspectOutput o;
  std::string cmd = std::string(KXD_INSPECT_PATH) + " " + args + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return o;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) o.out.append(buf, n);
  int status = pclose(p);
  o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

}  // namespace testing_support

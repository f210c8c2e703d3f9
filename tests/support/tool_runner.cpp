#include "support/tool_runner.h"

#include <sys/wait.h>

#include <cstdio>

namespace testing_support {

namespace {

InspectOutput Run(const std::string& args, const char* errors) {
  InspectOutput o;
  const std::string cmd = std::string(KXD_INSPECT_PATH) + " " + args + errors;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return o;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) o.out.append(buf, n);
  const int status = pclose(p);
  o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

}  // namespace

InspectOutput RunInspect(const std::string& args) { return Run(args, " 2>/dev/null"); }
InspectOutput RunInspectWithErrors(const std::string& args) { return Run(args, " 2>&1"); }

}  // namespace testing_support

// Runs the kxd-inspect tool built with the tests and collects what it prints
// on standard output and on standard error, and its exit code.
#pragma once

#include <string>

namespace testing_support {

struct InspectOutput {
  std::string out;
  std::string err;
  int exitCode = -1;
};

// `args` is passed to the shell after the tool's path.
InspectOutput RunInspect(const std::string& args);
// The same with standard error collected into `out` as well
// (for refusal messages).
InspectOutput RunInspectWithErrors(const std::string& args);

inline std::string RunInspect(const std::string& args, int* exitCode) {
  InspectOutput o = RunInspect(args);
  *exitCode = o.exitCode;
  return o.out;
}

}  // namespace testing_support

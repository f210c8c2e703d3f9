// Runs the kxd-inspect tool built with the tests and collects how it ended
// and what it printed on standard output and on standard error.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct InspectOutput {
  std::string out;
  std::string err;
  // The exit status; -1 when the process did not exit (a signal ended it).
  int exitCode = -1;
  // The signal that ended the process (a crash, or the kill after
  // kInspectTimeLimitSeconds); 0 when it exited.
  int signal = 0;
};

// The exit status of a run that a sanitizer stopped (the runner sets it in
// the tool's sanitizer options), so that no report passes for a refusal.
constexpr int kSanitizerExitCode = 86;

// A run that takes longer than this is a hang: it is killed and reported
// with SIGKILL.
constexpr int kInspectTimeLimitSeconds = 300;

// `args` are shell words after the tool's path (quote paths with '...'). The
// shell execs the tool, so a crash shows as the tool's own signal and is
// never mistaken for an exit status.
InspectOutput RunInspect(const std::string& args);

// A signal for RunInspectAndSignal and when to send it.
struct SignalWhen {
  std::function<bool()> when;  // asked every few milliseconds while the tool runs
  int signal = 0;
};

// RunInspect, with the signals sent to the tool in order, each once its
// condition holds.
InspectOutput RunInspectAndSignal(const std::string& args, const std::vector<SignalWhen>& signals);

// Runs the tool once per element of `argsList`, several runs at a time (each
// run is a separate process on its own files, so they cannot disturb each
// other); the outputs come back in the order of `argsList`.
std::vector<InspectOutput> RunInspectEach(const std::vector<std::string>& argsList);

// RunInspectEach over the distinct elements of `argsList`: one run serves
// every element with the same arguments. The outputs by their arguments.
std::map<std::string, InspectOutput> RunInspectOnceEach(const std::vector<std::string>& argsList);

// The same with standard error appended to `out`, for tests that look for a
// line in either stream. A refusal test checks `err` of RunInspect instead.
InspectOutput RunInspectWithErrors(const std::string& args);

// Checks a refused request: the tool exited (no crash, no hang) with
// `exitCode`, printed nothing on standard output, and printed `err` on
// standard error: all of it, or only its start when `errIsStart` (the
// program's usage text, which grows with every command). Information lines
// ("信息: ...", such as those of opening a task) are not part of `err`.
void ExpectRefused(const InspectOutput& o, int exitCode, const std::string& err, bool errIsStart = false);

// The texts of the information lines ("信息: text") of standard error, in order.
std::vector<std::string> InfoLines(const std::string& err);
// The texts of the error lines ("错误: text") of standard error, in order.
std::vector<std::string> ErrorLines(const std::string& err);
// Standard error without its information lines.
std::string WithoutInfoLines(const std::string& err);

inline std::string RunInspect(const std::string& args, int* exitCode) {
  InspectOutput o = RunInspect(args);
  *exitCode = o.exitCode;
  return o.out;
}

}  // namespace testing_support

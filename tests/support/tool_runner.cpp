/*
 * Starts the inspect tool through a shell with its standard output and standard error on pipes and
 * the sanitizers' exit status added to its environment, reads both pipes until they close or the
 * time limit passes, and reports how the tool ended. RunInspect and RunInspectAndSignal share Run;
 * RunInspectEach spreads runs over a few threads that take indices from one shared counter, and
 * RunInspectOnceEach runs each distinct argument string once. The line helpers split standard
 * error into lines, which ExpectRefused and the prefix filters use.
 */
#include "support/tool_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

namespace testing_support {
namespace {

// Appends what is ready on `fd`; false at its end.
bool Drain(int fd, std::string& to) {
  char buf[4096];
  const ssize_t n = read(fd, buf, sizeof buf);
  if (n > 0) {
    to.append(buf, static_cast<size_t>(n));
    return true;
  }
  // An interrupted read keeps the pipe open for the next poll; end of file and any other read
  // error report the end, and the caller then closes the pipe.
  return n < 0 && errno == EINTR;
}

// The environment of the tool: ours, with the sanitizers' exit status set to
// kSanitizerExitCode (a later option overrides an earlier one).
std::vector<std::string> ToolEnvironment() {
  std::vector<std::string> env;
  bool seen[3] = {false, false, false};
  const char* const kOptions[3] = {"ASAN_OPTIONS=", "UBSAN_OPTIONS=", "LSAN_OPTIONS="};
  const std::string exitCode = "exitcode=" + std::to_string(kSanitizerExitCode);
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    for (int k = 0; k < 3; ++k) {
      // An existing ASAN_OPTIONS=a=1 becomes ASAN_OPTIONS=a=1:exitcode=86, so the tool's other
      // options stay and the exit status comes last; a variable not found is added on its own
      // below.
      if (entry.rfind(kOptions[k], 0) == 0) {
        entry += ":" + exitCode;
        seen[k] = true;
      }
    }
    env.push_back(entry);
  }
  for (int k = 0; k < 3; ++k)
    if (!seen[k]) env.push_back(kOptions[k] + exitCode);
  return env;
}

}  // namespace

namespace {

// RunInspect, with `signals` sent to the tool in order, each once its
// condition holds.
InspectOutput Run(const std::string& args, const std::vector<SignalWhen>& signals) {
  InspectOutput o;
  int outPipe[2];
  int errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) return o;
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]), close(outPipe[1]);
    return o;
  }
  const std::string command = "exec " + std::string(KXD_INSPECT_PATH) + " " + args;
  // The environment is built before fork, so the child only redirects descriptors and execs.
  const std::vector<std::string> env = ToolEnvironment();
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // The pipes are O_CLOEXEC, but dup2 gives the new descriptors no such flag, so standard output
    // and error survive the exec while the original pipe ends close.
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    const int devNull = open("/dev/null", O_RDONLY);
    // A tool that reads standard input sees its end at once instead of waiting.
    if (devNull >= 0) dup2(devNull, STDIN_FILENO);
    execle("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr), envp.data());
    // _exit keeps the child from running the parent's exit handlers after a failed exec.
    _exit(127);
  }
  // The parent's write ends must go, or the pipes would never reach their end and the loop would
  // run to the time limit.
  close(outPipe[1]);
  close(errPipe[1]);
  if (pid < 0) {
    close(outPipe[0]), close(errPipe[0]);
    return o;
  }
  // Both pipes are read as they fill, so a tool that writes much to one
  // never blocks while we wait on the other.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kInspectTimeLimitSeconds);
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&o.out, &o.err};
  int open = 2;
  bool killed = false;
  size_t sent = 0;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    // At most one signal goes per pass, so the next condition is asked no sooner than the
    // following poll.
    if (sent < signals.size() && signals[sent].when()) kill(pid, signals[sent++].signal);
    // While a signal is still to be sent, its condition is asked every few
    // milliseconds.
    const int wait = sent == signals.size() ? static_cast<int>(left.count())
                                            : static_cast<int>(std::min<int64_t>(left.count(), 5));
    const int ready = poll(fds, 2, wait);
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // A writer that closed with nothing left may raise only POLLHUP; Drain then reads 0 and the
      // pipe is closed.
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      if (!Drain(fds[i].fd, *sinks[i])) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& f : fds)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  // The child is always reaped, also after the kill, so no zombie remains.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // After a kill, an exit that happened first still leaves exitCode at -1.
  if (WIFEXITED(status) && !killed) {
    o.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    o.signal = WTERMSIG(status);
  }
  return o;
}

}  // namespace

InspectOutput RunInspect(const std::string& args) { return Run(args, {}); }

InspectOutput RunInspectAndSignal(const std::string& args, const std::vector<SignalWhen>& signals) {
  return Run(args, signals);
}

std::vector<InspectOutput> RunInspectEach(const std::vector<std::string>& argsList) {
  // A few at a time: ctest already runs test processes side by side.
  constexpr size_t kAtOnce = 4;
  std::vector<InspectOutput> outputs(argsList.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> runners;
  for (size_t t = 0; t < std::min(kAtOnce, argsList.size()); ++t) {
    runners.emplace_back([&] {
      // Each index is taken once from the shared counter, so every slot of outputs is written by
      // one thread and needs no lock.
      for (size_t i = next++; i < argsList.size(); i = next++) outputs[i] = RunInspect(argsList[i]);
    });
  }
  for (std::thread& t : runners) t.join();
  return outputs;
}

std::map<std::string, InspectOutput> RunInspectOnceEach(const std::vector<std::string>& argsList) {
  std::map<std::string, InspectOutput> runs;
  // The map drops duplicates; distinct follows the map's order, so outputs[i] belongs to
  // distinct[i].
  for (const std::string& args : argsList) runs[args];
  std::vector<std::string> distinct;
  for (const auto& [args, output] : runs) distinct.push_back(args);
  const std::vector<InspectOutput> outputs = RunInspectEach(distinct);
  for (size_t i = 0; i < distinct.size(); ++i) runs[distinct[i]] = outputs[i];
  return runs;
}

namespace {

constexpr std::string_view kInfoPrefix = "信息: ";
constexpr std::string_view kErrorPrefix = "错误: ";

// Calls `line` with each line of `text`, its LF included where it has one.
void ForEachLine(const std::string& text, const std::function<void(std::string_view)>& line) {
  for (size_t at = 0; at < text.size();) {
    // For "a\nb", the first pass gives "a\n" (end 1); the second finds no LF and ends at the last
    // character, giving "b".
    const size_t end = std::min(text.find('\n', at), text.size() - 1);
    line(std::string_view(text).substr(at, end + 1 - at));
    at = end + 1;
  }
}

// The texts of the lines of `err` that start with `prefix`.
std::vector<std::string> LinesAfter(const std::string& err, std::string_view prefix) {
  std::vector<std::string> lines;
  ForEachLine(err, [&](std::string_view l) {
    // The LF is removed before the prefix is compared and is not part of the returned text.
    if (!l.empty() && l.back() == '\n') l.remove_suffix(1);
    if (l.substr(0, prefix.size()) == prefix) lines.emplace_back(l.substr(prefix.size()));
  });
  return lines;
}

}  // namespace

std::vector<std::string> InfoLines(const std::string& err) { return LinesAfter(err, kInfoPrefix); }

std::vector<std::string> ErrorLines(const std::string& err) { return LinesAfter(err, kErrorPrefix); }

std::string WithoutInfoLines(const std::string& err) {
  std::string rest;
  ForEachLine(err, [&](std::string_view l) {
    // Kept lines keep their LF, so the rest reads as the original text without the information
    // lines.
    if (l.substr(0, kInfoPrefix.size()) != kInfoPrefix) rest.append(l);
  });
  return rest;
}

void ExpectRefused(const InspectOutput& o, int exitCode, const std::string& err, bool errIsStart) {
  EXPECT_EQ(o.signal, 0) << "ended by a signal; standard error:\n" << o.err;
  EXPECT_EQ(o.exitCode, exitCode) << o.err;
  EXPECT_EQ(o.out, "");
  const std::string said = WithoutInfoLines(o.err);
  if (errIsStart) {
    EXPECT_EQ(said.substr(0, err.size()), err) << o.err;
  } else {
    EXPECT_EQ(said, err);
  }
}

InspectOutput RunInspectWithErrors(const std::string& args) {
  InspectOutput o = RunInspect(args);
  // Standard error comes after all of standard output, not interleaved as the tool wrote them.
  o.out += o.err;
  return o;
}

}  // namespace testing_support

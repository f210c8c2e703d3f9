// main() of the test binaries.
//
// ctest runs one process per test suite (tests/cmake/suite_tests.cmake). A
// process whose selected cases were all skipped (real data files absent)
// exits with kSkipExitCode, which ctest shows as a skipped entry; a process
// with any failure keeps GoogleTest's failing exit code, so a skip never
// hides a failure.
//
// A test process ends only once it is its only thread, and then runs the
// leak check at once (platform/leak_check.h says why not at exit). The check
// stops every thread and scans its stack and thread-local storage; it must
// meet no thread in the middle of ending. Our own threads are joined; Qt's
// are not: QThread::wait returns once the thread's run has finished, before
// the thread itself has exited, and Qt starts detached threads (the pooled
// threads of QThreadPool, which image scaling uses and ~QApplication ends,
// one of them still exiting when main returns now and then; the file
// dialog's QFileInfoGatherer). So main waits until the kernel has seen every
// other thread exit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/leak_check.h"

namespace {

constexpr int kSkipExitCode = 77;  // KXD_SKIP_EXIT_CODE in suite_tests.cmake
// Threads that have not exited this long after the last case never will.
constexpr std::chrono::seconds kThreadEndGuard{20};

// The threads of this process but the calling one, as "name (id)".
std::vector<std::string> OtherThreads() {
  std::vector<std::string> threads;
  const std::string self = std::to_string(gettid());
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
       it.increment(error)) {
    const std::string id = it->path().filename().string();
    if (id == self) continue;
    std::string name;
    std::getline(std::ifstream(it->path() / "comm"), name);
    threads.push_back(name + " (" + id + ")");
  }
  return threads;
}

// Waits until the calling thread is the only one; false, with the threads
// left said on standard error, when they outlive the guard time.
bool WaitForOtherThreadsToExit() {
  const auto deadline = std::chrono::steady_clock::now() + kThreadEndGuard;
  std::vector<std::string> left = OtherThreads();
  while (!left.empty()) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::string names;
      for (const std::string& t : left) names += " " + t;
      std::fprintf(stderr, "threads still running after the tests ended:%s\n", names.c_str());
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    left = OtherThreads();
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  if (!WaitForOtherThreadsToExit()) return 1;
  platform::RunLeakCheckNow();
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  if (rc == 0 && unit.skipped_test_count() > 0 && unit.successful_test_count() == 0) return kSkipExitCode;
  return rc;
}

// kxd-inspect's temporary task folder goes also when a signal ends the run:
// the tool is started with its output on a pipe that the test does not read
// past the first line, so the run is still writing when the signal comes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/page_builder.h"

namespace {

// Starts kxd-inspect with `args`, TMPDIR set to `tmp` and standard output on
// a pipe; returns the pid and the pipe's read end.
pid_t Start(const std::vector<std::string>& args, const std::string& tmp, int& out) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    setenv("TMPDIR", tmp.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(KXD_INSPECT_PATH));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(KXD_INSPECT_PATH, argv.data());
    _exit(127);
  }
  close(fds[1]);
  out = fds[0];
  return pid;
}

// Reads until the first line end: the task is open by then.
bool ReadFirstLine(int fd) {
  char c;
  while (read(fd, &c, 1) == 1)
    if (c == '\n') return true;
  return false;
}

TEST(TemporaryTaskFolderTest, GoesWhenASignalEndsTheRun) {
  const std::string root = testing_support::TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  // Over a megabyte of rows: far more than a pipe holds.
  const std::vector<std::string> args = {"rows", "--version", "2012",
                                         root + "/sql2012-adventureworkslt/AdventureWorksLT2012_Data.mdf", "--",
                                         "SalesLT.Product"};
  for (int signal : {SIGINT, SIGTERM, SIGPIPE}) {
    SCOPED_TRACE(strsignal(signal));
    testing_support::TempDir tmp;
    int out = -1;
    const pid_t pid = Start(args, tmp.path(), out);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(ReadFirstLine(out));
    EXPECT_FALSE(std::filesystem::is_empty(tmp.path())) << "the run's task folder is there meanwhile";
    if (signal == SIGPIPE)
      close(out);  // the run's next write finds no reader
    else
      kill(pid, signal);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (signal != SIGPIPE) close(out);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended by itself first";
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << "the task folder is left behind";
  }
}

}  // namespace

// Closing the window ends the program whatever is running: the program as
// main() runs it (CTarveshApp::Run), in a child process of its own.
//
// A worker that never tests the stop flag (one stuck in a call) would keep
// the window's destruction waiting; the process must end anyway, with the
// event loop's exit code, soon after the close. With nothing running, Run
// returns normally.
#include <gtest/gtest.h>

#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "shell/app.h"
#include "shell/main_frame.h"
#include "support/page_builder.h"

namespace {

// What the child exits with when Run returns instead of ending the process.
constexpr int kRunReturned = 40;

// Starts the program with the update check off, starts `job` (if any) as a
// worker of the window, closes the window and runs the event loop with a
// grace of `grace`; exits with kRunReturned when Run returns.
void RunProgramAndClose(const std::string& configHome, bool stuckWorker, std::chrono::milliseconds grace) {
  setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
  static int argc = 1;
  static char name[] = "kxd";
  static char* argv[] = {name, nullptr};
  shell::CTarveshApp app(argc, argv);
  if (!app.InitInstance()) std::exit(kRunReturned + 1);
  // The settings are read; a child ended at once leaves no folder behind.
  std::filesystem::remove_all(configHome);
  shell::CMainFrame& frame = *app.mainFrame();
  if (stuckWorker) {
    // Stands for a worker inside a call that never returns to test the stop
    // flag; long past any grace.
    frame.StartJob("kxd-stuck", [] { std::this_thread::sleep_for(std::chrono::minutes(2)); });
  }
  QTimer::singleShot(0, &frame, [&frame] { frame.close(); });
  std::exit(app.Run(grace) == 0 ? kRunReturned : kRunReturned + 2);
}

class CloseProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The child runs this binary again for the one test, so that it makes
    // the only application object of its process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::filesystem::create_directories(dir.File("kxd"));
    std::ofstream(dir.File("kxd/kxd.conf")) << "update_check = off\n";
  }
  testing_support::TempDir dir;
};

TEST_F(CloseProgramTest, AWorkerThatIgnoresTheStopDoesNotHoldTheProgram) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EXIT(RunProgramAndClose(dir.path(), true, std::chrono::milliseconds(200)), testing::ExitedWithCode(0),
              "still running");
  // A hang guard, far below the stuck worker's two minutes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST_F(CloseProgramTest, WithNothingRunningRunReturnsTheLoopsCode) {
  EXPECT_EXIT(RunProgramAndClose(dir.path(), false, shell::CTarveshApp::kCloseGrace),
              testing::ExitedWithCode(kRunReturned), "");
}

}  // namespace

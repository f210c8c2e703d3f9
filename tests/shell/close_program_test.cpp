// Closing the window ends the program whatever is running: the program as
// main() runs it (CTarveshApp::Run), in a child process of its own.
//
// A worker that never tests the stop flag (one stuck in a call) would keep
// the window's destruction waiting; the process must end anyway, with the
// event loop's exit code, soon after the close. With nothing running, Run
// returns normally.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/leak_check.h"
#include "platform/text.h"
#include "shell/app.h"
#include "shell/main_frame.h"
#include "shell/xf_record_dlg.h"
#include "shell_fixture.h"
#include "support/odbc_test_env.h"
#include "support/tds_responder.h"
#include "support/page_builder.h"

namespace {

// What the child exits with when Run returns instead of ending the process.
constexpr int kRunReturned = 40;

// Ends the child with `code` as every test program ends: the leak check first
// (tests/test_main.cpp).
[[noreturn]] void EndChild(int code) {
  platform::RunLeakCheckNow();
  std::exit(code);
}

// Starts the program as main() does, with the settings in `configHome`. The
// application is never destroyed: the child ends with std::exit.
shell::CTarveshApp& StartProgram(const std::string& configHome) {
  setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
  static int argc = 1;
  static char name[] = "kxd";
  static char* argv[] = {name, nullptr};
  static shell::CTarveshApp* app = new shell::CTarveshApp(argc, argv);
  if (!app->InitInstance()) EndChild(kRunReturned + 1);
  // The settings are read; a child ended at once leaves no folder behind.
  std::filesystem::remove_all(configHome);
  return *app;
}

// Starts the program with the update check off, starts `job` (if any) as a
// worker of the window, closes the window and runs the event loop with a
// grace of `grace`; exits with kRunReturned when Run returns.
void RunProgramAndClose(const std::string& configHome, bool stuckWorker, std::chrono::milliseconds grace) {
  shell::CTarveshApp& app = StartProgram(configHome);
  shell::CMainFrame& frame = *app.mainFrame();
  if (stuckWorker) {
    // Stands for a worker inside a call that never returns to test the stop
    // flag; long past any grace.
    frame.StartJob("kxd-stuck", [] { std::this_thread::sleep_for(std::chrono::minutes(2)); });
  }
  QTimer::singleShot(0, &frame, [&frame] { frame.close(); });
  EndChild(app.Run(grace) == 0 ? kRunReturned : kRunReturned + 2);
}

// Starts the program, lists the tables of a live database through the repair
// dialog (which prepares it), closes the window and runs the event loop with
// the program's grace, which the server's answers to the restore outlast
// (its last statement is sent after the grace). Returns kRunReturned when
// Run returned and the server received the whole restore, another code
// otherwise; the server's threads are joined by then.
int ListLiveTablesAndClose(const std::string& configHome) {
  using testing_support::TdsResponder;
  using CT = TdsResponder::ColType;
  testing_support::UseTestOdbcConfig();
  TdsResponder responder;
  responder.Script("DATABASEPROPERTYEX", {TdsResponder::Rows({{"recovery", CT::NVarChar}}, {{std::string("FULL")}})});
  responder.Script("SERVERPROPERTY", {TdsResponder::Rows({{"version", CT::NVarChar}}, {{std::string("16.0.1000.6")}})});
  responder.Script("from sysobjects where xtype='U'",
                   {TdsResponder::Rows({{"name", CT::NVarChar}, {"uid", CT::SmallInt}}, {{std::string("Orders"), int64_t{1}}})});
  // The restore's statements, the two before the last together slower than
  // the grace. (The grace itself is the program's: the window is destroyed
  // within it after the restore, which on a busy machine takes more than a
  // tenth of a second.)
  constexpr std::chrono::milliseconds kAnswer = shell::CTarveshApp::kCloseGrace * 2 / 3;
  for (const char* restore : {"SET RECOVERY FULL", "CHECK CONSTRAINT ALL", "ENABLE TRIGGER ALL"})
    responder.Script(restore, TdsResponder::Reply{{TdsResponder::Done()}, false, kAnswer});

  shell::CTarveshApp& app = StartProgram(configHome);
  shell::CMainFrame& frame = *app.mainFrame();
  frame.liveServer().connection.drivers.driver = testing_support::FreeTdsDriverPath();
  engine::ObjectInfo orders;
  orders.type = engine::kUserTable;
  orders.name = platform::Utf8ToUtf16Le("Orders");
  frame.task().objects.push_back(std::move(orders));
  frame.OnCommand(32783);
  auto* dlg = frame.findChild<shell::CXFRecordDlg*>();
  if (dlg == nullptr) return kRunReturned + 3;
  dlg->serverBox()->setEditText(QString::fromStdString(responder.ServerText()));
  dlg->authBox()->setCurrentIndex(1);
  dlg->databaseBox()->setEditText("sales");
  dlg->userEdit()->setText("sa");
  dlg->passwordEdit()->setText("S3cret");
  dlg->findChild<QPushButton*>("1060")->click();
  if (!shell_test::PumpUntil([&] { return !dlg->busy(); }) || dlg->tableList()->rowCount() != 1)
    return kRunReturned + 4;

  responder.ClearRequests();
  QTimer::singleShot(0, &frame, [&frame] { frame.close(); });
  const int code = app.Run(shell::CTarveshApp::kCloseGrace);
  const std::vector<std::string> restored = {"ALTER DATABASE [sales] SET RECOVERY FULL", "USE [sales]",
                                             "EXEC sp_MSForEachTable 'Alter TABLE ? CHECK CONSTRAINT ALL'",
                                             "EXEC sp_MSForEachTable 'Alter TABLE ? ENABLE TRIGGER ALL'"};
  if (responder.Statements() != restored) return kRunReturned + 5;
  return code == 0 ? kRunReturned : kRunReturned + 2;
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

// A prepared live database gets its recovery model, checks and triggers back
// before the program ends, however long the server takes.
TEST_F(CloseProgramTest, ALiveTargetIsGivenBackBeforeTheProgramEnds) {
  if (testing_support::FreeTdsDriverPath().empty()) GTEST_SKIP() << "the FreeTDS ODBC driver is not installed";
  EXPECT_EXIT(EndChild(ListLiveTablesAndClose(dir.path())), testing::ExitedWithCode(kRunReturned), "");
}

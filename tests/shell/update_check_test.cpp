// The update check against a local HTTP server on 127.0.0.1: the results of
// one download, the second location after a failed first one, the timeout,
// and the start-up flow of the main window (busy flag, dialog).
#include <QLineEdit>
#include <QPushButton>
#include <chrono>
#include <string>

#include "resources/commands.h"
#include "shell/update_check.h"
#include "shell/update_dlg.h"
#include "shell_fixture.h"
#include "support/local_http_server.h"

namespace {

using namespace std::chrono_literals;
using shell::UpdateResult;
using testing_support::HttpResponse;
using testing_support::LocalHttpServer;

// The path added after every location to reach its version file; Serve and every expected request
// path below are built on it, so changing it moves all of them.
constexpr const char* kFilePath = "/kxduv/vetz.zip";
// A well-formed version file body: version 1097, an eight-character tag, then the values 1 and 2;
// the start-up tests count 1097 as newer than the running version, which the dialog shows as
// 1.096.
const std::string kNewer = "1097 ABCDEFGH 1 2";

// Leaves every other response field at its default, so each case changes only status,
// announcedLength, omitLength or hang as it needs.
HttpResponse File(std::string body) {
  HttpResponse r;
  r.body = std::move(body);
  return r;
}

// Each test gets its own LocalHttpServer, and the start-up tests reuse it through the subclass
// below.
class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell_test::App();
    // Every case talks to this server, so a server that failed to start stops the test here
    // instead of failing each expectation later.
    ASSERT_TRUE(server.ok());
  }
  // Location `name` on the server; its version file is at /NAME/kxduv/vetz.zip.
  std::string Location(const std::string& name) const { return server.BaseUrl() + "/" + name; }
  // Registers the response for location `name`; for example, "x" serves the path
  // /x/kxduv/vetz.zip.
  void Serve(const std::string& name, HttpResponse response) {
    server.Serve("/" + name + kFilePath, std::move(response));
  }
  // Builds an enabled config whose two locations point at this server, with an empty name giving
  // an empty location; the connection state is fixed to Connected so CheckForUpdate does not end
  // early with NotConnected.
  shell::UpdateCheckConfig Config(const std::string& first, const std::string& second,
                                  std::chrono::milliseconds timeout = 20s) const {
    shell::UpdateCheckConfig config;
    config.enabled = true;
    config.locations = {first.empty() ? "" : Location(first), second.empty() ? "" : Location(second)};
    config.timeout = timeout;
    config.connectedState = [] { return shell::ConnectedState::Connected; };
    return config;
  }
  std::vector<std::string> RequestedPaths() const {
    std::vector<std::string> paths;
    for (const auto& r : server.Requests()) paths.push_back(r.path);
    return paths;
  }

  LocalHttpServer server;
};

TEST_F(UpdateCheckTest, OneDownloadGivesTheResultOfWhatTheServerSent) {
  HttpResponse notFound;
  notFound.status = 404;
  HttpResponse serverError = File(kNewer);
  serverError.status = 500;
  HttpResponse cutShort = File("1097 ABCDEFGH");
  cutShort.announcedLength = 40;
  // 5000 bytes with its length announced: rejected as BadLength from the announced length alone,
  // since it is over the 1023-byte limit.
  HttpResponse announcedTooLong = File(std::string(5000, '1'));
  // 2000 bytes with no announced length: the limit can only be seen while the body is read, and
  // the result is still BadLength.
  HttpResponse unannouncedTooLong = File(std::string(2000, '1'));
  unannouncedTooLong.omitLength = true;
  HttpResponse unannounced = File(kNewer);
  unannounced.omitLength = true;
  struct Case {
    const char* name;
    HttpResponse response;
    UpdateResult want;
  };
  const Case cases[] = {
      {"a good file", File(kNewer), UpdateResult::Ok},
      {"a good file without a length", unannounced, UpdateResult::Ok},
      {"404", notFound, UpdateResult::BadStatus},
      {"500 with a good body", serverError, UpdateResult::BadStatus},
      {"11 bytes", File("1097 ABCDEF"), UpdateResult::BadLength},
      {"body shorter than its announced length", cutShort, UpdateResult::ShortBody},
      {"5000 bytes announced", announcedTooLong, UpdateResult::BadLength},
      {"2000 bytes not announced", unannouncedTooLong, UpdateResult::BadLength},
      {"no blank", File("1097ABCDEFGH12"), UpdateResult::NoBlank},
      {"tag of 7 characters", File("1097 ABCDEFG 1 2"), UpdateResult::BadTag},
  };
  // All cases use location "x", so the request log holds every case's requests in order.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Serve("x", c.response);
    shell::UpdateInfo info;
    // The download takes an absolute steady_clock deadline, not a timeout; here each call gets 20
    // s from its own start.
    EXPECT_EQ(shell::DownloadUpdateInfo(Location("x"), info, std::chrono::steady_clock::now() + 20s), c.want);
    if (c.want == UpdateResult::Ok) {
      EXPECT_EQ(info.version, 1097);
      EXPECT_EQ(info.values, (std::vector<int32_t>{1, 2}));
    }
  }
  // Qt sends a request again when the server closed a kept-alive connection
  // under it, so a case may be asked for twice; none is left out.
  const auto requests = server.Requests();
  // At least one request per case, not exactly one, because of the retries described above.
  ASSERT_GE(requests.size(), std::size(cases));
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/x/kxduv/vetz.zip");
  // Only the first request is checked for method, path and user agent; the others differ only by
  // case.
  EXPECT_EQ(requests[0].userAgent, "Session");
}

// Three ways a location fails before any usable response, and one deadline that has already
// passed.
TEST_F(UpdateCheckTest, ALocationThatCannotBeReachedOrUsedFails) {
  shell::UpdateInfo info;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  std::string closedPort;
  {
    LocalHttpServer gone;  // its port is closed once it has stopped
    closedPort = gone.BaseUrl();
  }
  // Nothing listens on the closed port, which gives OpenFailed; a non-HTTP scheme or an address
  // without a host gives InternetError instead.
  EXPECT_EQ(shell::DownloadUpdateInfo(closedPort, info, deadline), UpdateResult::OpenFailed);
  EXPECT_EQ(shell::DownloadUpdateInfo("ftp://127.0.0.1", info, deadline), UpdateResult::InternetError);
  EXPECT_EQ(shell::DownloadUpdateInfo("http://", info, deadline), UpdateResult::InternetError);
  // A deadline already passed asks nothing.
  Serve("x", File(kNewer));
  EXPECT_EQ(shell::DownloadUpdateInfo(Location("x"), info, std::chrono::steady_clock::now()),
            UpdateResult::OpenFailed);
  // The fixture server saw no request, so the passed deadline is refused before any connection is
  // made.
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(UpdateCheckTest, TheSecondLocationIsAskedWhenTheFirstFails) {
  HttpResponse notFound;
  notFound.status = 404;
  HttpResponse hang;
  hang.hang = true;
  struct Case {
    const char* name;
    HttpResponse first;
    HttpResponse second;
    std::chrono::milliseconds timeout;
    UpdateResult want;
    size_t requests;
  };
  // `requests` is the exact number the server must see: a good first file means the second
  // location is never asked.
  const Case cases[] = {
      {"good first file, second not asked", File(kNewer), File("1000 ABCDEFGH"), 20s, UpdateResult::Ok, 1},
      {"404, then a good file", notFound, File(kNewer), 20s, UpdateResult::Ok, 2},
      {"11 bytes, then a good file", File("1097 ABCDEF"), File(kNewer), 20s, UpdateResult::Ok, 2},
      {"two failures give the second one's result", File("1097 ABCDEF"), notFound, 20s, UpdateResult::BadStatus,
       2},
      // The first location may use half of the time; the second then has its turn.
      {"a first host that never answers", hang, File(kNewer), 2s, UpdateResult::Ok, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server per case, so each case's request count starts at zero.
    LocalHttpServer own;
    ASSERT_TRUE(own.ok());
    own.Serve(std::string("/a") + kFilePath, c.first);
    own.Serve(std::string("/b") + kFilePath, c.second);
    // Empty names give empty locations, which the next line replaces; only the case's timeout is
    // kept from Config.
    shell::UpdateCheckConfig config = Config("", "", c.timeout);
    config.locations = {own.BaseUrl() + "/a", own.BaseUrl() + "/b"};
    shell::UpdateInfo info;
    EXPECT_EQ(shell::CheckForUpdate(config, info), c.want);
    if (c.want == UpdateResult::Ok) {
      EXPECT_EQ(info.version, 1097);
    }
    const auto requests = own.Requests();
    ASSERT_EQ(requests.size(), c.requests);
    EXPECT_EQ(requests[0].path, "/a/kxduv/vetz.zip");
    if (c.requests == 2) {
      EXPECT_EQ(requests[1].path, "/b/kxduv/vetz.zip");
    }
  }
}

// Both NotConnected and Unknown stop the check before any request.
TEST_F(UpdateCheckTest, NothingIsAskedWithoutAConnection) {
  Serve("a", File(kNewer));
  for (auto state : {shell::ConnectedState::NotConnected, shell::ConnectedState::Unknown}) {
    // Both locations are valid and served, so only the connection state can keep the check from
    // asking.
    shell::UpdateCheckConfig config = Config("a", "a");
    config.connectedState = [state] { return state; };
    shell::UpdateInfo info;
    EXPECT_EQ(shell::CheckForUpdate(config, info), UpdateResult::NotConnected);
  }
  EXPECT_TRUE(server.Requests().empty());
}

// --- the start-up worker of the main window --------------------------------

class StartupUpdateTest : public UpdateCheckTest {
 protected:
  // Destroying the frame joins its start-up worker, so the worker ends here while the fixture's
  // server still exists.
  void TearDown() override { frame.reset(); }
  void StartFrame(shell::UpdateCheckConfig config) {
    // Building the window with this config starts the start-up update check; the tests drive that
    // check only through the config.
    frame = std::make_unique<shell::CMainFrame>(nullptr, std::move(config));
  }
  // Waits until the start-up worker has ended and everything it posted to
  // the window has been handled.
  void WaitForStartup() {
    // Waiting for the busy flag to clear is not enough on its own: the dialog is opened by what
    // the worker posted, and processEvents handles that.
    ASSERT_TRUE(shell_test::PumpUntil([&] { return !frame->IsBusy(); }));
    QCoreApplication::processEvents();
  }
  std::unique_ptr<shell::CMainFrame> frame;
};

TEST_F(StartupUpdateTest, ANewerVersionOpensTheDialogAndTheBusyFlagDoesNotWaitForIt) {
  HttpResponse notFound;
  notFound.status = 404;
  // The first location fails and the second has the newer file, so the dialog also shows that the
  // second location is used.
  Serve("a", notFound);
  Serve("b", File(kNewer));
  StartFrame(Config("a", "b"));
  WaitForStartup();
  shell::CUpdateDlg* dialog = frame->updateDlg();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(dialog->isModal());
  EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(dialog->objectName().toStdString(), "147");
  EXPECT_EQ(dialog->windowTitle().toStdString(), "版本升级");
  const auto* current = dialog->findChild<QLineEdit*>("1051");
  const auto* latest = dialog->findChild<QLineEdit*>("1052");
  const auto* button = dialog->findChild<QPushButton*>("1056");
  ASSERT_TRUE(current && latest && button);
  // The current version is shown with the same formatting as the latest, one point after the first
  // digit.
  EXPECT_EQ(current->text().toStdString(), "1.096");
  EXPECT_EQ(latest->text().toStdString(), "1.097");
  EXPECT_TRUE(current->isReadOnly());
  EXPECT_TRUE(latest->isReadOnly());
  EXPECT_EQ(button->text().toStdString(), "进入下载页面");
  EXPECT_TRUE(button->isDefault());
  EXPECT_EQ(frame->logList()->rowCount(), 0);  // the check writes no log line
}

// A bad file fails at both locations and gives two requests; the same or an older version is still
// a valid file, so the second location is not asked; switched off asks nothing.
TEST_F(StartupUpdateTest, NoDialogForTheSameOrAnOlderVersionOrWhenSwitchedOff) {
  struct Case {
    const char* name;
    std::string body;
    bool enabled;
    size_t requests;
  };
  const Case cases[] = {
      {"the same version", "1096 ABCDEFGH", true, 1},
      {"an older version", "1000 ABCDEFGH", true, 1},
      {"a bad file", "1097 ABCDEFG 1", true, 2},
      {"switched off", kNewer, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalHttpServer own;
    ASSERT_TRUE(own.ok());
    own.Serve(std::string("/a") + kFilePath, File(c.body));
    shell::UpdateCheckConfig config = Config("", "");
    // Both locations are the same path, so a second request after a failed first still lands on /a
    // and is counted.
    config.locations = {own.BaseUrl() + "/a", own.BaseUrl() + "/a"};
    config.enabled = c.enabled;
    StartFrame(config);
    WaitForStartup();
    EXPECT_EQ(frame->updateDlg(), nullptr);
    EXPECT_EQ(frame->findChild<shell::CUpdateDlg*>(), nullptr);
    EXPECT_EQ(own.Requests().size(), c.requests);
    // Reset inside the loop, so each frame's worker is joined before its server `own` is destroyed
    // at the end of the iteration.
    frame.reset();
  }
}

TEST_F(StartupUpdateTest, AServerThatNeverAnswersHoldsTheBusyFlagOnlyUntilTheTimeout) {
  HttpResponse hang;
  hang.hang = true;
  Serve("a", hang);
  // The second location is empty, so after the one-second timeout nothing else is tried.
  StartFrame(Config("a", "", 1s));
  // Waiting for the hung request first makes the following wait cover the timeout itself.
  ASSERT_TRUE(server.WaitForRequests(1));
  WaitForStartup();
  EXPECT_EQ(frame->updateDlg(), nullptr);
}

TEST_F(StartupUpdateTest, ANewTaskDuringTheCheckIsRefusedAndClosingTheWindowEndsTheCheck) {
  HttpResponse hang;
  hang.hang = true;
  Serve("a", hang);
  Serve("b", hang);
  // A timeout far longer than any guard below: only the cancel can end it.
  StartFrame(Config("a", "b", 600s));
  ASSERT_TRUE(server.WaitForRequests(1));
  // The start-up check keeps the window busy while the request hangs.
  EXPECT_TRUE(frame->IsBusy());
  // A new task while busy is refused and writes exactly one log row; the test checks that row's
  // second column.
  frame->OnCommand(resources::kCmdNewTask);
  ASSERT_EQ(frame->logList()->rowCount(), 1);
  EXPECT_EQ(frame->logList()->item(0, 1)->text().toStdString(), "请等待其他任务完成...");
  const auto start = std::chrono::steady_clock::now();
  frame.reset();  // joins the start-up worker
  // Well under the 600 s timeout, which shows that destroying the window cancels the hung download
  // instead of waiting it out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  EXPECT_EQ(server.Requests().size(), 1u);  // the second location was never asked
}

}  // namespace

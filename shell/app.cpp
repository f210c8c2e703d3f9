#include "shell/app.h"

#include <QLibraryInfo>
#include <QtGlobal>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/settings.h"
#include "platform/text.h"
#include "resources/strings.h"

namespace shell {
namespace {

// Ends the process with `code` unless it is destroyed within `grace` of its
// construction. Its thread ends the process, or is woken and joined by the
// destructor: no thread of the program is left ending on its own when the
// program itself ends.
class ProcessDeadline {
 public:
  ProcessDeadline(std::chrono::milliseconds grace, int code)
      : thread_([this, grace, code] {
          std::unique_lock lock(mutex_);
          if (changed_.wait_for(lock, grace, [&] { return met_; })) return;
          qWarning("a worker was still running %lld ms after the window closed; ending the program",
                   static_cast<long long>(grace.count()));
          std::fflush(nullptr);
          std::_Exit(code);
        }) {}
  ~ProcessDeadline() {
    {
      std::lock_guard lock(mutex_);
      met_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  ProcessDeadline(const ProcessDeadline&) = delete;
  ProcessDeadline& operator=(const ProcessDeadline&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool met_ = false;
  std::thread thread_;  // last: it starts once the members above exist
};

}  // namespace

void ApplyStartupSettings(const platform::Settings& settings) {
  if (const std::string warning = platform::ApplyAnsiCodePageSetting(settings); !warning.empty())
    qWarning("%s", warning.c_str());
}

std::unique_ptr<QTranslator> InstallQtTranslations(const QLocale& locale, const QString& folder) {
  auto translator = std::make_unique<QTranslator>();
  const QString from = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
  // "qtbase" holds the texts of the widgets' dialogs and standard buttons.
  if (!translator->load(locale, "qtbase", "_", from) || !QCoreApplication::installTranslator(translator.get()))
    return nullptr;
  return translator;
}

CTarveshApp::CTarveshApp(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName("kxd");
  setApplicationVersion("10.96");
  // The window's own texts are Chinese whatever the locale; Qt's dialogs
  // follow the user's language, as the system's own dialogs do.
  qtTranslator_ = InstallQtTranslations(QLocale::system());
}

// The main window (and with it every worker) goes before the application.
CTarveshApp::~CTarveshApp() { mainFrame_.reset(); }

int CTarveshApp::Run(std::chrono::milliseconds grace) {
  const int code = exec();
  // Closing the window asked every job to stop; destroying it waits for them
  // (a job tests the stop flag at least once per megabyte it reads), but no
  // longer than the grace. A repair dialog's live target is given back first,
  // whatever that takes: ending the program in the middle would leave the
  // database in SIMPLE recovery with its checks and triggers off (its
  // statements are cancelled, and a dead server fails within the login
  // timeout).
  if (mainFrame_) {
    mainFrame_->BeginShutdown();
    mainFrame_->EndRepairDialogs();
  }
  const ProcessDeadline deadline(grace, code);
  mainFrame_.reset();
  return code;
}

bool CTarveshApp::InitInstance() {
  platform::Settings settings;
  settings.Load(platform::Settings::DefaultPath());
  ApplyStartupSettings(settings);

  mainFrame_ = std::make_unique<CMainFrame>(nullptr, UpdateConfigFromSettings(settings));
  mainFrame_->setWindowTitle(QString::fromUtf8(resources::kProductName) + ' ' +
                             QString::fromUtf8(resources::kProductVersion));
  mainFrame_->show();
  return true;
}

}  // namespace shell

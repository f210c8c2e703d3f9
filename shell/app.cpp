#include "shell/app.h"

#include <iconv.h>

#include <QtGlobal>
#include <string>

#include "platform/settings.h"
#include "platform/text.h"
#include "resources/strings.h"

namespace shell {
namespace {

constexpr const char* kDefaultCodePage = "CP936";

bool CodePageKnown(const std::string& name) {
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

}  // namespace

void ApplyStartupSettings(const platform::Settings& settings) {
  std::string codePage = settings.Get("ansi_code_page", kDefaultCodePage);
  if (codePage.empty()) {
    codePage = kDefaultCodePage;
  } else if (!CodePageKnown(codePage)) {
    qWarning("ansi_code_page \"%s\" is not a known code page; using %s", codePage.c_str(), kDefaultCodePage);
    codePage = kDefaultCodePage;
  }
  platform::SetAnsiCodePage(codePage);
}

CTarveshApp::CTarveshApp(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName("kxd");
  setApplicationVersion("10.96");
}

// The main window (and with it every worker) goes before the application.
CTarveshApp::~CTarveshApp() { mainFrame_.reset(); }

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

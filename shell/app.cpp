#include "shell/app.h"

#include "platform/settings.h"
#include "platform/text.h"
#include "resources/strings.h"

namespace shell {

CTarveshApp::CTarveshApp(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName("kxd");
  setApplicationVersion("10.96");
}

// The main window (and with it every worker) goes before the application.
CTarveshApp::~CTarveshApp() { mainFrame_.reset(); }

bool CTarveshApp::InitInstance() {
  platform::Settings settings;
  settings.Load(platform::Settings::DefaultPath());
  platform::SetAnsiCodePage(settings.Get("ansi_code_page", "CP936"));

  mainFrame_ = std::make_unique<CMainFrame>();
  mainFrame_->setWindowTitle(QString::fromUtf8(resources::kProductName) + ' ' +
                             QString::fromUtf8(resources::kProductVersion));
  mainFrame_->show();
  return true;
}

}  // namespace shell

// CTarveshApp: the application object. InitInstance reads the user's
// settings, makes the main window, gives it its title and shows it; the
// caller then runs the event loop.
#pragma once

#include <QApplication>
#include <memory>

#include "shell/main_frame.h"

namespace platform {
class Settings;
}

namespace shell {

// Applies the start-up settings of the settings file: the code page of ANSI
// text ("ansi_code_page", default CP936; a name iconv does not know keeps
// the default).
void ApplyStartupSettings(const platform::Settings& settings);

class CTarveshApp : public QApplication {
  Q_OBJECT

 public:
  CTarveshApp(int& argc, char** argv);
  ~CTarveshApp() override;

  // False when the program should end at once.
  bool InitInstance();
  CMainFrame* mainFrame() const { return mainFrame_.get(); }

 private:
  std::unique_ptr<CMainFrame> mainFrame_;
};

}  // namespace shell

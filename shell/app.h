// CTarveshApp: the application object. It speaks Qt's own dialog texts in
// the user's language from the start; InitInstance reads the user's
// settings, makes the main window, gives it its title and shows it; Run then
// runs the event loop until the window is closed.
#pragma once

#include <QApplication>
#include <QLocale>
#include <QString>
#include <QTranslator>
#include <chrono>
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

// Qt's own texts (the file dialogs, the message boxes' standard buttons) in
// the language of `locale`: loads Qt's translation of them from `folder`
// (Qt's translations folder by default, filled by the distribution's
// translation package) and installs it in the running application. Null when
// there is none for the locale (English, C, or the files are absent): Qt's
// English texts stay. Destroying the translator uninstalls it.
std::unique_ptr<QTranslator> InstallQtTranslations(const QLocale& locale, const QString& folder = {});

class CTarveshApp : public QApplication {
  Q_OBJECT

 public:
  CTarveshApp(int& argc, char** argv);
  ~CTarveshApp() override;

  // False when the program should end at once.
  bool InitInstance();
  // Runs the event loop until the window is closed, then ends the window and
  // its workers, which closing has told to stop. Closing ends the program
  // whatever is running: a worker that has not ended `grace` after the loop
  // does not hold it, the process then ends at once with the loop's exit
  // code (the data files are only read, and nothing is saved at the end).
  // Otherwise returns that code.
  int Run(std::chrono::milliseconds grace = kCloseGrace);

  static constexpr std::chrono::milliseconds kCloseGrace{1500};
  CMainFrame* mainFrame() const { return mainFrame_.get(); }

 private:
  std::unique_ptr<QTranslator> qtTranslator_;
  std::unique_ptr<CMainFrame> mainFrame_;
};

}  // namespace shell

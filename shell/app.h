// CTarveshApp: the application object. InitInstance reads the user's
// settings, makes the main window, gives it its title and shows it; the
// caller then runs the event loop.
#pragma once

#include <QApplication>
#include <memory>

#include "shell/main_frame.h"

namespace shell {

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

// Shared set-up of the shell tests: one QApplication for the test binary and
// a main window per test, with helpers to wait for its workers.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QThread>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "shell/main_frame.h"

namespace shell_test {

// Owns the one QApplication and destroys it when the tests have ended,
// before the process exits: left to static destruction at exit, Qt frees its
// font caches too late for the leak check once QtNetwork is loaded.
class AppEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { app.reset(); }
  static inline std::unique_ptr<QApplication> app;
};
inline ::testing::Environment* const kAppEnvironment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "kxd_shell_tests";
  static char* argv[] = {name, nullptr};
  if (!AppEnvironment::app) AppEnvironment::app = std::make_unique<QApplication>(argc, argv);
  return *AppEnvironment::app;
}

// Runs the event loop until `done` holds; false after a generous guard time
// (a hang, not a speed measure).
inline bool PumpUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

// Runs `fn` on the modal dialog the next command opens, once its event loop
// runs (a command that shows a modal dialog returns only when it closes).
inline void OnNextModalDialog(std::function<void(QDialog&)> fn) {
  QTimer::singleShot(0, [fn = std::move(fn)] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) fn(*dialog);
  });
}

// Answers the folder browser the next command opens with `answer`, and sets
// `answered`; anything else that opens is a failure, and is rejected.
inline void OnNextFolderBrowser(std::function<void(QFileDialog&)> answer, bool& answered) {
  answered = false;
  OnNextModalDialog([answer = std::move(answer), &answered](QDialog& d) {
    auto* browser = qobject_cast<QFileDialog*>(&d);
    if (browser == nullptr) {
      ADD_FAILURE() << "no folder browser";
      d.reject();
      return;
    }
    answered = true;
    answer(*browser);
  });
}

// The answer of a user who chooses `folder` in the browser.
inline std::function<void(QFileDialog&)> ChooseFolder(std::string folder) {
  return [folder = std::move(folder)](QFileDialog& d) {
    d.selectFile(QString::fromStdString(folder));
    static_cast<QDialog&>(d).accept();
  };
}

// The least height of `text` wrapped in a cell `width` wide of `view`: the
// item's margins off the width, lines broken at blanks (a cell also breaks a
// word longer than its line, which takes more lines still).
inline int WrappedHeight(const QAbstractItemView& view, int width, const QString& text) {
  const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
  return view.fontMetrics().boundingRect(QRect(0, 0, width - 2 * margin, 1 << 24), Qt::TextWordWrap, text).height();
}

// Prepares the window's task as the new-task dialog leaves it: one data file
// (file id 1) of `version`, the work files in `folder`.
inline void PrepareWindowTask(shell::CMainFrame& frame, const std::string& folder, const std::string& dataFile,
                              int version) {
  engine::CTaskContext& task = frame.task();
  task.taskFolder = folder;
  task.InitTaskFiles();
  task.versionCode = version;
  task.dataFiles.resize(1);
  task.dataFiles[0].path = dataFile;
  task.dataFiles[0].fileId = 1;
}

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    frame = std::make_unique<shell::CMainFrame>();
    // The start-up worker holds the busy flag only briefly.
    ASSERT_TRUE(PumpUntil([&] { return !frame->IsBusy(); }));
    QCoreApplication::processEvents();
  }
  void TearDown() override { frame.reset(); }

  std::string LogCell(int row, int column) const {
    const QTableWidgetItem* item = frame->logList()->item(row, column);
    return item == nullptr ? std::string("<none>") : item->text().toStdString();
  }
  int LogRows() const { return frame->logList()->rowCount(); }

  std::unique_ptr<shell::CMainFrame> frame;
};

}  // namespace shell_test

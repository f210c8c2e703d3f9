// CXFRecordDlg: the repair dialog 146 "数据库修复". The user names a live SQL
// Server, a login and a database; "获取用户表" connects, prepares the database
// and lists its user tables with check boxes; "修复结构" repairs the structure
// of the ticked tables against the rebuilt catalog, "删除所有记录" empties them
// (after a confirmation naming the database and the number of tables).
//
// The jobs themselves are server/ code; this dialog turns clicks into jobs
// and puts their results into its controls.
//
// States: idle (busy 0) or busy (one worker running). The busy flag is set
// here, on the GUI thread, before the worker starts, and cleared by the
// worker at its end. While busy, the job buttons and drop-downs are refused
// with the wait text, the list's commands that reorder or re-tick rows are
// disabled, and closing only asks the job to stop. A repair or delete job
// works on the rows that were ticked when it started.
//
// The connection is the main window's one LiveConnection; a dialog claims it
// with its first job and keeps it until it ends, so two repair dialogs
// never use it at once.
//
// Every way out of the dialog (Esc, the close button or the window menu's
// close, the main window closing) takes one path, EndDialog then
// GiveBackTarget: whatever runs is asked to stop and its statement is
// cancelled; what the preparation changed (the recovery model read before,
// the checks and triggers) is given back, over a fresh connection when the
// old one broke; kxd.dbg is closed; the connection is released. Closed by
// the user while a job runs, the dialog stays open until the job has ended
// (closing it again then ends it); idle, it gives the target back on its
// worker and then deletes itself. Destroyed with the main window, it waits
// for its worker and gives the target back at once.
//
// The server and database boxes show typical names whole, and each popup is
// as wide as its longest entry. Names that come from a worker (browsed
// servers, the databases) refresh a popup that is open.
//
// Threads: widgets on the GUI thread only; workers reach them through the
// main window's RunOnGui and send lines through its status channel. The stop
// flag and busy flag are atomics.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QMenu>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/catalog.h"
#include "server/connection_params.h"
#include "server/live_target.h"
#include "server/table_jobs.h"

class QLineEdit;
class QPushButton;
class QTableWidget;

namespace shell {

class CMainFrame;

// A combo box that says when its list is about to open, wide enough for a
// name of kVisibleNameChars characters, whose popup is as wide as its
// longest entry.
class CDropDownCombo : public QComboBox {
  Q_OBJECT

 public:
  static constexpr int kVisibleNameChars = 30;

  explicit CDropDownCombo(QWidget* parent = nullptr);
  void showPopup() override;
  void hidePopup() override;
  // Adds the texts at their sorted places (the box is sorted). A popup that
  // is open, or that was asked for while the box had no entry (a popup
  // without entries does not open), is shown with them.
  void AddSorted(const std::vector<std::string>& texts);
  void AddSorted(const QString& text);

 signals:
  void aboutToDropDown();

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private:
  // The popup's width for the entries now (at least the box's).
  int PopupWidth() const;
  void OpenPopup();

  // Asked for while there was nothing to show; dropped when the popup
  // shows, is closed, or the box loses the focus.
  bool popupWanted_ = false;
};

// What the main window keeps for the repair dialogs.
struct LiveServerState {
  server::LiveConnection connection;
  // The last login that passed a job button's check; never with a password.
  server::ConnectionParams savedLogin;
  // Server names read by ReadLastConnectServers.
  std::vector<std::string> serverNames;
};

class CXFRecordDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CXFRecordDlg(CMainFrame& frame);
  ~CXFRecordDlg() override;

  // Buttons and commands (GUI thread).
  void OnGetUserTables();
  void OnRepairStructure();
  void OnDeleteRecords();
  void OnStop();
  void OnAuthChange(int index);
  void OnServerDropDown();
  void OnDatabaseDropDown();
  void OnCheckAll();
  void OnUncheckAll();
  void OnSortByName();
  void OnSortByStatus();
  // Asks for a file and exports the list to it.
  void OnExportResults();
  // Writes the list to `path`; false (and the message box) when it cannot be created.
  bool ExportResults(const std::string& path);
  // The list's popup for a click at `pos` (viewport coordinates); nothing
  // beside the rows.
  std::unique_ptr<QMenu> MakeListMenu(const QPoint& pos);

  // Esc: the same way out as closing the window.
  void reject() override;

  bool busy() const { return busy_.load() != 0; }
  QTableWidget* tableList() const { return list_; }
  CDropDownCombo* serverBox() const { return serverBox_; }
  CDropDownCombo* databaseBox() const { return databaseBox_; }
  QComboBox* authBox() const { return authBox_; }
  QLineEdit* userEdit() const { return userEdit_; }
  QLineEdit* passwordEdit() const { return passwordEdit_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  enum class Job { Connect, Repair, Delete };

  // Reads the controls into login_; with `withDatabase` the database too.
  void ReadLogin(bool withDatabase);
  bool LoginValid(bool withDatabase) const;
  bool RefuseIfBusy();
  bool ClaimConnection();
  void StartJob(Job job);
  // Starts `work` on the dialog's worker with the busy flag set.
  void StartWorker(std::function<void()> work);
  void SetListCommandsEnabled(bool enabled);
  // The ticked rows now: (row, table).
  std::vector<std::pair<int, server::LiveTable>> TickedRows() const;
  void SortBy(int column, bool lowerCase);

  void ConnectAndListTables(server::ConnectionParams login);
  void RunRowsJob(Job job, std::vector<std::pair<int, server::LiveTable>> rows,
                  std::shared_ptr<const engine::ObjectList> catalog);
  // Fills the server box: the configured servers at once, browsed ones by
  // the worker.
  void FillServerBox();
  // GUI thread: stops the job and cancels its statement; closes kxd.dbg
  // when no job of the main window can be using the task's work files.
  void EndDialog();
  // Worker or destructor: gives back what the preparation changed and
  // releases the connection.
  void GiveBackTarget();

  CMainFrame& frame_;
  LiveServerState& state_;
  CDropDownCombo* serverBox_ = nullptr;    // 1103
  QComboBox* authBox_ = nullptr;           // 1107
  CDropDownCombo* databaseBox_ = nullptr;  // 1111
  QLineEdit* userEdit_ = nullptr;          // 1049
  QLineEdit* passwordEdit_ = nullptr;      // 1050
  QTableWidget* list_ = nullptr;           // 1054
  QPushButton* getTablesButton_ = nullptr; // 1060
  QPushButton* repairButton_ = nullptr;    // 1058
  QPushButton* deleteButton_ = nullptr;    // 1043
  QPushButton* stopButton_ = nullptr;      // 1044

  std::atomic<int32_t> stop_{0};
  std::atomic<int32_t> busy_{0};
  bool serverListDone_ = false;
  bool closing_ = false;
  server::ConnectionParams login_;
  std::thread worker_;
};

}  // namespace shell

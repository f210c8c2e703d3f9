// CMainFrame: the main window. It owns the one task context, the status
// channel's receiving end, the docking panes (task information, object tree,
// log), the toolbar, the status bar with its progress bar, and every worker
// thread of the window.
//
// Threads:
// - Widgets are touched on the GUI thread only. A worker reaches the window
//   through Send (a status line) or RunOnGui (anything else it must have done
//   there); both block the worker until the GUI thread has done it.
// - The busy flag is the number of running jobs (atomic); "busy" means at
//   least one job started with StartJob has not ended. It is raised on the
//   GUI thread before the worker starts, so a command handled between the
//   start and the worker's first step finds it set.
// - Every worker is a std::thread owned here. Closing the window releases any
//   worker waiting in a send (later sends are dropped), asks the task to
//   stop, and the destructor joins every worker before the task context goes.
// - The start-up worker runs the update check while it holds the busy flag;
//   the check ends within its timeout (or at once when the window closes),
//   and the update dialog is shown afterwards on the GUI thread, so the flag
//   never waits for the user.
// - The task settings the engine reads are changed only while no job runs;
//   settings stored during a job are applied when the last job ends.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/status.h"
#include "engine/task_context.h"
#include "shell/gui_call.h"
#include "shell/update_check.h"
#include "shell/update_dlg.h"

class QDockWidget;
class QMenu;
class QPoint;
class QProgressBar;
class QTableWidget;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace shell {

class CLdfViewDlg;
class CLogList;
class CTarveshView;
class CTaskInfoDlg;
struct LiveServerState;

// The ten category items of the object tree, in the order of the skeleton.
enum class TreeCategory : int {
  UserTables = 0,  // 用户表
  EmptyTables,     // 空表
  SystemTables,    // 系统表
  HiddenObjects,   // 隐藏对象
  DamagedTables,   // 损坏表
  Views,           // 用户视图
  Procedures,      // 存储过程
  Triggers,        // 触发器
  Functions,       // 自定义函数
  UserTypes,       // 自定义类型
};
inline constexpr int kTreeCategoryCount = 10;

class CMainFrame : public QMainWindow, public engine::StatusSink {
  Q_OBJECT

 public:
  // `update` configures the start-up worker's update check; the default one
  // checks nothing.
  explicit CMainFrame(QWidget* parent = nullptr, UpdateCheckConfig update = {});
  ~CMainFrame() override;

  // --- status channel ------------------------------------------------------
  // Any thread: shows the line and returns when it has been handled.
  void Send(engine::TaskStatus status) override;
  void SendInfo(std::string text);
  void SendError(std::string text);
  // Any thread: runs `fn` on the GUI thread and returns when it has run;
  // false (not run) once the window is closing.
  bool RunOnGui(const std::function<void()>& fn);
  // GUI thread: the handler of one status line.
  void OnTaskStatus(const engine::TaskStatus& status);

  // --- commands (GUI thread) -----------------------------------------------
  void OnCommand(int id);
  void OnClearLog();
  // Object tree: a new current item (selection), and a changed item (its
  // check box).
  void OnTreeSelChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
  void OnTreeItemChanged(QTreeWidgetItem* item, int column);
  // Right click at `pos` (tree viewport coordinates): selects the item and
  // shows the popup menu 156 for it.
  void OnTreeRightClick(const QPoint& pos);
  // Popup menu 156 for a tree item, its items greyed by what the item is;
  // null for the root and the two group items.
  std::unique_ptr<QMenu> MakeDeviceMenu(QTreeWidgetItem* item);
  void OnExportLog();
  // What ExportLog gave.
  enum class LogExport { kWritten, kCreateFailed, kWriteFailed };
  // Writes the log pane to `path` (UTF-16LE, BOM, "Title\tContent" lines).
  // kCreateFailed: the file cannot be created (nothing said; the command
  // shows its message box). kWriteFailed: a write failed (a full disk): an
  // error line names the file and the reason, as the .info export's does.
  LogExport ExportLog(const std::string& path);
  // "kxd " followed by the local time as "%Y-%m-%d %H-%M-%S".
  static std::string MakeLogFileName();
  static std::string MakeLogFileName(std::time_t when);

  // --- jobs ------------------------------------------------------------------
  // GUI thread: raises the busy flag and runs `job` on a new worker that holds
  // a JobScope of the task; the flag drops when the job returns. False (job
  // not started) once the window is closing.
  bool StartJob(std::string name, std::function<void()> job);
  bool IsBusy() const { return runningJobs_.load() > 0; }
  // GUI thread: when busy, sends the wait text as an error line and returns true.
  bool RefuseIfBusy();
  // Releases waiting senders and asks the task to stop; later sends are dropped.
  void BeginShutdown();
  // Ends the repair dialogs: their workers are cancelled and joined and each
  // gives its prepared target database back (recovery model, checks and
  // triggers). Before the program may be ended, as that needs the server.
  void EndRepairDialogs();

  // --- settings (GUI thread) ---------------------------------------------------
  // The settings as the settings dialog shows them (stored but not yet
  // applied ones included).
  engine::TaskSettings CurrentSettings() const;
  void StoreSettings(const engine::TaskSettings& settings);
  int32_t shutDownFlag() const { return shutDownFlag_; }
  void setShutDownFlag(int32_t flag) { shutDownFlag_ = flag; }

  // --- parts of the window ---------------------------------------------------
  engine::CTaskContext& task() { return task_; }
  // The live-server connection and login of the repair dialogs.
  LiveServerState& liveServer() { return *liveServer_; }
  CTarveshView* view() const { return view_; }
  CTaskInfoDlg* taskInfoDlg() const { return taskInfoDlg_; }
  QTreeWidget* objectTree() const { return objectTree_; }
  QTreeWidgetItem* treeRoot() const { return treeItems_[0]; }
  QTreeWidgetItem* dataGroupItem() const { return treeItems_[1]; }
  QTreeWidgetItem* managementGroupItem() const { return treeItems_[2]; }
  QTreeWidgetItem* categoryItem(TreeCategory c) const { return treeItems_[3 + static_cast<int>(c)]; }
  QTableWidget* logList() const;
  // Calls of workers (status sends among them) waiting for the GUI thread.
  size_t waitingGuiCalls() const { return calls_.waitingCalls(); }
  int nextLogRow() const { return nextLogRow_; }
  QProgressBar* progressBar() const { return progressBar_; }
  QDockWidget* taskPane() const { return taskPane_; }
  QDockWidget* devicePane() const { return devicePane_; }
  QDockWidget* logPane() const { return logPane_; }
  QToolBar* toolBar() const { return toolBar_; }
  // The update dialog while it is open; null otherwise.
  CUpdateDlg* updateDlg() const { return updateDlg_; }
  // The log dialog once the log-parse command has shown it; null before.
  CLdfViewDlg* logDialog() const { return logDialog_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  struct Job {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };

  void CreateMenu();
  void SetupToolbar();
  void CreateStatusBar();
  void CreateDockingBars();
  void BuildTreeSkeleton();
  void PlaceWindow();
  void StartupThread();
  // GUI thread: shows the update dialog for a newer version `latest`.
  void ShowUpdateDlg(int32_t latest);
  void InsertLogRow(const char* title, const std::string& content);
  void TogglePane(QDockWidget* pane);
  void ApplyPendingSettings();
  void ReapFinishedJobs();
  void JoinAllJobs();

  engine::CTaskContext task_;
  GuiCallQueue calls_;

  QProgressBar* progressBar_ = nullptr;
  QToolBar* toolBar_ = nullptr;
  QDockWidget* taskPane_ = nullptr;
  QDockWidget* devicePane_ = nullptr;
  QDockWidget* logPane_ = nullptr;
  CTaskInfoDlg* taskInfoDlg_ = nullptr;
  QTreeWidget* objectTree_ = nullptr;
  CLogList* logList_ = nullptr;
  CTarveshView* view_ = nullptr;
  // Root, the two groups, then the ten categories.
  QTreeWidgetItem* treeItems_[3 + kTreeCategoryCount] = {};

  UpdateCheckConfig updateConfig_;
  UpdateCancel updateCancel_;
  QPointer<CUpdateDlg> updateDlg_;
  CLdfViewDlg* logDialog_ = nullptr;  // a child of the window, made on first use

  int nextLogRow_ = 0;
  int32_t shutDownFlag_ = 0;
  std::optional<engine::TaskSettings> pendingSettings_;

  std::atomic<int> runningJobs_{0};
  std::vector<Job> jobs_;
  std::unique_ptr<LiveServerState> liveServer_;
};

}  // namespace shell

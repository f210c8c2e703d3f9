/*
 * Builds the main window: a menu and toolbar whose actions all feed OnCommand, a status-bar
 * progress bar, the central view and three dock panes (task info, the object tree, the log list).
 * Workers are started with StartJob, which counts running jobs and keeps their threads until they
 * are reaped or joined; settings stored while jobs run wait in pendingSettings_ until the count
 * falls to zero. Workers report through Send and its helpers, which pass each status to
 * OnTaskStatus through calls_; OnTaskStatus routes it to the progress bar, the log list, the task
 * pane or the view. Shutdown closes calls_, cancels the update check and requests a stop; the
 * destructor then ends repair dialogs and joins every thread.
 */
#include "shell/main_frame.h"

#include <pthread.h>

#include <QAction>
#include <QCloseEvent>
#include <QDockWidget>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyleOptionProgressBar>
#include <QStylePainter>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <array>
#include <limits>

#include "platform/number_format.h"
#include "platform/settings.h"
#include "platform/utf16_text_file.h"
#include "recovery/engine_factory.h"
#include "resources/commands.h"
#include "resources/icons.h"
#include "resources/strings.h"
#include "shell/ioinfo_dlg.h"
#include "shell/kxd_dlg.h"
#include "shell/ldf_view_dlg.h"
#include "shell/object_tree.h"
#include "shell/set_dlg.h"
#include "shell/shut_down_dlg.h"
#include "shell/tarvesh_view.h"
#include "shell/xf_record_dlg.h"
#include "shell/task_info_dlg.h"

namespace shell {
namespace {

// Control ids of the window.
constexpr int kIdProgressBar = 28989;
constexpr int kIdObjectTree = 28980;
constexpr int kIdLogList = 28981;
constexpr int kIdTaskPane = 28985;
constexpr int kIdDevicePane = 28986;
constexpr int kIdLogPane = 28988;
constexpr int kIdMenu = 128;
constexpr int kIdToolbar = 128;

constexpr int kToolButtonWidth = 65;
constexpr int kToolButtonHeight = 55;

// Resource texts are UTF-8, so they are converted here rather than read as Latin-1.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
// Widgets and actions take their numeric id as object name, so they can be looked up by id.
QString IdName(int id) { return QString::number(id); }

// Values outside int saturate: 5000000000 becomes 2147483647, and anything below INT_MIN becomes
// INT_MIN.
int ClampToInt(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A progress bar whose empty range (0 to 0) shows an empty bar instead of
// Qt's endless "busy" animation.
class CProgressBar : public QProgressBar {
 public:
  using QProgressBar::QProgressBar;

 protected:
  // Paints the bar itself so the range check below can be applied first.
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    // A range of 0 to 0 is drawn as 0 to 1 at position 0, which is an empty bar with no animation.
    if (option.minimum == option.maximum) {
      option.maximum = option.minimum + 1;
      option.progress = option.minimum;
    }
    painter.drawControl(QStyle::CE_ProgressBar, option);
  }
};

// Entry i is the text of category i; the first kDataCategoryCount entries go under the data group,
// the rest under the management group.
const char* const kCategoryTexts[kTreeCategoryCount] = {
    "用户表", "空表", "系统表", "隐藏对象", "损坏表", "用户视图", "存储过程", "触发器", "自定义函数", "自定义类型",
};
constexpr int kDataCategoryCount = 5;

// Pixel widths; the content width holds only until resizeEvent fits it to the pane.
constexpr int kLogTitleWidth = 100;
constexpr int kLogContentWidth = 800;

}  // namespace

// The log list. Every line is read whole in the pane: Content takes the rest
// of the pane's width, and a line longer than that wraps in a taller row.
class CLogList : public QTableWidget {
 public:
  // Column 0 is the title, column 1 the content.
  explicit CLogList(QWidget* parent) : QTableWidget(0, 2, parent) {
    setWordWrap(true);
    // Rows of changing heights must not switch the scroll bar on and off,
    // which would change the width they are fitted to.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setColumnWidth(0, kLogTitleWidth);
    setColumnWidth(1, kLogContentWidth);  // until the list is laid out in its pane
    // Last-section stretching is off because resizeEvent sets the content width itself.
    horizontalHeader()->setStretchLastSection(false);
  }

  // Gives a row the height its wrapped lines need (one line at the least).
  void FitRow(int row) { setRowHeight(row, std::max(verticalHeader()->defaultSectionSize(), sizeHintForRow(row))); }

 protected:
  // Fits column 1 to the viewport after the base class has resized it.
  void resizeEvent(QResizeEvent* event) override {
    QTableWidget::resizeEvent(event);
    // Viewport 900 wide with title width 100 gives content 800; a viewport narrower than the title
    // gives 0.
    const int content = std::max(0, viewport()->width() - columnWidth(0));
    // An unchanged width skips the refit, which would otherwise touch every row on each resize.
    if (content == columnWidth(1)) return;
    setColumnWidth(1, content);
    // A new width changes where lines wrap, so every row's height is computed again.
    for (int row = 0; row < rowCount(); ++row) FitRow(row);
  }
};

// StartJob runs before any widget exists; this holds because the start-up worker touches only the
// task and the update settings, and its GUI work is queued until the event loop runs.
CMainFrame::CMainFrame(QWidget* parent, UpdateCheckConfig update)
    : QMainWindow(parent), calls_(this), updateConfig_(std::move(update)) {
  setObjectName("CMainFrame");
  setWindowTitle(Q(resources::kProductName));

  // Put the settings defaults into the task before any job can read them.
  // There is no drive C: here; side files go to the home folder by default.
  engine::TaskSettings settings = engine::TaskSettings::Defaults();
  settings.dataPath = platform::HomeDirectory();
  task_.settings = settings;
  task_.SetNotify(this);
  task_.SetEngineFactory(recovery::MakeCatalogEngine);
  task_.ClearStop();
  // liveServer_ must exist before the block below fills in its driver settings.
  liveServer_ = std::make_unique<LiveServerState>();
  {
    platform::Settings file;
    file.Load(platform::Settings::DefaultPath());
    // Driver settings come from the default settings file at start-up.
    liveServer_->connection.drivers = server::DriverSettings::FromSettings(file);
  }

  // The start-up worker holds the busy flag from here on.
  StartJob("kxd-startup", [this] { StartupThread(); });

  CreateMenu();
  SetupToolbar();
  CreateStatusBar();
  setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks);
  view_ = new CTarveshView(*this);
  setCentralWidget(view_);
  CreateDockingBars();
  PlaceWindow();
}

// The order matters: new GUI calls are refused and a stop is requested first, so joining cannot
// wait on a worker blocked on the GUI.
CMainFrame::~CMainFrame() {
  BeginShutdown();
  // Repair dialogs end their workers and give their target back while the
  // task and the connection still exist.
  EndRepairDialogs();
  JoinAllJobs();
  // The notify target is cleared only after every worker has been joined.
  task_.SetNotify(nullptr);
}

QTableWidget* CMainFrame::logList() const { return logList_; }

// ---------------------------------------------------------------------------
// Window construction

void CMainFrame::CreateMenu() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(IdName(kIdMenu));
  for (const resources::Menu& m : resources::MainMenu()) {
    QMenu* menu = bar->addMenu(Q(m.caption));
    for (const resources::MenuItem& item : m.items) {
      // Each action carries its command id as object name and data; triggering it calls OnCommand
      // with that id.
      QAction* action = menu->addAction(Q(item.caption));
      action->setObjectName(IdName(item.id));
      action->setData(item.id);
      const int id = item.id;
      connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
      if (item.separatorAfter) menu->addSeparator();
    }
  }
}

void CMainFrame::SetupToolbar() {
  toolBar_ = new QToolBar(this);
  toolBar_->setObjectName(IdName(kIdToolbar));
  toolBar_->setWindowTitle(Q(resources::kProductName));
  toolBar_->setAllowedAreas(Qt::TopToolBarArea);
  toolBar_->setMovable(true);
  toolBar_->setIconSize(QSize(32, 32));
  toolBar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  for (const resources::ToolbarButton& b : resources::MainToolbar()) {
    // Toolbar actions route through OnCommand exactly as menu items do.
    QAction* action = new QAction(resources::ToolbarIcon(b.id), Q(b.caption), toolBar_);
    action->setData(b.id);
    action->setToolTip(Q(b.caption));
    const int id = b.id;
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    toolBar_->addAction(action);
    // The button widget may be absent; when present it gets a fixed 65 by 55 size.
    if (QWidget* button = toolBar_->widgetForAction(action)) button->setFixedSize(kToolButtonWidth, kToolButtonHeight);
  }
  addToolBar(Qt::TopToolBarArea, toolBar_);
}

void CMainFrame::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  progressBar_ = new CProgressBar(bar);
  progressBar_->setObjectName(IdName(kIdProgressBar));
  // Range 0 to 100 at 0 until a worker sends its own range.
  progressBar_->setRange(0, 100);
  progressBar_->setValue(0);
  progressBar_->setTextVisible(false);
  // A permanent widget with stretch covers the whole bar and is never hidden
  // by a passing status message.
  bar->addPermanentWidget(progressBar_, 1);
}

// Task pane on top, device tree left or right, log list at the bottom; all three can be closed,
// moved and floated.
void CMainFrame::CreateDockingBars() {
  const QDockWidget::DockWidgetFeatures features =
      QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable;

  taskPane_ = new QDockWidget(Q(resources::kTaskPaneTitle), this);
  taskPane_->setObjectName(IdName(kIdTaskPane));
  taskPane_->setFeatures(features);
  taskPane_->setAllowedAreas(Qt::TopDockWidgetArea);
  taskInfoDlg_ = new CTaskInfoDlg(taskPane_);
  taskPane_->setWidget(taskInfoDlg_);
  addDockWidget(Qt::TopDockWidgetArea, taskPane_);

  devicePane_ = new QDockWidget(Q(resources::kDevicePaneTitle), this);
  devicePane_->setObjectName(IdName(kIdDevicePane));
  devicePane_->setFeatures(features);
  devicePane_->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
  objectTree_ = new QTreeWidget(devicePane_);
  objectTree_->setObjectName(IdName(kIdObjectTree));
  objectTree_->setHeaderHidden(true);
  objectTree_->setRootIsDecorated(true);
  objectTree_->setColumnCount(1);
  devicePane_->setWidget(objectTree_);
  addDockWidget(Qt::LeftDockWidgetArea, devicePane_);
  // The skeleton is built before the signals are connected, so its setCheckState calls never reach
  // OnTreeItemChanged.
  BuildTreeSkeleton();
  connect(objectTree_, &QTreeWidget::currentItemChanged, this, &CMainFrame::OnTreeSelChanged);
  connect(objectTree_, &QTreeWidget::itemChanged, this, &CMainFrame::OnTreeItemChanged);
  objectTree_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(objectTree_, &QTreeWidget::customContextMenuRequested, this, &CMainFrame::OnTreeRightClick);

  logPane_ = new QDockWidget(Q(resources::kLogPaneTitle), this);
  logPane_->setObjectName(IdName(kIdLogPane));
  logPane_->setFeatures(features);
  logPane_->setAllowedAreas(Qt::BottomDockWidgetArea);
  logList_ = new CLogList(logPane_);
  logList_->setObjectName(IdName(kIdLogList));
  logList_->setHorizontalHeaderLabels({Q(resources::kLogColumnTitle), Q(resources::kLogColumnContent)});
  logList_->setShowGrid(true);
  logList_->setSelectionBehavior(QAbstractItemView::SelectRows);
  logList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  logList_->verticalHeader()->hide();
  // One text line plus 6 pixels; FitRow never makes a row shorter than this.
  logList_->verticalHeader()->setDefaultSectionSize(logList_->fontMetrics().height() + 6);
  logList_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  logPane_->setWidget(logList_);
  addDockWidget(Qt::BottomDockWidgetArea, logPane_);

  // Initial heights of the task and log panes, then the width of the device pane.
  resizeDocks({taskPane_, logPane_}, {70, 100}, Qt::Vertical);
  resizeDocks({devicePane_}, {500}, Qt::Horizontal);
}

// treeItems_ holds the root at 0, the data group at 1, the management group at 2 and category i at
// 3 + i.
void CMainFrame::BuildTreeSkeleton() {
  auto makeItem = [](QTreeWidgetItem* parent, const char* text) {
    auto* item = new QTreeWidgetItem(parent, {Q(text)});
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    return item;
  };
  auto* root = new QTreeWidgetItem(objectTree_, {Q(resources::kProductName)});
  root->setFlags(root->flags() | Qt::ItemIsUserCheckable);
  root->setCheckState(0, Qt::Unchecked);
  treeItems_[0] = root;
  treeItems_[1] = makeItem(root, resources::kTreeDataGroup);
  treeItems_[2] = makeItem(root, resources::kTreeManagementGroup);
  for (int i = 0; i < kTreeCategoryCount; ++i) {
    treeItems_[3 + i] = makeItem(i < kDataCategoryCount ? treeItems_[1] : treeItems_[2], kCategoryTexts[i]);
  }
  // Only the root and the two groups start expanded; category items start collapsed.
  for (int i = 0; i < 3; ++i) treeItems_[i]->setExpanded(true);
}

// Insets the window by a twentieth of the available area on each side: 1920 by 1080 gives x 96, y
// 54 and a size of 1728 by 972. With no screen the default geometry is kept.
void CMainFrame::PlaceWindow() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const int x = area.width() / 20;
  const int y = area.height() / 20;
  setGeometry(area.x() + x, area.y() + y, area.width() - 2 * x, area.height() - 2 * y);
}

// ---------------------------------------------------------------------------
// Start-up worker

void CMainFrame::StartupThread() {
  // The check runs only when it is enabled and has a location; updateCancel_ lets shutdown
  // interrupt it.
  if (updateConfig_.enabled && updateConfig_.HasLocation()) {
    UpdateInfo info;
    const UpdateResult result = CheckForUpdate(updateConfig_, info, &updateCancel_);
    // Every failure of the check is silent. The dialog waits for the user on
    // the GUI thread, not here, so the busy flag drops as the check ends.
    if (result == UpdateResult::Ok && info.version > resources::kProductVersionNumber) {
      const int32_t latest = info.version;
      // The dialog is queued to the GUI thread; the worker does not wait for it.
      QMetaObject::invokeMethod(this, [this, latest] { ShowUpdateDlg(latest); }, Qt::QueuedConnection);
    }
  }
  // The key of the page-run index records: random, fixed for this run.
  task_.scrambleKey = engine::MakeScrambleKey();
}

void CMainFrame::ShowUpdateDlg(int32_t latest) {
  // Once shutdown has begun the dialog is not shown.
  if (calls_.closed()) return;
  auto* dialog = new CUpdateDlg(resources::kProductVersionNumber, latest, this);
  // The dialog deletes itself when closed; updateDlg_ points at it until then.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setModal(true);
  updateDlg_ = dialog;
  dialog->show();
}

// ---------------------------------------------------------------------------
// Status channel

void CMainFrame::Send(engine::TaskStatus status) {
  // Every status goes through calls_, so OnTaskStatus runs by calls_'s rules whatever thread sends
  // it.
  calls_.Call([&] { OnTaskStatus(status); });
}

void CMainFrame::SendInfo(std::string text) {
  engine::TaskStatus status;
  status.code = engine::TaskStatusCode::Info;
  status.text = std::move(text);
  Send(std::move(status));
}

void CMainFrame::SendError(std::string text) {
  engine::TaskStatus status;
  status.code = engine::TaskStatusCode::Error;
  status.text = std::move(text);
  Send(std::move(status));
}

// Runs fn through the same channel as statuses and returns what calls_.Call returns.
bool CMainFrame::RunOnGui(const std::function<void()>& fn) { return calls_.Call(fn); }

void CMainFrame::InsertLogRow(const char* title, const std::string& content) {
  // A row index past the end (left by a rewrite of a missing row) appends.
  const int row = std::min(nextLogRow_, logList_->rowCount());
  // The new row goes at nextLogRow_, so a later rewrite can address it there.
  logList_->insertRow(row);
  logList_->setItem(row, 0, new QTableWidgetItem(Q(title)));
  auto* item = new QTableWidgetItem(QString::fromStdString(content));
  logList_->setItem(row, 1, item);
  logList_->FitRow(row);
  // The list lays out a new row only later; scrolling before that would stop
  // one row short of it, so lay it out now.
  logList_->doItemsLayout();
  logList_->scrollToItem(item, QAbstractItemView::EnsureVisible);
  // nextLogRow_ stays on the new row; the caller decides whether to move past it.
  nextLogRow_ = row;
}

void CMainFrame::OnTaskStatus(const engine::TaskStatus& status) {
  using engine::TaskStatusCode;
  switch (status.code) {
    case TaskStatusCode::ProgressRange:
      // The range comes from the leading integer of the text; a negative value becomes 0, so "-5"
      // gives 0 to 0, which CProgressBar draws empty.
      progressBar_->setRange(0, std::max(0, ClampToInt(platform::ParseLeadingInt(status.text))));
      break;
    case TaskStatusCode::ProgressPos: {
      // Positions outside the range stop at its ends.
      const int pos = ClampToInt(platform::ParseLeadingInt(status.text));
      progressBar_->setValue(std::clamp(pos, progressBar_->minimum(), progressBar_->maximum()));
      break;
    }
    case TaskStatusCode::Info:
    case TaskStatusCode::Error:
      InsertLogRow(status.code == TaskStatusCode::Info ? resources::kLogInfo : resources::kLogError, status.text);
      // Info and error lines are finished at once, so the next line goes below them.
      ++nextLogRow_;
      break;
    case TaskStatusCode::Result:
    case TaskStatusCode::ResultCount:
      taskInfoDlg_->SetResultText(QString::fromStdString(status.text));
      break;
    case TaskStatusCode::ExportLine:
    case TaskStatusCode::ScriptLine: {
      // Export and script lines can be rewritten in place: with flag bit 0 clear a new row is
      // inserted, with bit 0 set the current row is rewritten, and bit 1 moves past it. Flags 0
      // insert row 5, flags 1 rewrite row 5, flags 3 rewrite it and move on to row 6.
      const char* title = status.code == TaskStatusCode::ExportLine ? resources::kLogExport : resources::kLogScript;
      if ((status.lineFlags & 1) == 0) InsertLogRow(title, status.text);
      // After a clear there may be no row at nextLogRow_; the text is then dropped.
      if (nextLogRow_ < logList_->rowCount()) {
        logList_->item(nextLogRow_, 1)->setText(QString::fromStdString(status.text));
        logList_->FitRow(nextLogRow_);
        if ((status.lineFlags & 2) != 0) ++nextLogRow_;
      }
      break;
    }
    case TaskStatusCode::PageCounts:
      // Page counts are handed to the central view as sent.
      view_->OnPageCounts(status.pageCounts);
      break;
    default:
      break;
  }
}

// Resetting nextLogRow_ with the rows keeps the next line at the top.
void CMainFrame::OnClearLog() {
  logList_->setRowCount(0);
  nextLogRow_ = 0;
}

std::string CMainFrame::MakeLogFileName() { return MakeLogFileName(std::time(nullptr)); }

std::string CMainFrame::MakeLogFileName(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[64];
  // Dashes replace colons in the time so the name can be used as a file name; n is the count of
  // characters strftime wrote.
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H-%M-%S", &local);
  return "kxd " + std::string(text, n);
}

// Writes each row as title, a tab, content and CRLF into a UTF-16 text file; a missing cell is
// written empty.
CMainFrame::LogExport CMainFrame::ExportLog(const std::string& path) {
  platform::Utf16TextFile file;
  if (file.Create(path) != 0 && file.error() == 0) return LogExport::kCreateFailed;
  // Writing stops at the first failure the file reports.
  for (int row = 0; row < logList_->rowCount() && file.ok(); ++row) {
    auto text = [&](int column) {
      const QTableWidgetItem* item = logList_->item(row, column);
      return item == nullptr ? std::string() : item->text().toStdString();
    };
    file.Write(text(0) + "\t" + text(1) + "\r\n");
  }
  file.Close();
  // A write or close error is reported in the log itself and returns kWriteFailed.
  if (file.error() != 0) {
    SendError(resources::kWriteExportFailed + path + " (" + platform::ErrorText(file.error()) + ")");
    return LogExport::kWriteFailed;
  }
  return LogExport::kWritten;
}

void CMainFrame::OnExportLog() {
  QFileDialog dialog(this);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix("log");
  dialog.setNameFilter(Q(resources::kLogFileFilter));
  dialog.selectFile(QString::fromStdString(MakeLogFileName() + ".log"));
  // A cancelled dialog or no chosen file does nothing.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const std::string path = dialog.selectedFiles().front().toStdString();
  // Only a create failure gets a message box; a write failure has already been logged by
  // ExportLog.
  if (ExportLog(path) == LogExport::kCreateFailed)
    QMessageBox::warning(this, Q(resources::kProductName), Q(resources::kLogExportFailed), QMessageBox::Ok);
}

// ---------------------------------------------------------------------------
// Commands

bool CMainFrame::RefuseIfBusy() {
  // While busy a refused command leaves the wait text as an error line in the log and returns
  // true.
  if (!IsBusy()) return false;
  SendError(resources::kWaitText);
  return true;
}

// A hidden pane is shown and a shown pane hidden.
void CMainFrame::TogglePane(QDockWidget* pane) { pane->setVisible(pane->isHidden()); }

void CMainFrame::OnCommand(int id) {
  using namespace resources;
  switch (id) {
    case kCmdNewTask:
      // A stop request left by an earlier job is cleared before the new task.
      task_.ClearStop();
      view_->OnNewTask();
      break;
    case kCmdLogParse:
      task_.ClearStop();
      // The object list belongs to a running job until it ends.
      if (RefuseIfBusy()) break;
      if (task_.objects.empty()) {
        SendError(kParseDatabaseFirst);
        break;
      }
      // The log dialog is made once and kept; later commands show and raise the same one.
      if (logDialog_ == nullptr) logDialog_ = new CLdfViewDlg(*this);
      logDialog_->show();
      logDialog_->raise();
      break;
    case kCmdQuit:
      close();
      break;
    case kCmdExportAnalysis:
      (new CIoinfoDlg(*this))->show();
      break;
    case kCmdRepair:
      if (RefuseIfBusy()) break;
      // Repair needs parsed objects; the repair dialog is made per command and is non-modal.
      if (task_.objects.empty()) SendError(kParseDamagedFirst);
      else (new CXFRecordDlg(*this))->show();
      break;
    case kCmdFileCheck:
      view_->ShowCheckReport();
      break;
    case kCmdSettings: {
      CSetDlg dialog(*this);
      dialog.exec();
      break;
    }
    case kCmdStopTask:
      // Only requests a stop; running workers decide when to end.
      task_.RequestStop();
      break;
    case kCmdShutDown: {
      CShutDownDlg dialog(*this);
      dialog.exec();
      break;
    }
    case kCmdTaskView:
      TogglePane(taskPane_);
      break;
    case kCmdDeviceView:
      TogglePane(devicePane_);
      break;
    case kCmdLogView:
      TogglePane(logPane_);
      break;
    case kCmdClearLog:
      OnClearLog();
      break;
    case kCmdExportLog:
      OnExportLog();
      break;
    case kCmdAbout: {
      CKxdDlg dialog(this);
      dialog.exec();
      break;
    }
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Object tree

void CMainFrame::OnTreeSelChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
  // While a job runs the selection is refused; signals are blocked so moving it back does not call
  // this handler again.
  if (IsBusy()) {
    // The selection is ignored, and the tree shows again what the view shows.
    const QSignalBlocker blocker(objectTree_);
    objectTree_->setCurrentItem(previous);
    if (previous == nullptr) objectTree_->clearSelection();
    return;
  }
  // Only leaf items below the root act; the root, the groups and the category items do nothing.
  if (current == nullptr || current->childCount() > 0 || current->parent() == nullptr) return;
  task_.ClearStop();
  view_->ClearShown();
  // A category is looked up only when the item's text yields a reference; otherwise category stays
  // empty and the view shows nothing.
  const std::optional<int64_t> number = ParseItemReference(current->text(0).toStdString());
  std::optional<TreeCategory> category;
  for (int c = 0; number && c < kTreeCategoryCount; ++c)
    if (current->parent() == categoryItem(static_cast<TreeCategory>(c))) category = static_cast<TreeCategory>(c);
  // Table categories other than damaged tables show the table when the view knows the reference.
  if (category && IsTableCategory(*category) && *category != TreeCategory::DamagedTables) {
    if (engine::ObjectInfo* object = view_->TreeObject(*number)) {
      view_->ShowTable(object);
      return;
    }
  } else if (category && IsModuleCategory(*category)) {
    view_->ShowModule(*number, view_->TreeModule(current->text(0)));
    return;
  } else if (category == TreeCategory::UserTypes) {
    if (const engine::UserTypeInfo* type = view_->TreeUserType(*number)) {
      view_->ShowUserType(type);
      return;
    }
  }
  // An item whose rows are not shown: the view shows nothing, so that no
  // earlier table's rows stand under this item's name.
  view_->ShowNothing();
  // A damaged table is not shown; an info line describes it instead.
  if (category == TreeCategory::DamagedTables) {
    if (const engine::ObjectInfo* object = view_->TreeObject(*number)) SendInfo(UnreadableTableLine(*object));
  }
}

void CMainFrame::OnTreeRightClick(const QPoint& pos) {
  QTreeWidgetItem* item = objectTree_->itemAt(pos);
  if (item == nullptr) return;
  // Selecting the item first runs OnTreeSelChanged, so the menu acts on what the view now shows.
  objectTree_->setCurrentItem(item);
  std::unique_ptr<QMenu> menu = MakeDeviceMenu(item);
  if (menu) menu->exec(objectTree_->viewport()->mapToGlobal(pos));
}

std::unique_ptr<QMenu> CMainFrame::MakeDeviceMenu(QTreeWidgetItem* item) {
  // The root and the two group items have no menu.
  if (item == nullptr || item == treeRoot() || item == dataGroupItem() || item == managementGroupItem()) return nullptr;
  int category = -1;
  for (int c = 0; c < kTreeCategoryCount; ++c)
    if (item == categoryItem(static_cast<TreeCategory>(c))) category = c;
  std::vector<int> greyed;
  using namespace resources;
  // Category items of tables grey out only the structure command, other category items four
  // commands, and items below categories the sorting, find and add commands.
  if (category >= 0 && IsTableCategory(static_cast<TreeCategory>(category))) {
    greyed = {kCmdShowStructure};
  } else if (category >= 0) {
    greyed = {kCmdSortByRecordCount, kCmdFindObject, kCmdShowStructure, kCmdAddTable};
  } else {
    greyed = {kCmdSortByName, kCmdSortByRecordCount, kCmdFindObject, kCmdAddTable};
  }
  auto menu = std::make_unique<QMenu>(this);
  menu->setObjectName("156");
  for (const MenuItem& m : DeviceMenu()) {
    QAction* action = menu->addAction(Q(m.caption));
    action->setObjectName(IdName(m.id));
    action->setData(m.id);
    // Each command is enabled unless it is listed in greyed.
    action->setEnabled(std::find(greyed.begin(), greyed.end(), m.id) == greyed.end());
    // The tree commands are carried out by the view.
    const int id = m.id;
    // Connected with the view as context, so the connection ends with the view.
    connect(action, &QAction::triggered, view_, [this, id] { view_->OnDeviceCommand(id); });
  }
  return menu;
}

void CMainFrame::OnTreeItemChanged(QTreeWidgetItem* item, int column) {
  // Only the check column counts, and a change on the root is not passed down.
  if (column != 0 || item == treeRoot()) return;
  // A check box set or cleared by the user passes its state to every item
  // below; the items changed here do not pass it on again.
  const Qt::CheckState state = item->checkState(0);
  // Blocked signals keep each child's setCheckState from running this handler again.
  const QSignalBlocker blocker(objectTree_);
  std::function<void(QTreeWidgetItem*)> checkSubtree = [&](QTreeWidgetItem* parent) {
    for (int i = 0; i < parent->childCount(); ++i) {
      QTreeWidgetItem* child = parent->child(i);
      child->setCheckState(0, state);
      checkSubtree(child);
    }
  };
  checkSubtree(item);
  objectTree_->viewport()->update();
}

// ---------------------------------------------------------------------------
// Settings

engine::TaskSettings CMainFrame::CurrentSettings() const {
  // Settings stored while jobs ran take precedence, so readers see what was last stored.
  return pendingSettings_ ? *pendingSettings_ : task_.settings;
}

void CMainFrame::StoreSettings(const engine::TaskSettings& settings) {
  // Applied at once when no job runs; otherwise held until the last job ends.
  pendingSettings_ = settings;
  ApplyPendingSettings();
}

void CMainFrame::ApplyPendingSettings() {
  // Jobs start on this thread only, so no job can start between the test and
  // the assignment.
  if (!pendingSettings_ || runningJobs_.load() != 0) return;
  task_.settings = std::move(*pendingSettings_);
  pendingSettings_.reset();
}

// ---------------------------------------------------------------------------
// Jobs and shutdown

bool CMainFrame::StartJob(std::string name, std::function<void()> job) {
  if (calls_.closed()) return false;
  // Pending settings are applied before the count rises, so the new job runs with them.
  ApplyPendingSettings();
  ReapFinishedJobs();
  // The count rises on the GUI thread before the thread exists.
  runningJobs_.fetch_add(1);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([this, name = std::move(name), job = std::move(job), finished] {
    // Linux thread names hold at most 15 characters plus the terminator, hence the cut.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    {
      // The job runs inside a JobScope on the task, which ends before the count drops.
      engine::CTaskContext::JobScope scope(task_);
      job();
    }
    // fetch_sub returns the previous count, so 1 means this was the last running job.
    if (runningJobs_.fetch_sub(1) == 1) {
      // Settings stored while jobs ran take effect now.
      QMetaObject::invokeMethod(this, [this] { ApplyPendingSettings(); }, Qt::QueuedConnection);
    }
    // finished is set last, so ReapFinishedJobs joins only threads that have reached their end.
    finished->store(true);
  });
  jobs_.push_back({std::move(thread), std::move(finished)});
  return true;
}

// Joins and drops only finished threads; a running one is left in place.
void CMainFrame::ReapFinishedJobs() {
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    if (it->finished->load()) {
      it->thread.join();
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
}

void CMainFrame::JoinAllJobs() {
  // Blocks until every worker returns; BeginShutdown has already requested the stop.
  for (Job& job : jobs_) job.thread.join();
  jobs_.clear();
}

void CMainFrame::BeginShutdown() {
  // Closing calls_ first is what makes ShowUpdateDlg and StartJob refuse from here on.
  calls_.Close();
  updateCancel_.Cancel();
  task_.RequestStop();
}

// Deletes every repair dialog that is a direct child of the window.
void CMainFrame::EndRepairDialogs() { qDeleteAll(findChildren<CXFRecordDlg*>(Qt::FindDirectChildrenOnly)); }

void CMainFrame::closeEvent(QCloseEvent* event) {
  // The close begins shutdown only; the threads are joined in the destructor.
  BeginShutdown();
  event->accept();
}

}  // namespace shell

/*
 * Implements dialog 146, which logs in to a SQL Server, lists the user tables of one database with
 * tick boxes, and repairs the structure of, or deletes the records of, the ticked tables. Each
 * connect, enumeration, job or give-back runs on the single worker_ thread started by StartWorker.
 * That thread shares busy_ and stop_ with the GUI thread and changes widgets only through
 * frame_.RunOnGui. The connection in state_ must be claimed before a job, and closing first
 * restores the target on the worker before the dialog deletes itself. CDropDownCombo signals
 * before its popup opens, so the dialog can fill server and database names, and reopens the popup
 * when names arrive later. Each copy of the password is wiped once it has been used.
 */
#include "shell/xf_record_dlg.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "platform/utf16_text_file.h"
#include "resources/strings.h"
#include "server/discovery.h"
#include "server/structure_repair.h"
#include "shell/main_frame.h"

namespace shell {
namespace {

// Texts of dialog 146.
constexpr const char* kCaption = "数据库修复";
constexpr const char* kGroup = "服务器参数";
constexpr const char* kServerLabel = "服务器名称:";
constexpr const char* kAuthLabel = "身份验证:";
constexpr const char* kDatabaseLabel = "数据库名称:";
constexpr const char* kUserLabel = "用户名称:";
constexpr const char* kPasswordLabel = "用户密码:";
constexpr const char* kWindowsAuth = "Windows 身份验证";
constexpr const char* kSqlAuth = "SQL Server 身份验证";
constexpr const char* kGetTables = "获取用户表";
constexpr const char* kRepair = "修复结构";
constexpr const char* kDelete = "删除所有记录";
constexpr const char* kStop = "停止";
constexpr const char* kColumnTable = "表名";
constexpr const char* kColumnOwner = "用户名";
constexpr const char* kColumnStatus = "状态";
constexpr const char* kMenuCheckAll = "全部选择";
constexpr const char* kMenuUncheckAll = "全部取消";
constexpr const char* kMenuSortName = "名称排序";
constexpr const char* kMenuSortStatus = "状态排序";
constexpr const char* kMenuExport = "导出信息";

// Lines.
constexpr const char* kFillLogin = "请正确填写数据库连接参数";
constexpr const char* kNothingToRepair = "列表中没有可以修复的对象,请先[获取用户表]";
constexpr const char* kNothingToDelete = "列表中没有可以删除的对象,请先[获取用户表]";
constexpr const char* kConnectFailed = "数据库连接失败";
constexpr const char* kConnected = "数据库连接成功";
constexpr const char* kDeleting = "正在删除记录...";
constexpr const char* kDeleteDone = "删除记录完成";
constexpr const char* kDeleteStopped = "删除记录已停止";
// %1 is filled with the count of failed tables through QString::arg.
constexpr const char* kDeleteFailures = "删除记录结束,%1 个表失败";
constexpr const char* kRepairing = "正在修复结构...";
constexpr const char* kRepairDone = "修复结构完成";
constexpr const char* kRepairStopped = "修复结构已停止";
constexpr const char* kRepairFailures = "修复结构结束,%1 个表失败";
constexpr const char* kWaitCurrent = "请等待当前任务完成...";
constexpr const char* kEnumServers = "正在枚举服务器名称...";
constexpr const char* kEnumServersDone = "枚举服务器名称完成";
constexpr const char* kEnumDatabases = "正在枚举当前服务器下的数据库名称...";
constexpr const char* kEnumDatabasesDone = "枚举当前服务器下的数据库名称完成";
constexpr const char* kEnumDatabasesFailed = "枚举当前服务器下的数据库名称失败";
constexpr const char* kExportDefaultName = "修复结构.log";
constexpr const char* kExportFilter = "log Files (*.log);;All Files (*.*)";
constexpr const char* kExportDone = "修复结构的结果信息导出完成";
constexpr const char* kConnectionInUse = "另一个数据库修复窗口正在使用数据库连接,请先关闭它";
// %1 is the target database and %2 the number of ticked tables.
constexpr const char* kConfirmDelete = "确定删除数据库 [%1] 中 %2 个表的所有记录吗?";

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

QPushButton* MakeButton(const char* text, const char* id, QWidget* parent) {
  auto* b = new QPushButton(Q(text), parent);
  b->setObjectName(id);
  // Not auto-default: Enter in an edit box presses none of the job buttons.
  b->setAutoDefault(false);
  return b;
}

// Sets a list cell's text, making the item when there is none.
void SetCell(QTableWidget* list, int row, int column, const QString& text) {
  if (QTableWidgetItem* item = list->item(row, column)) item->setText(text);
  else list->setItem(row, column, new QTableWidgetItem(text));
}

QString Cell(const QTableWidget* list, int row, int column) {
  const QTableWidgetItem* item = list->item(row, column);
  // A row made by setRowCount has no items until they are set; its cells read as empty text.
  return item == nullptr ? QString() : item->text();
}

// Keeps what is typed in an editable box while its list is emptied.
void ClearKeepingText(QComboBox* box) {
  const QString typed = box->currentText();
  // clear() on an editable box empties its edit text as well, so the typed text is put back.
  box->clear();
  box->setEditText(typed);
}

}  // namespace

CDropDownCombo::CDropDownCombo(QWidget* parent) : QComboBox(parent) {
  // The box is sized for kVisibleNameChars characters, not for its longest item; the popup is
  // widened on its own in PopupWidth.
  setMinimumContentsLength(kVisibleNameChars);
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
}

void CDropDownCombo::showPopup() {
  // The handlers fill what they can before the popup shows.
  emit aboutToDropDown();
  OpenPopup();
}

int CDropDownCombo::PopupWidth() const {
  const QFontMetrics metrics = view()->fontMetrics();
  int widest = 0;
  for (int i = 0; i < count(); ++i) widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
  // The item's own margins, the view's frame and a vertical scroll bar.
  const int margins = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) +
                      2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this) + 16;
  // The popup is never narrower than the box itself, and otherwise as wide as the widest item plus
  // margins and a scroll bar.
  return std::max(width(), widest + margins + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this));
}

void CDropDownCombo::OpenPopup() {
  // popupWanted_ holds only when the list is empty at opening, so that names that arrive later can
  // open it.
  popupWanted_ = count() == 0;
  view()->setMinimumWidth(PopupWidth());
  QComboBox::showPopup();
}

void CDropDownCombo::hidePopup() {
  // A popup the user closed is not reopened when names arrive.
  popupWanted_ = false;
  QComboBox::hidePopup();
}

void CDropDownCombo::focusOutEvent(QFocusEvent* event) {
  // The user went elsewhere: names that come later do not pop up.
  if (!view()->isVisible()) popupWanted_ = false;
  QComboBox::focusOutEvent(event);
}

void CDropDownCombo::AddSorted(const QString& text) {
  int at = 0;
  while (at < count() && itemText(at) < text) ++at;
  // Adding to the list never changes what is typed.
  const QString typed = currentText();
  insertItem(at, text);
  if (isEditable()) setEditText(typed);
}

void CDropDownCombo::AddSorted(const std::vector<std::string>& texts) {
  for (const std::string& text : texts) AddSorted(Q(text));
  // The names came after the popup was asked for: it is shown again (sized
  // for them), or now.
  if (texts.empty() || !isVisible()) return;
  // An open popup is closed and reopened so that PopupWidth is worked out again for the new names.
  if (view()->isVisible()) {
    QComboBox::hidePopup();
    OpenPopup();
  } else if (popupWanted_) {
    OpenPopup();
  }
}

CXFRecordDlg::CXFRecordDlg(CMainFrame& frame) : QDialog(&frame), frame_(frame), state_(frame.liveServer()) {
  setObjectName("146");
  setWindowTitle(Q(kCaption));

  serverBox_ = new CDropDownCombo(this);
  serverBox_->setObjectName("1103");
  serverBox_->setEditable(true);
  // NoInsert: pressing Enter does not add the typed name to the list.
  serverBox_->setInsertPolicy(QComboBox::NoInsert);
  authBox_ = new QComboBox(this);
  authBox_->setObjectName("1107");
  // Index 0 is Windows authentication and 1 is SQL Server authentication; ReadLogin turns index 1
  // into authentication 1 and index 0 into 0.
  authBox_->insertItem(0, Q(kWindowsAuth));
  authBox_->insertItem(1, Q(kSqlAuth));
  databaseBox_ = new CDropDownCombo(this);
  databaseBox_->setObjectName("1111");
  databaseBox_->setEditable(true);
  databaseBox_->setInsertPolicy(QComboBox::NoInsert);
  userEdit_ = new QLineEdit(this);
  userEdit_->setObjectName("1049");
  passwordEdit_ = new QLineEdit(this);
  passwordEdit_->setObjectName("1050");
  // The password is never shown.
  passwordEdit_->setEchoMode(QLineEdit::Password);

  auto* group = new QGroupBox(Q(kGroup), this);
  auto* grid = new QGridLayout(group);
  grid->addWidget(new QLabel(Q(kServerLabel), group), 0, 0);
  grid->addWidget(serverBox_, 0, 1);
  grid->addWidget(new QLabel(Q(kAuthLabel), group), 0, 2);
  grid->addWidget(authBox_, 0, 3);
  grid->addWidget(new QLabel(Q(kDatabaseLabel), group), 1, 0);
  grid->addWidget(databaseBox_, 1, 1);
  grid->addWidget(new QLabel(Q(kUserLabel), group), 1, 2);
  grid->addWidget(userEdit_, 1, 3);
  grid->addWidget(new QLabel(Q(kPasswordLabel), group), 2, 2);
  grid->addWidget(passwordEdit_, 2, 3);

  list_ = new QTableWidget(0, 3, this);
  list_->setObjectName("1054");
  list_->setHorizontalHeaderLabels({Q(kColumnTable), Q(kColumnOwner), Q(kColumnStatus)});
  list_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  list_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  list_->verticalHeader()->hide();
  list_->setShowGrid(true);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);

  getTablesButton_ = MakeButton(kGetTables, "1060", this);
  repairButton_ = MakeButton(kRepair, "1058", this);
  deleteButton_ = MakeButton(kDelete, "1043", this);
  stopButton_ = MakeButton(kStop, "1044", this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton* b : {getTablesButton_, repairButton_, deleteButton_, stopButton_}) buttons->addWidget(b);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(list_, 1);
  layout->addLayout(buttons);
  resize(900, 560);

  connect(getTablesButton_, &QPushButton::clicked, this, [this] { OnGetUserTables(); });
  connect(repairButton_, &QPushButton::clicked, this, [this] { OnRepairStructure(); });
  connect(deleteButton_, &QPushButton::clicked, this, [this] { OnDeleteRecords(); });
  connect(stopButton_, &QPushButton::clicked, this, [this] { OnStop(); });
  connect(authBox_, &QComboBox::currentIndexChanged, this, [this](int i) { OnAuthChange(i); });
  connect(serverBox_, &CDropDownCombo::aboutToDropDown, this, [this] { OnServerDropDown(); });
  connect(databaseBox_, &CDropDownCombo::aboutToDropDown, this, [this] { OnDatabaseDropDown(); });
  connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    if (std::unique_ptr<QMenu> menu = MakeListMenu(pos)) menu->exec(list_->viewport()->mapToGlobal(pos));
  });

  const server::ConnectionParams& saved = state_.savedLogin;
  // The saved login is used only when server, database and user are all known; otherwise only the
  // user "sa" is offered. The saved copy never holds a password.
  if (!saved.server.empty() && !saved.database.empty() && !saved.user.empty()) {
    serverBox_->setEditText(Q(saved.server));
    databaseBox_->setEditText(Q(saved.database));
    userEdit_->setText(Q(saved.user));
    login_ = saved;
  } else {
    userEdit_->setText("sa");
  }
  // Any saved value other than 0 selects SQL Server authentication.
  authBox_->setCurrentIndex(saved.authentication == 0 ? 0 : 1);
  // The first inserted item already made index 0 current, so setting 0 emits no signal. The call
  // here sets the user and password fields for the starting index.
  OnAuthChange(authBox_->currentIndex());
}

CXFRecordDlg::~CXFRecordDlg() {
  // Destroyed with the main window: whatever runs is ended here, and the
  // target is given back before the program may end.
  EndDialog();
  // EndDialog has set stop_ and cancelled a running statement, so the join waits only for the
  // worker to notice.
  if (worker_.joinable()) worker_.join();
  GiveBackTarget();
  login_.WipePassword();
}

// ---------------------------------------------------------------------------
// Login

void CXFRecordDlg::ReadLogin(bool withDatabase) {
  login_.server = serverBox_->currentText().toStdString();
  // Strings go to the login as UTF-8. Without withDatabase, login_.database keeps its earlier
  // value.
  login_.authentication = static_cast<uint8_t>(authBox_->currentIndex() == 1 ? 1 : 0);
  if (withDatabase) login_.database = databaseBox_->currentText().toStdString();
  login_.user = userEdit_->text().toStdString();
  login_.password = passwordEdit_->text().toStdString();
}

bool CXFRecordDlg::LoginValid(bool withDatabase) const {
  if (login_.server.empty() || (withDatabase && login_.database.empty())) return false;
  // Windows authentication needs only the server (and the database when asked for). SQL Server
  // authentication also needs a user and a password.
  return login_.authentication == 0 || (!login_.user.empty() && !login_.password.empty());
}

bool CXFRecordDlg::RefuseIfBusy() {
  if (!busy()) return false;
  // Any job, enumeration or give-back in progress blocks a new one; only one worker runs at a
  // time.
  frame_.SendInfo(resources::kWaitText);
  return true;
}

bool CXFRecordDlg::ClaimConnection() {
  // The connection in state_ belongs to one dialog at a time; Claim fails while another dialog
  // holds it.
  if (state_.connection.Claim(this)) return true;
  frame_.SendError(kConnectionInUse);
  return false;
}

void CXFRecordDlg::OnAuthChange(int index) {
  userEdit_->setEnabled(index == 1);
  passwordEdit_->setEnabled(index == 1);
}

// ---------------------------------------------------------------------------
// Job buttons

void CXFRecordDlg::OnGetUserTables() {
  if (RefuseIfBusy()) return;
  // The list is emptied first, so a failed connect leaves nothing for repair or delete to work on.
  list_->setRowCount(0);
  StartJob(Job::Connect);
}

void CXFRecordDlg::OnRepairStructure() {
  if (RefuseIfBusy()) return;
  if (list_->rowCount() == 0) {
    frame_.SendError(kNothingToRepair);
    return;
  }
  StartJob(Job::Repair);
}

void CXFRecordDlg::OnDeleteRecords() {
  if (RefuseIfBusy()) return;
  if (list_->rowCount() == 0) {
    frame_.SendError(kNothingToDelete);
    return;
  }
  StartJob(Job::Delete);
}

void CXFRecordDlg::StartJob(Job job) {
  // stop_ is cleared even if the login turns out invalid; it matters only to the next worker.
  stop_ = 0;
  ReadLogin(true);
  if (!LoginValid(true)) {
    frame_.SendError(kFillLogin);
    return;
  }
  // Ticks are read on the GUI thread, and the worker gets its own copy with each table's row
  // index. A delete with no ticked rows asks nothing and runs on an empty list.
  auto rows = TickedRows();
  if (job == Job::Delete && !rows.empty()) {
    // The question names the database the connection targets; before any connect, it names the
    // typed one.
    const std::string target = state_.connection.target.database.empty() ? login_.database
                                                                          : state_.connection.target.database;
    const QString question = Q(kConfirmDelete).arg(Q(target)).arg(rows.size());
    if (QMessageBox::question(this, Q(kCaption), question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) !=
        QMessageBox::Yes)
      return;
  }
  // Only the login without its password is kept beyond the dialog.
  state_.savedLogin = login_;
  state_.savedLogin.WipePassword();
  std::shared_ptr<const engine::ObjectList> catalog;
  if (job == Job::Repair) {
    // The rebuilt catalog belongs to a running main-window job until it ends.
    if (frame_.RefuseIfBusy()) return;
    // The worker repairs against its own const copy of the task's objects, shared only with
    // itself.
    catalog = std::make_shared<const engine::ObjectList>(frame_.task().objects);
  }
  // The connection is claimed only after the login and the question pass, so a refusal claims
  // nothing.
  if (!ClaimConnection()) return;
  if (job == Job::Connect) {
    // The lambda takes its own copy of the login, password included; ConnectAndListTables wipes
    // that copy after connecting.
    StartWorker([this, login = login_] { ConnectAndListTables(login); });
  } else {
    StartWorker([this, job, rows = std::move(rows), catalog] { RunRowsJob(job, rows, catalog); });
  }
  login_.WipePassword();
}

void CXFRecordDlg::StartWorker(std::function<void()> work) {
  // Assigning to a std::thread that is still joinable ends the program, so the previous worker is
  // joined first.
  if (worker_.joinable()) worker_.join();
  // busy_ is set before the thread starts, so busy() holds at once. The thread clears it only
  // after work returns.
  busy_ = 1;
  worker_ = std::thread([this, work = std::move(work)] {
    // Linux limits a thread name to 15 characters.
    pthread_setname_np(pthread_self(), "kxd-repair");
    work();
    busy_ = 0;
  });
}

void CXFRecordDlg::OnStop() {
  stop_ = 1;
  // The statement that runs now is cancelled too.
  if (busy()) state_.connection.ado.Cancel();
}

// ---------------------------------------------------------------------------
// Workers

void CXFRecordDlg::ConnectAndListTables(server::ConnectionParams login) {
  engine::CTaskContext& task = frame_.task();
  // The result is compared below with server::kTargetRefused and server::kNotConnected; any other
  // value goes on to list the tables.
  const int connected = server::ConnectAndCreateDatabase(task, state_.connection, login);
  login.WipePassword();
  // A refused target ends the worker without a line from here.
  if (connected == server::kTargetRefused) return;
  if (connected == server::kNotConnected) {
    std::string line = kConnectFailed;
    // The driver's last error, when it has one, follows the failure line after " -> ".
    if (!state_.connection.ado.lastError().empty()) line += " -> " + state_.connection.ado.lastError();
    frame_.SendError(line);
    return;
  }
  frame_.SendInfo(kConnected);
  std::vector<server::LiveTable> tables;
  // stop_ is passed in, so Stop ends the listing too; each status line goes to the main window.
  server::GetUserTables(
      state_.connection.ado, stop_,
      [this](engine::TaskStatusCode code, const std::string& text) {
        frame_.Send(engine::TaskStatus{code, text, 0, {}});
      },
      tables);
  frame_.RunOnGui([this, &tables] {
    list_->setRowCount(static_cast<int>(tables.size()));
    for (int row = 0; row < static_cast<int>(tables.size()); ++row) {
      auto* name = new QTableWidgetItem(Q(tables[row].name));
      name->setFlags(name->flags() | Qt::ItemIsUserCheckable);
      // Every listed table starts ticked. The status column gets an empty item so that later cells
      // can just change its text.
      name->setCheckState(Qt::Checked);
      list_->setItem(row, 0, name);
      list_->setItem(row, 1, new QTableWidgetItem(Q(tables[row].owner)));
      list_->setItem(row, 2, new QTableWidgetItem);
    }
  });
}

void CXFRecordDlg::RunRowsJob(Job job, std::vector<std::pair<int, server::LiveTable>> rows,
                              std::shared_ptr<const engine::ObjectList> catalog) {
  const bool repair = job == Job::Repair;
  frame_.SendInfo(repair ? kRepairing : kDeleting);
  frame_.RunOnGui([this] {
    // Every row's status is cleared, ticked or not, so only this run's results show.
    for (int row = 0; row < list_->rowCount(); ++row) SetCell(list_, row, 2, {});
  });
  std::vector<server::LiveTable> tables;
  for (const auto& r : rows) tables.push_back(r.second);
  int failures = 0;
  // tables keeps the order of rows, so the index passed to the report maps back to a list row.
  // Sorting is refused while busy, so that row keeps its place.
  server::RunTableJob(
      tables, stop_,
      [&](const server::LiveTable& t) {
        return repair ? server::RepairTable(state_.connection.ado, *catalog, t.name, t.owner)
                      : server::DeleteTableRecords(state_.connection.ado, t);
      },
      [&](size_t index, const std::string& status) {
        // Any status other than the success text counts as a failure.
        if (status != (repair ? server::kRepairOk : server::kDeleted)) ++failures;
        const int row = rows[index].first;
        frame_.RunOnGui([this, row, &status] { SetCell(list_, row, 2, Q(status)); });
      });
  // A stopped or partly failed job does not end with a "完成" line.
  if (stop_.load() != 0) frame_.SendInfo(repair ? kRepairStopped : kDeleteStopped);
  else if (failures > 0) frame_.SendError(Q(repair ? kRepairFailures : kDeleteFailures).arg(failures).toStdString());
  else frame_.SendInfo(repair ? kRepairDone : kDeleteDone);
}

void CXFRecordDlg::OnServerDropDown() {
  // The server names are gathered once per dialog; later drop-downs show what the box already
  // holds.
  if (RefuseIfBusy() || serverListDone_) return;
  FillServerBox();
}

void CXFRecordDlg::FillServerBox() {
  ClearKeepingText(serverBox_);
  frame_.SendInfo(kEnumServers);
  // Servers named in the configured sources come first; only when there are none does a worker
  // browse the network through the ODBC driver.
  state_.serverNames = server::ReadConfiguredServers(server::ServerSources::FromEnvironment());
  if (!state_.serverNames.empty()) {
    // Read from files: in the box before its popup shows.
    serverBox_->AddSorted(state_.serverNames);
    serverListDone_ = true;
    frame_.SendInfo(kEnumServersDone);
    return;
  }
  StartWorker([this] {
    std::vector<std::string> found;
    server::CSQLInfoEnumerator enumerator;
    const auto driver = server::QuoteConnectionValue(state_.connection.drivers.driver);
    // When the driver name cannot be quoted, nothing is browsed and the box stays as it is. It is
    // still marked done.
    if (driver) enumerator.BrowseConnect("DRIVER=" + *driver + ";", "SERVER", found);
    frame_.RunOnGui([this, &found] {
      serverBox_->AddSorted(found);
      serverListDone_ = true;
    });
    frame_.SendInfo(kEnumServersDone);
  });
}

void CXFRecordDlg::OnDatabaseDropDown() {
  if (RefuseIfBusy()) return;
  // Unlike the servers, the database names are fetched again on every drop-down, for the server
  // and login now typed.
  ClearKeepingText(databaseBox_);
  ReadLogin(false);
  if (!LoginValid(false)) {
    frame_.SendError(kFillLogin);
    login_.WipePassword();
    return;
  }
  // The lambda is mutable so that it can wipe its own copy of the login after the enumeration.
  StartWorker([this, login = login_, drivers = state_.connection.drivers]() mutable {
    frame_.SendInfo(kEnumDatabases);
    server::CSQLInfoEnumerator enumerator;
    enumerator.ListDatabases(drivers, login);
    login.WipePassword();
    frame_.RunOnGui([this, &enumerator] { databaseBox_->AddSorted(enumerator.databaseNames); });
    if (!enumerator.databaseError.empty())
      frame_.SendError(std::string(kEnumDatabasesFailed) + " -> " + enumerator.databaseError);
    else
      frame_.SendInfo(kEnumDatabasesDone);
  });
  login_.WipePassword();
}

// ---------------------------------------------------------------------------
// Closing

void CXFRecordDlg::reject() {
  // QDialog would only hide the dialog, keeping the connection and leaving
  // the target prepared.
  close();
}

void CXFRecordDlg::closeEvent(QCloseEvent* event) {
  // Once closing has started, any further close is accepted without starting another give-back.
  if (closing_) {
    event->accept();
    return;
  }
  // A busy dialog is not closed: the job is stopped and the user has to close again once it has
  // ended.
  if (busy()) {
    OnStop();
    frame_.SendInfo(kWaitCurrent);
    event->ignore();
    return;
  }
  event->accept();
  closing_ = true;
  EndDialog();
  // What the preparation changed is put back before the dialog goes.
  StartWorker([this] {
    GiveBackTarget();
    frame_.RunOnGui([this] { deleteLater(); });
  });
}

void CXFRecordDlg::EndDialog() {
  // stop_ ends the loops of any job that is still running.
  stop_ = 1;
  // A job is cancelled; the give-back that closing started is not.
  if (busy() && !closing_) state_.connection.ado.Cancel();
  // A main-window job may be opening or closing the task's work files.
  if (!frame_.IsBusy()) server::CloseExportLog(frame_.task());
}

void CXFRecordDlg::GiveBackTarget() {
  if (!state_.connection.Claim(this)) return;  // another dialog's
  server::RestoreTarget(frame_.task(), state_.connection);
  // The connection is released only after the restore, so no other dialog can claim it in between.
  state_.connection.Release(this);
}

// ---------------------------------------------------------------------------
// The list and its popup

std::vector<std::pair<int, server::LiveTable>> CXFRecordDlg::TickedRows() const {
  std::vector<std::pair<int, server::LiveTable>> rows;
  for (int row = 0; row < list_->rowCount(); ++row) {
    const QTableWidgetItem* name = list_->item(row, 0);
    // Rows without a name item, or unticked, are left out; each entry is the row index with the
    // table's name and owner.
    if (name == nullptr || name->checkState() != Qt::Checked) continue;
    rows.push_back({row, {name->text().toStdString(), Cell(list_, row, 1).toStdString()}});
  }
  return rows;
}

std::unique_ptr<QMenu> CXFRecordDlg::MakeListMenu(const QPoint& pos) {
  // A right-click below the last row opens no menu.
  if (list_->rowAt(pos.y()) < 0) return nullptr;
  auto menu = std::make_unique<QMenu>(this);
  menu->setObjectName("160");
  // While a job runs, the rows it works on keep their places and ticks.
  const bool idle = !busy();
  QAction* a = menu->addAction(Q(kMenuCheckAll), this, [this] { OnCheckAll(); });
  a->setEnabled(idle);
  a = menu->addAction(Q(kMenuUncheckAll), this, [this] { OnUncheckAll(); });
  a->setEnabled(idle);
  a = menu->addAction(Q(kMenuSortName), this, [this] { OnSortByName(); });
  a->setEnabled(idle);
  a = menu->addAction(Q(kMenuSortStatus), this, [this] { OnSortByStatus(); });
  a->setEnabled(idle);
  // Export only reads the cells, so it stays enabled while a job runs.
  menu->addAction(Q(kMenuExport), this, [this] { OnExportResults(); });
  return menu;
}

void CXFRecordDlg::OnCheckAll() {
  // busy() is tested again when the action runs, since the menu's enabled state was fixed when it
  // was made.
  if (busy()) return;
  for (int row = 0; row < list_->rowCount(); ++row)
    if (QTableWidgetItem* item = list_->item(row, 0)) item->setCheckState(Qt::Checked);
}

void CXFRecordDlg::OnUncheckAll() {
  if (busy()) return;
  for (int row = 0; row < list_->rowCount(); ++row)
    if (QTableWidgetItem* item = list_->item(row, 0)) item->setCheckState(Qt::Unchecked);
}

// Rows are copied out, sorted by key, and written back with their ticks. Only the key is lowered:
// sorting by name puts "abc" before "B", but sorting by status compares it exactly.
void CXFRecordDlg::SortBy(int column, bool lowerCase) {
  if (busy()) return;
  struct Row {
    QString key, name, owner, status;
    bool ticked;
  };
  std::vector<Row> rows;
  for (int row = 0; row < list_->rowCount(); ++row) {
    const QTableWidgetItem* name = list_->item(row, 0);
    Row r{{}, Cell(list_, row, 0), Cell(list_, row, 1), Cell(list_, row, 2),
          name != nullptr && name->checkState() == Qt::Checked};
    r.key = column == 0 ? r.name : r.status;
    if (lowerCase) r.key = r.key.toLower();
    rows.push_back(std::move(r));
  }
  // Equal keys keep their order; QString compares UTF-16 code units.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    // The names keep their case: the jobs use them in statements.
    SetCell(list_, row, 0, rows[row].name);
    // SetCell has just made the item if there was none, so item(row, 0) is not null here.
    list_->item(row, 0)->setCheckState(rows[row].ticked ? Qt::Checked : Qt::Unchecked);
    SetCell(list_, row, 1, rows[row].owner);
    SetCell(list_, row, 2, rows[row].status);
  }
}

void CXFRecordDlg::OnSortByName() { SortBy(0, true); }
void CXFRecordDlg::OnSortByStatus() { SortBy(2, false); }

void CXFRecordDlg::OnExportResults() {
  const QString path = QFileDialog::getSaveFileName(this, {}, Q(kExportDefaultName), Q(kExportFilter));
  if (path.isEmpty()) return;
  ExportResults(path.toStdString());
}

bool CXFRecordDlg::ExportResults(const std::string& path) {
  platform::Utf16TextFile file;
  if (file.Create(path) != 0 && file.error() == 0) {
    QMessageBox::warning(this, Q(resources::kProductName), Q(resources::kLogExportFailed), QMessageBox::Ok);
    return false;
  }
  // Writing stops at the first failed line; file.ok() is tested before each row.
  for (int row = 0; row < list_->rowCount() && file.ok(); ++row)
    file.WriteLine((Cell(list_, row, 0) + "\t" + Cell(list_, row, 1) + "\t" + Cell(list_, row, 2)).toStdString());
  file.Close();
  // A write that failed (a full disk) is said, never called done.
  if (file.error() != 0) {
    // The line names the path and the system's text for the error code.
    frame_.SendError(resources::kWriteExportFailed + path + " (" + platform::ErrorText(file.error()) + ")");
    return false;
  }
  frame_.SendInfo(kExportDone);
  return true;
}

}  // namespace shell

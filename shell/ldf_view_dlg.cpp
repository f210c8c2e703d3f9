/*
 * Implements the log-parsing dialog. It names an LDF log and a task file, starts a parse on a
 * worker through the main frame, then shows the parsed tables as a checkable tree, the chosen
 * table's transactions in one list and a decoded row image in the other. Workers never touch
 * widgets themselves: they build a TreeFill and pass it to FillLogTree through RunOnGui. Tree
 * items and the listed records carry the parser's serial, and each GUI action that uses them
 * checks it against the current parser, so data from an older parse is refused. operation_ is the
 * operation code for list fetches, set by OnParse or ChangeOperation.
 */
#include "shell/ldf_view_dlg.h"

#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "engine/render.h"
#include "logreader/log_operations.h"
#include "platform/number_format.h"
#include "resources/strings.h"
#include "shell/main_frame.h"

namespace shell {
namespace {

constexpr const char* kCaption = "LDF日志解析";
constexpr const char* kLogLabel = "日志文件:";
constexpr const char* kWorkLabel = "任务文件:";
constexpr const char* kOperationGroup = "事物";
constexpr const char* kDeleteRadio = "删除事物";
constexpr const char* kInsertRadio = "插入事物";
constexpr const char* kParse = "解析";
constexpr const char* kRoot = "日志解析";
constexpr const char* kInfoColumn = "信息";
// Five headings; the fifth column holds the record index as text and is hidden by the constructor.
constexpr const char* kTransactionColumns[] = {"事务ID", "事务名称", "开始时间", "结束时间", "事务属性"};
constexpr const char* kLogFilter = "LDF Files (*.LDF *.ldf);;All Files (*)";
constexpr const char* kWorkFilter = "tak Files (*.tak);;All Files (*)";
constexpr const char* kWorkDefaultName = "日志.tak";
constexpr const char* kEmptyPath = "请正确填写路径名";
constexpr const char* kParseDone = "解析日志文件任务完成";
constexpr const char* kParseFailed = "解析日志文件任务失败";
constexpr const char* kParseStopped = "解析日志文件任务已停止";
constexpr const char* kSummarising = "正在展现日志事物任务...";
constexpr const char* kSummariseDone = "展现日志事物任务完成";
constexpr const char* kSummariseFailed = "展现日志事物任务失败";
// Width of every column of the row-image list.
constexpr int kRowColumnWidth = 100;

// Item data of the table items.
constexpr int kReferenceRole = Qt::UserRole;
// The parser serial at the time the item was made, checked by ItemReference before the item's
// reference is used.
constexpr int kSerialRole = Qt::UserRole + 1;
// Item data of the transaction list's first cell: the row's record index.
constexpr int kRecordRole = Qt::UserRole;

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

QPushButton* MakeButton(const QString& text, const char* id, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(id);
  b->setAutoDefault(false);
  return b;
}

QTableWidget* MakeList(const char* id, QWidget* parent) {
  auto* list = new QTableWidget(parent);
  list->setObjectName(id);
  list->setShowGrid(true);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->verticalHeader()->setVisible(false);
  list->setWordWrap(false);
  return list;
}

// Sends a status with an explicit code, such as the progress position, rather than a plain info or
// error line.
void SendCode(CMainFrame& frame, engine::TaskStatusCode code, const std::string& text) {
  engine::TaskStatus status;
  status.code = code;
  status.text = text;
  frame.Send(std::move(status));
}

// "owner.name [ref] (count Record)".
std::string TableItemText(const engine::ObjectInfo& table, int64_t reference, uint64_t count) {
  return engine::QualifiedName(table) + " [" + platform::FormatInt(reference) + "] (" + platform::FormatUInt(count) +
         " Record)";
}

}  // namespace

CLdfViewDlg::CLdfViewDlg(CMainFrame& frame) : QDialog(&frame), frame_(frame) {
  setObjectName("154");
  setWindowTitle(Q(kCaption));
  setSizeGripEnabled(true);

  logPath_ = new QLineEdit(this);
  logPath_->setObjectName("1072");
  logPath_->setReadOnly(true);
  workPath_ = new QLineEdit(this);
  workPath_->setObjectName("1085");
  workPath_->setReadOnly(true);
  auto* browseLog = MakeButton("...", "1073", this);
  auto* browseWork = MakeButton("...", "1207", this);
  browseLog->setFixedWidth(36);
  browseWork->setFixedWidth(36);
  auto* group = new QGroupBox(Q(kOperationGroup), this);
  deleteRadio_ = new QRadioButton(Q(kDeleteRadio), group);
  deleteRadio_->setObjectName("1076");
  insertRadio_ = new QRadioButton(Q(kInsertRadio), group);
  insertRadio_->setObjectName("1201");
  parseButton_ = MakeButton(Q(kParse), "1069", this);

  tree_ = new QTreeWidget(this);
  tree_->setObjectName("1067");
  tree_->setHeaderHidden(true);
  tree_->setRootIsDecorated(true);
  transactions_ = MakeList("1070", this);
  transactions_->setColumnCount(static_cast<int>(std::size(kTransactionColumns)));
  QStringList headings;
  for (const char* h : kTransactionColumns) headings << Q(h);
  transactions_->setHorizontalHeaderLabels(headings);
  // The record-index column stays hidden; OnRecordDblClk reads the index from item data in column
  // 0 instead.
  transactions_->setColumnHidden(4, true);
  rows_ = MakeList("1074", this);
  rows_->setColumnCount(1);
  rows_->setHorizontalHeaderLabels({Q(kInfoColumn)});

  auto* paths = new QHBoxLayout;
  paths->addWidget(new QLabel(Q(kLogLabel), this));
  paths->addWidget(logPath_, 1);
  paths->addWidget(browseLog);
  paths->addSpacing(12);
  paths->addWidget(new QLabel(Q(kWorkLabel), this));
  paths->addWidget(workPath_, 1);
  paths->addWidget(browseWork);
  auto* radios = new QHBoxLayout(group);
  radios->addWidget(deleteRadio_);
  radios->addWidget(insertRadio_);
  auto* operation = new QHBoxLayout;
  operation->addWidget(group, 1);
  operation->addWidget(parseButton_);
  operation->addStretch(1);
  // The tree keeps its width; the two lists share the rest, one above the other.
  auto* lists = new QVBoxLayout;
  lists->addWidget(transactions_, 1);
  lists->addWidget(rows_, 1);
  auto* body = new QHBoxLayout;
  tree_->setFixedWidth(320);
  body->addWidget(tree_);
  body->addLayout(lists, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(paths);
  layout->addLayout(operation);
  layout->addLayout(body, 1);
  resize(1020, 620);

  // Each list column a quarter of the list's width.
  for (int c = 0; c < 4; ++c) transactions_->setColumnWidth(c, 165);
  // Delete is the starting operation; OnParse reads the radios again when it starts.
  deleteRadio_->setChecked(true);

  connect(browseLog, &QPushButton::clicked, this, [this] { OnBrowseLog(); });
  connect(browseWork, &QPushButton::clicked, this, [this] { OnBrowseWorkFile(); });
  connect(parseButton_, &QPushButton::clicked, this, [this] { OnParse(); });
  // clicked is not emitted by setChecked, so ForgetTask's setChecked does not reach OnDeleteRadio
  // or OnInsertRadio.
  connect(deleteRadio_, &QRadioButton::clicked, this, [this] { OnDeleteRadio(); });
  connect(insertRadio_, &QRadioButton::clicked, this, [this] { OnInsertRadio(); });
  connect(tree_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current, QTreeWidgetItem* previous) { OnTreeSelChanged(current, previous); });
  // itemChanged fires for text and check-state changes alike; OnTreeItemChanged acts only on the
  // root.
  connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) { OnTreeItemChanged(item); });
  // The double-clicked row number is passed on, and the column is ignored.
  connect(transactions_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { OnRecordDblClk(row); });
}

void CLdfViewDlg::SetLogPath(const QString& path) {
  // The tree and the lists show another log's records: they go.
  if (path != logPath_->text()) ClearAll();
  logPath_->setText(path);
}

void CLdfViewDlg::SetWorkPath(const QString& path) { workPath_->setText(path); }
QString CLdfViewDlg::logPath() const { return logPath_->text(); }
QString CLdfViewDlg::workPath() const { return workPath_->text(); }

void CLdfViewDlg::ForgetTask() {
  ClearAll();
  logPath_->clear();
  workPath_->clear();
  // With parsedLog_ empty, ChangeOperation has nothing to summarise until the next parse.
  parsedLog_.clear();
  operation_ = 0;
  deleteRadio_->setChecked(true);
}

void CLdfViewDlg::OnBrowseLog() {
  QFileDialog dialog(this);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilter(Q(kLogFilter));
  dialog.setDefaultSuffix("ldf");
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    SetLogPath(dialog.selectedFiles().front());
}

void CLdfViewDlg::OnBrowseWorkFile() {
  QFileDialog dialog(this);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(Q(kWorkFilter));
  dialog.setDefaultSuffix("tak");
  dialog.selectFile(Q(kWorkDefaultName));
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    SetWorkPath(dialog.selectedFiles().front());
}

void CLdfViewDlg::ClearAll() {
  {
    // Signals are blocked so the clear runs neither OnTreeSelChanged nor OnTreeItemChanged.
    const QSignalBlocker blocker(tree_);
    tree_->clear();
  }
  // Zero rows removes every item of the transaction list.
  transactions_->setRowCount(0);
  // The row list's headings were those of the last row shown.
  rows_->setRowCount(0);
  rows_->setColumnCount(1);
  rows_->setHorizontalHeaderLabels({Q(kInfoColumn)});
  // With listed_ empty, any index read by OnRecordDblClk fails its bounds check.
  listed_.clear();
  listedSerial_ = 0;
}

void CLdfViewDlg::OnParse() {
  // Refused while another job runs, before anything is cleared.
  if (frame_.RefuseIfBusy()) return;
  ClearAll();
  const QString logPath = logPath_->text();
  const std::string workPath = workPath_->text().toStdString();
  // Delete gives 3 and insert gives 2. The code is stored in operation_ even when a path is
  // missing, so later list fetches use the radio just read.
  const uint8_t operation = deleteRadio_->isChecked() ? 3 : 2;
  operation_ = operation;
  if (logPath.isEmpty() || workPath.empty()) {
    QMessageBox::warning(this, Q(kCaption), Q(kEmptyPath), QMessageBox::Ok);
    return;
  }
  // A stop asked for an earlier job does not stop this one.
  frame_.task().ClearStop();
  // Recorded before the worker starts; ChangeOperation compares it with the edit to tell whether
  // the parsed log is still the one named.
  parsedLog_ = logPath;
  frame_.StartJob("kxd-log-parse",
                  [this, logPath, workPath, operation] { ParseThreadProc(logPath, workPath, operation); });
}

void CLdfViewDlg::ParseThreadProc(const QString& logPath, const std::string& workPath, uint8_t operation) {
  // This runs on the worker. PrepareTreeFill reads the task's parser and table summaries after it,
  // whatever the result.
  const auto result = logreader::ParseLogFile(frame_.task(), logPath.toStdString(), workPath, operation);
  TreeFill fill = PrepareTreeFill(operation, logPath);
  // The tree is refilled on the GUI thread even after a failed or stopped parse, from whatever the
  // parser left.
  frame_.RunOnGui([this, &fill] { FillLogTree(std::move(fill)); });
  // Resets the progress position to 0 once the parse is over.
  SendCode(frame_, engine::TaskStatusCode::ProgressPos, "0");
  // A failed or stopped parse has said why; it is not reported complete.
  switch (result) {
    case logreader::CLogParser::RunResult::Done:
      frame_.SendInfo(kParseDone);
      break;
    case logreader::CLogParser::RunResult::Stopped:
      frame_.SendError(kParseStopped);
      break;
    case logreader::CLogParser::RunResult::Failed:
      frame_.SendError(kParseFailed);
      break;
  }
}

CLdfViewDlg::TreeFill CLdfViewDlg::PrepareTreeFill(uint8_t operation, const QString& logPath) {
  engine::CTaskContext& task = frame_.task();
  TreeFill fill;
  fill.logPath = logPath;
  logreader::CLogParser* parser = logreader::LogParserOf(task);
  // Without a parser the fill is empty, and FillLogTree then shows only the root and an empty
  // list.
  if (parser == nullptr) return fill;
  fill.serial = parser->serial();
  // Summaries whose table reference the parser cannot resolve get no item.
  for (const engine::LogTableSummary& s : task.logTableSummaries)
    if (const engine::ObjectInfo* table = parser->TableObject(s.tableRef))
      fill.tables.emplace_back(Q(TableItemText(*table, s.tableRef, s.recordCount)), s.tableRef);
  // Only the first table's records are fetched here; the others are fetched when their item is
  // selected. A failed fetch leaves firstRecords empty.
  if (!fill.tables.empty() && logreader::GetLogRecords(task, fill.tables.front().second, operation))
    fill.firstRecords = task.selectedLogRecords;
  return fill;
}

void CLdfViewDlg::FillLogTree(TreeFill fill) {
  // Another log was chosen while the worker ran: its counts are not this log's.
  if (fill.logPath != logPath_->text()) return;
  // Blocked so creating items and setting their check states does not run the change handlers.
  const QSignalBlocker blocker(tree_);
  auto* root = new QTreeWidgetItem(tree_, {Q(kRoot)});
  root->setFlags(root->flags() | Qt::ItemIsUserCheckable);
  root->setCheckState(0, Qt::Unchecked);
  for (const auto& [text, reference] : fill.tables) {
    auto* item = new QTreeWidgetItem(root, {text});
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    item->setData(0, kReferenceRole, QVariant::fromValue<qlonglong>(reference));
    // Every item records the serial of the parser that produced it.
    item->setData(0, kSerialRole, QVariant::fromValue<qulonglong>(fill.serial));
  }
  root->setExpanded(true);
  // The first table's transactions are listed, its item not selected.
  listedSerial_ = fill.serial;
  // This replaces listed_ with the first table's records until a later selection replaces them
  // again.
  FillTransactionList(fill.firstRecords);
}

void CLdfViewDlg::FillTransactionList(const engine::LogRecordList& records) {
  // listed_ is the copy that double-clicks index into; the first cell of row i stores i.
  listed_ = records;
  transactions_->setRowCount(static_cast<int>(listed_.size()));
  for (size_t i = 0; i < listed_.size(); ++i) {
    const engine::LogSummaryRecord& r = listed_[i];
    const int row = static_cast<int>(i);
    auto* first = new QTableWidgetItem(QString::number(r.transactionId));
    first->setData(kRecordRole, QVariant::fromValue<qulonglong>(i));
    transactions_->setItem(row, 0, first);
    transactions_->setItem(row, 1, new QTableWidgetItem(Q(logreader::LogOperationText(r.operation))));
    transactions_->setItem(row, 2, new QTableWidgetItem(Q(logreader::LogTimeText(r.beginTime))));
    transactions_->setItem(row, 3, new QTableWidgetItem(Q(logreader::LogTimeText(r.commitTime))));
    transactions_->setItem(row, 4, new QTableWidgetItem(QString::number(i)));
  }
}

bool CLdfViewDlg::ItemReference(const QTreeWidgetItem* item, int64_t& reference) const {
  // The root has no parent and carries no reference.
  if (item == nullptr || item->parent() == nullptr) return false;
  const logreader::CLogParser* parser = logreader::LogParserOf(frame_.task());
  const QVariant serial = item->data(0, kSerialRole);
  const QVariant ref = item->data(0, kReferenceRole);
  // An item from an older parse, whose serial differs from the current parser's, is refused, as is
  // an item missing either value.
  if (parser == nullptr || !serial.isValid() || !ref.isValid() || serial.toULongLong() != parser->serial()) return false;
  reference = ref.toLongLong();
  // True only when the reference still resolves to a table of the current parser.
  return parser->TableObject(reference) != nullptr;
}

void CLdfViewDlg::OnTreeSelChanged(QTreeWidgetItem* item, QTreeWidgetItem* previous) {
  if (frame_.IsBusy()) {
    // A worker owns the lists and the parser until it ends: the selection is
    // ignored, and the tree shows again what the list shows.
    const QSignalBlocker blocker(tree_);
    // previous becomes current again with signals blocked, so this handler is not entered a second
    // time.
    tree_->setCurrentItem(previous);
    // With no earlier item there is nothing to return to, so the selection is cleared instead.
    if (previous == nullptr) tree_->clearSelection();
    return;
  }
  // Selecting the root, or having no item, keeps the current list.
  if (item == nullptr || item->parent() == nullptr) return;
  // The list is cleared before the checks below, so a refused item leaves it empty.
  transactions_->setRowCount(0);
  listed_.clear();
  // As in OnParse, a stop left over from an earlier job is cleared before the fetch.
  frame_.task().ClearStop();
  int64_t reference = 0;
  if (!ItemReference(item, reference)) return;
  engine::CTaskContext& task = frame_.task();
  if (!logreader::GetLogRecords(task, reference, operation_)) return;
  // The list is stamped with the serial of the parser it came from, for OnRecordDblClk's check.
  listedSerial_ = logreader::LogParserOf(task)->serial();
  FillTransactionList(task.selectedLogRecords);
}

void CLdfViewDlg::OnTreeItemChanged(QTreeWidgetItem* item) {
  // The root's box sets the box of every table item.
  if (item == nullptr || item->parent() != nullptr) return;
  const QSignalBlocker blocker(tree_);
  // Children take the root's new state; with signals blocked, their changes do not come back here.
  for (int i = 0; i < item->childCount(); ++i) item->child(i)->setCheckState(0, item->checkState(0));
}

void CLdfViewDlg::OnRecordDblClk(int row) {
  // No decoding while a worker runs, since the task's rows and parser belong to the worker.
  if (frame_.IsBusy()) return;
  if (row < 0 || row >= transactions_->rowCount()) return;
  const QTableWidgetItem* first = transactions_->item(row, 0);
  if (first == nullptr) return;
  // The index comes from item data in column 0, which FillTransactionList set equal to the row's
  // position in listed_.
  const qulonglong index = first->data(kRecordRole).toULongLong();
  engine::CTaskContext& task = frame_.task();
  const logreader::CLogParser* parser = logreader::LogParserOf(task);
  // Refused when the list came from a parser other than the current one.
  if (index >= listed_.size() || parser == nullptr || parser->serial() != listedSerial_) return;
  // Copied out of listed_ before the task's rows are freed and decoded again.
  const engine::LogSummaryRecord record = listed_[index];
  const engine::ObjectInfo* table = parser->TableObject(record.tableRef);
  if (table == nullptr) return;
  // The task's rows are freed first, so ShowRowImage iterates only what this decode produced.
  task.FreeRows();
  // Operation 2, the code the insert radio sets, decodes the insert image; every other code
  // decodes the delete image.
  if (record.operation == 2) logreader::DecodeInsertImage(task, record);
  else logreader::DecodeDeleteImage(task, record);
  ShowRowImage(*table);
}

void CLdfViewDlg::ShowRowImage(const engine::ObjectInfo& table) {
  rows_->setRowCount(0);
  // The columns are dropped first, so the old headings are gone before the new column count is
  // set.
  rows_->setColumnCount(0);
  QStringList headings;
  for (const std::string& name : engine::UsableColumnNames(table)) headings << Q(name);
  rows_->setColumnCount(static_cast<int>(headings.size()));
  rows_->setHorizontalHeaderLabels(headings);
  for (int c = 0; c < headings.size(); ++c) rows_->setColumnWidth(c, kRowColumnWidth);
  engine::CTaskContext& task = frame_.task();
  int row = 0;
  engine::HexShownColumns hexShown;  // columns of values shown as hexadecimal or up to a zero
  for (const engine::Row& r : task.rows) {
    rows_->insertRow(row);
    int column = 0;
    // RenderRowCells also records in hexShown the columns that needed hex display or a cut at a
    // zero, which the lines below report.
    for (const std::string& text : engine::RenderRowCells(task, table, r, engine::kRenderDisplay, &hexShown))
      rows_->setItem(row, column++, new QTableWidgetItem(Q(text)));
    ++row;
  }
  // Each hex-shown column line goes out as an error line; the cut-at-zero line, when it is not
  // empty, goes out as info.
  for (const std::string& hex : engine::HexShownLines(table, hexShown, engine::kRenderDisplay)) frame_.SendError(hex);
  if (const std::string zero = engine::CutAtZeroLine(table, hexShown); !zero.empty()) frame_.SendInfo(zero);
}

void CLdfViewDlg::ChangeOperation(uint8_t operation) {
  // Refused while busy, before operation_ or the lists change.
  if (frame_.RefuseIfBusy()) return;
  // Before any parse, or once another log is named, there is nothing of that
  // log to show again: the parse reads the radios.
  if (logreader::LogParserOf(frame_.task()) == nullptr || parsedLog_ != logPath_->text()) return;
  ClearAll();
  operation_ = operation;
  frame_.StartJob("kxd-log-summary",
                  [this, operation, log = parsedLog_] { SummariseThreadProc(operation, log); });
}

void CLdfViewDlg::SummariseThreadProc(uint8_t operation, const QString& logPath) {
  frame_.SendInfo(kSummarising);
  const bool summarised = logreader::SummariseLog(frame_.task(), operation);
  TreeFill fill = PrepareTreeFill(operation, logPath);
  // As after a parse, the tree is refilled even when the summary failed.
  frame_.RunOnGui([this, &fill] { FillLogTree(std::move(fill)); });
  if (summarised) frame_.SendInfo(kSummariseDone);
  else frame_.SendError(kSummariseFailed);
}

}  // namespace shell

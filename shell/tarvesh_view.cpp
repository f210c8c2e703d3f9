/*
 * Shows in one text table what the object tree selects: a table's rows in batches under a page
 * bar, a module's text as one wrapping row, or a user type's two names. A new task runs the
 * new-task dialog and then a parse job, which builds a TreeFill off the GUI thread; ApplyTreeFill
 * installs it, and from then on each tree item's number indexes treeObjects_ or treeUserTypes_.
 * Table and module loads also run as jobs of the main window. They render everything to strings
 * first and pass them to the GUI thread through RunOnGui, so CRecordModel only stores text. Tree
 * commands run on the GUI thread and keep counters_ equal to the number of items in each category.
 */
#include "shell/tarvesh_view.h"

#include "engine/row_extraction.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QTableView>
#include <QTreeWidget>
#include <algorithm>
#include <functional>

#include "engine/catalog_engine.h"
#include "engine/module_text.h"
#include "engine/page.h"
#include "engine/render.h"
#include "engine/table_definition.h"
#include "platform/number_format.h"
#include "resources/commands.h"
#include "resources/strings.h"
#include "shell/add_table_dlg.h"
#include "shell/find_object_dlg.h"
#include "shell/check_report_dlg.h"
#include "shell/ldf_view_dlg.h"
#include "shell/new_task_dlg.h"
#include "shell/object_tree.h"
#include "shell/table_struct_dlg.h"
#include "shell/task_info_dlg.h"

namespace shell {
namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

// Width in pixels that each table column gets when TableRecordsThread sets the headings.
constexpr int kTableColumnWidth = 100;
// Rows rendered between two tests of the stop flag.
constexpr size_t kRowsPerStopTest = 1024;
// Wraps a code and its text into a TaskStatus for the main window. It carries the statistics line
// (Result) and the progress reset ("0").
void SendCode(CMainFrame& frame, engine::TaskStatusCode code, std::string text) {
  engine::TaskStatus status;
  status.code = code;
  status.text = std::move(text);
  frame.Send(std::move(status));
}

}  // namespace

// ---------------------------------------------------------------------------
// CRecordModel

int CRecordModel::rowCount(const QModelIndex& parent) const {
  // The model is flat, so a valid parent, which would be a cell, has no rows below it.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CRecordModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant CRecordModel::data(const QModelIndex& index, int role) const {
  // The tooltip role returns the same text as the display role, so a cell cut off at its column
  // can still be read whole.
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
  const auto row = static_cast<size_t>(index.row());
  if (row >= rows_.size()) return {};
  const QStringList& cells = rows_[row];
  // A row with fewer cells than there are headings shows its missing cells as empty rather than
  // reading out of range.
  if (index.column() >= cells.size()) return {};
  return cells[index.column()];
}

QVariant CRecordModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  // Vertical sections are numbered from 1, although the view hides that header.
  if (orientation == Qt::Vertical) return section + 1;
  return section < columns_.size() ? QVariant(columns_[section]) : QVariant();
}

void CRecordModel::SetColumns(QStringList columns) {
  // Changing the headings also drops the rows, and a single reset covers both. Callers that want
  // rows under new headings must therefore call SetRows after SetColumns.
  beginResetModel();
  rows_.clear();
  columns_ = std::move(columns);
  endResetModel();
}

void CRecordModel::SetRows(std::vector<QStringList> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

// Keeps the headings and only empties the rows.
void CRecordModel::ClearRows() { SetRows({}); }

// ---------------------------------------------------------------------------
// CViewPageDlg

CViewPageDlg::CViewPageDlg(CTarveshView& view) : QWidget(&view) {
  setObjectName("142");
  positionEdit_ = new QLineEdit(this);
  positionEdit_->setObjectName("1105");
  positionEdit_->setReadOnly(true);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->setSpacing(4);
  layout->addWidget(positionEdit_, 1);
  // Button ids paired with their captions. The switch below binds each id to the view's matching
  // slot, and the default branch takes 1255. The bar itself holds no paging state.
  const std::pair<int, const char*> buttons[] = {{1252, resources::kPageFirst},
                                                 {1253, resources::kPagePrevious},
                                                 {1254, resources::kPageNext},
                                                 {1255, resources::kPageLast}};
  for (auto [id, caption] : buttons) {
    auto* b = new QPushButton(Q(caption), this);
    b->setObjectName(QString::number(id));
    layout->addWidget(b);
    switch (id) {
      case 1252: connect(b, &QPushButton::clicked, &view, &CTarveshView::OnPageFirst); break;
      case 1253: connect(b, &QPushButton::clicked, &view, &CTarveshView::OnPagePrevious); break;
      case 1254: connect(b, &QPushButton::clicked, &view, &CTarveshView::OnPageNext); break;
      default: connect(b, &QPushButton::clicked, &view, &CTarveshView::OnPageLast); break;
    }
  }
}

void CViewPageDlg::ShowPosition(const QString& text) { positionEdit_->setText(text); }
QString CViewPageDlg::position() const { return positionEdit_->text(); }

// ---------------------------------------------------------------------------
// CTarveshView

CTarveshView::CTarveshView(CMainFrame& frame) : QWidget(&frame), frame_(frame) {
  setObjectName("CTarveshView");
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);

  model_ = new CRecordModel(this);
  model_->SetColumns({Q(resources::kRecordListFirstColumn)});
  recordList_ = new QTableView(this);
  recordList_->setObjectName("28984");
  recordList_->setModel(model_);
  recordList_->setShowGrid(true);
  recordList_->setSelectionBehavior(QAbstractItemView::SelectRows);
  recordList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  recordList_->setWordWrap(false);
  recordList_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // By pixels: a module's text is one row, which may be taller than the list.
  recordList_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Each row is one line of the font plus 6 pixels; only the module text row is resized beyond
  // this, by FitTextRow.
  recordList_->verticalHeader()->setDefaultSectionSize(recordList_->fontMetrics().height() + 6);
  recordList_->verticalHeader()->hide();
  recordList_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  recordList_->horizontalHeader()->setStretchLastSection(false);

  // The page bar stays hidden until ShowPage finds a batch size above zero, so the list first
  // takes the whole view.
  pageBarVisible_ = false;
  pageBar_ = new CViewPageDlg(*this);
  pageBar_->hide();
  LayoutChildren();
}

void CTarveshView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayoutChildren();
  // The layout runs first so that FitTextRow measures the viewport at its new width and grows the
  // module text row to match.
  FitTextRow();
  // Until something is shown, the one column "Information" spans the list.
  if (!initialColumnSized_ && model_->columns() == QStringList{Q(resources::kRecordListFirstColumn)} &&
      model_->rowCount() == 0 && isVisible()) {
    // The viewport width only means something once the view is visible. The flag limits this to
    // the first such resize, so later resizes no longer stretch the column.
    recordList_->setColumnWidth(0, recordList_->viewport()->width());
    initialColumnSized_ = true;
  }
}

void CTarveshView::LayoutChildren() {
  // The guard returns while the record list has not been made yet.
  if (recordList_ == nullptr) return;
  const int cx = width();
  const int cy = height();
  if (pageBarVisible_) {
    // With the page bar shown, the list gets the height minus 30. For example, a height of 400
    // puts the list at 0–370 and the bar at 370. std::max keeps the list's height from going
    // negative in a view shorter than the bar.
    recordList_->setGeometry(0, 0, cx, std::max(0, cy - kPageBarHeight));
    pageBar_->setGeometry(0, cy - kPageBarHeight, cx, kPageBarHeight);
  } else {
    recordList_->setGeometry(0, 0, cx, cy);
  }
}

void CTarveshView::SetTextRow(bool on) {
  // Word wrap is on only for a module's text; table rows stay single lines.
  textRow_ = on;
  recordList_->setWordWrap(on);
  FitTextRow();
}

void CTarveshView::FitTextRow() {
  if (!textRow_ || model_->rowCount() == 0) return;
  // The single column is widened to the viewport and then row 0 is resized, so the wrapped text
  // gets its full height. Only row 0 is fitted because a module's text is the one row.
  recordList_->setColumnWidth(0, recordList_->viewport()->width());
  recordList_->resizeRowToContents(0);
}

void CTarveshView::SetPageBarVisible(bool visible) {
  pageBarVisible_ = visible;
  // The list's geometry changes before the bar is shown or hidden.
  LayoutChildren();
  pageBar_->setVisible(visible);
}

void CTarveshView::ShowCheckReport() {
  // At most one page-check dialog exists. The QPointer and OnCheckReportClosed reset checkReport_
  // to null, and that lets the next call create a new one.
  if (checkReport_ != nullptr) return;
  checkReport_ = new CCheckReportDlg(frame_, *this);
  checkReport_->show();
}

CCheckReportDlg* CTarveshView::checkReport() const { return checkReport_; }

void CTarveshView::OnCheckReportClosed() { checkReport_ = nullptr; }

void CTarveshView::OnDeviceCommand(int id) {
  // Popup-menu ids that match none of the cases are ignored.
  switch (id) {
    case resources::kCmdSortByName: OnSortByName(); break;
    case resources::kCmdSortByRecordCount: OnSortByRecordCount(); break;
    case resources::kCmdFindObject: OnFindObject(); break;
    case resources::kCmdShowStructure: OnShowStructure(); break;
    case resources::kCmdAddTable: OnAddTable(); break;
    case resources::kCmdDeleteItem: OnDeleteItem(); break;
    default: break;
  }
}

void CTarveshView::OnPageCounts(const engine::PageTypeCounts& counts) {
  // Counters that arrive while no dialog is open are dropped.
  if (checkReport_ != nullptr) checkReport_->ShowCounts(counts);
}

// ---------------------------------------------------------------------------
// New task and the parse worker

void CTarveshView::OnNewTask() {
  // No new task starts while a job runs. What was shown is forgotten even when the dialog is then
  // cancelled.
  if (frame_.RefuseIfBusy()) return;
  ClearShown();
  CNewTaskDlg dialog(frame_);
  if (dialog.exec() != QDialog::Accepted) return;
  StartParse();
}

void CTarveshView::StartParse() {
  const engine::CTaskContext& task = frame_.task();
  // The task line shows an empty path when the task has no data files.
  const std::string first = task.dataFiles.empty() ? std::string() : task.dataFiles.front().path;
  frame_.taskInfoDlg()->SetTaskText(QString::asprintf(resources::kTaskLineFormat, task.versionCode,
                                                      static_cast<int>(task.dataFiles.size()), first.c_str()));
  frame_.StartJob("kxd-parse", [this] { ParseDatabase(); });
}

void CTarveshView::ParseDatabase() {
  engine::CTaskContext& task = frame_.task();
  // The views let go of the previous task's objects before they are freed.
  const bool emptied = frame_.RunOnGui([this] { ForgetPreviousTask(); });
  // Not emptied: the window is closing, and the tree may still name the
  // objects that opening a task would free.
  if (!emptied) return;
  // A failed task has sent its error line and built nothing; a stopped one
  // shows what it found. Neither is reported complete.
  const bool opened = task.OpenTask();
  if (opened) {
    frame_.SendInfo(resources::kParsingManagement);
    // Module texts are loaded only when the task opened.
    task.LoadModuleTexts();
  }
  // The fill is built from whatever task.objects holds, even when opening failed, so the tree,
  // counters and statistics are always replaced.
  TreeFill fill = PrepareTreeFill();
  const std::string statistics = StatisticsLine(fill.counters);
  // fill is captured by reference, which holds because RunOnGui blocks until ApplyTreeFill has
  // moved it.
  frame_.RunOnGui([this, &fill] { ApplyTreeFill(std::move(fill)); });
  SendCode(frame_, engine::TaskStatusCode::Result, statistics);
  SendCode(frame_, engine::TaskStatusCode::ProgressPos, "0");
  // A stop takes priority over a failure, and a failure over the done line.
  if (task.StopRequested()) frame_.SendError(resources::kParseDatabaseStopped);
  else if (!opened) frame_.SendError(resources::kParseDatabaseFailed);
  else frame_.SendInfo(resources::kParseDatabaseDone);
}

void CTarveshView::ForgetPreviousTask() {
  DeleteTreeChildren();
  std::fill(std::begin(counters_), std::end(counters_), 0);
  // No tick of the previous task's tree carries over to the new one.
  const QSignalBlocker blocker(frame_.objectTree());
  // A std::function lets the lambda call itself, so ticks are cleared at every depth below the
  // root.
  std::function<void(QTreeWidgetItem*)> untick = [&](QTreeWidgetItem* item) {
    item->setCheckState(0, Qt::Unchecked);
    for (int i = 0; i < item->childCount(); ++i) untick(item->child(i));
  };
  untick(frame_.treeRoot());
  ShowNothing();
  frame_.taskInfoDlg()->SetResultText({});
  if (CLdfViewDlg* log = frame_.logDialog()) log->ForgetTask();
}

void CTarveshView::DeleteTreeChildren() {
  // The lookup lists and shown pointers are cleared before any item goes, so no number can still
  // refer to the old task.
  treeObjects_.clear();
  treeUserTypes_.clear();
  shownObject_ = nullptr;
  shownUserType_ = nullptr;
  // Removing the selected item moves the selection: no selection handling
  // for that.
  const QSignalBlocker blocker(frame_.objectTree());
  for (int c = 0; c < kTreeCategoryCount; ++c) {
    QTreeWidgetItem* category = frame_.categoryItem(static_cast<TreeCategory>(c));
    while (category->childCount() > 0) delete category->takeChild(category->childCount() - 1);
  }
}

CTarveshView::TreeFill CTarveshView::PrepareTreeFill() {
  engine::CTaskContext& task = frame_.task();
  TreeFill fill;
  for (engine::ObjectInfo& object : task.objects) {
    // The reference is the object's index in fill.objects. Every object is pushed but only objects
    // with a category get an item, so numbers follow the task's object order. For example, an
    // uncategorised A followed by a categorised B gives B's item reference 1.
    const int64_t reference = static_cast<int64_t>(fill.objects.size());
    fill.objects.push_back(&object);
    if (std::optional<TreeCategory> c = CategoryOfObject(object)) {
      fill.items.emplace_back(*c, Q(ObjectItemText(object, reference)));
      ++fill.counters[static_cast<int>(*c)];
    }
  }
  for (const engine::UserTypeInfo& type : task.userTypes) {
    // User types are numbered in their own list, starting at 0.
    const int64_t reference = static_cast<int64_t>(fill.userTypes.size());
    fill.userTypes.push_back(&type);
    fill.items.emplace_back(TreeCategory::UserTypes, Q(UserTypeItemText(type, reference)));
    ++fill.counters[static_cast<int>(TreeCategory::UserTypes)];
  }
  return fill;
}

void CTarveshView::ApplyTreeFill(TreeFill fill) {
  // The counters are replaced, not added to; ForgetPreviousTask has already zeroed them.
  std::copy(std::begin(fill.counters), std::end(fill.counters), std::begin(counters_));
  treeObjects_ = std::move(fill.objects);
  treeUserTypes_ = std::move(fill.userTypes);
  QTreeWidget* tree = frame_.objectTree();
  const QSignalBlocker blocker(tree);
  for (auto& [category, text] : fill.items) AppendObjectItem(category, text);
  // Signals are blocked while items are added, so the viewport is asked to repaint once at the
  // end.
  tree->viewport()->update();
}

void CTarveshView::AppendObjectItem(TreeCategory category, const QString& text) {
  const QSignalBlocker blocker(frame_.objectTree());
  auto* item = new QTreeWidgetItem(frame_.categoryItem(category), {text});
  // Each object item can be ticked and starts unticked.
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(0, Qt::Unchecked);
}

engine::ObjectInfo* CTarveshView::TreeObject(int64_t reference) const {
  // A negative number or one past the last tree fill gives null.
  if (reference < 0 || static_cast<uint64_t>(reference) >= treeObjects_.size()) return nullptr;
  return treeObjects_[static_cast<size_t>(reference)];
}

const engine::ObjectInfo* CTarveshView::TreeModule(const QString& itemText) const {
  const std::string text = itemText.toStdString();
  // Modules are matched by text, rebuilt here with reference 0, because a module's item carries
  // the position of its text rather than a reference. The first match is returned.
  for (const engine::ObjectInfo* object : treeObjects_)
    if (engine::IsModuleKind(object->type) && ObjectItemText(*object, 0) == text) return object;
  return nullptr;
}

const engine::UserTypeInfo* CTarveshView::TreeUserType(int64_t reference) const {
  if (reference < 0 || static_cast<uint64_t>(reference) >= treeUserTypes_.size()) return nullptr;
  return treeUserTypes_[static_cast<size_t>(reference)];
}

// ---------------------------------------------------------------------------
// Rows

void CTarveshView::ClearShown() {
  // Only the pointers are dropped; the list keeps its contents, unlike in ShowNothing.
  shownObject_ = nullptr;
  shownUserType_ = nullptr;
}

void CTarveshView::ShowTable(engine::ObjectInfo* object) {
  if (object == nullptr) return;
  shownObject_ = object;
  // The rows worker reads from page 0, so the page buttons count from there.
  firstPageWanted_ = 0;
  frame_.StartJob("kxd-rows", [this, object] { TableRecordsThread(object); });
}

void CTarveshView::TableRecordsThread(engine::ObjectInfo* object) {
  frame_.SendInfo(resources::kParsingTableRecords);
  // One list column per column slot with a type.
  QStringList columns;
  for (const std::string& name : engine::UsableColumnNames(*object)) columns << Q(name);
  // columns is captured by reference; RunOnGui blocks until the headings are set. Word wrap is
  // switched off before the table headings replace any module text.
  frame_.RunOnGui([this, &columns] {
    SetTextRow(false);
    model_->SetColumns(columns);
    for (int c = 0; c < columns.size(); ++c) recordList_->setColumnWidth(c, kTableColumnWidth);
  });
  ShowPage(object, 0);
  // The status line depends only on the stop flag after the first batch.
  if (frame_.task().StopRequested())
    frame_.SendError(resources::kParseTableRecordsStopped);
  else
    frame_.SendInfo(resources::kParseTableRecordsDone);
}

void CTarveshView::ShowPage(engine::ObjectInfo* object, int64_t firstPage) {
  engine::CTaskContext& task = frame_.task();
  // A batch size of zero or less reads the whole table, and the page bar is hidden for it.
  const int32_t batch = task.settings.dataPagesPerBatch;
  frame_.RunOnGui([this, batch] {
    model_->ClearRows();
    SetPageBarVisible(batch > 0);
  });

  engine::RowReadCursor cursor;
  cursor.mode = engine::RowReadCursor::kRead;
  cursor.counter = 0;
  cursor.firstPageWanted = firstPage;
  // ReadTableRows fills task.rows for the batch that starts at firstPage.
  engine::ReadTableRows(task, *object, cursor);
  // What this batch lost beyond what the table's count said when the task
  // was opened: fixed values its records lacked, records only a read finds
  // it cannot use; a whole-table read also compares its rows with the
  // catalog's count.
  const std::string loss =
      engine::ReadLossLine(*object, cursor, static_cast<int64_t>(task.rows.size()), batch <= 0 && !task.StopRequested(),
                           engine::MissingValueCount(task.rows));
  if (!loss.empty()) frame_.SendError(loss);

  // Rendered here, so the GUI thread only takes the texts.
  std::vector<QStringList> rows;
  engine::HexShownColumns hexShown;  // columns of values shown as hexadecimal or up to a zero
  for (const engine::Row& row : task.rows) {
    // Rendering a whole table takes a while: a stop ends it here too, after
    // the first rows, so that a stopped load still shows how it began.
    if (!rows.empty() && rows.size() % kRowsPerStopTest == 0 && task.StopRequested()) break;
    QStringList cells;
    for (const std::string& text : engine::RenderRowCells(task, *object, row, engine::kRenderDisplay, &hexShown))
      cells << Q(text);
    rows.push_back(std::move(cells));
  }
  // Columns shown as hexadecimal are reported as error lines, and columns cut at a zero as one
  // info line.
  for (const std::string& hex : engine::HexShownLines(*object, hexShown, engine::kRenderDisplay)) frame_.SendError(hex);
  if (const std::string zero = engine::CutAtZeroLine(*object, hexShown); !zero.empty()) frame_.SendInfo(zero);
  const auto rowCount = static_cast<int64_t>(rows.size());
  // For example, page 0 of a 7-page table with 50 rows rendered reads "0 / 7  50(Rows)". It is
  // shown only when batches are used.
  const QString position = QString::fromStdString(platform::FormatInt(firstPage) + " / " +
                                                  platform::FormatInt(object->dataPageCount) + "  " +
                                                  platform::FormatInt(rowCount) + "(Rows)");
  frame_.RunOnGui([this, batch, &position, &rows] {
    if (batch > 0) pageBar_->ShowPosition(position);
    // rows is moved into the model on the GUI thread; the blocking RunOnGui keeps the reference
    // valid.
    model_->SetRows(std::move(rows));
  });
  // The total of a stopped read would not be the table's.
  if (batch <= 0 && !task.StopRequested())
    frame_.SendInfo("[" + engine::Utf16BytesToString(object->name) + "]总记录数: " + platform::FormatInt(rowCount));
}

bool CTarveshView::StartPageRead(int64_t first) {
  engine::ObjectInfo* object = shownObject_;
  // firstPageWanted_ is updated before the job is asked for, and the result is StartJob's.
  firstPageWanted_ = first;
  return frame_.StartJob("kxd-page", [this, object, first] { ShowPage(object, first); });
}

void CTarveshView::OnPageFirst() {
  // Does nothing when the first batch is already shown or nothing is shown. The busy test comes
  // after these checks.
  if (firstPageWanted_ == 0 || shownObject_ == nullptr) return;
  if (frame_.RefuseIfBusy()) return;
  StartPageRead(0);
}

void CTarveshView::OnPagePrevious() {
  if (firstPageWanted_ == 0 || shownObject_ == nullptr) return;
  if (frame_.RefuseIfBusy()) return;
  const int64_t batch = frame_.task().settings.dataPagesPerBatch;
  // Clamped at page 0. For example, with a batch of 10 and the view at page 5, the read starts at
  // 0.
  StartPageRead(std::max<int64_t>(0, firstPageWanted_ - batch));
}

void CTarveshView::OnPageNext() {
  if (shownObject_ == nullptr) return;
  if (frame_.RefuseIfBusy()) return;
  const int64_t batch = frame_.task().settings.dataPagesPerBatch;
  // With 100 pages and a batch of 10, the view at page 90 goes no further because 100 >= 100.
  if (firstPageWanted_ + batch >= shownObject_->dataPageCount) return;
  StartPageRead(firstPageWanted_ + batch);
}

void CTarveshView::OnPageLast() {
  if (shownObject_ == nullptr) return;
  if (frame_.RefuseIfBusy()) return;
  const int64_t batch = frame_.task().settings.dataPagesPerBatch;
  // The last batch starts at dataPageCount - batch; 95 pages with a batch of 10 start it at 85. A
  // table with fewer pages than one batch does not move.
  if (shownObject_->dataPageCount - batch < 0) return;
  StartPageRead(shownObject_->dataPageCount - batch);
}

// ---------------------------------------------------------------------------
// Module texts and user types

void CTarveshView::ShowModule(int64_t key, const engine::ObjectInfo* module) {
  // The page bar is hidden on the GUI thread before the worker starts.
  moduleKey_ = key;
  SetPageBarVisible(false);
  frame_.StartJob("kxd-module", [this, key, module] { ModuleTextThread(key, module); });
}

void CTarveshView::ModuleTextThread(int64_t key, const engine::ObjectInfo* module) {
  frame_.SendInfo(resources::kParsingModuleText);
  const engine::CTaskContext& task = frame_.task();
  std::string text;
  // No text is no failure of the job: the pane stays empty, and a line says
  // why where the module is known.
  if (!task.ReadModuleText(key, text) && module != nullptr)
    frame_.SendInfo(engine::ModuleTextUnreadableLine(task, *module).value_or(engine::ModuleNoStoredTextLine(*module)));
  const QString shown = Q(text);
  frame_.RunOnGui([this, &shown] {
    // The heading is set before the row because SetColumns drops rows. SetTextRow comes last,
    // because FitTextRow returns early while the model has no rows.
    model_->SetColumns({Q(resources::kModuleTextColumn)});
    model_->SetRows({QStringList{shown}});
    SetTextRow(true);
  });
  frame_.SendInfo(resources::kParseModuleTextDone);
}

void CTarveshView::ShowUserType(const engine::UserTypeInfo* type) {
  // Runs directly on the GUI thread, with no job. A null type leaves the two headings over an
  // empty list.
  shownUserType_ = type;
  SetPageBarVisible(false);
  SetTextRow(false);
  model_->SetColumns({Q(resources::kUserTypeColumn), Q(resources::kSystemTypeColumn)});
  if (type != nullptr) model_->SetRows({QStringList{Q(type->typeName), Q(type->baseTypeName)}});
  // The widths follow the rows: the row header changes the client width.
  const int half = recordList_->viewport()->width() / 2;
  // Each column gets half the viewport. For example, a viewport 600 wide gives 300 and 300.
  recordList_->setColumnWidth(0, half);
  recordList_->setColumnWidth(1, half);
}

// ---------------------------------------------------------------------------
// Object-tree commands

std::optional<TreeCategory> CTarveshView::CategoryOfItem(const QTreeWidgetItem* item) const {
  // Compares the item with each category item; a null item or any other item gives nullopt.
  for (int c = 0; c < kTreeCategoryCount; ++c)
    if (item != nullptr && item == frame_.categoryItem(static_cast<TreeCategory>(c))) return static_cast<TreeCategory>(c);
  return std::nullopt;
}

engine::ObjectInfo* CTarveshView::TableOfItem(const QTreeWidgetItem* item) const {
  if (item == nullptr) return nullptr;
  // Both conditions are needed: the item's text must parse to a number, and its parent must be a
  // table category. The number then indexes treeObjects_.
  const std::optional<int64_t> number = ParseItemReference(item->text(0).toStdString());
  const std::optional<TreeCategory> parent = CategoryOfItem(item->parent());
  if (!number || !parent || !IsTableCategory(*parent)) return nullptr;
  return TreeObject(*number);
}

void CTarveshView::ShowNothing() {
  ClearShown();
  SetPageBarVisible(false);
  SetTextRow(false);
  // The page bar's position text is cleared even while the bar is hidden.
  pageBar_->ShowPosition({});
  // As at the start: the one column "Information" spans the list.
  model_->SetColumns({Q(resources::kRecordListFirstColumn)});
  recordList_->setColumnWidth(0, recordList_->viewport()->width());
}

void CTarveshView::SortSelected(TreeSort sort, const char* startText, const char* doneText) {
  if (frame_.RefuseIfBusy()) return;
  QTreeWidget* tree = frame_.objectTree();
  QTreeWidgetItem* selected = tree->currentItem();
  // Only the ten category items hold object items; the root and the two
  // group items have children too, but theirs are the categories.
  if (!CategoryOfItem(selected) || selected->childCount() == 0) return;
  frame_.SendInfo(startText);
  QStringList texts;
  for (int i = 0; i < selected->childCount(); ++i) texts << selected->child(i)->text(0);
  // SortedOrder gives indices into texts in their new order.
  const std::vector<int> order = SortedOrder(texts, sort);
  {
    const QSignalBlocker blocker(tree);
    QList<QTreeWidgetItem*> children = selected->takeChildren();
    for (int i : order) {
      selected->addChild(children[i]);
      // A child that is put back is cleared from the list, so qDeleteAll deletes only the children
      // that SortedOrder left out.
      children[i] = nullptr;
    }
    // Items whose text has no key are not put back.
    qDeleteAll(children);
  }
  frame_.SendInfo(doneText);
}

void CTarveshView::OnSortByName() {
  SortSelected(TreeSort::kByName, resources::kSortingByName, resources::kSortByNameDone);
}

void CTarveshView::OnSortByRecordCount() {
  SortSelected(TreeSort::kByRecordCount, resources::kSortingByCount, resources::kSortByCountDone);
}

CFindObjectDlg* CTarveshView::findDialog() const { return findDlg_; }

void CTarveshView::OnFindObject() {
  // The QPointer turns null when the dialog deletes itself, and a new one can then open.
  if (findDlg_) return;
  findDlg_ = new CFindObjectDlg(frame_, this);
  findDlg_->show();
}

void CTarveshView::OnShowStructure() {
  const engine::ObjectInfo* object = TableOfItem(frame_.objectTree()->currentItem());
  if (object == nullptr) return;
  // The structure dialog is made at its first use and reused; ShowObject replaces its copy each
  // time.
  if (structDlg_ == nullptr) structDlg_ = new CTableStructDlg(frame_);
  structDlg_->ShowObject(*object);
}

void CTarveshView::OnAddTable() {
  if (frame_.RefuseIfBusy()) return;
  CAddTableDlg dialog(frame_);
  if (dialog.exec() != QDialog::Accepted) return;
  engine::CTaskContext& task = frame_.task();
  // A stop left over from an earlier job would end the count at once.
  task.ClearStop();
  // AddHandMadeTable stores the new table in the task and returns the stored object, which the
  // tree then refers to.
  engine::ObjectInfo& added = engine::AddHandMadeTable(task, dialog.TakeObject());
  AddObjectToTree(added);
  // The statistics line is sent again with the new count.
  SendCode(frame_, engine::TaskStatusCode::Result, StatisticsLine(counters_));
}

void CTarveshView::AddObjectToTree(engine::ObjectInfo& object) {
  const std::optional<TreeCategory> category = CategoryOfObject(object);
  // An object without a category gets no item and no count.
  if (!category) return;
  // The new object takes the next index. For example, with 40 objects already in the list it gets
  // reference 40.
  const auto reference = static_cast<int64_t>(treeObjects_.size());
  treeObjects_.push_back(&object);
  AppendObjectItem(*category, Q(ObjectItemText(object, reference)));
  ++counters_[static_cast<int>(*category)];
}

void CTarveshView::OnDeleteItem() {
  if (frame_.RefuseIfBusy()) return;
  QTreeWidget* tree = frame_.objectTree();
  QTreeWidgetItem* item = tree->currentItem();
  engine::ObjectInfo* object = TableOfItem(item);
  if (object == nullptr) return;
  // The record view lets go of the object before it is freed; the structure
  // dialog works on its own copy.
  if (object == shownObject_) ShowNothing();
  engine::FreeObjectInfo(*object);
  {
    // Nothing else is shown because this item goes.
    const QSignalBlocker blocker(tree);
    // TableOfItem returned an object, so the parent is a table category and the optional has a
    // value. The category is read before the item is deleted.
    const TreeCategory category = *CategoryOfItem(item->parent());
    delete item;
    tree->setCurrentItem(nullptr);
    tree->clearSelection();
    // The counts follow the tree.
    int64_t& count = counters_[static_cast<int>(category)];
    // The count for the category goes down by one and never below zero.
    count = std::max<int64_t>(0, count - 1);
  }
  SendCode(frame_, engine::TaskStatusCode::Result, StatisticsLine(counters_));
}

}  // namespace shell

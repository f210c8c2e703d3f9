/*
 * Collects what a new task needs and writes it into the main frame's task context when Start is
 * pressed. The inputs are the primary data file, the task folder, the server version, and optional
 * lists of secondary and reference files. Each chosen file is probed for its file id, size,
 * release code and database name, and the probe fills the table rows and proposes the version and
 * folder. The dialog opens collapsed and can be expanded to show the file lists. A right click on
 * a list row opens a menu whose single item sets that row's file id through CFidDlg. OnStart
 * checks every input before it touches the task context, so a refused start leaves the open task
 * as it was.
 */
#include "shell/new_task_dlg.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <limits>

#include "engine/file_id_detect.h"
#include "engine/page.h"
#include "platform/number_format.h"
#include "resources/strings.h"
#include "shell/fid_dlg.h"
#include "shell/main_frame.h"

namespace shell {
namespace {

// Turns the UTF-8 resource texts into QStrings for the widgets.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// Used both as the action's object name and as its data.
constexpr int kCmdDetectFileId = 32810;  // the one item of popup menu 149

// Parallel to kVersionCaptions: radio i stands for code i. CheckVersion maps a code to a radio and
// CheckedVersion maps it back, with 0 meaning no radio is checked.
constexpr int kVersionCodes[7] = {7, 2000, 2005, 2008, 2012, 2014, 2016};
const char* const kVersionCaptions[7] = {"SQL 7", "SQL 2000", "SQL 2005", "SQL 2008",
                                         "SQL 2012", "SQL 2014", "SQL 2016"};

// Column order of both file lists; kColumnCount is five and sizes the text array in SetRow.
enum FileColumn { kColIndex = 0, kColProperty, kColFileId, kColSize, kColPath, kColumnCount };

// The dialog as laid out in its resource (pixels of the client area).
constexpr int kDialogWidth = 680;
constexpr int kDialogHeight = 470;
constexpr int kButtonHeight = 26;
constexpr int kSizeColumnWidth = 90;
// Only the geometry of this rect is used. Its bottom (140 + 1 - 1 = 140) places the collapsed
// button row at y 141, and its width of 680 gives the collapsed dialog width.
const QRect kLineRect(0, 140, kDialogWidth, 1);
const QRect kAdvancedRect(12, 432, 100, kButtonHeight);
const QRect kRemoveRect(452, 432, 100, kButtonHeight);
const QRect kStartRect(566, 432, 100, kButtonHeight);

// Last position of '/' or '\' in `path`, or -1.
qsizetype LastSeparator(const QString& path) {
  // lastIndexOf gives -1 when a separator is absent, so the maximum is -1 only when neither is
  // present. This also handles mixed paths, such as "D:\db/x.mdf", where the '/' wins.
  return std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
}

// Reads the file-id column for OnStart.
uint32_t CellNumberU32(const QString& text) {
  const int64_t v = platform::ParseLeadingInt(text.toStdString());
  // The id is kept as the 32-bit value the text gives, as a cast of the
  // decimal number would.
  return static_cast<uint32_t>(v);
}

}  // namespace

CNewTaskDlg::CNewTaskDlg(CMainFrame& frame) : QDialog(&frame), frame_(frame) {
  setObjectName("155");
  setWindowTitle(Q(resources::kNewTaskCaption));

  // Labels are parented to the dialog, so Qt owns and deletes them.
  auto label = [this](const char* text, const QRect& r) {
    auto* l = new QLabel(Q(text), this);
    l->setGeometry(r);
  };
  // autoDefault is off so that Enter reaches only the Start button, which the constructor makes
  // the default, and not whichever "..." button has focus.
  auto button = [this](const QString& text, const char* id, const QRect& r) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(id);
    b->setAutoDefault(false);
    b->setGeometry(r);
    return b;
  };

  label(resources::kNewTaskMdfLabel, QRect(12, 14, 80, 24));
  mdfEdit_ = new QLineEdit(this);
  mdfEdit_->setObjectName("1003");
  mdfEdit_->setGeometry(95, 14, 525, 24);
  mdfButton_ = button("...", "1004", QRect(628, 14, 38, 24));

  label(resources::kNewTaskPathLabel, QRect(12, 46, 80, 24));
  pathEdit_ = new QLineEdit(this);
  pathEdit_->setObjectName("1021");
  pathEdit_->setGeometry(95, 46, 525, 24);
  pathButton_ = button("...", "1023", QRect(628, 46, 38, 24));

  auto* versionBox = new QGroupBox(Q(resources::kNewTaskVersionGroup), this);
  versionBox->setGeometry(12, 78, 656, 54);
  // Seven radios spaced 92 pixels apart, with object names 1006 to 1012. They are exclusive among
  // themselves because they share the group box.
  for (int i = 0; i < 7; ++i) {
    versionRadios_[i] = new QRadioButton(Q(kVersionCaptions[i]), versionBox);
    versionRadios_[i]->setObjectName(QString::number(1006 + i));
    versionRadios_[i]->setGeometry(10 + i * 92, 22, 90, 24);
  }

  line_ = new QFrame(this);
  line_->setObjectName("1026");
  line_->setFrameShape(QFrame::HLine);
  line_->setGeometry(kLineRect);

  otherGroup_ = new QGroupBox(Q(resources::kNewTaskOtherGroup), this);
  otherGroup_->setObjectName("1027");
  otherGroup_->setGeometry(12, 148, 656, 272);
  // The check boxes, "..." buttons and lists are children of the dialog placed over the group box,
  // not of the box itself. UpdateLayout therefore hides and shows each one separately.
  otherCheck_ = new QCheckBox(Q(resources::kNewTaskOtherFiles), this);
  otherCheck_->setObjectName("1016");
  otherCheck_->setGeometry(24, 170, 300, 24);
  ndfButton_ = button("...", "1077", QRect(618, 170, 38, 24));
  dataList_ = new QTableWidget(this);
  SetupList(dataList_, "1005");
  dataList_->setGeometry(24, 198, 632, 92);
  refCheck_ = new QCheckBox(Q(resources::kNewTaskReferenceFiles), this);
  refCheck_->setObjectName("1017");
  refCheck_->setGeometry(24, 296, 300, 24);
  refButton_ = button("...", "1081", QRect(618, 296, 38, 24));
  refList_ = new QTableWidget(this);
  SetupList(refList_, "1018");
  refList_->setGeometry(24, 324, 632, 88);

  advancedButton_ = button(Q(resources::kNewTaskAdvancedOpen), "1024", kAdvancedRect);
  removeButton_ = button(Q(resources::kNewTaskRemoveFiles), "1014", kRemoveRect);
  startButton_ = button(Q(resources::kNewTaskStart), "1015", kStartRect);
  startButton_->setDefault(true);
  startButton_->setAutoDefault(true);

  connect(mdfButton_, &QPushButton::clicked, this, &CNewTaskDlg::OnBrowseMdf);
  // Fires when the edit loses focus or Enter is pressed. A typed path is then probed as the
  // primary file.
  connect(mdfEdit_, &QLineEdit::editingFinished, this, &CNewTaskDlg::ApplyEditedPrimaryPath);
  connect(ndfButton_, &QPushButton::clicked, this, &CNewTaskDlg::OnBrowseNdf);
  connect(refButton_, &QPushButton::clicked, this, &CNewTaskDlg::OnBrowseReference);
  connect(pathButton_, &QPushButton::clicked, this, &CNewTaskDlg::OnBrowseTaskPath);
  connect(otherCheck_, &QCheckBox::clicked, this, &CNewTaskDlg::OnCheckOtherFiles);
  connect(refCheck_, &QCheckBox::clicked, this, &CNewTaskDlg::OnCheckReferenceFiles);
  connect(removeButton_, &QPushButton::clicked, this, &CNewTaskDlg::OnRemoveFile);
  connect(advancedButton_, &QPushButton::clicked, this, &CNewTaskDlg::OnAdvanced);
  connect(startButton_, &QPushButton::clicked, this, &CNewTaskDlg::OnStart);
  // The menu is shown modally at the click point and destroyed when the unique_ptr leaves the
  // lambda. A click below the last row returns no menu.
  for (QTableWidget* list : {dataList_, refList_}) {
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QTableWidget::customContextMenuRequested, this, [this, list](const QPoint& pos) {
      if (std::unique_ptr<QMenu> menu = FileIdMenuAt(list, pos)) menu->exec(list->viewport()->mapToGlobal(pos));
    });
  }

  // Row 0 is the primary file, with placeholders until one is chosen.
  dataList_->setRowCount(1);
  // SetRow creates every item of row 0 here. FillPrimaryRow later writes into item(0, column)
  // without checking for null, so this row must exist first.
  SetRow(dataList_, 0, "0", Q(resources::kFileMain), "...", "...", "...", false);
  // Each list and its "..." button stay disabled until the matching check box is clicked.
  dataList_->setEnabled(false);
  ndfButton_->setEnabled(false);
  refList_->setEnabled(false);
  refButton_->setEnabled(false);

  // The expanded positions are kept so that UpdateLayout can restore them after a collapse moved
  // the buttons.
  advancedRect_ = kAdvancedRect;
  removeRect_ = kRemoveRect;
  startRect_ = kStartRect;
  lineRect_ = kLineRect;
  fullSize_ = QSize(kDialogWidth, kDialogHeight);
  // The line is never shown; only its rect drives the collapsed layout.
  line_->hide();
  advanced_ = false;
  UpdateLayout();
}

void CNewTaskDlg::SetupList(QTableWidget* list, const char* id) {
  list->setObjectName(id);
  list->setColumnCount(kColumnCount);
  list->setHorizontalHeaderLabels({Q(resources::kFileColumnIndex), Q(resources::kFileColumnProperty),
                                   Q(resources::kFileColumnFileId), Q(resources::kFileColumnSize),
                                   Q(resources::kFileColumnPath)});
  // Columns 0 to 3 get 50 pixels, and then the size column is widened to 90. The path column gets
  // 480.
  for (int c = 0; c < kColPath; ++c) list->setColumnWidth(c, 50);
  // A file size has seven digits and more; 50 pixels would cut every one.
  list->setColumnWidth(kColSize, kSizeColumnWidth);
  list->setColumnWidth(kColPath, kDialogWidth - 200);
  list->setWordWrap(false);
  list->setShowGrid(true);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Cells change only from code: SetRow, FillPrimaryRow and OnDetectFileId.
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->verticalHeader()->hide();
  list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void CNewTaskDlg::SetRow(QTableWidget* list, int row, const QString& index, const QString& property,
                         const QString& fileId, const QString& size, const QString& path, bool checked) {
  const QString texts[kColumnCount] = {index, property, fileId, size, path};
  for (int c = 0; c < kColumnCount; ++c) {
    QTableWidgetItem* item = list->item(row, c);
    if (item == nullptr) {
      item = new QTableWidgetItem;
      list->setItem(row, c, item);
    }
    item->setText(texts[c]);
  }
  QTableWidgetItem* first = list->item(row, kColIndex);
  // The check box on the index column is the removal mark that OnRemoveFile reads.
  first->setFlags(first->flags() | Qt::ItemIsUserCheckable);
  first->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

QString CNewTaskDlg::Cell(QTableWidget* list, int row, int column) const {
  const QTableWidgetItem* item = list->item(row, column);
  // A missing cell reads as an empty string, so OnStart treats it as an empty path or number.
  return item == nullptr ? QString() : item->text();
}

// ---------------------------------------------------------------------------
// Layout

void CNewTaskDlg::UpdateLayout() {
  // The widgets hidden when collapsed. refList_ is left out on purpose, as the comment below
  // explains.
  QWidget* const extra[] = {otherGroup_, otherCheck_, refCheck_, ndfButton_, refButton_, dataList_};
  if (!advanced_) {
    const int y = lineRect_.bottom() + 1;
    advancedButton_->move(advancedRect_.x(), y);
    removeButton_->move(removeRect_.x(), y);
    startButton_->move(startRect_.x(), y);
    removeButton_->hide();
    // With the constants this is 680 x (141 + 3 * 26) = 680 x 219, which cuts off everything below
    // the version box.
    setFixedSize(lineRect_.width(), y + 3 * startRect_.height());
    for (QWidget* w : extra) w->hide();
  } else {
    advancedButton_->setGeometry(advancedRect_);
    removeButton_->setGeometry(removeRect_);
    startButton_->setGeometry(startRect_);
    removeButton_->show();
    setFixedSize(fullSize_);
    for (QWidget* w : extra) w->show();
    // The reference list stays shown in both layouts; the collapsed dialog
    // simply ends above it.
    refList_->show();
  }
}

void CNewTaskDlg::OnAdvanced() {
  advanced_ = !advanced_;
  // The caption is switched before the relayout, so the button shows the state it has just
  // entered.
  advancedButton_->setText(Q(advanced_ ? resources::kNewTaskAdvancedExpanded : resources::kNewTaskAdvancedCollapsed));
  UpdateLayout();
}

// ---------------------------------------------------------------------------
// Files

std::string CNewTaskDlg::DatabaseNameFromFileName(const std::string& path) {
  // Strips the folder and the last extension, then cuts at the first underscore after the first
  // character. For example, "D:\db\Sales_Data.mdf" gives "Sales". "_x.mdf" gives "_x", because a
  // leading underscore is skipped. ".mdf" keeps its dot, because the dot sits at index 0.
  const QString p = QString::fromStdString(path);
  const QString file = p.mid(LastSeparator(p) + 1);
  QString cut = file;
  const qsizetype dot = file.lastIndexOf('.');
  if (dot > 0) cut = file.left(dot);
  QString name;
  if (!cut.isEmpty()) {
    const qsizetype underscore = cut.indexOf('_', 1);
    if (underscore > 0) name = cut.left(underscore);
  }
  if (name.isEmpty()) name = cut;
  return name.toStdString();
}

QString CNewTaskDlg::FolderOfPath(const QString& path) {
  // "D:\db\x.mdf" gives "D:\db", and a bare "x.mdf" gives an empty folder.
  const qsizetype sep = LastSeparator(path);
  return sep < 0 ? QString() : path.left(sep);
}

void CNewTaskDlg::OnBrowseMdf() {
  QFileDialog dialog(this);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDefaultSuffix("mdf");
  dialog.setNameFilter(Q(resources::kMdfFilter));
  // A cancelled dialog, or one with no file, changes nothing.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  ApplyPrimaryFile(dialog.selectedFiles().front());
}

engine::DataFileProbe CNewTaskDlg::FillPrimaryRow(const QString& path) {
  // Whatever the probe could not read keeps its start value (0, empty).
  engine::DataFileProbe probe;
  (void)engine::ProbeDataFile(path.toStdString(), probe);
  // Row 0's items come from the constructor's SetRow. TaskFileId's second argument marks this as
  // the primary row.
  dataList_->item(0, kColFileId)->setText(QString::number(engine::TaskFileId(probe.fileId, true)));
  dataList_->item(0, kColSize)->setText(QString::number(probe.fileLength));
  dataList_->item(0, kColPath)->setText(path);
  primaryApplied_ = path;

  std::string name = probe.databaseName;
  // The name read from the file wins; the file name is the fallback. The name goes into the task
  // context at once, not only when Start is pressed.
  if (name.empty()) name = DatabaseNameFromFileName(path.toStdString());
  frame_.task().databaseName = name;
  return probe;
}

void CNewTaskDlg::CheckVersion(int releaseCode) {
  for (QRadioButton* r : versionRadios_) {
    // An auto-exclusive radio cannot be unchecked, so exclusivity is lifted while every radio is
    // cleared. A release code missing from kVersionCodes therefore leaves no version checked.
    r->setAutoExclusive(false);
    r->setChecked(false);
    r->setAutoExclusive(true);
  }
  for (int i = 0; i < 7; ++i)
    if (kVersionCodes[i] == releaseCode) versionRadios_[i]->setChecked(true);
}

// A browsed file overrides both the version and the folder outright, then records them as the new
// proposals.
void CNewTaskDlg::ApplyPrimaryFile(const QString& path) {
  mdfEdit_->setText(path);
  const engine::DataFileProbe probe = FillPrimaryRow(path);
  CheckVersion(probe.releaseCode);
  pathEdit_->setText(FolderOfPath(path));
  proposedVersion_ = CheckedVersion();
  proposedFolder_ = pathEdit_->text();
}

// A typed file replaces the version and folder only where the user has not changed them since the
// last proposal. For example, with "D:\db" proposed and "E:\work" typed into the folder edit, the
// folder stays "E:\work".
void CNewTaskDlg::ApplyTypedPrimaryFile(const QString& path) {
  const engine::DataFileProbe probe = FillPrimaryRow(path);
  const int version = CheckedVersion();
  if (version == 0 || version == proposedVersion_) {
    CheckVersion(probe.releaseCode);
    proposedVersion_ = CheckedVersion();
  }
  const QString folder = pathEdit_->text();
  if (folder.isEmpty() || folder == proposedFolder_) {
    pathEdit_->setText(FolderOfPath(path));
    proposedFolder_ = pathEdit_->text();
  }
}

void CNewTaskDlg::ApplyEditedPrimaryPath() {
  const QString typed = mdfEdit_->text();
  // The comparison with primaryApplied_ keeps repeated editingFinished signals, and the call from
  // OnStart, from probing the file again.
  if (!typed.isEmpty() && typed != primaryApplied_) ApplyTypedPrimaryFile(typed);
}

void CNewTaskDlg::OnBrowseNdf() {
  const QStringList files =
      QFileDialog::getOpenFileNames(this, QString(), QString(), Q(resources::kNdfFilter));
  if (files.isEmpty()) return;
  AddSecondaryFiles(files);
}

// New rows go after the existing ones. Their index text is the row number at insertion and is not
// renumbered after a removal.
void CNewTaskDlg::AddSecondaryFiles(const QStringList& paths) {
  int n = dataList_->rowCount();
  for (const QString& path : paths) {
    dataList_->insertRow(n);
    engine::DataFileProbe probe;
    QString fileId, size;
    // When the probe fails, the id and size cells stay empty. Rows are added checked, so Remove
    // drops them unless they are unchecked first.
    if (engine::ProbeDataFile(path.toStdString(), probe)) {
      fileId = QString::number(probe.fileId);
      size = QString::number(probe.fileLength);
    }
    SetRow(dataList_, n, QString::number(n), Q(resources::kFileSecondary), fileId, size, path, true);
    ++n;
  }
}

void CNewTaskDlg::OnBrowseReference() {
  const QStringList files =
      QFileDialog::getOpenFileNames(this, QString(), QString(), Q(resources::kReferenceFilter));
  if (files.isEmpty()) return;
  AddReferenceFiles(files);
}

void CNewTaskDlg::AddReferenceFiles(const QStringList& paths) {
  int n = refList_->rowCount();
  for (const QString& path : paths) {
    refList_->insertRow(n);
    engine::DataFileProbe probe;
    QString property, fileId, size;
    if (engine::ProbeDataFile(path.toStdString(), probe)) {
      // The property follows the probed id: 1 gives the reference text, above 1 the secondary
      // text, and 0 or a failed probe leaves it empty.
      if (probe.fileId == 1) property = Q(resources::kFileReference);
      else if (probe.fileId > 1) property = Q(resources::kFileSecondary);
      fileId = QString::number(probe.fileId);
      size = QString::number(probe.fileLength);
    }
    SetRow(refList_, n, QString::number(n), property, fileId, size, path, true);
    ++n;
  }
}

void CNewTaskDlg::OnBrowseTaskPath() {
  // The browser starts at the folder in the edit and returns an empty string on cancel.
  const QString folder = QFileDialog::getExistingDirectory(this, Q(resources::kSelectPathTitle), pathEdit_->text(),
                                                           QFileDialog::ShowDirsOnly);
  ApplyTaskFolder(folder.isEmpty() ? std::nullopt : std::optional<QString>(folder));
}

void CNewTaskDlg::ApplyTaskFolder(const std::optional<QString>& folder) {
  // A cancelled browser leaves the folder typed or proposed before it.
  if (!folder) return;
  QString path = *folder;
  // The root keeps its separator: without it the path would name no folder.
  if (path.size() > 1 && (path.endsWith('/') || path.endsWith('\\'))) path.chop(1);
  pathEdit_->setText(path);
}

void CNewTaskDlg::OnCheckOtherFiles() {
  const bool on = otherCheck_->isChecked();
  dataList_->setEnabled(on);
  ndfButton_->setEnabled(on);
}

void CNewTaskDlg::OnCheckReferenceFiles() {
  const bool on = refCheck_->isChecked();
  refList_->setEnabled(on);
  refButton_->setEnabled(on);
}

void CNewTaskDlg::OnRemoveFile() {
  // Row 0, the primary file, stays.
  for (int row = dataList_->rowCount() - 1; row >= 1; --row) {
    const QTableWidgetItem* item = dataList_->item(row, kColIndex);
    if (item != nullptr && item->checkState() == Qt::Checked) dataList_->removeRow(row);
  }
  for (int row = refList_->rowCount() - 1; row >= 0; --row) {
    const QTableWidgetItem* item = refList_->item(row, kColIndex);
    if (item != nullptr && item->checkState() == Qt::Checked) refList_->removeRow(row);
  }
}

// ---------------------------------------------------------------------------
// File-id menu

std::unique_ptr<QMenu> CNewTaskDlg::FileIdMenuAt(QTableWidget* list, const QPoint& pos) {
  // The source is reset first, so a click that misses every row leaves OnDetectFileId with no list
  // to act on. 1 means the data list and 2 the reference list.
  menuSource_ = 0;
  const int row = list->rowAt(pos.y());
  if (row < 0) return nullptr;
  // OnDetectFileId later finds the row through currentRow, so the clicked row is made current
  // here.
  list->setCurrentCell(row, kColIndex);
  menuSource_ = list == dataList_ ? 1 : 2;
  auto menu = std::make_unique<QMenu>(this);
  menu->setObjectName("149");
  QAction* action = menu->addAction(Q(resources::kDetectFileId));
  action->setObjectName(QString::number(kCmdDetectFileId));
  action->setData(kCmdDetectFileId);
  connect(action, &QAction::triggered, this, &CNewTaskDlg::OnDetectFileId);
  return menu;
}

void CNewTaskDlg::OnDetectFileId() {
  QTableWidget* list = menuSource_ == 1 ? dataList_ : menuSource_ == 2 ? refList_ : nullptr;
  if (list == nullptr) return;
  const int row = list->currentRow();
  if (row < 0) return;
  // CFidDlg gets the row's path cell, which for row 0 may still be the "..." placeholder.
  CFidDlg dialog(frame_, Cell(list, row, kColPath), this);
  if (dialog.exec() != QDialog::Accepted) return;
  // The row may be gone if the list changed meanwhile.
  if (QTableWidgetItem* item = list->item(row, kColFileId)) item->setText(QString::number(dialog.fileId()));
}

// ---------------------------------------------------------------------------
// Start

int CNewTaskDlg::CheckedVersion() const {
  // Returns the code of the first checked radio, or 0 when none is checked.
  for (int i = 0; i < 7; ++i)
    if (versionRadios_[i]->isChecked()) return kVersionCodes[i];
  return 0;
}

void CNewTaskDlg::OnStart() {
  // A path typed into the edit and not yet applied (the edit was never
  // left) is the primary file all the same.
  ApplyEditedPrimaryPath();
  // Every check runs before the task context is touched: preparing the task
  // closes the files of the open one, which a refused start must not do.
  const QString folder = pathEdit_->text();
  // The checks run in this order: folder, version, primary file, then reference files. Each
  // refusal sends an info line and leaves the dialog open.
  if (folder.isEmpty()) {
    frame_.SendInfo(resources::kSetTaskPath);
    return;
  }
  const int version = CheckedVersion();
  if (version == 0) {
    frame_.SendInfo(resources::kChooseVersion);
    return;
  }
  if (mdfEdit_->text().isEmpty()) {
    frame_.SendInfo(resources::kSetMdfFile);
    return;
  }
  const bool reference = refCheck_->isChecked();
  if (reference && refList_->rowCount() == 0) {
    frame_.SendInfo(resources::kSetReferenceFile);
    return;
  }
  // Opening the task creates its work files anew: none may be a file the
  // task reads.
  std::vector<std::string> inputs;
  // Every row of the data list counts, even while the other-files box is unchecked. Reference rows
  // count only when their box is checked.
  for (QTableWidget* list : {dataList_, refList_}) {
    if (list == refList_ && !reference) continue;
    for (int row = 0; row < list->rowCount(); ++row) inputs.push_back(Cell(list, row, kColPath).toStdString());
  }
  // A non-empty line means one of the input paths would be overwritten by a work file. The line is
  // sent as an error and the start is refused.
  if (const std::string clash = engine::WorkFileClashLine(folder.toStdString(), inputs); !clash.empty()) {
    frame_.SendError(clash);
    return;
  }

  engine::CTaskContext& task = frame_.task();
  task.SetNotify(&frame_);
  // taskFolder is set before InitTaskFiles runs.
  task.taskFolder = folder.toStdString();
  task.InitTaskFiles();
  task.versionCode = version;
  // Both flags are only ever set to 1 here; an unchecked box leaves the value the context already
  // holds.
  if (otherCheck_->isChecked()) task.otherFilesFlag = 1;
  if (reference) task.referenceFlag = 1;
  auto fill = [this](QTableWidget* list, std::vector<engine::DataFileEntry>& table) {
    // The table is replaced with one entry per row, in row order, so row 0 (the primary file)
    // becomes dataFiles[0].
    table = std::vector<engine::DataFileEntry>(static_cast<size_t>(list->rowCount()));
    for (int row = 0; row < list->rowCount(); ++row) {
      engine::DataFileEntry& e = table[static_cast<size_t>(row)];
      e.fileId = CellNumberU32(Cell(list, row, kColFileId));
      e.size = platform::ParseLeadingInt(Cell(list, row, kColSize).toStdString());
      e.path = Cell(list, row, kColPath).toStdString();
    }
  };
  // The reference table is filled only when its box is checked; otherwise referenceFiles is left
  // untouched.
  if (reference) fill(refList_, task.referenceFiles);
  fill(dataList_, task.dataFiles);
  // Closes the dialog with Accepted, after the task context has been filled.
  accept();
}

}  // namespace shell

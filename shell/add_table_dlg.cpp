/*
 * Holds a hand-entered table definition: an edits row with object name, id, owner and kind, a grid
 * with one row per column, a popup menu of row commands, and buttons that fill the grid, import or
 * export a .info file, or submit. Definition() gathers the edits and grid cells into an
 * engine::InfoDefinition. OnSubmit, OnExport and ExportTo work from that result; ImportFrom goes
 * the other way and writes a parsed file back into the edits and grid. Every reader of the grid
 * ends a pending cell edit first, so a typed but uncommitted value is included.
 */
#include "shell/add_table_dlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "engine/table_definition.h"
#include "resources/commands.h"
#include "resources/strings.h"
#include "shell/info_file_dialogs.h"
#include "shell/main_frame.h"
#include "shell/report_ctrl.h"

namespace shell {
namespace {

// Resource texts are UTF-8 and engine texts are UTF-16; these helpers convert both ways at the
// widget boundary.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
QString Q(const std::u16string& units) { return QString::fromStdU16String(units); }
std::u16string U(const QString& text) { return text.toStdU16String(); }

// Grid column 0 holds the row number; columns 1 to kInfoFieldCount hold field f at column f+1.
constexpr int kGridColumns = 1 + engine::kInfoFieldCount;
// Upper bound for 初始化; a count outside 1..255 clears the grid instead.
constexpr int kMaxInitRows = 255;
constexpr int kDialogWidth = 890;
constexpr int kDialogHeight = 430;

// The object name is the dialog control id as text. With digitsOnly, the validator accepts only
// digits, the empty string included.
QLineEdit* MakeEdit(QWidget* parent, const char* id, bool digitsOnly) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(id);
  if (digitsOnly) edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
  return edit;
}

}  // namespace

CAddTableDlg::CAddTableDlg(CMainFrame& frame) : QDialog(&frame), frame_(frame) {
  setObjectName("157");
  setWindowTitle(Q(resources::kAddTableCaption));

  nameEdit_ = MakeEdit(this, "1086", false);
  idEdit_ = MakeEdit(this, "1088", true);
  columnCountEdit_ = MakeEdit(this, "1101", true);
  ownerEdit_ = MakeEdit(this, "1204", false);
  ownerIdEdit_ = MakeEdit(this, "1206", true);
  kindEdit_ = MakeEdit(this, "1208", false);

  auto* fields = new QGridLayout;
  // Laid out as two rows of three label/edit pairs, label at grid column 2c and edit at 2c+1.
  const std::pair<const char*, QLineEdit*> cells[2][3] = {
      {{resources::kAddTableNameLabel, nameEdit_}, {resources::kAddTableIdLabel, idEdit_},
       {resources::kAddTableColumnsLabel, columnCountEdit_}},
      {{resources::kAddTableOwnerLabel, ownerEdit_}, {resources::kAddTableOwnerIdLabel, ownerIdEdit_},
       {resources::kAddTableKindLabel, kindEdit_}}};
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 3; ++c) {
      fields->addWidget(new QLabel(Q(cells[r][c].first), this), r, 2 * c);
      fields->addWidget(cells[r][c].second, r, 2 * c + 1);
    }
  }
  // Placed in a 2x2 grid by i/2 and i%2: 初始化 top left, 提交 top right, 导入 bottom left, 导出 bottom
  // right.
  const std::pair<int, const char*> buttons[] = {{1109, resources::kAddTableInit},
                                                 {1082, resources::kAddTableSubmit},
                                                 {1114, resources::kAddTableImport},
                                                 {1202, resources::kAddTableExport}};
  auto* buttonGrid = new QGridLayout;
  for (int i = 0; i < 4; ++i) {
    auto* b = new QPushButton(Q(buttons[i].second), this);
    b->setObjectName(QString::number(buttons[i].first));
    // No button takes the default role from focus. Only 1109 is made default below, so Enter
    // always runs 初始化.
    b->setAutoDefault(false);
    buttonGrid->addWidget(b, i / 2, i % 2);
    switch (buttons[i].first) {
      case 1109:
        b->setDefault(true);
        connect(b, &QPushButton::clicked, this, &CAddTableDlg::OnInitRows);
        break;
      case 1082: connect(b, &QPushButton::clicked, this, &CAddTableDlg::OnSubmit); break;
      case 1114: connect(b, &QPushButton::clicked, this, &CAddTableDlg::OnImport); break;
      default: connect(b, &QPushButton::clicked, this, &CAddTableDlg::OnExport); break;
    }
  }
  auto* top = new QHBoxLayout;
  top->addLayout(fields, 1);
  top->addSpacing(12);
  top->addLayout(buttonGrid);

  grid_ = new CReportCtrl(this);
  grid_->setObjectName("1080");
  grid_->SetCellEditing(true);
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grid_, &QWidget::customContextMenuRequested, this, &CAddTableDlg::OnListRightClick);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addLayout(top);
  layout->addWidget(grid_, 1);
  resize(kDialogWidth, kDialogHeight);

  // Thirteen columns, each a thirteenth of the grid's width.
  const int width = (kDialogWidth - 16) / kGridColumns;
  // The layout margins are 8+8, so each column gets (890-16)/13 = 874/13 = 67 pixels after integer
  // division.
  grid_->InsertColumn(0, Q(resources::kGridIndexColumn), width);
  for (int f = 0; f < engine::kInfoFieldCount; ++f) grid_->InsertColumn(f + 1, Q(engine::kInfoFieldNames[f]), width);

  columnCountEdit_->setText("0");
  kindEdit_->setText(Q(resources::kAddTableDefaultKind));
  ownerEdit_->setText(Q(resources::kAddTableDefaultOwner));
  ownerIdEdit_->setText(Q(resources::kAddTableDefaultOwnerId));
}

// ---------------------------------------------------------------------------
// Rows

void CAddTableDlg::OnInitRows() {
  // The text is read as a decimal. For example, "300" exceeds 255, so the grid is emptied and the
  // field reset to "0". "0" or an empty text is below 1 and takes the same path.
  const int64_t n = engine::Decimal64(U(columnCountEdit_->text()));
  if (n < 1 || n > kMaxInitRows) {
    grid_->DeleteAllRows();
    columnCountEdit_->setText("0");
    frame_.SendError(resources::kColumnCountRange);
    return;
  }
  // New rows go in front; rows already there keep their numbers.
  const QString waiting = Q(resources::kAwaitingEdit);
  for (int i = 0; i < static_cast<int>(n); ++i) {
    grid_->InsertRow(i, QString::number(i));
    for (int c = 1; c < kGridColumns; ++c) grid_->SetCell(i, c, waiting);
  }
}

// Sets column 0 of each row from `from` to the end to its index. This restores consecutive numbers
// after a delete or insert shifts the rows below.
void CAddTableDlg::Renumber(int from) {
  for (int r = from; r < grid_->RowCount(); ++r) grid_->SetCell(r, 0, QString::number(r));
}

// Only columns 1 and up are exchanged, so each row keeps its number in column 0 and the numbering
// stays in order.
void CAddTableDlg::SwapRows(int a, int b) {
  for (int c = 1; c < kGridColumns; ++c) {
    const QString first = grid_->Cell(a, c);
    grid_->SetCell(a, c, grid_->Cell(b, c));
    grid_->SetCell(b, c, first);
  }
}

void CAddTableDlg::OnMoveUp() {
  grid_->EndEdit();
  const int row = grid_->SelectionMark();
  // Row 0 has nothing above it. A mark of -1, meaning no selection, also fails this test.
  if (row > 0) SwapRows(row, row - 1);
}

void CAddTableDlg::OnMoveDown() {
  grid_->EndEdit();
  const int row = grid_->SelectionMark();
  if (row >= 0 && row + 1 < grid_->RowCount()) SwapRows(row, row + 1);
}

void CAddTableDlg::OnDeleteRow() {
  grid_->EndEdit();
  const int row = grid_->SelectionMark();
  if (row < 0) return;
  // The row numbers of later rows are still one too high here. Renumber closes the gap starting at
  // the deleted index.
  grid_->DeleteRow(row);
  Renumber(row);
}

void CAddTableDlg::OnInsertRow() {
  grid_->EndEdit();
  const int row = grid_->SelectionMark();
  if (row < 0) return;
  // The new row goes before the selected one with an empty label. For example, inserting at 2
  // among rows 0..4 makes Renumber label it 2 and shift the old 2..4 to 3..5.
  grid_->InsertRow(row, QString());
  const QString waiting = Q(resources::kAwaitingEdit);
  for (int c = 1; c < kGridColumns; ++c) grid_->SetCell(row, c, waiting);
  Renumber(row);
}

void CAddTableDlg::OnListRightClick(const QPoint& pos) {
  const int row = grid_->rowAt(pos.y());
  // A click below the last row opens no menu.
  if (row < 0) return;
  grid_->EndEdit();
  // Makes the clicked row current before the menu's commands read the selection mark. A click
  // beside the columns falls back to column 0.
  grid_->setCurrentCell(row, grid_->columnAt(pos.x()) < 0 ? 0 : grid_->columnAt(pos.x()));
  QMenu menu(this);
  menu.setObjectName("159");
  const std::pair<int, const char*> items[] = {{resources::kCmdMoveRowUp, resources::kMoveRowUp},
                                               {resources::kCmdMoveRowDown, resources::kMoveRowDown},
                                               {resources::kCmdDeleteRow, resources::kDeleteRow},
                                               {resources::kCmdInsertRow, resources::kInsertRow}};
  for (auto [id, caption] : items) {
    QAction* a = menu.addAction(Q(caption));
    a->setObjectName(QString::number(id));
    switch (id) {
      case resources::kCmdMoveRowUp: connect(a, &QAction::triggered, this, &CAddTableDlg::OnMoveUp); break;
      case resources::kCmdMoveRowDown: connect(a, &QAction::triggered, this, &CAddTableDlg::OnMoveDown); break;
      case resources::kCmdDeleteRow: connect(a, &QAction::triggered, this, &CAddTableDlg::OnDeleteRow); break;
      default: connect(a, &QAction::triggered, this, &CAddTableDlg::OnInsertRow); break;
    }
  }
  // The menu is modal. It is mapped from viewport coordinates because the grid reports the
  // position relative to its viewport.
  menu.exec(grid_->viewport()->mapToGlobal(pos));
}

// ---------------------------------------------------------------------------
// Submit, export, import

engine::InfoDefinition CAddTableDlg::Definition() {
  grid_->EndEdit();
  engine::InfoDefinition d;
  d.name = U(nameEdit_->text());
  d.objectId = U(idEdit_->text());
  d.owner = U(ownerEdit_->text());
  d.kind = U(kindEdit_->text());
  // There is one column entry per grid row, in grid order. Field f is read from grid column f+1,
  // skipping the row number.
  d.columns.resize(static_cast<size_t>(grid_->RowCount()));
  for (int r = 0; r < grid_->RowCount(); ++r)
    for (int f = 0; f < engine::kInfoFieldCount; ++f)
      d.columns[static_cast<size_t>(r)][static_cast<size_t>(f)] = U(grid_->Cell(r, f + 1));
  return d;
}

void CAddTableDlg::OnSubmit() {
  engine::ObjectInfo built;
  // object_ changes only on success. On any submit problem the dialog stays open with its texts
  // untouched.
  if (engine::BuildObjectFromInfo(Definition(), built) != engine::SubmitProblem::kNone) {
    frame_.SendError(resources::kFillInCorrectly);
    return;
  }
  object_ = std::move(built);
  accept();
}

bool CAddTableDlg::HeaderAndRowsPresent() {
  grid_->EndEdit();
  // Only these four edits are required. The owner id and column count are not checked, and at
  // least one grid row must exist.
  for (const QLineEdit* edit : {nameEdit_, idEdit_, ownerEdit_, kindEdit_})
    if (edit->text().isEmpty()) return false;
  return grid_->RowCount() > 0;
}

void CAddTableDlg::OnExport() {
  // The check comes before the save dialog, so the user is not asked for a path when nothing could
  // be saved.
  if (!HeaderAndRowsPresent()) {
    frame_.SendError(resources::kFillInCorrectly);
    return;
  }
  const QString path = ChooseInfoSavePath(this, nameEdit_->text());
  // An empty path means the file dialog was cancelled.
  if (path.isEmpty()) return;
  ExportTo(path.toStdString());
}

bool CAddTableDlg::ExportTo(const std::string& path) {
  // ExportTo is public and repeats the check, so a direct call with missing fields reports the
  // same error.
  if (!HeaderAndRowsPresent()) {
    frame_.SendError(resources::kFillInCorrectly);
    return false;
  }
  return ExportInfoFile(frame_, path, Definition());
}

void CAddTableDlg::OnImport() {
  const QString path = ChooseInfoOpenPath(this);
  if (path.isEmpty()) return;
  ImportFrom(path.toStdString());
}

void CAddTableDlg::FillRow(int row, const engine::InfoColumn& fields) {
  grid_->InsertRow(row, QString::number(row));
  for (int f = 0; f < engine::kInfoFieldCount; ++f) {
    const std::u16string& text = fields[static_cast<size_t>(f)];
    // Empty texts are skipped, leaving those cells unset rather than filled with the waiting text.
    if (!text.empty()) grid_->SetCell(row, f + 1, Q(text));
  }
}

void CAddTableDlg::ImportFrom(const std::string& path) {
  // The grid is cleared before reading. A failed read therefore leaves an empty grid while the
  // edits keep their earlier texts.
  grid_->DeleteAllRows();
  std::vector<uint8_t> bytes;
  switch (engine::ReadInfoFile(path, bytes)) {
    case engine::InfoReadError::kNone: break;
    case engine::InfoReadError::kTooLarge: frame_.SendError(resources::kImportFileTooLarge + path); return;
    default: frame_.SendError(resources::kOpenFileFailed); return;
  }
  const engine::InfoDefinition d = engine::ParseInfo(bytes);
  nameEdit_->setText(Q(d.name));
  idEdit_->setText(Q(d.objectId));
  ownerEdit_->setText(Q(d.owner));
  kindEdit_->setText(Q(d.kind));
  // Repainting is suspended while the rows are filled, then switched back on.
  grid_->setUpdatesEnabled(false);
  for (size_t r = 0; r < d.columns.size(); ++r) FillRow(static_cast<int>(r), d.columns[r]);
  grid_->setUpdatesEnabled(true);
  // The column count edit mirrors the number of imported rows, so a following 初始化 uses it.
  columnCountEdit_->setText(QString::number(d.columns.size()));
}

}  // namespace shell

/*
 * Shows the column table of one object in a report list, with one row per column, an index cell
 * and one cell per info field, and exports that table as an info file from the list's popup menu.
 * ShowObject keeps a copy of the object and fills the list. ExportTo later builds the header from
 * that copy and takes the column cells back from the list.
 */
#include "shell/table_struct_dlg.h"

#include <QMenu>
#include <QVBoxLayout>

#include "engine/info_file.h"
#include "engine/page.h"
#include "engine/table_definition.h"
#include "resources/commands.h"
#include "resources/strings.h"
#include "shell/info_file_dialogs.h"
#include "shell/main_frame.h"
#include "shell/report_ctrl.h"

namespace shell {
namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

constexpr int kListColumns = 1 + engine::kInfoFieldCount;
constexpr int kDialogWidth = 670;
constexpr int kDialogHeight = 380;

}  // namespace

CTableStructDlg::CTableStructDlg(CMainFrame& frame) : QDialog(&frame), frame_(frame) {
  setObjectName("158");
  setWindowTitle(Q(resources::kTableStructCaption));
  list_ = new CReportCtrl(this);
  list_->setObjectName("1039");
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_, &QWidget::customContextMenuRequested, this, &CTableStructDlg::OnListRightClick);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(list_);
  resize(kDialogWidth, kDialogHeight);
  // Thirteen columns, each an eighth of the list's width.
  const int width = kDialogWidth / 8;
  // Column 0 holds the row index and field f goes to column f + 1, which is why the fill and
  // export loops add one. With a dialog width of 670, each column starts 83 pixels wide.
  list_->InsertColumn(0, Q(resources::kGridIndexColumn), width);
  for (int f = 0; f < engine::kInfoFieldCount; ++f) list_->InsertColumn(f + 1, Q(engine::kInfoFieldNames[f]), width);
}

void CTableStructDlg::ShowObject(const engine::ObjectInfo& object) {
  object_ = object;
  setWindowTitle(QString::fromStdString(engine::Utf16BytesToString(object_.name)));
  list_->DeleteAllRows();
  // Repainting is paused while the rows are inserted and turned back on after the loop, so the
  // list repaints once.
  list_->setUpdatesEnabled(false);
  for (size_t i = 0; i < object_.columns.size(); ++i) {
    const int row = static_cast<int>(i);
    list_->InsertRow(row, QString::number(row));
    const engine::InfoColumn cells = engine::InfoOfColumn(object_.columns[i]);
    for (int f = 0; f < engine::kInfoFieldCount; ++f)
      list_->SetCell(row, f + 1, QString::fromStdU16String(cells[static_cast<size_t>(f)]));
  }
  list_->setUpdatesEnabled(true);
  // Centred over the main window.
  const QRect main = frame_.geometry();
  // For example, a main window at x 100 that is 1000 wide puts the 670-wide dialog at x 100 + 165
  // = 265.
  move(main.x() + (main.width() - width()) / 2, main.y() + (main.height() - height()) / 2);
  show();
  raise();
  activateWindow();
}

void CTableStructDlg::OnListRightClick(const QPoint& pos) {
  // A click below the last row hits no row, and no menu opens.
  if (list_->rowAt(pos.y()) < 0) return;
  QMenu menu(this);
  menu.setObjectName("171");
  QAction* a = menu.addAction(Q(resources::kExportInfo));
  a->setObjectName(QString::number(resources::kCmdExportInfo));
  connect(a, &QAction::triggered, this, &CTableStructDlg::OnExportInfo);
  menu.exec(list_->viewport()->mapToGlobal(pos));
}

void CTableStructDlg::OnExportInfo() {
  const QString path = ChooseInfoSavePath(this, QString::fromStdString(engine::Utf16BytesToString(object_.name)));
  // An empty path ends here without writing anything, and the result of ExportTo is not used.
  if (path.isEmpty()) return;
  ExportTo(path.toStdString());
}

bool CTableStructDlg::ExportTo(const std::string& path) {
  engine::ObjectInfo header = object_;
  // Clearing the columns makes InfoOfObject build only the header. The column entries then come
  // from the list, one per row, skipping the index column.
  header.columns.clear();
  engine::InfoDefinition d = engine::InfoOfObject(header);
  d.columns.resize(static_cast<size_t>(list_->RowCount()));
  for (int r = 0; r < list_->RowCount(); ++r)
    for (int f = 0; f < engine::kInfoFieldCount; ++f)
      d.columns[static_cast<size_t>(r)][static_cast<size_t>(f)] = list_->Cell(r, f + 1).toStdU16String();
  return ExportInfoFile(frame_, path, d);
}

}  // namespace shell

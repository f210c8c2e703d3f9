/*
 * Shows a page-type check of a chosen data file. OnBrowse and StartCheck pick the file, clear old
 * results and start CountThread as a job of the main window. The worker counts pages through the
 * engine and reports its end, while ShowCounts writes the counters into a fixed table and a rate
 * line. checkRunning_ is set on the GUI thread before the job starts and cleared there by the
 * worker's last call. closeEvent relies on it to decide between stopping the check and letting the
 * dialog go.
 */
#include "shell/check_report_dlg.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <numeric>

#include "engine/page_type_stats.h"
#include "platform/number_format.h"
#include "resources/strings.h"
#include "shell/main_frame.h"
#include "shell/tarvesh_view.h"

namespace shell {
namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

enum Column { kColId = 0, kColKind, kColResult, kColumnCount };

// The dialog as laid out (pixels of the client area).
constexpr int kDialogWidth = 650;
constexpr int kDialogHeight = 404;

// The 标识 of a row: the page type in hex, 0x00 for free pages, *** for
// damaged ones.
QString RowId(size_t row) {
  // The two special counters get fixed labels. Every other row shows its page type as two
  // upper-case hex digits, so a type of 10 becomes "0x0A".
  if (row == engine::kCounterUnallocated) return "0x00";
  if (row == engine::kCounterDamaged) return "***";
  return "0x" + QString("%1").arg(engine::kCountedPageTypes[row], 2, 16, QChar('0')).toUpper();
}

}  // namespace

CCheckReportDlg::CCheckReportDlg(CMainFrame& frame, CTarveshView& view)
    : QDialog(&view), frame_(frame), view_(view) {
  setObjectName("162");
  setWindowTitle(Q(resources::kCheckReportCaption));
  setFixedSize(kDialogWidth, kDialogHeight);

  auto* group = new QGroupBox(Q(resources::kCheckReportGroup), this);
  group->setGeometry(6, 4, 638, 76);
  auto* fileLabel = new QLabel(Q(resources::kCheckReportFileLabel), this);
  fileLabel->setGeometry(16, 24, 72, 22);
  pathEdit_ = new QLineEdit(this);
  pathEdit_->setObjectName("1104");
  pathEdit_->setReadOnly(true);
  pathEdit_->setGeometry(90, 24, 500, 22);
  browse_ = new QPushButton("...", this);
  browse_->setObjectName("1106");
  browse_->setAutoDefault(false);
  browse_->setGeometry(596, 24, 38, 22);
  auto* rateLabel = new QLabel(Q(resources::kCheckReportRateLabel), this);
  rateLabel->setGeometry(16, 52, 72, 22);
  rateEdit_ = new QLineEdit(this);
  rateEdit_->setObjectName("1108");
  rateEdit_->setReadOnly(true);
  rateEdit_->setGeometry(90, 52, 544, 22);

  list_ = new QTableWidget(engine::kPageCounterCount, kColumnCount, this);
  list_->setObjectName("1102");
  list_->setGeometry(4, 86, 642, 314);
  list_->setHorizontalHeaderLabels({Q(resources::kCheckReportColumnId), Q(resources::kCheckReportColumnKind),
                                    Q(resources::kCheckReportColumnResult)});
  list_->setShowGrid(true);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setWordWrap(false);
  list_->verticalHeader()->hide();
  // The fifteen rows fit without scrolling.
  list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 4);
  list_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  list_->setColumnWidth(kColId, 100);
  list_->setColumnWidth(kColKind, 200);
  list_->horizontalHeader()->setStretchLastSection(true);
  // Every cell gets an item up front, so ClearResults and ShowCounts can call setText on item()
  // without a null check.
  for (int row = 0; row < int(engine::kPageCounterCount); ++row) {
    list_->setItem(row, kColId, new QTableWidgetItem(RowId(size_t(row))));
    list_->setItem(row, kColKind, new QTableWidgetItem(Q(resources::kCheckReportKinds[row])));
    list_->setItem(row, kColResult, new QTableWidgetItem());
  }

  connect(browse_, &QPushButton::clicked, this, &CCheckReportDlg::OnBrowse);

  // Centred on the main window, without resizing.
  const QRect f = frame_.geometry();
  // Centres on the main window. For example, a frame at x 100 and width 1000 puts the dialog at
  // 100 + (1000-650)/2 = 275.
  move(f.x() + (f.width() - width()) / 2, f.y() + (f.height() - height()) / 2);
}

void CCheckReportDlg::OnBrowse() {
  if (frame_.RefuseIfBusy()) return;
  QFileDialog dialog(this);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDefaultSuffix("mdf");
  dialog.setNameFilter(Q(resources::kCheckFileFilter));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  StartCheck(dialog.selectedFiles().front());
}

bool CCheckReportDlg::StartCheck(const QString& path) {
  // The file dialog ran an event loop: look again.
  if (frame_.RefuseIfBusy()) return false;
  // Clears a stop left by an earlier job, so this check does not end as soon as it starts.
  frame_.task().ClearStop();
  pathEdit_->setText(path);
  // The rows of an earlier file must not stand beside this file's name.
  ClearResults();
  // Set before the job starts, so a close during start-up already goes through the stop path. It
  // is reset below if the job is refused.
  checkRunning_ = true;
  CMainFrame& frame = frame_;
  const QPointer<CCheckReportDlg> self(this);
  const std::string file = path.toStdString();
  // The lambda holds a QPointer instead of `this`, plus its own copy of the path. The worker can
  // then outlive the dialog without reaching freed widgets.
  if (!frame_.StartJob("kxd-check", [&frame, self, file] { CountThread(frame, self, file); })) {
    checkRunning_ = false;
    return false;
  }
  return true;
}

void CCheckReportDlg::CountThread(CMainFrame& frame, QPointer<CCheckReportDlg> dialog, const std::string& path) {
  const engine::PageCheckResult r = engine::CountPageTypes(frame.task(), path);
  // A file that cannot be opened, or that is no data file, has had its
  // error line: the check failed, and says nothing of being finished.
  if (r.end == engine::PageCheckEnd::Done) frame.SendInfo(resources::kCheckDone);
  if (r.end == engine::PageCheckEnd::Stopped) frame.SendInfo(resources::kCheckStopped);
  engine::TaskStatus position;
  position.code = engine::TaskStatusCode::ProgressPos;
  position.text = "0";
  // Returns the progress position to zero whatever the outcome.
  frame.Send(std::move(position));
  frame.RunOnGui([&] {
    // The flag is cleared on the GUI thread, and only if the dialog has not been deleted
    // meanwhile.
    if (dialog) dialog->checkRunning_ = false;
  });
}

void CCheckReportDlg::ClearResults() {
  for (int row = 0; row < list_->rowCount(); ++row) list_->item(row, kColResult)->setText(QString());
  rateEdit_->clear();
}

std::optional<QString> CCheckReportDlg::RateLine(const engine::PageTypeCounts& counts) {
  // A file with no pages, or a negative count, would give a division by zero, so no line is
  // produced.
  if (counts.totalPages <= 0) return std::nullopt;
  const auto& c = counts.counters;
  // Sums the counters that come before the unallocated one as the used pages.
  const uint64_t used = std::accumulate(c.begin(), c.begin() + engine::kCounterUnallocated, uint64_t{0});
  const double total = double(counts.totalPages);
  // Each rate is a percentage with four decimals. For example, 3 damaged pages of 1000 give
  // 3*100/1000 = "0.3000".
  auto rate = [&](uint64_t n) { return QString::fromStdString(platform::FormatFixed(double(n) * 100.0 / total, 4)); };
  return Q(resources::kCheckRateFormat).arg(rate(c[engine::kCounterDamaged]), rate(c[engine::kCounterUnallocated]), rate(used));
}

void CCheckReportDlg::ShowCounts(const engine::PageTypeCounts& counts) {
  for (int row = 0; row < int(engine::kPageCounterCount); ++row)
    list_->item(row, kColResult)->setText(QString::number(qulonglong(counts.counters[size_t(row)])));
  if (std::optional<QString> line = RateLine(counts)) rateEdit_->setText(*line);
}

// Escape is routed through closeEvent, so it obeys the same running and busy rules as the close
// box.
void CCheckReportDlg::reject() { close(); }

void CCheckReportDlg::closeEvent(QCloseEvent* event) {
  if (checkRunning_) {
    // Only this dialog's own check is stopped; the dialog stays until it ends.
    frame_.task().RequestStop();
    event->ignore();
    return;
  }
  // While another job of the main window runs, the dialog refuses to close.
  if (frame_.IsBusy()) {
    event->ignore();
    return;
  }
  event->accept();
  // The view is told first, so it can drop its record of this dialog, and the dialog is then
  // deleted through the event loop.
  view_.OnCheckReportClosed();
  deleteLater();
}

}  // namespace shell

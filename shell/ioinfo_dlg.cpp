/*
 * Builds the export-log analysis dialog and runs both of its steps on the GUI thread. OnAnalyse
 * reads the whole .dbg file, passes the bytes to server::AnalyseExportLog and puts each returned
 * group under one root item, as a table node with its lines as children. OnExportResult walks that
 * tree back into ExportLogGroup values, has server::ExportLogResult turn them into bytes and
 * writes them to the chosen result file. The tree is the only state between the two steps, and
 * ResetTree keeps it to one root.
 */
#include "shell/ioinfo_dlg.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "platform/file.h"
#include "server/export_log_analysis.h"
#include "shell/main_frame.h"

namespace shell {
namespace {

constexpr const char* kCaption = "导表分析";
constexpr const char* kRoot = "分析结果";
constexpr const char* kDbgLabel = "DBG文件:";
constexpr const char* kResultLabel = "结果文件:";
constexpr const char* kAnalyse = "DBG分析";
constexpr const char* kExport = "导出";
constexpr const char* kDbgFilter = "dbg Files (*.dbg);;All Files (*.*)";
constexpr const char* kResultName = "分析结果.txt";
constexpr const char* kResultFilter = "txt Files (*.txt);;All Files (*.*)";
constexpr const char* kSetDbg = "请设置dbg文件";
constexpr const char* kOpenDbgFailed = "打开dbg文件失败";
constexpr const char* kAnalyseDone = "分析导出结果完成";
constexpr const char* kSetResult = "请设置结果文件";
constexpr const char* kCreateResultFailed = "创建结果文件失败";
constexpr const char* kExportDone = "导出结果文件完成";

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
// Converts by explicit length, so zero code units inside the text are kept and do not end the
// string.
QString Q(const std::u16string& text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }
// The reverse of the Q overload above, used when the tree is read back for export; QChar and
// char16_t are both 16-bit units.
std::u16string U16(const QString& text) { return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), text.size()); }

QPushButton* MakeButton(const QString& text, const char* id, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(id);
  // None of the dialog's buttons takes the default role when it gets focus.
  b->setAutoDefault(false);
  return b;
}

// The whole file, when it is a regular file that can be read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::error_code ec;
  // A folder or a missing path fails here, before any open; passing the error code keeps
  // is_regular_file from throwing.
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  platform::File file;
  if (file.OpenRead(path) != 0) return false;
  const int64_t length = file.Length();
  // A negative length is treated as a failure.
  if (length < 0) return false;
  bytes.resize(static_cast<size_t>(length));
  const auto got = file.ReadAt(0, bytes);
  // A short read fails the whole load: for a 10-byte file, only got.bytes == 10 counts as success.
  return got.ok() && got.bytes == length;
}

}  // namespace

CIoinfoDlg::CIoinfoDlg(CMainFrame& frame) : QDialog(&frame), frame_(frame) {
  setObjectName("152");
  setWindowTitle(Q(kCaption));
  // The dialog deletes itself when closed.
  setAttribute(Qt::WA_DeleteOnClose);

  tree_ = new QTreeWidget(this);
  tree_->setObjectName("1071");
  tree_->setHeaderHidden(true);
  tree_->setRootIsDecorated(true);
  dbgPath_ = new QLineEdit(this);
  dbgPath_->setObjectName("1053");
  // Both path edits are read-only, so paths come only from the browse buttons or, for the .dbg,
  // from the task.
  dbgPath_->setReadOnly(true);
  resultPath_ = new QLineEdit(this);
  resultPath_->setObjectName("1055");
  resultPath_->setReadOnly(true);
  auto* browseDbg = MakeButton("...", "1062", this);
  auto* browseResult = MakeButton("...", "1064", this);
  auto* analyse = MakeButton(Q(kAnalyse), "1066", this);
  auto* exportButton = MakeButton(Q(kExport), "28987", this);

  auto* paths = new QGridLayout;
  paths->addWidget(new QLabel(Q(kDbgLabel), this), 0, 0);
  paths->addWidget(dbgPath_, 0, 1);
  paths->addWidget(browseDbg, 0, 2);
  paths->addWidget(analyse, 0, 3);
  paths->addWidget(new QLabel(Q(kResultLabel), this), 1, 0);
  paths->addWidget(resultPath_, 1, 1);
  paths->addWidget(browseResult, 1, 2);
  paths->addWidget(exportButton, 1, 3);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tree_, 1);
  layout->addLayout(paths);
  resize(780, 480);

  connect(browseDbg, &QPushButton::clicked, this, [this] { OnBrowseDbg(); });
  connect(browseResult, &QPushButton::clicked, this, [this] { OnBrowseResult(); });
  connect(analyse, &QPushButton::clicked, this, [this] { OnAnalyse(); });
  connect(exportButton, &QPushButton::clicked, this, [this] { OnExportResult(); });

  ResetTree();
  // When the task names an export log, it is proposed as the .dbg to analyse.
  if (!frame_.task().exportLogFile.path.empty()) dbgPath_->setText(QString::fromStdString(frame_.task().exportLogFile.path));
}

QTreeWidgetItem* CIoinfoDlg::ResetTree() {
  tree_->clear();
  auto* root = new QTreeWidgetItem(tree_, {Q(kRoot)});
  return root;
}

void CIoinfoDlg::OnBrowseDbg() {
  const QString path = QFileDialog::getOpenFileName(this, {}, {}, Q(kDbgFilter));
  if (!path.isEmpty()) dbgPath_->setText(path);
}

void CIoinfoDlg::OnBrowseResult() {
  const QString path = QFileDialog::getSaveFileName(this, {}, Q(kResultName), Q(kResultFilter));
  if (!path.isEmpty()) resultPath_->setText(path);
}

void CIoinfoDlg::OnAnalyse() {
  // The old result goes first, so a failed read leaves only the empty root, and an export after it
  // writes no groups.
  QTreeWidgetItem* root = ResetTree();
  const std::string path = dbgPath_->text().toStdString();
  if (path.empty()) {
    frame_.SendError(kSetDbg);
    return;
  }
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes)) {
    frame_.SendError(kOpenDbgFailed);
    return;
  }
  for (const server::ExportLogGroup& group : server::AnalyseExportLog(bytes)) {
    auto* table = new QTreeWidgetItem(root, {Q(group.table)});
    for (const std::u16string& line : group.lines) new QTreeWidgetItem(table, {Q(line)});
  }
  root->setExpanded(true);
  frame_.SendInfo(kAnalyseDone);
}

void CIoinfoDlg::OnExportResult() {
  const std::string path = resultPath_->text().toStdString();
  if (path.empty()) {
    frame_.SendError(kSetResult);
    return;
  }
  std::vector<server::ExportLogGroup> groups;
  // Only top-level item 0 is read; ResetTree leaves exactly one root.
  if (QTreeWidgetItem* root = tree_->topLevelItem(0)) {
    for (int i = 0; i < root->childCount(); ++i) {
      const QTreeWidgetItem* table = root->child(i);
      server::ExportLogGroup g{U16(table->text(0)), {}};
      for (int j = 0; j < table->childCount(); ++j) g.lines.push_back(U16(table->child(j)->text(0)));
      groups.push_back(std::move(g));
    }
  }
  const std::vector<uint8_t> bytes = server::ExportLogResult(groups);
  platform::File file;
  const bool created = file.CreateReadWrite(path) == 0;
  // When creation failed, no write is tried and the result is marked failed, so one test below
  // covers both cases.
  const platform::IoResult written = created ? file.WriteAt(0, bytes) : platform::IoResult{0, -1};
  if (!created || !written.ok() || written.bytes != static_cast<int64_t>(bytes.size())) {
    // A failed create and a short or failed write all give the same kCreateResultFailed line.
    frame_.SendError(kCreateResultFailed);
    return;
  }
  file.Close();
  frame_.SendInfo(kExportDone);
}

}  // namespace shell

/*
 * Wraps QFileDialog for choosing .info export and import paths, and turns an engine write result
 * into the frame's error lines. Both choosers go through RunFileDialog, which differs between them
 * only in accept mode and file mode. The save chooser first makes the object name fit for use as a
 * file name.
 */
#include "shell/info_file_dialogs.h"

#include <QFileDialog>

#include "platform/file.h"
#include "resources/strings.h"
#include "shell/main_frame.h"

namespace shell {
namespace {

constexpr const char* kInfoSuffix = "info";

QString RunFileDialog(QWidget* parent, QFileDialog::AcceptMode mode, const QString& defaultName) {
  QFileDialog dialog(parent);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(mode);
  // Saving allows a file that does not exist yet; opening requires an existing one.
  dialog.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setDefaultSuffix(kInfoSuffix);
  dialog.setNameFilter(QString::fromUtf8(resources::kInfoFileFilter));
  if (!defaultName.isEmpty()) dialog.selectFile(defaultName);
  // Cancelling and an empty selection both give an empty string.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

}  // namespace

QString ChooseInfoSavePath(QWidget* parent, const QString& defaultName) {
  // With its suffix: a name with a point in it would get none added.
  return RunFileDialog(parent, QFileDialog::AcceptSave, InfoDefaultFileName(defaultName) + "." + kInfoSuffix);
}

QString ChooseInfoOpenPath(QWidget* parent) { return RunFileDialog(parent, QFileDialog::AcceptOpen, {}); }

QString InfoDefaultFileName(const QString& objectName) {
  QString name = objectName;
  for (QChar& c : name)
    if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F) c = u'_';
  // A dot-only name such as ".." has a count of 2 equal to its size of 2, so it becomes "_".
  if (name.isEmpty() || name.count(u'.') == name.size()) name = QStringLiteral("_");
  return name;
}

bool ExportInfoFile(CMainFrame& frame, const std::string& path, const engine::InfoDefinition& definition) {
  const engine::InfoWriteResult r = engine::WriteInfoFile(path, engine::WriteInfo(definition));
  // Only kCreate and kWrite are reported as failures; any other stage returns true.
  if (r.stage == engine::InfoWriteResult::kCreate) {
    frame.SendError(resources::kCreateExportFailed);
    return false;
  }
  if (r.stage == engine::InfoWriteResult::kWrite) {
    frame.SendError(resources::kWriteExportFailed + path + " (" + platform::ErrorText(r.error) + ")");
    return false;
  }
  return true;
}

}  // namespace shell

// What the two table-definition dialogs share around .info files: choosing
// a file, the default file name, and writing a definition with its errors
// reported.
#pragma once

#include <QString>
#include <string>

#include "engine/info_file.h"

class QWidget;

namespace shell {

class CMainFrame;

// The save-file dialog of an export: default suffix "info", `defaultName`
// as the proposed name, the .info filter and a question before an existing
// file is replaced. Qt's own dialog is used so that the question is asked
// for the name with its suffix added (a platform dialog asks about the name
// as typed, and the suffix added afterwards could replace a file nobody was
// asked about). Empty when cancelled.
QString ChooseInfoSavePath(QWidget* parent, const QString& defaultName);
// The open-file dialog of an import; empty when cancelled.
QString ChooseInfoOpenPath(QWidget* parent);

// A proposed file name made from an object name: a name from a damaged file
// may hold path separators or control characters, which become "_", so the
// proposal never names a file in another folder; an empty or dot-only
// result becomes "_".
QString InfoDefaultFileName(const QString& objectName);

// Writes the definition to `path`; an error line "新建导出文件失败" when the
// file cannot be created, "写入导出文件失败 -> PATH (reason)" when it cannot
// be written in full (what was at `path` is then left as it was). True when
// written.
bool ExportInfoFile(CMainFrame& frame, const std::string& path, const engine::InfoDefinition& definition);

}  // namespace shell

// CNewTaskDlg: dialog 155 "新建任务", where the user describes a recovery
// task: the primary data file, further data files of the same database,
// the files of a reference database, the task folder and the version.
//
// Each chosen file is probed to show its file id and size; the primary
// file's probe also proposes the version, the database name and the task
// folder. 开始解析 checks every entry first and only then prepares the task
// context (InitTaskFiles and the task fields), so a start refused by a check
// leaves the open task untouched.
//
// The browse handlers open the platform's file dialogs and hand what was
// chosen to the Apply/Add functions below, which tests call directly. A
// primary path typed or pasted into edit 1003 is used when the edit is left
// or the start is pressed (ApplyTypedPrimaryFile).
// Paths use '/' as separator; a '\' in a typed path is taken as one too.
#pragma once

#include <QDialog>
#include <QRect>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>

#include "engine/page.h"

class QButtonGroup;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPoint;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace shell {

class CMainFrame;

class CNewTaskDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CNewTaskDlg(CMainFrame& frame);

  // --- handlers ---------------------------------------------------------------
  void OnBrowseMdf();
  void OnBrowseNdf();
  void OnBrowseReference();
  void OnBrowseTaskPath();
  void OnCheckOtherFiles();
  void OnCheckReferenceFiles();
  void OnRemoveFile();
  void OnAdvanced();
  void OnStart();
  // Right click at `pos` (viewport coordinates) on the data-file list or the
  // reference list: selects the row there and gives popup menu 149, whose
  // item 32810 检测文件ID runs OnDetectFileId; null (and no menu source)
  // when no row is there.
  std::unique_ptr<QMenu> FileIdMenuAt(QTableWidget* list, const QPoint& pos);
  // Command 32810: the file-id dialog for the row the menu was opened on; on
  // OK the row's 文件号 becomes the id accepted there.
  void OnDetectFileId();

  // --- what the file dialogs hand over ---------------------------------------
  // The primary data file chosen: probes it, fills row 0, proposes the
  // database name (stored in the task), the version and the task folder.
  void ApplyPrimaryFile(const QString& path);
  // A primary path typed or pasted into edit 1003: probed and put into row 0
  // as a chosen file is, with its database name; it proposes the version and
  // the task folder only where none is set or the one set is the dialog's own
  // proposal, so that a choice made by hand is never replaced unseen (leaving
  // the edit by clicking 开始解析 applies the path just before the start).
  void ApplyTypedPrimaryFile(const QString& path);
  // Secondary data files appended to the data-file list, in the given order.
  void AddSecondaryFiles(const QStringList& paths);
  // Reference files appended to the reference list.
  void AddReferenceFiles(const QStringList& paths);
  // The folder browser's answer: a folder, which becomes the task path, or
  // nothing when cancelled, which leaves the path as it was. One trailing
  // separator is dropped, except from "/".
  void ApplyTaskFolder(const std::optional<QString>& folder);

  // The database name proposed for a primary file whose boot page gave none:
  // "shop_Data.mdf" gives "shop", "x.mdf" gives "x", ".mdf" stays ".mdf".
  static std::string DatabaseNameFromFileName(const std::string& path);
  // The path up to, not including, its last separator ('/' or '\').
  static QString FolderOfPath(const QString& path);

  // --- state for tests ---------------------------------------------------------
  bool advanced() const { return advanced_; }
  QTableWidget* dataFileList() const { return dataList_; }
  QTableWidget* referenceList() const { return refList_; }

 private:
  void SetupList(QTableWidget* list, const char* id);
  void UpdateLayout();
  void SetRow(QTableWidget* list, int row, const QString& index, const QString& property, const QString& fileId,
              const QString& size, const QString& path, bool checked);
  QString Cell(QTableWidget* list, int row, int column) const;
  int CheckedVersion() const;
  void CheckVersion(int releaseCode);
  // Probes the primary file and fills row 0 and the database name with what
  // it gives; the path becomes the applied one.
  engine::DataFileProbe FillPrimaryRow(const QString& path);
  // The path in edit 1003 when it differs from the one row 0 holds.
  void ApplyEditedPrimaryPath();

  CMainFrame& frame_;
  QLineEdit* mdfEdit_ = nullptr;         // 1003
  QPushButton* mdfButton_ = nullptr;     // 1004
  QLineEdit* pathEdit_ = nullptr;        // 1021
  QPushButton* pathButton_ = nullptr;    // 1023
  QRadioButton* versionRadios_[7] = {};  // 1006 to 1012
  QButtonGroup* versionGroup_ = nullptr;
  QFrame* line_ = nullptr;               // 1026
  QGroupBox* otherGroup_ = nullptr;      // 1027
  QCheckBox* otherCheck_ = nullptr;      // 1016
  QPushButton* ndfButton_ = nullptr;     // 1077
  QCheckBox* refCheck_ = nullptr;        // 1017
  QPushButton* refButton_ = nullptr;     // 1081
  QTableWidget* dataList_ = nullptr;     // 1005
  QTableWidget* refList_ = nullptr;      // 1018
  QPushButton* advancedButton_ = nullptr;  // 1024
  QPushButton* removeButton_ = nullptr;    // 1014
  QPushButton* startButton_ = nullptr;     // 1015

  // Layout as built: the three buttons, the separator line and the dialog.
  QRect advancedRect_, removeRect_, startRect_, lineRect_;
  QSize fullSize_;
  bool advanced_ = false;
  // The primary path row 0 holds (empty: the placeholders), and the version
  // and task folder the dialog last proposed from a primary file.
  QString primaryApplied_;
  int proposedVersion_ = 0;
  QString proposedFolder_;
  // The list the file-id menu was opened on: 0 none, 1 data files, 2 reference files.
  int menuSource_ = 0;
};

}  // namespace shell

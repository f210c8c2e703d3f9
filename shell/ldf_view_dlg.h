// CLdfViewDlg: the log dialog 154 "LDF日志解析". The user names a
// transaction log (.ldf) and a work file, parses the log, and browses the
// logged row inserts or deletes: a tree of the tables with their record
// counts, the chosen table's transactions, and the decoded row of one of them.
//
// The parse, the summary and the row decode are logreader/ code; this dialog
// turns clicks into requests and places what comes back.
//
// States: idle or one worker (a parse or a re-summary) running, started with
// the main window's StartJob, which raises the busy flag before the worker
// starts. While busy a parse or an operation change is refused with the wait
// text, and a tree selection or a double click does nothing.
//
// References: tree items carry the table reference of their summary and the
// serial of the parser that made it in item data; list rows carry the index
// of their record in the dialog's copy of the listed records. An item of an
// earlier parser (a new parse, a new task) names nothing and does nothing.
//
// What is shown belongs to the log the dialog names: choosing another log
// empties the tree and the lists, and an operation change summarises again
// only the log of the last parse while the dialog still names it (another
// log is read by 解析). A new task empties the dialog as it was made:
// no paths, nothing listed, the delete radio checked (ForgetTask).
//
// Threads: widgets on the GUI thread only. Workers build the tree's items and
// the first table's records as values and hand them over with the main
// window's RunOnGui; they send lines through its status channel.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/catalog.h"
#include "engine/log_types.h"

class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace shell {

class CMainFrame;

class CLdfViewDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CLdfViewDlg(CMainFrame& frame);

  // Buttons and controls (GUI thread).
  void OnBrowseLog();
  void OnBrowseWorkFile();
  void OnParse();
  void OnDeleteRadio() { ChangeOperation(3); }
  void OnInsertRadio() { ChangeOperation(2); }
  void OnTreeSelChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
  void OnTreeItemChanged(QTreeWidgetItem* item);
  void OnRecordDblClk(int row);
  void ChangeOperation(uint8_t operation);

  // The paths as the browse buttons set them. Another log than the one shown
  // empties the tree and the lists.
  void SetLogPath(const QString& path);
  void SetWorkPath(const QString& path);
  // A new task: the previous task's log, work file and lists go.
  void ForgetTask();

  uint8_t operation() const { return operation_; }
  QTreeWidget* tableTree() const { return tree_; }
  QTableWidget* transactionList() const { return transactions_; }
  QTableWidget* rowList() const { return rows_; }
  QRadioButton* deleteRadio() const { return deleteRadio_; }
  QRadioButton* insertRadio() const { return insertRadio_; }
  QPushButton* parseButton() const { return parseButton_; }
  QString logPath() const;
  QString workPath() const;

 private:
  // What a worker hands to the GUI thread to fill the tree.
  struct TreeFill {
    QString logPath;  // the log whose records these are
    uint64_t serial = 0;
    std::vector<std::pair<QString, int64_t>> tables;  // item text, table reference
    engine::LogRecordList firstRecords;                // records of the first table
  };

  void ParseThreadProc(const QString& logPath, const std::string& workPath, uint8_t operation);
  void SummariseThreadProc(uint8_t operation, const QString& logPath);
  TreeFill PrepareTreeFill(uint8_t operation, const QString& logPath);
  void FillLogTree(TreeFill fill);
  void FillTransactionList(const engine::LogRecordList& records);
  void ShowRowImage(const engine::ObjectInfo& table);
  void ClearAll();
  // The table reference an item stands for, when it was made by the current parser.
  bool ItemReference(const QTreeWidgetItem* item, int64_t& reference) const;

  CMainFrame& frame_;
  QTreeWidget* tree_ = nullptr;           // 1067
  QTableWidget* transactions_ = nullptr;  // 1070
  QTableWidget* rows_ = nullptr;          // 1074
  QLineEdit* logPath_ = nullptr;          // 1072
  QLineEdit* workPath_ = nullptr;         // 1085
  QRadioButton* deleteRadio_ = nullptr;   // 1076
  QRadioButton* insertRadio_ = nullptr;   // 1201
  QPushButton* parseButton_ = nullptr;    // 1069

  uint8_t operation_ = 0;      // the operation shown: 3 delete, 2 insert; 0 before any
  QString parsedLog_;          // the log of the last parse started; empty before any
  uint64_t listedSerial_ = 0;  // the parser whose records the transaction list shows
  engine::LogRecordList listed_;  // the records of the transaction list, row by row
};

}  // namespace shell

// CTarveshView: the record view in the centre of the main window.
//
// It starts a task (the new-task dialog, then the parse worker), fills the
// object tree with what the task found, and shows what is selected there:
// a table's rows batch by batch with the page bar under them, a module text,
// or a user-defined type.
//
// Threads: the widgets (record list, page bar, tree) are touched on the GUI
// thread only. The parse, rows and module workers, and the batch reads of
// the page buttons, run as jobs of the main window (busy flag set while they
// run). They read the task, prepare what is to be shown (tree item texts,
// rows rendered as text) and hand it to the GUI thread through the main
// window's blocking RunOnGui, in the order of the status lines they send.
// The members below belong to the GUI thread; a worker gets what it needs
// as arguments when it is started.
#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "engine/catalog.h"
#include "engine/status.h"
#include "shell/main_frame.h"
#include "shell/object_tree.h"

class QLineEdit;
class QPushButton;
class QTableView;

namespace shell {

class CFindObjectDlg;
class CTableStructDlg;
class CCheckReportDlg;

// The rows of the record list, as text.
class CRecordModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void SetColumns(QStringList columns);
  void SetRows(std::vector<QStringList> rows);
  void ClearRows();
  const QStringList& columns() const { return columns_; }

 private:
  QStringList columns_;
  std::vector<QStringList> rows_;
};

class CTarveshView;

// CViewPageDlg: page bar 142 under the record list: position text 1105 and
// the buttons 1252 首页, 1253 上一页, 1254 下一页, 1255 最后一页.
class CViewPageDlg : public QWidget {
  Q_OBJECT

 public:
  explicit CViewPageDlg(CTarveshView& view);
  void ShowPosition(const QString& text);
  QString position() const;

 private:
  QLineEdit* positionEdit_ = nullptr;
};

class CTarveshView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPageBarHeight = 30;

  explicit CTarveshView(CMainFrame& frame);

  // Command 新建任务.
  void OnNewTask();
  // Starts the parse worker for the task the new-task dialog prepared.
  void StartParse();
  // Command 文件检测: shows the page-check dialog, made once while it exists.
  void ShowCheckReport();
  CCheckReportDlg* checkReport() const;
  // The page-check dialog was closed for good.
  void OnCheckReportClosed();
  // A command of the object tree's popup menu.
  void OnDeviceCommand(int id);

  // --- object-tree commands (GUI thread) ---------------------------------------
  // Sorts the children of the selected category item (one of the ten).
  void OnSortByName();
  void OnSortByRecordCount();
  // Opens the find dialog unless one is open.
  void OnFindObject();
  // Shows the selected table's columns in the structure dialog.
  void OnShowStructure();
  // Runs the add-table dialog, counts the table and adds it to the object
  // list and the tree.
  void OnAddTable();
  // Frees the selected table's object and removes its item; the record view
  // stops showing it, and the statistics line counts it no more.
  void OnDeleteItem();
  // Appends an object's item to its category and counts it.
  void AddObjectToTree(engine::ObjectInfo& object);
  // Status code 9: page-type counters for the page-check dialog, if one is open.
  void OnPageCounts(const engine::PageTypeCounts& counts);

  // --- what the tree selection shows (GUI thread) ---------------------------
  void ClearShown();
  // Empties the record list (rows and headings), hides the page bar and
  // forgets what was shown.
  void ShowNothing();
  // Starts the rows worker for a table.
  void ShowTable(engine::ObjectInfo* object);
  // Starts the module worker for the text stored at `key`, the text of
  // `module` (null when the item names no module of the tree fill).
  void ShowModule(int64_t key, const engine::ObjectInfo* module);
  void ShowUserType(const engine::UserTypeInfo* type);
  // The object or user type a tree item's number refers to; null when the
  // number is not one of the last tree fill.
  engine::ObjectInfo* TreeObject(int64_t reference) const;
  const engine::UserTypeInfo* TreeUserType(int64_t reference) const;
  // The module whose item has the text `itemText` (a module's item carries
  // the position of its text, not a reference); null when none of the last
  // tree fill has it.
  const engine::ObjectInfo* TreeModule(const QString& itemText) const;

  // --- page bar buttons (GUI thread) -----------------------------------------
  void OnPageFirst();
  void OnPagePrevious();
  void OnPageNext();
  void OnPageLast();

  // --- state for tests ---------------------------------------------------------
  QTableView* recordList() const { return recordList_; }
  CRecordModel* recordModel() const { return model_; }
  CViewPageDlg* pageBar() const { return pageBar_; }
  bool pageBarVisible() const { return pageBarVisible_; }
  engine::ObjectInfo* shownObject() const { return shownObject_; }
  int64_t firstPageWanted() const { return firstPageWanted_; }
  int64_t counter(TreeCategory c) const { return counters_[static_cast<int>(c)]; }
  CTableStructDlg* structureDialog() const { return structDlg_; }
  CFindObjectDlg* findDialog() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Tree items prepared by a worker: category and text, in list order.
  struct TreeFill {
    std::vector<std::pair<TreeCategory, QString>> items;
    std::vector<engine::ObjectInfo*> objects;
    std::vector<const engine::UserTypeInfo*> userTypes;
    int64_t counters[kTreeCategoryCount] = {};
  };

  // Workers.
  void ParseDatabase();
  void TableRecordsThread(engine::ObjectInfo* object);
  void ShowPage(engine::ObjectInfo* object, int64_t firstPage);
  void ModuleTextThread(int64_t key, const engine::ObjectInfo* module);
  TreeFill PrepareTreeFill();

  // GUI thread.
  // Before a new task: the tree's items and ticks, the record list, the
  // page bar, the result line and the log dialog of the previous task go.
  void ForgetPreviousTask();
  void DeleteTreeChildren();
  void ApplyTreeFill(TreeFill fill);
  void AppendObjectItem(TreeCategory category, const QString& text);
  std::optional<TreeCategory> CategoryOfItem(const QTreeWidgetItem* item) const;
  // The object of an object item under a table category; null for any other item.
  engine::ObjectInfo* TableOfItem(const QTreeWidgetItem* item) const;
  void SortSelected(TreeSort sort, const char* startText, const char* doneText);
  void SetPageBarVisible(bool visible);
  // A module's text is one row of the one column: it wraps at the list's
  // width and its row grows to hold all of it, so that every line can be
  // read whole. Table rows stay one line each, cut at their column.
  void SetTextRow(bool on);
  void FitTextRow();
  void LayoutChildren();
  bool StartPageRead(int64_t first);

  CMainFrame& frame_;
  QTableView* recordList_ = nullptr;  // 28984
  CRecordModel* model_ = nullptr;
  CViewPageDlg* pageBar_ = nullptr;   // 142
  bool pageBarVisible_ = false;
  bool initialColumnSized_ = false;
  bool textRow_ = false;  // a module's text is shown (SetTextRow)

  engine::ObjectInfo* shownObject_ = nullptr;
  const engine::UserTypeInfo* shownUserType_ = nullptr;
  int64_t moduleKey_ = 0;
  int64_t firstPageWanted_ = 0;
  int64_t counters_[kTreeCategoryCount] = {};

  // What the numbers of the tree's items refer to (the last tree fill).
  std::vector<engine::ObjectInfo*> treeObjects_;
  std::vector<const engine::UserTypeInfo*> treeUserTypes_;

  CTableStructDlg* structDlg_ = nullptr;  // made at its first use, owned by the main window
  QPointer<CFindObjectDlg> findDlg_;      // deletes itself when closed
  QPointer<CCheckReportDlg> checkReport_;  // the page-check dialog, at most one
};

}  // namespace shell

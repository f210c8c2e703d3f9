/*
 * Tests the new-task dialog over the frame fixture: its collapsed and expanded layout, how a
 * chosen or typed primary data file is probed into row 0 and proposes a version radio, a database
 * name and a task folder, how secondary and reference rows are added and removed, and what the
 * start button writes into the frame's task context or refuses with one log line. Helpers build
 * data files from a file-header page and an optional boot page, read list cells as text and find
 * controls by their numeric object names. The start tests first open a task through OpenTaskIn, so
 * that a refused start can be checked against a task that is already open.
 */
#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <filesystem>

#include "shell/new_task_dlg.h"
#include "shell_fixture.h"
#include "support/page_builder.h"

namespace {

using shell::CNewTaskDlg;
using shell_test::FrameTest;
using testing_support::TempDir;

// Finds a control by its object name. It uses EXPECT rather than ASSERT because gtest's ASSERT
// macros only work in functions returning void; the message names the missing id.
template <typename T>
T* Child(QWidget& w, const char* id) {
  T* c = w.findChild<T*>(id);
  EXPECT_NE(c, nullptr) << "control " << id;
  return c;
}

std::string CellText(QTableWidget* list, int row, int column) {
  const QTableWidgetItem* item = list->item(row, column);
  return item == nullptr ? std::string("<none>") : item->text().toStdString();
}

// The five columns follow the headers: index, attribute, file id, size and path.
std::vector<std::string> RowTexts(QTableWidget* list, int row) {
  std::vector<std::string> out;
  for (int c = 0; c < 5; ++c) out.push_back(CellText(list, row, c));
  return out;
}

// A data file of `pages` pages with a file-header page and, when
// `versionWord` is not 0, a boot page.
std::string MakeDataFile(const TempDir& dir, const std::string& name, uint16_t fileId, uint16_t versionWord,
                         const std::string& dbName, uint32_t pages = 16) {
  // Page 0 is the file header and page 9 the boot page. The size column is expected to read pages
  // × 8192, so the default 16 pages shows as 131072.
  std::map<uint32_t, engine::Page> content;
  content[0] = testing_support::FileHeaderPage(fileId);
  if (versionWord != 0) content[9] = testing_support::BootPage(versionWord, dbName);
  const std::string path = dir.File(name);
  EXPECT_TRUE(testing_support::WriteDataFile(path, content, pages));
  return path;
}

// Object names of the version radios. The tests tie 1006 to SQL 7, 1007 to 2000, 1009 to 2008,
// 1010 to 2012 and 1011 to 2014.
const char* const kVersionIds[] = {"1006", "1007", "1008", "1009", "1010", "1011", "1012"};

// Joins the ids of every checked radio, so "" means none is checked and a single id means exactly
// one is.
std::string CheckedVersionId(CNewTaskDlg& dlg) {
  std::string id;
  for (const char* v : kVersionIds)
    if (Child<QRadioButton>(dlg, v)->isChecked()) id += v;
  return id;
}

using NewTaskDialogTest = FrameTest;

// Opens the files of a task of version 2012 over db.mdf in `dir`, as a task
// that is open when the dialog is shown; returns the data file's path.
std::string OpenTaskIn(const TempDir& dir, engine::CTaskContext& task) {
  // The task folder is set before InitTaskFiles and the table before OpenTaskFiles. The
  // refused-start tests then expect the data file and pageRunFile open, version 2012 and this
  // folder unchanged.
  const std::string mdf = MakeDataFile(dir, "db.mdf", 1, 0x2C2, "db");
  task.taskFolder = dir.path();
  task.InitTaskFiles();
  task.versionCode = 2012;
  task.dataFiles.resize(1);
  task.dataFiles[0].path = mdf;
  task.dataFiles[0].fileId = 1;
  EXPECT_TRUE(task.OpenTaskFiles());
  return mdf;
}

// Without any file chosen, row 0 is a placeholder whose id, size and path read "...". The lists
// and their add buttons 1077 and 1081 stay disabled until their check boxes are ticked.
TEST_F(NewTaskDialogTest, StartsCollapsedWithAPlaceholderRowAndExpands) {
  CNewTaskDlg dlg(*frame);
  EXPECT_EQ(dlg.windowTitle().toStdString(), "新建任务");
  QTableWidget* data = dlg.dataFileList();
  ASSERT_EQ(data->rowCount(), 1);
  EXPECT_EQ(RowTexts(data, 0), (std::vector<std::string>{"0", "主", "...", "...", "..."}));
  const char* headers[] = {"索引", "属性", "文件号", "文件大小", "文件路径名"};
  for (int c = 0; c < 5; ++c) EXPECT_EQ(data->horizontalHeaderItem(c)->text().toStdString(), headers[c]);
  EXPECT_EQ(data->columnWidth(0), 50);
  EXPECT_FALSE(data->isEnabled());
  EXPECT_FALSE(dlg.referenceList()->isEnabled());
  EXPECT_FALSE(Child<QPushButton>(dlg, "1077")->isEnabled());
  EXPECT_FALSE(Child<QPushButton>(dlg, "1081")->isEnabled());
  EXPECT_EQ(CheckedVersionId(dlg), "");

  // Collapsed: the three buttons sit on the separator's bottom edge, 移除文件
  // and the other-files controls are hidden, the dialog ends three button
  // heights below the line.
  dlg.show();
  // 1024 toggles the advanced part, 1014 removes files and 1015 starts, as the default button.
  auto* advanced = Child<QPushButton>(dlg, "1024");
  auto* remove = Child<QPushButton>(dlg, "1014");
  auto* start = Child<QPushButton>(dlg, "1015");
  EXPECT_FALSE(dlg.advanced());
  EXPECT_TRUE(start->isDefault());
  EXPECT_FALSE(remove->isVisible());
  EXPECT_FALSE(Child<QGroupBox>(dlg, "1027")->isVisible());
  EXPECT_FALSE(data->isVisible());
  EXPECT_EQ(advanced->y(), start->y());
  const int collapsedHeight = dlg.height();
  // The collapsed height is the start button's top plus three of its heights; after expanding and
  // collapsing again it must come back to exactly this value.
  EXPECT_EQ(collapsedHeight, start->y() + 3 * start->height());

  advanced->click();
  EXPECT_TRUE(dlg.advanced());
  EXPECT_EQ(advanced->text().toStdString(), "高级<<");
  EXPECT_TRUE(remove->isVisible());
  EXPECT_TRUE(data->isVisible());
  EXPECT_TRUE(Child<QCheckBox>(dlg, "1016")->isVisible());
  EXPECT_GT(dlg.height(), collapsedHeight);
  // The start button is at or below the advanced button once the dialog is expanded.
  EXPECT_GT(start->y(), advanced->y() - 1);

  advanced->click();
  EXPECT_EQ(advanced->text().toStdString(), "高级>>");
  EXPECT_FALSE(remove->isVisible());
  EXPECT_EQ(dlg.height(), collapsedHeight);
}

// Each case probes a freshly built file in a new dialog. A boot page supplies the version radio
// and the database name. Without one, no radio is proposed and the name comes from the file name.
// A file of 4 pages whose header says id 7 still shows id 1 and size 4 × 8192 = 32768.
TEST_F(NewTaskDialogTest, PrimaryFileProbeFillsRowZeroAndProposesTheTask) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* file;
    uint16_t fileId;
    uint16_t versionWord;  // 0: no boot page
    const char* bootName;
    uint32_t pages;
    const char* wantId;
    const char* wantVersionId;
    const char* wantDbName;
  };
  const Case cases[] = {
      {"2012 boot page", "a.mdf", 1, 0x2C2, "shopdb", 16, "1", "1010", "shopdb"},
      {"2000 with a file id", "b.mdf", 3, 0x21B, "pubs", 16, "3", "1007", "pubs"},
      {"SQL 7", "c.mdf", 1, 0x203, "old", 16, "1", "1006", "old"},
      {"unknown version word", "d.mdf", 1, 0x3BD, "newer", 16, "1", "", "newer"},
      {"no boot name: cut at '_'", "shop_Data.mdf", 1, 0, "", 16, "1", "", "shop"},
      {"no boot name: cut at the dot", "x.mdf", 1, 0, "", 16, "1", "", "x"},
      {"dot first: nothing cut", ".mdf", 1, 0, "", 16, "1", "", ".mdf"},
      {"too short: file id 1", "short_x.mdf", 7, 0, "", 4, "1", "", "short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = MakeDataFile(dir, c.file, c.fileId, c.versionWord, c.bootName, c.pages);
    CNewTaskDlg dlg(*frame);
    // A radio checked before is cleared by the proposal.
    Child<QRadioButton>(dlg, "1012")->setChecked(true);
    dlg.ApplyPrimaryFile(QString::fromStdString(path));
    EXPECT_EQ(Child<QLineEdit>(dlg, "1003")->text().toStdString(), path);
    const auto row = RowTexts(dlg.dataFileList(), 0);
    EXPECT_EQ(row[0], "0");
    EXPECT_EQ(row[1], "主");
    EXPECT_EQ(row[2], c.wantId);
    EXPECT_EQ(row[3], std::to_string(static_cast<uint64_t>(c.pages) * 8192));
    EXPECT_EQ(row[4], path);
    EXPECT_EQ(CheckedVersionId(dlg), c.wantVersionId);
    EXPECT_EQ(frame->task().databaseName, c.wantDbName);
    // The proposed task folder is the folder of the primary file, here the temporary directory.
    EXPECT_EQ(Child<QLineEdit>(dlg, "1021")->text().toStdString(), dir.path());
  }
}

// The name is cut at '_' or at the last dot, but not when that character comes first: "_x.mdf"
// gives "_x" and ".mdf" stays whole. "a.b.mdf" keeps "a.b". A path with no separator has the
// folder "".
TEST_F(NewTaskDialogTest, NamesAndFoldersOfPathsWithEitherSeparator) {
  EXPECT_EQ(CNewTaskDlg::DatabaseNameFromFileName("/data/shop_Data.mdf"), "shop");
  EXPECT_EQ(CNewTaskDlg::DatabaseNameFromFileName("C:\\data\\shop_Data.mdf"), "shop");
  EXPECT_EQ(CNewTaskDlg::DatabaseNameFromFileName("C:\\data\\_x.mdf"), "_x");
  EXPECT_EQ(CNewTaskDlg::DatabaseNameFromFileName("/data/.mdf"), ".mdf");
  EXPECT_EQ(CNewTaskDlg::DatabaseNameFromFileName("/data/a.b.mdf"), "a.b");
  EXPECT_EQ(CNewTaskDlg::FolderOfPath("/data/set/a.mdf").toStdString(), "/data/set");
  EXPECT_EQ(CNewTaskDlg::FolderOfPath("C:\\data\\a.mdf").toStdString(), "C:\\data");
  EXPECT_EQ(CNewTaskDlg::FolderOfPath("a.mdf").toStdString(), "");
}

TEST_F(NewTaskDialogTest, TaskFolderFromTheBrowser) {
  CNewTaskDlg dlg(*frame);
  auto* edit = Child<QLineEdit>(dlg, "1021");
  // A trailing separator is dropped, except on the root. A nullopt, meaning the browser was
  // cancelled, leaves the edit untouched.
  const std::pair<std::optional<QString>, const char*> cases[] = {
      {QString("/srv/tasks/"), "/srv/tasks"},
      {QString("/srv/tasks"), "/srv/tasks"},
      {QString("/"), "/"},       // the root keeps its separator
      {std::nullopt, "before"},  // cancelled: the path stays as it was
  };
  for (const auto& [folder, want] : cases) {
    SCOPED_TRACE(want);
    edit->setText("before");
    dlg.ApplyTaskFolder(folder);
    EXPECT_EQ(edit->text().toStdString(), want);
  }
}

// The task path's "..." browser as the user answers it: cancelled, it leaves
// the folder typed into the edit; a folder chosen there replaces it.
TEST_F(NewTaskDialogTest, TaskPathBrowserCancelledKeepsTheTypedFolder) {
  // OnNextFolderBrowser answers the next folder dialog with the case's callback and sets answered,
  // which proves that the browser really opened.
  TempDir dir;
  const std::string chosen = dir.path();
  CNewTaskDlg dlg(*frame);
  auto* edit = Child<QLineEdit>(dlg, "1021");
  struct Case {
    const char* name;
    std::function<void(QFileDialog&)> answer;
    std::string want;
  };
  const Case kCases[] = {
      {"cancelled", [](QFileDialog& d) { d.reject(); }, "/typed/by/hand"},
      {"a folder chosen", shell_test::ChooseFolder(chosen), chosen},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    edit->setText("/typed/by/hand");
    bool answered = false;
    shell_test::OnNextFolderBrowser(c.answer, answered);
    dlg.OnBrowseTaskPath();
    EXPECT_TRUE(answered);
    EXPECT_EQ(edit->text().toStdString(), c.want);
  }
}

// Both 16-page files show 131072. The 3-page file's probe fails, and the missing file fills only
// its path. The reference attribute follows the probe: 参 for the file with id 1, 次 for id 5, and
// empty for id 0 or a failed probe.
TEST_F(NewTaskDialogTest, SecondaryAndReferenceRowsFromTheirProbes) {
  TempDir dir;
  const std::string ndf5 = MakeDataFile(dir, "a.ndf", 5, 0, "");
  const std::string ref1 = MakeDataFile(dir, "r.mdf", 1, 0x2C2, "ref");
  const std::string ref0 = MakeDataFile(dir, "r0.ndf", 0, 0, "");
  const std::string short1 = MakeDataFile(dir, "s.ndf", 4, 0, "", 3);
  const std::string missing = dir.File("missing.ndf");

  CNewTaskDlg dlg(*frame);
  dlg.AddSecondaryFiles({QString::fromStdString(ndf5), QString::fromStdString(short1)});
  QTableWidget* data = dlg.dataFileList();
  ASSERT_EQ(data->rowCount(), 3);
  EXPECT_EQ(RowTexts(data, 1), (std::vector<std::string>{"1", "次", "5", "131072", ndf5}));
  // A failed probe leaves the id and size empty.
  EXPECT_EQ(RowTexts(data, 2), (std::vector<std::string>{"2", "次", "", "", short1}));
  // Added rows start checked, which is what OnRemoveFile acts on.
  EXPECT_EQ(data->item(1, 0)->checkState(), Qt::Checked);

  // Two uses of the reference button with two files each: indexes 0 to 3.
  dlg.AddReferenceFiles({QString::fromStdString(ref1), QString::fromStdString(ndf5)});
  dlg.AddReferenceFiles({QString::fromStdString(ref0), QString::fromStdString(missing)});
  QTableWidget* refs = dlg.referenceList();
  ASSERT_EQ(refs->rowCount(), 4);
  EXPECT_EQ(RowTexts(refs, 0), (std::vector<std::string>{"0", "参", "1", "131072", ref1}));
  EXPECT_EQ(RowTexts(refs, 1), (std::vector<std::string>{"1", "次", "5", "131072", ndf5}));
  EXPECT_EQ(RowTexts(refs, 2), (std::vector<std::string>{"2", "", "0", "131072", ref0}));
  EXPECT_EQ(RowTexts(refs, 3), (std::vector<std::string>{"3", "", "", "", missing}));

  // Removing with every row checked keeps the primary row; index texts stay.
  data->item(0, 0)->setCheckState(Qt::Checked);
  refs->item(1, 0)->setCheckState(Qt::Unchecked);
  dlg.OnRemoveFile();
  ASSERT_EQ(data->rowCount(), 1);
  EXPECT_EQ(CellText(data, 0, 1), "主");
  ASSERT_EQ(refs->rowCount(), 1);
  EXPECT_EQ(CellText(refs, 0, 0), "1");
}

// 1016 enables the data list and button 1077; 1017 enables the reference list and button 1081.
// Each box acts only on its own pair, and clicking it again disables them.
TEST_F(NewTaskDialogTest, CheckBoxesEnableTheirListsAndButtons) {
  CNewTaskDlg dlg(*frame);
  auto* other = Child<QCheckBox>(dlg, "1016");
  auto* ref = Child<QCheckBox>(dlg, "1017");
  other->click();
  EXPECT_TRUE(dlg.dataFileList()->isEnabled());
  EXPECT_TRUE(Child<QPushButton>(dlg, "1077")->isEnabled());
  EXPECT_FALSE(dlg.referenceList()->isEnabled());
  ref->click();
  EXPECT_TRUE(dlg.referenceList()->isEnabled());
  EXPECT_TRUE(Child<QPushButton>(dlg, "1081")->isEnabled());
  other->click();
  EXPECT_FALSE(dlg.dataFileList()->isEnabled());
  EXPECT_FALSE(Child<QPushButton>(dlg, "1077")->isEnabled());
}

// A refused start must leave the open task as it was: its files open, its
// version and tables kept.
TEST_F(NewTaskDialogTest, RefusedStartLeavesTheOpenTaskAlone) {
  // Each case fails exactly one check. The first case has neither a folder nor a version, yet
  // reports only the folder, so the folder is checked first and each refusal writes one info line.
  TempDir dir;
  const std::string mdf = OpenTaskIn(dir, frame->task());
  engine::CTaskContext& task = frame->task();

  struct Case {
    const char* name;
    const char* folder;
    const char* versionId;  // "" none
    bool mdf;
    bool referenceWithoutRows;
    const char* wantLine;
  };
  const Case cases[] = {
      {"no task folder (and no version)", "", "", true, false, "请设置[任务路径]"},
      {"no version", "/tmp/elsewhere", "", true, false, "请选择[数据库版本]"},
      {"no primary file", "/tmp/elsewhere", "1010", false, false, "请设置[MDF文件]"},
      {"reference set without files", "/tmp/elsewhere", "1010", true, true, "请设置[参照文件]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CNewTaskDlg dlg(*frame);
    if (c.mdf) dlg.ApplyPrimaryFile(QString::fromStdString(mdf));
    Child<QLineEdit>(dlg, "1021")->setText(c.folder);
    for (const char* id : kVersionIds) {
      auto* r = Child<QRadioButton>(dlg, id);
      // Auto-exclusive radio buttons ignore setChecked(false) on the checked one. Turning
      // exclusivity off lets a case clear every radio for the "no version" cases.
      r->setAutoExclusive(false);
      r->setChecked(std::string(id) == c.versionId);
      r->setAutoExclusive(true);
    }
    if (c.referenceWithoutRows) Child<QCheckBox>(dlg, "1017")->click();
    const int rowsBefore = LogRows();
    Child<QPushButton>(dlg, "1015")->click();
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    ASSERT_EQ(LogRows(), rowsBefore + 1);
    EXPECT_EQ(LogCell(rowsBefore, 0), "信息");
    EXPECT_EQ(LogCell(rowsBefore, 1), c.wantLine);
    // After the refusal, the task opened by OpenTaskIn still has its version, folder, single data
    // file and open work file.
    EXPECT_EQ(task.versionCode, 2012);
    EXPECT_EQ(task.taskFolder, dir.path());
    ASSERT_EQ(task.dataFiles.size(), 1u);
    EXPECT_TRUE(task.dataFiles[0].open);
    EXPECT_TRUE(task.pageRunFile.open);
  }
  // Closes the files OpenTaskIn opened.
  task.CloseTaskFiles();
}

// A file of the task that is one of the task folder's work files would be
// emptied when the task opens: the start is refused with an error line, the
// dialog stays open and the open task is left alone.
TEST_F(NewTaskDialogTest, StartRefusesAFileOfTheTaskThatIsAWorkFile) {
  // In each case a data, secondary or reference file either is a work file of the chosen task
  // folder or shares its file through a hard link. The hard-link case shows that the check
  // compares files, not names, since "linked.mdf" carries no work-file name.
  TempDir dir;
  const std::string mdf = OpenTaskIn(dir, frame->task());
  engine::CTaskContext& task = frame->task();
  enum class Role { Primary, Secondary, Reference };
  struct Case {
    const char* name;
    const char* work;
    Role role;
    bool hardLink;  // the work file is a hard link of the file, not the file itself
  };
  const Case cases[] = {
      {"primary file named kxd.tak", "kxd.tak", Role::Primary, false},
      {"secondary file named kxd.script", "kxd.script", Role::Secondary, false},
      {"reference file named kxd.dbg", "kxd.dbg", Role::Reference, false},
      {"kxd.tak a hard link of the primary file", "kxd.tak", Role::Primary, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    const std::string work = folder.File(c.work);
    std::string file = work;
    if (c.hardLink) {
      file = folder.File("linked.mdf");
      std::filesystem::copy_file(mdf, file);
      std::filesystem::create_hard_link(file, work);
    } else {
      std::filesystem::copy_file(mdf, work);
    }
    CNewTaskDlg dlg(*frame);
    // Only the primary role puts the conflicting file in row 0; the others use the file opened by
    // OpenTaskIn.
    dlg.ApplyPrimaryFile(QString::fromStdString(c.role == Role::Primary ? file : mdf));
    if (c.role == Role::Secondary) dlg.AddSecondaryFiles({QString::fromStdString(file)});
    if (c.role == Role::Reference) {
      Child<QCheckBox>(dlg, "1017")->click();
      dlg.AddReferenceFiles({QString::fromStdString(file)});
    }
    Child<QLineEdit>(dlg, "1021")->setText(QString::fromStdString(folder.path()));
    const int rowsBefore = LogRows();
    Child<QPushButton>(dlg, "1015")->click();
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    ASSERT_EQ(LogRows(), rowsBefore + 1);
    EXPECT_EQ(LogCell(rowsBefore, 0), "错误");
    // The error line names the work file first and then the task's file.
    EXPECT_EQ(LogCell(rowsBefore, 1), "任务文件不能是任务的数据、参考或日志文件 -> " + work + ", " + file);
    EXPECT_EQ(task.taskFolder, dir.path());
    EXPECT_EQ(task.versionCode, 2012);
    EXPECT_TRUE(task.pageRunFile.open);
  }
  // The open task is closed before the closing check, in which the same file, with a task folder
  // elsewhere, is accepted.
  task.CloseTaskFiles();
  // The same file outside the task folder starts.
  TempDir elsewhere;
  CNewTaskDlg dlg(*frame);
  dlg.ApplyPrimaryFile(QString::fromStdString(mdf));
  Child<QLineEdit>(dlg, "1021")->setText(QString::fromStdString(elsewhere.path()));
  Child<QPushButton>(dlg, "1015")->click();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST_F(NewTaskDialogTest, StartWritesEveryRowIntoTheTask) {
  TempDir dir;
  const std::string mdf = MakeDataFile(dir, "db.mdf", 1, 0x2C2, "db");
  const std::string ndf = MakeDataFile(dir, "db2.ndf", 3, 0, "");
  const std::string ref = MakeDataFile(dir, "ref.mdf", 1, 0x2C2, "ref");
  const std::string bad = dir.File("gone.ndf");
  engine::CTaskContext& task = frame->task();
  task.SetNotify(nullptr);

  CNewTaskDlg dlg(*frame);
  dlg.ApplyPrimaryFile(QString::fromStdString(mdf));
  dlg.AddSecondaryFiles({QString::fromStdString(ndf)});
  Child<QCheckBox>(dlg, "1017")->click();
  dlg.AddReferenceFiles({QString::fromStdString(ref), QString::fromStdString(bad)});
  // A version chosen by hand wins over the proposal.
  Child<QRadioButton>(dlg, "1011")->setChecked(true);
  Child<QPushButton>(dlg, "1015")->click();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);

  EXPECT_EQ(task.notify(), frame.get());
  EXPECT_EQ(task.taskFolder, dir.path());
  EXPECT_EQ(task.versionCode, 2014);
  // Box 1016 was never ticked, yet the secondary row is still written to dataFiles.
  EXPECT_EQ(task.otherFilesFlag, 0);  // secondary rows count without the check box
  EXPECT_EQ(task.referenceFlag, 1);
  // The work file lies in the proposed task folder, here the primary file's directory.
  EXPECT_EQ(task.pageRunFile.path, dir.path() + "/kxd.tak");
  struct Want {
    const char* path;
    uint32_t fileId;
    int64_t size;
  };
  // Started entries are written unopened, with the id and size from their probe.
  auto expectTable = [](const std::vector<engine::DataFileEntry>& table, std::vector<Want> want) {
    ASSERT_EQ(table.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(table[i].path, want[i].path);
      EXPECT_EQ(table[i].fileId, want[i].fileId);
      EXPECT_EQ(table[i].size, want[i].size);
      EXPECT_FALSE(table[i].open);
    }
  };
  expectTable(task.dataFiles, {{mdf.c_str(), 1, 131072}, {ndf.c_str(), 3, 131072}});
  // The row whose probe failed reads as id 0 and size 0.
  expectTable(task.referenceFiles, {{ref.c_str(), 1, 131072}, {bad.c_str(), 0, 0}});
}

// A path typed or pasted into the edit without the browse button is the
// primary file as a chosen one is: probed into row 0 with its database name,
// whether the edit was left before the start or not. It proposes the version
// and the task folder only where none is set or the one set is the dialog's
// own proposal: what the user set by hand stays.
TEST_F(NewTaskDialogTest, ATypedPrimaryPathIsTheFile) {
  // Two folders keep apart the proposals made by the typed file, 2012 in "two", and by the browsed
  // file, 2000 in "one". A proposal earlier made by the dialog is replaced. A folder or version
  // set by hand stays, as in the cases using dir/"one" with 1009, and dir/"other".
  TempDir dir;
  std::filesystem::create_directories(dir.File("one"));
  std::filesystem::create_directories(dir.File("two"));
  const std::string typed = MakeDataFile(dir, "two/typed.mdf", 3, 0x2C2, "shopdb");  // 2012
  const std::string browsed = MakeDataFile(dir, "one/browsed.mdf", 1, 0x21B, "pubs");  // 2000
  const std::string missing = dir.File("two/missing.mdf");
  struct Case {
    const char* name;
    std::string browseFirst;  // a file chosen with the button before the typing, or ""
    std::string path;         // typed into 1003
    std::string folderByHand;  // typed into 1021 before the path, or ""
    const char* versionByHand;  // checked before the path, or ""
    bool leaveEdit;             // the edit is left (editingFinished) before the start
    uint32_t wantId;
    int64_t wantSize;
    int wantVersion;
    std::string wantFolder;
    const char* wantDbName;
  };
  const Case kCases[] = {
      {"typed alone, edit left", "", typed, "", "", true, 3, 131072, 2012, dir.File("two"), "shopdb"},
      {"typed alone, start pressed in the edit", "", typed, "", "", false, 3, 131072, 2012, dir.File("two"), "shopdb"},
      {"folder and version set by hand", "", typed, dir.File("one"), "1009", true, 3, 131072, 2008, dir.File("one"),
       "shopdb"},
      {"a file that is not there", "", missing, dir.path(), "1009", false, 1, 0, 2008, dir.path(), "missing"},
      {"typed over a browsed file", browsed, typed, "", "", true, 3, 131072, 2012, dir.File("two"), "shopdb"},
      {"typed over a browsed file, folder changed by hand", browsed, typed, dir.File("other"), "", true, 3, 131072,
       2012, dir.File("other"), "shopdb"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CNewTaskDlg dlg(*frame);
    if (!c.browseFirst.empty()) dlg.ApplyPrimaryFile(QString::fromStdString(c.browseFirst));
    auto* mdfEdit = Child<QLineEdit>(dlg, "1003");
    if (!c.folderByHand.empty()) Child<QLineEdit>(dlg, "1021")->setText(QString::fromStdString(c.folderByHand));
    if (*c.versionByHand != 0) Child<QRadioButton>(dlg, c.versionByHand)->setChecked(true);
    mdfEdit->setText(QString::fromStdString(c.path));
    if (c.leaveEdit) {
      // editingFinished stands in for leaving the edit, which probes row 0 at once. In the cases
      // without it, the start click must probe the typed path itself.
      emit mdfEdit->editingFinished();
      EXPECT_EQ(RowTexts(dlg.dataFileList(), 0),
                (std::vector<std::string>{"0", "主", std::to_string(c.wantId), std::to_string(c.wantSize), c.path}));
    }
    Child<QPushButton>(dlg, "1015")->click();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    const engine::CTaskContext& task = frame->task();
    ASSERT_EQ(task.dataFiles.size(), 1u);
    EXPECT_EQ(task.dataFiles[0].path, c.path);
    EXPECT_EQ(task.dataFiles[0].fileId, c.wantId);
    EXPECT_EQ(task.dataFiles[0].size, c.wantSize);
    // In the cases set up from a browsed file, 2012 replaces the browsed file's 2000 proposal,
    // since that proposal came from the dialog and not from the user.
    EXPECT_EQ(task.versionCode, c.wantVersion);
    EXPECT_EQ(task.taskFolder, c.wantFolder);
    EXPECT_EQ(task.databaseName, c.wantDbName);
  }
}

}  // namespace

// The log dialog 154: its commands on a built catalog and built logs, and the
// whole road on the real 2000 pubs log after its data file was opened.
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <filesystem>
#include <future>
#include <map>
#include <tuple>

#include "engine/types.h"
#include "logreader/log_operations.h"
#include "recovery/engine_factory.h"
#include "shell/ldf_view_dlg.h"
#include "shell/tarvesh_view.h"
#include "shell_fixture.h"
#include "support/log_builder.h"
#include "support/page_builder.h"

namespace {

using testing_support::Bytes;
using testing_support::LogBuilder;
using testing_support::LogLayoutKind;
using testing_support::LogRowRecord;

constexpr int kLogParseCommand = 32776;
constexpr uint64_t kRowsetA = 0x0100000000650000;
constexpr uint64_t kRowsetB = 0x0100000000660000;

engine::ObjectInfo UserTable(uint32_t id, uint64_t rowset, const std::string& name, const std::string& owner) {
  engine::ObjectInfo o;
  o.objectId = id;
  o.type = engine::kUserTable;
  o.rowsetId = static_cast<int64_t>(rowset);
  o.name = testing_support::Utf16(name);
  if (!owner.empty()) o.owner = testing_support::Utf16(owner);
  return o;
}

Bytes Image() {
  return testing_support::RecordBuilder().FixedU32(1).Columns(1).Build();
}

class LogDialogTest : public shell_test::FrameTest {
 protected:
  // A catalog of two user tables (one without an owner) and a log with two
  // inserts into "a" and one insert and one delete in "b".
  void SetUpBuiltTask() {
    engine::CTaskContext& task = frame->task();
    task.versionCode = 2016;
    task.objects.push_back(UserTable(101, kRowsetA, "a", ""));
    task.objects.push_back(UserTable(102, kRowsetB, "b", "sales"));
    const auto k = LogLayoutKind::kLater;
    LogBuilder b(k);
    b.Vlf(64 * 1024, 1).Block({LogRowRecord(k, 2, 2, 1, 9, 1, kRowsetA, Image()), LogRowRecord(k, 2, 2, 2, 9, 1, kRowsetB, Image()),
                               LogRowRecord(k, 3, 0x13, 3, 9, 1, kRowsetB, Image()), LogRowRecord(k, 2, 1, 4, 9, 1, kRowsetA, Image())});
    ASSERT_TRUE(testing_support::WriteBytes(dir.File("built.ldf"), b.Build()));
  }

  shell::CLdfViewDlg& OpenDialog() {
    frame->OnCommand(kLogParseCommand);
    EXPECT_NE(frame->logDialog(), nullptr);
    return *frame->logDialog();
  }

  void Parse(shell::CLdfViewDlg& d, const std::string& log, bool insert) {
    d.SetLogPath(QString::fromStdString(log));
    d.SetWorkPath(QString::fromStdString(dir.File("work.tak")));
    (insert ? d.insertRadio() : d.deleteRadio())->setChecked(true);
    d.parseButton()->click();
    ASSERT_TRUE(shell_test::PumpUntil([&] { return !frame->IsBusy(); }));
    QCoreApplication::processEvents();
  }

  static std::vector<std::string> TableItems(shell::CLdfViewDlg& d) {
    std::vector<std::string> out;
    QTreeWidgetItem* root = d.tableTree()->topLevelItem(0);
    if (root == nullptr) return out;
    for (int i = 0; i < root->childCount(); ++i) out.push_back(root->child(i)->text(0).toStdString());
    return out;
  }
  static std::vector<std::string> Column(QTableWidget* list, int column) {
    std::vector<std::string> out;
    for (int r = 0; r < list->rowCount(); ++r) out.push_back(list->item(r, column)->text().toStdString());
    return out;
  }
  bool LogHas(const std::string& title, const std::string& text) const {
    for (int r = 0; r < LogRows(); ++r)
      if (LogCell(r, 0) == title && LogCell(r, 1) == text) return true;
    return false;
  }

  testing_support::TempDir dir;
};

TEST_F(LogDialogTest, ParsesListsTablesAndSwitchesOperationWithoutReadingTheLogAgain) {
  ASSERT_NO_FATAL_FAILURE(SetUpBuiltTask());
  shell::CLdfViewDlg& d = OpenDialog();
  EXPECT_TRUE(d.deleteRadio()->isChecked()) << "the delete radio is checked at first";
  ASSERT_NO_FATAL_FAILURE(Parse(d, dir.File("built.ldf"), false));
  EXPECT_EQ(d.tableTree()->topLevelItem(0)->text(0).toStdString(), "日志解析");
  EXPECT_EQ(TableItems(d), (std::vector<std::string>{"sales.b [1] (1 Record)"}));
  EXPECT_TRUE(LogHas("信息", "解析日志文件任务完成"));
  // The first table's transactions, its item not selected.
  EXPECT_EQ(d.tableTree()->currentItem(), nullptr);
  EXPECT_EQ(Column(d.transactionList(), 0), (std::vector<std::string>{"3"}));
  EXPECT_EQ(Column(d.transactionList(), 1), (std::vector<std::string>{"DELETE"}));

  // The same work file summarised for the inserts: the log is not parsed
  // again (a new parse could not open it now).
  ASSERT_TRUE(std::filesystem::remove(dir.File("built.ldf")));
  d.insertRadio()->click();
  ASSERT_TRUE(shell_test::PumpUntil([&] { return !frame->IsBusy(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(TableItems(d), (std::vector<std::string>{"dbo.a [0] (2 Record)", "sales.b [1] (1 Record)"}));
  EXPECT_TRUE(LogHas("信息", "展现日志事物任务完成"));
  EXPECT_EQ(Column(d.transactionList(), 0), (std::vector<std::string>{"1", "4"}));

  // Selecting a table lists its transactions; selecting the root changes nothing.
  QTreeWidgetItem* root = d.tableTree()->topLevelItem(0);
  d.tableTree()->setCurrentItem(root->child(1));
  EXPECT_EQ(Column(d.transactionList(), 0), (std::vector<std::string>{"2"}));
  d.tableTree()->setCurrentItem(root);
  EXPECT_EQ(Column(d.transactionList(), 0), (std::vector<std::string>{"2"}));

  // The root's check box sets every table item's box.
  root->setCheckState(0, Qt::Checked);
  for (int i = 0; i < root->childCount(); ++i) EXPECT_EQ(root->child(i)->checkState(0), Qt::Checked);
  root->setCheckState(0, Qt::Unchecked);
  for (int i = 0; i < root->childCount(); ++i) EXPECT_EQ(root->child(i)->checkState(0), Qt::Unchecked);

  // A double click beside the rows does nothing.
  d.OnRecordDblClk(-1);
  d.OnRecordDblClk(d.transactionList()->rowCount());
  EXPECT_EQ(d.rowList()->rowCount(), 0);
}

TEST_F(LogDialogTest, ItemsOfAnEarlierTaskDoNothing) {
  ASSERT_NO_FATAL_FAILURE(SetUpBuiltTask());
  shell::CLdfViewDlg& d = OpenDialog();
  ASSERT_NO_FATAL_FAILURE(Parse(d, dir.File("built.ldf"), true));
  QTreeWidgetItem* item = d.tableTree()->topLevelItem(0)->child(1);
  ASSERT_NE(item, nullptr);
  ASSERT_GT(d.transactionList()->rowCount(), 0);
  // A new task forgets the parser: the dialog's rows and items name nothing now.
  frame->task().ResetTask();
  frame->task().objects.push_back(UserTable(102, kRowsetB, "b", "sales"));
  d.OnRecordDblClk(0);
  EXPECT_EQ(d.rowList()->rowCount(), 0);
  d.tableTree()->setCurrentItem(item);
  EXPECT_EQ(d.transactionList()->rowCount(), 0);
  EXPECT_EQ(logreader::LogParserOf(frame->task()), nullptr);
}

// What the dialog lists is always the log it names: choosing another log
// empties it, and an operation change summarises again only the log of the
// last parse, while the dialog names it.
TEST_F(LogDialogTest, CountsAreThoseOfTheLogTheDialogNames) {
  ASSERT_NO_FATAL_FAILURE(SetUpBuiltTask());
  // Another log of the same tables: two deletes from "a", one insert into "b".
  const auto k = LogLayoutKind::kLater;
  LogBuilder other(k);
  other.Vlf(64 * 1024, 1).Block({LogRowRecord(k, 3, 0x13, 5, 9, 1, kRowsetA, Image()),
                                 LogRowRecord(k, 3, 0x13, 6, 9, 1, kRowsetA, Image()),
                                 LogRowRecord(k, 2, 2, 7, 9, 1, kRowsetB, Image())});
  const std::string built = dir.File("built.ldf");
  const std::string otherLog = dir.File("other.ldf");
  ASSERT_TRUE(testing_support::WriteBytes(otherLog, other.Build()));
  auto waitIdle = [&] {
    ASSERT_TRUE(shell_test::PumpUntil([&] { return !frame->IsBusy(); }));
    QCoreApplication::processEvents();
  };

  shell::CLdfViewDlg& d = OpenDialog();
  ASSERT_NO_FATAL_FAILURE(Parse(d, built, false));
  ASSERT_EQ(TableItems(d), (std::vector<std::string>{"sales.b [1] (1 Record)"}));
  // The row list takes the table's headings (none: the built tables have no
  // columns; the row does not decode without the data file).
  d.OnRecordDblClk(0);
  ASSERT_EQ(d.rowList()->columnCount(), 0);

  // Another log chosen: nothing of the parsed one stays, and the radios show
  // nothing of it again.
  d.SetLogPath(QString::fromStdString(otherLog));
  EXPECT_TRUE(TableItems(d).empty());
  EXPECT_EQ(d.tableTree()->topLevelItemCount(), 0);
  EXPECT_EQ(d.transactionList()->rowCount(), 0);
  EXPECT_EQ(d.rowList()->rowCount(), 0);
  ASSERT_EQ(d.rowList()->columnCount(), 1);
  EXPECT_EQ(d.rowList()->horizontalHeaderItem(0)->text().toStdString(), "信息");
  const int before = LogRows();
  d.insertRadio()->click();
  d.deleteRadio()->click();
  EXPECT_FALSE(frame->IsBusy());
  EXPECT_EQ(LogRows(), before);
  EXPECT_EQ(d.tableTree()->topLevelItemCount(), 0);

  // The parsed log named again: a change shows it for the other operation.
  d.SetLogPath(QString::fromStdString(built));
  d.insertRadio()->click();
  ASSERT_NO_FATAL_FAILURE(waitIdle());
  EXPECT_EQ(TableItems(d), (std::vector<std::string>{"dbo.a [0] (2 Record)", "sales.b [1] (1 Record)"}));

  // The other log parsed: its own counts, for either operation.
  ASSERT_NO_FATAL_FAILURE(Parse(d, otherLog, false));
  EXPECT_EQ(TableItems(d), (std::vector<std::string>{"dbo.a [0] (2 Record)"}));
  EXPECT_EQ(Column(d.transactionList(), 0), (std::vector<std::string>{"5", "6"}));
  d.insertRadio()->click();
  ASSERT_NO_FATAL_FAILURE(waitIdle());
  EXPECT_EQ(TableItems(d), (std::vector<std::string>{"sales.b [1] (1 Record)"}));
  EXPECT_EQ(Column(d.transactionList(), 0), (std::vector<std::string>{"7"}));

  // Another log chosen while a parse runs: what that parse found is not
  // shown under the other log's name (the worker hands its tree over only
  // when the event loop runs again).
  d.SetLogPath(QString::fromStdString(built));
  d.parseButton()->click();
  ASSERT_TRUE(frame->IsBusy());
  d.SetLogPath(QString::fromStdString(otherLog));
  ASSERT_NO_FATAL_FAILURE(waitIdle());
  EXPECT_TRUE(LogHas("信息", "解析日志文件任务完成"));
  EXPECT_EQ(d.tableTree()->topLevelItemCount(), 0);
  EXPECT_EQ(d.transactionList()->rowCount(), 0);
  const int after = LogRows();
  d.deleteRadio()->click();
  EXPECT_FALSE(frame->IsBusy());
  EXPECT_EQ(LogRows(), after);
}

// A new task empties the dialog as it was made: the previous task's log and
// work file (in that task's folder) are not offered for the new one.
TEST_F(LogDialogTest, ANewTaskEmptiesTheDialog) {
  ASSERT_NO_FATAL_FAILURE(SetUpBuiltTask());
  shell::CLdfViewDlg& d = OpenDialog();
  ASSERT_NO_FATAL_FAILURE(Parse(d, dir.File("built.ldf"), true));
  ASSERT_EQ(TableItems(d).size(), 2u);

  testing_support::TempDir next;
  ASSERT_TRUE(testing_support::WriteDataFile(next.File("db.mdf"), {{0, testing_support::FileHeaderPage(1)}}, 16));
  shell_test::PrepareWindowTask(*frame, next.path(), next.File("db.mdf"), 2016);
  frame->view()->StartParse();
  ASSERT_TRUE(shell_test::PumpUntil([&] { return !frame->IsBusy(); }));
  QCoreApplication::processEvents();

  EXPECT_EQ(d.logPath().toStdString(), "");
  EXPECT_EQ(d.workPath().toStdString(), "");
  EXPECT_EQ(d.tableTree()->topLevelItemCount(), 0);
  EXPECT_EQ(d.transactionList()->rowCount(), 0);
  EXPECT_EQ(d.rowList()->rowCount(), 0);
  EXPECT_TRUE(d.deleteRadio()->isChecked());
  EXPECT_EQ(d.operation(), 0);
  // No log of this task has been parsed: a radio shows nothing.
  d.insertRadio()->click();
  EXPECT_FALSE(frame->IsBusy());
  EXPECT_EQ(d.tableTree()->topLevelItemCount(), 0);
}

TEST_F(LogDialogTest, RefusalsAndFailures) {
  // Without a catalog the command says so and shows no dialog.
  frame->OnCommand(kLogParseCommand);
  EXPECT_EQ(frame->logDialog(), nullptr);
  EXPECT_TRUE(LogHas("错误", "请先解析数据库,再进行导入"));

  ASSERT_NO_FATAL_FAILURE(SetUpBuiltTask());
  shell::CLdfViewDlg& d = OpenDialog();
  // A radio clicked before any parse changes nothing.
  d.insertRadio()->click();
  EXPECT_FALSE(frame->IsBusy());
  EXPECT_EQ(d.operation(), 0);

  // An empty path: a message box, nothing parsed.
  bool boxShown = false;
  shell_test::OnNextModalDialog([&](QDialog& box) {
    boxShown = static_cast<QMessageBox&>(box).text() == "请正确填写路径名";
    box.accept();
  });
  d.parseButton()->click();
  EXPECT_TRUE(boxShown);
  EXPECT_FALSE(frame->IsBusy());

  // Busy: the parse and the operation change wait for the other job.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(frame->StartJob("other", [released] { released.wait(); }));
  const int before = LogRows();
  d.SetLogPath(QString::fromStdString(dir.File("built.ldf")));
  d.SetWorkPath(QString::fromStdString(dir.File("work.tak")));
  d.parseButton()->click();
  d.ChangeOperation(3);
  ASSERT_EQ(LogRows(), before + 2);
  EXPECT_EQ(LogCell(before, 1), "请等待其他任务完成...");
  EXPECT_EQ(LogCell(before + 1, 1), "请等待其他任务完成...");
  release.set_value();
  ASSERT_TRUE(shell_test::PumpUntil([&] { return !frame->IsBusy(); }));

  // A file that is no log: the parser's line and a failure, never "完成".
  ASSERT_TRUE(testing_support::WriteBytes(dir.File("random.ldf"), Bytes(65536, 0x5A)));
  ASSERT_NO_FATAL_FAILURE(Parse(d, dir.File("random.ldf"), true));
  EXPECT_TRUE(LogHas("错误", "解析日志文件任务失败"));
  EXPECT_FALSE(LogHas("信息", "解析日志文件任务完成"));
  EXPECT_TRUE(TableItems(d).empty());
}

// A logged row in the compressed format: its values are decoded as in the
// record view, a column shown as hexadecimal is named in an error line, and
// one whose value is shown up to a zero character in an information line.
TEST_F(LogDialogTest, ACompressedRowImageNamesItsUndecodedColumns) {
  engine::CTaskContext& task = frame->task();
  task.versionCode = 2016;
  engine::ObjectInfo table = UserTable(101, kRowsetA, "a", "");
  for (auto [hid, xtype, length, name] : {std::tuple<uint32_t, uint8_t, uint16_t, const char*>{1, 56, 4, "id"},
                                          {2, 106, 9, "price"}, {3, 175, 4, "code"}, {4, 175, 4, "note"}}) {
    engine::ColumnInfo c;
    c.hid = c.cid = hid;
    c.xtype = xtype;
    c.length = length;
    c.offset = static_cast<int16_t>(4 * hid);
    c.name = testing_support::Utf16(name);
    c.type = engine::TypeNameBytes(xtype);
    table.columns.push_back(c);
  }
  task.objects.push_back(std::move(table));
  ASSERT_TRUE(testing_support::WriteDataFile(dir.File("data.mdf"), {{9, testing_support::PageBuilder().PageId(9).Build()}}, 16));
  engine::DataFileEntry e;
  ASSERT_EQ(e.file.OpenRead(dir.File("data.mdf")), 0);
  e.open = true;
  e.fileId = 1;
  e.path = dir.File("data.mdf");
  e.size = e.file.Length();
  task.dataFiles.push_back(std::move(e));
  const Bytes image =
      testing_support::CdRecordBuilder().Short({0x81}).Short({0x12, 0x34}).Short({'a', 'b'}).Short({'x', 0, 'y'}).Build();
  const auto k = LogLayoutKind::kLater;
  LogBuilder b(k);
  b.Vlf(64 * 1024, 1).Block({LogRowRecord(k, 2, 2, 1, 9, 1, kRowsetA, image)});
  ASSERT_TRUE(testing_support::WriteBytes(dir.File("built.ldf"), b.Build()));

  shell::CLdfViewDlg& d = OpenDialog();
  ASSERT_NO_FATAL_FAILURE(Parse(d, dir.File("built.ldf"), true));
  ASSERT_EQ(d.transactionList()->rowCount(), 1);
  d.OnRecordDblClk(0);
  ASSERT_EQ(d.rowList()->rowCount(), 1);
  EXPECT_EQ(Column(d.rowList(), 0), (std::vector<std::string>{"1"}));
  EXPECT_EQ(Column(d.rowList(), 1), (std::vector<std::string>{"0x1234"}));
  EXPECT_EQ(Column(d.rowList(), 2), (std::vector<std::string>{"ab  "}));
  EXPECT_EQ(Column(d.rowList(), 3), (std::vector<std::string>{"x"}));
  EXPECT_TRUE(LogHas("错误", "[dbo.a] 压缩记录中的列值无法解码, 以十六进制显示: price (decimal)"));
  EXPECT_TRUE(LogHas("信息", "[dbo.a] 列值中含有零字符, 显示到第一个零字符为止: note (char) 1 个"));
}

// The real 2000 pubs log after its data file was opened: the tables with their
// counts from instpubs.sql, and a decoded row.
TEST_F(LogDialogTest, RealPubs2000LogShowsTablesAndADecodedRow) {
  const std::string root = testing_support::TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  engine::CTaskContext& task = frame->task();
  task.taskFolder = dir.path();
  task.InitTaskFiles();
  task.versionCode = 2000;
  engine::DataFileEntry e;
  e.path = root + "/sql2000-pubs/PUBS.MDF";
  e.fileId = 1;
  task.dataFiles.push_back(std::move(e));
  ASSERT_TRUE(task.OpenTask());

  shell::CLdfViewDlg& d = OpenDialog();
  ASSERT_NO_FATAL_FAILURE(Parse(d, root + "/sql2000-pubs/PUBS_LOG.LDF", true));
  const std::vector<std::string> items = TableItems(d);
  ASSERT_EQ(items.size(), 11u);
  std::map<std::string, std::string> counts;
  QTreeWidgetItem* employee = nullptr;
  for (int i = 0; i < d.tableTree()->topLevelItem(0)->childCount(); ++i) {
    QTreeWidgetItem* item = d.tableTree()->topLevelItem(0)->child(i);
    const std::string text = item->text(0).toStdString();
    counts[text.substr(0, text.find(' '))] = text.substr(text.rfind('('));
    if (text.rfind("dbo.employee ", 0) == 0) employee = item;
  }
  EXPECT_EQ(counts["dbo.authors"], "(23 Record)");
  EXPECT_EQ(counts["dbo.employee"], "(43 Record)");
  EXPECT_EQ(counts["dbo.roysched"], "(86 Record)");
  EXPECT_EQ(counts["dbo.titles"], "(18 Record)");
  ASSERT_NE(employee, nullptr);
  d.tableTree()->setCurrentItem(employee);
  ASSERT_EQ(d.transactionList()->rowCount(), 43);
  EXPECT_EQ(d.transactionList()->item(0, 1)->text().toStdString(), "INSERT");

  // While another job runs, a selection and a double click do nothing: the
  // tree goes back to the item whose transactions are listed.
  {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ASSERT_TRUE(frame->StartJob("other", [released] { released.wait(); }));
    QTreeWidgetItem* other = d.tableTree()->topLevelItem(0)->child(0);
    if (other == employee) other = d.tableTree()->topLevelItem(0)->child(1);
    d.tableTree()->setCurrentItem(other);
    EXPECT_EQ(d.tableTree()->currentItem(), employee);
    EXPECT_EQ(d.transactionList()->rowCount(), 43);
    d.OnRecordDblClk(0);
    EXPECT_EQ(d.rowList()->rowCount(), 0);
    release.set_value();
    ASSERT_TRUE(shell_test::PumpUntil([&] { return !frame->IsBusy(); }));
  }

  d.OnRecordDblClk(0);
  QTableWidget* rows = d.rowList();
  ASSERT_EQ(rows->rowCount(), 1);
  ASSERT_EQ(rows->columnCount(), 8);
  EXPECT_EQ(rows->horizontalHeaderItem(0)->text().toStdString(), "emp_id");
  // The first insert into employee in instpubs.sql.
  const std::vector<std::string> want = {"PTC11962M", "Philip", "T", "Cramer", "2", "215", "9952",
                                         "1989-11-11 00:00:00.000"};
  for (int c = 0; c < 8; ++c) EXPECT_EQ(rows->item(0, c)->text().toStdString(), want[c]) << c;
}

}  // namespace

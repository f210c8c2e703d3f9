// The repair dialog offscreen against the TDS responder through FreeTDS:
// list, repair and delete, the status column, sorts, stop, export, close.
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>

#include "platform/file.h"
#include "platform/text.h"
#include "support/file_contents.h"
#include "shell/xf_record_dlg.h"
#include "shell_fixture.h"
#include "support/odbc_test_env.h"
#include "support/tds_responder.h"

namespace {

using shell::CXFRecordDlg;
using shell_test::PumpUntil;
using testing_support::TdsResponder;
using CT = TdsResponder::ColType;

// Holds a "}", which the dialog refuses before it ever connects, as the brace test shows;
// kGoodPassword holds ";" and "'" but no brace, so it passes that check and reaches the responder.
constexpr const char* kPassword = "Gui}Secret";  // a "}" is refused in a connection text
constexpr const char* kGoodPassword = "GuiS3cret;'";

// Builds one catalog column from UTF-8 text; the names are stored as UTF-16LE, and a not-null
// column gets status 1 while a nullable one gets 0.
engine::ColumnInfo Column(const std::string& name, const std::string& type, uint32_t utype, uint16_t length,
                          bool notNull) {
  engine::ColumnInfo c;
  c.name = platform::Utf8ToUtf16Le(name);
  c.type = platform::Utf8ToUtf16Le(type);
  c.utype = utype;
  c.length = length;
  c.status = notNull ? 1 : 0;
  return c;
}

// Each test starts with the FreeTDS driver, the test ODBC config, a frame, a scripted responder
// and one open repair dialog; `dlg` always points at the newest dialog the helpers opened.
class RepairDialogTest : public shell_test::FrameTest {
 protected:
  void SetUp() override {
    // Without the driver nothing can reach the responder, so the whole test is skipped instead of
    // failing.
    if (testing_support::FreeTdsDriverPath().empty()) GTEST_SKIP() << "the FreeTDS ODBC driver is not installed";
    testing_support::UseTestOdbcConfig();
    FrameTest::SetUp();

    // Recovery model FULL is read here and is what every way out of a dialog later restores with
    // ALTER DATABASE ... SET RECOVERY FULL.
    responder.Script("DATABASEPROPERTYEX", {TdsResponder::Rows({{"recovery", CT::NVarChar}}, {{std::string("FULL")}})});
    responder.Script("SERVERPROPERTY", {TdsResponder::Rows({{"version", CT::NVarChar}}, {{std::string("16.0.1000.6")}})});
    // Two schemas, uid 1 dbo and uid 5 销售, which the listing uses to name each table's owner.
    responder.Script("sys.schemas", {TdsResponder::Rows({{"uid", CT::Int}, {"name", CT::NVarChar}},
                                                        {{int64_t{1}, std::string("dbo")}, {int64_t{5}, std::string("销售")}})});
    // Three user tables; lost has owner id 42, which no schema row names, so the list shows it
    // under dbo.
    responder.Script("from sysobjects where xtype='U'",
                     {TdsResponder::Rows({{"name", CT::NVarChar}, {"uid", CT::SmallInt}},
                                         {{std::string("Orders"), int64_t{1}},
                                          {std::string("客户"), int64_t{5}},
                                          {std::string("lost"), int64_t{42}}})});
    // OpenDialog asserts inside, so a failure there has to stop SetUp here instead of leaving
    // `dlg` null for the test body.
    ASSERT_NO_FATAL_FAILURE(OpenDialog());
  }

  // Gives the window the rebuilt catalog and opens a repair dialog.
  void OpenDialog() {
    // Points the live server's connection at the FreeTDS driver, so the dialog's connection goes
    // through it to the responder.
    frame->liveServer().connection.drivers.driver = testing_support::FreeTdsDriverPath();
    // The rebuilt catalog: dbo.Orders with two columns.
    engine::ObjectInfo orders;
    orders.type = engine::kUserTable;
    orders.name = platform::Utf8ToUtf16Le("Orders");
    // Note is declared nvarchar with length 40 here; the repair test expects the alter to add it
    // as nvarchar(20), half this length.
    orders.columns = {Column("Id", "int", 56, 4, true), Column("Note", "nvarchar", 231, 40, false)};
    frame->task().objects.push_back(std::move(orders));
    OpenAnotherDialog();
  }
  // Opens a repair dialog on the window as it is; it becomes `dlg`.
  void OpenAnotherDialog() {
    // Dialogs already open are remembered, so the new one is the only dialog not in this list even
    // when an earlier dialog is still alive.
    const auto before = frame->findChildren<CXFRecordDlg*>();
    frame->OnCommand(32783);
    dlg = nullptr;
    // If the command opened no dialog, `dlg` stays null and the assertion below fails the caller.
    for (CXFRecordDlg* d : frame->findChildren<CXFRecordDlg*>())
      if (!before.contains(d)) dlg = d;
    ASSERT_NE(dlg, nullptr);
  }

  void FillLogin(const char* password) {
    dlg->serverBox()->setEditText(QString::fromStdString(responder.ServerText()));
    // Index 1 selects SQL Server authentication, which is what enables the user and password
    // fields.
    dlg->authBox()->setCurrentIndex(1);
    dlg->databaseBox()->setEditText("sales");
    dlg->userEdit()->setText("sa");
    dlg->passwordEdit()->setText(password);
  }
  void Click(const char* id) {
    dlg->findChild<QPushButton*>(id)->click();
    // Jobs run without blocking the click, so the helper pumps events until the dialog is no
    // longer busy and fails if that never happens.
    ASSERT_TRUE(PumpUntil([&] { return !dlg->busy(); }));
  }
  std::string Cell(int row, int column) {
    const QTableWidgetItem* item = dlg->tableList()->item(row, column);
    // A cell the dialog never filled reads as an empty string, so an untouched status column
    // compares equal to "".
    return item == nullptr ? std::string() : item->text().toStdString();
  }
  void Tick(int row, bool on) { dlg->tableList()->item(row, 0)->setCheckState(on ? Qt::Checked : Qt::Unchecked); }
  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    // Each log row becomes "kind:text", for example "错误:..." or "信息:...", which is the form Logged
    // and the tests compare against.
    for (int row = 0; row < LogRows(); ++row) lines.push_back(LogCell(row, 0) + ":" + LogCell(row, 1));
    return lines;
  }
  bool Logged(const std::string& line) {
    const auto lines = LogLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  void ListTables() {
    FillLogin(kGoodPassword);
    // Listing succeeds only if all three scripted tables arrive, which every later step that
    // indexes rows 0 to 2 relies on.
    ASSERT_NO_FATAL_FAILURE(Click("1060"));
    ASSERT_EQ(dlg->tableList()->rowCount(), 3);
  }
  // Answers the delete confirmation that the next command shows.
  void ConfirmNextDelete(QString* question = nullptr) {
    // The confirmation is modal, so its answer must be installed before the click; it optionally
    // records the question, then presses Yes.
    shell_test::OnNextModalDialog([question](QDialog& d) {
      auto& box = static_cast<QMessageBox&>(d);
      if (question != nullptr) *question = box.text();
      box.button(QMessageBox::Yes)->click();
    });
  }

  TdsResponder responder;
  CXFRecordDlg* dlg = nullptr;
};

TEST_F(RepairDialogTest, OpensWithDefaultsAndHidesThePassword) {
  EXPECT_EQ(dlg->windowTitle().toStdString(), "数据库修复");
  EXPECT_EQ(dlg->userEdit()->text().toStdString(), "sa");
  EXPECT_EQ(dlg->authBox()->currentIndex(), 0);
  EXPECT_FALSE(dlg->userEdit()->isEnabled());
  EXPECT_FALSE(dlg->passwordEdit()->isEnabled());
  EXPECT_EQ(dlg->passwordEdit()->echoMode(), QLineEdit::Password);
  // Switching to SQL Server authentication enables the password field that index 0 kept disabled.
  dlg->authBox()->setCurrentIndex(1);
  EXPECT_TRUE(dlg->passwordEdit()->isEnabled());

  // SQL Server authentication with an empty password starts nothing.
  FillLogin("");
  dlg->findChild<QPushButton*>("1060")->click();
  EXPECT_FALSE(dlg->busy());
  EXPECT_TRUE(Logged("错误:请正确填写数据库连接参数"));
  dlg->findChild<QPushButton*>("1058")->click();
  EXPECT_TRUE(Logged("错误:列表中没有可以修复的对象,请先[获取用户表]"));
  // Neither refused command opened a connection, so validation happens before any contact with the
  // server.
  EXPECT_EQ(responder.connectionsServed(), 0);
}

TEST_F(RepairDialogTest, ListsRepairsAndDeletesTheTickedTables) {
  ASSERT_NO_FATAL_FAILURE(ListTables());
  EXPECT_EQ(Cell(0, 0) + "|" + Cell(0, 1), "Orders|dbo");
  EXPECT_EQ(Cell(1, 0) + "|" + Cell(1, 1), "客户|销售");
  EXPECT_EQ(Cell(2, 0) + "|" + Cell(2, 1), "lost|dbo") << "an owner id without a schema reads as dbo";
  for (int row = 0; row < 3; ++row) EXPECT_EQ(dlg->tableList()->item(row, 0)->checkState(), Qt::Checked);
  for (const char* line : {"信息:数据库连接成功", "信息:获取用户表...", "信息:用户表数目:3"}) EXPECT_TRUE(Logged(line)) << line;

  // Repair of Orders and 客户; lost unticked.
  responder.Script("OBJECT_ID(@P1) and xtype = 'U' | [dbo].[Orders]", {TdsResponder::Rows({{"id", CT::Int}}, {{int64_t{77}}})});
  // The damaged table reports only column id, so the repair adds the catalog's missing Note column
  // and leaves Id alone.
  responder.Script("from syscolumns", {TdsResponder::Rows({{"name", CT::NVarChar}, {"isnullable", CT::Int},
                                                           {"xtype", CT::TinyInt}, {"length", CT::SmallInt},
                                                           {"xprec", CT::TinyInt}, {"xscale", CT::TinyInt}},
                                                          {{std::string("id"), int64_t{0}, int64_t{56}, int64_t{4},
                                                            int64_t{10}, int64_t{0}}})});
  // Unticking lost keeps it out of the repair, so its status cell stays empty.
  Tick(2, false);
  // Clears earlier requests so Statements() holds exactly the repair's three statements.
  responder.ClearRequests();
  ASSERT_NO_FATAL_FAILURE(Click("1058"));
  EXPECT_EQ(Cell(0, 2), "修复成功");
  // 客户 had no object id in the damaged database, so its status says the table may not exist there,
  // and it counts as the one failure logged below.
  EXPECT_EQ(Cell(1, 2), "此表在故障库中可能不存在");
  EXPECT_EQ(Cell(2, 2), "");
  const std::vector<std::string> repaired = {
      "select id from sysobjects where id = OBJECT_ID(@P1) and xtype = 'U' | [dbo].[Orders]",
      "select name,isnullable,xtype,length,xprec,xscale from syscolumns where id = @P1 | 77",
      "alter table [dbo].[Orders] add [Note] nvarchar(20) NULL"};
  EXPECT_EQ(responder.Statements(), repaired);
  EXPECT_TRUE(Logged("错误:修复结构结束,1 个表失败"));

  // Sort by name, then delete: the names keep their case in the list and in
  // the statements; the unticked table is not touched.
  dlg->OnSortByName();
  EXPECT_EQ(Cell(0, 0) + Cell(1, 0) + Cell(2, 0), "lostOrders客户");
  EXPECT_EQ(dlg->tableList()->item(0, 0)->checkState(), Qt::Unchecked);
  // Truncate of Orders fails with error 4712, so the expected statements show the delete falling
  // back to delete from for that table alone.
  responder.Script("truncate table [dbo].[Orders]", {TdsResponder::Error(4712, "Cannot truncate table 'Orders'.")});
  responder.ClearRequests();
  QString question;
  ConfirmNextDelete(&question);
  ASSERT_NO_FATAL_FAILURE(Click("1043"));
  // The question names the database and counts only the two ticked tables.
  EXPECT_EQ(question.toStdString(), "确定删除数据库 [sales] 中 2 个表的所有记录吗?");
  const std::vector<std::string> deleted = {"truncate table [dbo].[Orders]", "delete from [dbo].[Orders]",
                                            "truncate table [销售].[客户]"};
  EXPECT_EQ(responder.Statements(), deleted);
  EXPECT_EQ(Cell(0, 2), "");
  // Orders reports success because the fallback delete worked after the failed truncate.
  EXPECT_EQ(Cell(1, 2), "删除成功");
  EXPECT_EQ(Cell(2, 2), "删除成功");
  EXPECT_TRUE(Logged("信息:删除记录完成"));

  // Refusing the confirmation deletes nothing.
  responder.ClearRequests();
  // Answering No must leave the dialog idle and send nothing.
  shell_test::OnNextModalDialog([](QDialog& d) { static_cast<QMessageBox&>(d).button(QMessageBox::No)->click(); });
  dlg->findChild<QPushButton*>("1043")->click();
  EXPECT_FALSE(dlg->busy());
  EXPECT_TRUE(responder.Statements().empty());

  // The export: every row, ticked or not, UTF-16LE with BOM and CR LF.
  const std::string path = (std::filesystem::temp_directory_path() / ("kxd-repair-" + std::to_string(getpid()) + ".log")).string();
  ASSERT_TRUE(dlg->ExportResults(path));
  const std::string bytes = testing_support::ReadFileText(path);
  std::filesystem::remove(path);
  // The first two bytes are the BOM and are skipped before the UTF-16LE text is converted.
  const std::string text = platform::Utf16LeToUtf8({reinterpret_cast<const uint8_t*>(bytes.data()) + 2, bytes.size() - 2});
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  // Rows follow the list's current sorted order, tab-separated, and the unticked lost appears with
  // an empty status.
  EXPECT_EQ(text, "lost\tdbo\t\r\nOrders\tdbo\t删除成功\r\n客户\t销售\t删除成功\r\n");
  EXPECT_TRUE(Logged("信息:修复结构的结果信息导出完成"));
  // A disk that is full: said, and not called done.
  if (std::filesystem::exists("/dev/full")) {
    const size_t before = LogLines().size();
    EXPECT_FALSE(dlg->ExportResults("/dev/full"));
    const std::vector<std::string> lines = LogLines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()),
              std::vector<std::string>{"错误:写入导出文件失败 -> /dev/full (" + platform::ErrorText(ENOSPC) + ")"});
  }

  // No password in any line or in the export.
  for (const std::string& line : LogLines()) EXPECT_EQ(line.find("GuiS3cret"), std::string::npos) << line;
  EXPECT_EQ(text.find("GuiS3cret"), std::string::npos);
  // The saved login keeps the user for the next dialog but never the password.
  EXPECT_TRUE(frame->liveServer().savedLogin.password.empty());
  EXPECT_EQ(frame->liveServer().savedLogin.user, "sa");
}

TEST_F(RepairDialogTest, StopCancelsTheRunningStatementAndEndsAfterIt) {
  ASSERT_NO_FATAL_FAILURE(ListTables());
  // The truncate reply is held by the responder, so the job stays busy on Orders until it is
  // stopped.
  responder.Script("truncate table [dbo].[Orders]", TdsResponder::Reply{{}, true});
  responder.Script("delete from [dbo].[Orders]", {TdsResponder::Error(3701, "stopped by the test")});
  ConfirmNextDelete();
  dlg->findChild<QPushButton*>("1043")->click();
  EXPECT_TRUE(dlg->busy());
  // The list commands are disabled while the job runs.
  const QRect first = dlg->tableList()->visualItemRect(dlg->tableList()->item(0, 0));
  // The menu is built at the first row's centre; while the job runs, its first four actions are
  // disabled and only the fifth stays enabled.
  std::unique_ptr<QMenu> menu = dlg->MakeListMenu(first.center());
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 5);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(menu->actions()[i]->isEnabled());
  EXPECT_TRUE(menu->actions()[4]->isEnabled());
  // A second job is refused.
  dlg->findChild<QPushButton*>("1060")->click();
  // Pumps events until the held truncate has reached the responder, so the stop below lands while
  // the statement is running.
  ASSERT_TRUE(PumpUntil([&] { return responder.WaitForHeld(1, std::chrono::milliseconds(1)); }));
  dlg->findChild<QPushButton*>("1044")->click();
  ASSERT_TRUE(PumpUntil([&] { return !dlg->busy(); }));
  // After the stop the fallback delete runs and meets its scripted error, which becomes Orders'
  // status; later tables get none because the job ends after the table it was on.
  EXPECT_EQ(Cell(0, 2), "[FreeTDS][SQL Server]stopped by the test");
  EXPECT_EQ(Cell(1, 2), "");
  EXPECT_EQ(Cell(2, 2), "");
  EXPECT_TRUE(Logged("信息:删除记录已停止"));
  EXPECT_FALSE(Logged("信息:删除记录完成"));
  EXPECT_TRUE(Logged("信息:请等待其他任务完成..."));
  // The refused second listing must not clear the rows the running job is working on.
  EXPECT_EQ(dlg->tableList()->rowCount(), 3) << "the refused listing did not empty the list";
}

// Every way out of the dialog gives the database back (the recovery model
// read before, the checks and triggers), closes kxd.dbg and frees the
// connection for a new dialog.
TEST_F(RepairDialogTest, EveryWayOutGivesTheDatabaseBack) {
  // The restore, in order: the recovery model read at setup, then checks and triggers switched
  // back on in sales.
  const std::vector<std::string> restored = {"ALTER DATABASE [sales] SET RECOVERY FULL", "USE [sales]",
                                             "EXEC sp_MSForEachTable 'Alter TABLE ? CHECK CONSTRAINT ALL'",
                                             "EXEC sp_MSForEachTable 'Alter TABLE ? ENABLE TRIGGER ALL'"};
  struct Case {
    const char* label;
    std::function<void(shell::CMainFrame&, CXFRecordDlg*)> leave;
    // False for a case that closes the main window, after which no new dialog can be opened to
    // check the saved login.
    bool windowStays;
  } const cases[] = {
      {"Esc",
       [](shell::CMainFrame&, CXFRecordDlg* dialog) {
         QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QApplication::sendEvent(dialog, &esc);
       },
       true},
      {"the close button", [](shell::CMainFrame&, CXFRecordDlg* dialog) { dialog->close(); }, true},
      // As the program ends: the window closes, then the dialogs end.
      {"the main window closing",
       [](shell::CMainFrame& window, CXFRecordDlg*) {
         window.close();
         // Closing the window does not end the dialogs by itself here; EndRepairDialogs is called
         // as the program would when it ends.
         window.EndRepairDialogs();
       },
       false},
  };
  const std::string dbg = ::testing::TempDir() + "kxd-repair-" + std::to_string(getpid()) + ".dbg";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case after the first starts on a new main window and dialog, so one way out does not
    // leave its state to the next.
    if (&c != cases) {
      frame = std::make_unique<shell::CMainFrame>();
      ASSERT_TRUE(PumpUntil([&] { return !frame->IsBusy(); }));
      ASSERT_NO_FATAL_FAILURE(OpenDialog());
    }
    ASSERT_NO_FATAL_FAILURE(ListTables());
    engine::TaskWorkFile& exportLog = frame->task().exportLogFile;
    // Opens the export log file and marks it open, so the test can check that leaving the dialog
    // closes it.
    ASSERT_EQ(exportLog.file.CreateReadWrite(dbg), 0);
    exportLog.open = true;
    // QPointer becomes null only when the dialog object is deleted, which is how the loop knows
    // the dialog really ended.
    QPointer<CXFRecordDlg> guard(dlg);
    responder.ClearRequests();
    c.leave(*frame, dlg);
    ASSERT_TRUE(PumpUntil([&] { return guard.isNull(); }));
    EXPECT_EQ(responder.Statements(), restored);
    EXPECT_FALSE(frame->liveServer().connection.ado.connected());
    EXPECT_FALSE(exportLog.open);
    if (!c.windowStays) {
      // Claim succeeding here is what shows no dialog still holds the connection.
      EXPECT_TRUE(frame->liveServer().connection.Claim(this)) << "the connection is free";
      continue;
    }
    EXPECT_TRUE(Logged("信息:数据库 [sales] 的恢复模式已恢复为 FULL"));
    // A new dialog shows the saved login without its password and can
    // prepare the database again.
    ASSERT_NO_FATAL_FAILURE(OpenAnotherDialog());
    EXPECT_EQ(dlg->databaseBox()->currentText().toStdString(), "sales");
    EXPECT_EQ(dlg->authBox()->currentIndex(), 1);
    EXPECT_TRUE(dlg->passwordEdit()->text().isEmpty());
    responder.ClearRequests();
    ASSERT_NO_FATAL_FAILURE(ListTables());
    // The new dialog's first statement is the CREATE DATABASE, which shows it prepared the
    // database again instead of finding the connection taken.
    EXPECT_EQ(responder.Statements().front(), "CREATE DATABASE [sales]");
    EXPECT_FALSE(Logged("错误:另一个数据库修复窗口正在使用数据库连接,请先关闭它"));
    dlg->close();
    // Waits until no repair dialog is left before the next case builds its new window.
    ASSERT_TRUE(PumpUntil([&] { return frame->findChildren<CXFRecordDlg*>().isEmpty(); }));
  }
  std::remove(dbg.c_str());
}

// Closing (Esc) while a job runs cancels its statement and leaves the dialog
// open until the job has ended; then Esc ends it.
TEST_F(RepairDialogTest, EscDuringAJobStopsItAndTheDialogStays) {
  ASSERT_NO_FATAL_FAILURE(ListTables());
  responder.Script("truncate table [dbo].[Orders]", TdsResponder::Reply{{}, true});
  ConfirmNextDelete();
  dlg->findChild<QPushButton*>("1043")->click();
  ASSERT_TRUE(PumpUntil([&] { return responder.WaitForHeld(1, std::chrono::milliseconds(1)); }));
  QPointer<CXFRecordDlg> guard(dlg);
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // The first Esc, while the truncate is held, cancels the running statement but leaves the dialog
  // open.
  QApplication::sendEvent(dlg, &esc);
  ASSERT_TRUE(PumpUntil([&] { return !dlg->busy(); }));
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_TRUE(Logged("信息:请等待当前任务完成..."));
  EXPECT_TRUE(Logged("信息:删除记录已停止"));
  // Row 1 is untouched, so the job stopped after Orders instead of going on to the next table.
  EXPECT_EQ(Cell(1, 2), "") << "the job ended after the table it was on";
  responder.ClearRequests();
  // The second Esc, with no job running, ends the dialog, and the restore runs first.
  QApplication::sendEvent(dlg, &esc);
  ASSERT_TRUE(PumpUntil([&] { return guard.isNull(); }));
  EXPECT_EQ(responder.Statements().front(), "ALTER DATABASE [sales] SET RECOVERY FULL");
}

// A listing that breaks off is an error and leaves the list empty; the way
// out still gives the database back, over a fresh connection. A database
// list that breaks off is an error line, not a "完成" line.
TEST_F(RepairDialogTest, AListingThatBreaksOffLeavesTheListEmpty) {
  const TdsResponder::Result tables =
      TdsResponder::Rows({{"name", CT::NVarChar}, {"uid", CT::SmallInt}},
                         {{std::string("Orders"), int64_t{1}}, {std::string("lost"), int64_t{1}}});
  // The sysobjects listing is made to drop its connection partway through the rows it sends.
  responder.ScriptFirst("from sysobjects", TdsResponder::Faulty(TdsResponder::Fault::DropMidResult, {tables}, 1), 1);
  FillLogin(kGoodPassword);
  ASSERT_NO_FATAL_FAILURE(Click("1060"));
  // A broken listing shows no rows at all, not the rows received before the break.
  EXPECT_EQ(dlg->tableList()->rowCount(), 0);
  const std::string last = LogLines().back();
  // rfind with position 0 is a starts-with check, since the driver's text after "[FreeTDS]" is not
  // fixed.
  EXPECT_EQ(last.rfind("错误:获取用户表失败 -> [FreeTDS]", 0), 0u) << last;
  for (const std::string& line : LogLines()) EXPECT_EQ(line.find("用户表数目"), std::string::npos) << line;

  // The database enumeration is denied with error 229, so the box must stay empty and the log must
  // end on an error, not a completion line.
  responder.ScriptFirst("sysdatabases", TdsResponder::Reply{{TdsResponder::Error(229, "denied")}}, 1);
  dlg->OnDatabaseDropDown();
  ASSERT_TRUE(PumpUntil([&] { return !dlg->busy(); }));
  EXPECT_EQ(LogLines().back(), "错误:枚举当前服务器下的数据库名称失败 -> [FreeTDS][SQL Server]denied");
  EXPECT_EQ(dlg->databaseBox()->count(), 0);

  QPointer<CXFRecordDlg> guard(dlg);
  responder.ClearRequests();
  dlg->close();
  ASSERT_TRUE(PumpUntil([&] { return guard.isNull(); }));
  EXPECT_EQ(responder.Statements().front(), "ALTER DATABASE [sales] SET RECOVERY FULL");
  // The listing dropped the connection, so leaving the dialog reconnects before it gives the
  // database back.
  EXPECT_TRUE(Logged("信息:与服务器的连接已断开,已重新连接以恢复数据库 [sales]"));
  EXPECT_TRUE(Logged("信息:数据库 [sales] 所有表的约束检查和触发器已打开"));
}

TEST_F(RepairDialogTest, ABraceInThePasswordIsRefusedBeforeConnecting) {
  FillLogin(kPassword);
  ASSERT_NO_FATAL_FAILURE(Click("1060"));
  EXPECT_EQ(dlg->tableList()->rowCount(), 0);
  EXPECT_EQ(responder.connectionsServed(), 0);
  EXPECT_TRUE(Logged("信息:服务器名称、用户名称、密码和驱动设置中不能含有字符 } 或空字符"));
}

TEST_F(RepairDialogTest, DropDownsAreFilledByDiscovery) {
  // The test-owned freetds.conf names one server.
  {
    // Appends one server section to the test-owned freetds.conf, so the server drop-down finds
    // exactly one entry.
    std::ofstream conf(testing_support::UseTestOdbcConfig() + "/freetds.conf", std::ios::app);
    conf << "[responder]\n\thost = 127.0.0.1\n\tport = " << responder.port() << "\n";
  }
  dlg->serverBox()->setEditText("typed");
  dlg->OnServerDropDown();
  ASSERT_TRUE(PumpUntil([&] { return !dlg->busy(); }));
  ASSERT_EQ(dlg->serverBox()->count(), 1);
  EXPECT_EQ(dlg->serverBox()->itemText(0).toStdString(), "127.0.0.1," + std::to_string(responder.port()));
  // Filling the list must not overwrite the text the user typed.
  EXPECT_EQ(dlg->serverBox()->currentText().toStdString(), "typed") << "what was typed stays";
  // A second opening does not discover again.
  dlg->OnServerDropDown();
  EXPECT_FALSE(dlg->busy());
  int enumerations = 0;
  // Counting the enumeration message shows the second opening reused the list instead of
  // discovering again.
  for (const std::string& line : LogLines()) enumerations += line == "信息:正在枚举服务器名称..." ? 1 : 0;
  EXPECT_EQ(enumerations, 1);

  responder.Script("sysdatabases", {TdsResponder::Rows({{"name", CT::NVarChar}},
                                                       {{std::string("sales")}, {std::string("hr")}, {std::string("archive")}})});
  FillLogin(kGoodPassword);
  dlg->OnDatabaseDropDown();
  ASSERT_TRUE(PumpUntil([&] { return !dlg->busy(); }));
  // The server returned sales, hr, archive; the box shows them sorted as archive, hr, sales.
  ASSERT_EQ(dlg->databaseBox()->count(), 3);
  EXPECT_EQ(dlg->databaseBox()->itemText(0).toStdString() + "," + dlg->databaseBox()->itemText(1).toStdString() + "," +
                dlg->databaseBox()->itemText(2).toStdString(),
            "archive,hr,sales");
  EXPECT_TRUE(Logged("信息:枚举当前服务器下的数据库名称完成"));
  // Without a server the databases are not asked for.
  dlg->serverBox()->setEditText("");
  // With an empty server name the request is refused at once and the dialog never becomes busy.
  dlg->OnDatabaseDropDown();
  EXPECT_FALSE(dlg->busy());
  EXPECT_EQ(LogLines().back(), "错误:请正确填写数据库连接参数");
}

// The boxes show typical names whole; a popup opens with its names (also
// when they come from the server after it was asked for) and is as wide as
// its longest name.
TEST_F(RepairDialogTest, DropDownsShowTheirNamesWhole) {
  const QString typical = "SQLPROD-NODE01.corp.local,1433";
  // A 30-character name is the typical width both boxes must show whole.
  ASSERT_EQ(typical.size(), 30);
  for (shell::CDropDownCombo* box : {dlg->serverBox(), dlg->databaseBox()}) {
    box->setEditText(typical);
    const QLineEdit* edit = box->lineEdit();
    // The text and the line edit's own margins.
    EXPECT_GE(edit->width(), edit->fontMetrics().horizontalAdvance(typical) + 8) << box->objectName().toStdString();
  }
  // A popup fits only if its viewport is at least as wide as every name's advance.
  const auto popupFits = [](shell::CDropDownCombo* box) {
    const QFontMetrics metrics = box->view()->fontMetrics();
    for (int i = 0; i < box->count(); ++i)
      if (box->view()->viewport()->width() < metrics.horizontalAdvance(box->itemText(i))) return false;
    return true;
  };
  // Each row's top-left corner must lie inside the viewport, so no name is scrolled out of view.
  const auto allRowsShown = [](shell::CDropDownCombo* box) {
    for (int i = 0; i < box->count(); ++i)
      if (!box->view()->viewport()->rect().contains(box->view()->visualRect(box->model()->index(i, 0)).topLeft()))
        return false;
    return true;
  };

  // Servers named in freetds.conf: in the popup when it first shows, before
  // any event is handled.
  const std::string& odbc = testing_support::UseTestOdbcConfig();
  const std::string conf = odbc + "/freetds-long.conf";
  {
    std::ofstream out(conf);
    out << "[global]\n\ttds version = 7.4\n\tencryption = off\n\tclient charset = UTF-8\n"
        << "[long]\n\thost = sqlprod-node01.a-long-department-name.corp.example.com\n\tport = 1433\n";
  }
  const char* set = std::getenv("FREETDSCONF");
  const std::string previous = set != nullptr ? set : "";
  // FREETDSCONF is switched only around showPopup, so the server list must already be loaded when
  // the popup first shows, before any event is handled.
  setenv("FREETDSCONF", conf.c_str(), 1);
  dlg->serverBox()->showPopup();
  setenv("FREETDSCONF", previous.c_str(), 1);
  ASSERT_EQ(dlg->serverBox()->count(), 1);
  EXPECT_EQ(dlg->serverBox()->itemText(0).toStdString(), "sqlprod-node01.a-long-department-name.corp.example.com,1433");
  EXPECT_TRUE(dlg->serverBox()->view()->isVisible());
  EXPECT_TRUE(popupFits(dlg->serverBox()));
  EXPECT_EQ(dlg->serverBox()->currentText(), typical) << "what was typed stays";
  dlg->serverBox()->hidePopup();

  // Databases come from the server after the popup was asked for.
  responder.Script("sysdatabases",
                   {TdsResponder::Rows({{"name", CT::NVarChar}},
                                       {{std::string("sales")},
                                        {std::string("hr")},
                                        {std::string("archive_of_the_accounting_department_2019_to_2024")}})});
  FillLogin(kGoodPassword);
  // The database popup is asked for before the names arrive; once they come, it must be visible,
  // show all rows, and be as wide as the longest name.
  dlg->databaseBox()->showPopup();
  ASSERT_TRUE(PumpUntil([&] { return !dlg->busy(); }));
  ASSERT_EQ(dlg->databaseBox()->count(), 3);
  EXPECT_TRUE(dlg->databaseBox()->view()->isVisible()) << "the popup shows the names that came";
  EXPECT_TRUE(allRowsShown(dlg->databaseBox()));
  EXPECT_TRUE(popupFits(dlg->databaseBox()));
  dlg->databaseBox()->hidePopup();
}

TEST_F(RepairDialogTest, TwoDialogsNeverShareTheConnection) {
  ASSERT_NO_FATAL_FAILURE(ListTables());
  // The first dialog still holds the connection from its listing, so this second dialog's listing
  // must be refused.
  frame->OnCommand(32783);
  CXFRecordDlg* second = nullptr;
  for (CXFRecordDlg* d : frame->findChildren<CXFRecordDlg*>())
    if (d != dlg) second = d;
  ASSERT_NE(second, nullptr);
  second->databaseBox()->setEditText("other");
  second->passwordEdit()->setText(kGoodPassword);
  const int served = responder.connectionsServed();
  second->findChild<QPushButton*>("1060")->click();
  EXPECT_FALSE(second->busy());
  EXPECT_EQ(LogLines().back(), "错误:另一个数据库修复窗口正在使用数据库连接,请先关闭它");
  // The refusal sends nothing to the server, and the first dialog keeps its connection.
  EXPECT_EQ(responder.connectionsServed(), served);
  EXPECT_TRUE(frame->liveServer().connection.ado.connected());
}

}  // namespace

// Target preparation and its restore, through FreeTDS against the responder:
// the exact statements the server receives and the lines the user sees.
#include "server/live_target.h"

#include "server_fixture.h"

namespace server_tests {
namespace {

using server::ConnectAndCreateDatabase;
using server::RestoreDatabase;

const char* const kAlterBatch =
    "use master ALTER DATABASE [sales] SET RECOVERY SIMPLE ALTER DATABASE [sales] SET QUOTED_IDENTIFIER ON "
    "SET QUOTED_IDENTIFIER ON use [sales]";
const char* const kRecoveryQuery =
    "SELECT CONVERT(nvarchar(60), DATABASEPROPERTYEX(@P1, 'Recovery')) AS recovery | sales";
const char* const kNoCheck = "EXEC sp_MSForEachTable 'Alter TABLE ? NOCHECK CONSTRAINT ALL'";
const char* const kNoTrigger = "EXEC sp_MSForEachTable 'Alter TABLE ? DISABLE TRIGGER ALL'";
const char* const kCheck = "EXEC sp_MSForEachTable 'Alter TABLE ? CHECK CONSTRAINT ALL'";
const char* const kTrigger = "EXEC sp_MSForEachTable 'Alter TABLE ? ENABLE TRIGGER ALL'";

using LiveTargetTest = ServerFixture;

TEST_F(LiveTargetTest, NewDatabasePreparedAndRestored) {
  AnswerRecoveryModel("FULL");
  task.sideFileCounter = 9;
  EXPECT_EQ(ConnectAndCreateDatabase(task, live, Login()), server::kConnected);
  EXPECT_EQ(task.sideFileCounter, 0);
  EXPECT_TRUE(live.ado.connected());
  const std::vector<std::string> prepared = {"CREATE DATABASE [sales]", kRecoveryQuery, kAlterBatch, "USE [sales]",
                                             kNoCheck, kNoTrigger};
  EXPECT_EQ(responder.Statements(), prepared);
  const std::vector<std::string> lines = {
      "数据库 [sales] 的恢复模式已由 FULL 改为 SIMPLE,关闭修复窗口时恢复",
      "数据库 [sales] 所有表的约束检查和触发器已关闭,关闭修复窗口时恢复"};
  EXPECT_EQ(Infos(), lines);
  EXPECT_TRUE(status.Errors().empty());
  ASSERT_EQ(responder.Logins().size(), 1u);
  EXPECT_EQ(responder.Logins()[0], "sa/S3cret!pw/") << "no database named at login";

  responder.ClearRequests();
  status.Clear();
  EXPECT_EQ(RestoreDatabase(task, live), 1);
  const std::vector<std::string> restored = {"ALTER DATABASE [sales] SET RECOVERY FULL", "USE [sales]", kCheck, kTrigger};
  EXPECT_EQ(responder.Statements(), restored);
  const std::vector<std::string> restoreLines = {"数据库 [sales] 的恢复模式已恢复为 FULL",
                                                 "数据库 [sales] 所有表的约束检查和触发器已打开"};
  EXPECT_EQ(Infos(), restoreLines);
  EXPECT_FALSE(live.ado.connected());
  // Nothing is left to restore.
  EXPECT_EQ(RestoreDatabase(task, live), 1);
}

TEST_F(LiveTargetTest, ExistingDatabaseKeepsItsRecoveryModel) {
  responder.Script("CREATE DATABASE", {TdsResponder::Error(1801, "Database 'sales' already exists.")});
  AnswerRecoveryModel("BULK_LOGGED");
  EXPECT_EQ(ConnectAndCreateDatabase(task, live, Login()), server::kConnected);
  const std::vector<std::string> lines = {
      "[sales] exist or database create error(check database pathname) -> [FreeTDS][SQL Server]Database 'sales' already "
      "exists.",
      "数据库 [sales] 的恢复模式已由 BULK_LOGGED 改为 SIMPLE,关闭修复窗口时恢复",
      "数据库 [sales] 所有表的约束检查和触发器已关闭,关闭修复窗口时恢复"};
  EXPECT_EQ(Infos(), lines);
  responder.ClearRequests();
  EXPECT_EQ(RestoreDatabase(task, live), 1);
  EXPECT_EQ(responder.Statements().front(), "ALTER DATABASE [sales] SET RECOVERY BULK_LOGGED");
}

TEST_F(LiveTargetTest, SimpleModelIsLeftAsItWas) {
  AnswerRecoveryModel("SIMPLE");
  EXPECT_EQ(ConnectAndCreateDatabase(task, live, Login()), server::kConnected);
  responder.ClearRequests();
  EXPECT_EQ(RestoreDatabase(task, live), 1);
  const std::vector<std::string> restored = {"USE [sales]", kCheck, kTrigger};
  EXPECT_EQ(responder.Statements(), restored);
}

TEST_F(LiveTargetTest, ErrorInTheThirdStatementOfTheAlterBatch) {
  AnswerRecoveryModel("FULL");
  responder.Script("use master ALTER DATABASE",
                   {TdsResponder::Done(), TdsResponder::Done(),
                    TdsResponder::Error(5069, "ALTER DATABASE statement failed."), TdsResponder::Done(),
                    TdsResponder::Done()});
  EXPECT_EQ(ConnectAndCreateDatabase(task, live, Login()), server::kConnected);
  const std::vector<std::string> lines = {
      "alter database [sales] error! -> [FreeTDS][SQL Server]ALTER DATABASE statement failed.",
      "数据库 [sales] 所有表的约束检查和触发器已关闭,关闭修复窗口时恢复"};
  EXPECT_EQ(Infos(), lines);
  // The preparation goes on after the failure.
  EXPECT_EQ(responder.Statements().back(), kNoTrigger);
}

TEST_F(LiveTargetTest, ConstraintFailureStopsTheChecksButNotThePreparation) {
  AnswerRecoveryModel("FULL");
  responder.Script("NOCHECK", {TdsResponder::Error(15247, "User does not have permission to perform this action.")});
  EXPECT_EQ(ConnectAndCreateDatabase(task, live, Login()), server::kConnected);
  EXPECT_EQ(Infos().back(),
            "alter constraint [sales] error! -> [FreeTDS][SQL Server]User does not have permission to perform this "
            "action.");
  EXPECT_EQ(responder.Statements().back(), kNoCheck) << "the trigger statement is not run";
}

TEST_F(LiveTargetTest, RefusedLoginGivesNotConnectedWithoutALine) {
  responder.RefuseLogins();
  EXPECT_EQ(ConnectAndCreateDatabase(task, live, Login()), server::kNotConnected);
  EXPECT_FALSE(live.ado.connected());
  EXPECT_TRUE(status.lines().empty());
  EXPECT_NE(live.ado.lastError().find("Login failed"), std::string::npos);
}

TEST_F(LiveTargetTest, SecondAttemptThroughTheConfiguredFallback) {
  live.drivers.driver = "/nonexistent/libnotadriver.so";
  live.drivers.fallbackDriver = testing_support::FreeTdsDriverPath();
  responder.Script("CREATE DATABASE", {TdsResponder::Error(1801, "Database 'sales' already exists.")});
  AnswerRecoveryModel("FULL");
  EXPECT_EQ(ConnectAndCreateDatabase(task, live, Login()), server::kConnected);
  EXPECT_EQ(Infos().front(), "[sales] exist -> [FreeTDS][SQL Server]Database 'sales' already exists.");

  // Both attempts failing: not connected, no line.
  live.drivers.fallbackDriver = "/nonexistent/libother.so";
  status.Clear();
  EXPECT_EQ(ConnectAndCreateDatabase(task, live, Login()), server::kNotConnected);
  EXPECT_FALSE(live.ado.connected());
  // The first connection's target was restored before it was closed.
  EXPECT_EQ(Infos().front(), "数据库 [sales] 的恢复模式已恢复为 FULL");
}

TEST_F(LiveTargetTest, SystemDatabasesAndUnusableValuesAreRefusedBeforeConnecting) {
  struct Case {
    const char* label;
    std::string database;
    std::string password;
    const char* line;
  } const cases[] = {
      {"master", "master", "pw", "系统数据库 [master] 不能作为修复目标"},
      {"case and trailing blank", "TempDB ", "pw", "系统数据库 [TempDB ] 不能作为修复目标"},
      {"model", "Model", "pw", "系统数据库 [Model] 不能作为修复目标"},
      {"msdb", "msdb", "pw", "系统数据库 [msdb] 不能作为修复目标"},
      {"empty", "", "pw", "数据库名称无效(不能为空、不能超过128个字符、不能含有空字符)"},
      {"129 characters", std::string(129, 'd'), "pw", "数据库名称无效(不能为空、不能超过128个字符、不能含有空字符)"},
      {"brace in password", "sales", "p};SERVER=10.0.0.1", "服务器名称、用户名称、密码和驱动设置中不能含有字符 } 或空字符"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    status.Clear();
    server::ConnectionParams login = Login(c.database);
    login.password = c.password;
    EXPECT_EQ(ConnectAndCreateDatabase(task, live, login), server::kTargetRefused);
    EXPECT_EQ(Infos(), std::vector<std::string>{c.line});
  }
  EXPECT_EQ(responder.connectionsServed(), 0);
}

TEST_F(LiveTargetTest, HostileDatabaseNameStaysOneQuotedName) {
  const std::string name = "x]; DROP DATABASE master; --'表";
  AnswerRecoveryModel("FULL");
  EXPECT_EQ(ConnectAndCreateDatabase(task, live, Login(name)), server::kConnected);
  const std::string q = "[x]]; DROP DATABASE master; --'表]";
  const std::vector<std::string> expected = {
      "CREATE DATABASE " + q,
      "SELECT CONVERT(nvarchar(60), DATABASEPROPERTYEX(@P1, 'Recovery')) AS recovery | " + name,
      "use master ALTER DATABASE " + q + " SET RECOVERY SIMPLE ALTER DATABASE " + q +
          " SET QUOTED_IDENTIFIER ON SET QUOTED_IDENTIFIER ON use " + q,
      "USE " + q, kNoCheck, kNoTrigger};
  EXPECT_EQ(responder.Statements(), expected);
}

TEST_F(LiveTargetTest, NoLineCarriesThePassword) {
  responder.Script("CREATE DATABASE", {TdsResponder::Error(1801, "Database 'sales' already exists.")});
  responder.Script("use master", {TdsResponder::Error(5069, "failed")});
  responder.Script("NOCHECK", {TdsResponder::Error(15247, "denied")});
  EXPECT_EQ(ConnectAndCreateDatabase(task, live, Login()), server::kConnected);
  EXPECT_EQ(RestoreDatabase(task, live), 1);
  responder.RefuseLogins();
  EXPECT_EQ(ConnectAndCreateDatabase(task, live, Login()), server::kNotConnected);
  EXPECT_GE(status.lines().size(), 3u);
  for (const auto& line : status.lines()) EXPECT_EQ(line.text.find("S3cret"), std::string::npos) << line.text;
  EXPECT_EQ(live.ado.lastError().find("S3cret"), std::string::npos);
}

}  // namespace
}  // namespace server_tests

// Target preparation and its restore, through FreeTDS against the responder:
// the exact statements the server receives and the lines the user sees.
#include "server/live_target.h"

#include <unistd.h>

#include <cstdio>
#include <functional>

#include "server_fixture.h"

namespace server_tests {
namespace {

using server::ConnectAndCreateDatabase;
using server::RestoreDatabase;

// The single batch sent after the recovery query: it switches to master, sets SIMPLE recovery and
// quoted identifiers, then switches to the target.
const char* const kAlterBatch =
    "use master ALTER DATABASE [sales] SET RECOVERY SIMPLE ALTER DATABASE [sales] SET QUOTED_IDENTIFIER ON "
    "SET QUOTED_IDENTIFIER ON use [sales]";
// The recovery query as the responder records it; the database name travels unquoted as the bound
// value after the bar.
const char* const kRecoveryQuery =
    "SELECT CONVERT(nvarchar(60), DATABASEPROPERTYEX(@P1, 'Recovery')) AS recovery | sales";
// The preparation sends NOCHECK then DISABLE, and the restore sends CHECK then ENABLE.
const char* const kNoCheck = "EXEC sp_MSForEachTable 'Alter TABLE ? NOCHECK CONSTRAINT ALL'";
const char* const kNoTrigger = "EXEC sp_MSForEachTable 'Alter TABLE ? DISABLE TRIGGER ALL'";
const char* const kCheck = "EXEC sp_MSForEachTable 'Alter TABLE ? CHECK CONSTRAINT ALL'";
const char* const kTrigger = "EXEC sp_MSForEachTable 'Alter TABLE ? ENABLE TRIGGER ALL'";

using LiveTargetTest = ServerFixture;

// A full preparation on a FULL database runs in this order: create, read the recovery model, the
// alter batch, USE, constraints off, triggers off. It resets sideFileCounter and reports one line
// per change. The restore sends the reverse changes and closes the connection. With nothing left,
// a second restore still returns 1.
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

// A refused CREATE adds a line with the driver's message, but the preparation goes on. The restore
// puts back BULK_LOGGED, the model read before the change.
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

// A database that is already SIMPLE is not switched, so the restore sends no recovery statement.
TEST_F(LiveTargetTest, SimpleModelIsLeftAsItWas) {
  AnswerRecoveryModel("SIMPLE");
  EXPECT_EQ(ConnectAndCreateDatabase(task, live, Login()), server::kConnected);
  responder.ClearRequests();
  EXPECT_EQ(RestoreDatabase(task, live), 1);
  const std::vector<std::string> restored = {"USE [sales]", kCheck, kTrigger};
  EXPECT_EQ(responder.Statements(), restored);
}

// The third of five answers fails. An error line takes the place of the recovery-model line, and
// the constraint and trigger statements still follow.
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

// A refused NOCHECK ends the constraint step with an error line, yet the result is still
// kConnected.
TEST_F(LiveTargetTest, ConstraintFailureStopsTheChecksButNotThePreparation) {
  AnswerRecoveryModel("FULL");
  responder.Script("NOCHECK", {TdsResponder::Error(15247, "User does not have permission to perform this action.")});
  EXPECT_EQ(ConnectAndCreateDatabase(task, live, Login()), server::kConnected);
  EXPECT_EQ(Infos().back(),
            "alter constraint [sales] error! -> [FreeTDS][SQL Server]User does not have permission to perform this "
            "action.");
  EXPECT_EQ(responder.Statements().back(), kNoCheck) << "the trigger statement is not run";
}

// A refused login writes no status line; its message stays in lastError.
TEST_F(LiveTargetTest, RefusedLoginGivesNotConnectedWithoutALine) {
  responder.RefuseLogins();
  EXPECT_EQ(ConnectAndCreateDatabase(task, live, Login()), server::kNotConnected);
  EXPECT_FALSE(live.ado.connected());
  EXPECT_TRUE(status.lines().empty());
  EXPECT_NE(live.ado.lastError().find("Login failed"), std::string::npos);
}

// The first driver path cannot be loaded, so the second text, built from fallbackDriver, connects.
// Its CREATE line reads "[sales] exist", while the first attempt's line also names the database
// pathname.
TEST_F(LiveTargetTest, SecondAttemptThroughTheConfiguredFallback) {
  live.drivers.driver = "/nonexistent/libnotadriver.so";
  live.drivers.fallbackDriver = testing_support::FreeTdsDriverPath();
  responder.Script("CREATE DATABASE", {TdsResponder::Error(1801, "Database 'sales' already exists.")});
  AnswerRecoveryModel("FULL");
  EXPECT_EQ(ConnectAndCreateDatabase(task, live, Login()), server::kConnected);
  EXPECT_EQ(Infos().front(), "[sales] exist -> [FreeTDS][SQL Server]Database 'sales' already exists.");

  // Both attempts failing: not connected, no line.
  live.drivers.fallbackDriver = "/nonexistent/libother.so";
  // With the fallback pointing at another missing library, both attempts fail on the next call.
  status.Clear();
  EXPECT_EQ(ConnectAndCreateDatabase(task, live, Login()), server::kNotConnected);
  EXPECT_FALSE(live.ado.connected());
  // The first connection's target was restored before it was closed.
  EXPECT_EQ(Infos().front(), "数据库 [sales] 的恢复模式已恢复为 FULL");
}

// System database names match regardless of case or a trailing blank. An invalid name, or a brace
// in any login value, is refused with one line each. connectionsServed of 0 shows that no case
// reached the responder.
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

// Every place the name enters SQL uses the bracketed form with ] doubled, while the recovery query
// gets the raw name as a bound value.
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

// The restore gives back what it can; what it cannot is an error line that
// names what stays changed, and a later restore tries again. A connection
// that broke is replaced by a fresh one (once per restore).
TEST_F(LiveTargetTest, WhatCannotBeGivenBackIsAnErrorLineNamingIt) {
  using F = TdsResponder::Fault;
  // The restore's first statement, since the recovery query answers FULL.
  const std::string recovery = "ALTER DATABASE [sales] SET RECOVERY FULL";
  // In the first case the held statement times out and the rest of the restore goes on, leaving
  // the recovery model for the retry. In the second the silent server breaks the link, and
  // everything after the recovery model is sent again over a second connection. In the third no
  // new login is accepted, so nothing is sent and one line lists what stays changed. In the fourth
  // the refused checks skip the trigger statement, and the retry sends both again.
  struct Case {
    const char* label;
    std::function<void(TdsResponder&)> fault;  // after the preparation
    int result;
    std::vector<std::string> statements;  // received by the restore
    std::vector<std::string> errors;
    std::vector<std::string> infos;
    int connections;                      // served in all
    std::vector<std::string> again;       // received by a second restore (result 1)
  } const cases[] = {
      {"the recovery model statement times out, the cancel is acknowledged",
       [](TdsResponder& r) { r.Script("SET RECOVERY FULL", TdsResponder::Reply{{}, true}, 1); },
       0,
       {recovery, "USE [sales]", kCheck, kTrigger},
       {"数据库 [sales] 的恢复模式未能恢复为 FULL -> [FreeTDS][SQL Server]Timeout expired"},
       {"数据库 [sales] 所有表的约束检查和触发器已打开"},
       1,
       {recovery}},
      {"the server goes silent in the trigger statement",
       [](TdsResponder& r) { r.Script("ENABLE TRIGGER", TdsResponder::Faulty(F::Stall), 1); },
       1,
       {recovery, "USE [sales]", kCheck, kTrigger, "USE [sales]", kCheck, kTrigger},
       {},
       {"数据库 [sales] 的恢复模式已恢复为 FULL", "与服务器的连接已断开,已重新连接以恢复数据库 [sales]",
        "数据库 [sales] 所有表的约束检查和触发器已打开"},
       2,
       {}},
      {"the connection dropped and no new one is accepted",
       [](TdsResponder& r) {
         // "break" answers with a result cut off part way, so the link is already broken when the
         // restore starts.
         r.Script("break", TdsResponder::Faulty(F::DropMidResult, {TdsResponder::Rows({{"a", CT::Int}}, {})}));
         r.RefuseLogins();
       },
       0,
       {},
       {"无法连接服务器,数据库 [sales] 未能恢复,仍为: 恢复模式 SIMPLE(原为 FULL)、所有表的约束检查和触发器关闭 -> "
        "[FreeTDS][SQL Server]Login failed for user 'sa'."},
       {},
       2,
       {}},
      {"the checks are refused",
       [](TdsResponder& r) { r.Script("CHECK CONSTRAINT", {TdsResponder::Error(15247, "denied")}, 1); },
       0,
       {recovery, "USE [sales]", kCheck},
       {"数据库 [sales] 的约束检查和触发器未能打开 -> [FreeTDS][SQL Server]denied"},
       {"数据库 [sales] 的恢复模式已恢复为 FULL"},
       1,
       {"USE [sales]", kCheck, kTrigger}},
  };
  // One second lets the held and stalled statements end by timeout.
  live.drivers.queryTimeout = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A responder per case starts the statement and connection counts at zero.
    TdsResponder tds;
    // The recovery query answers FULL, so each restore starts with SET RECOVERY FULL.
    tds.Script("DATABASEPROPERTYEX", {TdsResponder::Rows({{"recovery", CT::NVarChar}}, {{std::string("FULL")}})});
    server::ConnectionParams login = Login();
    login.server = tds.ServerText();
    ASSERT_EQ(ConnectAndCreateDatabase(task, live, login), server::kConnected);
    c.fault(tds);
    std::string error;
    // Only the third case scripts "break". When Execute fails there, the link must already be
    // marked broken so that the restore has to connect again.
    if (live.ado.Execute("break", error) < 0) {
      ASSERT_TRUE(live.ado.linkBroken());
    }
    tds.ClearRequests();
    status.Clear();
    EXPECT_EQ(RestoreDatabase(task, live), c.result);
    EXPECT_EQ(tds.Statements(), c.statements);
    EXPECT_EQ(status.Errors(), c.errors);
    EXPECT_EQ(Infos(), c.infos);
    // The count includes the refused login attempt of the third case.
    EXPECT_EQ(tds.connectionsServed(), c.connections);
    EXPECT_EQ(live.ado.connected(), c.result == 0 && !c.again.empty()) << "a usable connection stays for the retry";
    // A second restore gives back what is left, or tries again.
    tds.ClearRequests();
    // With nothing left to give back, a second restore repeats the first result: 1 in the second
    // case and 0 in the third, where logins are still refused.
    EXPECT_EQ(RestoreDatabase(task, live), c.again.empty() ? c.result : 1);
    EXPECT_EQ(tds.Statements(), c.again);
    // Nothing of this target is left for the next preparation.
    live.ado.Close();
    live.ForgetTarget();
  }
}

// RestoreTarget returns 1 and leaves the export log open; RestoreDatabase closes it and resets its
// position to 0.
TEST_F(LiveTargetTest, TheRestoreClosesTheExportLogAndOnlyIt) {
  const std::string path = ::testing::TempDir() + "kxd-live-target-" + std::to_string(getpid()) + ".dbg";
  // CreateReadWrite returns 0 on success here. The open flag and position are set by hand so the
  // checks can show what each call changes.
  ASSERT_EQ(task.exportLogFile.file.CreateReadWrite(path), 0);
  task.exportLogFile.open = true;
  task.exportLogFile.position = 5;
  AnswerRecoveryModel("FULL");
  ASSERT_EQ(ConnectAndCreateDatabase(task, live, Login()), server::kConnected);
  EXPECT_TRUE(task.exportLogFile.open) << "the preparation leaves it alone";
  EXPECT_EQ(server::RestoreTarget(task, live), 1);
  EXPECT_TRUE(task.exportLogFile.open);
  EXPECT_EQ(RestoreDatabase(task, live), 1);
  EXPECT_FALSE(task.exportLogFile.open);
  EXPECT_EQ(task.exportLogFile.position, 0);
  std::remove(path.c_str());
}

// Failures are scripted for CREATE, the alter batch and NOCHECK, and the second preparation meets
// a refused login. At least three lines therefore carry driver messages, and none of them, nor
// lastError, may contain the password from Login().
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

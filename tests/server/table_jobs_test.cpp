// The repair dialog's list, delete and run jobs through FreeTDS and the
// responder.
#include "server/table_jobs.h"

#include "server_fixture.h"

namespace server_tests {
namespace {

using server::LiveTable;

// The stop flag is shared with GetUserTables and RunTableJob. List forwards each status to the
// task, whose notifications the fixture's recorder collects for Infos() and Errors().
class TableJobsTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(live.ado.Open(*server::FirstConnectionText(live.drivers, Login()), -1));
  }
  int List(std::vector<LiveTable>& tables) {
    // The tests expect 1 for a whole list and 0 for a failure, after which the passed vector is
    // empty.
    return server::GetUserTables(live.ado, stop, [&](engine::TaskStatusCode code, const std::string& text) {
      task.SendStatus(code, text);
    }, tables);
  }
  void AnswerVersion(const std::string& version) {
    responder.Script("SERVERPROPERTY", {TdsResponder::Rows({{"version", CT::NVarChar}}, {{version}})});
  }
  void AnswerTables() {
    // Four tables with owner ids 1, 5 and 9 and a NULL uid, so both a known owner and an owner
    // with no name row are covered.
    responder.Script("from sysobjects where xtype='U'",
                     {TdsResponder::Rows({{"name", CT::NVarChar}, {"uid", CT::SmallInt}},
                                         {{std::string("Orders"), int64_t{1}},
                                          {std::string("客户"), int64_t{5}},
                                          {std::string("lost"), int64_t{9}},
                                          {std::string("nouid"), std::nullopt}})});
  }
  std::atomic<int32_t> stop{0};
};

std::vector<std::string> Names(const std::vector<LiveTable>& tables) {
  std::vector<std::string> out;
  for (const auto& t : tables) out.push_back(t.owner + "." + t.name);
  return out;
}

// Version 15 sends the owner query to sys.schemas. The three statements run in order: version,
// owners, tables. Ids 9 and NULL have no schema row and read as dbo. Two info lines are sent, one
// at the start and one with the count.
TEST_F(TableJobsTest, OwnersAreSchemasFrom2005On) {
  AnswerVersion("15.0.2000.5");
  responder.Script("sys.schemas", {TdsResponder::Rows({{"uid", CT::Int}, {"name", CT::NVarChar}},
                                                      {{int64_t{1}, std::string("dbo")}, {int64_t{5}, std::string("销售")}})});
  AnswerTables();
  std::vector<LiveTable> tables;
  EXPECT_EQ(List(tables), 1);
  // An owner id without a schema row reads as dbo.
  EXPECT_EQ(Names(tables), (std::vector<std::string>{"dbo.Orders", "销售.客户", "dbo.lost", "dbo.nouid"}));
  const std::vector<std::string> statements = {
      "SELECT CAST(SERVERPROPERTY('ProductVersion') AS nvarchar(128)) AS version",
      "select schema_id as uid,name from sys.schemas", "select name,uid from sysobjects where xtype='U'"};
  EXPECT_EQ(responder.Statements(), statements);
  EXPECT_EQ(Infos(), (std::vector<std::string>{"获取用户表...", "用户表数目:4"}));
}

// Version 8.00 takes owners from sysusers. Of the two rows for uid 5, the first name, mary, is
// kept.
TEST_F(TableJobsTest, OwnersAreUsersOn2000) {
  AnswerVersion("8.00.2039");
  responder.Script("sysusers", {TdsResponder::Rows({{"uid", CT::SmallInt}, {"name", CT::NVarChar}},
                                                   {{int64_t{1}, std::string("dbo")}, {int64_t{5}, std::string("mary")},
                                                    {int64_t{5}, std::string("second name of 5")}})});
  AnswerTables();
  std::vector<LiveTable> tables;
  EXPECT_EQ(List(tables), 1);
  EXPECT_EQ(Names(tables), (std::vector<std::string>{"dbo.Orders", "mary.客户", "dbo.lost", "dbo.nouid"}));
  EXPECT_EQ(responder.Statements()[1], "select uid,name from sysusers");
}

TEST_F(TableJobsTest, FailedQueriesAndStop) {
  // With no version answer scripted, the owner query goes to sysusers, as its error status shows.
  // Each failure sends one error line: the job's text, " -> ", then the driver message.
  responder.Script("sysusers", {TdsResponder::Error(229, "denied")}, 1);
  std::vector<LiveTable> tables = {{"x", "y"}};
  EXPECT_EQ(List(tables), 0);
  EXPECT_TRUE(tables.empty());
  EXPECT_EQ(status.Errors(), std::vector<std::string>{"获取用户表对应的用户名称失败 -> [FreeTDS][SQL Server]denied"});

  status.Clear();
  responder.Script("sysobjects", {TdsResponder::Error(229, "denied")}, 1);
  EXPECT_EQ(List(tables), 0);
  EXPECT_EQ(status.Errors(), std::vector<std::string>{"获取用户表失败 -> [FreeTDS][SQL Server]denied"});

  // A stop ends the reading after the current row.
  AnswerTables();
  // With stop set before the call, the first row is still read. The call returns 1 with a
  // one-table list.
  stop = 1;
  EXPECT_EQ(List(tables), 1);
  EXPECT_EQ(Names(tables), std::vector<std::string>{"dbo.Orders"});
}

// A list that breaks off is an error with the driver's message, never a
// shorter list.
TEST_F(TableJobsTest, AListThatBreaksOffIsAnError) {
  using F = TdsResponder::Fault;
  std::vector<std::vector<TdsResponder::Cell>> fifty;
  // Fifty rows, so a break after 24 would leave a partial list that the job must not return.
  for (int i = 0; i < 50; ++i) fifty.push_back({std::string("t") + std::to_string(i), int64_t{1}});
  const TdsResponder::Result tables = TdsResponder::Rows({{"name", CT::NVarChar}, {"uid", CT::SmallInt}}, fifty);
  const TdsResponder::Result owners =
      TdsResponder::Rows({{"uid", CT::SmallInt}, {"name", CT::NVarChar}},
                         {{int64_t{1}, std::string("dbo")}, {int64_t{2}, std::string("sales")}});
  struct Case {
    const char* label;
    const char* query;  // the query that breaks
    TdsResponder::Reply reply;
    const char* line;   // the start of the error line
    const char* message;
  } const cases[] = {
      {"tables: connection dropped after 24 rows", "from sysobjects",
       TdsResponder::Faulty(F::DropMidResult, {tables}, 24), "获取用户表失败 -> [FreeTDS][SQL Server]", ""},
      {"tables: answer cut after 24 rows", "from sysobjects", TdsResponder::Faulty(F::StallMidResult, {tables}, 24),
       "获取用户表失败 -> ", "Timeout expired"},
      {"tables: an error after the rows", "from sysobjects",
       TdsResponder::Reply{{tables, TdsResponder::Error(4060, "gone")}}, "获取用户表失败 -> ", "gone"},
      {"tables: the query stalls", "from sysobjects", TdsResponder::Faulty(F::Stall), "获取用户表失败 -> ",
       "Timeout expired"},
      {"owners: connection dropped after 1 row", "from sysusers", TdsResponder::Faulty(F::DropMidResult, {owners}, 1),
       "获取用户表对应的用户名称失败 -> ", ""},
  };
  // The short query timeout ends the stall cases with the driver's timeout message instead of
  // waiting.
  live.ado.SetQueryTimeout(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case has its own responder and connection, so a dropped connection does not carry into
    // the next case.
    TdsResponder tds;
    tds.Script(c.query, c.reply, 1);  // before the whole answers: the first match answers
    tds.Script("SERVERPROPERTY", {TdsResponder::Rows({{"version", CT::NVarChar}}, {{std::string("8.00.2039")}})});
    tds.Script("from sysusers", {owners});
    tds.Script("from sysobjects", {tables});
    server::ConnectionParams login = Login();
    login.server = tds.ServerText();
    ASSERT_TRUE(live.ado.Open(*server::FirstConnectionText(live.drivers, login), -1));
    status.Clear();
    // The stale entry shows that a failed list is emptied, not left partly filled.
    std::vector<LiveTable> listed = {{"stale", "dbo"}};
    EXPECT_EQ(List(listed), 0);
    EXPECT_TRUE(listed.empty());
    ASSERT_EQ(status.Errors().size(), 1u);
    const std::string line = status.Errors()[0];
    EXPECT_EQ(line.rfind(c.line, 0), 0u) << line;
    EXPECT_NE(line.find(c.message), std::string::npos) << line;
    EXPECT_EQ(Infos(), std::vector<std::string>{"获取用户表..."}) << "no count of a list that is not whole";
  }
}

// Truncate is tried first, and on its failure a delete follows. A failing delete's driver message
// is the status. Names are bracket-quoted, and a 129-character name is refused before any
// statement.
TEST_F(TableJobsTest, TruncateFailingThenDelete) {
  responder.Script("truncate table [dbo].[Referenced]",
                   {TdsResponder::Error(4712, "Cannot truncate table 'Referenced' because it is being referenced by a "
                                              "FOREIGN KEY constraint.")});
  // This match covers both the truncate and the delete of Locked, so both fail.
  responder.Script("[dbo].[Locked]", {TdsResponder::Error(229, "The DELETE permission was denied.")});
  struct Case {
    LiveTable table;
    std::string status;
    std::vector<std::string> statements;
  } const cases[] = {
      {{"Plain", "dbo"}, "删除成功", {"truncate table [dbo].[Plain]"}},
      {{"Referenced", "dbo"}, "删除成功", {"truncate table [dbo].[Referenced]", "delete from [dbo].[Referenced]"}},
      {{"Locked", "dbo"},
       "[FreeTDS][SQL Server]The DELETE permission was denied.",
       {"truncate table [dbo].[Locked]", "delete from [dbo].[Locked]"}},
      {{"t]; DROP DATABASE x; --", "o'"}, "删除成功", {"truncate table [o'].[t]]; DROP DATABASE x; --]"}},
      {{std::string(129, 't'), "dbo"}, "名称无效,不能用于语句", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table.name);
    responder.ClearRequests();
    EXPECT_EQ(server::DeleteTableRecords(live.ado, c.table), c.status);
    EXPECT_EQ(responder.Statements(), c.statements);
  }
}

TEST_F(TableJobsTest, StopEndsTheRunAfterTheCurrentTable) {
  const std::vector<LiveTable> tables = {{"a", "dbo"}, {"b", "dbo"}, {"c", "dbo"}};
  std::vector<std::string> done;
  // The job runs once per table, and each status is reported with the table's index. Setting stop
  // while b runs still lets b finish and report. c is never started, as the statements confirm.
  server::RunTableJob(
      tables, stop,
      [&](const LiveTable& t) {
        if (t.name == "b") stop = 1;  // pressed while b runs
        return server::DeleteTableRecords(live.ado, t);
      },
      [&](size_t index, const std::string& s) { done.push_back(tables[index].name + "=" + s); });
  EXPECT_EQ(done, (std::vector<std::string>{"a=删除成功", "b=删除成功"}));
  EXPECT_EQ(responder.Statements(), (std::vector<std::string>{"truncate table [dbo].[a]", "truncate table [dbo].[b]"}));
}

}  // namespace
}  // namespace server_tests

// kxd-inspect server: the repair dialog's jobs run headless against the TDS
// responder through FreeTDS, one process per case.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <list>
#include <string>
#include <vector>

#include "support/odbc_test_env.h"
#include "support/page_builder.h"
#include "support/tds_responder.h"
#include "support/tool_runner.h"

namespace {

using testing_support::ExpectRefused;
using testing_support::RunInspect;
using testing_support::RunInspectAndSignal;
using testing_support::RunInspectWithErrors;
using testing_support::TdsResponder;
using CT = TdsResponder::ColType;

// Holds ']', ';' and a single quote, characters that an ODBC connection string or an SQL literal
// must escape; the tables test checks that neither it nor its part before the ';' ever shows in
// the output.
constexpr const char* kPassword = "Tool]Pw;x'";
// Only the start of the usage line; it is what a wrong subcommand or `empty --yes` without table
// names is refused with.
constexpr const char* kUsage = "usage: kxd-inspect server tables|repair|empty --server ";

class InspectServerTest : public ::testing::Test {
 protected:
  // Shared by the tests that use `responder`: without the FreeTDS driver every such test is
  // skipped before any script is set.
  void SetUp() override {
    if (testing_support::FreeTdsDriverPath().empty()) GTEST_SKIP() << "the FreeTDS ODBC driver is not installed";
    const std::string& dir = testing_support::UseTestOdbcConfig();
    // No user settings: the default driver, the test-owned FreeTDS files.
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    // The password reaches the tool only through this variable; the refusal test unsets it to get
    // exit status 2.
    setenv("KXD_PASSWORD", kPassword, 1);
    // Each Script call pairs a piece of statement text with the result sets sent back for it; this
    // one gives the tool a server version to read.
    responder.Script("SERVERPROPERTY", {TdsResponder::Rows({{"version", CT::NVarChar}}, {{std::string("13.0.1601.5")}})});
    responder.Script("sys.schemas", {TdsResponder::Rows({{"uid", CT::Int}, {"name", CT::NVarChar}},
                                                        {{int64_t{1}, std::string("dbo")}})});
    // Both tables carry uid 1, the uid that sys.schemas above names dbo, so the listing shows
    // dbo.authors and dbo.jobs.
    responder.Script("from sysobjects where xtype='U'",
                     {TdsResponder::Rows({{"name", CT::NVarChar}, {"uid", CT::SmallInt}},
                                         {{std::string("authors"), int64_t{1}}, {std::string("jobs"), int64_t{1}}})});
  }
  // Spaces at both ends let it sit between the subcommand and whatever follows, as in "server
  // empty" + Server() + "--yes -- dbo.jobs".
  std::string Server() const { return " --server " + responder.ServerText() + " --user sa --database pubs2 "; }
  TdsResponder responder;
};

// Beyond the listing, the run must open with CREATE DATABASE and close with re-enabling triggers,
// and the one login the responder saw must carry the password that the output never shows.
TEST_F(InspectServerTest, TablesListsEveryUserTableAndRestoresTheDatabase) {
  const auto o = RunInspectWithErrors("server tables" + Server());
  EXPECT_EQ(o.exitCode, 0) << o.out;
  EXPECT_NE(o.out.find("TABLE\tdbo.authors\t\nTABLE\tdbo.jobs\t\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("信息: 数据库连接成功"), std::string::npos);
  EXPECT_EQ(o.out.find(kPassword), std::string::npos);
  EXPECT_EQ(o.out.find("Tool]Pw"), std::string::npos);
  ASSERT_FALSE(responder.Statements().empty());
  EXPECT_EQ(responder.Statements().front(), "CREATE DATABASE [pubs2]");
  EXPECT_EQ(responder.Statements().back(), "EXEC sp_MSForEachTable 'Alter TABLE ? ENABLE TRIGGER ALL'");
  EXPECT_EQ(responder.Logins(), std::vector<std::string>{std::string("sa/") + kPassword + "/"});
}

// Both refusals must happen before any connection, which connectionsServed() == 0 proves; then a
// failing truncate (error 4712) must be followed by a delete of the same table, and the table
// still counts as emptied.
TEST_F(InspectServerTest, EmptyNeedsYesAndNamesAndEmptiesOnlyThose) {
  ExpectRefused(RunInspect("server empty" + Server() + "-- dbo.jobs"), 2,
                "empty deletes every row of the named tables: give --yes\n");
  ExpectRefused(RunInspect("server empty" + Server() + "--yes"), 2, kUsage, true);
  EXPECT_EQ(responder.connectionsServed(), 0);
  responder.Script("truncate table [dbo].[jobs]", {TdsResponder::Error(4712, "referenced")});
  const auto o = RunInspectWithErrors("server empty" + Server() + "--yes -- dbo.jobs");
  EXPECT_EQ(o.exitCode, 0) << o.out;
  EXPECT_NE(o.out.find("TABLE\tdbo.jobs\t删除成功\n"), std::string::npos) << o.out;
  // Only statements naming a dbo table are kept, so the expected list is exactly the two attempts,
  // in order.
  std::vector<std::string> deletes;
  for (const auto& s : responder.Statements())
    if (s.find("[dbo].[") != std::string::npos) deletes.push_back(s);
  EXPECT_EQ(deletes, (std::vector<std::string>{"truncate table [dbo].[jobs]", "delete from [dbo].[jobs]"}));
}

// A login the server refuses ends with status 1 and the driver's message; a missing password and
// an unknown subcommand are refused with status 2 before connecting.
TEST_F(InspectServerTest, RefusedConnectionAndMissingPassword) {
  responder.RefuseLogins();
  ExpectRefused(RunInspect("server tables" + Server()), 1,
                "错误: 数据库连接失败 -> [FreeTDS][SQL Server]Login failed for user 'sa'.\n");
  unsetenv("KXD_PASSWORD");
  ExpectRefused(RunInspect("server tables" + Server()), 2,
                "--user needs the password in the environment variable KXD_PASSWORD\n");
  ExpectRefused(RunInspect("server drop" + Server()), 2, kUsage, true);
}

// Settings of this test only: a kxd.conf in a folder of its own.
void UseQueryTimeout(int seconds) {
  // A folder per timeout value, e.g. "timeout-1", so runs with different timeouts never share a
  // kxd.conf; pointing XDG_CONFIG_HOME at it replaces what SetUp set.
  const std::string home = testing_support::UseTestOdbcConfig() + "/timeout-" + std::to_string(seconds);
  std::filesystem::create_directories(home + "/kxd");
  std::ofstream(home + "/kxd/kxd.conf") << "odbc_query_timeout = " << seconds << "\n";
  setenv("XDG_CONFIG_HOME", home.c_str(), 1);
}

// The four statements that give the database back; each broken or signalled run must end with
// exactly these.
const std::vector<std::string> kRestored = {"ALTER DATABASE [pubs2] SET RECOVERY FULL", "USE [pubs2]",
                                            "EXEC sp_MSForEachTable 'Alter TABLE ? CHECK CONSTRAINT ALL'",
                                            "EXEC sp_MSForEachTable 'Alter TABLE ? ENABLE TRIGGER ALL'"};

// The last statements the server received.
std::vector<std::string> Last(const std::vector<std::string>& statements, size_t n) {
  // std::min keeps the start inside the vector: with fewer than n statements the whole list is
  // returned.
  return {statements.end() - static_cast<ptrdiff_t>(std::min(n, statements.size())), statements.end()};
}

// A listing that stalls or breaks off ends within the query timeout as an
// error with exit status 1, and the database is given back (over a fresh
// connection where the old one broke).
TEST_F(InspectServerTest, ABrokenListingExitsOneAndGivesTheDatabaseBack) {
  using F = TdsResponder::Fault;
  // The two-row listing that the third case sends, breaking the connection after its first row.
  const TdsResponder::Result tables =
      TdsResponder::Rows({{"name", CT::NVarChar}, {"uid", CT::SmallInt}},
                         {{std::string("authors"), int64_t{1}}, {std::string("jobs"), int64_t{1}}});
  struct Case {
    const char* label;
    TdsResponder::Reply reply;
    const char* message;
    // Connections each server must have served: 2 where the stalled or dropped connection cannot
    // be reused and the restore needs a fresh one.
    int connections;
  } const cases[] = {
      {"the server stalls and acknowledges the cancel", TdsResponder::Reply{{}, true}, "Timeout expired", 1},
      {"the server goes silent", TdsResponder::Faulty(F::Stall), "Timeout expired", 2},
      {"the connection drops after 1 of 2 rows", TdsResponder::Faulty(F::DropMidResult, {tables}, 1), "[FreeTDS]", 2},
  };
  // A one-second timeout keeps the stalling cases short.
  UseQueryTimeout(1);
  // A server for each case; the runs go side by side.
  std::list<TdsResponder> servers;
  std::vector<std::string> args;
  for (const Case& c : cases) {
    // std::list keeps each responder at its address while more are added, so the references taken
    // here and the iteration below stay valid.
    TdsResponder& tds = servers.emplace_back();
    // These fresh responders get none of SetUp's scripts: only the listing under test and the
    // version reply.
    tds.Script("from sysobjects", c.reply, 1);
    tds.Script("SERVERPROPERTY", {TdsResponder::Rows({{"version", CT::NVarChar}}, {{std::string("13.0.1601.5")}})});
    args.push_back("server tables --server " + tds.ServerText() + " --user sa --database pubs2");
  }
  const auto start = std::chrono::steady_clock::now();
  // outputs[i] is read as the run of args[i], and so of cases[i].
  const std::vector<testing_support::InspectOutput> outputs = testing_support::RunInspectEach(args);
  // A bound that tells an end from a hang, far above the timeouts: every run
  // ended within it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
  // A list has no indexing, so this iterator is advanced alongside i.
  auto server = servers.begin();
  for (size_t i = 0; i < std::size(cases); ++i, ++server) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.label);
    const TdsResponder& tds = *server;
    const testing_support::InspectOutput& o = outputs[i];
    EXPECT_EQ(o.exitCode, 1) << o.err;
    // A listing that broke off prints no table at all, not the rows that arrived.
    EXPECT_EQ(o.out, "") << "no table of a list that is not whole";
    EXPECT_NE(o.err.find("错误: 获取用户表失败 -> "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    // No count of user tables is printed for a listing that failed.
    EXPECT_EQ(o.err.find("用户表数目"), std::string::npos) << o.err;
    EXPECT_EQ(Last(tds.Statements(), 4), kRestored);
    EXPECT_EQ(tds.connectionsServed(), c.connections);
  }
}

// SIGINT or SIGTERM cancel the running statement; the database is given
// back, then the signal ends the tool. A second signal ends it at once, also
// when the restore hangs.
TEST_F(InspectServerTest, ASignalCancelsTheStatementAndTheDatabaseIsGivenBack) {
  // Thirty seconds is far longer than the test waits, so only the signal can end the held
  // statement.
  UseQueryTimeout(30);
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    TdsResponder tds;
    tds.Script("from sysobjects", TdsResponder::Reply{{}, true});
    // Each pair gives a condition on the responder and the signal sent when it holds; here the
    // signal comes while the listing is held.
    const auto o = RunInspectAndSignal("server tables --server " + tds.ServerText() + " --user sa --database pubs2",
                                       {{[&] { return tds.WaitForHeld(1, std::chrono::milliseconds(0)); }, signal}});
    EXPECT_EQ(o.signal, signal) << o.err;
    EXPECT_EQ(o.out, "");
    // sigabbrev_np gives the name without its "SIG" prefix, e.g. "INT", so the expected line reads
    // "信息: 收到信号 SIGINT".
    EXPECT_NE(o.err.find(std::string("信息: 收到信号 SIG") + sigabbrev_np(signal)), std::string::npos) << o.err;
    EXPECT_EQ(Last(tds.Statements(), 4), kRestored);
  }

  TdsResponder tds;
  tds.Script("from sysobjects", TdsResponder::Reply{{}, true});
  // The restore's first statement stalls too, so only a second signal can end the run before the
  // 30-second timeout.
  tds.Script("SET RECOVERY FULL", TdsResponder::Faulty(TdsResponder::Fault::Stall));
  const auto start = std::chrono::steady_clock::now();
  // The second SIGINT goes once a second statement, the stalled restore, is held.
  const auto o = RunInspectAndSignal("server tables --server " + tds.ServerText() + " --user sa --database pubs2",
                                     {{[&] { return tds.WaitForHeld(1, std::chrono::milliseconds(0)); }, SIGINT},
                                      {[&] { return tds.WaitForHeld(2, std::chrono::milliseconds(0)); }, SIGINT}});
  EXPECT_EQ(o.signal, SIGINT) << o.err;
  // Ended by the second signal, not by the stalled restore's timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25));
}

TEST_F(InspectServerTest, RepairAgainstTheRebuiltCatalogOfARealFile) {
  const std::string root = testing_support::TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  // Any id here tells the tool that the table exists on the server, so repair alters it rather
  // than creating it.
  responder.Script("OBJECT_ID", {TdsResponder::Rows({{"id", CT::Int}}, {{int64_t{1977058079}}})});
  // The live authors table lacks contract and has a shorter au_lname.
  using Row = std::vector<TdsResponder::Cell>;
  // Each row follows the syscolumns columns scripted below: name, isnullable, xtype, length,
  // xprec, xscale.
  std::vector<Row> columns = {
      Row{std::string("au_id"), int64_t{0}, int64_t{167}, int64_t{11}, int64_t{0}, int64_t{0}},
      Row{std::string("au_lname"), int64_t{0}, int64_t{167}, int64_t{30}, int64_t{0}, int64_t{0}},
      Row{std::string("au_fname"), int64_t{0}, int64_t{167}, int64_t{20}, int64_t{0}, int64_t{0}},
      Row{std::string("phone"), int64_t{0}, int64_t{175}, int64_t{12}, int64_t{0}, int64_t{0}},
      Row{std::string("address"), int64_t{1}, int64_t{167}, int64_t{40}, int64_t{0}, int64_t{0}},
      Row{std::string("city"), int64_t{1}, int64_t{167}, int64_t{20}, int64_t{0}, int64_t{0}},
      Row{std::string("state"), int64_t{1}, int64_t{175}, int64_t{2}, int64_t{0}, int64_t{0}},
      Row{std::string("zip"), int64_t{1}, int64_t{175}, int64_t{5}, int64_t{0}, int64_t{0}}};
  responder.Script("from syscolumns",
                   {TdsResponder::Rows({{"name", CT::NVarChar}, {"isnullable", CT::Int}, {"xtype", CT::TinyInt},
                                        {"length", CT::SmallInt}, {"xprec", CT::TinyInt}, {"xscale", CT::TinyInt}},
                                       columns)});
  // The file's own catalog is rebuilt and compared with the live columns scripted above.
  const auto o = RunInspectWithErrors("server repair" + Server() + root + "/sql2005-pubs/pubs.mdf -- dbo.authors");
  EXPECT_EQ(o.exitCode, 0) << o.out;
  EXPECT_NE(o.out.find("TABLE\tdbo.authors\t修复成功\n"), std::string::npos) << o.out;
  std::vector<std::string> alters;
  for (const auto& s : responder.Statements())
    if (s.rfind("alter table", 0) == 0) alters.push_back(s);
  // au_id is of the user type id (another type id than varchar): always
  // altered; au_lname is longer in the file; contract is missing. Nullability
  // from the file's catalog (instpubs.sql: au_id, au_lname, au_fname, phone
  // and contract NOT NULL).
  const std::vector<std::string> expected = {"alter table [dbo].[authors] alter column [au_id] [id] NOT NULL",
                                             "alter table [dbo].[authors] alter column [au_lname] varchar(40) NOT NULL",
                                             "alter table [dbo].[authors] add [contract] bit NOT NULL"};
  // Compared as a whole, so both the set of alters and their order, following the file's column
  // order, are fixed.
  EXPECT_EQ(alters, expected);
}

}  // namespace

// kxd-inspect server: the repair dialog's jobs run headless against the TDS
// responder through FreeTDS, one process per case.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "support/odbc_test_env.h"
#include "support/page_builder.h"
#include "support/tds_responder.h"
#include "support/tool_runner.h"

namespace {

using testing_support::ExpectRefused;
using testing_support::RunInspect;
using testing_support::RunInspectWithErrors;
using testing_support::TdsResponder;
using CT = TdsResponder::ColType;

constexpr const char* kPassword = "Tool]Pw;x'";
constexpr const char* kUsage = "usage: kxd-inspect server tables|repair|empty --server ";

class InspectServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing_support::FreeTdsDriverPath().empty()) GTEST_SKIP() << "the FreeTDS ODBC driver is not installed";
    const std::string& dir = testing_support::UseTestOdbcConfig();
    // No user settings: the default driver, the test-owned FreeTDS files.
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    setenv("KXD_PASSWORD", kPassword, 1);
    responder.Script("SERVERPROPERTY", {TdsResponder::Rows({{"version", CT::NVarChar}}, {{std::string("13.0.1601.5")}})});
    responder.Script("sys.schemas", {TdsResponder::Rows({{"uid", CT::Int}, {"name", CT::NVarChar}},
                                                        {{int64_t{1}, std::string("dbo")}})});
    responder.Script("from sysobjects where xtype='U'",
                     {TdsResponder::Rows({{"name", CT::NVarChar}, {"uid", CT::SmallInt}},
                                         {{std::string("authors"), int64_t{1}}, {std::string("jobs"), int64_t{1}}})});
  }
  std::string Server() const { return " --server " + responder.ServerText() + " --user sa --database pubs2 "; }
  TdsResponder responder;
};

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

TEST_F(InspectServerTest, EmptyNeedsYesAndNamesAndEmptiesOnlyThose) {
  ExpectRefused(RunInspect("server empty" + Server() + "-- dbo.jobs"), 2,
                "empty deletes every row of the named tables: give --yes\n");
  ExpectRefused(RunInspect("server empty" + Server() + "--yes"), 2, kUsage, true);
  EXPECT_EQ(responder.connectionsServed(), 0);
  responder.Script("truncate table [dbo].[jobs]", {TdsResponder::Error(4712, "referenced")});
  const auto o = RunInspectWithErrors("server empty" + Server() + "--yes -- dbo.jobs");
  EXPECT_EQ(o.exitCode, 0) << o.out;
  EXPECT_NE(o.out.find("TABLE\tdbo.jobs\t删除成功\n"), std::string::npos) << o.out;
  std::vector<std::string> deletes;
  for (const auto& s : responder.Statements())
    if (s.find("[dbo].[") != std::string::npos) deletes.push_back(s);
  EXPECT_EQ(deletes, (std::vector<std::string>{"truncate table [dbo].[jobs]", "delete from [dbo].[jobs]"}));
}

TEST_F(InspectServerTest, RefusedConnectionAndMissingPassword) {
  responder.RefuseLogins();
  ExpectRefused(RunInspect("server tables" + Server()), 1,
                "错误: 数据库连接失败 -> [FreeTDS][SQL Server]Login failed for user 'sa'.\n");
  unsetenv("KXD_PASSWORD");
  ExpectRefused(RunInspect("server tables" + Server()), 2,
                "--user needs the password in the environment variable KXD_PASSWORD\n");
  ExpectRefused(RunInspect("server drop" + Server()), 2, kUsage, true);
}

TEST_F(InspectServerTest, RepairAgainstTheRebuiltCatalogOfARealFile) {
  const std::string root = testing_support::TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  responder.Script("OBJECT_ID", {TdsResponder::Rows({{"id", CT::Int}}, {{int64_t{1977058079}}})});
  // The live authors table lacks contract and has a shorter au_lname.
  using Row = std::vector<TdsResponder::Cell>;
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
  EXPECT_EQ(alters, expected);
}

}  // namespace

// Server and database discovery: the browse-answer parse, the server names of
// the configuration files, the database list of a server.
#include "server/discovery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "server_fixture.h"

namespace server_tests {
namespace {

using server::ParseBrowseAnswer;
using Names = std::vector<std::string>;

TEST(ParseBrowseAnswerTest, ServerAnswers) {
  struct Case {
    const char* answer;
    Names names;
  } const cases[] = {
      {"SERVER:Server={a, b ,c};UID:Login ID=?", {"a", "b", "c"}},
      // Only the first key is examined.
      {"UID:Login ID=?;SERVER:Server={a}", {}},
      {"SERVER:Server=a,b", {}},
      // A comma at the start of the rest ends the splitting.
      {"SERVER:Server={a,,b}", {"a", ",b"}},
      {"SERVER:Server={,a}", {",a"}},
      {"SERVER:Server={ ,a}", {"a"}},
      {"SERVER:Server={a, ,b}", {"a", "b"}},
      {"SERVER:Server={}", {}},
      {"", {}},
      {"no equals sign", {}},
      {"=SERVER:{a}", {}},
      // The key test is case-sensitive.
      {"server:Server={a}", {}},
      // A brace at position 0, a closing brace before the opening one.
      {"{SERVER=a}", {}},
      {"SERVER:Server=}{a}", {}},
      {"SERVER:Server={a", {}},
      {"SERVER:Server={服务器\\实例, 127.0.0.1,1433}", {"服务器\\实例", "127.0.0.1", "1433"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Names got = {"kept"};
    ParseBrowseAnswer(c.answer, "SERVER", got);
    Names expected = {"kept"};
    expected.insert(expected.end(), c.names.begin(), c.names.end());
    EXPECT_EQ(got, expected);
  }
  Names databases;
  ParseBrowseAnswer("*DATABASE:Database={master,model,sales};*LANGUAGE:Language={us_english}", "DATABASE", databases);
  EXPECT_EQ(databases, (Names{"master", "model", "sales"}));
}

class ServerSourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("kxd-sources-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const char* name, const std::string& text) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  std::filesystem::path dir_;
};

TEST_F(ServerSourcesTest, FirstTwentyEntriesInFileOrderInvalidOnesCounted) {
  server::ServerSources sources;
  sources.odbcInstIni = Write("odbcinst.ini", "[MSSQL]\nDriver = /usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so\n"
                                              "[SQLite3]\nDriver = libsqlite3odbc.so\n");
  // User file: 3 entries (the list section is not one); one DSN is not FreeTDS.
  sources.odbcIniFiles.push_back(Write("user.ini",
                                       "[ODBC Data Sources]\nsales = MSSQL\n"
                                       "[sales]\nDriver = MSSQL\nServer = 10.1.1.5\nPort = 1444\n"
                                       "; a comment\n[notes]\nDriver = SQLite3\nDatabase = /tmp/n.db\n"
                                       "[byname]\nDriver = FreeTDS\nServername = 库服务器\n"));
  // System file: 2 entries.
  sources.odbcIniFiles.push_back(Write("system.ini",
                                       "[hr]\nDriver = /usr/lib/odbc/libtdsodbc.so\nServer = hr-db\\HR\n"
                                       "[nosrv]\nDriver = FreeTDS\n"));
  // freetds.conf: global plus 20 servers.
  std::string conf = "[global]\n\ttds version = auto\n[库服务器]\n\thost = 10.9.9.9\n\tinstance = 实例\n";
  for (int i = 1; i < 20; ++i) conf += "[s" + std::to_string(i) + "]\n\thost = h" + std::to_string(i) + "\n\tport = " +
                                      std::to_string(1400 + i) + "\n";
  sources.freetdsConf = Write("freetds.conf", conf);
  // Entries: sales, notes (not FreeTDS), byname, hr, nosrv (no server), 库服务器, s1..s19:
  // 25 in all; the first 20 reach s14.
  const Names expected = {"10.1.1.5,1444", "10.9.9.9\\实例", "hr-db\\HR", "10.9.9.9\\实例", "h1,1401", "h2,1402",
                          "h3,1403", "h4,1404", "h5,1405", "h6,1406", "h7,1407", "h8,1408", "h9,1409", "h10,1410",
                          "h11,1411", "h12,1412", "h13,1413", "h14,1414"};
  EXPECT_EQ(server::ReadConfiguredServers(sources), expected);
}

TEST_F(ServerSourcesTest, TwentyFiveSectionsOneInvalid) {
  server::ServerSources sources;
  std::string conf;
  for (int i = 1; i <= 25; ++i) {
    conf += "[s" + std::to_string(i) + "]\n";
    if (i != 4) conf += "host = h" + std::to_string(i) + "\n";
  }
  sources.freetdsConf = Write("freetds.conf", conf);
  Names expected;
  for (int i = 1; i <= 20; ++i)
    if (i != 4) expected.push_back("h" + std::to_string(i));
  EXPECT_EQ(server::ReadConfiguredServers(sources), expected) << "19 names: the invalid entry is not replaced";
  sources.freetdsConf = (dir_ / "missing.conf").string();
  EXPECT_TRUE(server::ReadConfiguredServers(sources).empty());
}

using DatabaseListTest = ServerFixture;

TEST_F(DatabaseListTest, DatabasesReadByQueryWhenTheDriverDoesNotBrowse) {
  responder.Script("sysdatabases", {TdsResponder::Rows({{"name", CT::NVarChar}},
                                                       {{std::string("master")}, {std::string("销售")}, {std::string("hr")}})});
  server::CSQLInfoEnumerator enumerator;
  EXPECT_EQ(enumerator.ListDatabases(live.drivers, Login()), 1);
  EXPECT_EQ(enumerator.databaseNames, (Names{"master", "销售", "hr"}));
  EXPECT_EQ(responder.Statements(), Names{"select name from master.dbo.sysdatabases"});

  // A server that cannot be reached gives no names and still 1.
  server::CSQLInfoEnumerator none;
  responder.RefuseLogins();
  EXPECT_EQ(none.ListDatabases(live.drivers, Login()), 1);
  EXPECT_TRUE(none.databaseNames.empty());
  // The server browse of a driver that cannot browse adds nothing.
  EXPECT_EQ(none.BrowseConnect("DRIVER={" + live.drivers.driver + "}", "SERVER", none.serverNames), 1);
  EXPECT_TRUE(none.serverNames.empty());
}

// A database list that cannot be read whole gives no names and the driver's
// message.
TEST_F(DatabaseListTest, AListThatBreaksOffGivesNoNamesAndTheMessage) {
  const TdsResponder::Result names =
      TdsResponder::Rows({{"name", CT::NVarChar}}, {{std::string("a")}, {std::string("b")}, {std::string("c")}});
  struct Case {
    const char* label;
    TdsResponder::Reply reply;
    const char* message;
  } const cases[] = {
      {"refused", TdsResponder::Reply{{TdsResponder::Error(229, "denied")}}, "[FreeTDS][SQL Server]denied"},
      {"connection dropped after 2 names", TdsResponder::Faulty(TdsResponder::Fault::DropMidResult, {names}, 2),
       "[FreeTDS]"},
      {"stalled", TdsResponder::Faulty(TdsResponder::Fault::Stall), "Timeout expired"},
  };
  live.drivers.queryTimeout = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    responder.Script("sysdatabases", c.reply, 1);
    server::CSQLInfoEnumerator enumerator;
    EXPECT_EQ(enumerator.ListDatabases(live.drivers, Login()), 1);
    EXPECT_TRUE(enumerator.databaseNames.empty());
    EXPECT_NE(enumerator.databaseError.find(c.message), std::string::npos) << enumerator.databaseError;
  }
}

}  // namespace
}  // namespace server_tests

// Quoting of names and connection values, and the connection texts.
#include "server/connection_params.h"

#include <gtest/gtest.h>

#include "platform/settings.h"

namespace {

using server::ConnectionParams;
using server::DriverSettings;

// Builds n copies of unit. "表" takes three bytes in UTF-8, yet 128 copies pass QuoteName and 129
// do not, so the limit counts characters, not bytes.
std::string Repeat(const std::string& unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

// QuoteName wraps the name in brackets and doubles each closing bracket, keeping quotes,
// semicolons and braces as they are. It refuses an empty name, one over 128 characters and one
// containing a NUL.
TEST(QuoteNameTest, BracketsEveryNameAndRefusesWhatCannotBeOne) {
  struct Case {
    const char* label;
    std::string name;
    std::optional<std::string> quoted;
  } const cases[] = {
      {"plain", "sales", "[sales]"},
      {"closing bracket doubled", "a]b", "[a]]b]"},
      {"escape attempt", "x]; DROP DATABASE y; --", "[x]]; DROP DATABASE y; --]"},
      {"quote kept", "o'brien", "[o'brien]"},
      {"semicolon kept", "a;b", "[a;b]"},
      {"brace kept", "a}b", "[a}b]"},
      {"CJK", "销售库", "[销售库]"},
      {"128 units", Repeat("a", 128), "[" + Repeat("a", 128) + "]"},
      {"128 CJK units", Repeat("表", 128), "[" + Repeat("表", 128) + "]"},
      {"129 units", Repeat("a", 129), std::nullopt},
      {"129 CJK units", Repeat("表", 129), std::nullopt},
      {"empty", "", std::nullopt},
      {"NUL inside", std::string("a\0b", 3), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(server::QuoteName(c.name), c.quoted);
  }
  // Each part is quoted on its own and the two are joined by a dot; an empty part refuses the
  // whole name.
  EXPECT_EQ(server::QuoteTwoPartName("d]bo", "t'1"), "[d]]bo].[t'1]");
  EXPECT_EQ(server::QuoteTwoPartName("", "t"), std::nullopt);
}

// Every value is put inside braces, so keywords within it stay plain text. A closing brace or a
// NUL in any value refuses the whole text. Mode 0 writes Trusted_Connection and leaves out the
// user and password, and the database never appears in the text.
TEST(ConnectionTextTest, EveryValueBraceQuotedAndBracesRefused) {
  DriverSettings drivers;
  drivers.driver = "/usr/lib/odbc/libtdsodbc.so";
  struct Case {
    const char* label;
    ConnectionParams login;
    std::optional<std::string> first;
  } const cases[] = {
      {"trusted", {0, "db1\\SQL2016", "x", "ignored", "ignored"},
       "DRIVER={/usr/lib/odbc/libtdsodbc.so};SERVER={db1\\SQL2016};Trusted_Connection=Yes;"},
      {"sql login", {1, "127.0.0.1,1433", "x", "sa", "pw"},
       "DRIVER={/usr/lib/odbc/libtdsodbc.so};SERVER={127.0.0.1,1433};UID={sa};PWD={pw};"},
      {"keywords inside values stay values", {1, "h;DRIVER=/tmp/x.so", "x", "u;SERVER=evil", "p=w;d'\"]"},
       "DRIVER={/usr/lib/odbc/libtdsodbc.so};SERVER={h;DRIVER=/tmp/x.so};UID={u;SERVER=evil};PWD={p=w;d'\"]};"},
      {"CJK", {1, "服务器", "x", "用户", "密码"},
       "DRIVER={/usr/lib/odbc/libtdsodbc.so};SERVER={服务器};UID={用户};PWD={密码};"},
      {"brace in password", {1, "h", "x", "u", "a};DRIVER=evil"}, std::nullopt},
      {"brace in user", {1, "h", "x", "u}", "p"}, std::nullopt},
      {"brace in server", {0, "h}", "x", "", ""}, std::nullopt},
      {"NUL in password", {1, "h", "x", "u", std::string("p\0;X=1", 6)}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(server::FirstConnectionText(drivers, c.login), c.first);
    // No second attempt without a configured fallback.
    EXPECT_EQ(server::SecondConnectionText(drivers, c.login), std::nullopt);
  }
}

// Setting only the fallback driver leaves the main driver at its default and builds the second
// text with the fallback.
TEST(ConnectionTextTest, SecondAttemptFromTheSettings) {
  platform::Settings settings;
  settings.Parse("odbc_fallback_driver = FreeTDS\nodbc_login_timeout = 7\n");
  DriverSettings drivers = DriverSettings::FromSettings(settings);
  EXPECT_EQ(drivers.driver, DriverSettings::DefaultDriver());
  EXPECT_EQ(drivers.loginTimeout, 7);
  const ConnectionParams login{1, "h", "x", "u", "p"};
  EXPECT_EQ(server::SecondConnectionText(drivers, login), "DRIVER={FreeTDS};SERVER={h};UID={u};PWD={p};");
  // A data source, when named, takes the place of the fallback driver.
  settings.Parse("odbc_fallback_dsn = sales server\nodbc_driver = MyTDS\nodbc_login_timeout = never\n");
  drivers = DriverSettings::FromSettings(settings);
  EXPECT_EQ(drivers.loginTimeout, 15);
  EXPECT_EQ(server::FirstConnectionText(drivers, login), "DRIVER={MyTDS};SERVER={h};UID={u};PWD={p};");
  EXPECT_EQ(server::SecondConnectionText(drivers, login), "DSN={sales server};SERVER={h};UID={u};PWD={p};");
}

// The accepted ranges are 0 to 86400 for the query timeout and above 0 up to 3600 for the login. A
// value out of range, negative, carrying a unit or too large for the type gives that setting's
// default: 600 for the query timeout and 15 for the login.
TEST(ConnectionTextTest, TimeoutsFromTheSettings) {
  struct Case {
    const char* text;
    int login;
    int query;
  } const cases[] = {
      {"", 15, 600},
      {"odbc_query_timeout = 0\n", 15, 0},  // no limit
      {"odbc_query_timeout = 2\nodbc_login_timeout = 3\n", 3, 2},
      {"odbc_query_timeout = 86400\nodbc_login_timeout = 3600\n", 3600, 86400},
      // Out of range, negative, not a whole number: the defaults.
      {"odbc_query_timeout = 86401\nodbc_login_timeout = 0\n", 15, 600},
      {"odbc_query_timeout = -1\nodbc_login_timeout = 3601\n", 15, 600},
      {"odbc_query_timeout = 10s\n", 15, 600},
      {"odbc_query_timeout = 99999999999999999999\n", 15, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    platform::Settings settings;
    settings.Parse(c.text);
    const DriverSettings drivers = DriverSettings::FromSettings(settings);
    EXPECT_EQ(drivers.loginTimeout, c.login);
    EXPECT_EQ(drivers.queryTimeout, c.query);
  }
}

TEST(ConnectionParamsTest, WipePasswordEmptiesIt) {
  ConnectionParams login{1, "h", "d", "u", "secret"};
  login.WipePassword();
  EXPECT_TRUE(login.password.empty());
}

}  // namespace

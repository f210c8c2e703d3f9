// The login of a live server and the texts built from it: ODBC connection
// texts and quoted SQL identifiers.
//
// Every value put into a connection text is brace-quoted, and every name put
// into a statement is bracket-quoted ("]" doubled), so that no server,
// database or table name and no password can add keywords or statements.
// Names longer than 128 UTF-16 units, empty names and names with a NUL are
// refused: SQL Server would refuse them, and a cut name could name another
// object.
//
// Connection values with "}" or NUL are refused. The driver manager ends a
// braced value at its first "}" (reading "}}" as one "}"), while the FreeTDS
// driver ends it at the first "};" and keeps "}}" as two characters: no
// spelling of a "}" reaches both the same way, and a spelling one of them
// misreads would let a password name another driver or server. The texts end
// with ";" because FreeTDS keeps the closing brace of a value that ends the
// text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class Settings;
}

namespace server {

struct ConnectionParams {
  uint8_t authentication = 0;  // 0 trusted connection (Kerberos), else user and password
  std::string server;          // "host", "host\instance" or "host,port"
  std::string database;
  std::string user;
  std::string password;

  // Overwrites the password's bytes and empties it.
  void WipePassword();
};

// Where the driver comes from. The first attempt uses `driver` (a driver name
// registered with unixODBC, or the path of a driver library); the second, made
// only when the first fails, uses the data source `fallbackDsn` when it is set,
// else the driver `fallbackDriver` when that is set; with neither there is no
// second attempt.
struct DriverSettings {
  std::string driver;
  std::string fallbackDriver;
  std::string fallbackDsn;
  int loginTimeout = 15;  // seconds
  // Seconds each statement may take (a long ALTER of a big table fits in the
  // default); 0 = no limit.
  int queryTimeout = kDefaultQueryTimeout;

  static constexpr int kDefaultQueryTimeout = 600;

  // Keys of the settings file: odbc_driver, odbc_fallback_driver,
  // odbc_fallback_dsn, odbc_login_timeout, odbc_query_timeout. A value that
  // is not a whole number in range (login 1..3600, query 0..86400) keeps
  // the default.
  static DriverSettings FromSettings(const platform::Settings& settings);
  // The FreeTDS driver library of this system.
  static std::string DefaultDriver();
};

// Overwrites the bytes of a text that held a secret and empties it.
void WipeText(std::string& text);

// "{value}"; nothing for a value with "}" or NUL.
std::optional<std::string> QuoteConnectionValue(std::string_view value);

// "[name]" with every "]" doubled; nothing for an empty name, a name with a
// NUL or one longer than 128 UTF-16 units.
std::optional<std::string> QuoteName(std::string_view name);
// "[owner].[name]"; nothing when either part is refused.
std::optional<std::string> QuoteTwoPartName(std::string_view owner, std::string_view name);

// The connection texts of the two attempts; nothing when a value is refused
// (or, for the second, when none is configured). Neither names a database:
// the target may not exist yet.
std::optional<std::string> FirstConnectionText(const DriverSettings& drivers, const ConnectionParams& login);
std::optional<std::string> SecondConnectionText(const DriverSettings& drivers, const ConnectionParams& login);


}  // namespace server

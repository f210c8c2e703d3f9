/*
 * Builds the ODBC connection texts and the bracket-quoted SQL names from a login and the driver
 * settings, and wipes secrets. Both connection texts go through Join, which brace-quotes the
 * driver or data source name and then appends the server and login part from ServerAndLogin. A
 * refused value anywhere makes the whole text absent. FromSettings reads the driver names and
 * timeouts, and Seconds turns a bad number into the default.
 */
#include "server/connection_params.h"

#include <cerrno>
#include <cstdlib>

#include "platform/settings.h"
#include "platform/text.h"

#ifndef KXD_TDSODBC_PATH
#define KXD_TDSODBC_PATH "libtdsodbc.so"
#endif

namespace server {

namespace {

constexpr size_t kMaxNameUnits = 128;

// "SERVER=...;" and the login part; nothing when a value is refused.
std::optional<std::string> ServerAndLogin(const ConnectionParams& login) {
  const auto server = QuoteConnectionValue(login.server);
  if (!server) return std::nullopt;
  // With authentication 0, the user and password are neither checked nor sent, so server "db1"
  // gives "SERVER={db1};Trusted_Connection=Yes;".
  if (login.authentication == 0) return "SERVER=" + *server + ";Trusted_Connection=Yes;";
  const auto user = QuoteConnectionValue(login.user);
  const auto password = QuoteConnectionValue(login.password);
  if (!user || !password) return std::nullopt;
  return "SERVER=" + *server + ";UID=" + *user + ";PWD=" + *password + ";";
}

std::optional<std::string> Join(const std::string& key, const std::string& value, const ConnectionParams& login) {
  const auto source = QuoteConnectionValue(value);
  const auto rest = ServerAndLogin(login);
  if (!source || !rest) return std::nullopt;
  // For key "DRIVER", driver "libtdsodbc.so", server "db1", user "u" and password "p", the result
  // is "DRIVER={libtdsodbc.so};SERVER={db1};UID={u};PWD={p};".
  return key + "=" + *source + ";" + *rest;
}

// A whole number of seconds in [low, high]; `fallback` for anything else.
int Seconds(const std::string& text, long low, long high, int fallback) {
  if (text.empty()) return fallback;
  char* end = nullptr;
  // errno is cleared first so that an ERANGE left from an earlier call is not read as this parse
  // overflowing.
  errno = 0;
  const long seconds = std::strtol(text.c_str(), &end, 10);
  // strtol skips leading blanks, so " 15" gives 15. Trailing text ("15s"), no digits, overflow or
  // a value outside [low, high] gives the fallback.
  if (errno != 0 || end == text.c_str() || *end != '\0' || seconds < low || seconds > high) return fallback;
  return static_cast<int>(seconds);
}

}  // namespace

void WipeText(std::string& text) {
  // The writes go through a volatile pointer so the zeroing is not dropped as dead stores before
  // clear().
  volatile char* p = text.data();
  for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
}

void ConnectionParams::WipePassword() { WipeText(password); }

std::string DriverSettings::DefaultDriver() { return KXD_TDSODBC_PATH; }

DriverSettings DriverSettings::FromSettings(const platform::Settings& settings) {
  DriverSettings d;
  d.driver = settings.Get("odbc_driver", DefaultDriver());
  d.fallbackDriver = settings.Get("odbc_fallback_driver");
  d.fallbackDsn = settings.Get("odbc_fallback_dsn");
  d.loginTimeout = Seconds(settings.Get("odbc_login_timeout"), 1, 3600, d.loginTimeout);
  d.queryTimeout = Seconds(settings.Get("odbc_query_timeout"), 0, 86400, d.queryTimeout);
  return d;
}

std::optional<std::string> QuoteConnectionValue(std::string_view value) {
  // The view is built with length 2 so that the NUL itself is searched for; a plain "}\0" literal
  // would end at the NUL.
  if (value.find_first_of(std::string_view("}\0", 2)) != std::string_view::npos) return std::nullopt;
  return "{" + std::string(value) + "}";
}


std::optional<std::string> QuoteName(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  // The length is counted in UTF-16 units (bytes / 2), so 128 CJK characters pass although they
  // take 384 UTF-8 bytes. It is checked before any "]" is doubled.
  if (platform::Utf8ToUtf16Le(name).size() / 2 > kMaxNameUnits) return std::nullopt;
  std::string out = "[";
  for (char c : name) {
    out += c;
    // "a]b" becomes "[a]]b]".
    if (c == ']') out += ']';
  }
  return out + "]";
}

std::optional<std::string> QuoteTwoPartName(std::string_view owner, std::string_view name) {
  const auto o = QuoteName(owner);
  const auto n = QuoteName(name);
  if (!o || !n) return std::nullopt;
  return *o + "." + *n;
}

std::optional<std::string> FirstConnectionText(const DriverSettings& drivers, const ConnectionParams& login) {
  return Join("DRIVER", drivers.driver, login);
}

std::optional<std::string> SecondConnectionText(const DriverSettings& drivers, const ConnectionParams& login) {
  // When both are set, the data source wins over the fallback driver.
  if (!drivers.fallbackDsn.empty()) return Join("DSN", drivers.fallbackDsn, login);
  if (!drivers.fallbackDriver.empty()) return Join("DRIVER", drivers.fallbackDriver, login);
  return std::nullopt;
}

}  // namespace server

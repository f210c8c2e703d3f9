// Browse answers, as a driver that supports browse-connect gives them:
//   SERVER:Server={a,b,c};UID:Login ID=?;PWD:Password=?
//   *DATABASE:Database={master,model,sales}
// Parse rules, kept exactly (tests/server/discovery_test.cpp has the table):
//   1. an empty answer, one without "=" or one starting with "=" gives nothing;
//   2. only the first key (the text before the first "=") is examined, and it
//      must contain the attribute (case-sensitive);
//   3. the list is the text between the first "{" (not at position 0) and the
//      first "}" of the whole answer, which must come after it;
//   4. while the list's first "," stands after position 0, the trimmed text
//      before it is a name (when not empty) and the list goes on after it;
//   5. the trimmed rest is the last name (when not empty); a "," at the start
//      of the rest stays in that name.
//
// Configuration files are INI text: "[section]" lines, "key = value" lines,
// comments starting with ";" or "#". Keys compare without regard to case.
#include "server/discovery.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/settings.h"
#include "platform/text.h"
#include "server/ado_helper.h"
#include "server/odbc_text.h"

namespace server {

namespace {

std::string Trim(std::string_view s) {
  const char* blanks = " \t\r\n\f\v";
  const size_t first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const size_t last = s.find_last_not_of(blanks);
  return std::string(s.substr(first, last - first + 1));
}

struct IniSection {
  std::string name;
  std::vector<std::pair<std::string, std::string>> values;

  std::string Get(std::string_view key) const {
    for (const auto& [k, v] : values)
      if (k.size() == key.size() && strncasecmp(k.data(), key.data(), key.size()) == 0) return v;
    return {};
  }
};

std::vector<IniSection> ReadIni(const std::string& path) {
  std::vector<IniSection> sections;
  if (path.empty()) return sections;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    const std::string text = Trim(line);
    if (text.empty() || text[0] == ';' || text[0] == '#') continue;
    if (text.front() == '[') {
      const size_t end = text.find(']');
      sections.push_back({Trim(text.substr(1, end == std::string::npos ? std::string::npos : end - 1)), {}});
      continue;
    }
    const size_t eq = text.find('=');
    if (eq == std::string::npos || sections.empty()) continue;
    sections.back().values.emplace_back(Trim(text.substr(0, eq)), Trim(text.substr(eq + 1)));
  }
  return sections;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool ContainsNoCase(std::string_view text, std::string_view part) {
  for (size_t i = 0; i + part.size() <= text.size(); ++i)
    if (strncasecmp(text.data() + i, part.data(), part.size()) == 0) return true;
  return false;
}

// The server text of a freetds.conf section; empty without a host.
std::string SectionServer(const IniSection& s) {
  const std::string host = s.Get("host");
  if (host.empty()) return {};
  const std::string instance = s.Get("instance");
  if (!instance.empty()) return host + "\\" + instance;
  const std::string port = s.Get("port");
  return port.empty() ? host : host + "," + port;
}

bool IsFreeTdsDriver(const std::string& driver, const std::vector<IniSection>& drivers) {
  if (ContainsNoCase(driver, "tdsodbc") || SameName(driver, "FreeTDS")) return true;
  for (const IniSection& d : drivers)
    if (SameName(d.name, driver)) return ContainsNoCase(d.Get("Driver"), "tdsodbc");
  return false;
}

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::string(v) : fallback;
}

}  // namespace

void ParseBrowseAnswer(std::string_view answer, std::string_view attribute, std::vector<std::string>& target) {
  const size_t eq = answer.find('=');
  if (answer.empty() || eq == std::string_view::npos || eq == 0) return;
  if (answer.substr(0, eq).find(attribute) == std::string_view::npos) return;
  const size_t open = answer.find('{');
  const size_t close = answer.find('}');
  if (open == std::string_view::npos || open == 0 || close == std::string_view::npos || close < open) return;
  std::string_view list = answer.substr(open + 1, close - open - 1);
  for (size_t comma = list.find(','); !list.empty() && comma != std::string_view::npos && comma > 0;
       comma = list.find(',')) {
    std::string name = Trim(list.substr(0, comma));
    if (!name.empty()) target.push_back(std::move(name));
    list.remove_prefix(comma + 1);
  }
  std::string last = Trim(list);
  if (!last.empty()) target.push_back(std::move(last));
}

int CSQLInfoEnumerator::BrowseConnect(const std::string& connectionText, const std::string& attribute,
                                      std::vector<std::string>& target) {
  SQLHENV env = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return 1;
  if (!SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return 1;
  }
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return 1;
  }
  std::vector<SQLWCHAR> in = odbc::Wide(connectionText);
  std::vector<SQLWCHAR> out(kBrowseAnswerUnits + 1, 0);
  SQLSMALLINT length = 0;
  // The return code is not tested: a browse normally answers "need data".
  SQLBrowseConnectW(dbc, in.data(), SQL_NTS, out.data(), static_cast<SQLSMALLINT>(kBrowseAnswerUnits), &length);
  for (SQLWCHAR& c : in) c = 0;
  size_t units = 0;
  while (units < kBrowseAnswerUnits && out[units] != 0) ++units;
  ParseBrowseAnswer(odbc::Narrow(out.data(), units), attribute, target);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return 1;
}

int CSQLInfoEnumerator::ListDatabases(const DriverSettings& drivers, const ConnectionParams& login) {
  auto text = FirstConnectionText(drivers, login);
  if (!text) return 1;
  BrowseConnect(*text, "DATABASE", databaseNames);
  if (!databaseNames.empty()) return 1;
  // The driver does not browse: ask the server.
  AdoHelper ado;
  ado.SetLoginTimeout(drivers.loginTimeout);
  ado.SetQueryTimeout(drivers.queryTimeout);
  bool open = ado.Open(*text, -1);
  WipeText(*text);
  if (!open) {
    auto second = SecondConnectionText(drivers, login);
    open = second && ado.Open(*second, 0);
    if (second) WipeText(*second);
  }
  if (!open) return 1;
  if (ado.OpenRecordset("select name from master.dbo.sysdatabases") < 0) {
    databaseError = ado.lastError();
    if (databaseError.empty()) databaseError = "select name from master.dbo.sysdatabases";
  } else {
    for (; !ado.IsEof(); ado.MoveNext()) {
      std::string name = ReadFieldText(ado, "name");
      if (!name.empty()) databaseNames.push_back(std::move(name));
    }
    if (ado.readFailed()) {
      databaseNames.clear();
      databaseError = ado.lastError();
    }
    ado.CloseRecordset();
  }
  ado.Close();
  return 1;
}

ServerSources ServerSources::FromEnvironment() {
  ServerSources s;
  const std::string home = platform::HomeDirectory();
  const std::string sysDir = EnvOr("ODBCSYSINI", "/etc");
  s.odbcIniFiles.push_back(EnvOr("ODBCINI", home + "/.odbc.ini"));
  s.odbcIniFiles.push_back(sysDir + "/odbc.ini");
  s.odbcInstIni = sysDir + "/" + EnvOr("ODBCINSTINI", "odbcinst.ini");
  const std::string userConf = home + "/.freetds.conf";
  s.freetdsConf = EnvOr("FREETDSCONF", access(userConf.c_str(), R_OK) == 0 ? userConf : "/etc/freetds/freetds.conf");
  return s;
}

std::vector<std::string> ReadConfiguredServers(const ServerSources& sources) {
  const std::vector<IniSection> drivers = ReadIni(sources.odbcInstIni);
  const std::vector<IniSection> conf = ReadIni(sources.freetdsConf);
  // Every entry in order: the data sources, then the freetds.conf servers.
  std::vector<std::string> entries;  // server text, empty when unusable
  for (const std::string& file : sources.odbcIniFiles) {
    for (const IniSection& dsn : ReadIni(file)) {
      if (SameName(dsn.name, "ODBC Data Sources") || SameName(dsn.name, "ODBC") || SameName(dsn.name, "Default"))
        continue;
      std::string server;
      if (IsFreeTdsDriver(dsn.Get("Driver"), drivers)) {
        server = dsn.Get("Server");
        const std::string port = dsn.Get("Port");
        if (!server.empty() && !port.empty()) server += "," + port;
        if (server.empty()) {
          const std::string name = dsn.Get("Servername");
          for (const IniSection& c : conf)
            if (!name.empty() && SameName(c.name, name)) server = SectionServer(c);
        }
      }
      entries.push_back(std::move(server));
    }
  }
  for (const IniSection& c : conf)
    if (!SameName(c.name, "global")) entries.push_back(SectionServer(c));

  std::vector<std::string> names;
  for (size_t i = 0; i < entries.size() && i < static_cast<size_t>(kMaxServerEntries); ++i)
    if (!entries[i].empty()) names.push_back(entries[i]);
  return names;
}

}  // namespace server

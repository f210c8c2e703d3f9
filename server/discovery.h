// Names for the repair dialog's server and database drop-downs.
//
// Servers: the FreeTDS servers named in the files the driver itself reads
// (ReadConfiguredServers): the data sources of the user's and the system's
// odbc.ini whose driver is FreeTDS, then the server sections of freetds.conf.
// At most the first 20 entries of these files are looked at, in file order;
// an entry that names no usable server is skipped and still counts. Only
// when they give no name is the driver asked to browse for servers.
//
// Databases: a driver that answers browse-connect is asked first; the
// FreeTDS driver does not, so the databases are then read by a query on a
// connection of their own.
//
// Browse answers are parsed by ParseBrowseAnswer: the names inside the first
// braces of an answer whose first key holds the attribute asked for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "server/connection_params.h"

namespace server {

inline constexpr size_t kBrowseAnswerUnits = 4824;  // answer buffer, UTF-16 units
inline constexpr int kMaxServerEntries = 20;

// Appends the names of a browse answer to `target` (rules in discovery.cpp).
void ParseBrowseAnswer(std::string_view answer, std::string_view attribute, std::vector<std::string>& target);

class CSQLInfoEnumerator {
 public:
  virtual ~CSQLInfoEnumerator() = default;

  // Browse-connects with the connection text and appends the names the
  // answer gives for `attribute`. Gives 1 in every case.
  int BrowseConnect(const std::string& connectionText, const std::string& attribute, std::vector<std::string>& target);
  // Fills databaseNames for the server and login; gives 1 in every case.
  // When the server was reached but its list could not be read whole (the
  // query failed, the result broke off), databaseNames stays empty and
  // databaseError holds the driver's message.
  int ListDatabases(const DriverSettings& drivers, const ConnectionParams& login);

  std::vector<std::string> serverNames;
  std::vector<std::string> databaseNames;
  std::string databaseError;
};

// The files ReadConfiguredServers reads; empty paths are skipped.
struct ServerSources {
  std::vector<std::string> odbcIniFiles;  // user file first, then the system file
  std::string odbcInstIni;                // names the driver libraries
  std::string freetdsConf;

  // The files the driver manager and FreeTDS read: ODBCINI or ~/.odbc.ini,
  // ODBCSYSINI/odbc.ini or /etc/odbc.ini, ODBCSYSINI/ODBCINSTINI or
  // /etc/odbcinst.ini, FREETDSCONF or ~/.freetds.conf or
  // /etc/freetds/freetds.conf.
  static ServerSources FromEnvironment();
};

// Server texts ("host", "host,port", "host\instance") in entry order.
std::vector<std::string> ReadConfiguredServers(const ServerSources& sources);

}  // namespace server

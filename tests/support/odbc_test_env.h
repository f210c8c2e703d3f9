// ODBC and FreeTDS configuration owned by the tests.
//
// UseTestOdbcConfig() writes a freetds.conf, an odbcinst.ini and an empty
// odbc.ini into a temporary folder and points FreeTDS (FREETDSCONF) and
// unixODBC (ODBCSYSINI, ODBCINI) at them, so that no test reads or changes the
// machine's files in /etc or the user's home. Call it before the first ODBC
// call of the process; later calls return the same folder.
#pragma once

#include <string>

namespace testing_support {

// The folder holding the files.
const std::string& UseTestOdbcConfig();

// The driver libraries as the packages install them (empty when missing).
std::string FreeTdsDriverPath();
std::string SqliteDriverPath();

}  // namespace testing_support

// Text across the ODBC API: SQLWCHAR is one UTF-16 code unit (unixODBC).
// Internal to server/.
#pragma once

#include <sql.h>
#include <sqlucode.h>

#include <string>
#include <string_view>
#include <vector>

namespace server::odbc {

static_assert(sizeof(SQLWCHAR) == 2, "unixODBC with 16-bit SQLWCHAR is required");

// UTF-8 to a zero-terminated UTF-16 buffer.
std::vector<SQLWCHAR> Wide(std::string_view utf8);
// `units` UTF-16 code units to UTF-8.
std::string Narrow(const SQLWCHAR* text, size_t units);

}  // namespace server::odbc

// AdoHelper on the unixODBC API. SQLWCHAR is a UTF-16 code unit here; texts
// cross the API as UTF-16 and are UTF-8 everywhere else.
#include "server/ado_helper.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/text.h"
#include "server/odbc_text.h"

namespace server {

namespace {

using odbc::Narrow;
using odbc::Wide;
using WText = std::vector<SQLWCHAR>;

// Overwrites a buffer that held a secret, in a way the compiler keeps.
template <typename T>
void Wipe(std::vector<T>& buffer) {
  // Writes through a volatile pointer, so the stores count as observable and are not dropped as
  // dead even when the buffer is freed right after.
  volatile T* p = buffer.data();
  for (size_t i = 0; i < buffer.size(); ++i) p[i] = T{};
}
void Wipe(std::string& text) {
  // The same for a string's bytes; clear() then sets its length to zero and leaves the zeroed
  // storage behind.
  volatile char* p = text.data();
  for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
}

// SQL_SUCCESS_WITH_INFO counts as success; its diagnostics are not read here.
bool Ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// The driver's message for a failure on a handle: the first record whose
// state is not a warning (class 01), else the first record.
std::string DiagnosticText(SQLSMALLINT handleType, SQLHANDLE handle) {
  std::string first;
  // Diagnostic records are numbered from 1; the loop ends at the first call that fails, normally
  // SQL_NO_DATA after the last record, or after 49 records.
  for (SQLSMALLINT i = 1; i < 50; ++i) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR message[2048];
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetDiagRecW(handleType, handle, i, state, &native, message,
                                        static_cast<SQLSMALLINT>(std::size(message)), &length);
    if (!Ok(rc)) break;
    // length is the full message length, which can exceed the buffer when the driver truncates; it
    // is clamped to 2047 units (the buffer less its terminator), and a negative length to 0.
    const size_t units = std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(length, 0)), std::size(message) - 1);
    std::string text = Narrow(message, units);
    // SQLSTATE class 01 marks a warning, so a later error outranks a leading warning; with only
    // warnings the first is returned, and with no records the text is empty.
    if (!(state[0] == '0' && state[1] == '1')) return text;
    if (i == 1) first = std::move(text);
  }
  return first;
}

// Days since 30 December 1899 of a civil date (proleptic Gregorian).
int64_t DaysSince1899(int year, unsigned month, unsigned day) {
  // Years are counted from March so 29 February falls at a year's end: 1 January 1970 becomes
  // month 1 of 1969 with day-of-year 306, gives Unix day 0 and returns 25569, while 30 December
  // 1899 returns 0.
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(year - era * 400);
  const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t unixDays = era * 146097 + static_cast<int64_t>(doe) - 719468;
  return unixDays + 25569;
}

// Inverse of DaysSince1899: shifts back to Unix days, then to days from 1 March of year 0, and
// splits them into 400-year eras of 146097 days; 25569 gives 1970-01-01.
void CivilFromDays(int64_t days1899, int& year, unsigned& month, unsigned& day) {
  const int64_t z = days1899 - 25569 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (month <= 2));
}

// units count 1/10000 of a currency unit; the magnitude is taken in unsigned arithmetic, so
// INT64_MIN negates without overflow. 12345 gives "1" plus "12345" minus its first digit, "2345":
// "1.2345"; 15000 gives "1.5", 10000 gives "1", -5000 gives "-0.5".
std::string CurrencyText(int64_t units) {
  const bool negative = units < 0;
  const uint64_t magnitude = negative ? uint64_t{0} - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
  std::string text = std::to_string(magnitude / 10000);
  std::string fraction = std::to_string(10000 + magnitude % 10000).substr(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) text += "." + fraction;
  return negative ? "-" + text : text;
}

// "123.4500" or "-0.5" to units of 1/10000.
int64_t ParseCurrency(const std::string& text) {
  // A minus sign anywhere makes the value negative, other non-digits are skipped, and fraction
  // digits past the fourth are dropped rather than rounded.
  bool negative = false;
  int64_t whole = 0, fraction = 0;
  int fractionDigits = -1;
  for (char c : text) {
    if (c == '-') negative = true;
    else if (c == '.') fractionDigits = 0;
    else if (c >= '0' && c <= '9') {
      if (fractionDigits < 0) whole = whole * 10 + (c - '0');
      else if (fractionDigits < 4) fraction = fraction * 10 + (c - '0'), ++fractionDigits;
    }
  }
  // Pads the fraction to four digits: "123.45" has whole 123 and fraction 45 with 2 digits, so 45
  // becomes 4500 and the result is 1234500; text with no dot keeps fractionDigits at -1 and the
  // fraction at 0.
  for (int i = std::max(fractionDigits, 0); i < 4; ++i) fraction *= 10;
  const int64_t units = whole * 10000 + fraction;
  return negative ? -units : units;
}

}  // namespace

namespace odbc {

// Converts through UTF-16LE bytes and rebuilds each code unit low byte first; the vector holds one
// extra zero unit as a terminator, so size() - 1 is the length in units, and a trailing odd byte
// is ignored.
std::vector<SQLWCHAR> Wide(std::string_view utf8) {
  const std::vector<uint8_t> bytes = platform::Utf8ToUtf16Le(utf8);
  std::vector<SQLWCHAR> out(bytes.size() / 2 + 1, 0);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) out[i / 2] = static_cast<SQLWCHAR>(bytes[i] | (bytes[i + 1] << 8));
  return out;
}

// Inverse of Wide for exactly units code units, so no terminator is needed.
std::string Narrow(const SQLWCHAR* text, size_t units) {
  std::vector<uint8_t> bytes;
  bytes.reserve(units * 2);
  for (size_t i = 0; i < units; ++i) {
    bytes.push_back(static_cast<uint8_t>(text[i]));
    bytes.push_back(static_cast<uint8_t>(text[i] >> 8));
  }
  return platform::Utf16LeToUtf8(bytes);
}

}  // namespace odbc

std::string VariantToText(const Variant& value) {
  char buffer[128];
  switch (value.type) {
    case VarType::I2:
    case VarType::I4:
    case VarType::Bool:
    case VarType::UI1:
      // Small integers and booleans print in decimal; a true bit prints as -1 (see FetchRow).
      return std::to_string(value.integer);
    case VarType::R4:
    case VarType::R8:
      // %f always gives six decimals, so 1.5 becomes "1.500000".
      std::snprintf(buffer, sizeof buffer, "%f", value.real);
      return buffer;
    case VarType::Cy:
      return CurrencyText(value.integer);
    case VarType::Date: {
      // Only whole days are shown; the time of day in the fraction is dropped.
      const double whole = std::trunc(value.real);
      // The negated test also rejects NaN; dates more than about 8200 years from the epoch give
      // empty text, which also keeps the year within int.
      if (!(std::fabs(whole) < 3e6)) return {};
      int year = 0;
      unsigned month = 0, day = 0;
      const auto days = static_cast<int64_t>(whole);
      CivilFromDays(days, year, month, day);
      std::tm tm{};
      tm.tm_year = year - 1900;
      tm.tm_mon = static_cast<int>(month) - 1;
      tm.tm_mday = static_cast<int>(day);
      // tm_wday counts from Sunday = 0, so day 0 maps to 6; adding 7 after % keeps negative days
      // in range: -1 gives (-1 + 13) % 7 = 5, a Friday.
      tm.tm_wday = static_cast<int>(((days % 7) + 7 + 6) % 7);  // 30 Dec 1899 was a Saturday
      // %A and %B take weekday and month names from the current C locale; strftime returns 0 when
      // the text does not fit, which gives an empty string.
      const size_t n = std::strftime(buffer, sizeof buffer, "%A,%B%d,%Y", &tm);
      return std::string(buffer, n);
    }
    case VarType::BStr:
      return value.text;
    default:
      return {};
  }
}

// env_ stays null if the environment cannot be allocated or set to ODBC 3 behaviour; Open then
// fails with its own message.
AdoHelper::AdoHelper() {
  SQLHENV env = SQL_NULL_HENV;
  if (Ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
    if (Ok(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
      env_ = env;
    } else {
      SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
  }
}

AdoHelper::~AdoHelper() {
  // Close comes first because the connection handle belongs to the environment and must be freed
  // before it.
  Close();
  if (env_ != nullptr) SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

// The connection text, which can hold a password, is taken by value, so this copy and its UTF-16
// form can be wiped on every path; options is not used.
bool AdoHelper::Open(std::string connectionText, int32_t /*options*/) {
  Close();
  lastError_.clear();
  WText wide = Wide(connectionText);
  Wipe(connectionText);
  if (env_ == nullptr) {
    Wipe(wide);
    lastError_ = "ODBC environment not available";
    return false;
  }
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!Ok(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc))) {
    Wipe(wide);
    lastError_ = DiagnosticText(SQL_HANDLE_ENV, env_);
    return false;
  }
  // Both the login and the connection timeout use loginTimeout_; if a driver rejects either
  // attribute, it still connects with its default.
  SQLSetConnectAttrW(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(loginTimeout_)), 0);
  SQLSetConnectAttrW(dbc, SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(loginTimeout_)), 0);
  // With SQL_DRIVER_NOPROMPT a missing or bad attribute fails instead of opening a driver dialog;
  // no window handle is given.
  const SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, wide.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  Wipe(wide);
  if (!Ok(rc)) {
    lastError_ = DiagnosticText(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    return false;
  }
  dbc_ = dbc;
  // connected_ is set only after a successful connect, so Close disconnects only a live link and
  // RunStatement refuses until then.
  connected_ = 1;
  return true;
}

void AdoHelper::Close() {
  CloseRecordset();
  if (dbc_ != nullptr) {
    // A handle whose connect failed is freed without SQLDisconnect.
    if (connected_ != 0) SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    dbc_ = nullptr;
  }
  connected_ = 0;
}

void AdoHelper::FreeStatement() {
  void* stmt;
  {
    // The handle is taken out under the lock and freed after it, so Cancel on another thread sees
    // either a live handle or null, never one being freed.
    std::lock_guard lock(stmtMutex_);
    stmt = stmt_;
    stmt_ = nullptr;
  }
  if (stmt != nullptr) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  }
}

void AdoHelper::Cancel() {
  std::lock_guard lock(stmtMutex_);
  // Holding the lock across SQLCancel keeps FreeStatement from freeing the handle in the middle of
  // the call.
  if (stmt_ != nullptr) SQLCancel(stmt_);
}

bool AdoHelper::linkBroken() const {
  // Not connected, or a driver that cannot answer, counts as not broken; only a driver that
  // reports the connection dead gives true.
  if (connected_ == 0 || dbc_ == nullptr) return false;
  SQLUINTEGER dead = SQL_CD_FALSE;
  if (!Ok(SQLGetConnectAttrW(dbc_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr))) return false;
  return dead == SQL_CD_TRUE;
}

// Allocates the statement, binds the parameters and executes. Gives 1 (the
// statement handle is stmt_), or -1 with lastError_ set and nothing left.
int AdoHelper::RunStatement(const std::string& sql, std::span<const SqlParam> params) {
  lastError_.clear();
  if (connected_ == 0) {
    lastError_ = "not connected";
    return -1;
  }
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (!Ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt))) {
    lastError_ = DiagnosticText(SQL_HANDLE_DBC, dbc_);
    return -1;
  }
  {
    std::lock_guard lock(stmtMutex_);
    // Published before binding and execution, so Cancel can interrupt a long execution.
    stmt_ = stmt;
  }
  // A value of zero or below keeps the driver's default timeout.
  if (queryTimeout_ > 0)
    SQLSetStmtAttrW(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(queryTimeout_)), 0);
  // The bound buffers must live until the statement has been executed.
  std::vector<WText> texts;
  std::vector<SQLBIGINT> integers(params.size());
  std::vector<SQLLEN> indicators(params.size());
  // Reserving keeps push_back from reallocating the outer vector while earlier parameters are
  // already bound to its elements.
  texts.reserve(params.size());
  for (size_t i = 0; i < params.size(); ++i) {
    const auto number = static_cast<SQLUSMALLINT>(i + 1);
    SQLRETURN rc;
    if (params[i].kind == SqlParam::Kind::Integer) {
      integers[i] = params[i].integer;
      indicators[i] = 0;
      rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &integers[i], 0,
                            &indicators[i]);
    } else {
      texts.push_back(Wide(params[i].text));
      WText& t = texts.back();
      // t holds a terminator, so chars is the text length in units and the indicator is in bytes:
      // "abc" gives chars 3, indicator 6 and a buffer length of 8. The column size is at least 1,
      // so an empty text still binds, with indicator 0.
      const SQLULEN chars = t.size() - 1;
      indicators[i] = static_cast<SQLLEN>(chars * sizeof(SQLWCHAR));
      rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, std::max<SQLULEN>(chars, 1), 0,
                            t.data(), static_cast<SQLLEN>(t.size() * sizeof(SQLWCHAR)), &indicators[i]);
    }
    if (!Ok(rc)) {
      lastError_ = DiagnosticText(SQL_HANDLE_STMT, stmt);
      FreeStatement();
      return -1;
    }
  }
  WText wide = Wide(sql);
  const SQLRETURN rc = SQLExecDirectW(stmt, wide.data(), SQL_NTS);
  // SQL_NO_DATA is accepted, as a searched update or delete that touched no rows returns it.
  if (!Ok(rc) && rc != SQL_NO_DATA) {
    lastError_ = DiagnosticText(SQL_HANDLE_STMT, stmt);
    FreeStatement();
    return -1;
  }
  return 1;
}

int AdoHelper::OpenRecordset(const std::string& sql, std::span<const SqlParam> params) {
  CloseRecordset();
  if (RunStatement(sql, params) < 0) return -1;
  SQLHSTMT stmt = stmt_;
  // Statements before the query that give no rows ("use", "set") are passed.
  SQLSMALLINT count = 0;
  // Stops at the first result that has columns, or with count 0 when the batch ends without one.
  for (;;) {
    if (!Ok(SQLNumResultCols(stmt, &count))) {
      lastError_ = DiagnosticText(SQL_HANDLE_STMT, stmt);
      FreeStatement();
      return -1;
    }
    if (count > 0) break;
    const SQLRETURN rc = SQLMoreResults(stmt);
    if (rc == SQL_NO_DATA) break;
    if (!Ok(rc)) {
      lastError_ = DiagnosticText(SQL_HANDLE_STMT, stmt);
      FreeStatement();
      return -1;
    }
  }
  for (SQLSMALLINT i = 1; i <= count; ++i) {
    SQLWCHAR name[512];
    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLDescribeColW(stmt, static_cast<SQLUSMALLINT>(i), name, static_cast<SQLSMALLINT>(std::size(name)), &nameLength, &type,
                    &size, &digits, &nullable);
    Column c;
    // The name length is clamped as in DiagnosticText.
    c.name = Narrow(name, std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(nameLength, 0)), std::size(name) - 1));
    c.sqlType = type;
    // money and smallmoney arrive as decimal types; their type name marks them, so FetchRow reads
    // them as currency.
    if (type == SQL_DECIMAL || type == SQL_NUMERIC) {
      char typeName[64] = {};
      SQLSMALLINT length = 0;
      SQLColAttribute(stmt, static_cast<SQLUSMALLINT>(i), SQL_DESC_TYPE_NAME, typeName, sizeof typeName, &length, nullptr);
      c.money = strcasecmp(typeName, "money") == 0 || strcasecmp(typeName, "smallmoney") == 0;
    }
    columns_.push_back(std::move(c));
  }
  // The first row is fetched here, so after a successful open row_ already holds the current
  // record; eof_ is also true when no result had columns or the first fetch failed, and
  // readFailed_ tells these cases apart.
  eof_ = count == 0 || !FetchRow();
  return 1;
}

void AdoHelper::CloseRecordset() {
  FreeStatement();
  columns_.clear();
  row_.clear();
  eof_ = true;
  readFailed_ = false;
}

void AdoHelper::MoveNext() {
  // At the end the call does nothing, and row_ keeps its blanked values.
  if (eof_) return;
  eof_ = !FetchRow();
}

bool AdoHelper::EndOfRowsClean() {
  // Reads past the remaining results of the batch; an error in a later statement shows up only
  // here, so a clean end needs SQL_NO_DATA.
  SQLHSTMT stmt = stmt_;
  for (;;) {
    const SQLRETURN rc = SQLMoreResults(stmt);
    if (rc == SQL_NO_DATA) return true;
    if (!Ok(rc)) {
      lastError_ = DiagnosticText(SQL_HANDLE_STMT, stmt);
      return false;
    }
  }
}

// Fetches the next row into row_; false at the end or on an error (then
// readFailed_ is set).
bool AdoHelper::FetchRow() {
  SQLHSTMT stmt = stmt_;
  // Blanks the row first, so a fetch that ends or fails never leaves values of the previous row.
  row_.assign(columns_.size(), Variant{});
  if (stmt == nullptr) return false;
  const SQLRETURN rc = SQLFetch(stmt);
  if (rc == SQL_NO_DATA) {
    // The rows ran out; readFailed_ is set only if draining the rest of the batch hits an error.
    readFailed_ = !EndOfRowsClean();
    return false;
  }
  if (!Ok(rc)) {
    lastError_ = DiagnosticText(SQL_HANDLE_STMT, stmt);
    // Some drivers say nothing more; the row was not read all the same.
    if (lastError_.empty()) lastError_ = "fetch failed";
    readFailed_ = true;
    return false;
  }
  for (size_t i = 0; i < columns_.size(); ++i) {
    const auto number = static_cast<SQLUSMALLINT>(i + 1);
    Variant& v = row_[i];
    SQLLEN indicator = 0;
    SQLRETURN got = SQL_ERROR;
    switch (columns_[i].sqlType) {
      case SQL_SMALLINT: {
        SQLSMALLINT x = 0;
        got = SQLGetData(stmt, number, SQL_C_SSHORT, &x, 0, &indicator);
        v = {VarType::I2, x, 0, {}};
        break;
      }
      case SQL_INTEGER: {
        SQLINTEGER x = 0;
        got = SQLGetData(stmt, number, SQL_C_SLONG, &x, 0, &indicator);
        v = {VarType::I4, x, 0, {}};
        break;
      }
      case SQL_TINYINT: {
        SQLCHAR x = 0;
        got = SQLGetData(stmt, number, SQL_C_UTINYINT, &x, 0, &indicator);
        v = {VarType::UI1, x, 0, {}};
        break;
      }
      case SQL_BIGINT: {
        SQLBIGINT x = 0;
        got = SQLGetData(stmt, number, SQL_C_SBIGINT, &x, 0, &indicator);
        v = {VarType::I8, x, 0, {}};
        break;
      }
      case SQL_BIT: {
        SQLCHAR x = 0;
        got = SQLGetData(stmt, number, SQL_C_BIT, &x, 0, &indicator);
        // True is stored as -1, all bits set, as in a VARIANT boolean.
        v = {VarType::Bool, x != 0 ? -1 : 0, 0, {}};
        break;
      }
      case SQL_REAL: {
        SQLREAL x = 0;
        got = SQLGetData(stmt, number, SQL_C_FLOAT, &x, 0, &indicator);
        v = {VarType::R4, 0, x, {}};
        break;
      }
      case SQL_FLOAT:
      case SQL_DOUBLE: {
        SQLDOUBLE x = 0;
        got = SQLGetData(stmt, number, SQL_C_DOUBLE, &x, 0, &indicator);
        v = {VarType::R8, 0, x, {}};
        break;
      }
      case SQL_TYPE_DATE:
      case SQL_TYPE_TIMESTAMP:
      case SQL_DATETIME: {
        SQL_TIMESTAMP_STRUCT t{};
        got = SQLGetData(stmt, number, SQL_C_TYPE_TIMESTAMP, &t, sizeof t, &indicator);
        const int64_t days = DaysSince1899(t.year, t.month, t.day);
        // Whole seconds are kept and fractions of a second dropped; 1970-01-01 12:00:00 gives
        // 25569.5.
        const double fraction = (t.hour * 3600.0 + t.minute * 60.0 + t.second) / 86400.0;
        // Before 1899-12-30 the time is subtracted, so the magnitude of the fractional part is
        // still the time of day: day -1 at 06:00 gives -1.25.
        v = {VarType::Date, 0, days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction, {}};
        break;
      }
      case SQL_DECIMAL:
      case SQL_NUMERIC: {
        char text[80] = {};
        // The driver's text form of the number, at most 79 characters plus the terminator.
        got = SQLGetData(stmt, number, SQL_C_CHAR, text, sizeof text, &indicator);
        if (columns_[i].money) v = {VarType::Cy, ParseCurrency(text), 0, {}};
        else v = {VarType::Decimal, 0, 0, text};
        break;
      }
      case SQL_CHAR:
      case SQL_VARCHAR:
      case SQL_LONGVARCHAR:
      case SQL_WCHAR:
      case SQL_WVARCHAR:
      case SQL_WLONGVARCHAR: {
        // Read in pieces; each piece but the last fills the buffer up to its
        // terminator.
        std::vector<SQLWCHAR> all;
        SQLWCHAR piece[1024];
        for (;;) {
          // SQL_SUCCESS_WITH_INFO means the piece was truncated and more follows; indicator gives
          // the bytes still left, or SQL_NO_TOTAL. A 3000-unit text arrives as 1023, then 1023,
          // then 954 units with SQL_SUCCESS.
          got = SQLGetData(stmt, number, SQL_C_WCHAR, piece, sizeof piece, &indicator);
          if (got == SQL_NO_DATA || !Ok(got) || indicator == SQL_NULL_DATA) break;
          const size_t capacity = std::size(piece) - 1;
          const size_t units = indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) / sizeof(SQLWCHAR) > capacity
                                   ? capacity
                                   : static_cast<size_t>(indicator) / sizeof(SQLWCHAR);
          all.insert(all.end(), piece, piece + units);
          if (got == SQL_SUCCESS) break;
        }
        // SQL_NO_DATA means every piece was already read.
        if (got == SQL_NO_DATA) got = SQL_SUCCESS;
        v = {VarType::BStr, 0, 0, Narrow(all.data(), all.size())};
        break;
      }
      default:
        v = {VarType::Other, 0, 0, {}};
        // continue skips the NULL and error checks below; columns of other types are never read.
        continue;
    }
    // A NULL read without error becomes VarType::Null whatever the column type.
    if (Ok(got) && indicator == SQL_NULL_DATA) {
      v = {VarType::Null, 0, 0, {}};
    } else if (!Ok(got)) {
      // A value that cannot be read leaves the row, and the result, short.
      lastError_ = DiagnosticText(SQL_HANDLE_STMT, stmt);
      if (lastError_.empty()) lastError_ = "reading a value failed";
      readFailed_ = true;
      return false;
    }
  }
  return true;
}

int AdoHelper::Execute(const std::string& sql, std::string& errorText, std::span<const SqlParam> params) {
  CloseRecordset();
  if (RunStatement(sql, params) < 0) {
    // errorText receives a copy of lastError_ on each failure.
    errorText = lastError_;
    return -1;
  }
  // Every result of the batch is read: a later statement's error surfaces
  // only here.
  SQLHSTMT stmt = stmt_;
  for (;;) {
    const SQLRETURN rc = SQLMoreResults(stmt);
    if (rc == SQL_NO_DATA) break;
    if (!Ok(rc)) {
      lastError_ = DiagnosticText(SQL_HANDLE_STMT, stmt);
      errorText = lastError_;
      FreeStatement();
      return -1;
    }
  }
  // Every path frees the statement, so Execute never leaves a recordset open.
  FreeStatement();
  return 1;
}

std::string ReadFieldText(const AdoHelper& ado, std::string_view field) {
  // The holder value comes back unchanged when the field is missing or NULL, and is then formatted
  // as it is.
  Variant value = Variant::Holder();
  ado.GetFieldValue(field, value);
  return VariantToText(value);
}

int AdoHelper::GetFieldValue(std::string_view field, Variant& value) const {
  // Names match case-insensitively over their full length, and with duplicate names the first one
  // wins; the loop is also bounded by row_, which is empty until the first fetch.
  for (size_t i = 0; i < columns_.size() && i < row_.size(); ++i) {
    if (columns_[i].name.size() != field.size() ||
        strncasecmp(columns_[i].name.data(), field.data(), field.size()) != 0)
      continue;
    // NULL returns 0 like a missing field and leaves value as it was.
    if (row_[i].type == VarType::Null) return 0;
    value = row_[i];
    return 1;
  }
  return 0;
}

}  // namespace server

// AdoHelper: the one connection through which the program talks to a live
// SQL Server, with its current result set.
//
// It sits on the ODBC API of unixODBC (wide-character calls, UTF-16), in
// practice with the FreeTDS driver. Every operation keeps the return values
// the callers rely on: Open gives true/false, OpenRecordset and Execute 1 or
// -1, GetFieldValue 1 or 0 (NULL). Nothing here sends a status line; callers
// report, with lastError() where they need the driver's message.
//
// States:
//   Closed  connected() false: at start, after Close, after a failed Open.
//   Open    connected() true; a result set may be current (OpenRecordset up
//           to CloseRecordset, the next OpenRecordset or Close).
// Open closes an open connection first; Close and the destructor close the
// result set and disconnect before the handles are freed.
//
// Threads: the operations are used by one worker at a time (the caller keeps
// jobs apart); a connection made on one thread is used by later workers on
// other threads. Cancel may be called from any thread while an operation
// runs: it cancels the statement being executed or read.
//
// Connection texts carry the password: Open wipes its own copies of the text
// once the driver has it. It is never stored, logged or returned.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace server {

// The type codes of a value, numbered as the platform's VARIANT types.
enum class VarType : uint16_t {
  Empty = 0,
  Null = 1,
  I2 = 2,
  I4 = 3,
  R4 = 4,
  R8 = 5,
  Cy = 6,
  Date = 7,
  BStr = 8,
  Bool = 11,
  Decimal = 14,
  UI1 = 17,
  I8 = 20,
  Int = 22,
  Other = 0xFFFF,  // a type this layer does not convert (binary, guid, ...)
};

struct Variant {
  VarType type = VarType::Empty;
  int64_t integer = 0;  // I2, I4, I8, UI1; Bool (-1 true, 0 false); Cy in 1/10000
  double real = 0;      // R4, R8; Date as days since 30 December 1899
  std::string text;     // BStr (UTF-8)

  static Variant Int32(int32_t v) { return {VarType::I4, v, 0, {}}; }
  // The holder a field is read into: the integer 0 of a type that converts
  // to the empty text, so that a NULL field (which leaves the holder alone)
  // reads as "".
  static Variant Holder() { return {VarType::Int, 0, 0, {}}; }
};

// The value as text: integers in decimal, reals "%f", a date as
// "%A,%B%d,%Y", a string as it is; Empty, Null and every other type give "".
std::string VariantToText(const Variant& value);

// A value bound to a "?" marker of a statement.
struct SqlParam {
  enum class Kind { Text, Integer } kind = Kind::Text;
  std::string text;  // UTF-8
  int64_t integer = 0;

  static SqlParam Text(std::string v) { return {Kind::Text, std::move(v), 0}; }
  static SqlParam Integer(int64_t v) { return {Kind::Integer, {}, v}; }
};

class AdoHelper;
// The reading pattern of every query: the named field of the current row as
// text, "" when it is NULL or missing.
std::string ReadFieldText(const AdoHelper& ado, std::string_view field);

class AdoHelper {
 public:
  AdoHelper();
  ~AdoHelper();
  AdoHelper(const AdoHelper&) = delete;
  AdoHelper& operator=(const AdoHelper&) = delete;

  // Connects with an ODBC connection text. `options` is kept for the callers'
  // sake (-1 or 0) and changes nothing here. An open connection is closed
  // first. Fails within the login timeout when the server does not answer.
  [[nodiscard]] bool Open(std::string connectionText, int32_t options);
  void Close();
  bool connected() const { return connected_ != 0; }

  // Runs a query and stands on the first row of its first result set (or at
  // its end). 1, or -1 on failure. The previous result set is closed first.
  int OpenRecordset(const std::string& sql, std::span<const SqlParam> params = {});
  void CloseRecordset();
  // The current result set's end test and step. A failed step ends the
  // result set and leaves the driver's message in lastError().
  bool IsEof() const { return eof_; }
  void MoveNext();
  // True when the current result set ended by an error (a failed fetch, a
  // broken or timed-out connection, an error the server sent after the
  // rows) rather than after its last row: what was read of it is not all.
  // The driver's message is in lastError(). Cleared by the next query.
  bool readFailed() const { return readFailed_; }

  // Runs a statement or batch and reads every result it gives: an error in
  // any statement of the batch gives -1 with the driver's message in
  // errorText; success gives 1 and leaves errorText alone.
  int Execute(const std::string& sql, std::string& errorText, std::span<const SqlParam> params = {});

  // The named field of the current row (names compared without regard to
  // ASCII case): 1 with the value, or 0 when it is NULL or no such field
  // exists (the value is then left alone).
  int GetFieldValue(std::string_view field, Variant& value) const;

  // Cancels the statement that is running or being read; any thread.
  void Cancel();
  // True when the connection is open but no longer usable: it dropped, or a
  // cancel was not acknowledged by the server (the driver then gives it up).
  bool linkBroken() const;

  void SetLoginTimeout(int seconds) { loginTimeout_ = seconds; }
  // Seconds a statement may take before it is cancelled and fails with the
  // driver's timeout message; 0 = no limit. A server that does not
  // acknowledge the cancel gets the same time again, after which the
  // connection is given up (linkBroken()).
  void SetQueryTimeout(int seconds) { queryTimeout_ = seconds; }
  // The driver's message of the last failure of Open, OpenRecordset,
  // MoveNext or Execute.
  const std::string& lastError() const { return lastError_; }

 private:
  struct Column {
    std::string name;
    int16_t sqlType = 0;
    bool money = false;
  };

  bool FetchRow();
  // At the end of the rows: reads the results that follow, so that an error
  // sent after the rows is not lost; false (message kept) when one came.
  bool EndOfRowsClean();
  void FreeStatement();
  int RunStatement(const std::string& sql, std::span<const SqlParam> params);

  void* env_ = nullptr;   // SQLHENV
  void* dbc_ = nullptr;   // SQLHDBC
  void* stmt_ = nullptr;  // SQLHSTMT of the running statement or result set
  mutable std::mutex stmtMutex_;  // guards stmt_ against Cancel from another thread
  int32_t connected_ = 0;
  int loginTimeout_ = 15;
  int queryTimeout_ = 0;
  std::string lastError_;

  std::vector<Column> columns_;
  std::vector<Variant> row_;
  bool eof_ = true;
  bool readFailed_ = false;
};

}  // namespace server

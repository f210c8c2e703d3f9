// A scripted SQL Server stand-in for tests: it speaks enough of the TDS 7.4
// protocol for the FreeTDS driver to log in, run batches and remote procedure
// calls, read result sets and errors, and cancel.
//
// It listens on 127.0.0.1 on a free port chosen by the system, serves every
// connection on a thread of its own and records every request it receives.
// Tests script replies by a piece of the request text; a request that no
// script matches gets an empty success (one DONE token).
//
// What it answers:
//   PRELOGIN  version 15.0, encryption not supported (the login is in clear)
//   LOGIN7    accepted when no login is set or user and password match,
//             otherwise refused with error 18456
//   SQL batch the first script whose `match` occurs in the text, else DONE
//   RPC       sp_executesql: recorded as its statement text followed by the
//             parameter values ("... where a=@P1 | value, value"), then
//             matched like a batch
//   ATTENTION acknowledged with DONE(ATTN) after a reply held for it
// Scripted faults (Reply::fault): a reply that never comes and an attention
// left unacknowledged (a server that stopped answering); a result cut after
// some rows by a closed connection, or by a message that claims to be
// complete and is not (the driver waits for the rest).
//
// Threads: the tests call every member from their own thread; the server
// threads share the scripts and the record under one mutex.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace testing_support {

class TdsResponder {
 public:
  enum class ColType { Int, SmallInt, TinyInt, Bit, NVarChar };
  struct Column {
    std::string name;
    ColType type = ColType::Int;
  };
  // NULL, an integer (Int, SmallInt, TinyInt, Bit) or UTF-8 text (NVarChar).
  using Cell = std::optional<std::variant<int64_t, std::string>>;

  // One result of a reply: a result set, an error, or a plain count.
  struct Result {
    std::vector<Column> columns;           // a result set when not empty
    std::vector<std::vector<Cell>> rows;
    int32_t errorNumber = 0;               // an error when not 0
    std::string errorText;
    int64_t rowCount = 0;                  // DONE count of a plain result
  };
  static Result Rows(std::vector<Column> columns, std::vector<std::vector<Cell>> rows);
  static Result Error(int32_t number, std::string text);
  static Result Done(int64_t rowCount = 0);

  enum class Fault {
    None,
    // Nothing is sent; an attention is read and not acknowledged.
    Stall,
    // The first result set's columns and rowsBeforeFault rows, in a packet
    // that says more follow; then the connection is closed.
    DropMidResult,
    // The same rows in a packet marked as the last of the message, without
    // the DONE that ends it; then nothing, as for Stall.
    StallMidResult,
  };

  struct Reply {
    std::vector<Result> results;
    // Holds the reply back until the client sends an attention (a cancel);
    // then only the attention is acknowledged.
    bool waitForAttention = false;
    // Sent only after this long (a slow server).
    std::chrono::milliseconds delay{0};
    Fault fault = Fault::None;
    // DropMidResult, StallMidResult: the rows of the first result set sent
    // before the break.
    int rowsBeforeFault = 0;
  };

  // A reply with a fault; for the mid-result faults `results` holds the
  // result set that breaks off after `rowsBeforeFault` rows.
  static Reply Faulty(Fault fault, std::vector<Result> results = {}, int rowsBeforeFault = 0) {
    Reply r{std::move(results)};
    r.fault = fault;
    r.rowsBeforeFault = rowsBeforeFault;
    return r;
  }

  TdsResponder();
  ~TdsResponder();
  TdsResponder(const TdsResponder&) = delete;
  TdsResponder& operator=(const TdsResponder&) = delete;

  uint16_t port() const { return port_; }
  // "127.0.0.1,PORT", the server text for a connection string.
  std::string ServerText() const;

  // Scripts: the first script (in the order given) whose `match` occurs in a
  // request answers it; `times` < 0 answers every time, else that many times.
  void Script(std::string match, Reply reply, int times = -1);
  void Script(std::string match, std::vector<Result> results, int times = -1) {
    Script(std::move(match), Reply{std::move(results), false}, times);
  }
  // A script that is asked before every script given so far.
  void ScriptFirst(std::string match, Reply reply, int times = -1);
  // Accepts only this login from now on (SQL Server authentication).
  void RequireLogin(std::string user, std::string password);
  // Refuses every login.
  void RefuseLogins();

  // Requests received since the start or the last ClearRequests, in order.
  std::vector<std::string> Requests() const;
  // The requests without those the driver sends by itself at login.
  std::vector<std::string> Statements() const;
  void ClearRequests();
  // Logins received: "user/password/database".
  std::vector<std::string> Logins() const;
  // Waits until `count` requests are held for an attention (true) or the
  // time is up (false).
  bool WaitForHeld(int count, std::chrono::milliseconds limit = std::chrono::seconds(20));
  int connectionsServed() const { return connections_.load(); }

 private:
  struct ScriptEntry {
    std::string match;
    Reply reply;
    int times = -1;
  };
  struct Connection;

  void AcceptLoop();
  void Serve(int socket);
  std::optional<Reply> FindReply(const std::string& request);

  int listenSocket_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread acceptThread_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ScriptEntry> scripts_;
  std::vector<std::string> requests_;
  std::vector<std::string> logins_;
  std::optional<std::pair<std::string, std::string>> requiredLogin_;
  bool refuseAll_ = false;
  int held_ = 0;
  std::vector<int> clientSockets_;
  std::vector<std::thread> clientThreads_;
};

}  // namespace testing_support

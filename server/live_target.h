// The program's one live-server connection and the preparation of a target
// database on it.
//
// Preparing a target (ConnectAndCreateDatabase) connects, creates the
// database when it is missing, reads its recovery model, switches it to
// SIMPLE with QUOTED_IDENTIFIER on, makes it current and switches off the
// constraint checks and triggers of all its tables. What was changed is kept
// in LiveConnection::target and said in information lines; RestoreDatabase
// puts the recovery model read before and the checks back and closes the
// connection. The system databases are never prepared.
//
// Every line goes through the task context's status channel as an
// information line, failures included; a failed statement's line carries the
// driver's message.
//
// Threads: the operations run on a worker of the repair dialog. The
// connection serves one repair dialog at a time: a dialog claims it for its
// jobs and releases it when it closes.
#pragma once

#include <mutex>
#include <string>

#include "server/ado_helper.h"
#include "server/connection_params.h"

namespace engine {
class CTaskContext;
}

namespace server {

// What the last preparation changed on the server.
struct TargetState {
  std::string database;       // the prepared database; empty when nothing is to be restored
  std::string recoveryModel;  // its model before ("FULL", "BULK_LOGGED", "SIMPLE"); empty when unknown
  bool checksDisabled = false;
};

class LiveConnection {
 public:
  AdoHelper ado;
  DriverSettings drivers;
  TargetState target;

  // One owner at a time; Claim by the current owner succeeds again.
  bool Claim(const void* owner);
  void Release(const void* owner);

 private:
  std::mutex mutex_;
  const void* owner_ = nullptr;
};

// Results of ConnectAndCreateDatabase.
inline constexpr int kConnected = 1;
inline constexpr int kNotConnected = 0;
inline constexpr int kTargetRefused = -1;  // refused before connecting; a line says why

// Connects with the login and prepares its database. kConnected when a
// connection was made (whatever happened to the statements after it),
// kNotConnected when none could be made (the driver's message is in
// live.ado.lastError()), kTargetRefused for a system database or a value
// that cannot be used. A target prepared before is restored first.
int ConnectAndCreateDatabase(engine::CTaskContext& task, LiveConnection& live, ConnectionParams login);

// "USE" the database and switch off the checks and triggers of all its
// tables: 1, or 0 at the first failing statement (its message in error).
int DisableChecks(AdoHelper& ado, const std::string& database, std::string& error);
// Switch them on again in the current database: 1, or 0 (message in error).
int EnableChecks(AdoHelper& ado, std::string& error);

// Puts back what the last preparation changed and closes the connection: 1,
// or 0 when the checks could not be switched on (the connection then stays
// open). 1 at once when not connected.
int RestoreDatabase(engine::CTaskContext& task, LiveConnection& live);

}  // namespace server

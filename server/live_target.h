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
// The restore must reach the server also after the connection broke (a
// dropped link, a statement that timed out and whose cancel the server did
// not acknowledge): the connection text of the preparation is kept while its
// target stands, and the restore connects again with it, once. What it
// cannot give back it names in an error line.
//
// Every line goes through the task context's status channel; the
// preparation's lines are information lines, failures included, and a
// failed restore is an error line. A failed statement's line carries the
// driver's message. Every statement has the query timeout of the settings.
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

// What the last preparation changed on the server and is still to be given
// back.
struct TargetState {
  std::string database;       // the prepared database; empty when nothing is to be restored
  std::string recoveryModel;  // its model before ("FULL", "BULK_LOGGED", "SIMPLE"); empty when unknown
  bool recoveryPending = false;  // the model before is to be put back (it was not SIMPLE, or is unknown: FULL)
  bool checksDisabled = false;   // the checks and triggers are to be switched on again
};

class LiveConnection {
 public:
  LiveConnection() = default;
  ~LiveConnection();
  LiveConnection(const LiveConnection&) = delete;
  LiveConnection& operator=(const LiveConnection&) = delete;

  AdoHelper ado;
  DriverSettings drivers;
  TargetState target;

  // One owner at a time; Claim by the current owner succeeds again.
  bool Claim(const void* owner);
  void Release(const void* owner);

  // Keeps the connection text (with the password) of the prepared target's
  // connection, in memory only, until ForgetTarget.
  void KeepRestoreLogin(std::string connectionText);
  // Closes the connection and opens it again with the kept text; false
  // when none is kept or the server refuses (the message in
  // ado.lastError()).
  bool Reconnect();
  // Empties the target and wipes the kept connection text.
  void ForgetTarget();

 private:
  std::mutex mutex_;
  const void* owner_ = nullptr;
  std::string restoreLogin_;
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

// Closes the task's work file kxd.dbg when it is open. Not while another
// job may use the task's work files.
void CloseExportLog(engine::CTaskContext& task);

// Puts back what the last preparation changed and closes the connection:
// 1, or 0 when something could not be given back (each such failure is an
// error line naming what stays changed; the target is kept, so that a later
// restore tries again, and the connection stays open when it is usable).
// Over a fresh connection when the old one is closed or broken. 1 at once
// when nothing is to be restored. Does not touch kxd.dbg.
int RestoreTarget(engine::CTaskContext& task, LiveConnection& live);

// CloseExportLog, then RestoreTarget.
int RestoreDatabase(engine::CTaskContext& task, LiveConnection& live);

}  // namespace server

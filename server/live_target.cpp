#include "server/live_target.h"

#include <strings.h>

#include <array>
#include <vector>

#include "engine/task_context.h"
#include "server/server_texts.h"

namespace server {

namespace {

using texts::Fill;
using texts::WithDriverMessage;

constexpr std::array<const char*, 4> kSystemDatabases = {"master", "model", "msdb", "tempdb"};
constexpr std::array<const char*, 3> kRecoveryModels = {"FULL", "BULK_LOGGED", "SIMPLE"};
constexpr std::array<const char*, 2> kEnableStatements = {
    "EXEC sp_MSForEachTable 'Alter TABLE ? CHECK CONSTRAINT ALL'",
    "EXEC sp_MSForEachTable 'Alter TABLE ? ENABLE TRIGGER ALL'",
};

// SQL Server compares names without regard to trailing blanks (and, on the
// usual collations, to case), so "Master " is master.
bool IsSystemDatabase(std::string name) {
  while (!name.empty() && name.back() == ' ') name.pop_back();
  for (const char* s : kSystemDatabases)
    if (strcasecmp(name.c_str(), s) == 0) return true;
  return false;
}

// The model as one of the fixed words, or "" for anything else.
std::string KnownModel(const std::string& text) {
  for (const char* m : kRecoveryModels)
    if (strcasecmp(text.c_str(), m) == 0) return m;
  return {};
}

// The model to put back: the one read before, FULL when it could not be read.
std::string ModelToRestore(const TargetState& target) {
  return target.recoveryModel.empty() ? "FULL" : target.recoveryModel;
}

// What the target still has changed, for the line of a restore that could
// not be sent.
std::string StillChanged(const TargetState& target) {
  std::string out;
  if (target.recoveryPending) out = Fill(texts::kStillSimple, {ModelToRestore(target)});
  if (target.checksDisabled) out += (out.empty() ? "" : "、") + std::string(texts::kStillChecksOff);
  return out;
}

std::string ReadRecoveryModel(AdoHelper& ado, const std::string& database) {
  const SqlParam name[] = {SqlParam::Text(database)};
  if (ado.OpenRecordset("SELECT CONVERT(nvarchar(60), DATABASEPROPERTYEX(?, 'Recovery')) AS recovery", name) < 0)
    return {};
  std::string model;
  if (!ado.IsEof()) model = KnownModel(ReadFieldText(ado, "recovery"));
  // A model read from a result that then failed is not trusted.
  ado.MoveNext();
  if (ado.readFailed()) model.clear();
  ado.CloseRecordset();
  return model;
}

}  // namespace

LiveConnection::~LiveConnection() { WipeText(restoreLogin_); }

bool LiveConnection::Claim(const void* owner) {
  std::lock_guard lock(mutex_);
  if (owner_ != nullptr && owner_ != owner) return false;
  owner_ = owner;
  return true;
}

void LiveConnection::Release(const void* owner) {
  std::lock_guard lock(mutex_);
  if (owner_ == owner) owner_ = nullptr;
}

void LiveConnection::KeepRestoreLogin(std::string connectionText) {
  WipeText(restoreLogin_);
  restoreLogin_ = connectionText;
  WipeText(connectionText);
}

bool LiveConnection::Reconnect() {
  ado.Close();
  if (restoreLogin_.empty()) return false;
  ado.SetLoginTimeout(drivers.loginTimeout);
  ado.SetQueryTimeout(drivers.queryTimeout);
  return ado.Open(restoreLogin_, -1);  // Open wipes its own copy
}

void LiveConnection::ForgetTarget() {
  target = {};
  WipeText(restoreLogin_);
}

int DisableChecks(AdoHelper& ado, const std::string& database, std::string& error) {
  const auto name = QuoteName(database);
  if (!name) return 0;
  const std::string statements[] = {
      "USE " + *name,
      "EXEC sp_MSForEachTable 'Alter TABLE ? NOCHECK CONSTRAINT ALL'",
      "EXEC sp_MSForEachTable 'Alter TABLE ? DISABLE TRIGGER ALL'",
  };
  for (const std::string& sql : statements)
    if (ado.Execute(sql, error) < 0) return 0;
  return 1;
}

int EnableChecks(AdoHelper& ado, std::string& error) {
  for (const char* sql : kEnableStatements)
    if (ado.Execute(sql, error) < 0) return 0;
  return 1;
}

int ConnectAndCreateDatabase(engine::CTaskContext& task, LiveConnection& live, ConnectionParams login) {
  task.sideFileCounter = 0;
  // What an earlier preparation changed is given back before anything else,
  // over a fresh connection when the old one broke.
  if (!live.target.database.empty()) RestoreTarget(task, live);
  live.ado.Close();
  live.ForgetTarget();

  const std::string& database = login.database;
  const auto quoted = QuoteName(database);
  if (!quoted) {
    task.SendInfo(texts::kDatabaseNameRefused);
    login.WipePassword();
    return kTargetRefused;
  }
  if (IsSystemDatabase(database)) {
    task.SendInfo(Fill(texts::kSystemDatabaseRefused, {database}));
    login.WipePassword();
    return kTargetRefused;
  }
  auto first = FirstConnectionText(live.drivers, login);
  auto second = SecondConnectionText(live.drivers, login);
  login.WipePassword();
  if (!first) {
    task.SendInfo(texts::kConnectionValueRefused);
    return kTargetRefused;
  }

  live.ado.SetLoginTimeout(live.drivers.loginTimeout);
  live.ado.SetQueryTimeout(live.drivers.queryTimeout);
  const bool firstAttempt = live.ado.Open(*first, -1);
  if (firstAttempt) live.KeepRestoreLogin(*first);
  else if (second && live.ado.Open(*second, 0)) live.KeepRestoreLogin(*second);
  WipeText(*first);
  if (second) WipeText(*second);
  if (!live.ado.connected()) return kNotConnected;

  std::string error;
  if (live.ado.Execute("CREATE DATABASE " + *quoted, error) < 0)
    task.SendInfo(WithDriverMessage(Fill(firstAttempt ? texts::kCreateFailedFirst : texts::kCreateFailedSecond, {database}),
                                    error));

  live.target.database = database;
  live.target.recoveryModel = ReadRecoveryModel(live.ado, database);
  live.target.recoveryPending = live.target.recoveryModel != "SIMPLE";

  error.clear();
  if (live.ado.Execute("use master ALTER DATABASE " + *quoted + " SET RECOVERY SIMPLE ALTER DATABASE " + *quoted +
                           " SET QUOTED_IDENTIFIER ON SET QUOTED_IDENTIFIER ON use " + *quoted,
                       error) < 0) {
    task.SendInfo(WithDriverMessage(Fill(texts::kAlterDatabaseFailed, {database}), error));
  } else if (!live.target.recoveryModel.empty() && live.target.recoveryModel != "SIMPLE") {
    task.SendInfo(Fill(texts::kRecoveryChanged, {database, live.target.recoveryModel}));
  }

  error.clear();
  // Some tables may be switched off also when a statement fails.
  live.target.checksDisabled = true;
  if (DisableChecks(live.ado, database, error) == 0)
    task.SendInfo(WithDriverMessage(Fill(texts::kAlterConstraintFailed, {database}), error));
  else
    task.SendInfo(Fill(texts::kChecksDisabled, {database}));
  return kConnected;
}

void CloseExportLog(engine::CTaskContext& task) {
  engine::TaskWorkFile& log = task.exportLogFile;
  if (!log.open) return;
  log.file.Close();
  log.open = false;
  log.position = 0;
}

int RestoreTarget(engine::CTaskContext& task, LiveConnection& live) {
  const TargetState target = live.target;
  if (target.database.empty()) {
    live.ado.Close();
    return 1;
  }
  const std::string& database = target.database;
  // The name was quoted when the target was prepared.
  const std::string quoted = QuoteName(database).value_or("[]");

  // At most one fresh connection per restore.
  bool reconnected = false;
  const auto reconnect = [&] {
    reconnected = true;
    if (!live.Reconnect()) return false;
    task.SendInfo(Fill(texts::kReconnectedForRestore, {database}));
    return true;
  };
  if (!live.ado.connected() || live.ado.linkBroken()) {
    if (!reconnect()) {
      task.SendError(WithDriverMessage(Fill(texts::kRestoreNotSent, {database, StillChanged(target)}),
                                       live.ado.lastError()));
      live.ado.Close();
      return 0;
    }
  }
  // Runs the statements in order; when the connection breaks in one of
  // them, connects again and runs them all again from the first (a fresh
  // connection stands in master: the checks need their USE again).
  const auto run = [&](const std::vector<std::string>& statements, std::string& error) {
    for (;;) {
      error.clear();
      bool ok = true;
      for (const std::string& sql : statements)
        if (live.ado.Execute(sql, error) < 0) {
          ok = false;
          break;
        }
      if (ok) return true;
      if (reconnected || !live.ado.linkBroken()) return false;
      const std::string failure = error;
      if (!reconnect()) {
        error = failure;
        return false;
      }
    }
  };

  std::string error;
  if (target.recoveryPending) {
    const std::string model = ModelToRestore(target);
    if (run({"ALTER DATABASE " + quoted + " SET RECOVERY " + model}, error)) {
      live.target.recoveryPending = false;
      task.SendInfo(Fill(texts::kRecoveryRestored, {database, model}));
    } else {
      task.SendError(WithDriverMessage(Fill(texts::kRecoveryRestoreFailed, {database, model}), error));
    }
  }
  if (target.checksDisabled) {
    // The checks are switched on in the target, whatever is current now.
    if (run({"USE " + quoted, kEnableStatements[0], kEnableStatements[1]}, error)) {
      live.target.checksDisabled = false;
      task.SendInfo(Fill(texts::kChecksRestored, {database}));
    } else {
      task.SendError(WithDriverMessage(Fill(texts::kChecksRestoreFailed, {database}), error));
    }
  }
  if (live.target.recoveryPending || live.target.checksDisabled) {
    // Kept for a later try; a broken connection is of no further use.
    if (live.ado.linkBroken()) live.ado.Close();
    return 0;
  }
  live.ForgetTarget();
  live.ado.Close();
  return 1;
}

int RestoreDatabase(engine::CTaskContext& task, LiveConnection& live) {
  CloseExportLog(task);
  return RestoreTarget(task, live);
}

}  // namespace server

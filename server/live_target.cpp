#include "server/live_target.h"

#include <strings.h>

#include <array>

#include "engine/task_context.h"
#include "server/server_texts.h"

namespace server {

namespace {

using texts::Fill;
using texts::WithDriverMessage;

constexpr std::array<const char*, 4> kSystemDatabases = {"master", "model", "msdb", "tempdb"};
constexpr std::array<const char*, 3> kRecoveryModels = {"FULL", "BULK_LOGGED", "SIMPLE"};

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

std::string ReadRecoveryModel(AdoHelper& ado, const std::string& database) {
  const SqlParam name[] = {SqlParam::Text(database)};
  if (ado.OpenRecordset("SELECT CONVERT(nvarchar(60), DATABASEPROPERTYEX(?, 'Recovery')) AS recovery", name) < 0)
    return {};
  std::string model;
  if (!ado.IsEof()) model = KnownModel(ReadFieldText(ado, "recovery"));
  ado.CloseRecordset();
  return model;
}

}  // namespace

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
  const char* statements[] = {
      "EXEC sp_MSForEachTable 'Alter TABLE ? CHECK CONSTRAINT ALL'",
      "EXEC sp_MSForEachTable 'Alter TABLE ? ENABLE TRIGGER ALL'",
  };
  for (const char* sql : statements)
    if (ado.Execute(sql, error) < 0) return 0;
  return 1;
}

int ConnectAndCreateDatabase(engine::CTaskContext& task, LiveConnection& live, ConnectionParams login) {
  task.sideFileCounter = 0;
  // What an earlier preparation changed is given back before anything else.
  if (live.ado.connected() && !live.target.database.empty()) RestoreDatabase(task, live);
  live.ado.Close();
  live.target = {};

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
  bool firstAttempt = live.ado.Open(std::move(*first), -1);
  if (!firstAttempt && (!second || !live.ado.Open(std::move(*second), 0))) return kNotConnected;

  std::string error;
  if (live.ado.Execute("CREATE DATABASE " + *quoted, error) < 0)
    task.SendInfo(WithDriverMessage(Fill(firstAttempt ? texts::kCreateFailedFirst : texts::kCreateFailedSecond, {database}),
                                    error));

  live.target.database = database;
  live.target.recoveryModel = ReadRecoveryModel(live.ado, database);

  error.clear();
  if (live.ado.Execute("use master ALTER DATABASE " + *quoted + " SET RECOVERY SIMPLE ALTER DATABASE " + *quoted +
                           " SET QUOTED_IDENTIFIER ON SET QUOTED_IDENTIFIER ON use " + *quoted,
                       error) < 0) {
    task.SendInfo(WithDriverMessage(Fill(texts::kAlterDatabaseFailed, {database}), error));
  } else if (!live.target.recoveryModel.empty() && live.target.recoveryModel != "SIMPLE") {
    task.SendInfo(Fill(texts::kRecoveryChanged, {database, live.target.recoveryModel}));
  }

  error.clear();
  if (DisableChecks(live.ado, database, error) == 0) {
    task.SendInfo(WithDriverMessage(Fill(texts::kAlterConstraintFailed, {database}), error));
    // Some tables may have been switched off before the failure.
    live.target.checksDisabled = true;
  } else {
    live.target.checksDisabled = true;
    task.SendInfo(Fill(texts::kChecksDisabled, {database}));
  }
  return kConnected;
}

int RestoreDatabase(engine::CTaskContext& task, LiveConnection& live) {
  if (!live.ado.connected()) return 1;
  const TargetState target = live.target;
  if (target.database.empty()) {
    live.ado.Close();
    return 1;
  }
  const auto quoted = QuoteName(target.database);
  std::string error;
  // The model read before the preparation; FULL when it could not be read.
  const std::string model = target.recoveryModel.empty() ? "FULL" : target.recoveryModel;
  if (quoted && model != "SIMPLE") {
    if (live.ado.Execute("ALTER DATABASE " + *quoted + " SET RECOVERY " + model, error) < 0)
      task.SendInfo(WithDriverMessage(Fill(texts::kRecoveryRestoreFailed, {target.database, model}), error));
    else
      task.SendInfo(Fill(texts::kRecoveryRestored, {target.database, model}));
  }
  if (target.checksDisabled) {
    error.clear();
    // The checks are switched on in the target, whatever is current now.
    if (!quoted || live.ado.Execute("USE " + *quoted, error) < 0 || EnableChecks(live.ado, error) == 0) {
      task.SendInfo(WithDriverMessage(Fill(texts::kChecksRestoreFailed, {target.database}), error));
      return 0;
    }
    task.SendInfo(Fill(texts::kChecksRestored, {target.database}));
  }
  live.target = {};
  live.ado.Close();
  return 1;
}

}  // namespace server

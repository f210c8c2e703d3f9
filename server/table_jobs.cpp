/*
 * Lists a live database's user tables and runs a per-table job over them. GetUserTables first maps
 * owner ids to names, from sys.schemas when the server reports major version 9 or above and from
 * sysusers otherwise. It then reads the user tables from sysobjects and resolves each owner
 * through that map, sending progress and failures to the LineSink. DeleteTableRecords is one such
 * job, and RunTableJob feeds each table to a job and reports its status by index. GetUserTables
 * and RunTableJob read stop after each row or table.
 */
#include "server/table_jobs.h"

#include <charconv>
#include <map>

#include "server/ado_helper.h"
#include "server/connection_params.h"
#include "server/server_texts.h"

namespace server {

namespace {

// The server's major version (8 = 2000, 9 = 2005, ...); 0 when unknown.
int ServerMajorVersion(AdoHelper& ado) {
  // The property is cast to nvarchar so it reads as text; a failed query gives 0.
  if (ado.OpenRecordset("SELECT CAST(SERVERPROPERTY('ProductVersion') AS nvarchar(128)) AS version") < 0) return 0;
  int major = 0;
  if (!ado.IsEof()) {
    const std::string text = ReadFieldText(ado, "version");
    // from_chars reads only the leading digits, so "15.0.2000.5" gives 15. A text with no leading
    // digit leaves major at 0, which selects the sysusers query.
    std::from_chars(text.data(), text.data() + text.size(), major);
  }
  ado.CloseRecordset();
  return major;
}

}  // namespace

int GetUserTables(AdoHelper& ado, const std::atomic<int32_t>& stop, const LineSink& lines,
                  std::vector<LiveTable>& tables) {
  tables.clear();
  lines(engine::TaskStatusCode::Info, kGettingTables);
  const char* ownerQuery = ServerMajorVersion(ado) >= 9 ? "select schema_id as uid,name from sys.schemas"
                                                        : "select uid,name from sysusers";
  if (ado.OpenRecordset(ownerQuery) < 0) {
    lines(engine::TaskStatusCode::Error, texts::WithDriverMessage(kOwnersFailed, ado.lastError()));
    return 0;
  }
  std::map<int64_t, std::string> owners;
  for (; !ado.IsEof(); ado.MoveNext()) {
    const std::string uid = ReadFieldText(ado, "uid");
    int64_t id = 0;
    const auto [ptr, ec] = std::from_chars(uid.data(), uid.data() + uid.size(), id);
    // A uid that is not wholly a decimal integer is skipped, and for a duplicate id the first name
    // stays.
    if (ec == std::errc() && ptr == uid.data() + uid.size()) owners.emplace(id, ReadFieldText(ado, "name"));
    // stop is read after a row is handled, so at least one row is taken even when stop is already
    // set.
    if (stop.load() != 0) break;
  }
  // A part of the owners would give tables the wrong owner.
  if (ado.readFailed()) {
    lines(engine::TaskStatusCode::Error, texts::WithDriverMessage(kOwnersFailed, ado.lastError()));
    ado.CloseRecordset();
    return 0;
  }
  ado.CloseRecordset();

  if (ado.OpenRecordset("select name,uid from sysobjects where xtype='U'") < 0) {
    lines(engine::TaskStatusCode::Error, texts::WithDriverMessage(kTablesFailed, ado.lastError()));
    return 0;
  }
  for (; !ado.IsEof(); ado.MoveNext()) {
    LiveTable t;
    t.name = ReadFieldText(ado, "name");
    const std::string uid = ReadFieldText(ado, "uid");
    int64_t id = 0;
    const auto [ptr, ec] = std::from_chars(uid.data(), uid.data() + uid.size(), id);
    // An unparsable uid, or one with no owner entry, falls back to "dbo".
    const auto owner = ec == std::errc() && ptr == uid.data() + uid.size() ? owners.find(id) : owners.end();
    t.owner = owner != owners.end() ? owner->second : "dbo";
    tables.push_back(std::move(t));
    if (stop.load() != 0) break;
  }
  // A list cut short is never passed off as the whole list.
  if (ado.readFailed()) {
    lines(engine::TaskStatusCode::Error, texts::WithDriverMessage(kTablesFailed, ado.lastError()));
    ado.CloseRecordset();
    tables.clear();
    return 0;
  }
  ado.CloseRecordset();
  lines(engine::TaskStatusCode::Info, texts::Fill(kTableCount, {std::to_string(tables.size())}));
  return 1;
}

std::string DeleteTableRecords(AdoHelper& ado, const LiveTable& table) {
  const auto target = QuoteTwoPartName(table.owner, table.name);
  if (!target) return texts::kNameRefused;
  std::string error;
  // Only a result above zero counts as done. Otherwise delete from is tried, and the truncate's
  // error is cleared so only the delete's message is returned.
  if (ado.Execute("truncate table " + *target, error) > 0) return kDeleted;
  error.clear();
  if (ado.Execute("delete from " + *target, error) > 0) return kDeleted;
  return error;
}

void RunTableJob(const std::vector<LiveTable>& tables, const std::atomic<int32_t>& stop,
                 const std::function<std::string(const LiveTable&)>& job,
                 const std::function<void(size_t index, const std::string& status)>& done) {
  for (size_t i = 0; i < tables.size(); ++i) {
    // The job finishes and is reported before stop is read, so a stop request takes effect after
    // the current table.
    done(i, job(tables[i]));
    if (stop.load() != 0) break;
  }
}

}  // namespace server

// The repair dialog's jobs without the dialog: listing the user tables of
// the prepared database, emptying a table, and running a job over a fixed
// list of tables. The dialog and `kxd-inspect server` both use them.
//
// Owners: on SQL Server 2005 and later a table's owner is its schema
// (sysobjects.uid holds the schema id there), read from sys.schemas; on
// earlier servers it is the user of sysusers. A table whose owner id is not
// found gets the owner "dbo".
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/status.h"

namespace server {

class AdoHelper;

struct LiveTable {
  std::string name;
  std::string owner;
};

// Status texts and lines of the jobs.
inline constexpr const char* kDeleted = "删除成功";
inline constexpr const char* kGettingTables = "获取用户表...";
inline constexpr const char* kOwnersFailed = "获取用户表对应的用户名称失败";
inline constexpr const char* kTablesFailed = "获取用户表失败";
inline constexpr const char* kTableCount = "用户表数目:%s";

using LineSink = std::function<void(engine::TaskStatusCode code, const std::string& text)>;

// Reads the user tables of the current database in the order the server
// gives them, each with its owner. Sends the listing's lines; 1, or 0 when a
// query failed or its result broke off (a dropped connection, a timeout, an
// error after the rows): then `tables` is empty and the error line carries
// the driver's message. A set stop flag ends each read after the current
// row.
int GetUserTables(AdoHelper& ado, const std::atomic<int32_t>& stop, const LineSink& lines,
                  std::vector<LiveTable>& tables);

// Empties one table: "truncate table", and "delete from" when that fails.
// kDeleted, or the second statement's error text.
std::string DeleteTableRecords(AdoHelper& ado, const LiveTable& table);

// Runs `job` for the tables in order and hands each status to `done` with
// the table's index; after each table a set stop flag ends the run.
void RunTableJob(const std::vector<LiveTable>& tables, const std::atomic<int32_t>& stop,
                 const std::function<std::string(const LiveTable&)>& job,
                 const std::function<void(size_t index, const std::string& status)>& done);

}  // namespace server

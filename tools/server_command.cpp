// kxd-inspect server tables|repair|empty --server HOST[,PORT|\INSTANCE] [--user U]
//                   --database DB [--yes] [task options] DATAFILE... [-- OWNER.TABLE...]
//   The repair dialog's jobs without the window. Connects (SQL Server
//   authentication with --user, the password taken from the environment
//   variable KXD_PASSWORD; else a trusted connection), prepares the database
//   as "获取用户表" does (created when missing, SIMPLE recovery, checks and
//   triggers off), lists its user tables, runs the job, and at the end puts
//   the recovery model and the checks back.
//     tables  one line per user table: TABLE<TAB>owner.name<TAB>
//     repair  the structure repair of the named tables (all listed tables
//             when none is named) against the catalog rebuilt from the data
//             files: TABLE<TAB>owner.name<TAB>status text
//     empty   empties the named tables (at least one; needs --yes):
//             TABLE<TAB>owner.name<TAB>status text
//   Status lines go to standard error. Exit status: 0; 1 when the connection
//   fails, the listing fails or a table's job fails; 2 on a usage error.
//   Only `repair` reads the data files.
#include <cstdio>
#include <cstdlib>

#include "command_usage.h"
#include "task_setup.h"
#include "platform/settings.h"
#include "server/live_target.h"
#include "server/structure_repair.h"
#include "server/table_jobs.h"

namespace tools {
namespace {

struct ServerOptions {
  std::string action;
  server::ConnectionParams login;
  bool yes = false;
  Args taskArgs;  // the task options and data files
  std::vector<server::LiveTable> named;
};

server::LiveTable SplitName(const std::string& qualified) {
  const size_t dot = qualified.find('.');
  if (dot == std::string::npos) return {qualified, "dbo"};
  return {qualified.substr(dot + 1), qualified.substr(0, dot)};
}

// Takes the command's own options out of the arguments; false on a usage error.
bool ParseServerOptions(const Args& args, ServerOptions& o) {
  if (args.empty()) return false;
  o.action = args[0];
  if (o.action != "tables" && o.action != "repair" && o.action != "empty") return false;
  o.login.authentication = 0;
  bool names = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (names) {
      o.named.push_back(SplitName(a));
    } else if (a == "--") {
      names = true;
    } else if ((a == "--server" || a == "--user" || a == "--database") && i + 1 < args.size()) {
      std::string& field = a == "--server" ? o.login.server : a == "--user" ? o.login.user : o.login.database;
      field = args[++i];
    } else if (a == "--yes") {
      o.yes = true;
    } else {
      o.taskArgs.push_back(a);
    }
  }
  if (o.login.server.empty() || o.login.database.empty()) return false;
  if (o.action == "empty" && o.named.empty()) return false;
  if (o.action == "repair" && o.taskArgs.empty()) return false;
  if (!o.login.user.empty()) o.login.authentication = 1;
  return true;
}

std::string TableLine(const server::LiveTable& t, const std::string& status) {
  return "TABLE\t" + Field(t.owner + "." + t.name) + "\t" + Field(status) + "\n";
}

// Connects, lists, runs the action on `task`'s catalog, restores.
int RunServerJob(engine::CTaskContext& task, ServerOptions& o) {
  StatusPrinter printer;  // the job's own errors make its exit status, not this printer's
  engine::StatusSink* previous = task.notify();
  task.SetNotify(&printer);
  platform::Settings settings;
  settings.Load(platform::Settings::DefaultPath());
  server::LiveConnection live;
  live.drivers = server::DriverSettings::FromSettings(settings);

  const int connected = server::ConnectAndCreateDatabase(task, live, o.login);
  o.login.WipePassword();
  if (connected != server::kConnected) {
    if (connected == server::kNotConnected) {
      std::string line = "数据库连接失败";
      if (!live.ado.lastError().empty()) line += " -> " + live.ado.lastError();
      task.SendError(line);
    }
    task.SetNotify(previous);
    return 1;
  }
  task.SendInfo("数据库连接成功");
  std::atomic<int32_t> stop{0};
  std::vector<server::LiveTable> listed;
  int rc = 0;
  const auto lines = [&](engine::TaskStatusCode code, const std::string& text) { task.SendStatus(code, text); };
  if (server::GetUserTables(live.ado, stop, lines, listed) == 0) {
    rc = 1;
  } else if (o.action == "tables") {
    for (const auto& t : listed) std::fputs(TableLine(t, "").c_str(), stdout);
  } else {
    const std::vector<server::LiveTable>& targets = o.named.empty() ? listed : o.named;
    const bool repair = o.action == "repair";
    task.SendInfo(repair ? "正在修复结构..." : "正在删除记录...");
    server::RunTableJob(
        targets, stop,
        [&](const server::LiveTable& t) {
          return repair ? server::RepairTable(live.ado, task.objects, t.name, t.owner)
                        : server::DeleteTableRecords(live.ado, t);
        },
        [&](size_t index, const std::string& status) {
          std::fputs(TableLine(targets[index], status).c_str(), stdout);
          if (status != (repair ? server::kRepairOk : server::kDeleted)) rc = 1;
        });
    task.SendInfo(repair ? "修复结构完成" : "删除记录完成");
  }
  if (server::RestoreDatabase(task, live) == 0) rc = 1;
  task.SetNotify(previous);
  return rc;
}

}  // namespace

int ServerCommand(const Args& args) {
  const std::string usage = UsageOf("server");
  ServerOptions o;
  if (!ParseServerOptions(args, o)) return UsageError(usage);
  if (o.action == "empty" && !o.yes) {
    std::fprintf(stderr, "empty deletes every row of the named tables: give --yes\n");
    return 2;
  }
  if (o.login.authentication != 0) {
    const char* password = std::getenv("KXD_PASSWORD");
    if (password == nullptr || *password == '\0') {
      std::fprintf(stderr, "--user needs the password in the environment variable KXD_PASSWORD\n");
      return 2;
    }
    o.login.password = password;
  }
  if (o.action != "repair") {
    engine::CTaskContext task;
    return RunServerJob(task, o);
  }
  return WithTask(o.taskArgs, false, usage, [&](engine::CTaskContext& task, const TaskOptions&) { return RunServerJob(task, o); });
}

}  // namespace tools

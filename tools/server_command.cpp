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
//   fails, the listing fails or breaks off, a table's job fails or the
//   restore fails; 2 on a usage error. Only `repair` reads the data files.
//   SIGINT, SIGTERM or SIGHUP during a run cancel the running statement and
//   end the job; the database is given back, then the signal ends the tool
//   as it would have. A second such signal ends it at once.
//
// The signals are blocked in every thread of the run and taken by a watcher
// thread with sigtimedwait: when one comes, the watcher only sets the stop
// flag and cancels the statement (the driver's cancel may be called from
// any thread); the restore runs on the main thread as at every other end.
// No signal handler does any of it.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "command_usage.h"
#include "task_setup.h"
#include "platform/settings.h"
#include "server/live_target.h"
#include "server/structure_repair.h"
#include "server/table_jobs.h"

namespace tools {
namespace {

// Takes SIGINT, SIGTERM and SIGHUP while it lives (see the top of the
// file). Made on the main thread while it is the only thread of the run.
class SignalCanceller {
 public:
  SignalCanceller(server::AdoHelper& ado, std::atomic<int32_t>& stop) : ado_(ado), stop_(stop) {
    sigemptyset(&set_);
    for (int s : kSignals) sigaddset(&set_, s);
    pthread_sigmask(SIG_BLOCK, &set_, &previous_);
    watcher_ = std::thread([this] { Watch(); });
  }
  ~SignalCanceller() {
    done_ = true;
    watcher_.join();
    // A signal that came after the watcher ended is delivered now, as it
    // would have been without this object.
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SignalCanceller(const SignalCanceller&) = delete;
  SignalCanceller& operator=(const SignalCanceller&) = delete;

  // The signal that stopped the run; 0 when none came.
  int received() const { return received_.load(); }

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

  void Watch() {
    const timespec tick{0, 50'000'000};
    while (!done_.load()) {
      const int s = sigtimedwait(&set_, nullptr, &tick);
      if (s <= 0) continue;
      if (received_.load() != 0) {
        // Asked again: the tool ends now, through the handler in place (the
        // temporary task folder's, or the default action).
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, s);
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        raise(s);
        continue;
      }
      received_ = s;
      stop_ = 1;
      ado_.Cancel();
      std::fprintf(stderr, "信息: 收到信号 SIG%s,取消当前语句,恢复数据库后结束\n", sigabbrev_np(s));
    }
  }

  server::AdoHelper& ado_;
  std::atomic<int32_t>& stop_;
  sigset_t set_{};
  sigset_t previous_{};
  std::atomic<bool> done_{false};
  std::atomic<int> received_{0};
  std::thread watcher_;
};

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

// The job on `live`: prepares, lists, runs the action on `task`'s catalog,
// restores.
int ListAndRun(engine::CTaskContext& task, ServerOptions& o, server::LiveConnection& live,
               const std::atomic<int32_t>& stop) {
  const int connected = server::ConnectAndCreateDatabase(task, live, o.login);
  o.login.WipePassword();
  if (connected != server::kConnected) {
    if (connected == server::kNotConnected) {
      std::string line = "数据库连接失败";
      if (!live.ado.lastError().empty()) line += " -> " + live.ado.lastError();
      task.SendError(line);
    }
    return 1;
  }
  task.SendInfo("数据库连接成功");
  std::vector<server::LiveTable> listed;
  int rc = 0;
  const auto lines = [&](engine::TaskStatusCode code, const std::string& text) { task.SendStatus(code, text); };
  const bool repair = o.action == "repair";
  // A stop during the listing leaves a part of it: nothing is run on that.
  if (stop.load() != 0 || server::GetUserTables(live.ado, stop, lines, listed) == 0 || stop.load() != 0) {
    rc = 1;
  } else if (o.action == "tables") {
    for (const auto& t : listed) std::fputs(TableLine(t, "").c_str(), stdout);
  } else {
    const std::vector<server::LiveTable>& targets = o.named.empty() ? listed : o.named;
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
    // A stopped job does not end with a "完成" line.
    if (stop.load() != 0) {
      task.SendError(repair ? "修复结构已停止" : "删除记录已停止");
      rc = 1;
    } else {
      task.SendInfo(repair ? "修复结构完成" : "删除记录完成");
    }
  }
  if (server::RestoreDatabase(task, live) == 0) rc = 1;
  return rc;
}

// Runs the job with the settings' connection and the signals taken; a
// signal that stopped it is left in `signal`.
int RunServerJob(engine::CTaskContext& task, ServerOptions& o, int& signal) {
  StatusPrinter printer;  // the job's own errors make its exit status, not this printer's
  engine::StatusSink* previous = task.notify();
  task.SetNotify(&printer);
  platform::Settings settings;
  settings.Load(platform::Settings::DefaultPath());
  server::LiveConnection live;
  live.drivers = server::DriverSettings::FromSettings(settings);
  std::atomic<int32_t> stop{0};
  int rc;
  {
    SignalCanceller canceller(live.ado, stop);
    rc = ListAndRun(task, o, live, stop);
    signal = canceller.received();
  }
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
  int signal = 0;
  int rc;
  if (o.action != "repair") {
    engine::CTaskContext task;
    rc = RunServerJob(task, o, signal);
  } else {
    rc = WithTask(o.taskArgs, false, usage,
                  [&](engine::CTaskContext& task, const TaskOptions&) { return RunServerJob(task, o, signal); });
  }
  if (signal != 0) {
    // The database is given back and the task folder is gone: the signal
    // ends the tool as it would have.
    std::fflush(nullptr);
    std::signal(signal, SIG_DFL);
    raise(signal);
  }
  return rc;
}

}  // namespace tools

// kxd-inspect log --ldf LOG [--work FILE] [--op insert|delete] [--rows] [task options] FILE...
//   opens the data files as a task (for the catalog), parses the log and prints
//   TABLE   owner.name  object id  count        one per user table with records
//                                               of the operation (default insert)
//   RECORD  transaction id  INSERT|DELETE  log offset  length  begin time  commit time
//                                               one per record of the operation,
//                                               in log order; the offset is the
//                                               record's file offset in decimal,
//                                               times as the log dialog shows them
//   With --rows each RECORD line is followed by the row its image decodes to,
//   as the rows command prints a row (nothing when it does not decode), with
//   the rows command's lines of the values it shows as hexadecimal or up to
//   a zero character.
//   A log without records of the operation says what was read and what it
//   held in an information line on standard error (exit status 0).
//   The work file is FILE of --work, else "日志.tak" in the task folder.
#include <cstdio>
#include <filesystem>

#include "command_usage.h"
#include "engine/render.h"
#include "task_setup.h"
#include "logreader/log_operations.h"

namespace tools {
namespace {

struct LogOptions {
  std::string ldf;
  std::string work;
  uint8_t operation = logreader::kOpInsertRows;
  bool rows = false;
};

int TakeLogOption(LogOptions& o, const std::vector<std::string>& args, size_t& i) {
  const std::string& a = args[i];
  if (a == "--rows") {
    o.rows = true;
    return 1;
  }
  if (a != "--ldf" && a != "--work" && a != "--op") return 0;
  if (i + 1 >= args.size()) return -1;
  const std::string& v = args[++i];
  if (a == "--ldf") {
    o.ldf = v;
  } else if (a == "--work") {
    o.work = v;
  } else if (v == "insert" || v == "delete") {
    o.operation = v == "insert" ? logreader::kOpInsertRows : logreader::kOpDeleteRows;
  } else {
    return -1;
  }
  return 1;
}

int PrintLog(engine::CTaskContext& task, const LogOptions& o) {
  const std::string work =
      o.work.empty() ? (std::filesystem::path(task.taskFolder) / "日志.tak").string() : o.work;
  const auto result = logreader::ParseLogFile(task, o.ldf, work, o.operation);
  logreader::CLogParser* parser = logreader::LogParserOf(task);
  if (result == logreader::CLogParser::RunResult::Failed || parser == nullptr) return 1;
  for (const engine::LogTableSummary& s : task.logTableSummaries) {
    const engine::ObjectInfo* table = parser->TableObject(s.tableRef);
    if (table == nullptr) continue;
    std::printf("TABLE\t%s\t%u\t%llu\n", Field(QualifiedName(*table)).c_str(), table->objectId,
                static_cast<unsigned long long>(s.recordCount));
  }
  const bool read = parser->ForEachRecord([&](const engine::LogSummaryRecord& r) {
    if (r.operation != o.operation) return;
    std::printf("RECORD\t%u\t%s\t%llu\t%u\t%s\t%s\n", r.transactionId, logreader::LogOperationText(r.operation),
                static_cast<unsigned long long>(r.logOffset), r.recordLength,
                logreader::LogTimeText(r.beginTime).c_str(), logreader::LogTimeText(r.commitTime).c_str());
    if (!o.rows) return;
    const engine::ObjectInfo* table = parser->TableObject(r.tableRef);
    task.FreeRows();
    if (table == nullptr || !logreader::DecodeRowImage(task, r)) return;
    engine::HexShownColumns hexShown;  // as the log dialog: the lines of each record's rows
    for (const engine::Row& row : task.rows)
      std::printf("%s\n", RowLine(task, *table, row, engine::kRenderDisplay, &hexShown).c_str());
    for (const std::string& hex : engine::HexShownLines(*table, hexShown, engine::kRenderDisplay)) task.SendError(hex);
    if (const std::string zero = engine::CutAtZeroLine(*table, hexShown); !zero.empty()) task.SendInfo(zero);
  });
  task.FreeRows();
  return read && result == logreader::CLogParser::RunResult::Done ? 0 : 1;
}

// The log named by --ldf, looked for before the task opens: the task must
// not make a work file of it.
std::vector<std::string> LogNamed(const Args& args) {
  for (size_t i = 0; i + 1 < args.size() && args[i] != "--"; ++i)
    if (args[i] == "--ldf") return {args[i + 1]};
  return {};
}

}  // namespace

int LogCommand(const Args& args) {
  LogOptions o;
  const std::string usage = UsageOf("log");
  int rc = WithTask(
      args, false, usage, [&](engine::CTaskContext& task, const TaskOptions&) {
        if (o.ldf.empty()) return UsageError(usage);
        return PrintLog(task, o);
      },
      [&](const std::vector<std::string>& a, size_t& i) { return TakeLogOption(o, a, i); }, LogNamed(args));
  return rc;
}

}  // namespace tools

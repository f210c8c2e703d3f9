// kxd-inspect log --ldf LOG [--work FILE] [--op insert|delete] [task options] FILE...
//   opens the data files as a task (for the catalog), parses the log and prints
//   TABLE   owner.name  object id  count        one per user table with records
//                                               of the operation (default insert)
//   RECORD  transaction id  INSERT|DELETE  log offset  length  begin time  commit time
//                                               one per record of the operation,
//                                               in log order; the offset is the
//                                               record's file offset in decimal,
//                                               times as the log dialog shows them
//   The work file is FILE of --work, else "日志.tak" in the task folder.
#include <cstdio>
#include <filesystem>

#include "command_usage.h"
#include "inspect_task.h"
#include "logreader/log_operations.h"

namespace tools {
namespace {

struct LogOptions {
  std::string ldf;
  std::string work;
  uint8_t operation = logreader::kOpInsertRows;
};

int TakeLogOption(LogOptions& o, const std::vector<std::string>& args, size_t& i) {
  const std::string& a = args[i];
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
  });
  return read && result == logreader::CLogParser::RunResult::Done ? 0 : 1;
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
      [&](const std::vector<std::string>& a, size_t& i) { return TakeLogOption(o, a, i); });
  return rc;
}

}  // namespace tools

/*
 * Makes, replaces and queries the task context's log parser: ParseLogFile installs and runs a new
 * one, then SummariseLog and GetLogRecords refill the context's lists from it, failing without a
 * parser.
 */
#include "logreader/log_operations.h"

#include <memory>

#include "engine/render.h"

namespace logreader {

CLogParser* LogParserOf(engine::CTaskContext& task) { return dynamic_cast<CLogParser*>(task.logParser.get()); }

CLogParser::RunResult ParseLogFile(engine::CTaskContext& task, const std::string& logPath,
                                   const std::string& workPath, uint8_t operation) {
  task.DeleteLogParser();
  auto parser = std::make_unique<CLogParser>(task);
  CLogParser& p = *parser;
  // The reference stays valid after the move because the context now owns that same object, so Run
  // works on the installed parser.
  task.logParser = std::move(parser);
  return p.Run(logPath, workPath, operation);
}

bool SummariseLog(engine::CTaskContext& task, uint8_t operation) {
  task.logTableSummaries.clear();
  task.ClearSelectedLogRecords();
  task.FreeRows();
  CLogParser* parser = LogParserOf(task);
  return parser != nullptr && parser->SummariseByTable(operation);
}

bool GetLogRecords(engine::CTaskContext& task, int64_t tableRef, uint8_t operation) {
  task.ClearSelectedLogRecords();
  CLogParser* parser = LogParserOf(task);
  return parser != nullptr && parser->SelectRecords(tableRef, operation);
}

std::string LogTimeText(uint64_t time) {
  // Low 32 bits are the ticks and high 32 the days: for example, 0x0000A000_00000100 gives 256
  // ticks on day 40960.
  return engine::DateTimeToText(static_cast<int32_t>(time & 0xFFFFFFFFu), static_cast<int32_t>(time >> 32));
}

const char* LogOperationText(uint8_t operation) {
  return operation == kOpInsertRows ? "INSERT" : operation == kOpDeleteRows ? "DELETE" : "";
}

}  // namespace logreader

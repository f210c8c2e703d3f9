// The task context's log operations: the context owns the log parser
// (CTaskContext::logParser); these make, drive and query it. They live here,
// not in the context, because the parser is above the engine library.
#pragma once

#include <cstdint>
#include <string>

#include "engine/task_context.h"
#include "logreader/log_parser.h"

namespace logreader {

// The context's parser, or null when no log was parsed in this task.
CLogParser* LogParserOf(engine::CTaskContext& task);

// Replaces the context's parser with a new one and runs it: afterwards the
// table-summary list holds the summary of `operation`.
CLogParser::RunResult ParseLogFile(engine::CTaskContext& task, const std::string& logPath,
                                   const std::string& workPath, uint8_t operation);
// Empties the summary and selection lists and the rows, then summarises the
// parsed records of `operation` again. False without a parser.
bool SummariseLog(engine::CTaskContext& task, uint8_t operation);
// Replaces the selected-record list with the records of one table.
bool GetLogRecords(engine::CTaskContext& task, int64_t tableRef, uint8_t operation);

// A transaction time as the log dialog shows it (datetime: ticks, then days).
std::string LogTimeText(uint64_t time);
// "INSERT" for operation 2, "DELETE" for 3.
const char* LogOperationText(uint8_t operation);

}  // namespace logreader

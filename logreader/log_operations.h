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

// Decode the row image of a selected record of operation 2 (insert) or 3
// (delete) into one row appended to the task's row list (the caller frees the
// old rows). False, and no row, when the record's bytes cannot be read and
// parsed again, its page cannot be read (the read sent its line), the page is
// not a data page, it is compressed (an error line), the record header does
// not parse, or the record is not of this parser or operation.
// (log_row_image.cpp)
bool DecodeInsertImage(engine::CTaskContext& task, const engine::LogSummaryRecord& record);
bool DecodeDeleteImage(engine::CTaskContext& task, const engine::LogSummaryRecord& record);
// The one of the two that fits the record's operation.
bool DecodeRowImage(engine::CTaskContext& task, const engine::LogSummaryRecord& record);

// The table definition a row image was logged with: an image logged on a
// heap page (context 1) has no uniquifier, which the table's clustered index
// may have added since as its first variable column (a variable slot no
// column of the definition names); the columns after it are then one slot
// nearer the front in the image. Otherwise the definition as it is.
engine::ObjectInfo TableAsLogged(const engine::ObjectInfo& table, uint8_t context);

// A transaction time as the log dialog shows it (datetime: ticks, then days).
std::string LogTimeText(uint64_t time);
// "INSERT" for operation 2, "DELETE" for 3.
const char* LogOperationText(uint8_t operation);

}  // namespace logreader

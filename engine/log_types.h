// What the task context keeps of a transaction-log parse.
//
// The parser itself lives in the log reader library, above this one, so the
// context holds it through LogParserBase and destroys it with the task; the
// log reader's operations (logreader/log_operations.h) make and drive it.
#pragma once

#include <cstdint>
#include <vector>

namespace engine {

// One logged row operation: an element of the context's selected-record list
// and, encoded field by field, one 56-byte record of the log work file.
struct LogSummaryRecord {
  uint32_t transactionId = 0;  // low 32 bits of the record's transaction id
  uint8_t operation = 0;       // 2 insert rows, 3 delete rows
  uint8_t context = 0;         // the data-page context the row was logged in
  uint64_t logOffset = 0;      // file offset of the log record in the .ldf
  uint32_t objectId = 0;       // object id of the record's table
  int64_t tableRef = 0;        // index of the table in the parser that wrote the record
  uint32_t recordLength = 0;   // bytes of the log record the parse covered
  uint64_t beginTime = 0;      // datetime bytes of the transaction's begin record; 0 = not found
  uint64_t commitTime = 0;     // datetime bytes of its commit record; 0 = not found
};

// One table of the per-table summary of one operation.
struct LogTableSummary {
  uint8_t flag = 0;
  uint64_t recordCount = 0;
  int64_t tableRef = 0;
};

class LogParserBase {
 public:
  virtual ~LogParserBase() = default;
};

using LogTableSummaryList = std::vector<LogTableSummary>;
using LogRecordList = std::vector<LogSummaryRecord>;

}  // namespace engine

// The status channel as the engine sees it.
//
// An engine routine reports progress, information and error lines by sending a
// TaskStatus by value to a StatusSink. Sending is synchronous: Send returns only
// after the receiver (the main window, a recorder in tests, the inspection
// tool's printer) has handled the line.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace engine {

enum class TaskStatusCode : int32_t {
  None = 0,
  ProgressRange = 1,  // text: decimal number, the progress range 0..n
  ProgressPos = 2,    // text: decimal number, the progress position
  Info = 3,           // an information line ("信息")
  Error = 4,          // an error line ("错误")
  Result = 5,         // the task pane's result line
  ResultCount = 6,    // the running count line (same effect as Result)
  ExportLine = 7,     // an updatable "导表" row; lineFlags say how
  ScriptLine = 8,     // an updatable "脚本" row; lineFlags say how
  PageCounts = 9,     // page-type counters in pageCounts
};

// Fifteen counters of a data file's pages (thirteen page types, unallocated
// pages, damaged pages) and the file's total page count. The counters are 64
// bits wide: a data file may hold 2^31 pages and more, which a 32-bit signed
// count would turn negative.
struct PageTypeCounts {
  std::array<uint64_t, 15> counters{};
  int64_t totalPages = 0;
};

struct TaskStatus {
  TaskStatusCode code = TaskStatusCode::None;
  std::string text;
  // Codes 7 and 8: bit 0 set = rewrite the current row, bit 1 set = move on.
  uint8_t lineFlags = 0;
  // Code 9 only.
  PageTypeCounts pageCounts{};
};

class StatusSink {
 public:
  virtual ~StatusSink() = default;
  // Handles one line; returns when it has been handled.
  virtual void Send(TaskStatus status) = 0;
};

}  // namespace engine

// A file read by the file diagnostics (page-type statistics, file-id
// detection) on its own, outside any task: its path for messages, its length,
// and how its bytes are read. In the program the data-file layer stands
// behind the reads; tests put a stand-in there that fails.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "platform/file.h"

namespace engine {

class CTaskContext;

struct SourceFile {
  std::string path;
  int64_t length = 0;  // bytes, as found when the file was opened
  std::function<platform::IoResult(int64_t offset, std::span<uint8_t> buffer)> readAt;
};

// Opens `path` read-only into `file` and describes it in `source`, whose reads
// go to `file` (which must outlive it). False when the file cannot be opened
// or its length cannot be read.
[[nodiscard]] bool OpenSourceFile(const std::string& path, platform::File& file, SourceFile& source);

// Reads buffer.size() bytes at `offset`. What was not read is left zero. A
// failed or short read sends the error line "读取失败 -> OFFSET PATH" through
// the task and returns false.
bool ReadSourceBlock(CTaskContext& task, const SourceFile& source, int64_t offset, std::span<uint8_t> buffer);

}  // namespace engine

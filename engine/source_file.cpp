/*
 * Opens a file for the diagnostics and reads blocks of it. Each block's missing bytes are
 * zero-filled, and a failed or short read is reported through the task. The SourceFile's readAt
 * refers to the File by reference, so that File must outlive it.
 */
#include "engine/source_file.h"

#include <algorithm>

#include "engine/task_context.h"
#include "platform/number_format.h"

namespace engine {
namespace {

constexpr const char* kReadFailed = "读取失败 -> ";

}  // namespace

bool OpenSourceFile(const std::string& path, platform::File& file, SourceFile& source) {
  if (file.OpenRead(path) != 0) return false;
  const int64_t length = file.Length();
  if (length < 0) return false;
  source.path = path;
  source.length = length;
  source.readAt = [&file](int64_t offset, std::span<uint8_t> buffer) { return file.ReadAt(offset, buffer); };
  return true;
}

bool ReadSourceBlock(CTaskContext& task, const SourceFile& source, int64_t offset, std::span<uint8_t> buffer) {
  const platform::IoResult r = source.readAt(offset, buffer);
  // A failed read counts as 0 bytes, and the byte count is clamped to the buffer, so the fill
  // below stays inside it. For example, if 3000 of 4096 bytes are read, bytes 3000 to 4095 become
  // zero and the call returns false.
  const size_t got = r.ok() ? static_cast<size_t>(std::clamp<int64_t>(r.bytes, 0, int64_t(buffer.size()))) : 0;
  // Missing bytes read as zeros, never as what an earlier read left there.
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(got), buffer.end(), uint8_t{0});
  if (got == buffer.size()) return true;
  task.SendError(kReadFailed + platform::FormatInt(offset) + " " + source.path);
  return false;
}

}  // namespace engine

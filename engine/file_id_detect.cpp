// File-id detection.
//
// Samples: the whole-page length L of the file (a last partial page ignored)
// is B = L / 1 MB whole megabytes and a tail of T = L mod 1 MB bytes. The
// first min(B, 2) megabytes are read, then the tail at B megabytes. Each page
// of the samples counts when its header bytes 0x40-0x47 are zero and
// IsPlausiblePage accepts it; its file id (16 bits at 0x24) joins the ids
// found, and the largest id is the result.
#include "engine/file_id_detect.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "engine/page.h"
#include "engine/task_context.h"

namespace engine {
namespace {

constexpr const char* kDetectFailed = "检测文件ID失败";
constexpr int64_t kSampleBlock = 1 << 20;
constexpr int64_t kSampleBlocks = 2;

// The largest file id among the plausible pages of `bytes`, if any.
std::optional<uint16_t> LargestPlausibleFileId(std::span<const uint8_t> bytes) {
  std::optional<uint16_t> largest;
  for (size_t at = 0; at + kPageSize <= bytes.size(); at += kPageSize) {
    const std::span<const uint8_t> page = bytes.subspan(at, kPageSize);
    const auto reserved = page.subspan(page_header::kReserved8, 8);
    if (!std::all_of(reserved.begin(), reserved.end(), [](uint8_t b) { return b == 0; })) continue;
    if (!IsPlausiblePage(page)) continue;
    largest = std::max<uint16_t>(largest.value_or(0), PageFileId(page));
  }
  return largest;
}

int32_t Fail(CTaskContext& task) {
  task.SendError(kDetectFailed);
  return -1;
}

}  // namespace

int32_t DetectFileId(CTaskContext& task, const std::string& path, bool* unreadable) {
  platform::File file;
  SourceFile source;
  if (!OpenSourceFile(path, file, source)) {
    if (unreadable != nullptr) *unreadable = true;
    return Fail(task);
  }
  return DetectFileId(task, source, unreadable);
}

int32_t DetectFileId(CTaskContext& task, const SourceFile& file, bool* unreadable) {
  const int64_t wholeLength = std::max<int64_t>(0, file.length) / kPageSize * kPageSize;
  const int64_t blocks = wholeLength / kSampleBlock;
  const int64_t tail = wholeLength % kSampleBlock;
  std::vector<uint8_t> buffer(static_cast<size_t>(kSampleBlock));
  std::optional<uint16_t> largest;
  bool readFailed = false;
  auto sample = [&](int64_t offset, int64_t count) {
    const std::span<uint8_t> bytes = std::span<uint8_t>(buffer).first(static_cast<size_t>(count));
    if (!ReadSourceBlock(task, file, offset, bytes)) readFailed = true;
    if (std::optional<uint16_t> id = LargestPlausibleFileId(bytes)) largest = std::max(largest.value_or(0), *id);
  };
  for (int64_t b = 0; b < std::min(blocks, kSampleBlocks); ++b) sample(b * kSampleBlock, kSampleBlock);
  if (tail > 0) sample(blocks * kSampleBlock, tail);
  if (unreadable != nullptr) *unreadable = readFailed;
  if (!largest) return Fail(task);
  return *largest;
}

}  // namespace engine

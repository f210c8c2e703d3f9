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
#include <memory>
#include <optional>
#include <vector>

#include "engine/page.h"
#include "engine/task_context.h"
#include "platform/number_format.h"

namespace engine {
namespace {

constexpr const char* kDetectFailed = "检测文件ID失败";
// The id a task takes for a file whose header page gives none, or another
// than its pages carry.
constexpr const char* kNoHeaderId = "文件头页 (第 0 页) 没有给出文件ID: ";
constexpr const char* kTakenForPrimary = "按主数据文件取文件ID ";
constexpr const char* kTaken = "取文件ID ";
constexpr const char* kPagesCarry = " (各页记录的文件ID为 ";
constexpr const char* kHeaderId = "文件头页 (第 0 页) 的文件ID ";
constexpr const char* kDiffersFromPages = " 与各页记录的文件ID 不同: 各页为 ";
constexpr const char* kTakenHeaderId = ", 取文件头页的 ";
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

// The largest file id of the plausible pages of the samples, if any.
std::optional<uint16_t> SampledFileId(CTaskContext& task, const SourceFile& file, bool* unreadable) {
  const int64_t wholeLength = std::max<int64_t>(0, file.length) / kPageSize * kPageSize;
  const int64_t blocks = wholeLength / kSampleBlock;
  const int64_t tail = wholeLength % kSampleBlock;
  // No larger than the file, and left uninitialised: each read fills what it
  // gives and zeroes the rest.
  const auto bufferBytes = static_cast<size_t>(std::min(kSampleBlock, wholeLength));
  const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(bufferBytes);
  std::optional<uint16_t> largest;
  bool readFailed = false;
  auto sample = [&](int64_t offset, int64_t count) {
    const std::span<uint8_t> bytes(buffer.get(), static_cast<size_t>(count));
    if (!ReadSourceBlock(task, file, offset, bytes)) readFailed = true;
    if (std::optional<uint16_t> id = LargestPlausibleFileId(bytes)) largest = std::max(largest.value_or(0), *id);
  };
  for (int64_t b = 0; b < std::min(blocks, kSampleBlocks); ++b) sample(b * kSampleBlock, kSampleBlock);
  if (tail > 0) sample(blocks * kSampleBlock, tail);
  if (unreadable != nullptr) *unreadable = readFailed;
  return largest;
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
  const std::optional<uint16_t> id = SampledFileId(task, file, unreadable);
  return id ? *id : Fail(task);
}

uint32_t TaskFileId(uint16_t headerId, bool primary) { return headerId == 0 && primary ? 1 : headerId; }

std::string TakenFileIdLine(CTaskContext& task, const std::string& path, uint16_t headerId, bool primary) {
  platform::File opened;
  SourceFile file;
  std::optional<uint16_t> pagesId;
  if (OpenSourceFile(path, opened, file)) pagesId = SampledFileId(task, file, nullptr);
  const uint32_t taken = TaskFileId(headerId, primary);
  const std::string pages = pagesId ? platform::FormatUInt(*pagesId) : std::string();
  if (headerId == 0) {
    return std::string(kNoHeaderId) + (primary ? kTakenForPrimary : kTaken) + platform::FormatUInt(taken) +
           (pagesId ? kPagesCarry + pages + ")" : "") + " -> " + path;
  }
  if (!pagesId || *pagesId == headerId) return {};
  return kHeaderId + platform::FormatUInt(headerId) + kDiffersFromPages + pages + kTakenHeaderId +
         platform::FormatUInt(taken) + " -> " + path;
}

}  // namespace engine

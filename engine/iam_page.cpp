#include "engine/iam_page.h"

#include "engine/page.h"
#include "platform/byte_reader.h"

namespace engine {
namespace {

constexpr uint32_t kHeaderRecordBytes = 94;
constexpr uint32_t kStartPageAt = 40;
constexpr uint32_t kSinglePagesAt = 46;
constexpr uint32_t kSinglePages = 8;
constexpr uint32_t kBitmapAt = 4;
constexpr uint32_t kBitmapBytes = kIamExtents / 8;
constexpr uint32_t kPagesPerExtent = 8;

}  // namespace

bool ForEachIamPage(std::span<const uint8_t> page, const std::function<void(const PageLink&)>& visit) {
  if (page.size() < kPageSize) return false;
  const uint32_t slots = PageSlotCount(page);
  if (slots < 2 || !SlotCountPossible(slots)) return false;
  const uint32_t dataEnd = kPageSize - SlotArraySize(slots);
  const uint32_t header = platform::LoadU16Le(page, SlotEntryOffset(0));
  const uint32_t bitmap = platform::LoadU16Le(page, SlotEntryOffset(1));
  if (header < kPageHeaderSize || header > dataEnd || dataEnd - header < kHeaderRecordBytes) return false;
  if (bitmap < kPageHeaderSize || bitmap > dataEnd || dataEnd - bitmap < kBitmapAt + kBitmapBytes) return false;
  for (uint32_t i = 0; i < kSinglePages; ++i) {
    const PageLink single = PageLinkAt(page, header + kSinglePagesAt + 6 * i);
    if (single.Names()) visit(single);
  }
  const PageLink start = PageLinkAt(page, header + kStartPageAt);
  for (uint32_t byte = 0; byte < kBitmapBytes; ++byte) {
    const uint8_t bits = page[bitmap + kBitmapAt + byte];
    for (uint32_t bit = 0; bits != 0 && bit < 8; ++bit) {
      if (((bits >> bit) & 1) == 0) continue;
      const uint64_t first = uint64_t{start.pageNo} + uint64_t{kPagesPerExtent} * (byte * 8 + bit);
      for (uint32_t p = 0; p < kPagesPerExtent && first + p <= UINT32_MAX; ++p)
        visit({static_cast<uint32_t>(first + p), start.fileId});
    }
  }
  return true;
}

}  // namespace engine

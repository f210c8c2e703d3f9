/*
 * Reads a file page by page into one reused buffer, restores torn bits where flagged, and hands
 * each page to the visitor. IsDataPageOf checks header version, type and object id.
 */
#include "support/real_pages.h"

#include "platform/file.h"

namespace testing_support {

bool ForEachPage(const std::string& path, const std::function<void(uint32_t pageNo, engine::Page& page)>& visit) {
  platform::File file;
  if (file.OpenRead(path) != 0) return false;
  const int64_t pages = file.Length() / engine::kPageSize;
  engine::Page page{};
  for (int64_t p = 0; p < pages; ++p) {
    // A short read returns false, even after earlier pages were visited.
    if (file.ReadAt(p * engine::kPageSize, page).bytes != engine::kPageSize) return false;
    engine::RestoreTornBitsIfFlagged(page);
    visit(static_cast<uint32_t>(p), page);
  }
  return true;
}

bool IsDataPageOf(const engine::Page& page, uint32_t objectId) {
  return engine::PageHeaderVersion(page) == 1 && engine::PageTypeOf(page) == engine::kDataPage &&
         engine::PageObjectId(page) == objectId;
}

}  // namespace testing_support

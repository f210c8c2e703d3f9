// Reading the pages of the real data files in the test-data folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/page.h"

namespace testing_support {

// Calls `visit` for every whole page of the file, torn bits restored, in page
// order. False when the file cannot be opened.
bool ForEachPage(const std::string& path, const std::function<void(uint32_t pageNo, engine::Page& page)>& visit);

// True for a page of type 1 (data) with header version 1 whose header names
// `objectId`.
bool IsDataPageOf(const engine::Page& page, uint32_t objectId);

}  // namespace testing_support

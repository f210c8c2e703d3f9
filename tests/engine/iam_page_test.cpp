// The pages an IAM page gives its unit, read from its two records: the
// header record's single pages and the extents of its bitmap record.
#include "engine/iam_page.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "engine/page.h"
#include "support/page_builder.h"

namespace {

using engine::PageLink;
using testing_support::Bytes;
using testing_support::PageBuilder;

// The header record: 94 bytes, the interval's first page at 40, the single
// pages from 46 on.
Bytes HeaderRecord(PageLink start, const std::vector<PageLink>& singles) {
  Bytes r(94, 0);
  r[2] = 94;
  auto put = [&r](size_t at, PageLink p) {
    for (int i = 0; i < 4; ++i) r[at + i] = static_cast<uint8_t>(p.pageNo >> (8 * i));
    r[at + 4] = static_cast<uint8_t>(p.fileId);
    r[at + 5] = static_cast<uint8_t>(p.fileId >> 8);
  };
  put(40, start);
  for (size_t i = 0; i < singles.size(); ++i) put(46 + 6 * i, singles[i]);
  return r;
}

// The bitmap record: 4 bytes, then a bit for each extent of the interval.
Bytes BitmapRecord(const std::vector<uint32_t>& extents) {
  Bytes r(4 + engine::kIamExtents / 8, 0);
  for (uint32_t e : extents) r[4 + e / 8] |= static_cast<uint8_t>(1u << (e % 8));
  return r;
}

std::vector<PageLink> Extent(uint32_t first, uint16_t fileId) {
  std::vector<PageLink> pages;
  for (uint32_t p = 0; p < 8; ++p) pages.push_back({first + p, fileId});
  return pages;
}

std::optional<std::vector<PageLink>> Given(const engine::Page& page) {
  std::vector<PageLink> given;
  if (!engine::ForEachIamPage(page, [&](const PageLink& p) { given.push_back(p); })) return std::nullopt;
  return given;
}

TEST(IamPageTest, GivesItsSinglePagesThenTheExtentsOfItsBitmap) {
  struct Case {
    const char* name;
    engine::Page page;
    std::optional<std::vector<PageLink>> want;  // none: no IAM page's records
  };
  auto iam = [](PageLink start, const std::vector<PageLink>& singles, const std::vector<uint32_t>& extents) {
    return PageBuilder().Type(engine::kIamPage).AddRecord(HeaderRecord(start, singles)).AddRecord(BitmapRecord(extents));
  };
  std::vector<PageLink> first = {{20, 1}, {33, 1}};
  for (const PageLink& p : Extent(16, 1)) first.push_back(p);
  for (const PageLink& p : Extent(8 * 63903, 1)) first.push_back(p);
  std::vector<PageLink> second = Extent(511232 + 8, 3);
  const Case kCases[] = {
      // An empty single-page slot (0:0) between two names no page.
      {"first interval", iam({0, 1}, {{20, 1}, {0, 0}, {33, 1}}, {2, 63903}).Build(), first},
      {"second interval of file 3", iam({511232, 3}, {}, {1}).Build(), second},
      {"nothing given", iam({0, 1}, {}, {}).Build(), std::vector<PageLink>{}},
      {"one record", PageBuilder().Type(engine::kIamPage).AddRecord(HeaderRecord({0, 1}, {{20, 1}})).Build(),
       std::nullopt},
      {"a bitmap that runs past the slot array",
       iam({0, 1}, {{20, 1}}, {0}).SetSlot(1, 0x60 + 94 + 8).Build(), std::nullopt},
      {"a header record inside the page header", iam({0, 1}, {{20, 1}}, {0}).SetSlot(0, 0x10).Build(), std::nullopt},
      {"a header record that runs past the slot array", iam({0, 1}, {{20, 1}}, {0}).SetSlot(0, 8192 - 4 - 93).Build(),
       std::nullopt},
      {"a slot count no page can have", iam({0, 1}, {}, {0}).SetSlotCount(4048).Build(), std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Given(c.page), c.want);
  }
}

}  // namespace

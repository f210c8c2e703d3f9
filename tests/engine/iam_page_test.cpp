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
    return PageBuilder().Type(engine::kIamPage).IamRecords(start, singles, extents);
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
      {"one record", PageBuilder().Type(engine::kIamPage).IamRecords({0, 1}, {{20, 1}}, {}).SetSlotCount(1).Build(),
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

// The runs the bitmap gives, consecutive extents merged, cut at the end of
// the file: nothing past it is visited.
TEST(IamPageTest, GivesRunsOfExtentsUpToTheEndOfTheFile) {
  struct Case {
    const char* name;
    PageLink start;
    std::vector<uint32_t> extents;
    uint64_t pageLimit;
    std::vector<std::pair<uint32_t, uint32_t>> runs;  // first page, pages
  };
  const Case kCases[] = {
      {"consecutive extents merged, a gap kept", {0, 1}, {2, 3, 4, 10}, 1000, {{16, 24}, {80, 8}}},
      {"cut at the file's end", {0, 1}, {2, 3, 4, 10}, 30, {{16, 14}}},
      {"an interval past the end", {511232, 1}, {1, 2}, 1000, {}},
      {"the last extent of an interval", {0, 1}, {63903}, UINT64_MAX, {{8 * 63903, 8}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const engine::Page page = PageBuilder().Type(engine::kIamPage).IamRecords(c.start, {}, c.extents).Build();
    const std::optional<engine::IamPageContent> iam = engine::ParseIamPage(page);
    ASSERT_TRUE(iam.has_value());
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    engine::ForEachIamExtentRun(*iam, c.pageLimit, [&](uint32_t first, uint32_t count) { runs.push_back({first, count}); });
    EXPECT_EQ(runs, c.runs);
  }
}

// The pages that are never a table's, wherever an IAM page gives them (the
// check word and the records are checked by the table of the catalog
// engine's test).
TEST(IamPageTest, APageThatIsNeverATablesMakesItDamaged) {
  struct Case {
    const char* name;
    PageLink start;
    std::vector<PageLink> singles;
    std::vector<uint32_t> extents;
    std::string fault;  // DamagedIamPageText; empty: sound
  };
  const Case kCases[] = {
      {"ordinary extents and pages", {0, 1}, {{20, 1}, {8089, 1}}, {2, 1010, 1012}, ""},
      {"the extent of the PFS page 8088", {0, 1}, {}, {1011}, "1:45 给出了不属于任何表的PFS 页 1:8088"},
      {"a PFS page given alone", {0, 1}, {{16176, 1}}, {}, "1:45 给出了不属于任何表的PFS 页 1:16176"},
      {"the boot page's extent of the primary file", {0, 1}, {}, {1}, "1:45 给出了不属于任何表的引导页 1:9"},
      {"page 9 of another file is a page like any other", {0, 3}, {{9, 3}}, {1}, ""},
      {"the second interval's allocation maps", {511232, 1}, {}, {0}, "1:45 给出了不属于任何表的GAM 页 1:511234"},
      {"the second interval's BCM page given alone", {511232, 1}, {{511239, 1}}, {}, "1:45 给出了不属于任何表的BCM 页 1:511239"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const engine::Page page =
        PageBuilder().Type(engine::kIamPage).PageId(45).IamRecords(c.start, c.singles, c.extents).Build();
    const engine::DamagedIamPage checked = engine::CheckIamPage(page, {45, 1}, engine::PageCheckWord::kNone, 1);
    EXPECT_EQ(checked.fault == engine::IamFault::kNone ? std::string() : engine::DamagedIamPageText(checked), c.fault);
  }
}

}  // namespace

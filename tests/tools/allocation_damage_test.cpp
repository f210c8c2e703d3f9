// Damaged allocation maps and check words, in copies of the real files.
//
// A PFS page that the file contradicts must cost no live row. Each file
// gets copies with
//   - a run of 30 PFS bytes zeroed, from its first allocated user data page
//     at or after page 10;
//   - bytes of the PFS page's body overwritten with pseudo-random bytes from
//     a fixed start (the same bytes in every run);
//   - the allocated bit cleared for the data pages of one user table (the
//     one with the most of them), the PFS page's check word made again, or
//     left as it was (then failing);
//   - the PFS page of interval 1 written at page 1.
// In every copy each table of the intact file shows as many rows as there,
// or an error line names it, a line names the PFS page, and the exit status
// is 1; the table whose bits were cleared shows its rows as in the intact
// file. A copy of pubs 2008 grown past page 8088, with a copy of page 1 as
// its PFS page of interval 1, says that page is not interval 1's.
//
// A page whose checksum fails is read as it is, and a line names its table:
// a byte changed on a data page (a ListPrice of AdventureWorksLT), on an
// index page and on a large-value page; the page check counts the page as
// damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/page.h"
#include "engine/page_type_stats.h"
#include "platform/byte_reader.h"
#include "support/catalog_output.h"
#include "support/file_contents.h"
#include "support/page_builder.h"
#include "support/page_rewrite.h"
#include "support/tool_runner.h"

namespace {

using testing_support::Bytes;
using testing_support::ErrorLines;
using testing_support::InspectOutput;
using testing_support::TempDir;

constexpr size_t kPage = engine::kPageSize;

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

std::span<uint8_t> PageAt(Bytes& file, size_t pageNo) { return std::span<uint8_t>(file).subspan(pageNo * kPage, kPage); }

uint8_t& PfsByte(Bytes& file, size_t pageNo) { return file[kPage + engine::kPfsBytesOffset + pageNo]; }

// The allocated data pages of user tables (2000 and upgraded 2005 pages carry
// the object id, later ones index ids from 256), by page-header key.
std::map<std::pair<uint32_t, uint16_t>, std::vector<size_t>> UserDataPages(const Bytes& file) {
  std::map<std::pair<uint32_t, uint16_t>, std::vector<size_t>> pages;
  const size_t count = std::min<size_t>(file.size() / kPage, engine::kPfsIntervalPages);
  for (size_t p = 0; p < count; ++p) {
    const std::span<const uint8_t> page = std::span<const uint8_t>(file).subspan(p * kPage, kPage);
    const uint32_t objectId = engine::PageObjectId(page);
    const uint16_t indexId = engine::PageIndexId(page);
    if (engine::PageHeaderVersion(page) != 1 || engine::PageTypeOf(page) != engine::kDataPage ||
        (file[kPage + engine::kPfsBytesOffset + p] & engine::kPfsAllocated) == 0 ||
        !(indexId >= 256 || (objectId >= 100 && indexId <= 1)))
      continue;
    pages[{objectId, indexId}].push_back(p);
  }
  return pages;
}

// The rows= figure of every user table of a catalog, by name.
std::map<std::string, int64_t> UserTableRows(const std::string& catalog) {
  std::map<std::string, int64_t> rows;
  for (const auto& [name, object] : testing_support::ParseCatalog(catalog))
    if (object.kind == "U ") rows[name] = object.rows;
  return rows;
}

bool Named(const std::vector<std::string>& errors, const std::string& table) {
  return std::any_of(errors.begin(), errors.end(), [&](const std::string& e) { return e.starts_with("[" + table + "]"); });
}

struct RealFile {
  const char* folder;
  const char* file;
  const char* version;  // --version, where the probe finds none
};

const RealFile kFiles[] = {
    {"sql2000-pubs", "PUBS.MDF", ""},
    {"sql2005-pubs", "pubs.mdf", ""},
    {"sql2008-pubs", "pubs.mdf", ""},
    {"sql2014-pubs", "Pubs.mdf", ""},
    {"sql2016-chefzilla", "aspnet-Chef-Zilla-20200724080934.mdf", ""},
    {"sql2022-ecommerce", "Ecommerce.mdf", "--version 2016 "},
};

class AllocationDamageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing_support::TestDataDir();
    if (root_.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  }
  std::string root_;
};

TEST_F(AllocationDamageTest, ADamagedPfsPageNeverHidesLiveRows) {
  struct Damage {
    const char* name;
    // Damages the copy; gives the page whose PFS byte it is about, for the line.
    std::function<void(Bytes&)> apply;
  };
  TempDir dir;
  std::vector<std::string> runs;
  struct Made {
    const RealFile* file;
    std::string name, path;
  };
  std::vector<Made> made;
  for (const RealFile& f : kFiles) {
    const std::string original = root_ + "/" + f.folder + "/" + f.file;
    const Bytes intact = testing_support::ReadFileBytes(original);
    ASSERT_GE(intact.size(), 160 * kPage) << original;
    const auto user = UserDataPages(intact);
    ASSERT_FALSE(user.empty()) << original;
    size_t firstUser = SIZE_MAX;
    std::vector<size_t> biggest;
    for (const auto& [key, pages] : user) {
      for (size_t p : pages)
        if (p >= 10) firstUser = std::min(firstUser, p);
      if (pages.size() > biggest.size()) biggest = pages;
    }
    const Damage kDamages[] = {
        {"a run of PFS bytes zeroed",
         [&](Bytes& b) { testing_support::RewritePage(PageAt(b, 1), [&](auto) { for (size_t p = firstUser; p < firstUser + 30; ++p) PfsByte(b, p) = 0; }); }},
        {"PFS bytes overwritten with pseudo-random bytes",
         [&](Bytes& b) {
           std::mt19937 random(42);
           testing_support::RewritePage(PageAt(b, 1), [&](auto) {
             for (size_t p = 0; p < b.size() / kPage; ++p) PfsByte(b, p) = static_cast<uint8_t>(random());
           });
         }},
        {"one table's pages marked free",
         [&](Bytes& b) { testing_support::RewritePage(PageAt(b, 1), [&](auto) { for (size_t p : biggest) PfsByte(b, p) &= 0xBF; }); }},
        {"one table's pages marked free, the check word failing",
         [&](Bytes& b) { for (size_t p : biggest) PfsByte(b, p) &= 0xBF; }},
        {"interval 1's PFS page at page 1",
         [&](Bytes& b) { testing_support::RewritePage(PageAt(b, 1), [](std::span<uint8_t> p) { platform::StoreU32Le(p, 0x20, 8088); }); }},
    };
    runs.push_back("catalog " + std::string(f.version) + Quoted(original));
    for (const Damage& d : kDamages) {
      Bytes copy = intact;
      d.apply(copy);
      const std::string path = dir.File(std::string(f.folder) + "-" + std::to_string(made.size()) + ".mdf");
      ASSERT_TRUE(testing_support::WriteFileBytes(path, copy));
      made.push_back({&f, d.name, path});
      runs.push_back("catalog " + std::string(f.version) + Quoted(path));
    }
  }
  const std::vector<InspectOutput> o = testing_support::RunInspectEach(runs);
  // The tables whose rows to compare whole: those a PFS line names in the
  // copies that cleared one table's bits.
  std::vector<std::string> rowRuns;
  std::vector<std::pair<size_t, std::string>> compared;  // (copy, table)
  std::map<const RealFile*, std::map<std::string, int64_t>> intactRows;
  size_t at = 0;
  for (const RealFile& f : kFiles) {
    const InspectOutput& intact = o[at++];
    ASSERT_EQ(intact.exitCode, 0) << f.folder << intact.err;
    intactRows[&f] = UserTableRows(intact.out);
    for (size_t k = 0; k < made.size(); ++k) {
      if (made[k].file != &f) continue;
      SCOPED_TRACE(std::string(f.folder) + ": " + made[k].name);
      const InspectOutput& copy = o[at++];
      EXPECT_EQ(copy.exitCode, 1) << copy.err;
      const std::vector<std::string> errors = ErrorLines(copy.err);
      EXPECT_TRUE(std::any_of(errors.begin(), errors.end(),
                              [](const std::string& e) { return e.find("分配页 (PFS, 第 1 页)") != std::string::npos; }))
          << copy.err;
      const std::map<std::string, int64_t> rows = UserTableRows(copy.out);
      for (const auto& [table, count] : intactRows[&f]) {
        const auto it = rows.find(table);
        const int64_t shown = it == rows.end() ? -1 : it->second;
        if (shown != count) {
          EXPECT_TRUE(Named(errors, table)) << table << " shows " << shown << " of " << count;
        }
      }
      for (const std::string& e : errors) {
        const size_t end = e.find("] 分配页 (PFS, 第 1 页) 标为未分配的数据页");
        if (e.starts_with("[") && end != std::string::npos && intactRows[&f].count(e.substr(1, end - 1))) {
          compared.emplace_back(k, e.substr(1, end - 1));
          rowRuns.push_back("rows " + std::string(f.version) + Quoted(root_ + "/" + f.folder + "/" + f.file) + " -- " +
                            compared.back().second);
          rowRuns.push_back("rows " + std::string(f.version) + Quoted(made[k].path) + " -- " + compared.back().second);
        }
      }
    }
  }
  // The copies with one table's bits cleared and a sound PFS page name the
  // table whose rows were read (a user table in all but the 2022 file).
  EXPECT_GE(compared.size(), std::size(kFiles) - 1);
  const std::map<std::string, InspectOutput> rows = testing_support::RunInspectOnceEach(rowRuns);
  for (size_t i = 0; i < compared.size(); ++i) {
    SCOPED_TRACE(made[compared[i].first].path + ": " + compared[i].second);
    const InspectOutput& intact = rows.at(rowRuns[2 * i]);
    const InspectOutput& copy = rows.at(rowRuns[2 * i + 1]);
    EXPECT_EQ(copy.out, intact.out);
  }
}

// A file grown past page 8088 whose page 8088 is a copy of page 1 (page id
// 1 kept): the copy is not taken as interval 1's PFS page.
TEST_F(AllocationDamageTest, ACopyOfPageOneIsNoPfsPageOfIntervalOne) {
  const std::string original = root_ + "/sql2008-pubs/pubs.mdf";
  Bytes bytes = testing_support::ReadFileBytes(original);
  const size_t pages = bytes.size() / kPage;
  bytes.resize((engine::kPfsIntervalPages + 2) * kPage, 0);
  std::copy_n(bytes.begin() + kPage, kPage, bytes.begin() + engine::kPfsIntervalPages * kPage);
  // One data page in interval 1, a copy of page 127 (dbo.titles) at its own place.
  const size_t copyAt = engine::kPfsIntervalPages + 1;
  std::copy_n(bytes.begin() + 127 * kPage, kPage, bytes.begin() + copyAt * kPage);
  testing_support::RewritePage(PageAt(bytes, copyAt), [&](std::span<uint8_t> p) { platform::StoreU32Le(p, 0x20, uint32_t(copyAt)); });
  TempDir dir;
  const std::string grown = dir.File("grown.mdf");
  ASSERT_TRUE(testing_support::WriteFileBytes(grown, bytes));
  ASSERT_LT(pages, engine::kPfsIntervalPages);
  const InspectOutput o = testing_support::RunInspect("catalog " + Quoted(grown));
  EXPECT_EQ(o.exitCode, 1);
  const std::vector<std::string> errors = ErrorLines(o.err);
  EXPECT_NE(std::find(errors.begin(), errors.end(),
                      "分配页 (PFS, 第 8088 页) 无效 (页号为 1, 不是它所在的第 8088 页): 第 8088 至 8089 页都按已分配的页读取, "
                      "表中可能有已释放的页上的旧记录 -> " + grown),
            errors.end())
      << o.err;
}

// Pages whose checksum fails are read as they are, and their table is named.
TEST_F(AllocationDamageTest, APageWhoseChecksumFailsIsReadAndSaid) {
  const std::string adventureWorks = root_ + "/sql2012-adventureworkslt/AdventureWorksLT2012_Data.mdf";
  const std::string pubs = root_ + "/sql2008-pubs/pubs.mdf";
  // The first allocated page of a user unit (index id 256 and up) of `type`
  // that carries a checksum.
  auto firstOf = [](const Bytes& file, uint8_t type) {
    for (size_t p = 16; p < file.size() / kPage; ++p) {
      const std::span<const uint8_t> page = std::span<const uint8_t>(file).subspan(p * kPage, kPage);
      if (engine::PageHeaderVersion(page) == 1 && engine::PageTypeOf(page) == type && engine::PageIndexId(page) >= 256 &&
          (file[kPage + engine::kPfsBytesOffset + p] & engine::kPfsAllocated) &&
          (platform::LoadU16Le(page, 4) & engine::page_header::kChecksumFlag))
        return p;
    }
    return size_t{0};
  };
  const Bytes adventureWorksBytes = testing_support::ReadFileBytes(adventureWorks);
  const Bytes pubsBytes = testing_support::ReadFileBytes(pubs);
  struct Case {
    const char* name;
    const std::string& original;
    const Bytes& bytes;
    const char* version;
    size_t page;
    size_t offset;  // of the byte changed, in the page
  };
  // Page 619 holds SalesLT.Product rows; the byte at 112 is part of a
  // ListPrice. Pubs 2008 keeps pub_info's logos on large-value pages.
  const Case kCases[] = {
      {"a data page", adventureWorks, adventureWorksBytes, "--version 2012 ", 619, 112},
      {"an index page", adventureWorks, adventureWorksBytes, "--version 2012 ", firstOf(adventureWorksBytes, engine::kIndexPage),
       200},
      {"a large-value page", pubs, pubsBytes, "", firstOf(pubsBytes, engine::kTextMixPage), 200},
  };
  TempDir dir;
  std::vector<std::string> runs;
  for (const std::string* original : {&adventureWorks, &pubs}) {
    const std::string version = original == &adventureWorks ? "--version 2012 " : "";
    runs.push_back("catalog " + version + Quoted(*original));
    runs.push_back("pages " + Quoted(*original));
  }
  runs.push_back("rows --version 2012 " + Quoted(adventureWorks) + " -- SalesLT.Product");
  for (size_t k = 0; k < std::size(kCases); ++k) {
    const Case& c = kCases[k];
    ASSERT_NE(c.page, 0u) << c.name;
    ASSERT_GT(c.bytes.size(), (c.page + 1) * kPage) << c.name;
    Bytes copy = c.bytes;
    copy[c.page * kPage + c.offset] ^= 0x5C;
    const std::string path = dir.File("copy" + std::to_string(k) + ".mdf");
    ASSERT_TRUE(testing_support::WriteFileBytes(path, copy));
    runs.push_back("catalog " + std::string(c.version) + Quoted(path));
    runs.push_back("pages " + Quoted(path));
    runs.push_back("rows --version 2012 " + Quoted(path) + " -- SalesLT.Product");
  }
  const std::vector<InspectOutput> o = testing_support::RunInspectEach(runs);
  for (size_t f = 0; f < 2; ++f) {
    ASSERT_EQ(o[2 * f].exitCode, 0) << o[2 * f].err;
    EXPECT_NE(o[2 * f + 1].out.find("\ndamaged\t0\n"), std::string::npos) << o[2 * f + 1].out;
  }
  const InspectOutput& intactProducts = o[4];
  for (size_t k = 0; k < std::size(kCases); ++k) {
    const Case& c = kCases[k];
    SCOPED_TRACE(c.name);
    const InspectOutput& intact = o[&c.original == &adventureWorks ? 0 : 2];
    const InspectOutput& catalog = o[5 + 3 * k];
    EXPECT_EQ(catalog.exitCode, 1);
    // Every table shows its rows; one line names the table of the page.
    const std::map<std::string, int64_t> tables = UserTableRows(intact.out);
    EXPECT_EQ(UserTableRows(catalog.out), tables);
    const std::vector<std::string> errors = ErrorLines(catalog.err);
    ASSERT_EQ(errors.size(), 1u) << catalog.err;
    const size_t end = errors[0].find("] 校验和不符的页 1 个 (其中数据页上的记录 ");
    ASSERT_NE(end, std::string::npos) << errors[0];
    EXPECT_TRUE(tables.count(errors[0].substr(1, end - 1))) << errors[0];
    EXPECT_TRUE(errors[0].ends_with(" 条): 页上的值可能已损坏, 按原样读出")) << errors[0];
    // The page check counts the page damaged.
    EXPECT_NE(o[6 + 3 * k].out.find("\ndamaged\t1\n"), std::string::npos) << o[6 + 3 * k].out;
  }
  // The ListPrice as the page now holds it.
  EXPECT_TRUE(ErrorLines(o[5].err)[0].starts_with("[SalesLT.Product] ")) << o[5].err;
  EXPECT_EQ(intactProducts.out.find("539.9808"), std::string::npos);
  EXPECT_NE(o[7].out.find("539.9808"), std::string::npos);
}

}  // namespace

/*
 * Tests the inspect tool's damage command, which writes a copy of a data file with chosen pages
 * zeroed, or overwritten with bytes that depend on a key, and leaves the original unchanged.
 * DamageFixture builds a 20-page file with headers on pages 5 and 10 to 13 and keeps its bytes.
 * Each test turns its cases into command strings and runs them all through RunInspectEach. It then
 * checks each output by the index of its arguments. Copies are compared page by page with the
 * saved bytes, and refused runs must leave no copy on disk. Two tests read real data files and
 * skip when the test-data directory is not found.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/file_contents.h"
#include "support/tool_runner.h"
#include "support/page_builder.h"

namespace {

using testing_support::Bytes;
using testing_support::PageBuilder;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

using Output = testing_support::InspectOutput;
using testing_support::RunInspect;

// Cuts page `page` out of a whole file image, with 8192 bytes per page, so page 3 is bytes 24576
// up to 32768. The file must hold at least page+1 pages.
Bytes PageBytes(const Bytes& file, uint32_t page) {
  return Bytes(file.begin() + page * 8192, file.begin() + (page + 1) * 8192);
}

// An empty range counts as all zero.
bool AllZero(const Bytes& b) { return std::all_of(b.begin(), b.end(), [](uint8_t v) { return v == 0; }); }

// Builds a page whose header carries the given page, object and index ids, plus one fixed record,
// so the tool has a header to match ids and keys against.
engine::Page HeaderPage(uint32_t pageId, uint32_t objectId, uint16_t indexId) {
  PageBuilder b;
  b.PageId(pageId).ObjectId(objectId).IndexId(indexId).AddRecord({0x10, 0, 8, 0, 1, 2, 3, 4, 0, 0});
  return b.Build();
}

// Pages 10 and 11 carry object id 34 (index ids 1 and 2), page 12 object id
// 7, page 13 a user table's unit (index 256, object 0x99); 20 pages.
struct DamageFixture {
  // Owns the directory that holds the original and every copy.
  TempDir dir;
  std::string original = dir.File("db.mdf");
  std::string copy = dir.File("copy.mdf");
  // The original's bytes as written, kept to check that no run changes the original and that
  // copies keep the pages not asked for.
  Bytes before;

  // Only pages 5 and 10 to 13 are built; the file is 20 pages long, so page numbers 0 to 19 are
  // valid.
  DamageFixture() {
    std::map<uint32_t, engine::Page> pages;
    pages[10] = HeaderPage(10, 34, 1);
    pages[11] = HeaderPage(11, 34, 2);
    pages[12] = HeaderPage(12, 7, 0);
    pages[13] = HeaderPage(13, 0x99, 256);
    pages[5] = HeaderPage(5, 1, 0);
    EXPECT_TRUE(testing_support::WriteDataFile(original, pages, 20, testing_support::AllocationMap::kNone));
    before = ReadFileBytes(original);
  }
  // The arguments of a damage run that writes the copy `out`.
  std::string Args(const std::string& options, const std::string& out) const {
    // Every path is wrapped in single quotes, as in all command strings here, and the original
    // always comes last.
    return "damage --out '" + out + "' " + options + " '" + original + "'";
  }
};

// Each case lists the pages its run must report, in ascending page order whatever order was asked
// for. For example "--zero-pages 13,5" prints 5 before 13. The keys are consistent with index id
// shifted left by 48 plus object id shifted left by 16: index 1 and object 34 (0x22) give
// 0x1000000220000, which is 281474978938880 in decimal, so only page 10 matches. Page 11 has the
// same object but index 2, so a key selects a single index while --zero-object 34 takes both.
TEST(InspectDamageTest, ZeroesThePagesAskedForAndCopiesTheRest) {
  struct Case {
    const char* name;
    std::string options;
    std::string out;
  };
  const Case kCases[] = {
      {"allocation-unit key", "--zero-key 0x1000000220000", "ZERO\t10\n"},
      {"key in decimal", "--zero-key 281474978938880", "ZERO\t10\n"},
      {"object id, every index", "--zero-object 34", "ZERO\t10\nZERO\t11\n"},
      {"a user table's unit", "--zero-key 0x100000000990000", "ZERO\t13\n"},
      {"page numbers", "--zero-pages 13,5", "ZERO\t5\nZERO\t13\n"},
      {"several kinds", "--zero-object 7 --zero-key 0x1000000220000 --zero-pages 5", "ZERO\t5\nZERO\t10\nZERO\t12\n"},
  };
  // One original, a copy per case; the runs go side by side.
  DamageFixture f;
  // Each case writes its own copy, named by its index, so the runs cannot overwrite one another's
  // results.
  std::vector<std::string> args;
  for (size_t i = 0; i < std::size(kCases); ++i)
    args.push_back(f.Args(kCases[i].options, f.dir.File(std::to_string(i))));
  const std::vector<Output> outputs = testing_support::RunInspectEach(args);
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    const Output& o = outputs[i];
    SCOPED_TRACE(c.name);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, "");
    const Bytes after = ReadFileBytes(f.dir.File(std::to_string(i)));
    ASSERT_EQ(after.size(), f.before.size());
    for (uint32_t page = 0; page < 20; ++page) {
      // Reads the expected zeroed pages back out of the case's output text. The tab and newline
      // around the number keep page 1 from matching "\t10\n", so every page not listed must equal
      // the original byte for byte.
      const bool zeroed = c.out.find("\t" + std::to_string(page) + "\n") != std::string::npos;
      if (zeroed) EXPECT_TRUE(AllZero(PageBytes(after, page))) << "page " << page;
      else EXPECT_EQ(PageBytes(after, page), PageBytes(f.before, page)) << "page " << page;
    }
  }
  // Checked once after all runs, so none of the six runs may have written the original.
  EXPECT_EQ(ReadFileBytes(f.original), f.before) << "the original is never written";
}

// Three runs on pages 12 and 13 with keys 7, 7 and 8. The same key must give byte-identical copies
// and a different key must give different page bytes.
TEST(InspectDamageTest, RandomPagesFollowTheSeed) {
  DamageFixture f;
  std::vector<std::string> args;
  for (const char* key : {"7", "7", "8"}) {
    // The name uses the count before the push, giving copy0, copy1 and copy2, which the read-back
    // loop rebuilds from i.
    const std::string out = f.dir.File("copy" + std::to_string(args.size()));
    args.push_back(f.Args(std::string("--random-pages 12,13 --random-key ") + key, out));
  }
  const std::vector<Output> outputs = testing_support::RunInspectEach(args);
  std::vector<Bytes> copies;
  for (size_t i = 0; i < outputs.size(); ++i) {
    EXPECT_EQ(outputs[i].exitCode, 0) << outputs[i].err;
    EXPECT_EQ(outputs[i].out, "RANDOM\t12\nRANDOM\t13\n");
    EXPECT_EQ(outputs[i].err, "");
    copies.push_back(ReadFileBytes(f.dir.File("copy" + std::to_string(i))));
  }
  const Bytes& first = copies[0];
  const Bytes& again = copies[1];
  const Bytes& other = copies[2];
  EXPECT_EQ(first, again);
  for (uint32_t page : {12u, 13u}) {
    // A random page must differ from its original and from all zeros, and must not match the page
    // written under the other key.
    EXPECT_NE(PageBytes(first, page), PageBytes(f.before, page));
    EXPECT_FALSE(AllZero(PageBytes(first, page)));
    EXPECT_NE(PageBytes(first, page), PageBytes(other, page));
  }
  // Two pages with the same key must still get different bytes, and page 10, not asked for, stays
  // as it was.
  EXPECT_NE(PageBytes(first, 12), PageBytes(first, 13));
  EXPECT_EQ(PageBytes(first, 10), PageBytes(f.before, 10));
  EXPECT_EQ(ReadFileBytes(f.original), f.before);
}

TEST(InspectDamageTest, RefusesBadRequestsAndNeverTouchesTheOriginal) {
  DamageFixture f;
  // The link lets one case reach the original under another name, so the check on the copy path
  // cannot rest on comparing the strings.
  std::filesystem::create_symlink(f.original, f.dir.File("link.mdf"));
  const std::string orig = "'" + f.original + "'";
  const std::string usage =
      "usage: kxd-inspect damage --out COPY [--zero-key KEY]... [--zero-object ID]... [--version V]\n"
      "                          [--zero-pages N,N,...] [--random-pages N,N,... --random-key S] FILE\n";
  // Refusals of a valid request exit with 1 and a message; malformed arguments exit with 2 and the
  // usage text.
  const std::string same = ": the copy must not be the original file\n";
  const std::string unknownRelease =
      ": no page carries its id (the allocation units of a 2005-2016 object are found through the catalog: give "
      "--version)\n";
  const std::string notWritten = ": not written\n";
  struct Case {
    const char* name;
    std::string args;
    int exitCode;
    std::string err;
  };
  const Case kCases[] = {
      {"output is the input", "damage --out " + orig + " --zero-object 34 " + orig, 1, f.original + same},
      {"output reaches the input through a link",
       "damage --out '" + f.dir.File("link.mdf") + "' --zero-object 34 " + orig, 1, f.dir.File("link.mdf") + same},
      {"output names the input another way", "damage --out '" + f.dir.path() + "/./db.mdf' --zero-pages 1 " + orig, 1,
       f.dir.path() + "/./db.mdf" + same},
      {"random pages without a key", "damage --out '" + f.copy + "' --random-pages 3 " + orig, 2, usage},
      {"a key without random pages", "damage --out '" + f.copy + "' --random-key 3 " + orig, 2, usage},
      {"page beyond the end", "damage --out '" + f.copy + "' --zero-pages 20 " + orig, 1,
       "page 20 lies beyond the end of " + f.original + " (20 pages)\n"},
      {"not a number", "damage --out '" + f.copy + "' --zero-pages 3x " + orig, 2, usage},
      {"empty list item", "damage --out '" + f.copy + "' --zero-pages 1,,2 " + orig, 2, usage},
      {"bad key", "damage --out '" + f.copy + "' --zero-key 0x " + orig, 2, usage},
      {"object id too large", "damage --out '" + f.copy + "' --zero-object 4294967296 " + orig, 2, usage},
      {"no output", "damage --zero-pages 1 " + orig, 2, usage},
      {"no input", "damage --out '" + f.copy + "' --zero-pages 1", 2, usage},
      {"missing input", "damage --out '" + f.copy + "' --zero-pages 1 '" + f.dir.File("missing.mdf") + "'", 1,
       f.dir.File("missing.mdf") + ": cannot open (No such file or directory)\n"},
      {"bad version", "damage --out '" + f.copy + "' --version x --zero-object 34 " + orig, 2, usage},
      // Nothing done is no success: the copy is not left.
      {"an object no page carries", "damage --out '" + f.copy + "' --zero-object 99 " + orig, 1,
       "no page of object 99 found in " + f.original + unknownRelease + f.copy + notWritten},
      // Page 13's header gives the unit key 0x100000000990000: 0x99 is no object's id.
      {"a unit's object field", "damage --out '" + f.copy + "' --zero-object 0x99 " + orig, 1,
       "no page of object 153 found in " + f.original + unknownRelease + f.copy + notWritten},
      {"one object found, one not", "damage --out '" + f.copy + "' --zero-object 34 --zero-object 99 " + orig, 1,
       "no page of object 99 found in " + f.original + unknownRelease + f.copy + notWritten},
      {"a key no page carries", "damage --out '" + f.copy + "' --zero-key 0x50000 " + orig, 1,
       "no page of " + f.original + " carries the allocation-unit key 327680\n" + f.copy + notWritten},
  };
  // Every case that names a copy uses the same f.copy path, so the final check shows that no case
  // left a copy behind.
  std::vector<std::string> args;
  for (const Case& c : kCases) args.push_back(c.args);
  const std::vector<Output> outputs = testing_support::RunInspectEach(args);
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(kCases[i].name);
    // A run that zeroes nothing, or misses one of its objects, fails as a whole. For example,
    // object 34 is found but 99 is not, and the copy is still not written.
    testing_support::ExpectRefused(outputs[i], kCases[i].exitCode, kCases[i].err);
  }
  EXPECT_EQ(ReadFileBytes(f.original), f.before);
  // Object 0x99 is refused even though page 13 carries it in its unit key, because the key's
  // object field does not count as an object id.
  EXPECT_FALSE(std::filesystem::exists(f.copy));
}

// --zero-object on real files: the object's rows are gone from the copy,
// another table keeps its own. A 2000 page carries its object's id, a
// 2005-2016 page its allocation unit's (an upgraded 2000 table's pages the
// object id still), found through the file's catalog.
TEST(InspectDamageTest, ZeroesARealTablesPagesInEveryVersion) {
  // The real files live outside the repository, so an empty directory path means the test is
  // skipped rather than failed.
  const std::string root = testing_support::TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  struct Case {
    const char* name;
    std::string file;  // and the options that open it
    std::string objectId;
    std::string table;  // the object's name
    std::string other;  // another table, and its rows
    size_t otherRows;
  };
  const Case kCases[] = {
      {"2000", "sql2000-pubs/PUBS.MDF", "1977058079", "dbo.authors", "dbo.titles", 18},
      {"2005 upgraded from 2000", "sql2005-pubs/pubs.mdf", "1977058079", "dbo.authors", "dbo.titles", 18},
      {"2008", "sql2008-pubs/pubs.mdf", "2105058535", "dbo.authors", "dbo.titles", 18},
      {"2022 opened as 2016", "sql2022-ecommerce/Ecommerce.mdf --version 2016", "1237579447", "dbo.Customers",
       "dbo.AspNetUsers", 2},
  };
  TempDir dir;
  std::vector<std::string> damage;
  for (size_t i = 0; i < std::size(kCases); ++i)
    damage.push_back("damage --out '" + dir.File(std::to_string(i)) + "' --zero-object " + kCases[i].objectId + " " +
                     root + "/" + kCases[i].file);
  const std::vector<Output> damaged = testing_support::RunInspectEach(damage);
  std::vector<std::string> rows;
  for (size_t i = 0; i < std::size(kCases); ++i) {
    // The 2022 case opens its file with "--version 2016" inside its file field. The later rows
    // runs on that copy need the same option, so it is rebuilt here.
    const std::string version = kCases[i].file.find("--version") == std::string::npos ? "" : "--version 2016 ";
    for (const std::string& table : {kCases[i].table, kCases[i].other})
      rows.push_back("rows " + version + "'" + dir.File(std::to_string(i)) + "' -- " + table);
  }
  // rows[2 * i] reads the damaged table of case i and rows[2 * i + 1] reads the other table, and
  // read keeps that order.
  const std::vector<Output> read = testing_support::RunInspectEach(rows);
  const auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(damaged[i].exitCode, 0) << damaged[i].err;
    EXPECT_EQ(damaged[i].err, "");
    EXPECT_NE(damaged[i].out, "");
    // The column names only, and an error line that says the rows are missing.
    EXPECT_EQ(lines(read[2 * i].out), 1) << read[2 * i].out;
    EXPECT_EQ(read[2 * i].exitCode, 1);
    EXPECT_NE(read[2 * i].err.find("错误: [" + c.table + "] "), std::string::npos) << read[2 * i].err;
    // The untouched table prints its header plus all its rows, e.g. 1 + 18 = 19 lines for the pubs
    // titles table.
    EXPECT_EQ(static_cast<size_t>(lines(read[2 * i + 1].out)), 1 + c.otherRows) << read[2 * i + 1].err;
  }
}

// Both cases exit with 1 and write no copy. The 2008 file's catalog lacks the id, while for the
// 2022 file the tool asks for --version because no page carries the id.
TEST(InspectDamageTest, RefusesAnObjectItCannotFindInARealFile) {
  const std::string root = testing_support::TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  TempDir dir;
  const std::string copy = dir.File("copy.mdf");
  const std::string ecommerce = root + "/sql2022-ecommerce/Ecommerce.mdf";
  const std::string pubs = root + "/sql2008-pubs/pubs.mdf";
  struct Case {
    const char* name;
    std::string args;
    std::string err;
  };
  const Case kCases[] = {
      {"no object of that id", "--zero-object 12345 " + pubs,
       "no page of object 12345 found in " + pubs + ": no page carries its id, and the file's catalog does not hold it\n"},
      {"the release not known", "--zero-object 1237579447 " + ecommerce,
       "no page of object 1237579447 found in " + ecommerce +
           ": no page carries its id (the allocation units of a 2005-2016 object are found through the catalog: give "
           "--version)\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testing_support::ExpectRefused(testing_support::RunInspect("damage --out '" + copy + "' " + c.args), 1,
                                   c.err + copy + ": not written\n");
    // The copy path is shared by both cases, so this runs after each one.
    EXPECT_FALSE(std::filesystem::exists(copy));
  }
}

}  // namespace

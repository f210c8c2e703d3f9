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

Bytes PageBytes(const Bytes& file, uint32_t page) {
  return Bytes(file.begin() + page * 8192, file.begin() + (page + 1) * 8192);
}

bool AllZero(const Bytes& b) { return std::all_of(b.begin(), b.end(), [](uint8_t v) { return v == 0; }); }

engine::Page HeaderPage(uint32_t pageId, uint32_t objectId, uint16_t indexId) {
  PageBuilder b;
  b.PageId(pageId).ObjectId(objectId).IndexId(indexId).AddRecord({0x10, 0, 8, 0, 1, 2, 3, 4, 0, 0});
  return b.Build();
}

// Pages 10 and 11 carry object id 34 (index ids 1 and 2), page 12 object id
// 7, page 13 a user table's unit (index 256, object 0x99); 20 pages.
struct DamageFixture {
  TempDir dir;
  std::string original = dir.File("db.mdf");
  std::string copy = dir.File("copy.mdf");
  Bytes before;

  DamageFixture() {
    std::map<uint32_t, engine::Page> pages;
    pages[10] = HeaderPage(10, 34, 1);
    pages[11] = HeaderPage(11, 34, 2);
    pages[12] = HeaderPage(12, 7, 0);
    pages[13] = HeaderPage(13, 0x99, 256);
    pages[5] = HeaderPage(5, 1, 0);
    EXPECT_TRUE(testing_support::WriteDataFile(original, pages, 20));
    before = ReadFileBytes(original);
  }
  Output Damage(const std::string& options) { return RunInspect("damage --out '" + copy + "' " + options + " '" + original + "'"); }
};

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
      {"nothing matches", "--zero-object 99", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DamageFixture f;
    Output o = f.Damage(c.options);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, "");
    const Bytes after = ReadFileBytes(f.copy);
    ASSERT_EQ(after.size(), f.before.size());
    for (uint32_t page = 0; page < 20; ++page) {
      const bool zeroed = c.out.find("\t" + std::to_string(page) + "\n") != std::string::npos;
      if (zeroed) EXPECT_TRUE(AllZero(PageBytes(after, page))) << "page " << page;
      else EXPECT_EQ(PageBytes(after, page), PageBytes(f.before, page)) << "page " << page;
    }
    EXPECT_EQ(ReadFileBytes(f.original), f.before) << "the original is never written";
  }
}

TEST(InspectDamageTest, RandomPagesFollowTheSeed) {
  DamageFixture f;
  auto randomCopy = [&f](const std::string& key) {
    Output o = f.Damage("--random-pages 12,13 --random-key " + key);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.out, "RANDOM\t12\nRANDOM\t13\n");
    EXPECT_EQ(o.err, "");
    return ReadFileBytes(f.copy);
  };
  const Bytes first = randomCopy("7");
  const Bytes again = randomCopy("7");
  const Bytes other = randomCopy("8");
  EXPECT_EQ(first, again);
  for (uint32_t page : {12u, 13u}) {
    EXPECT_NE(PageBytes(first, page), PageBytes(f.before, page));
    EXPECT_FALSE(AllZero(PageBytes(first, page)));
    EXPECT_NE(PageBytes(first, page), PageBytes(other, page));
  }
  EXPECT_NE(PageBytes(first, 12), PageBytes(first, 13));
  EXPECT_EQ(PageBytes(first, 10), PageBytes(f.before, 10));
  EXPECT_EQ(ReadFileBytes(f.original), f.before);
}

TEST(InspectDamageTest, RefusesBadRequestsAndNeverTouchesTheOriginal) {
  DamageFixture f;
  std::filesystem::create_symlink(f.original, f.dir.File("link.mdf"));
  const std::string orig = "'" + f.original + "'";
  const std::string usage =
      "usage: kxd-inspect damage --out COPY [--zero-key KEY]... [--zero-object ID]...\n"
      "                          [--zero-pages N,N,...] [--random-pages N,N,... --random-key S] FILE\n";
  const std::string same = ": the copy must not be the original file\n";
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
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testing_support::ExpectRefused(RunInspect(c.args), c.exitCode, c.err);
    EXPECT_EQ(ReadFileBytes(f.original), f.before);
  }
}

}  // namespace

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
    EXPECT_TRUE(testing_support::WriteDataFile(original, pages, 20, testing_support::AllocationMap::kNone));
    before = ReadFileBytes(original);
  }
  // The arguments of a damage run that writes the copy `out`.
  std::string Args(const std::string& options, const std::string& out) const {
    return "damage --out '" + out + "' " + options + " '" + original + "'";
  }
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
  // One original, a copy per case; the runs go side by side.
  DamageFixture f;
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
      const bool zeroed = c.out.find("\t" + std::to_string(page) + "\n") != std::string::npos;
      if (zeroed) EXPECT_TRUE(AllZero(PageBytes(after, page))) << "page " << page;
      else EXPECT_EQ(PageBytes(after, page), PageBytes(f.before, page)) << "page " << page;
    }
  }
  EXPECT_EQ(ReadFileBytes(f.original), f.before) << "the original is never written";
}

TEST(InspectDamageTest, RandomPagesFollowTheSeed) {
  DamageFixture f;
  std::vector<std::string> args;
  for (const char* key : {"7", "7", "8"}) {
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
  std::vector<std::string> args;
  for (const Case& c : kCases) args.push_back(c.args);
  const std::vector<Output> outputs = testing_support::RunInspectEach(args);
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(kCases[i].name);
    testing_support::ExpectRefused(outputs[i], kCases[i].exitCode, kCases[i].err);
  }
  EXPECT_EQ(ReadFileBytes(f.original), f.before);
}

}  // namespace

/*
 * Tests the page-level helpers: putting torn-page bits back, judging a page's check word, the
 * header plausibility test, matching a page id to a file offset, parsing boot and file-header
 * pages, turning UTF-16 bytes into text, and probing a whole data file. Most cases build pages
 * with PageBuilder and change one field, so each expectation pins one rule at its boundary. The
 * tests marked RealFiles and RealFilesSayWhichServerCreatedThem read the data files under
 * TestDataDir and skip themselves when that directory is not found.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "engine/page.h"
#include "platform/byte_reader.h"
#include "platform/file.h"
#include "support/page_builder.h"

namespace {

using namespace engine;
using testing_support::BootPage;
using testing_support::FileHeaderPage;
using testing_support::PageBuilder;
using testing_support::TempDir;
using testing_support::WriteDataFile;

// Sector 0 keeps its last byte, and in each of sectors 1 to 15 only the low two bits of byte
// 512*i+511 are replaced; the byte before stays 0.
TEST(TornBitsTest, RestoresTwoBitsPerSectorFromSectorOne) {
  Page page;
  page.fill(0);
  // With every bit of the word set, sector i takes bits 2i and 2i+1, that is 11b.
  RestoreTornBits(page, 0xFFFFFFFF);
  EXPECT_EQ(page[511], 0) << "sector 0 is never touched";
  for (uint32_t i = 1; i < 16; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(page[512 * i + 511], 3);
    EXPECT_EQ(page[512 * i + 510], 0);
  }
  // Bits 2i..2i+1 of the word go to sector i; the upper six bits stay.
  page.fill(0xFF);
  RestoreTornBits(page, 0x1u << 4);  // sector 2 gets 01b, every other sector 00b
  // 0xFF with its low two bits cleared is 0xFC; only sector 2 at byte 1535 gets 01b and reads
  // 0xFD.
  EXPECT_EQ(page[1023], 0xFC);
  EXPECT_EQ(page[1535], 0xFD);
  EXPECT_EQ(page[2047], 0xFC);
  EXPECT_EQ(page[511], 0xFF);
}

// The saved bits at 0x3C are applied only when flag 0x100 is set in the word at 0x04.
TEST(TornBitsTest, OnlyFlaggedPagesAreRestored) {
  Page page = PageBuilder().Build();
  // Saved bits of all ones but no flag yet, so byte 1023 must stay 0.
  platform::StoreU32Le(page, 0x3C, 0xFFFFFFFF);
  RestoreTornBitsIfFlagged(page);
  EXPECT_EQ(page[1023], 0);
  // With 0x100 set, sector 1's last byte takes 11b from the saved word.
  platform::StoreU16Le(page, 0x04, 0x100);
  RestoreTornBitsIfFlagged(page);
  EXPECT_EQ(page[1023], 3);
}

// A page's check word: with flag 0x200 the checksum of its sixteen sectors,
// with flag 0x100 the torn-page pattern every sector ends with.
TEST(PageCheckWordTest, ChecksumAndTornBits) {
  using platform::StoreU16Le;
  using platform::StoreU32Le;
  const Page plain = PageBuilder().PageId(7).ObjectId(5).AddRecord({0x10, 0, 4, 0, 1, 2, 3}).Build();
  auto withChecksum = [&plain] {
    Page p = plain;
    StoreU16Le(p, 0x04, 0x200);
    // The flag word is set before PageChecksum runs, then the result goes into the check word at
    // 0x3C.
    StoreU32Le(p, 0x3C, PageChecksum(p));
    return p;
  };
  // Pattern 2 at the end of every sector, the saved bits 0.
  auto withTornBits = [&plain] {
    Page p = plain;
    StoreU16Le(p, 0x04, 0x100);
    // The low two bits of the check word, 10b, are the pattern every sector is expected to end
    // with.
    StoreU32Le(p, 0x3C, 2);
    // Only the low two bits of each sector's last byte are set to 10b, so the upper six bits keep
    // the page's own contents.
    for (uint32_t i = 1; i < 16; ++i) p[512 * i + 511] = static_cast<uint8_t>((p[512 * i + 511] & 0xFC) | 2);
    return p;
  };
  struct Case {
    const char* name;
    // A factory rather than a page, so every case starts from a fresh copy of plain.
    std::function<Page()> page;
    PageCheckWord word;
  };
  const Case kCases[] = {
      {"no flag", [&] { return plain; }, PageCheckWord::kNone},
      {"its checksum", withChecksum, PageCheckWord::kSound},
      {"a record byte changed", [&] { Page p = withChecksum(); p[0x62] ^= 1; return p; }, PageCheckWord::kChecksum},
      {"the last byte changed", [&] { Page p = withChecksum(); p[8191] ^= 0x80; return p; }, PageCheckWord::kChecksum},
      {"the checksum changed", [&] { Page p = withChecksum(); p[0x3C] ^= 1; return p; }, PageCheckWord::kChecksum},
      // Two changes that cancel in one sector's XOR are what a checksum of
      // this kind cannot see.
      {"the same bit changed in two words of a sector",
       [&] { Page p = withChecksum(); p[0x100] ^= 1; p[0x104] ^= 1; return p; }, PageCheckWord::kSound},
      {"the same bit changed in two sectors",
       [&] { Page p = withChecksum(); p[0x100] ^= 1; p[0x300] ^= 1; return p; }, PageCheckWord::kChecksum},
      {"torn bits agreeing", withTornBits, PageCheckWord::kSound},
      {"sector 15 written alone", [&] { Page p = withTornBits(); p[8191] ^= 3; return p; }, PageCheckWord::kTorn},
      {"sector 1 written alone", [&] { Page p = withTornBits(); p[1023] ^= 1; return p; }, PageCheckWord::kTorn},
      {"a byte inside a sector changed under torn bits", [&] { Page p = withTornBits(); p[0x62] ^= 1; return p; },
       PageCheckWord::kSound},
  };
  // Each case names the state of one page and the verdict CheckPageWord must give for it.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckPageWord(c.page()), c.word);
  }
}

// Every page of the real files that has a page header and carries a check
// word agrees with it (pages that are no pages, leftover bytes, may not), and
// a byte changed in the body of one is found.
TEST(PageCheckWordTest, RealFiles) {
  // An empty root means the data files are not beside the project, and the test skips instead of
  // failing.
  const std::string root = testing_support::TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  int64_t checksums = 0, tornPages = 0;
  for (const auto& folder : std::filesystem::directory_iterator(root)) {
    if (!folder.is_directory()) continue;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".mdf" && ext != ".MDF" && ext != ".ndf") continue;
      SCOPED_TRACE(entry.path().string());
      platform::File file;
      ASSERT_EQ(file.OpenRead(entry.path().string()), 0);
      Page page{};
      // Whole pages are read one after another, and the loop ends at the first read shorter than
      // kPageSize, so a trailing partial page is never judged.
      for (int64_t at = 0; file.ReadAt(at, page).bytes == kPageSize; at += kPageSize) {
        const uint16_t flags = platform::LoadU16Le(page, 4);
        // Leftover bytes that fail the header test, and pages carrying neither flag 0x100 nor
        // 0x200, are skipped.
        if (!IsPlausiblePage(page) || (flags & 0x300) == 0) continue;
        SCOPED_TRACE(at / kPageSize);
        ASSERT_EQ(CheckPageWord(page), PageCheckWord::kSound);
        // A page with both flags counts as a checksum page, the same test the next line uses.
        ++((flags & 0x200) ? checksums : tornPages);
        if (flags & 0x200) {
          // One bit flipped in the body, after the page was found sound, must turn the verdict
          // into a checksum mismatch; the next ReadAt overwrites the whole buffer.
          page[4000] ^= 0x10;
          EXPECT_EQ(CheckPageWord(page), PageCheckWord::kChecksum);
        }
      }
    }
  }
  // These floors prove the walk really met pages of both kinds, so a directory without data files
  // cannot pass unnoticed.
  EXPECT_GT(checksums, 3000);
  EXPECT_GT(tornPages, 300);
}

// Each case changes one header field of a valid builder page; the pairs 4047/4048 and 8192/8193
// pin where the slot-count and minimum-record-length limits lie.
TEST(PlausiblePageTest, HeaderTests) {
  struct Case {
    const char* name;
    std::function<void(Page&)> mutate;
    bool plausible;
  };
  const Case kCases[] = {
      {"a data page", [](Page&) {}, true},
      {"reserved byte at 0x5F set", [](Page& p) { p[0x5F] = 1; }, false},
      {"reserved byte at 0x48 set", [](Page& p) { p[0x48] = 1; }, false},
      {"header version 2", [](Page& p) { p[0] = 2; }, false},
      {"type flags 4", [](Page& p) { p[2] = 4; }, true},
      {"type flags 0x81 (page-compressed)", [](Page& p) { p[2] = 0x81; }, true},
      {"type flags 2", [](Page& p) { p[2] = 2; }, false},
      {"slot count 4047", [](Page& p) { platform::StoreU16Le(p, 0x16, 4047); }, true},
      {"slot count 4048", [](Page& p) { platform::StoreU16Le(p, 0x16, 4048); }, false},
      {"minimum record length 8192", [](Page& p) { platform::StoreU16Le(p, 0x0E, 8192); }, true},
      {"minimum record length 8193", [](Page& p) { platform::StoreU16Le(p, 0x0E, 8193); }, false},
      {"page type 5", [](Page& p) { p[1] = 5; }, false},
      {"page type 17", [](Page& p) { p[1] = 17; }, true},
      {"page type 0 (never formatted)", [](Page& p) { p[1] = 0; }, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Page page = PageBuilder().Build();
    c.mutate(page);
    EXPECT_EQ(IsPlausiblePage(page), c.plausible);
  }
}

// The offset must be exactly pageId * 8192; 8192*5 matches id 5 only, and any offset one byte past
// a page boundary matches no id at all.
TEST(PageIdTest, MatchesOnlyWholePageOffsets) {
  EXPECT_TRUE(PageIdMatchesOffset(8192 * 5, 5));
  EXPECT_FALSE(PageIdMatchesOffset(8192 * 5, 6));
  for (uint32_t id : {0u, 5u, 6u, 0xFFFFFFFFu}) EXPECT_FALSE(PageIdMatchesOffset(8192 * 5 + 1, id));
  // The largest 32-bit id still matches, since the offset is a 64-bit value.
  EXPECT_TRUE(PageIdMatchesOffset(int64_t(8192) * 0xFFFFFFFFu, 0xFFFFFFFFu));
  // An offset of 2^32 pages must not wrap around to id 0.
  EXPECT_FALSE(PageIdMatchesOffset(int64_t(8192) * 0x100000000, 0)) << "no 32-bit wrap";
  EXPECT_FALSE(PageIdMatchesOffset(-8192, 0));
}

// Known version words map to release years, and several words map to one year, such as 0x28F,
// 0x295 and 0x299 to 2008. Unknown words (0x355, 0x2C1, 0, 957) still parse, with releaseCode 0
// and the raw word kept.
TEST(BootPageTest, MapsVersionWordsToReleases) {
  struct Case {
    uint16_t word;
    uint16_t release;
  };
  const Case kCases[] = {{0x203, 7},    {0x21B, 2000}, {0x263, 2005}, {0x264, 2005}, {0x28F, 2008},
                         {0x295, 2008}, {0x299, 2008}, {0x2C2, 2012}, {0x30E, 2014}, {0x354, 2016},
                         {0x355, 0},    {0x2C1, 0},    {0, 0},        {957, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.word);
    Page page = BootPage(c.word, "db");
    BootPageRecord boot;
    ASSERT_TRUE(ParseBootPage(page, boot)) << "found also when the release is unknown";
    EXPECT_EQ(boot.releaseCode, c.release);
    EXPECT_EQ(boot.versionWord, c.word);
  }
}

// The length field counts UTF-16 bytes, up to 256 for a 128-character name. The name returned is
// length/2 characters, so a length of 255 yields 127 'N's.
TEST(BootPageTest, NameLengths) {
  struct Case {
    const char* name;
    uint32_t length;
    bool found;
  };
  const std::string full(128, 'N');
  const Case kCases[] = {
      {"empty name", 0, true},
      {"255 bytes", 255, true},
      {"a full 128-character name is 256 bytes", 256, true},
      {"257 bytes", 257, false},
      {"garbage length", 0xFFFFFFFF, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The name buffer always holds 128 'N's; only the length field stored in the page changes
    // between cases.
    Page page = BootPage(0x2C2, full, c.length);
    BootPageRecord boot;
    ASSERT_EQ(ParseBootPage(page, boot), c.found);
    if (c.found) {
      EXPECT_EQ(Utf16BytesToString(boot.Name()), full.substr(0, c.length / 2));
    }
  }
}

// Each case breaks one thing ParseBootPage requires of a boot page; 0x1FFE holds slot 0's offset,
// the last two bytes of the page.
TEST(BootPageTest, RefusesPagesThatAreNotBootPages) {
  struct Case {
    const char* name;
    std::function<void(Page&)> mutate;
  };
  const Case kCases[] = {
      {"data page type", [](Page& p) { p[1] = 1; }},
      {"object id 0", [](Page& p) { platform::StoreU32Le(p, 0x18, 0); }},
      {"no slots", [](Page& p) { platform::StoreU16Le(p, 0x16, 0); }},
      {"header version 0", [](Page& p) { p[0] = 0; }},
      {"slot 0 too close to the slot array", [](Page& p) { platform::StoreU16Le(p, 0x1FFE, 0x2000 - 2 - 0x139); }},
      {"slot offset inside the slot array", [](Page& p) { platform::StoreU16Le(p, 0x1FFE, 0x1FFE); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Page page = BootPage(0x2C2, "db");
    c.mutate(page);
    BootPageRecord boot;
    EXPECT_FALSE(ParseBootPage(page, boot));
  }
}

// The bytes ParseFileHeaderPage hands out begin with the file id as a little-endian 16-bit value.
TEST(FileHeaderPageTest, ReadsTheFileIdAndRefusesDamage) {
  FileHeaderBytes out{};
  Page page = FileHeaderPage(7);
  ASSERT_TRUE(ParseFileHeaderPage(page, out));
  EXPECT_EQ(platform::LoadU16Le(out, 0), 7);

  Page wrongType = FileHeaderPage(7);
  // Type 13 in place of the file-header type is enough to refuse the page.
  wrongType[1] = 13;
  EXPECT_FALSE(ParseFileHeaderPage(wrongType, out));

  // A record with two variable columns has no file-id column.
  Page tooFew = PageBuilder()
                    .Type(kFileHeaderPage)
                    .AddRecord(testing_support::RecordBuilder().Columns(2).Var(testing_support::Bytes(16, 1)).Var({}).Build())
                    .Build();
  // A file-header record needs more than two variable columns before its file id can be read.
  EXPECT_FALSE(ParseFileHeaderPage(tooFew, out));
}

// The size in pages is the fifth variable column, four bytes wide.
TEST(FileHeaderPageTest, ReadsTheRecordedSizeInPages) {
  using testing_support::Bytes;
  // Builds a file-header page whose record carries exactly the given variable columns, in order.
  auto header = [](std::vector<Bytes> columns) {
    testing_support::RecordBuilder r;
    r.Columns(static_cast<uint16_t>(columns.size()));
    for (const Bytes& c : columns) r.Var(c);
    return PageBuilder().Type(kFileHeaderPage).ObjectId(99).AddRecord(r.Build()).Build();
  };
  // The first four columns are a 16-byte GUID, an empty column, the file id and the group; the
  // fifth is the size in pages.
  const Bytes guid(16, 0xAB), id = {1, 0}, group = {1, 0};
  struct Case {
    const char* name;
    Page page;
    bool found;
    uint32_t pages;
  };
  // The size is taken only from a fifth column exactly four bytes wide and non-zero; two- or
  // eight-byte columns are refused, and a boot page has none.
  const Case kCases[] = {
      {"as real files have it", FileHeaderPage(1, 0x12345678), true, 0x12345678},
      {"one page", FileHeaderPage(1, 1), true, 1},
      {"a size of 0 is none", FileHeaderPage(1, 0), false, 0},
      {"no fifth column", FileHeaderPage(1), false, 0},
      {"a fifth column of two bytes", header({guid, {}, id, group, {8, 0}}), false, 0},
      {"a fifth column of eight bytes", header({guid, {}, id, group, Bytes(8, 1)}), false, 0},
      {"a boot page", BootPage(0x2C2, "x"), false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Page page = c.page;
    uint32_t pages = 0;
    EXPECT_EQ(ParseFileHeaderPageCount(page, pages), c.found);
    if (c.found) {
      EXPECT_EQ(pages, c.pages);
    }
  }
}

// Bytes are read as little-endian UTF-16 units; a trailing odd byte is dropped and the text stops
// at the first zero unit.
TEST(Utf16BytesToStringTest, Cases) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string text;
  };
  const Case kCases[] = {
      {"one byte", {0x41}, ""},
      {"seven bytes read three code units", {'a', 0, 'b', 0, 'c', 0, 'd'}, "abc"},
      {"text ends at the first zero unit", {0x41, 0x00, 0x00, 0x00, 0x42, 0x00}, "A"},
      {"empty", {}, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf16BytesToString(c.bytes), c.text);
  }
}

TEST(ProbeTest, ReadsFileIdReleaseAndName) {
  TempDir dir;
  // Ten pages: the file header at page 0 and the boot page at page 9, so the file is 10 * 8192 =
  // 81920 bytes long.
  ASSERT_TRUE(WriteDataFile(dir.File("db.mdf"), {{0, FileHeaderPage(1)}, {9, BootPage(0x30E, "Sales")}}, 10));
  DataFileProbe probe;
  ASSERT_TRUE(ProbeDataFile(dir.File("db.mdf"), probe));
  EXPECT_EQ(probe.fileId, 1);
  EXPECT_EQ(probe.releaseCode, 2014);
  EXPECT_EQ(probe.versionWord, 0x30E);
  EXPECT_EQ(probe.databaseName, "Sales");
  EXPECT_EQ(probe.fileLength, 81920);

  DataFileProbe skip;
  // With skipBoot set the boot page is not parsed, so release, version word and name keep their
  // empty defaults.
  skip.skipBoot = 1;
  ASSERT_TRUE(ProbeDataFile(dir.File("db.mdf"), skip));
  EXPECT_EQ(skip.releaseCode, 0);
  EXPECT_EQ(skip.versionWord, 0);
  EXPECT_EQ(skip.databaseName, "");
}

TEST(ProbeTest, LengthAndDamage) {
  TempDir dir;
  // 81919 bytes: one byte short of ten pages.
  ASSERT_TRUE(WriteDataFile(dir.File("short.mdf"), {{0, FileHeaderPage(1)}}, 10));
  // 81919 bytes is not a whole number of pages; the probe fails but still reports the length it
  // saw.
  std::filesystem::resize_file(dir.File("short.mdf"), 81919);
  DataFileProbe probe;
  EXPECT_FALSE(ProbeDataFile(dir.File("short.mdf"), probe));
  EXPECT_EQ(probe.fileLength, 81919);

  DataFileProbe missing;
  // A file that cannot be opened leaves fileLength at 0.
  EXPECT_FALSE(ProbeDataFile(dir.File("missing.mdf"), missing));
  EXPECT_EQ(missing.fileLength, 0);

  // A boot page with a 256-character name length field of 300: the file id is
  // still stored, the name stays what the caller set.
  ASSERT_TRUE(WriteDataFile(dir.File("bad.mdf"), {{0, FileHeaderPage(3)}, {9, BootPage(0x2C2, "x", 300)}}, 10));
  DataFileProbe bad;
  bad.databaseName = "kept";
  // A name length of 300 exceeds the 256-byte limit, so the boot page is refused while the file id
  // from page 0 is still stored.
  ASSERT_TRUE(ProbeDataFile(dir.File("bad.mdf"), bad));
  EXPECT_EQ(bad.fileId, 3);
  EXPECT_EQ(bad.databaseName, "kept");
  EXPECT_EQ(bad.releaseCode, 0);
}

// Every real data file gives the file id, release and name its README lists.
TEST(ProbeTest, RealFiles) {
  const std::string root = testing_support::TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  struct Case {
    const char* file;
    uint16_t fileId;
    uint16_t release;
    uint16_t versionWord;
    const char* name;  // nullptr: a file path, checked by its start
  };
  const Case kCases[] = {
      {"sql2000-pubs/PUBS.MDF", 1, 2000, 539, "pubs"},
      {"sql2005-pubs/pubs.mdf", 1, 2005, 611, "pubs"},
      {"sql2005-aspnetdb/aspnetdb.mdf", 1, 2005, 611, nullptr},
      {"sql2008-pubs/pubs.mdf", 1, 2008, 655, nullptr},
      {"sql2012-musicstore/MvcMusicStore.mdf", 1, 2012, 706, "MvcMusicStore"},
      {"sql2012-adventureworkslt/AdventureWorksLT2012_Data.mdf", 1, 0, 705, "AdventureWorksLT2012"},
      {"sql2012-quancafe/QL_QUANCAFE.mdf", 1, 2012, 706, "QL_QUANCAFE"},
      {"sql2014-pubs/Pubs.mdf", 1, 2014, 782, nullptr},
      {"sql2016-vision/Database.mdf", 1, 2016, 852, nullptr},
      {"sql2016-chefzilla/aspnet-Chef-Zilla-20200724080934.mdf", 1, 2016, 852, "aspnet-Chef-Zilla-20200724080934"},
      {"sql2022-ecommerce/Ecommerce.mdf", 1, 0, 957, "Ecommerce"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    DataFileProbe probe;
    ASSERT_TRUE(ProbeDataFile(root + "/" + c.file, probe));
    EXPECT_EQ(probe.fileId, c.fileId);
    EXPECT_EQ(probe.releaseCode, c.release);
    EXPECT_EQ(probe.versionWord, c.versionWord);
    EXPECT_EQ(probe.fileLength, static_cast<int64_t>(std::filesystem::file_size(root + "/" + c.file)));
    if (c.name)
      EXPECT_EQ(probe.databaseName, c.name);
    else
      EXPECT_TRUE(probe.databaseName.size() > 3 && probe.databaseName[1] == ':') << probe.databaseName;
  }
  // The size every file's header page records is its length, for the logs
  // and the secondary file whose pages were never written too.
  for (const char* file : {"sql2000-pubs/PUBS.MDF", "sql2000-pubs/PUBS_LOG.LDF", "sql2005-pubs/pubs.mdf",
                           "sql2005-aspnetdb/aspnetdb.mdf", "sql2008-pubs/pubs.mdf",
                           "sql2012-musicstore/MvcMusicStore.mdf",
                           "sql2012-adventureworkslt/AdventureWorksLT2012_Data.mdf", "sql2012-quancafe/QL_QUANCAFE.mdf",
                           "sql2014-pubs/Pubs.mdf", "sql2014-pubs/Pubs_log.ldf", "sql2016-vision/Database.mdf",
                           "sql2016-chefzilla/aspnet-Chef-Zilla-20200724080934.mdf", "sql2022-ecommerce/Ecommerce.mdf",
                           "secondary-only/LR4__g1_2.ndf", "logs/sql2019-master.ldf"}) {
    // Log files and the secondary file are included: their header page's recorded page count must
    // also equal their length.
    SCOPED_TRACE(file);
    Page page{};
    platform::File f;
    ASSERT_EQ(f.OpenRead(root + "/" + file), 0);
    ASSERT_EQ(f.ReadAt(0, page).bytes, static_cast<int64_t>(kPageSize));
    uint32_t pages = 0;
    ASSERT_TRUE(ParseFileHeaderPageCount(page, pages));
    // The recorded count times 8192 is compared with the file's actual byte length.
    EXPECT_EQ(int64_t{pages} * kPageSize, f.Length());
  }
  // The secondary file has no boot page; its file id is 5 (files.sql).
  DataFileProbe secondary;
  // The secondary file has no boot page, so the probe succeeds with its file id alone and leaves
  // release and name empty.
  ASSERT_TRUE(ProbeDataFile(root + "/secondary-only/LR4__g1_2.ndf", secondary));
  EXPECT_EQ(secondary.fileId, 5);
  EXPECT_EQ(secondary.releaseCode, 0);
  EXPECT_EQ(secondary.databaseName, "");
}

// The boot page of every real primary file gives the version words its
// README lists: the file's and that of the server that created the database.
TEST(BootPageTest, RealFilesSayWhichServerCreatedThem) {
  const std::string root = testing_support::TestDataDir();
  if (root.empty()) GTEST_SKIP() << "real data files not found beside the project (../shared/testdata)";
  struct Case {
    const char* file;
    uint16_t versionWord;
    uint16_t created;
  };
  const Case kCases[] = {
      {"sql2000-pubs/PUBS.MDF", 539, 539},
      {"sql2005-pubs/pubs.mdf", 611, 539},
      {"sql2005-aspnetdb/aspnetdb.mdf", 611, 611},
      {"sql2008-pubs/pubs.mdf", 655, 655},
      {"sql2012-musicstore/MvcMusicStore.mdf", 706, 706},
      {"sql2012-adventureworkslt/AdventureWorksLT2012_Data.mdf", 705, 655},
      {"sql2012-quancafe/QL_QUANCAFE.mdf", 706, 706},
      {"sql2014-pubs/Pubs.mdf", 782, 782},
      {"sql2016-vision/Database.mdf", 852, 782},
      {"sql2016-chefzilla/aspnet-Chef-Zilla-20200724080934.mdf", 852, 852},
      {"sql2022-ecommerce/Ecommerce.mdf", 957, 957},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    Page page{};
    platform::File f;
    ASSERT_EQ(f.OpenRead(root + "/" + c.file), 0);
    // The boot page is page 9, read at byte offset 9 * kPageSize.
    ASSERT_EQ(f.ReadAt(9 * kPageSize, page).bytes, static_cast<int64_t>(kPageSize));
    BootPageRecord boot;
    ASSERT_TRUE(ParseBootPage(page, boot));
    EXPECT_EQ(boot.versionWord, c.versionWord);
    // createdVersionWord can be older than versionWord for a database carried to a newer server;
    // the 2005 pubs file, for one, has word 611 but was created under 539.
    EXPECT_EQ(boot.createdVersionWord, c.created);
  }
}

}  // namespace

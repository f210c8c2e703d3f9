#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/file.h"
#include "platform/utf16_text_file.h"
#include "support/file_contents.h"
#include "support/page_builder.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;

TEST(FileTest, ReadsAtPositionsAndReportsShortReads) {
  TempDir dir;
  platform::File w;
  ASSERT_EQ(w.CreateReadWrite(dir.File("a.bin")), 0);
  const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
  ASSERT_TRUE(w.WriteAt(10, bytes).ok());
  EXPECT_EQ(w.Length(), 15);
  w.Close();

  platform::File r;
  ASSERT_EQ(r.OpenRead(dir.File("a.bin")), 0);
  std::vector<uint8_t> buf(8, 0xEE);
  platform::IoResult res = r.ReadAt(12, buf);
  EXPECT_TRUE(res.ok());
  EXPECT_EQ(res.bytes, 3);  // short read at the end of the file is not an error
  EXPECT_EQ(buf[0], 3);
  EXPECT_EQ(buf[2], 5);
  res = r.ReadAt(100, buf);
  EXPECT_TRUE(res.ok());
  EXPECT_EQ(res.bytes, 0);
}

TEST(FileTest, FailuresComeBackAsErrorsNotExceptions) {
  TempDir dir;
  platform::File f;
  EXPECT_EQ(f.OpenRead(dir.File("missing")), ENOENT);
  EXPECT_EQ(f.OpenRead(dir.path()), EISDIR);
  std::vector<uint8_t> buf(4);
  EXPECT_EQ(f.ReadAt(0, buf).error, EBADF);
  EXPECT_EQ(f.Length(), -1);
  ASSERT_EQ(f.CreateReadWrite(dir.File("x")), 0);
  EXPECT_EQ(f.ReadAt(-1, buf).error, EINVAL);
  // A read-only file refuses writes.
  platform::File ro;
  ASSERT_EQ(ro.OpenRead(dir.File("x")), 0);
  EXPECT_FALSE(ro.WriteAt(0, buf).ok());
  EXPECT_FALSE(platform::ErrorText(ENOENT).empty());
}

// Opening a FIFO waits for a writer that never comes; what is not a regular
// file is refused at once, a link to a regular file is read as the file.
TEST(FileTest, OnlyRegularFilesAreOpenedForReading) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink(dir.File("fifo").c_str(), dir.File("link-to-fifo").c_str()), 0);
  {
    platform::File w;
    ASSERT_EQ(w.CreateReadWrite(dir.File("regular")), 0);
  }
  ASSERT_EQ(symlink(dir.File("regular").c_str(), dir.File("link-to-regular").c_str()), 0);
  struct Case {
    std::string path;
    int result;
  };
  const Case kCases[] = {
      {dir.File("fifo"), platform::kNotRegularFile},
      {dir.File("link-to-fifo"), platform::kNotRegularFile},
      {"/dev/null", platform::kNotRegularFile},
      {dir.path(), EISDIR},
      {dir.File("regular"), 0},
      {dir.File("link-to-regular"), 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    platform::File f;
    EXPECT_EQ(f.OpenRead(c.path), c.result);
    EXPECT_EQ(f.IsOpen(), c.result == 0);
  }
}

TEST(Utf16TextFileTest, WritesBomAndCrLfLines) {
  TempDir dir;
  platform::Utf16TextFile f;
  ASSERT_EQ(f.Create(dir.File("log.txt")), 0);
  ASSERT_TRUE(f.WriteLine("信息\tA"));
  f.Close();
  const std::vector<uint8_t> expected = {0xFF, 0xFE, 0xE1, 0x4F, 0x6F, 0x60, '\t', 0, 'A', 0, '\r', 0, '\n', 0};
  EXPECT_EQ(ReadFileBytes(dir.File("log.txt")), expected);

  ASSERT_EQ(f.Create(dir.File("empty.txt")), 0);
  f.Close();
  EXPECT_EQ(ReadFileBytes(dir.File("empty.txt")), (std::vector<uint8_t>{0xFF, 0xFE}));
  EXPECT_NE(f.Create(dir.File("no/such/folder/x.txt")), 0);
  EXPECT_EQ(f.error(), 0) << "no file was made, so no write failed";
  EXPECT_FALSE(f.WriteLine("x"));
}

// A file that is made but cannot be written (a full disk): Create says so,
// and error() tells it from a file that could not be made.
TEST(Utf16TextFileTest, AFailedWriteIsKept) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
  platform::Utf16TextFile f;
  EXPECT_EQ(f.Create("/dev/full"), ENOSPC);
  EXPECT_EQ(f.error(), ENOSPC);
  EXPECT_FALSE(f.WriteLine("x"));
  EXPECT_EQ(f.error(), ENOSPC);
}

}  // namespace

/*
 * Checks CMainFrame::ExportLog, which writes the log pane's rows to a file and reports the outcome
 * as a LogExport code. The file is UTF-16LE and starts with the byte order mark FF FE. Each row
 * becomes one line of the form title, tab, content, CR LF. A file that cannot be created fails
 * with no new log row, and a failed write adds an error row. The last tests check the default file
 * name that MakeLogFileName builds from a local time.
 */
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/file.h"
#include "shell_fixture.h"
#include "support/file_contents.h"
#include "support/page_builder.h"

namespace {

using engine::TaskStatusCode;
using shell_test::FrameTest;

// Hand-made UTF-16LE bytes of ASCII text.
std::vector<uint8_t> Ascii16(const std::string& s) {
  // Each char becomes its own byte followed by a zero high byte, so "\t" gives 09 00; this holds
  // only for characters below 0x80.
  std::vector<uint8_t> out;
  for (char c : s) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(0);
  }
  return out;
}

// Joins expected byte runs in order, so a whole file can be spelled out piece by piece.
void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

using LogExportTest = FrameTest;
constexpr shell::CMainFrame::LogExport kWritten = shell::CMainFrame::LogExport::kWritten;

TEST_F(LogExportTest, EmptyLogWritesOnlyTheByteOrderMark) {
  testing_support::TempDir dir;
  const std::string path = dir.File("empty.log");
  // Even with no rows, a file is written that holds only the two-byte mark.
  ASSERT_EQ(frame->ExportLog(path), kWritten);
  EXPECT_EQ(testing_support::ReadFileBytes(path), (std::vector<uint8_t>{0xFF, 0xFE}));
}

TEST_F(LogExportTest, RowsBecomeTitleTabContentLines) {
  frame->SendInfo("start");
  frame->SendError("\xE9\x94\x99");  // 错 (U+9519)
  testing_support::TempDir dir;
  const std::string path = dir.File("out.log");
  ASSERT_EQ(frame->ExportLog(path), kWritten);

  // Each UTF-16 code unit is written low byte first, so U+4FE1 shows up as E1 4F.
  std::vector<uint8_t> want = {0xFF, 0xFE};
  // 信息 = U+4FE1 U+606F, 错误 = U+9519 U+8BEF
  Append(want, {0xE1, 0x4F, 0x6F, 0x60});
  Append(want, Ascii16("\tstart\r\n"));
  Append(want, {0x19, 0x95, 0xEF, 0x8B});
  Append(want, Ascii16("\t"));
  Append(want, {0x19, 0x95});
  Append(want, Ascii16("\r\n"));
  EXPECT_EQ(testing_support::ReadFileBytes(path), want);
}

TEST_F(LogExportTest, TabsAndLineBreaksInContentAreWrittenUnchanged) {
  // The tab and the lone newline inside the content stay as 09 00 and 0A 00, and only the end of
  // the row becomes CR LF.
  frame->SendInfo("a\tb\nc");
  testing_support::TempDir dir;
  const std::string path = dir.File("raw.log");
  ASSERT_EQ(frame->ExportLog(path), kWritten);
  std::vector<uint8_t> want = {0xFF, 0xFE, 0xE1, 0x4F, 0x6F, 0x60};
  Append(want, Ascii16("\ta\tb\nc\r\n"));
  EXPECT_EQ(testing_support::ReadFileBytes(path), want);
}

TEST_F(LogExportTest, ExistingFileIsTruncated) {
  testing_support::TempDir dir;
  const std::string path = dir.File("old.log");
  {
    // A 100-byte file already exists; a result of only the mark shows it was truncated rather than
    // appended to or partly overwritten.
    std::ofstream out(path, std::ios::binary);
    out << std::string(100, 'x');
  }
  ASSERT_EQ(frame->ExportLog(path), kWritten);
  EXPECT_EQ(testing_support::ReadFileBytes(path), (std::vector<uint8_t>{0xFF, 0xFE}));
}

TEST_F(LogExportTest, UncreatableFileFailsAndLeavesTheLog) {
  frame->SendInfo("kept");
  testing_support::TempDir dir;
  // Missing folders are not created, and the row count staying at 1 shows a create failure adds no
  // log row.
  EXPECT_EQ(frame->ExportLog(dir.File("no/such/folder/x.log")), shell::CMainFrame::LogExport::kCreateFailed);
  EXPECT_EQ(LogRows(), 1);
}

// A disk that is full: the export says so in an error line, as the .info
// export does, instead of ending without a word.
TEST_F(LogExportTest, AWriteThatFailsIsSaid) {
  // /dev/full opens normally but fails writes with ENOSPC.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
  frame->SendInfo("kept");
  EXPECT_EQ(frame->ExportLog("/dev/full"), shell::CMainFrame::LogExport::kWriteFailed);
  // The second row is the error line that the failed export added.
  ASSERT_EQ(LogRows(), 2);
  EXPECT_EQ(LogCell(1, 0), "错误");
  // The message ends with the platform text for ENOSPC in parentheses.
  EXPECT_EQ(LogCell(1, 1), "写入导出文件失败 -> /dev/full (" + platform::ErrorText(ENOSPC) + ")");
}

TEST(LogFileNameTest, LocalTimeInTheDefaultName) {
  // Zero-initialised, so the fields that are not set below do not affect mktime.
  std::tm t{};
  // tm_year counts years from 1900 and tm_mon counts months from 0, so 2 is March.
  t.tm_year = 2017 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 14;
  t.tm_min = 7;
  t.tm_sec = 9;
  // -1 lets mktime decide whether daylight saving applies, so the local time read back is again
  // 14:07:09.
  t.tm_isdst = -1;
  const std::time_t when = std::mktime(&t);
  // The time uses dashes instead of colons, giving "kxd YYYY-MM-DD HH-MM-SS".
  EXPECT_EQ(shell::CMainFrame::MakeLogFileName(when), "kxd 2017-03-05 14-07-09");
}

TEST(LogFileNameTest, NowHasTheSameShape) {
  const std::string name = shell::CMainFrame::MakeLogFileName();
  // The current time is unknown, so only the length (23) and the separator positions are checked.
  ASSERT_EQ(name.size(), std::string("kxd 2017-03-05 14-07-09").size());
  EXPECT_EQ(name.substr(0, 4), "kxd ");
  // Indices 8 and 11 are the date dashes, 14 is the space, and 17 and 20 are the time dashes.
  for (size_t i : {8u, 11u, 17u, 20u}) EXPECT_EQ(name[i], '-') << i;
  EXPECT_EQ(name[14], ' ');
}

}  // namespace

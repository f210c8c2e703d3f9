// Export-log analysis: one case per rule of the .dbg reader, and the result
// file byte for byte.
#include "server/export_log_analysis.h"

#include <gtest/gtest.h>

namespace {

using server::ExportLogGroup;

// Writes each UTF-16 code unit low byte first, with no byte-order mark, the form AnalyseExportLog
// reads here.
std::vector<uint8_t> Utf16(std::u16string_view text) {
  std::vector<uint8_t> out;
  for (char16_t c : text) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

// Groups written as "table: line | line ; table: ...".
std::u16string Show(const std::vector<ExportLogGroup>& groups) {
  // Each group becomes its table followed by ":", then each line with a leading space and a
  // trailing " |", then a closing ";". No groups give the empty text.
  std::u16string out;
  for (const auto& g : groups) {
    out += g.table + u":";
    for (const auto& l : g.lines) out += u" " + l + u" |";
    out += u";";
  }
  return out;
}

// A group holds the distinct error lines since the previous marker, sorted by code unit. Lines
// with an ignored phrase are skipped, and a marker counts only at the very start of a line.
TEST(ExportLogAnalysisTest, Rules) {
  struct Case {
    const char* label;
    std::u16string log;
    std::u16string groups;
  } const cases[] = {
      {"error lines before a marker form its group, sorted", u"e2\ne1\ndrasviksoft_import:t1\n", u"t1: e1 | e2 |;"},
      {"the same line twice is one child", u"e\ne\ndrasviksoft_import:t\n", u"t: e |;"},
      {"two markers of one table make two groups",
       u"a\ndrasviksoft_import:t\nb\ndrasviksoft_import:t\n", u"t: a |;t: b |;"},
      {"a marker with nothing before it makes no group", u"drasviksoft_import:t\n", u""},
      {"only ignored lines before a marker",
       u"插入重复键 x\n对象已存在\n警告: y\ndrasviksoft_import:t\n", u""},
      {"lines after the last marker are dropped", u"a\ndrasviksoft_import:t\nlate\n", u"t: a |;"},
      {"a marker with an ignored phrase is ignored as a whole",
       u"a\ndrasviksoft_import:t 已存在\nb\ndrasviksoft_import:u\n", u"u: a | b |;"},
      {"the marker in the middle of a line is an error line",
       u"x drasviksoft_import:t\ndrasviksoft_import:u\n", u"u: x drasviksoft_import:t |;"},
      {"the byte-order mark keeps the first line from being a marker",
       u"\uFEFFdrasviksoft_import:t\ndrasviksoft_import:u\n", u"u: \uFEFFdrasviksoft_import:t |;"},
      {"CR LF line ends keep the CR", u"e\r\ndrasviksoft_import:t\r\n", u"t\r: e\r |;"},
      {"an empty line is an error line", u"\ndrasviksoft_import:t\n", u"t:  |;"},
      {"a last line without LF counts", u"e\ndrasviksoft_import:t", u"t: e |;"},
      {"order by UTF-16 code units", u"b\nB\n表\na\ndrasviksoft_import:表名\n", u"表名: B | a | b | 表 |;"},
      {"an empty log", u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // EXPECT_TRUE over == reports only true or false, so the SCOPED_TRACE label is what names the
    // failing case.
    EXPECT_TRUE(Show(server::AnalyseExportLog(Utf16(c.log))) == c.groups);
  }
}

// The trailing 'x' is half a code unit; it is left out and the rest reads as usual.
TEST(ExportLogAnalysisTest, OddTrailingByteIsDropped) {
  std::vector<uint8_t> bytes = Utf16(u"e\ndrasviksoft_import:t");
  bytes.push_back('x');
  EXPECT_TRUE(Show(server::AnalyseExportLog(bytes)) == u"t: e |;");
}

// The result is UTF-16LE after an FF FE mark: the table line, then e1 and e2 sorted. Each line
// ends CR CR LF, because the line's own CR is kept and CR LF is added after it.
TEST(ExportLogAnalysisTest, ResultFileByteForByte) {
  const auto groups = server::AnalyseExportLog(Utf16(u"e2\r\ne1\r\ndrasviksoft_import:表\r\n"));
  const std::vector<uint8_t> expected = {0xFF, 0xFE,                                       // BOM
                                         0x68, 0x88, 0x0D, 0x00, 0x0D, 0x00, 0x0A, 0x00,   // 表 CR CR LF
                                         'e', 0, '1', 0, 0x0D, 0, 0x0D, 0, 0x0A, 0,        // e1 CR CR LF
                                         'e', 0, '2', 0, 0x0D, 0, 0x0D, 0, 0x0A, 0};       // e2 CR CR LF
  EXPECT_EQ(server::ExportLogResult(groups), expected);
  // No groups give the byte-order mark alone.
  EXPECT_EQ(server::ExportLogResult({}), (std::vector<uint8_t>{0xFF, 0xFE}));
}

}  // namespace

/*
 * Tests conversions between UTF-16LE, UTF-8 and named ANSI code pages, and the number formatting
 * and parsing helpers, which must give the same output whatever C++ or C locale the process has
 * set.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <locale>

#include "platform/number_format.h"
#include "platform/text.h"

namespace {

using platform::Utf16LeToUtf8;
using platform::Utf8ToUtf16Le;

TEST(Utf16Test, ConvertsBothWays) {
  struct Case {
    const char* name;
    std::vector<uint8_t> utf16;
    std::string utf8;
  };
  const Case kCases[] = {
      {"ascii", {'p', 0, 'u', 0, 'b', 0, 's', 0}, "pubs"},
      {"chinese", {0x2D, 0x4E, 0x87, 0x65}, "中文"},
      {"vietnamese with diacritics", {0x43, 0, 0xE0, 0, 0x20, 0, 0x70, 0, 0x68, 0, 0xEA, 0}, "Cà phê"},
      {"surrogate pair", {0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},
      {"empty", {}, ""},
  };
  // Each case is checked in both directions, so every UTF-16 byte list must be exactly what
  // Utf8ToUtf16Le produces.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf16LeToUtf8(c.utf16), c.utf8);
    EXPECT_EQ(Utf8ToUtf16Le(c.utf8), c.utf16);
  }
}

// Each damaged unit or sequence yields one U+FFFD (EF BF BD in UTF-8, FD FF in UTF-16LE); the cut
// sequence E4 B8 gives a single replacement, not one per byte.
TEST(Utf16Test, DamagedInputBecomesReplacementCharacters) {
  // A lone high surrogate, then an odd trailing byte that is dropped.
  EXPECT_EQ(Utf16LeToUtf8(std::vector<uint8_t>{0x00, 0xD8, 'A', 0, 'B'}), "\xEF\xBF\xBD" "A");
  // Invalid UTF-8: a stray continuation byte and a cut sequence.
  EXPECT_EQ(Utf8ToUtf16Le("\x80" "A\xE4\xB8"), (std::vector<uint8_t>{0xFD, 0xFF, 'A', 0, 0xFD, 0xFF}));
}

TEST(AnsiTextTest, ConvertsWithTheCodePageGiven) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* codePage;
    std::string utf8;
  };
  const Case kCases[] = {
      {"latin-1 e acute", {'C', 'a', 'f', 0xE9}, "CP1252", "Caf\xC3\xA9"},
      {"gbk chinese", {0xD6, 0xD0, 0xCE, 0xC4}, "CP936", "中文"},
      {"vietnamese code page", {0x43, 0xE0}, "CP1258", "C\xC3\xA0"},
      {"unknown code page keeps ascii", {'a', 0xE9}, "NO-SUCH-CODEPAGE", "a\xEF\xBF\xBD"},
      {"gbk cut in the middle of a character", {'a', 0xD6}, "CP936", "a\xEF\xBF\xBD"},
      // Windows reads the bytes 0x80-0x9F its code page leaves undefined as
      // U+0080-U+009F: "M\x81nchen" keeps its letter count.
      {"1252 undefined bytes", {'M', 0x81, 'n', 0x8D, 0x8F, 0x90, 0x9D}, "CP1252",
       "M\xC2\x81n\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
      {"1250 undefined byte", {0x83, 'a'}, "CP1250", "\xC2\x83" "a"},
      {"874 undefined byte, named windows-874", {0x81}, "windows-874", "\xC2\x81"},
      {"1253 byte undefined above 0x9F", {0xAA}, "CP1253", "\xEF\xBF\xBD"},
      {"a double-byte code page keeps the replacement", {'a', 0xFF}, "CP936", "a\xEF\xBF\xBD"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The two-argument form takes the code page for each call; the one-argument form in the next
    // test uses the process-wide setting instead.
    EXPECT_EQ(platform::AnsiToUtf8(c.bytes, c.codePage), c.utf8);
  }
}

TEST(AnsiTextTest, UsesTheCodePageSetting) {
  // The setting is process-wide, so it is saved here and put back for later tests.
  const std::string saved = platform::AnsiCodePage();
  platform::SetAnsiCodePage("CP1252");
  EXPECT_EQ(platform::AnsiToUtf8(std::vector<uint8_t>{0xE9}), "\xC3\xA9");
  platform::SetAnsiCodePage(saved);
}

// A C++ locale that writes numbers the German way, available without any
// installed system locale.
struct GermanPunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // Grouping "\3" puts a separator every three digits, so a locale-aware formatter would write
  // -1234567 as -1.234.567.
  std::string do_grouping() const override { return "\3"; }
};

TEST(NumberFormatTest, IgnoresTheProcessLocale) {
  // locale::global returns the previous global locale, which is restored at the end of the test.
  const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new GermanPunct));
  // The C library's locale too, where the machine has a German one.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) std::setlocale(LC_ALL, "de_DE");
  // The expected output keeps '.' as the decimal point and has no digit grouping, despite the
  // German locales set above.
  EXPECT_EQ(platform::FormatDouble(1.5), "1.5");
  EXPECT_EQ(platform::FormatFixed(1234.5, 2), "1234.50");
  EXPECT_EQ(platform::FormatInt(-1234567), "-1234567");
  EXPECT_EQ(platform::FormatScientific(0.000125, 3), "1.250e-04");
  // Puts the C library's locale back to "C" before the C++ global locale is restored.
  std::setlocale(LC_ALL, "C");
  std::locale::global(saved);
}

TEST(NumberFormatTest, ParsesLeadingIntegers) {
  struct Case {
    const char* text;
    int64_t value;
  };
  // Leading spaces and one sign are skipped and parsing stops at the first non-digit; no digits
  // gives 0, and a value past the int64 range is clamped to INT64_MAX.
  const Case kCases[] = {{"0", 0},       {"abc", 0},     {" -12x", -12}, {"+7", 7},
                         {"", 0},        {"  42 43", 42}, {"-", 0},      {"99999999999999999999999", INT64_MAX}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(platform::ParseLeadingInt(c.text), c.value);
  }
}

}  // namespace

// SCSU decoding: every tag of both modes, the windows and the offset table.
//
// The German and Russian streams are the examples of Unicode Technical
// Standard #6; the other streams are encoded by hand from the standard's
// tables (byte by byte in each case's comment), so the expected text does
// not come from the decoder.
#include "engine/scsu.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/page_builder.h"

namespace {

using testing_support::Bytes;
using namespace std::string_literals;

Bytes Utf16Le(const std::u16string& text) {
  Bytes out;
  for (char16_t c : text) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

TEST(ScsuTest, DecodesEveryTagAndWindow) {
  struct Case {
    const char* name;
    Bytes stream;
    std::u16string text;
  };
  const Case kCases[] = {
      {"empty", {}, u""},
      // Window 0 starts at 0080: Ö = 80 + 56, ß = 80 + 5F.
      {"German example", {0xD6, 0x6C, 0x20, 0x66, 0x6C, 0x69, 0x65, 0xDF, 0x74}, u"Öl fließt"},
      // SC2 selects the Cyrillic window 0400: М = 80 + 1C ...
      {"Russian example", {0x12, 0x9C, 0xBE, 0xC1, 0xBA, 0xB2, 0xB0}, u"Москва"},
      // SQ7 00: static window 7 (3000) + 0; SD3 4C: window 3 at 4C x 80 = 2600,
      // EA = 266A; SC6: katakana window 30A0; SCU and two units each for 可愛;
      // UC5: hiragana window 3040 (い = 84, や = C4); SQ7 02: 3002.
      {"Japanese, all modes",
       {0x08, 0x00, 0x1B, 0x4C, 0xEA, 0x16, 0xCA, 0xD3, 0x94, 0x0F, 0x53, 0xEF, 0x61, 0x1B, 0xE5, 0x84,
        0xC4, 0x0F, 0x53, 0xEF, 0x61, 0x1B, 0xE5, 0x84, 0xC4, 0x16, 0xCA, 0xD3, 0x94, 0x08, 0x02},
       u"\u3000♪リンゴ可愛いや可愛いやリンゴ。"},
      {"NUL, HT, LF, CR and ASCII pass", {0x00, 0x09, 0x0A, 0x0D, 0x20, 0x41, 0x7F}, u"\0\t\n\r A\x7F"s},
      // SQ0 01 quotes the tag value itself; SQ1 20 = static 0080 + 20.
      {"quote from a static window", {0x01, 0x01, 0x02, 0x20}, u"\x01\u00A0"},
      // SQ2 85: dynamic window 2 (0400) + 5; the active window stays 0: E4 = 00E4.
      {"quote from a dynamic window keeps the active one", {0x03, 0x85, 0xE4}, u"\u0405ä"},
      {"SC1 selects the default 00C0 window", {0x11, 0x80, 0xBF}, u"\u00C0\u00FF"},
      {"SC4 Devanagari, SC7 full-width forms", {0x14, 0x95, 0x17, 0xA1}, u"\u0915\uFF21"},
      // SD0 x: offsets 01 x 80, 67 x 80, 68 x 80 + AC00 = E000, A7 x 80 + AC00 = FF80.
      {"offsets 01 and 67", {0x18, 0x01, 0x80, 0x18, 0x67, 0xFF}, u"\u0080\u33FF"},
      {"offsets 68 and A7", {0x19, 0x68, 0x80, 0x19, 0xA7, 0xFF}, u"\uE000\uFFFF"},
      {"offsets F9 to FF",
       {0x18, 0xF9, 0x80, 0x18, 0xFA, 0x80, 0x18, 0xFB, 0x80, 0x18, 0xFC, 0x80, 0x18, 0xFD, 0x80, 0x18, 0xFE, 0x80,
        0x18, 0xFF, 0x80},
       u"\u00C0\u0250\u0370\u0530\u3040\u30A0\uFF60"},
      // A window defined by SDn is quoted by SQn afterwards and selected by SCn.
      {"defined window by SQ and SC", {0x1D, 0x4C, 0x41, 0x10, 0x80, 0x06, 0xEA, 0x15, 0xEA}, u"A\u0080\u266A\u266A"},
      // SDX 21 EC: window 1 at 10000 + 80 x 01EC = 1F600; 80 is U+1F600.
      {"SDX supplementary window", {0x0B, 0x21, 0xEC, 0x80, 0x81}, u"\U0001F600\U0001F601"},
      // SDX FF FF: window 7 at 10000 + 80 x 1FFF = 10FF80; FF is U+10FFFF.
      {"SDX last window", {0x0B, 0xFF, 0xFF, 0xFF}, u"\U0010FFFF"},
      {"SQ from an extended window", {0x0B, 0x21, 0xEC, 0x10, 0x41, 0x02, 0x81}, u"A\U0001F601"},
      {"SQU quotes units", {0x0E, 0x00, 0x41, 0x0E, 0xD8, 0x3D, 0x0E, 0xDE, 0x00}, u"A\U0001F600"},
      {"SQU keeps a lone surrogate", {0x0E, 0xDC, 0x00, 0x41}, u"\xDC00" u"A"},
      {"SCU: big-endian units", {0x0F, 0x00, 0x41, 0x4E, 0x2D, 0xD8, 0x3D, 0xDE, 0x00}, u"A中\U0001F600"},
      // E000 has a tag as its high byte: UQU quotes it.
      {"UQU", {0x0F, 0xF0, 0xE0, 0x00, 0xF0, 0xF2, 0x34}, u"\uE000\uF234"},
      {"UC2 back to single-byte mode", {0x0F, 0x4E, 0x2D, 0xE2, 0x85, 0x41}, u"中\u0405A"},
      {"UD1 defines and leaves", {0x0F, 0xE9, 0xFA, 0x80, 0x41}, u"\u0250A"},
      {"UDX defines and leaves", {0x0F, 0xF1, 0x21, 0xEC, 0x80}, u"\U0001F600"},
      // A window defined in one mode is the one selected in the other.
      {"windows survive mode changes", {0x1B, 0x4C, 0x0F, 0x26, 0x6A, 0xE3, 0xEA}, u"\u266A\u266A"},
      // A trailing tag that only changes state adds nothing.
      {"trailing SC0", {0x41, 0x10}, u"A"},
      {"trailing SCU", {0x41, 0x0F}, u"A"},
      {"trailing UC0", {0x0F, 0x00, 0x41, 0xE0}, u"A"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::optional<Bytes> got = engine::DecodeScsu(c.stream);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, Utf16Le(c.text));
  }
}

TEST(ScsuTest, RefusesReservedBytesAndCutArguments) {
  struct Case {
    const char* name;
    Bytes stream;
  };
  const Case kCases[] = {
      {"0C is reserved", {0x41, 0x0C, 0x41}},
      {"F2 is reserved in Unicode mode", {0x0F, 0xF2, 0x00, 0x41}},
      {"window offset 00", {0x18, 0x00, 0x80}},
      {"window offset A8", {0x18, 0xA8, 0x80}},
      {"window offset F8", {0x18, 0xF8, 0x80}},
      {"UD with offset 00", {0x0F, 0xE8, 0x00}},
      {"SQ without its byte", {0x41, 0x01}},
      {"SD without its byte", {0x41, 0x18}},
      {"SDX with one byte", {0x0B, 0x21}},
      {"SQU with one byte", {0x0E, 0x00}},
      {"Unicode mode, half a unit", {0x0F, 0x00, 0x41, 0x4E}},
      {"UQU with one byte", {0x0F, 0xF0, 0xE0}},
      {"UD without its byte", {0x0F, 0xE8}},
      {"UDX with one byte", {0x0F, 0xF1, 0x21}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(engine::DecodeScsu(c.stream).has_value());
  }
}

}  // namespace

// The version file of the update check, read without a network: body
// lengths, blanks, the 8-character tag, values, zero bytes and announced
// lengths. Every body is an exactly sized heap buffer, so a read past it is
// caught by AddressSanitizer.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "shell/update_check.h"
#include "shell/update_dlg.h"
#include "shell/update_info.h"

namespace {

using shell::UpdateResult;

// Cuts or fills `text` to exactly `size` bytes; used below to pad a body with zero bytes up to the
// 1023-byte maximum.
std::string Pad(std::string text, size_t size, char fill) {
  text.resize(size, fill);
  return text;
}

// "1097 ABCDEFGH" followed by " 1" until the body has `size` bytes (odd sizes).
std::string OnesOfSize(size_t size) {
  // Starts at 13 bytes, and each " 1" adds two, so sizes stay odd; for example, 1023 is 13 + 2 ×
  // 505, which gives the 505 ones in ones505.
  std::string text = "1097 ABCDEFGH";
  while (text.size() < size) text += " 1";
  return text;
}

// ReadVersionFile takes the raw bytes and an optional announced length; when no length is given,
// only the body length is judged.
TEST(VersionFileTest, ReadsFieldsAndRefusesWhatBreaksTheFormat) {
  struct Case {
    const char* name;
    std::string body;
    std::optional<uint64_t> announced;
    UpdateResult want;
    int32_t version = 0;           // checked when the result is Ok, NoBlank excluded
    const char* tag = nullptr;     // checked when set (8 bytes)
    std::vector<int32_t> values{};  // checked when the result is Ok
  };
  // The values expected from OnesOfSize(1023): one value per " 1" after the tag.
  const std::vector<int32_t> ones505(505, 1);
  const Case cases[] = {
      {"four fields", "1097 ABCDEFGH 1 2", {}, UpdateResult::Ok, 1097, "ABCDEFGH", {1, 2}},
      {"11 bytes is too short", "1097 ABCDEF", {}, UpdateResult::BadLength},
      {"12 bytes is the shortest; a last field 2 is read again as a number", "109 ABCDEFGH", {}, UpdateResult::Ok,
       109, "ABCDEFGH", {0}},
      {"1023 bytes is the longest", OnesOfSize(1023), {}, UpdateResult::Ok, 1097, "ABCDEFGH", ones505},
      {"1024 bytes is too long", OnesOfSize(1023) + "1", {}, UpdateResult::BadLength},
      {"announced 1024 is too long before any byte", "1097 ABCDEFGH 1", 1024, UpdateResult::BadLength},
      {"announced 11 is too short", "1097 ABCDEFGH 1", 11, UpdateResult::BadLength},
      {"body shorter than announced", "1097 ABCDEFGH 1 2", 40, UpdateResult::ShortBody},
      {"bytes past the announced length are not read", "1097 ABCDEFGH 12 34 56", 19, UpdateResult::Ok, 1097,
       "ABCDEFGH", {12, 34}},
      {"text starts with a blank", " 1097 ABCDEFGH 1", {}, UpdateResult::NoBlank},
      {"no blank at all", "1097ABCDEFGH1", {}, UpdateResult::NoBlank},
      {"tag of 7 characters", "1097 ABCDEFG 1 2", {}, UpdateResult::BadTag, 1097},
      {"tag of 9 characters", "1097 ABCDEFGHI 1 2", {}, UpdateResult::BadTag, 1097},
      {"field 1 and a blank only", "000000001097 ", {}, UpdateResult::BadTag, 1097},
      {"a second blank becomes part of the tag", "1097  ABCDEFG", {}, UpdateResult::Ok, 1097, " ABCDEFG", {0}},
      {"two blanks between values", "1097 ABCDEFGH 1  2", {}, UpdateResult::Ok, 1097, "ABCDEFGH", {1, 2}},
      {"a blank at the end", "1097 ABCDEFGH 1 ", {}, UpdateResult::Ok, 1097, "ABCDEFGH", {1}},
      {"signs and non-digits", "-5 ABCDEFGH +7 -8 9x", {}, UpdateResult::Ok, -5, "ABCDEFGH", {7, -8, 9}},
      {"a version beyond 32 bits stops at the limit", "99999999999 ABCDEFGH", {}, UpdateResult::Ok, INT32_MAX,
       "ABCDEFGH", {0}},
      {"a line end after the last value", "1097 ABCDEFGH 1\r\n", {}, UpdateResult::Ok, 1097, "ABCDEFGH", {1}},
      {"a line end after the tag makes it too long", "1097 ABCDEFGH\r\n", {}, UpdateResult::BadTag, 1097},
      {"zero byte inside field 1", std::string("109\0 ABCDEFGH 1", 15), {}, UpdateResult::NoBlank},
      {"zero byte inside the tag", std::string("1097 ABC\0EFGH 1 2", 17), {}, UpdateResult::BadTag, 1097},
      {"zero byte after a value ends the values", std::string("1097 ABCDEFGH 5\0 6 7", 20), {}, UpdateResult::Ok,
       1097, "ABCDEFGH", {5}},
      {"zero bytes fill the rest of the body", Pad("1097 ABCDEFGH 3", 1023, '\0'), {}, UpdateResult::Ok, 1097,
       "ABCDEFGH", {3}},
      // CP936: C4 E3 is U+4F60, BA C3 is U+597D; characters are counted
      // after the conversion, and the tag keeps their low bytes.
      {"double-byte characters count once", "1097 \xC4\xE3\xBA\xC3" "ABCDEF 1", {}, UpdateResult::Ok, 1097,
       "\x60\x7D" "ABCDEF", {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> body(c.body.begin(), c.body.end());
    shell::UpdateInfo info;
    EXPECT_EQ(shell::ReadVersionFile(body, c.announced, info), c.want);
    // A BadTag result still sets the version, since the first field is read before the tag is
    // checked.
    if (c.want == UpdateResult::Ok || c.want == UpdateResult::BadTag) {
      EXPECT_EQ(info.version, c.version);
    }
    // Cases without an expected tag, such as BadLength and NoBlank, must leave info.tag empty, not
    // set it to a partial tag.
    if (c.tag != nullptr) {
      ASSERT_TRUE(info.tag.has_value());
      // Compares eight bytes of the expected tag, so a tag with a leading blank or converted low
      // bytes is checked byte for byte.
      EXPECT_EQ(std::string(info.tag->begin(), info.tag->end()), std::string(c.tag, 8));
    } else {
      EXPECT_FALSE(info.tag.has_value());
    }
    if (c.want == UpdateResult::Ok) {
      EXPECT_EQ(info.values, c.values);
    }
  }
}

// A location is trimmed, its scheme is lowercased, a bare host gets https, and a trailing slash is
// not doubled; empty, blank or non-HTTP locations give an empty address.
TEST(VersionFileTest, AddressOfALocation) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://update1.example", "https://update1.example/kxduv/vetz.zip"},
      {"update1.example", "https://update1.example/kxduv/vetz.zip"},  // a bare host means https
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/kxduv/vetz.zip"},
      {"HTTPS://Host.example", "https://Host.example/kxduv/vetz.zip"},
      {"  https://host.example/mirror  ", "https://host.example/mirror/kxduv/vetz.zip"},
      {"", ""},
      {"   ", ""},
      {"ftp://host.example", ""},
      {"file:///etc", ""},
  };
  for (auto [location, want] : cases) {
    SCOPED_TRACE(location);
    EXPECT_EQ(shell::VersionFileAddress(location), want);
  }
}

// Without settings, the check is on and both default locations are used; "off" and "0" switch it
// off, and any other value leaves it on; an empty location stays empty, and an ftp location
// becomes empty while the other keeps its default.
TEST(VersionFileTest, SettingsConfigureTheCheck) {
  struct Case {
    const char* file;
    bool enabled;
    const char* first;
    const char* second;
  };
  const Case cases[] = {
      {"", true, "https://update1.hollenmark.example", "https://update2.hollenmark.example"},
      {"update_check=off\n", false, "https://update1.hollenmark.example", "https://update2.hollenmark.example"},
      {"update_check=0\n", false, "https://update1.hollenmark.example", "https://update2.hollenmark.example"},
      {"update_check=ON\n", true, "https://update1.hollenmark.example", "https://update2.hollenmark.example"},
      {"update_check=maybe\n", true, "https://update1.hollenmark.example", "https://update2.hollenmark.example"},
      {"update_location_1=\nupdate_location_2=mirror.example\n", true, "", "mirror.example"},
      {"update_location_1=ftp://host.example\n", true, "", "https://update2.hollenmark.example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // A fresh Settings per case, so no line from an earlier case carries over.
    platform::Settings settings;
    settings.Parse(c.file);
    const shell::UpdateCheckConfig config = shell::UpdateConfigFromSettings(settings);
    EXPECT_EQ(config.enabled, c.enabled);
    EXPECT_EQ(config.locations[0], c.first);
    EXPECT_EQ(config.locations[1], c.second);
  }
}

// FormatVersion puts a point after the first character whatever the length, so "10960" gives
// "1.0960", "7" gives "7." and an empty text gives ".".
TEST(VersionFileTest, VersionsAreShownWithAPointAfterTheFirstDigit) {
  const std::pair<const char*, const char*> cases[] = {
      {"1096", "1.096"}, {"1100", "1.100"}, {"10960", "1.0960"}, {"7", "7."}, {"", "."},
  };
  for (auto [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(shell::CUpdateDlg::FormatVersion(text), want);
  }
}

}  // namespace

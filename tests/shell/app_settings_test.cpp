#include <gtest/gtest.h>

#include "platform/settings.h"
#include "platform/text.h"
#include "shell/app.h"

namespace {

TEST(StartupSettingsTest, CodePageComesFromTheSettingsFile) {
  const std::string before = platform::AnsiCodePage();
  struct Case {
    const char* file;
    const char* want;
  };
  const Case cases[] = {
      {"ansi_code_page=CP1252\n", "CP1252"},
      {"", "CP936"},                               // absent: the default
      {"ansi_code_page=\n", "CP936"},              // empty: the default
      {"ansi_code_page=NO-SUCH-CODEPAGE\n", "CP936"},  // unknown to iconv: the default
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    platform::Settings s;
    s.Parse(c.file);
    shell::ApplyStartupSettings(s);
    EXPECT_EQ(platform::AnsiCodePage(), c.want);
  }
  // 0xC4 0xE3 is 你 in CP936.
  const uint8_t bytes[] = {0xC4, 0xE3};
  EXPECT_EQ(platform::AnsiToUtf8(bytes), "\xE4\xBD\xA0");
  platform::SetAnsiCodePage(before);
}

}  // namespace

/*
 * Tests Settings parsing and loading, and the lookup of the configuration and home folders, whose
 * results depend on the XDG_CONFIG_HOME and HOME environment variables; ScopedEnv sets those for
 * one case and restores them afterwards.
 */
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "support/page_builder.h"

namespace {

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  // The old value is copied into old_ before setenv or unsetenv changes the environment; a null
  // value unsets the variable for the scope.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Held as a pointer, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  // Empty when the variable was unset on entry, so the destructor unsets it again.
  std::optional<std::string> old_;
};

TEST(SettingsTest, ParsesKeyValueLines) {
  platform::Settings s;
  // Covers a leading UTF-8 byte-order mark, both comment marks, spaces and a CR trimmed around key
  // and value, lines with no '=' or no key, a value split only at its first '=', and a last line
  // without a newline; of duplicate keys the last wins.
  s.Parse(
      "\xEF\xBB\xBF"
      "# comment\n"
      "; also a comment\n"
      "  ansi_code_page =  CP1252 \r\n"
      "\n"
      "no equals sign here\n"
      "=value without key\n"
      "empty=\n"
      "path=/a=b\n"
      "dup=1\n"
      "dup=2");
  EXPECT_EQ(s.Get("ansi_code_page"), "CP1252");
  EXPECT_TRUE(s.Has("empty"));
  EXPECT_EQ(s.Get("empty", "fallback"), "");
  EXPECT_EQ(s.Get("path"), "/a=b");
  EXPECT_EQ(s.Get("dup"), "2");
  EXPECT_FALSE(s.Has("no equals sign here"));
  EXPECT_FALSE(s.Has(""));
  EXPECT_EQ(s.Get("missing", "CP936"), "CP936");
}

TEST(SettingsTest, LoadsAFileAndTreatsAMissingOneAsEmpty) {
  testing_support::TempDir dir;
  const std::string path = dir.File("kxd.conf");
  {
    std::ofstream out(path, std::ios::binary);
    out << "ansi_code_page=CP950\n";
  }
  platform::Settings s;
  ASSERT_TRUE(s.Load(path));
  EXPECT_EQ(s.Get("ansi_code_page"), "CP950");
  // A missing file returns false and also drops the keys the earlier Load gave.
  EXPECT_FALSE(s.Load(dir.File("absent.conf")));
  EXPECT_FALSE(s.Has("ansi_code_page"));
}

TEST(SettingsTest, ConfigFolderFollowsXdgRules) {
  struct Case {
    const char* xdg;  // null: unset
    const char* home;
    const char* want;
  };
  const Case cases[] = {
      {"/cfg", "/home/u", "/cfg/kxd"},
      {nullptr, "/home/u", "/home/u/.config/kxd"},
      {"", "/home/u/", "/home/u/.config/kxd"},
      {"relative/cfg", "/home/u", "/home/u/.config/kxd"},  // relative values are ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(platform::ConfigDirectory(), c.want);
    EXPECT_EQ(platform::Settings::DefaultPath(), std::string(c.want) + "/kxd.conf");
    // HOME comes back exactly as set, trailing slash included, while the configuration path gets
    // no doubled slash.
    EXPECT_EQ(platform::HomeDirectory(), c.home);
  }
}

TEST(SettingsTest, HomeWithoutHomeVariableComesFromThePasswordDatabase) {
  ScopedEnv home("HOME", nullptr);
  const std::string dir = platform::HomeDirectory();
  EXPECT_FALSE(dir.empty());
  EXPECT_EQ(dir.front(), '/');
}

}  // namespace

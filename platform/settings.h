// Per-user settings of the program, read at start-up.
//
// The file is "$XDG_CONFIG_HOME/kxd/kxd.conf" (or "~/.config/kxd/kxd.conf"
// when XDG_CONFIG_HOME is unset or not absolute): UTF-8 text, one "key=value"
// per line. Blanks around key and value are dropped; empty lines and lines
// starting with '#' or ';' are comments; a line without '=' is ignored; a
// later line overrides an earlier one with the same key. The program only
// reads the file; a missing file simply means every setting has its default.
//
// Keys read today:
//   ansi_code_page   iconv name of the code page of single-byte text in data
//                    files (default "CP936")
//   update_check       on (default) or off: the update check at start-up
//   update_location_1  the update check's two download locations (scheme and
//   update_location_2  host; see shell/update_check.h)
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace platform {

// The user's home directory ($HOME, else the password database), or "/" when
// neither gives one.
std::string HomeDirectory();
// Folder of the program's configuration ("$XDG_CONFIG_HOME/kxd" or
// "~/.config/kxd"); not created.
std::string ConfigDirectory();

class Settings;

// Sets the code page of single-byte text (SetAnsiCodePage) from the key
// "ansi_code_page": absent or empty gives the default, CP936, and so does a
// name iconv does not know; the result is then a warning that says so (empty
// otherwise). The program and kxd-inspect both apply it at start-up.
std::string ApplyAnsiCodePageSetting(const Settings& settings);

class Settings {
 public:
  // Path of the settings file inside ConfigDirectory().
  static std::string DefaultPath();

  // Reads the file at `path`. False when it cannot be read (the settings are
  // then empty, which is not an error for the caller: defaults apply).
  bool Load(const std::string& path);
  // Parses text in the file format.
  void Parse(std::string_view text);

  // The value of `key`, or `fallback` when the key is absent.
  std::string Get(std::string_view key, std::string_view fallback = {}) const;
  bool Has(std::string_view key) const;

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace platform

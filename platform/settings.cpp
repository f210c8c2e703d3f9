/*
 * Finds the configuration file under the XDG config home or the user's home and reads it as key =
 * value lines into a map. It then picks the ANSI code page from that map. Load clears earlier
 * values first, so a file that cannot be opened leaves none. Parse lets a later line for a key
 * replace an earlier one.
 */
#include "platform/settings.h"

#include <iconv.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/text.h"

namespace platform {
namespace {

std::string_view Trim(std::string_view s) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const size_t first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const size_t last = s.find_last_not_of(kBlanks);
  return s.substr(first, last - first + 1);
}

}  // namespace

std::string HomeDirectory() {
  // An empty HOME counts as unset. Next comes the home folder in the password entry of the real
  // user id, and "/" when that gives nothing.
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when the system sets no bound, so 16384 bytes are used then.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
    return found->pw_dir;
  }
  return "/";
}

std::string ConfigDirectory() {
  // The XDG rules ignore a relative XDG_CONFIG_HOME.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::string(xdg) + "/kxd";
  }
  std::string home = HomeDirectory();
  // A trailing slash is dropped so no double slash follows. A home of "/" becomes empty, giving
  // "/.config/kxd" rather than "//.config/kxd".
  if (home.size() > 1 && home.back() == '/') home.pop_back();
  return (home == "/" ? std::string() : home) + "/.config/kxd";
}

std::string Settings::DefaultPath() { return ConfigDirectory() + "/kxd.conf"; }

bool Settings::Load(const std::string& path) {
  values_.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  // The file is read whole in binary mode, so the CR of CRLF lines reaches Parse and Trim removes
  // it.
  text << in.rdbuf();
  Parse(text.str());
  return true;
}

void Settings::Parse(std::string_view text) {
  // A UTF-8 byte-order mark at the start is not part of the first key.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    // A last line without a newline is still parsed; text then becomes empty and the loop ends.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    // Only the first "=" splits the line, so a value may itself contain "=". Lines without one are
    // skipped.
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = Trim(line.substr(0, eq));
    if (key.empty()) continue;
    values_.insert_or_assign(std::string(key), std::string(Trim(line.substr(eq + 1))));
  }
}

std::string Settings::Get(std::string_view key, std::string_view fallback) const {
  auto it = values_.find(key);
  return it == values_.end() ? std::string(fallback) : it->second;
}

bool Settings::Has(std::string_view key) const { return values_.find(key) != values_.end(); }

std::string ApplyAnsiCodePageSetting(const Settings& settings) {
  constexpr const char* kDefaultCodePage = "CP936";
  std::string codePage = settings.Get("ansi_code_page", kDefaultCodePage);
  std::string warning;
  // An empty value selects CP936 without a warning. A name iconv cannot convert to UTF-8 also
  // selects CP936 and returns a warning. A known name is opened only as a test and closed again.
  if (codePage.empty()) {
    codePage = kDefaultCodePage;
  } else if (iconv_t cd = iconv_open("UTF-8", codePage.c_str()); cd == reinterpret_cast<iconv_t>(-1)) {
    warning = "ansi_code_page \"" + codePage + "\" is not a known code page; using " + kDefaultCodePage;
    codePage = kDefaultCodePage;
  } else {
    iconv_close(cd);
  }
  SetAnsiCodePage(codePage);
  return warning;
}

}  // namespace platform

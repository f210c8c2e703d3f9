// Reading of the update check's version file.
//
// The body, 12 to 1023 bytes of single-byte text in the ANSI code page (the
// setting ansi_code_page); a zero byte ends the text early. Fields are
// separated by single blanks:
//
//   field  content                    rule
//   1      version number, decimal    must be followed by a blank; the text
//                                     must not start with a blank
//   2      exactly 8 characters       any other length fails (BadTag)
//   3...   decimal integers           optional, any number of them
//
// A number is read like the status channel reads its numbers (leading white
// space and one sign, digits up to the first other character, none gives 0),
// limited to the 32-bit range. Characters are counted after the conversion
// from the code page, so a double-byte character counts as one.
//
// Quirks kept on purpose (servers write the file for them): a field 2 without
// a blank after it is the whole rest of the text and is then read once more
// as a number; a blank right after field 1's blank makes that blank part of
// field 2.
#include "shell/update_info.h"

#include <algorithm>
#include <limits>

#include "platform/number_format.h"
#include "platform/text.h"

namespace shell {
namespace {

constexpr char16_t kBlank = u' ';

std::u16string ToUtf16(std::span<const uint8_t> ansi) {
  const std::vector<uint8_t> le = platform::Utf8ToUtf16Le(platform::AnsiToUtf8(ansi));
  std::u16string units(le.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(le[2 * i] | (le[2 * i + 1] << 8));
  return units;
}

int32_t ReadInt(std::u16string_view text) {
  // Only ASCII can be a blank, a sign or a digit; anything else stops the
  // reading like any other non-digit.
  std::string narrow(text.size(), '\x01');
  std::transform(text.begin(), text.end(), narrow.begin(),
                 [](char16_t c) { return c < 0x80 ? static_cast<char>(c) : '\x01'; });
  const int64_t v = platform::ParseLeadingInt(narrow);
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

UpdateResult ParseFields(std::u16string_view text, UpdateInfo& info) {
  const size_t p = text.find(kBlank);
  if (p == std::u16string_view::npos || p == 0) return UpdateResult::NoBlank;
  info.version = ReadInt(text.substr(0, p));
  std::u16string_view rest = text.substr(p + 1);

  const size_t q = rest.find(kBlank);
  const bool blankAfterTag = q != std::u16string_view::npos && q > 0;
  const std::u16string_view field2 = blankAfterTag ? rest.substr(0, q) : rest;
  if (field2.size() != 8) return UpdateResult::BadTag;
  std::array<uint8_t, 8> tag{};
  for (size_t i = 0; i < tag.size(); ++i) tag[i] = static_cast<uint8_t>(field2[i] & 0xff);
  info.tag = tag;

  if (blankAfterTag) {
    rest = rest.substr(q + 1);
  } else if (q == 0) {
    rest = rest.substr(1);
  }
  while (!rest.empty()) {
    const size_t r = rest.find(kBlank);
    if (r == std::u16string_view::npos || r == 0) {
      info.values.push_back(ReadInt(rest));
      break;
    }
    info.values.push_back(ReadInt(rest.substr(0, r)));
    rest = rest.substr(r + 1);
  }
  return UpdateResult::Ok;
}

}  // namespace

UpdateResult ReadVersionFile(std::span<const uint8_t> body, std::optional<uint64_t> announcedLength,
                             UpdateInfo& info) {
  const uint64_t length = announcedLength.value_or(body.size());
  if (length < kVersionFileMinBytes || length > kVersionFileMaxBytes) return UpdateResult::BadLength;
  if (body.size() < length) return UpdateResult::ShortBody;
  body = body.first(static_cast<size_t>(length));
  const auto zero = std::find(body.begin(), body.end(), uint8_t{0});
  body = body.first(static_cast<size_t>(zero - body.begin()));
  return ParseFields(ToUtf16(body), info);
}

std::string VersionFileAddress(std::string_view location) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const size_t first = location.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  location = location.substr(first, location.find_last_not_of(kBlanks) - first + 1);

  std::string address;
  const size_t schemeEnd = location.find("://");
  if (schemeEnd == std::string_view::npos) {
    address = "https://" + std::string(location);
  } else {
    std::string scheme(location.substr(0, schemeEnd));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    if (scheme != "http" && scheme != "https") return {};
    address = scheme + std::string(location.substr(schemeEnd));
  }
  while (!address.empty() && address.back() == '/') address.pop_back();
  return address + std::string(kVersionFilePath);
}

}  // namespace shell

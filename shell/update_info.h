// The version file of the update check and what one download of it yields.
//
// No Qt here: the body of the file comes from a server nobody can vouch for,
// and its reading is tested (and fuzzed) without a network or a window. The
// HTTP side lives in update_check.*.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// Path of the version file under every download location.
inline constexpr std::string_view kVersionFilePath = "/kxduv/vetz.zip";
// Bounds of the body length, both included.
inline constexpr size_t kVersionFileMinBytes = 12;
inline constexpr size_t kVersionFileMaxBytes = 1023;

// Result of one download, and of the whole check.
enum class UpdateResult : int {
  Ok = 0,             // version file read and parsed
  NotConnected = 1,   // not connected, or the connected state is unknown; nothing downloaded
  InternetError = 2,  // the network layer could not even start (bad address)
  OpenFailed = 3,     // no answer from the location (no host, refused, timed out before the status)
  BadStatus = 4,      // HTTP status outside 200-299
  BadLength = 5,      // body shorter than 12 or longer than 1023 bytes
  ShortBody = 6,      // the body ended (or timed out) before its length was read
  NoBlank = 7,        // no blank after field 1, or the text starts with a blank
  BadTag = 8,         // field 2 is not exactly 8 characters long
};

struct UpdateInfo {
  // Field 1; meaningful only after a result of Ok (a failed parse may have
  // set it already).
  int32_t version = 0;
  // Field 2: the low byte of each of its 8 characters.
  std::optional<std::array<uint8_t, 8>> tag;
  // Fields 3 and later, appended in order (a second download after a failed
  // first one appends to what the first left).
  std::vector<int32_t> values;
};

// Reads a downloaded body into `info`. `announcedLength` is the body length
// the server announced, if it did; otherwise the bytes received are the body.
// Never reads past the body, past `announcedLength` or past the first zero
// byte. Returns Ok, BadLength, ShortBody, NoBlank or BadTag.
[[nodiscard]] UpdateResult ReadVersionFile(std::span<const uint8_t> body, std::optional<uint64_t> announcedLength,
                                           UpdateInfo& info);

// The address of the version file at a configured download location: the
// location's scheme and host (a bare host name means https), with any path
// of its own, followed by kVersionFilePath. Empty when the location is empty
// or names a scheme other than http or https.
std::string VersionFileAddress(std::string_view location);

}  // namespace shell

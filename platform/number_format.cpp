/*
 * Formats and parses numbers with std::to_chars and std::from_chars into fixed stack buffers and
 * returns the written characters as a string. When a requested notation does not fit its buffer,
 * the formatters fall back to the shortest round-trip text of FormatDouble.
 */
#include "platform/number_format.h"

#include <charconv>
#include <limits>

namespace platform {

std::string FormatInt(int64_t value) {
  // 24 bytes hold the 20 characters of the most negative int64 or of the largest uint64.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string FormatUInt(uint64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string FormatDouble(double value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string FormatFixed(double value, int decimals) {
  // Fixed notation of a large double runs to hundreds of digits before the point (1e308 gives
  // 309), plus the requested decimals.
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return FormatDouble(value);
  return std::string(buf, r.ptr);
}

namespace {

template <typename T>
std::string FixedRoundTrip(T value, int decimals) {
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  // The text with the asked decimals is kept only when parsing it gives exactly value. For 0.1
  // with 2 decimals, "0.10" reads back as 0.1 and is kept. For 0.125 with 2 decimals, "0.12" does
  // not read back, so the shortest exact "0.125" is used.
  if (r.ec == std::errc()) {
    T back{};
    auto b = std::from_chars(buf, r.ptr, back, std::chars_format::fixed);
    if (b.ec == std::errc() && back == value) return std::string(buf, r.ptr);
  }
  // Shortest fixed text that reads back exactly (at most some 330 characters
  // for the smallest subnormal double).
  r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (r.ec != std::errc()) return FormatDouble(static_cast<double>(value));
  return std::string(buf, r.ptr);
}

}  // namespace

std::string FormatFixedRoundTrip(double value, int decimals) { return FixedRoundTrip(value, decimals); }
std::string FormatFixedRoundTrip(float value, int decimals) { return FixedRoundTrip(value, decimals); }

std::string FormatScientific(double value, int digits) {
  char buf[128];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, digits);
  if (r.ec != std::errc()) return FormatDouble(value);
  return std::string(buf, r.ptr);
}

void AppendHex(std::string& out, std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  size_t at = out.size();
  // The string is resized once and filled by index, high nibble then low: byte 0x3A appends "3A",
  // and an empty span appends nothing.
  out.resize(at + 2 * bytes.size());
  for (uint8_t b : bytes) {
    out[at++] = kDigits[b >> 4];
    out[at++] = kDigits[b & 15];
  }
}

int64_t ParseLeadingInt(std::string_view text) {
  size_t i = 0;
  // The six C whitespace characters are matched directly, so the locale cannot change what is
  // skipped.
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                             text[i] == '\v' || text[i] == '\f'))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  uint64_t value = 0;
  constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    if (value > kLimit) value = kLimit;  // saturate instead of wrapping
  }
  return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

}  // namespace platform

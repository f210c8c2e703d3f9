// Locale-independent number formatting: whatever locale the process runs in,
// "1.5" stays "1.5". Built on std::to_chars, which never consults the locale.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

std::string FormatInt(int64_t value);
std::string FormatUInt(uint64_t value);
// Shortest text that reads back to the same double ("%g"-like but exact).
std::string FormatDouble(double value);
// Fixed notation with `decimals` digits after the point.
std::string FormatFixed(double value, int decimals);
// Fixed notation with `decimals` digits after the point when that text reads
// back to the same value; otherwise the shortest fixed text that does, so no
// digit of the value is lost. Not for infinities or NaN.
std::string FormatFixedRoundTrip(double value, int decimals);
std::string FormatFixedRoundTrip(float value, int decimals);
// Scientific notation with `digits` significant digits after the point ("%.*e").
std::string FormatScientific(double value, int digits);

// Appends two upper-case hex digits ("%2.2X") for every byte.
void AppendHex(std::string& out, std::span<const uint8_t> bytes);

// Reads a decimal integer the way the status channel reads its numbers:
// leading blanks and one sign are allowed, reading stops at the first
// character that is not a digit, and text without digits gives 0.
int64_t ParseLeadingInt(std::string_view text);

}  // namespace platform

// Decoder of the Standard Compression Scheme for Unicode (SCSU, Unicode
// Technical Standard #6), the form in which row- and page-compressed records
// keep nchar and nvarchar values. The byte values, windows and offset table
// are stated at the top of scsu.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace engine {

// The UTF-16LE bytes of an SCSU stream (a character beyond U+FFFF as its
// surrogate pair). Nothing when the stream is not valid SCSU: a reserved tag
// or window byte, or an argument or 16-bit unit cut off by the end. The
// decoder starts as the standard says: single-byte mode, dynamic window 0
// active, every dynamic window at its default position.
std::optional<std::vector<uint8_t>> DecodeScsu(std::span<const uint8_t> bytes);

}  // namespace engine

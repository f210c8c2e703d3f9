// Text conversion at the edges of the engine.
//
// Catalog names stay UTF-16LE byte buffers; everything else in the engine is
// UTF-8 std::string. Single-byte (ANSI) text from data files is converted with
// iconv from the code page that the settings name.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// UTF-16LE code units to UTF-8. An odd last byte is dropped; unpaired
// surrogates become U+FFFD. Zero code units are kept.
std::string Utf16LeToUtf8(std::span<const uint8_t> bytes);
// UTF-8 to UTF-16LE bytes, no terminator. Invalid UTF-8 bytes become U+FFFD.
std::vector<uint8_t> Utf8ToUtf16Le(std::string_view text);

// The code page of single-byte text in data files, as an iconv name
// ("CP936", "CP1252", ...). The default is the one the tool was made for.
std::string AnsiCodePage();
void SetAnsiCodePage(std::string codePage);
// Single-byte (or double-byte) ANSI text to UTF-8 with the current code page,
// or with `codePage` when given. Bytes that do not convert become U+FFFD,
// except the bytes 0x80-0x9F that a Windows single-byte code page (874,
// 1250-1258) leaves undefined: they become U+0080-U+009F, as Windows reads
// them.
std::string AnsiToUtf8(std::span<const uint8_t> bytes, const std::string& codePage = {});

}  // namespace platform

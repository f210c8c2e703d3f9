// The .info file's writer and its loose reader; the layout is stated in
// info_file.h.
#include "engine/info_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/file.h"

namespace engine {
namespace {

constexpr char16_t kOpenBrace = u'{';
constexpr char16_t kCloseBrace = u'}';
constexpr char16_t kLineFeed = u'\n';
constexpr uint8_t kByteOrderMark[2] = {0xFF, 0xFE};
constexpr int kHeaderLines = 4;

// Each code unit is written low byte first. For example, u'{' (0x007B) becomes the bytes 7B 00.
void AppendUnits(std::vector<uint8_t>& out, std::u16string_view units) {
  for (char16_t u : units) {
    out.push_back(static_cast<uint8_t>(u & 0xFF));
    out.push_back(static_cast<uint8_t>(u >> 8));
  }
}

// "{" text "}" and what follows it.
void AppendField(std::vector<uint8_t>& out, std::u16string_view text, std::u16string_view after) {
  AppendUnits(out, u"{");
  AppendUnits(out, text);
  AppendUnits(out, u"}");
  AppendUnits(out, after);
}

// The text of a header line (see the reading rules in info_file.h).
std::u16string HeaderText(std::u16string_view line) {
  const size_t open = line.find(kOpenBrace);
  const size_t close = line.find(kCloseBrace);
  // The text is empty when the line has no "}" or when its first "}" comes before its first "{".
  if (close == std::u16string_view::npos || (open != std::u16string_view::npos && close < open)) return {};
  // With no "{", the text starts at the line's start. For example, "ab}" gives "ab", and
  // "{Orders}\r" gives "Orders" because the CR after the brace is not taken.
  const size_t start = open == std::u16string_view::npos ? 0 : open + 1;
  return std::u16string(line.substr(start, close - start));
}

InfoColumn ColumnFields(std::u16string_view line) {
  InfoColumn column;
  size_t from = 0;
  for (int field = 0;; ++field) {
    const size_t a = line.find(kOpenBrace, from);
    const size_t b = line.find(kCloseBrace, from);
    // `b` is the first "}" at or after `from`, not after `a`. For "{ab} {c} ", the first field is
    // "ab", the scan resumes at 4, and the second field is "c". Reaching "{}" (b == a + 1) ends
    // the scan.
    if (a == std::u16string_view::npos || b == std::u16string_view::npos || b <= a + 1) break;
    // Fields past the twelfth are still scanned but not stored. Fields the line lacks stay empty.
    if (field < kInfoFieldCount) column[static_cast<size_t>(field)] = std::u16string(line.substr(a + 1, b - a - 1));
    from = b + 1;
  }
  return column;
}

}  // namespace

std::u16string Utf16LeBytesToUnits(std::span<const uint8_t> bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // The condition `i + 1 < size` skips an odd last byte, so 5 bytes give 2 units.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  return units;
}

std::vector<uint8_t> UnitsToUtf16LeBytes(std::u16string_view units) {
  std::vector<uint8_t> bytes;
  bytes.reserve(2 * units.size());
  AppendUnits(bytes, units);
  return bytes;
}

std::vector<uint8_t> WriteInfo(const InfoDefinition& definition) {
  std::vector<uint8_t> out(std::begin(kByteOrderMark), std::end(kByteOrderMark));
  // The header order here must match the `headers` array in ParseInfo, since the reader assigns
  // lines by position.
  for (const std::u16string* header : {&definition.name, &definition.objectId, &definition.owner, &definition.kind})
    AppendField(out, *header, u"\r\n");
  for (const InfoColumn& column : definition.columns) {
    for (const std::u16string& field : column) AppendField(out, field, u" ");
    AppendUnits(out, u"\r\n");
  }
  return out;
}

InfoDefinition ParseInfo(std::span<const uint8_t> bytes) {
  const std::u16string units = Utf16LeBytesToUnits(bytes);
  const std::u16string_view text(units);
  InfoDefinition out;
  std::u16string* const headers[kHeaderLines] = {&out.name, &out.objectId, &out.owner, &out.kind};
  size_t lineNo = 0;
  size_t at = 0;
  // A line feed ends a line; what follows the last one is a line only when
  // it is not empty.
  while (at < text.size()) {
    // The loop ends once `at` reaches the end. After a final line feed, no empty extra line is
    // read, while a last line without one is still read.
    size_t end = text.find(kLineFeed, at);
    const size_t next = end == std::u16string_view::npos ? text.size() : end + 1;
    if (end == std::u16string_view::npos) end = text.size();
    const std::u16string_view line = text.substr(at, end - at);
    // A file with fewer than four lines leaves the remaining header texts empty.
    if (lineNo < kHeaderLines)
      *headers[lineNo] = HeaderText(line);
    else
      out.columns.push_back(ColumnFields(line));
    ++lineNo;
    at = next;
  }
  return out;
}

InfoReadError ReadInfoFile(const std::string& path, std::vector<uint8_t>& bytes) {
  bytes.clear();
  platform::File file;
  if (file.OpenRead(path) != 0) return InfoReadError::kOpen;
  // This is an early reject by the reported length. The loop below enforces the same cap on what
  // is actually read.
  if (file.Length() > kMaxInfoFileBytes) return InfoReadError::kTooLarge;
  // Read to the end instead of trusting a length: a device or pipe has none.
  constexpr size_t kChunk = 1 << 20;
  std::vector<uint8_t> chunk(kChunk);
  for (int64_t offset = 0;;) {
    const platform::IoResult r = file.ReadAt(offset, chunk);
    if (!r.ok()) return InfoReadError::kRead;
    // The cap is checked before appending, so `bytes` never exceeds kMaxInfoFileBytes, and it is
    // emptied on refusal.
    if (offset + r.bytes > kMaxInfoFileBytes) {
      bytes.clear();
      return InfoReadError::kTooLarge;
    }
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + r.bytes);
    offset += r.bytes;
    // A short read ends the loop. A file whose length is an exact multiple of 1 MiB needs one
    // extra read that returns 0 bytes.
    if (r.bytes < static_cast<int64_t>(kChunk)) break;
  }
  return InfoReadError::kNone;
}

InfoWriteResult WriteInfoFile(const std::string& path, std::span<const uint8_t> bytes) {
  InfoWriteResult result;
  platform::File file;
  std::string temp;
  std::random_device random;
  // Only EEXIST leads to another random name, up to 16 tries. Any other error stops at once.
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".kxd-%08x", static_cast<unsigned>(random()));
    // The temporary file sits beside `path` in the same directory, so the rename below replaces
    // the directory entry at `path` itself.
    temp = path + suffix;
    result.error = file.CreateNew(temp);
    if (result.error != EEXIST) break;
  }
  if (result.error != 0) {
    result.stage = InfoWriteResult::kCreate;
    return result;
  }
  const platform::IoResult w = file.WriteAt(0, bytes);
  // The file is closed before the rename.
  file.Close();
  if (!w.ok()) {
    result.stage = InfoWriteResult::kWrite;
    result.error = w.error;
  } else if (std::rename(temp.c_str(), path.c_str()) != 0) {
    result.stage = InfoWriteResult::kWrite;
    result.error = errno;
  }
  // Here the temporary file exists, since create failures returned earlier. Removing it leaves
  // `path` untouched on failure.
  if (!result.ok()) ::unlink(temp.c_str());
  return result;
}

}  // namespace engine

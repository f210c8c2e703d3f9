/*
 * Converts text between UTF-16LE bytes, UTF-8 and code-page bytes. The UTF conversions are done by
 * hand and turn malformed input into U+FFFD. ANSI text goes through iconv, using a per-thread
 * cache of open descriptors keyed by code page name. The process-wide default code page is guarded
 * by a mutex and is read only when a call names no code page, so SetAnsiCodePage changes the
 * result of later calls on every thread.
 */
#include "platform/text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {
namespace {

// Encodes one code point as 1 to 4 bytes chosen by range; e.g. U+00E9 (below 0x800) gives
// 0xC0|0x03 = C3 and 0x80|0x29 = A9. Every caller here passes at most 0x10FFFF.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

constexpr uint32_t kReplacement = 0xFFFD;

std::mutex g_codePageMutex;
// The default code page, read and replaced only while g_codePageMutex is held.
std::string g_codePage = "CP936";

}  // namespace

std::string Utf16LeToUtf8(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t units = bytes.size() / 2;
  for (size_t i = 0; i < units; ++i) {
    uint32_t u = bytes[2 * i] | (bytes[2 * i + 1] << 8);
    // A high surrogate pairs only with a low one in the next unit; e.g. D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      uint32_t lo = bytes[2 * i + 2] | (bytes[2 * i + 3] << 8);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        // Steps over the low surrogate that the pair consumed.
        ++i;
        continue;
      }
    }
    // A lone low surrogate, or a high one not followed by a low one (including one in the last
    // unit).
    if (u >= 0xD800 && u <= 0xDFFF) u = kReplacement;
    AppendUtf8(out, u);
  }
  return out;
}

std::vector<uint8_t> Utf8ToUtf16Le(std::string_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() * 2);
  auto put = [&out](uint32_t unit) {
    out.push_back(static_cast<uint8_t>(unit));
    out.push_back(static_cast<uint8_t>(unit >> 8));
  };
  size_t i = 0;
  while (i < text.size()) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    // Starts as the replacement, so a lead byte that matches no pattern (a continuation byte, or
    // 0xF8 and up) is marked bad by the test below.
    uint32_t cp = kReplacement;
    size_t need = 0;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      need = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      need = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      need = 3;
    }
    size_t j = 1;
    bool bad = (c >= 0x80 && need == 0);
    for (; !bad && j <= need; ++j) {
      if (i + j >= text.size() || (static_cast<uint8_t>(text[i + j]) & 0xC0) != 0x80) {
        bad = true;
        break;
      }
      cp = (cp << 6) | (static_cast<uint8_t>(text[i + j]) & 0x3F);
    }
    if (bad) {
      put(kReplacement);
      // Skips the lead byte and the continuation bytes that did match, so the byte that broke the
      // sequence is read again as a new lead; e.g. E2 82 41 skips two bytes, then reads 41 as 'A'.
      i += std::max<size_t>(1, j);
      continue;
    }
    i += need + 1;
    // Code points above U+FFFF become a surrogate pair; e.g. 0x1F600 - 0x10000 = 0xF600 gives D83D
    // and DE00.
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      put(kReplacement);
    } else {
      put(cp);
    }
  }
  return out;
}

std::string AnsiCodePage() {
  std::lock_guard lock(g_codePageMutex);
  return g_codePage;
}

void SetAnsiCodePage(std::string codePage) {
  std::lock_guard lock(g_codePageMutex);
  g_codePage = std::move(codePage);
}

namespace {

// Windows' single-byte code pages give the bytes 0x80-0x9F that they leave
// undefined the code points U+0080-U+009F (in 1252: 81 8D 8F 90 9D);
// iconv refuses them.
bool IsWindowsSingleByte(std::string name) {
  // Uppercases ASCII letters only and maps "WINDOWS-125x" to "CP125x", so both spellings match
  // CP874 and CP1250-CP1258.
  for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (name.rfind("WINDOWS-", 0) == 0) name = "CP" + name.substr(8);
  if (name == "CP874") return true;
  return name.size() == 6 && name.rfind("CP125", 0) == 0 && name[5] >= '0' && name[5] <= '8';
}

// Open conversions of this thread, by code page: opening one per value
// costs more than converting it.
class Converters {
 public:
  // The cache is thread_local, so this runs when its thread ends.
  ~Converters() {
    for (auto& [name, cd] : open_) iconv_close(cd);
  }
  // Reset to its initial state; (iconv_t)-1 when iconv does not know the name.
  iconv_t Get(const std::string& name) {
    for (auto& [n, cd] : open_)
      if (n == name) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        return cd;
      }
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return cd;
    // Evicts the descriptor opened first, not the one used least recently.
    if (open_.size() >= kMaxOpen) {
      iconv_close(open_.front().second);
      open_.erase(open_.begin());
    }
    open_.emplace_back(name, cd);
    return cd;
  }

 private:
  static constexpr size_t kMaxOpen = 8;
  std::vector<std::pair<std::string, iconv_t>> open_;
};

}  // namespace

std::string AnsiToUtf8(std::span<const uint8_t> bytes, const std::string& codePage) {
  std::string from = codePage.empty() ? AnsiCodePage() : codePage;
  std::string out;
  if (bytes.empty()) return out;
  // One cache per thread, so descriptors are used without locking.
  thread_local Converters converters;
  iconv_t cd = converters.Get(from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // Unknown code page: keep ASCII, mark the rest.
    for (uint8_t b : bytes) AppendUtf8(out, b < 0x80 ? b : kReplacement);
    return out;
  }
  const bool windowsSingleByte = IsWindowsSingleByte(from);
  // Four output bytes per input byte plus slack; E2BIG below doubles the buffer if that is still
  // short.
  out.resize(bytes.size() * 4 + 8);
  char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
  size_t inLeft = bytes.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  while (inLeft > 0) {
    size_t r = iconv(cd, &in, &inLeft, &dst, &dstLeft);
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      // Resizing can move the buffer, so dst is rebuilt from the count of bytes already written.
      size_t used = static_cast<size_t>(dst - out.data());
      out.resize(out.size() * 2);
      dst = out.data() + used;
      dstLeft = out.size() - used;
      continue;
    }
    // EILSEQ or EINVAL: one byte that does not convert.
    if (dstLeft < 3) {
      size_t used = static_cast<size_t>(dst - out.data());
      out.resize(out.size() * 2);
      dst = out.data() + used;
      dstLeft = out.size() - used;
    }
    const uint8_t b = static_cast<uint8_t>(*in);
    std::string rep;
    // e.g. 0x81 in CP1252 becomes U+0081 (C2 81); in other pages, or above 0x9F, it becomes
    // U+FFFD.
    AppendUtf8(rep, windowsSingleByte && b >= 0x80 && b <= 0x9F ? b : kReplacement);
    for (char ch : rep) {
      *dst++ = ch;
      --dstLeft;
    }
    ++in;
    --inLeft;
    // Clears the shift state left by the skipped byte before conversion resumes.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Stateful code pages (CP1258 combines a base letter with a following
  // tone mark) hold the last character back until they are flushed.
  if (dstLeft < 16) {
    size_t used = static_cast<size_t>(dst - out.data());
    out.resize(out.size() + 16);
    dst = out.data() + used;
    dstLeft = out.size() - used;
  }
  // Null input flushes the output that a stateful page holds back.
  iconv(cd, nullptr, nullptr, &dst, &dstLeft);
  out.resize(static_cast<size_t>(dst - out.data()));
  return out;
}

}  // namespace platform

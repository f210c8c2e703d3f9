// SCSU (Unicode Technical Standard #6) decoding.
//
// The decoder is in one of two modes and keeps eight dynamic windows, one of
// them active. A window is a run of 128 code points starting at its offset.
//
// Single-byte mode (the start):
//   byte       name      arguments  meaning
//   00 09 0A 0D          -          the character of that value (NUL, HT, LF, CR)
//   20-7F                -          the character of that value (ASCII)
//   01-08      SQ0-SQ7   c          one character from window n = byte - 01:
//                                   c < 80 static window n + c, else dynamic
//                                   window n + (c - 80); the active window stays
//   0B         SDX       h l        define dynamic window h >> 5 at
//                                   10000 + 80 x ((h & 1F) << 8 | l), make it active
//   0C         -         -          reserved
//   0E         SQU       h l        the 16-bit unit h << 8 | l
//   0F         SCU       -          change to Unicode mode
//   10-17      SC0-SC7   -          make dynamic window byte - 10 active
//   18-1F      SD0-SD7   x          define dynamic window byte - 18 at the offset
//                                   of x (table below), make it active
//   80-FF                -          the active dynamic window + (byte - 80)
//
// Unicode mode:
//   E0-E7      UC0-UC7   -          make dynamic window byte - E0 active, single-byte mode
//   E8-EF      UD0-UD7   x          define window byte - E8 as SDn does, single-byte mode
//   F0         UQU       h l        the 16-bit unit h << 8 | l
//   F1         UDX       h l        define a window as SDX does, single-byte mode
//   F2         -         -          reserved
//   other      -         l          the 16-bit unit byte << 8 | l
//
// Static windows 0-7:          0000 0080 0100 0300 2000 2080 2100 3000
// Dynamic windows at the start: 0080 00C0 0400 0600 0900 3040 30A0 FF00
//
// Window offset of x (SDn, UDn):
//   00        reserved
//   01-67     x x 80
//   68-A7     x x 80 + AC00
//   A8-F8     reserved
//   F9-FF     00C0 0250 0370 0530 3040 30A0 FF60
//
// Code points above FFFF (from windows defined by SDX or UDX) are written as
// their surrogate pair; units quoted by SQU, UQU or Unicode mode are written
// as they are, lone surrogates included.
#include "engine/scsu.h"

#include <array>

#include "platform/byte_reader.h"

namespace engine {
namespace {

constexpr std::array<uint32_t, 8> kStaticWindows = {0x0000, 0x0080, 0x0100, 0x0300, 0x2000, 0x2080, 0x2100, 0x3000};
constexpr std::array<uint32_t, 8> kDefaultDynamicWindows = {0x0080, 0x00C0, 0x0400, 0x0600,
                                                            0x0900, 0x3040, 0x30A0, 0xFF00};
constexpr std::array<uint32_t, 7> kSpecialOffsets = {0x00C0, 0x0250, 0x0370, 0x0530, 0x3040, 0x30A0, 0xFF60};

// Single-byte mode.
constexpr uint8_t kSq0 = 0x01;
constexpr uint8_t kSq7 = 0x08;
constexpr uint8_t kSdx = 0x0B;
constexpr uint8_t kSqu = 0x0E;
constexpr uint8_t kScu = 0x0F;
constexpr uint8_t kSc0 = 0x10;
constexpr uint8_t kSd0 = 0x18;
constexpr uint8_t kSd7 = 0x1F;
// Unicode mode.
constexpr uint8_t kUc0 = 0xE0;
constexpr uint8_t kUd0 = 0xE8;
constexpr uint8_t kUd7 = 0xEF;
constexpr uint8_t kUqu = 0xF0;
constexpr uint8_t kUdx = 0xF1;
constexpr uint8_t kUnicodeReserved = 0xF2;

constexpr uint32_t kWindowSize = 0x80;
constexpr uint32_t kExtendedBase = 0x10000;

// The offset of window offset byte x; 0 for the reserved values.
uint32_t WindowOffset(uint8_t x) {
  if (x >= 0x01 && x <= 0x67) return x * kWindowSize;
  if (x >= 0x68 && x <= 0xA7) return x * kWindowSize + 0xAC00;
  if (x >= 0xF9) return kSpecialOffsets[x - 0xF9u];
  return 0;
}

class Decoder {
 public:
  explicit Decoder(std::span<const uint8_t> bytes) : in_(bytes) { out_.reserve(2 * bytes.size()); }

  std::optional<std::vector<uint8_t>> Run() {
    while (in_.remaining() > 0) {
      if (!(unicodeMode_ ? UnicodeStep() : SingleByteStep())) return std::nullopt;
    }
    return std::move(out_);
  }

 private:
  bool SingleByteStep() {
    const uint8_t b = in_.U8();
    if (b >= 0x80) return Put(windows_[active_] + (b - 0x80u));
    if (b >= 0x20 || b == 0x00 || b == 0x09 || b == 0x0A || b == 0x0D) return Put(b);
    if (b >= kSq0 && b <= kSq7) {
      const uint8_t c = in_.U8();
      const uint32_t n = b - kSq0;
      return in_ && Put(c < 0x80 ? kStaticWindows[n] + c : windows_[n] + (c - 0x80u));
    }
    if (b == kSdx) return DefineExtended();
    if (b == kSqu) return QuoteUnit();
    if (b == kScu) {
      unicodeMode_ = true;
      return true;
    }
    if (b >= kSc0 && b < kSd0) {
      active_ = b - kSc0;
      return true;
    }
    if (b >= kSd0 && b <= kSd7) return Define(b - kSd0);
    return false;  // 0C, reserved
  }

  bool UnicodeStep() {
    const uint8_t b = in_.U8();
    if (b >= kUc0 && b < kUd0) {
      active_ = b - kUc0;
      unicodeMode_ = false;
      return true;
    }
    if (b >= kUd0 && b <= kUd7) return Define(b - kUd0) && LeaveUnicode();
    if (b == kUqu) return QuoteUnit();
    if (b == kUdx) return DefineExtended() && LeaveUnicode();
    if (b == kUnicodeReserved) return false;
    const uint8_t low = in_.U8();
    return in_ && Put((uint32_t{b} << 8) | low);
  }

  bool LeaveUnicode() {
    unicodeMode_ = false;
    return true;
  }

  bool Define(uint32_t window) {
    const uint8_t x = in_.U8();
    const uint32_t offset = WindowOffset(x);
    if (!in_ || offset == 0) return false;
    windows_[window] = offset;
    active_ = window;
    return true;
  }

  bool DefineExtended() {
    const uint8_t high = in_.U8();
    const uint8_t low = in_.U8();
    if (!in_) return false;
    const uint32_t window = high >> 5;
    windows_[window] = kExtendedBase + kWindowSize * ((uint32_t{high} & 0x1F) << 8 | low);
    active_ = window;
    return true;
  }

  bool QuoteUnit() {
    const uint8_t high = in_.U8();
    const uint8_t low = in_.U8();
    return in_ && Put((uint32_t{high} << 8) | low);
  }

  // Appends a code point (or a single 16-bit unit) as UTF-16LE.
  bool Put(uint32_t codePoint) {
    if (codePoint > 0xFFFF) {
      const uint32_t v = codePoint - kExtendedBase;
      PutUnit(0xD800 | (v >> 10));
      PutUnit(0xDC00 | (v & 0x3FF));
    } else {
      PutUnit(codePoint);
    }
    return true;
  }
  void PutUnit(uint32_t unit) {
    out_.push_back(static_cast<uint8_t>(unit));
    out_.push_back(static_cast<uint8_t>(unit >> 8));
  }

  platform::ByteReader in_;
  std::vector<uint8_t> out_;
  std::array<uint32_t, 8> windows_ = kDefaultDynamicWindows;
  uint32_t active_ = 0;
  bool unicodeMode_ = false;
};

}  // namespace

std::optional<std::vector<uint8_t>> DecodeScsu(std::span<const uint8_t> bytes) { return Decoder(bytes).Run(); }

}  // namespace engine

// Bounded little-endian reading of bytes nobody can vouch for.
//
// Every decoder of page, record, LOB, XML and log bytes reads through these
// helpers. ByteReader reads a region field by field: a read that does not fit
// leaves the position alone and sets a sticky failure flag, so a header is
// read and then checked once. The single loads read one field at a position
// and give 0 for a field outside their span.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

using ByteSpan = std::span<const uint8_t>;
using MutableByteSpan = std::span<uint8_t>;

// True when [offset, offset + length) lies inside a range of `size` bytes,
// computed without overflow.
constexpr bool FitsIn(uint64_t offset, uint64_t length, uint64_t size) {
  return offset <= size && length <= size - offset;
}

// Single fields without a reader: a field that does not lie wholly inside
// `bytes` loads as 0, so no load reads past its span whatever position the
// caller computed. Decoders still test positions against the layout; these
// make a forgotten or wrong test a wrong value instead of a stray read.
inline uint8_t LoadU8(ByteSpan bytes, size_t at) { return at < bytes.size() ? bytes[at] : 0; }
inline uint16_t LoadU16Le(ByteSpan bytes, size_t at) {
  if (!FitsIn(at, 2, bytes.size())) return 0;
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}
inline uint32_t LoadU32Le(ByteSpan bytes, size_t at) {
  if (!FitsIn(at, 4, bytes.size())) return 0;
  return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<uint32_t>(bytes[at + 2]) << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
}
inline uint64_t LoadU64Le(ByteSpan bytes, size_t at) {
  if (!FitsIn(at, 8, bytes.size())) return 0;
  return static_cast<uint64_t>(LoadU32Le(bytes, at)) | (static_cast<uint64_t>(LoadU32Le(bytes, at + 4)) << 32);
}
// Stores write the caller's own buffers; the position must lie inside.
inline void StoreU16Le(MutableByteSpan bytes, size_t at, uint16_t v) {
  bytes[at] = static_cast<uint8_t>(v);
  bytes[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreU32Le(MutableByteSpan bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void StoreU64Le(MutableByteSpan bytes, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

class ByteReader {
 public:
  explicit ByteReader(ByteSpan bytes, size_t position = 0)
      : bytes_(bytes), pos_(position), ok_(position <= bytes.size()) {
    if (!ok_) pos_ = bytes.size();
  }

  explicit operator bool() const { return ok_; }
  bool ok() const { return ok_; }
  size_t position() const { return pos_; }
  size_t remaining() const { return bytes_.size() - pos_; }

  uint8_t U8() { return static_cast<uint8_t>(Take(1)); }
  uint16_t U16Le() { return static_cast<uint16_t>(Take(2)); }
  uint32_t U32Le() { return static_cast<uint32_t>(Take(4)); }
  uint64_t U64Le() { return Take(8); }

  // A view of the next `length` bytes; empty (and failed) when they do not fit.
  ByteSpan Bytes(size_t length) {
    if (!ok_ || length > remaining()) {
      ok_ = false;
      return {};
    }
    ByteSpan out = bytes_.subspan(pos_, length);
    pos_ += length;
    return out;
  }
  void Skip(size_t length) { (void)Bytes(length); }
  void Seek(size_t position) {
    if (!ok_ || position > bytes_.size()) {
      ok_ = false;
      return;
    }
    pos_ = position;
  }

 private:
  uint64_t Take(size_t width) {
    if (!ok_ || width > remaining()) {
      ok_ = false;
      return 0;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) v |= static_cast<uint64_t>(bytes_[pos_ + i]) << (8 * i);
    pos_ += width;
    return v;
  }

  ByteSpan bytes_;
  size_t pos_;
  bool ok_;
};

}  // namespace platform

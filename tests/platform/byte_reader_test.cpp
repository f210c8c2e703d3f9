/*
 * Tests the bounds rules of the little-endian loads and of ByteReader: a single load returns 0 for
 * any field not wholly inside the span, and a reader that fails once stays failed with its
 * position unchanged.
 */
#include "platform/byte_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

using platform::ByteReader;

// Byte p holds p + 1, so each expected value can be read off by eye, lowest byte first.
constexpr std::array<uint8_t, 10> kBytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};

// A single load reads its field when the field lies wholly inside the span,
// and gives 0 otherwise: at the last position that fits, one past it, and at
// positions whose sum with the width wraps.
TEST(ByteReaderTest, LoadsGiveZeroForAFieldOutsideTheSpan) {
  const platform::ByteSpan bytes(kBytes);
  struct Case {
    const char* name;
    size_t at;
    uint8_t u8;
    uint16_t u16;
    uint32_t u32;
    uint64_t u64;
  };
  // With 10 bytes, a field of width w fits at p only when p + w <= 10, so 8 bytes fit at 2 but not
  // at 3. At SIZE_MAX - 1, adding 2, 4 or 8 wraps to a small number, yet every width must still
  // give 0.
  const Case kCases[] = {
      {"start", 0, 0x01, 0x0201, 0x04030201, 0x0807060504030201},
      {"last 8-byte field", 2, 0x03, 0x0403, 0x06050403, 0x0A09080706050403},
      {"one past the last 8-byte field", 3, 0x04, 0x0504, 0x07060504, 0},
      {"last 4-byte field", 6, 0x07, 0x0807, 0x0A090807, 0},
      {"one past the last 4-byte field", 7, 0x08, 0x0908, 0, 0},
      {"last 2-byte field", 8, 0x09, 0x0A09, 0, 0},
      {"last byte", 9, 0x0A, 0, 0, 0},
      {"end", 10, 0, 0, 0, 0},
      {"far past the end", 1000, 0, 0, 0, 0},
      {"a position that wraps with the width", SIZE_MAX - 1, 0, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::LoadU8(bytes, c.at), c.u8);
    EXPECT_EQ(platform::LoadU16Le(bytes, c.at), c.u16);
    EXPECT_EQ(platform::LoadU32Le(bytes, c.at), c.u32);
    EXPECT_EQ(platform::LoadU64Le(bytes, c.at), c.u64);
  }
  EXPECT_EQ(platform::LoadU16Le({}, 0), 0);
}

TEST(ByteReaderTest, AFailedReadStaysFailedAndLeavesThePosition) {
  // Starting at 4, the first U32Le reads bytes 4 to 7 and moves to 8; the second needs 4 bytes
  // where 2 remain, so it fails without moving.
  ByteReader r(platform::ByteSpan(kBytes), 4);
  EXPECT_EQ(r.U32Le(), 0x08070605u);
  EXPECT_TRUE(r);
  EXPECT_EQ(r.U32Le(), 0u) << "only 2 bytes are left";
  EXPECT_FALSE(r);
  EXPECT_EQ(r.position(), 8u);
  EXPECT_EQ(r.U8(), 0) << "a read after a failure fails too";
  EXPECT_EQ(r.position(), 8u);

  ByteReader past(platform::ByteSpan(kBytes), 11);
  EXPECT_FALSE(past) << "a start past the end";
  EXPECT_EQ(past.U8(), 0);

  // The span's size itself is a valid position, where a zero-length Bytes read still succeeds; one
  // past it fails the reader.
  ByteReader seek{platform::ByteSpan(kBytes)};
  seek.Seek(10);
  EXPECT_TRUE(seek) << "the end itself is a position";
  EXPECT_TRUE(seek.Bytes(0).empty());
  EXPECT_TRUE(seek);
  seek.Seek(11);
  EXPECT_FALSE(seek);
}

}  // namespace

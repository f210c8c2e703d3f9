// The log structures' decoders at their limits.
#include <gtest/gtest.h>

#include "logreader/log_format.h"
#include "support/log_builder.h"

namespace {

using logreader::BlockHeader;
using testing_support::Bytes;

// A 512-byte block of format 6 (header 0x48) whose u16 at `entryAt` is `offset`.
Bytes BlockWithEntry(size_t entryAt, uint16_t offset) {
  // Both bytes of the u16 are written only when they lie inside the 512, so a caller that passes
  // 9999 gets a block of zeros carrying only the format byte 6 at byte 511.
  Bytes b(512, 0);
  b[511] = 6;
  if (entryAt + 1 < b.size()) {
    b[entryAt] = static_cast<uint8_t>(offset);
    b[entryAt + 1] = static_cast<uint8_t>(offset >> 8);
  }
  return b;
}

TEST(LogFormatTest, SlotLookupStaysInsideTheBlock) {
  struct Case {
    const char* name;
    uint16_t slotEnd;
    uint32_t index;
    uint16_t offset;  // stored in the entry s - 2i when it is inside the block
    bool found;
  };
  const Case cases[] = {
      {"first entry", 0x100, 1, 0x48, true},
      {"entry at the block's first byte", 2, 1, 0x48, true},
      {"entry before the block's start", 2, 2, 0x48, false},
      {"entry far before the block's start", 0, 0x7FFF, 0x48, false},
      {"index 0 names no record", 0x100, 0, 0x48, false},
      {"entry crossing the block's end", 513, 1, 0x48, false},
      {"record inside the block header", 0x100, 1, 0x47, false},
      {"record too close to the block's end for a record head", 0x100, 1, 512 - 0x18, false},
      {"record just far enough from the end", 0x100, 1, 512 - 0x19, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The entry of index i lies 2i bytes before the slot-array end: 0x100 and index 1 give 0xFE, 2
    // and 1 give byte 0, and 2 and 2 give -2, which lies before the block.
    const int64_t entryAt = int64_t{c.slotEnd} - 2 * int64_t{c.index};
    // A negative position becomes 9999, which BlockWithEntry leaves unwritten; the case at 513 and
    // index 1 gives 511, which it also leaves unwritten because its second byte would be byte 512.
    const Bytes block = BlockWithEntry(entryAt >= 0 ? static_cast<size_t>(entryAt) : 9999, c.offset);
    // Only the record count, the slot-array end and the length are set; the lookup must reject
    // index 0, entries outside the 512 bytes, offsets inside the 0x48-byte header, and offsets
    // above 512 - 0x19.
    BlockHeader h;
    h.recordCount = 1;
    h.slotEnd = c.slotEnd;
    h.length = 512;
    const auto offset = logreader::RecordOffset(block, h, c.index);
    EXPECT_EQ(offset.has_value(), c.found);
    if (offset) {
      EXPECT_EQ(*offset, c.offset);
    }
  }
}

// The cases set the length limits: at least 512, a multiple of 512, at most 0xF000, and no more
// than the bytes left in the VLF. Both 2n + 24 for the count and the slot-array end must stay
// below the length: 244 records give 512 and fail, 243 give 510 and pass.
TEST(LogFormatTest, BlockHeaderTests) {
  struct Case {
    const char* name;
    uint16_t count, slotEnd, length;
    uint64_t remaining;
    uint8_t flags;
    bool ok;
  };
  const Case cases[] = {
      {"plausible", 2, 0x100, 512, 4096, 0x50, true},
      {"largest block", 2, 0x100, 0xF000, 0xF000, 0x50, true},
      {"0xF200 is too long", 2, 0x100, 0xF200, 0x10000, 0x50, false},
      {"not a multiple of 512", 2, 0x100, 1000, 4096, 0x50, false},
      {"below 512", 2, 0x100, 256, 4096, 0x50, false},
      {"longer than what is left of the VLF", 2, 0x100, 1024, 512, 0x50, false},
      {"less than a sector left", 2, 0x100, 512, 511, 0x50, false},
      {"slot array end at the length", 2, 512, 512, 4096, 0x50, false},
      {"2n + 24 at the length", 244, 0x100, 512, 4096, 0x50, false},
      {"2n + 24 just below the length", 243, 0x100, 512, 4096, 0x50, true},
      {"other parity", 2, 0x100, 512, 4096, 0x90, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Flags go at byte 0, and the count, slot-array end and length at bytes 2, 4 and 6,
    // little-endian. With 0x40 passed as the third argument, flags 0x50 pass and 0x90 fail.
    Bytes sector(512, 0);
    sector[0] = c.flags;
    sector[2] = static_cast<uint8_t>(c.count);
    sector[3] = static_cast<uint8_t>(c.count >> 8);
    sector[4] = static_cast<uint8_t>(c.slotEnd);
    sector[5] = static_cast<uint8_t>(c.slotEnd >> 8);
    sector[6] = static_cast<uint8_t>(c.length);
    sector[7] = static_cast<uint8_t>(c.length >> 8);
    EXPECT_EQ(logreader::ParseBlockHeader(sector, c.remaining, 0x40).has_value(), c.ok);
  }
}

TEST(LogFormatTest, VlfHeaderTests) {
  constexpr uint64_t kLength = 1 << 20;
  struct Case {
    const char* name;
    uint8_t signature;
    uint64_t start, size;
    bool ok;
  };
  const Case cases[] = {
      {"plausible", 0xAB, 8192, 8192, true},
      {"ends at the file's end", 0xAB, 8192, kLength - 8192, true},
      {"no signature", 0xAA, 8192, 8192, false},
      {"start below 8192", 0xAB, 7680, 8192, false},
      {"size below 8192", 0xAB, 8192, 7680, false},
      {"size not a multiple of 512", 0xAB, 8192, 8193, false},
      {"start not a multiple of 512", 0xAB, 8193, 8192, false},
      {"past the file's end", 0xAB, 8192, kLength - 8191, false},
      {"start + size wraps", 0xAB, 8192, ~uint64_t{0} - 8191 - 511, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The header has the signature at 0, the byte returned as the descriptor's last field at 1,
    // the sequence at 4, the size at 0x10 and the start at 0x18, little-endian. Start plus size
    // may equal the 1 MiB file length but not exceed it: 8192 + (kLength - 8191) is one byte too
    // many.
    Bytes h(512, 0);
    h[0] = c.signature;
    h[1] = 0x40;
    h[4] = 3;
    for (int i = 0; i < 8; ++i) {
      h[0x10 + i] = static_cast<uint8_t>(c.size >> (8 * i));
      h[0x18 + i] = static_cast<uint8_t>(c.start >> (8 * i));
    }
    const auto v = logreader::ParseVlfHeader(h, kLength);
    ASSERT_EQ(v.has_value(), c.ok);
    if (v) {
      EXPECT_EQ(*v, (logreader::VlfDescriptor{c.start, c.size, 3, 0x40}));
    }
  }
  // A header cut short is no header.
  EXPECT_FALSE(logreader::ParseVlfHeader(Bytes{0xAB, 0x40, 0, 0}, kLength).has_value());
}

// Every prefix of a valid row record fails cleanly; the whole record parses.
TEST(LogFormatTest, EveryTruncationOfARowRecordFails) {
  // The record must parse whole in both layouts, and its image starts at 0x38 in the 2000 layout
  // and at 0x48 in the later one. Each shorter prefix, from empty up to one byte short, must give
  // no record.
  for (auto kind : {testing_support::LogLayoutKind::k2000, testing_support::LogLayoutKind::kLater}) {
    const auto family = kind == testing_support::LogLayoutKind::k2000 ? logreader::LogFamily::k2000
                                                                       : logreader::LogFamily::k2005;
    const Bytes image = {0x10, 0, 8, 0, 1, 2, 3, 4, 0, 0};
    const Bytes record = testing_support::LogRowRecord(kind, 2, 2, 1, 100, 1, 101, image);
    const auto& layout = logreader::LayoutOf(family);
    const auto whole = logreader::ParseRowRecord(record, layout);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->parsedLength, record.size());
    EXPECT_EQ(Bytes(record.begin() + whole->imageOffset, record.begin() + whole->imageOffset + whole->imageLength),
              image);
    EXPECT_EQ(whole->imageOffset, kind == testing_support::LogLayoutKind::k2000 ? 0x38u : 0x48u);
    for (size_t cut = 0; cut < record.size(); ++cut)
      EXPECT_FALSE(logreader::ParseRowRecord(std::span(record).first(cut), layout).has_value()) << cut;
  }
}

}  // namespace

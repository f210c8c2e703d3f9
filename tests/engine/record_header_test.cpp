/*
 * Checks ParseRecordHeader against pages made by PageBuilder, in which single bytes or words are
 * overwritten to push one header field across a bound, then asserts accept or reject. The Parse
 * helper reads the slot count from the page header and hands twice that count to the parser as the
 * slot array size, so each page's own slot count fixes where its record data ends. A case table
 * walks the accept and reject edges one field at a time. A direct test covers slot numbers and
 * slot array sizes at the limit. A seeded random test checks that every header the parser accepts
 * keeps each derived position inside the record data.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "engine/record_header.h"
#include "platform/byte_reader.h"
#include "support/page_builder.h"

namespace {

using engine::ParseRecordHeader;
using engine::RecordHeaderInfo;
using testing_support::Bytes;
using testing_support::PageBuilder;
using testing_support::RecordBuilder;

// A record with two fixed bytes, three columns and two variable columns.
Bytes GoodRecord() { return RecordBuilder().FixedU16(7).Columns(3).Var({'a', 'b'}).Var({'c'}).Build(); }

// Parses slot `slot` of the page. `out`, when given, receives the parsed fields whether or not the
// parse succeeded, so callers check the result first.
bool Parse(const engine::Page& page, uint32_t slot = 0, RecordHeaderInfo* out = nullptr) {
  RecordHeaderInfo h;
  // The slot count is the little-endian word at offset 0x16. Each slot entry takes two bytes, so
  // one slot gives a 2-byte slot array and record data ending at 8192 - 2.
  const uint32_t slots = platform::LoadU16Le(page, 0x16);
  bool ok = ParseRecordHeader(h, 2 * slots, page, slot);
  if (out) *out = h;
  return ok;
}

TEST(RecordHeaderTest, DecodesAValidRecord) {
  engine::Page page = PageBuilder().AddRecord(GoodRecord()).Build();
  RecordHeaderInfo h;
  ASSERT_TRUE(Parse(page, 0, &h));
  EXPECT_EQ(h.recordType, 0);
  EXPECT_EQ(h.cdFlag, 0u);
  EXPECT_NE(h.bitmapFlag, 0u);
  EXPECT_NE(h.variableFlag, 0u);
  // The first record sits at 0x60, just past the 96-byte page header. The fixed-part end 6 counts
  // from the record start: 4 header bytes plus FixedU16's 2 bytes. Three columns need one bitmap
  // byte, the two Var calls give 2 variable columns, and one slot gives a 2-byte slot array.
  EXPECT_EQ(h.recordOffset, 0x60u);
  EXPECT_EQ(h.fixedPartEnd, 6u);
  EXPECT_EQ(h.columnCount, 3);
  EXPECT_EQ(h.bitmapBytes, 1);
  EXPECT_EQ(h.variableCount, 2);
  EXPECT_EQ(h.slotArraySize, 2u);
}

// One table row. `build` makes a fresh page on each call, and `accepted` is the expected result of
// Parse on slot 0.
struct Case {
  const char* name;
  std::function<engine::Page()> build;
  bool accepted;
};

// Takes the page by value and returns the patched copy, so one builder call can feed a single
// changed byte into a case.
engine::Page WithByte(engine::Page page, size_t at, uint8_t value) {
  page[at] = value;
  return page;
}

// 8190. A record placed at kEnd1 - n has exactly n bytes before this end.
const uint32_t kEnd1 = 8192 - 2;  // record data end of a page with one slot

TEST(RecordHeaderTest, BoundsAndFormats) {
  // The cases come in pairs across each bound. A 9-byte forwarding stub ending at 8190 passes,
  // while one starting at 8190 - 8 runs a byte past. An index record of length 12 at 8190 - 12
  // passes, while length 16 there does not.
  const Case kCases[] = {
      {"status 0x31 is a compressed record",
       [] { return PageBuilder().AddRecord({0x31, 0, 0, 0}).Build(); }, true},
      {"status 0x71 is not compressed (bit 0x40) and decodes as a primary record",
       [] { return WithByte(PageBuilder().AddRecord(GoodRecord()).Build(), 0x60, 0x71); }, true},
      {"slot entry 0x5F points into the page header",
       [] { return PageBuilder().AddRecord(GoodRecord()).SetSlot(0, 0x5F).Build(); }, false},
      {"slot entry at the record data end",
       [] { return PageBuilder().AddRecord(GoodRecord()).SetSlot(0, kEnd1 - 2).Build(); }, false},
      {"forwarding stub of 9 bytes ending at the record data end",
       [] { return PageBuilder().AddRecordAt(kEnd1 - 9, testing_support::ForwardingStub(5, 1, 0)).Build(); }, true},
      {"forwarding stub 8 bytes before the record data end",
       [] { return PageBuilder().AddRecordAt(kEnd1 - 8, testing_support::ForwardingStub(5, 1, 0)).Build(); }, false},
      {"forwarding stub with the bitmap bit",
       [] { return WithByte(PageBuilder().AddRecord(testing_support::ForwardingStub(5, 1, 0)).Build(), 0x60, 0x14); },
       false},
      {"primary record without the bitmap bit",
       [] { return PageBuilder().AddRecord(RecordBuilder().FixedU16(1).Columns(1).NoBitmapFlag().Build()).Build(); },
       false},
      {"fixed-part end below 4",
       [] { return WithByte(PageBuilder().AddRecord(GoodRecord()).Build(), 0x62, 3); }, false},
      {"fixed-part end past the record data",
       [] {
         engine::Page p = PageBuilder().AddRecord(GoodRecord()).Build();
         // The word at record offset 2 is the fixed-part end. 0x2000 is 8192, beyond the record
         // data end of 8190.
         platform::StoreU16Le(p, 0x62, 0x2000);
         return p;
       },
       false},
      {"column count whose bitmap runs past the record data",
       [] {
         // The record starts 12 bytes before the end, at 8178. Its column count word is at record
         // offset 6, after the 4 header bytes and the 2 fixed bytes.
         engine::Page p = PageBuilder().AddRecordAt(kEnd1 - 12, RecordBuilder().FixedU16(1).Columns(8).Build()).Build();
         platform::StoreU16Le(p, kEnd1 - 12 + 6, 0xFFF0);  // 8190 bitmap bytes
         return p;
       },
       false},
      {"variable end offset before the offset array",
       [] {
         engine::Page p = PageBuilder().AddRecord(GoodRecord()).Build();
         // Record offset 11 (fixed end 6, column count 2, bitmap 1, variable count 2) is the first
         // entry of the variable end-offset array. The value 4 points back into the fixed part,
         // before that array.
         platform::StoreU16Le(p, 0x60 + 6 + 2 + 1 + 2, 4);  // first end offset = 4
         return p;
       },
       false},
      {"variable end offset past the record data",
       [] {
         engine::Page p = PageBuilder().AddRecord(GoodRecord()).Build();
         // The second entry, at record offset 13, is stored relative to the record so that it
         // points to absolute 0x2000, two bytes past 8190.
         platform::StoreU16Le(p, 0x60 + 6 + 2 + 1 + 2 + 2, 0x2000 - 0x60);
         return p;
       },
       false},
      {"complex variable end offset is masked before the test",
       [] {
         engine::Page p = PageBuilder().AddRecord(GoodRecord()).Build();
         uint16_t e = platform::LoadU16Le(p, 0x60 + 11);
         // Setting the top bit of the first end offset must leave the record accepted, so only the
         // low 15 bits count toward the bound.
         platform::StoreU16Le(p, 0x60 + 11, e | 0x8000);
         return p;
       },
       true},
      {"variable count whose offset array runs past the record data",
       [] {
         engine::Page p = PageBuilder().AddRecord(GoodRecord()).Build();
         // Record offset 9 holds the variable count. 0x1000 entries need 8192 bytes of offset
         // array, more than the page holds.
         platform::StoreU16Le(p, 0x60 + 9, 0x1000);
         return p;
       },
       false},
      {"index record whose length runs past the record data",
       [] {
         // The length word at record bytes 2 and 3 is 0x0010, 16, but the record starts only 12
         // bytes before the end.
         Bytes rec = {3 << 1, 0, 0x10, 0x00};
         engine::Page p = PageBuilder().AddRecordAt(kEnd1 - 12, rec).Build();
         return p;
       },
       false},
      {"index record ending exactly at the record data end",
       [] {
         // The same layout with length 12 reaches exactly the 8190 end.
         Bytes rec = {3 << 1, 0, 12, 0};
         return PageBuilder().AddRecordAt(kEnd1 - 12, rec).Build();
       },
       true},
      {"slot count of 4048",
       [] { return PageBuilder().AddRecord(GoodRecord()).SetSlotCount(4048).Build(); }, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Parse(c.build()), c.accepted);
  }
}

TEST(RecordHeaderTest, RefusesSlotNumbersPastTheSlotArrayLimit) {
  engine::Page page = PageBuilder().AddRecord(GoodRecord()).Build();
  RecordHeaderInfo h;
  // Slot number 4048 is refused even with a 2-byte slot array. A slot array of 0x1FA0 bytes, 8096
  // = 2 × 4048, is refused for slot 0, which is the same limit as the "slot count of 4048" case.
  EXPECT_FALSE(ParseRecordHeader(h, 2, page, 4048));
  EXPECT_FALSE(ParseRecordHeader(h, 0x1FA0, page, 0));
}

// Whatever the bytes, an accepted header never leads outside the record data.
TEST(RecordHeaderTest, RandomBytesNeverGiveAPositionOutsideThePage) {
  // Fixed seed, so every run sees the same 20000 pages and a failure repeats.
  std::mt19937 rng(12345);
  int accepted = 0;
  for (int iteration = 0; iteration < 20000; ++iteration) {
    engine::Page page;
    for (auto& b : page) b = static_cast<uint8_t>(rng());
    // Steer the slot and record toward plausible values so that many pass.
    const uint32_t slots = 1 + rng() % 64;
    // With n slots the record data ends at 8192 - 2n. The record offset is drawn from 0x60 up to
    // one below that end.
    const uint32_t end = 8192 - 2 * slots;
    const uint32_t r = 0x60 + rng() % (end - 0x60);
    // Slot 0's entry is the page's last two bytes.
    platform::StoreU16Le(page, 0x1FFE, static_cast<uint16_t>(r));
    if (r + 4 <= end) {
      page[r] = static_cast<uint8_t>(page[r] & 0x3E);  // not compressed
      // A fixed-part end from 4 to 67, never below the 4 that the "below 4" case requires.
      platform::StoreU16Le(page, r + 2, static_cast<uint16_t>(4 + rng() % 64));
    }
    RecordHeaderInfo h;
    if (!ParseRecordHeader(h, 2 * slots, page, 0)) continue;
    ++accepted;
    // Every accepted record, of any type, leaves at least 2 bytes before the end.
    ASSERT_LE(h.recordOffset + 2, end);
    if (h.cdFlag) continue;
    switch (h.recordType) {
      // These types carry a column count word and a null bitmap after the fixed part, and both
      // must fit.
      case 0: case 1: case 6: {
        ASSERT_LE(h.recordOffset + h.fixedPartEnd + 2 + h.bitmapBytes, end);
        if (!h.variableFlag) break;
        const uint32_t arrayStart = h.VariableArrayStart();
        ASSERT_LE(arrayStart + 2u * h.variableCount, end);
        for (uint32_t i = 0; i < h.variableCount; ++i) {
          // Each end offset keeps only its low 15 bits and counts from the record start. It must
          // land between the offset array start and the end.
          const uint32_t e = (platform::LoadU16Le(page, arrayStart + 2 * i) & 0x7FFF) + h.recordOffset;
          ASSERT_LE(e, end);
          ASSERT_GE(e, arrayStart);
        }
        break;
      }
      case 2:
        ASSERT_LE(h.recordOffset + 9, end);
        break;
      default:
        // Any other type is bounded by its fixed-part end. The index record cases in the table
        // vary this value through the length word.
        ASSERT_LE(h.recordOffset + h.fixedPartEnd, end);
    }
  }
  EXPECT_GT(accepted, 100);  // the steering above must let records through
}

}  // namespace

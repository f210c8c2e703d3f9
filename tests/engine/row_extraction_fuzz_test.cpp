// Damaged pages: valid pages (real ones when the test data is there, and
// built ones with stubs and compressed rows) with bytes flipped, and pages of
// random bytes behind a valid header. Extraction must neither crash nor read
// outside the page (the sanitizer build checks the latter), and every value
// must lie inside its row's buffer.
#include <gtest/gtest.h>

#include <random>

#include "engine/compressed_record.h"
#include "engine/row_extraction.h"
#include "platform/byte_reader.h"
#include "row_test_support.h"
#include "support/real_pages.h"

namespace engine {
namespace {

using namespace row_test;
using testing_support::CdRecordBuilder;
using testing_support::CompressionInfoRecord;
using testing_support::PageBuilder;
using testing_support::RecordBuilder;

// Builds the pages that get damaged. The first is a plain page with a null, long values, a ghost
// record, two forwarding stubs and a forwarded record. The second has type flags 0x80 and a
// compression-info record placed at 0x60, ahead of CD records that use symbols. The third holds CD
// records without that info record.
std::vector<Page> SourcePages() {
  std::vector<Page> pages;
  pages.push_back(PageBuilder()
                      .AddRecord(RecordBuilder().FixedU32(1).FixedU16(2).Columns(12).Null(9).Var({'a', 'b'}).Var(
                          Bytes(16, 7), true).Var(Bytes(24, 8), true).Build())
                      .AddRecord(RecordBuilder().Type(kGhostDataRecord).FixedU64(3).Columns(3).Var({'c'}).Build())
                      .AddRecord(testing_support::ForwardingStub(2, 1, 0))
                      .AddRecord(testing_support::ForwardingStub(5, 1, 1))
                      .AddRecord(RecordBuilder().Type(kForwardedRecord).FixedU32(4).Columns(2).Build())
                      .Build());
  const Bytes anchor = CdRecordBuilder().Short({'a', 'b', 'c'}).Null().Long({'x', 'y', 'z'}).Build();
  pages.push_back(PageBuilder()
                      .TypeFlags(0x80)
                      .Place(0x60, CompressionInfoRecord(anchor, std::vector<Bytes>{{1, 2, 3}, {0x02, 'q'}}))
                      .AddRecord(CdRecordBuilder().Short({0x02, 'z'}).Symbol(1).Long({0x01, 'k'}).BitTrue().Build())
                      .AddRecord(CdRecordBuilder().Empty().Symbol(0).Long(Bytes(24, 9), true).Build())
                      .Build());
  pages.push_back(PageBuilder()
                      .AddRecord(CdRecordBuilder().Short({1, 2, 3, 4}).Null().Long({'l', 'o', 'n', 'g'}).Build())
                      .AddRecord(CdRecordBuilder().Type(kGhostDataRecord).Short({5}).Build())
                      .Build());
  // Real pages are added only when the test-data folder is found. Each listed file gives at most
  // 40 data pages that have at least one slot and an object id above 100, so without the folder
  // only the three built pages are fuzzed.
  const std::string dir = testing_support::TestDataDir();
  if (!dir.empty()) {
    for (const char* file : {"sql2000-pubs/PUBS.MDF", "sql2008-pubs/pubs.mdf", "sql2012-adventureworkslt/AdventureWorksLT2012_Data.mdf"}) {
      int taken = 0;
      testing_support::ForEachPage(dir + "/" + file, [&](uint32_t, Page& page) {
        if (PageTypeOf(page) == kDataPage && PageSlotCount(page) > 0 && taken < 40 && PageObjectId(page) > 100) {
          pages.push_back(page);
          ++taken;
        }
      });
    }
  }
  return pages;
}

// The hid picks its type modulo the table size, so hid 1 takes xtypes[1] and hid 16 wraps to
// xtypes[0]. Variable columns get positions -1, -2, … in order. Fixed columns declare length 4 but
// start at 4 and advance by 3 (4, 7, 10, …), so neighbouring fixed columns share one byte.
ObjectInfo FuzzTable() {
  std::vector<ColumnInfo> cols;
  const uint8_t xtypes[] = {56, 52, 175, 104, 127, 173, 36, 167, 231, 35, 165, 98, 241, 34, 99, 240};
  int16_t fixedAt = 4;
  int16_t variable = -1;
  for (uint32_t hid = 1; hid <= 20; ++hid) {
    const uint8_t x = xtypes[hid % std::size(xtypes)];
    if (StorageClassOf(x) == StorageClass::kVariable) {
      cols.push_back(Col(hid, x, 0xFFFF, variable--));
    } else {
      cols.push_back(Col(hid, x, 4, fixedAt));
      fixedAt = static_cast<int16_t>(fixedAt + 3);
    }
  }
  return Table(cols);
}

TEST(RowExtractionFuzzTest, DamagedPagesNeverBreakExtraction) {
  const std::vector<Page> sources = SourcePages();
  // A fixed seed damages the same bytes on every run, so a failure reproduces.
  std::mt19937 random(20261214);
  constexpr uint32_t kPages = 1500;
  std::map<uint32_t, Page> pages;
  for (uint32_t p = 0; p < kPages; ++p) {
    Page page = sources[random() % sources.size()];
    // Each copy is stamped with its own index as page id, so copies of the same source still
    // differ and all kPages entries of the map stay distinct.
    platform::StoreU32Le(page, page_header::kPageId, p);
    // Every tenth page (p = 9, 19, …) keeps only its header, gets random body bytes and a slot
    // count below 64. The others get 1 to 24 damaged bytes.
    if (p % 10 == 9) {
      // Random bytes behind a plausible header.
      for (uint32_t i = kPageHeaderSize; i < kPageSize; ++i) page[i] = static_cast<uint8_t>(random());
      platform::StoreU16Le(page, page_header::kSlotCount, static_cast<uint16_t>(random() % 64));
    } else {
      const uint32_t flips = 1 + random() % 24;
      for (uint32_t i = 0; i < flips; ++i) {
        uint32_t at;
        switch (random() % 4) {
          // kPageSize - 64 plus at most 63 keeps the damage within the last 64 bytes.
          case 0: at = kPageSize - 64 + random() % 64; break;   // slot array
          case 1: at = 0x60 + random() % 0x200; break;           // first records
          case 2: at = random() % kPageHeaderSize; break;        // header (compression flag, slot count)
          default: at = random() % kPageSize; break;
        }
        // Half the damages write a random byte; the other half flip one random bit of the byte
        // already there.
        page[at] = (random() % 2) ? static_cast<uint8_t>(random()) : static_cast<uint8_t>(page[at] ^ (1u << (random() % 8)));
      }
    }
    pages[p] = page;
  }
  TaskWithFile f(pages);
  PageRunRecord run;
  run.fileId = 1;
  // A single run from offset 0 over all 1500 pages, sized in 64 bits.
  run.length = int64_t{kPages} * kPageSize;
  ObjectInfo table = FuzzTable();

  // The count pass must visit every page whatever its damage, so the page count it records has to
  // equal kPages.
  RowReadCursor count;
  count.mode = RowReadCursor::kCount;
  ExtractRowsFromPages(f.task, table, run, count);
  EXPECT_EQ(table.dataPageCount, kPages);

  RowReadCursor read;
  ExtractRowsFromPages(f.task, table, run, read);
  // Some records must still come out, so extraction has really run rather than rejecting every
  // page.
  EXPECT_FALSE(f.task.rows.empty());
  for (const Row& row : f.task.rows) {
    for (const ColumnValue& v : row.values) {
      // The sum is taken in 64 bits so a huge offset and length cannot wrap around and pass.
      ASSERT_LE(uint64_t{v.offset} + v.length, row.data.size());
      ASSERT_LT(v.columnIndex, table.columns.size());
    }
  }
}

TEST(RowExtractionFuzzTest, CompressedHeadersStayInsideTheirBound) {
  std::mt19937 random(4711);
  Page page{};
  CompressionState state;
  state.page = page;
  CdHeader header;
  for (int round = 0; round < 20000; ++round) {
    // A CD-looking start followed by random bytes.
    const uint32_t at = 0x60 + random() % 0x100;
    for (uint32_t i = at; i < at + 96; ++i) page[i] = static_cast<uint8_t>(random());
    page[at] = static_cast<uint8_t>((page[at] & 0x2E) | 0x01);
    page[at + 1] = static_cast<uint8_t>(page[at + 1] % 40);
    // The bound lands anywhere from at to at + 127, so it can cut into the random bytes or lie
    // past them.
    const uint32_t bound = at + random() % 128;
    // Rejected headers pass; only accepted ones must keep every column end within the bound.
    if (!ParseCompressedRowHeader(state, at, bound, header)) continue;
    for (const CdColumn& c : header.columns) ASSERT_LE(uint64_t{c.offset} + c.length, bound);
  }
}

}  // namespace
}  // namespace engine

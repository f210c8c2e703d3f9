/*
 * Builds byte images of records, pages and sparse data files for tests. RecordBuilder and
 * CdRecordBuilder collect columns and only lay out bytes in Build. PageBuilder keeps one page
 * image, appending records from offset 0x60 and writing each record's offset into a slot array
 * that grows down from 0x1FFE. BootPage, FileHeaderPage and PfsPage are built on PageBuilder.
 * WriteDataFile places pages at pageNo × kPageSize, can add PFS pages, and extends the file to the
 * requested length.
 */
#include "support/page_builder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "engine/page_type_stats.h"
#include "platform/byte_reader.h"
#include "platform/file.h"
#include "platform/text.h"

namespace testing_support {

namespace {
// Converted once so the PFS-position arithmetic in WriteDataFile stays in uint32_t.
constexpr auto kPfsIntervalPages = static_cast<uint32_t>(engine::kPfsIntervalPages);
}  // namespace

using platform::StoreU16Le;
using platform::StoreU32Le;

RecordBuilder& RecordBuilder::FixedU16(uint16_t v) { return Fixed({uint8_t(v), uint8_t(v >> 8)}); }
RecordBuilder& RecordBuilder::FixedU32(uint32_t v) {
  return Fixed({uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}
// Low half first, so the eight bytes come out little-endian.
RecordBuilder& RecordBuilder::FixedU64(uint64_t v) {
  FixedU32(static_cast<uint32_t>(v));
  return FixedU32(static_cast<uint32_t>(v >> 32));
}
RecordBuilder& RecordBuilder::VarUtf16(const std::string& text) { return Var(Utf16(text)); }

Bytes RecordBuilder::Build() const {
  Bytes r;
  // The record type sits in bits 1-3, 0x10 flags a null bitmap and 0x20 flags variable columns;
  // type 0 with both gives 0x30.
  uint8_t status = static_cast<uint8_t>(recordType_ << 1);
  if (bitmapFlag_) status |= 0x10;
  if (!vars_.empty()) status |= 0x20;
  r.push_back(status);
  r.push_back(0);
  // Counts the 4-byte header, so 8 fixed bytes give 12, the offset of the column count.
  const uint16_t fixedEnd = static_cast<uint16_t>(4 + fixed_.size());
  r.push_back(uint8_t(fixedEnd));
  r.push_back(uint8_t(fixedEnd >> 8));
  r.insert(r.end(), fixed_.begin(), fixed_.end());
  r.push_back(uint8_t(columnCount_));
  r.push_back(uint8_t(columnCount_ >> 8));
  // One bit per column, rounded up: 9 columns take 2 bytes. A hid h sets bit (h-1)%8 of byte
  // (h-1)/8; hid 0 and hids past the bitmap are dropped.
  Bytes bitmap((columnCount_ + 7) / 8, 0);
  for (uint32_t hid : nullHids_)
    if (hid >= 1 && (hid - 1) / 8 < bitmap.size()) bitmap[(hid - 1) / 8] |= uint8_t(1u << ((hid - 1) % 8));
  r.insert(r.end(), bitmap.begin(), bitmap.end());
  // With no variable columns the record ends here, without a count or an offset array.
  if (vars_.empty()) return r;
  r.push_back(uint8_t(vars_.size()));
  r.push_back(uint8_t(vars_.size() >> 8));
  // The offsets are reserved first and filled as each value is appended, because each one is that
  // value's end offset from the record start.
  size_t offsetsAt = r.size();
  r.resize(r.size() + 2 * vars_.size());
  for (size_t i = 0; i < vars_.size(); ++i) {
    r.insert(r.end(), vars_[i].first.begin(), vars_[i].first.end());
    // Example: 1 column, no fixed bytes, one 3-byte value: 4+2+1+2+2 = 11, so the stored end is
    // 14, or 0x800E when complex.
    uint16_t end = static_cast<uint16_t>(r.size());
    if (vars_[i].second) end |= 0x8000;
    r[offsetsAt + 2 * i] = uint8_t(end);
    r[offsetsAt + 2 * i + 1] = uint8_t(end >> 8);
  }
  return r;
}

CdRecordBuilder& CdRecordBuilder::Short(const Bytes& bytes) {
  // The code carries the length: 3 bytes give code 4.
  columns_.push_back({static_cast<uint8_t>(bytes.size() + 1), bytes, false});
  return *this;
}
CdRecordBuilder& CdRecordBuilder::Long(const Bytes& bytes, bool complex) {
  columns_.push_back({10, bytes, complex});
  return *this;
}
CdRecordBuilder& CdRecordBuilder::Symbol(uint8_t entry) {
  columns_.push_back({12, {entry}, false});
  return *this;
}
CdRecordBuilder& CdRecordBuilder::Code(uint8_t code) {
  columns_.push_back({code, {}, false});
  return *this;
}

Bytes CdRecordBuilder::Build() const {
  const size_t n = columns_.size();
  Bytes shortData;
  std::vector<const Column*> longs;
  // Long columns (code 10) are kept apart; every other column's bytes go into the short data in
  // column order, and Code, Null and Empty add none.
  for (const Column& c : columns_) {
    if (c.code == 10)
      longs.push_back(&c);
    else
      shortData.insert(shortData.end(), c.bytes.begin(), c.bytes.end());
  }
  Bytes r;
  // Bit 0 is always set, the type is shifted into bits 1-3, and 0x20 announces the long region.
  r.push_back(static_cast<uint8_t>(0x01 | (recordType_ << 1) | (longs.empty() ? 0 : 0x20)));
  // Below 0x80 the count takes one byte; otherwise it takes two, high byte first with 0x80 set, so
  // 200 columns give 0x80 0xC8.
  if (n < 0x80) {
    r.push_back(uint8_t(n));
  } else {
    r.push_back(uint8_t(0x80 | (n >> 8)));
    r.push_back(uint8_t(n));
  }
  Bytes codes((n + 1) / 2, 0);
  // Two 4-bit codes per byte, even columns in the low nibble; codes above 15 keep only their low 4
  // bits.
  for (size_t j = 0; j < n; ++j) codes[j / 2] |= uint8_t((columns_[j].code & 15) << ((j & 1) ? 4 : 0));
  r.insert(r.end(), codes.begin(), codes.end());
  // One zero byte per further 30 columns: 30 columns give 0, 31 give 1, 61 give 2. They are
  // written here and again before the long data.
  const size_t clusters = n == 0 ? 0 : (n - 1) / 30;
  r.insert(r.end(), clusters, 0);
  r.insert(r.end(), shortData.begin(), shortData.end());
  if (longs.empty()) return r;
  r.push_back(0x01);  // long-region header byte
  // A larger override repeats the last end offset without the complex bit; a smaller one leaves
  // the later long values' bytes with no offset entry.
  const uint16_t count = longCount_.value_or(static_cast<uint16_t>(longs.size()));
  r.push_back(uint8_t(count));
  r.push_back(uint8_t(count >> 8));
  // End offsets accumulate from the start of the long data: lengths 3 and 5 give 3 and 8.
  uint16_t end = 0;
  for (size_t i = 0; i < count; ++i) {
    if (i < longs.size()) end = static_cast<uint16_t>(end + longs[i]->bytes.size());
    const uint16_t stored = static_cast<uint16_t>(end | (i < longs.size() && longs[i]->complex ? 0x8000 : 0));
    r.push_back(uint8_t(stored));
    r.push_back(uint8_t(stored >> 8));
  }
  r.insert(r.end(), clusters, 0);
  for (const Column* c : longs) r.insert(r.end(), c->bytes.begin(), c->bytes.end());
  return r;
}

Bytes CompressionInfoRecord(const std::optional<Bytes>& anchor, const std::optional<std::vector<Bytes>>& dictionary) {
  Bytes dict;
  if (dictionary) {
    const size_t count = dictionary->size();
    // The count is stored as a u16, from its low byte only.
    dict.push_back(uint8_t(count));
    dict.push_back(0);
    // The ends count from the dictionary start, including its own 2 + 2×count header: entries of 3
    // and 4 bytes give 9 and 13.
    uint16_t end = static_cast<uint16_t>(2 + 2 * count);
    for (const Bytes& e : *dictionary) {
      end = static_cast<uint16_t>(end + e.size());
      dict.push_back(uint8_t(end));
      dict.push_back(uint8_t(end >> 8));
    }
    for (const Bytes& e : *dictionary) dict.insert(dict.end(), e.begin(), e.end());
  }
  // 3 fixed bytes plus a u16 end for each part present. With both parts and a 10-byte anchor, this
  // gives 7, the anchor end is 17, and the dictionary end is 17 plus its size.
  const uint16_t headerSize = static_cast<uint16_t>(3 + (anchor ? 2 : 0) + (dictionary ? 2 : 0));
  Bytes r = {static_cast<uint8_t>((anchor ? 0x02 : 0) | (dictionary ? 0x04 : 0)), 0, 0};
  // Without an anchor this equals the header size, so the dictionary end still counts from the
  // record start.
  const uint16_t anchorEnd = static_cast<uint16_t>(headerSize + (anchor ? anchor->size() : 0));
  if (anchor) {
    r.push_back(uint8_t(anchorEnd));
    r.push_back(uint8_t(anchorEnd >> 8));
  }
  if (dictionary) {
    const uint16_t dictEnd = static_cast<uint16_t>(anchorEnd + dict.size());
    r.push_back(uint8_t(dictEnd));
    r.push_back(uint8_t(dictEnd >> 8));
  }
  if (anchor) r.insert(r.end(), anchor->begin(), anchor->end());
  r.insert(r.end(), dict.begin(), dict.end());
  return r;
}

Bytes ForwardingStub(uint32_t pageId, uint16_t fileId, uint16_t slot) {
  Bytes r(9, 0);
  // Record type 2 goes in bits 1-3; page id, file id and slot follow, little-endian.
  r[0] = 2 << 1;
  StoreU32Le(r, 1, pageId);
  StoreU16Le(r, 5, fileId);
  StoreU16Le(r, 7, slot);
  return r;
}

Bytes Utf16(const std::string& text) { return platform::Utf8ToUtf16Le(text); }

Bytes Le(uint64_t v, size_t n) {
  Bytes out;
  // Bytes past the eighth are zero, which also avoids shifting a 64-bit value by 64 or more.
  for (size_t i = 0; i < n; ++i) out.push_back(i < 8 ? static_cast<uint8_t>(v >> (8 * i)) : 0);
  return out;
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The page id stays 0 unless PageId is called.
PageBuilder::PageBuilder() {
  page_[0] = 1;           // header version
  page_[1] = 1;           // data page
  StoreU32Le(page_, 0x18, 100);  // object id
  StoreU16Le(page_, 0x24, 1);    // file id
}

PageBuilder& PageBuilder::Type(uint8_t type) { page_[1] = type; return *this; }
PageBuilder& PageBuilder::PageId(uint32_t pageId) { StoreU32Le(page_, 0x20, pageId); return *this; }
PageBuilder& PageBuilder::FileId(uint16_t fileId) { StoreU16Le(page_, 0x24, fileId); return *this; }
PageBuilder& PageBuilder::ObjectId(uint32_t objectId) { StoreU32Le(page_, 0x18, objectId); return *this; }
PageBuilder& PageBuilder::IndexId(uint16_t indexId) { StoreU16Le(page_, 0x06, indexId); return *this; }
PageBuilder& PageBuilder::TypeFlags(uint8_t flags) { page_[2] = flags; return *this; }
PageBuilder& PageBuilder::FlagBits(uint16_t flags) { StoreU16Le(page_, 0x04, flags); return *this; }

PageBuilder& PageBuilder::AddRecord(const Bytes& record) { return AddRecordAt(next_, record); }

PageBuilder& PageBuilder::IamRecords(engine::PageLink start, const std::vector<engine::PageLink>& singles,
                                     const std::vector<uint32_t>& extents) {
  // The header record: 94 bytes, the interval's first page at 40, the single
  // pages from 46 on.
  Bytes header(94, 0);
  // Byte 2 holds 94, the record's own length, in the position where RecordBuilder puts the end of
  // the fixed part.
  header[2] = 94;
  auto put = [&header](size_t at, engine::PageLink p) {
    platform::StoreU32Le(header, at, p.pageNo);
    platform::StoreU16Le(header, at + 4, p.fileId);
  };
  put(40, start);
  // At most 8 single pages, 6 bytes apart: the fourth lands at 64.
  for (size_t i = 0; i < singles.size() && i < 8; ++i) put(46 + 6 * i, singles[i]);
  // The bitmap record: 4 bytes, then a bit for each extent of the interval.
  constexpr size_t kBitmapBytes = 63904 / 8;
  Bytes bitmap(4 + kBitmapBytes, 0);
  for (uint32_t e : extents)
    if (e / 8 < kBitmapBytes) bitmap[4 + e / 8] |= static_cast<uint8_t>(1u << (e % 8));
  return AddRecord(header).AddRecord(bitmap);
}

PageBuilder& PageBuilder::AddRecordAt(uint16_t offset, const Bytes& record) {
  // Bytes past the page end are cut off, but the slot is still given.
  for (size_t i = 0; i < record.size() && offset + i < page_.size(); ++i) page_[offset + i] = record[i];
  SetSlot(slots_, offset);
  SetSlotCount(static_cast<uint16_t>(slots_ + 1));
  // next_ only moves forward, so a record placed below it does not pull later appends back.
  if (offset + record.size() > next_) next_ = static_cast<uint16_t>(offset + record.size());
  return *this;
}

PageBuilder& PageBuilder::Place(uint16_t offset, const Bytes& bytes) {
  for (size_t i = 0; i < bytes.size() && offset + i < page_.size(); ++i) page_[offset + i] = bytes[i];
  if (offset + bytes.size() > next_) next_ = static_cast<uint16_t>(offset + bytes.size());
  return *this;
}

PageBuilder& PageBuilder::SetSlot(uint32_t slot, uint16_t offset) {
  // Slot 0 is at 0x1FFE and slot 1 at 0x1FFC; nothing stops the array from overlapping records.
  StoreU16Le(page_, 0x1FFE - 2 * slot, offset);
  return *this;
}

PageBuilder& PageBuilder::SetSlotCount(uint16_t count) {
  slots_ = count;
  // Also kept in slots_, so the next AddRecordAt uses the slot after it.
  StoreU16Le(page_, 0x16, count);
  return *this;
}

engine::Page BootPage(uint16_t versionWord, const std::string& name, std::optional<uint32_t> nameLength,
                      uint16_t createdVersionWord) {
  Bytes record(4 + 0x136, 0);
  record[0] = 0x10;  // primary record with a bitmap, as the boot record is
  StoreU16Le(record, 4, versionWord);
  StoreU16Le(record, 4 + 2, createdVersionWord);
  Bytes n = Utf16(name);
  // At most 256 bytes (128 UTF-16 units) of the name are copied.
  for (size_t i = 0; i < n.size() && i < 256; ++i) record[4 + 0x30 + i] = n[i];
  // By default this is the name's full byte count before truncation, so "ab" gives 4; passing a
  // value lets a test store a length that disagrees with the name.
  StoreU32Le(record, 4 + 0x130, nameLength.value_or(static_cast<uint32_t>(n.size())));
  return PageBuilder().Type(engine::kBootPage).PageId(9).ObjectId(99).AddRecord(record).Build();
}

engine::Page FileHeaderPage(uint16_t fileId, std::optional<uint32_t> pageCount) {
  // Column 1 the file GUID, column 2 empty, column 3 the file id, as real
  // files have them; then the filegroup id and the size in pages.
  Bytes guid(16, 0xAB);
  Bytes id = {uint8_t(fileId), uint8_t(fileId >> 8)};
  RecordBuilder record;
  // Without a page count there are 4 columns, and the fourth holds {1,0,0,0} with no size after
  // it.
  record.Columns(pageCount ? 5 : 4).Var(guid).Var({}).Var(id);
  if (pageCount)
    record.Var({1, 0}).Var({uint8_t(*pageCount), uint8_t(*pageCount >> 8), uint8_t(*pageCount >> 16),
                            uint8_t(*pageCount >> 24)});
  else
    record.Var({1, 0, 0, 0});
  return PageBuilder().Type(engine::kFileHeaderPage).PageId(0).ObjectId(99).AddRecord(record.Build()).Build();
}

engine::Page PfsPage(uint32_t pageId, const std::map<uint32_t, uint8_t>& bytes) {
  // Slot 0's record: a 4-byte record header, then one byte per page of the
  // interval (8088 of them), ending 4 bytes before the slot array.
  Bytes record(4 + 8088, 0);
  record[0] = 0x00;
  // 0x1F9C is 8092 = 4 + 8088, the record's full length.
  record[2] = 0x9C;
  record[3] = 0x1F;
  for (const auto& [index, value] : bytes)
    if (index < 8088) record[4 + index] = value;
  return PageBuilder().Type(engine::kPfsPage).PageId(pageId).ObjectId(99).AddRecord(record).Build();
}

bool WriteDataFile(const std::string& path, const std::map<uint32_t, engine::Page>& pages, uint32_t pageCount,
                   AllocationMap map) {
  platform::File f;
  if (f.CreateReadWrite(path) != 0) return false;
  // A copy, so generated PFS pages never change the caller's map.
  std::map<uint32_t, engine::Page> written = pages;
  if (map == AllocationMap::kAllocated) {
    // This covers both pageCount and the highest given page: pageCount 0 with page 5 gives 6.
    const uint32_t last = std::max(pageCount, pages.empty() ? 0u : pages.rbegin()->first + 1);
    // The PFS positions are 1, then kPfsIntervalPages, then each further multiple below last.
    for (uint32_t pfs = 1; pfs < last; pfs = pfs == 1 ? kPfsIntervalPages : pfs + kPfsIntervalPages) {
      // A page the caller gives at a PFS position is written as is.
      if (pages.count(pfs)) continue;
      // The first interval starts at page 0 although its PFS page is page 1; later intervals start
      // at the PFS page, so byte index = page − start.
      const uint32_t start = pfs == 1 ? 0 : pfs;
      std::map<uint32_t, uint8_t> allocated;
      for (auto it = pages.lower_bound(start); it != pages.end() && it->first < start + kPfsIntervalPages; ++it)
        allocated[it->first - start] = engine::kPfsAllocated;
      allocated[pfs - start] = engine::kPfsAllocated;
      written[pfs] = PfsPage(pfs, allocated);
    }
  }
  // Each page is written at pageNo × kPageSize, and pages not given stay as holes.
  for (const auto& [pageNo, page] : written)
    if (!f.WriteAt(int64_t(pageNo) * engine::kPageSize, page).ok()) return false;
  const int64_t length = int64_t(pageCount) * engine::kPageSize;
  // Writing one zero byte at the last position extends the file to pageCount pages; a longer file
  // is not shrunk.
  if (f.Length() < length) {
    uint8_t zero = 0;
    if (!f.WriteAt(length - 1, std::span<const uint8_t>(&zero, 1)).ok()) return false;
  }
  return true;
}

TempDir::TempDir() {
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  for (;;) {
    // A new random name is tried until create_directory succeeds on one that did not exist.
    auto p = base / ("kxd-test-" + std::to_string(rd()));
    std::error_code ec;
    if (std::filesystem::create_directory(p, ec)) {
      path_ = p.string();
      break;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing; removal failures are ignored.
  std::filesystem::remove_all(path_, ec);
}

std::string TestDataDir() {
  std::string dir = KXD_TESTDATA_DIR;
  std::error_code ec;
  // Returns empty when the folder set by KXD_TESTDATA_DIR is not a directory, so callers can tell
  // the real files are absent.
  if (std::filesystem::is_directory(dir, ec)) return dir;
  return {};
}

}  // namespace testing_support

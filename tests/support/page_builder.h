// Builders of data pages, records and small data files for tests.
//
// A test makes a valid page with PageBuilder and RecordBuilder, then breaks
// exactly one thing, so only the intended fault is present.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/page.h"
#include "engine/page_run.h"

namespace testing_support {

using Bytes = std::vector<uint8_t>;

// A record in the FixedVar format: status, fixed part, column count, null
// bitmap, variable-column offsets and data.
class RecordBuilder {
 public:
  RecordBuilder& Type(uint8_t recordType) { recordType_ = recordType; return *this; }
  RecordBuilder& Fixed(const Bytes& bytes) { fixed_.insert(fixed_.end(), bytes.begin(), bytes.end()); return *this; }
  RecordBuilder& FixedU8(uint8_t v) { return Fixed({v}); }
  RecordBuilder& FixedU16(uint16_t v);
  RecordBuilder& FixedU32(uint32_t v);
  RecordBuilder& FixedU64(uint64_t v);
  RecordBuilder& Columns(uint16_t count) { columnCount_ = count; return *this; }
  RecordBuilder& Null(uint32_t hid) { nullHids_.push_back(hid); return *this; }
  RecordBuilder& Var(const Bytes& bytes, bool complex = false) { vars_.push_back({bytes, complex}); return *this; }
  RecordBuilder& VarUtf16(const std::string& ascii);
  // Omits the null-bitmap flag from the status byte.
  RecordBuilder& NoBitmapFlag() { bitmapFlag_ = false; return *this; }
  Bytes Build() const;

 private:
  uint8_t recordType_ = 0;
  Bytes fixed_;
  uint16_t columnCount_ = 0;
  std::vector<uint32_t> nullHids_;
  std::vector<std::pair<Bytes, bool>> vars_;
  bool bitmapFlag_ = true;
};

// A record in the compressed (CD) format: one call per column, in column
// order; the CD codes and the short and long data follow from the calls.
class CdRecordBuilder {
 public:
  CdRecordBuilder& Type(uint8_t recordType) { recordType_ = recordType; return *this; }
  CdRecordBuilder& Null() { return Code(0); }
  CdRecordBuilder& Empty() { return Code(1); }
  // 1 to 8 bytes in the short data (code = size + 1).
  CdRecordBuilder& Short(const Bytes& bytes);
  CdRecordBuilder& Long(const Bytes& bytes, bool complex = false);
  CdRecordBuilder& BitTrue() { return Code(11); }
  CdRecordBuilder& Symbol(uint8_t entry);
  // A column with this code and no stored bytes (for invalid codes).
  CdRecordBuilder& Code(uint8_t code);
  // Stores this long-value count instead of the number of long columns.
  CdRecordBuilder& LongCount(uint16_t count) { longCount_ = count; return *this; }
  Bytes Build() const;

 private:
  struct Column {
    uint8_t code;
    Bytes bytes;
    bool complex;
  };
  uint8_t recordType_ = 0;
  std::vector<Column> columns_;
  std::optional<uint16_t> longCount_;
};

// The compression-information record of a page-compressed page, with the
// anchor record and the dictionary (entries in order) that follow it.
Bytes CompressionInfoRecord(const std::optional<Bytes>& anchor, const std::optional<std::vector<Bytes>>& dictionary);

// A forwarding stub pointing at (fileId, pageId, slot).
Bytes ForwardingStub(uint32_t pageId, uint16_t fileId, uint16_t slot);

// UTF-16LE bytes of ASCII or UTF-8 text.
Bytes Utf16(const std::string& text);
// The low `n` bytes of `v`, little-endian (zeros past the eighth).
Bytes Le(uint64_t v, size_t n);
// `a` followed by `b`.
Bytes Cat(Bytes a, const Bytes& b);

class PageBuilder {
 public:
  PageBuilder();
  PageBuilder& Type(uint8_t type);
  PageBuilder& PageId(uint32_t pageId);
  PageBuilder& FileId(uint16_t fileId);
  PageBuilder& ObjectId(uint32_t objectId);
  PageBuilder& IndexId(uint16_t indexId);
  PageBuilder& TypeFlags(uint8_t flags);
  PageBuilder& FlagBits(uint16_t flags);
  // Appends a record after the previous one and gives it the next slot.
  PageBuilder& AddRecord(const Bytes& record);
  // Appends the two records of an IAM page (engine/iam_page.h): the header
  // record naming the interval's first page and the single pages, then the
  // bitmap record with a bit for each extent given (relative to `start`).
  PageBuilder& IamRecords(engine::PageLink start, const std::vector<engine::PageLink>& singles,
                          const std::vector<uint32_t>& extents);
  // Places a record at an explicit offset with the next slot.
  PageBuilder& AddRecordAt(uint16_t offset, const Bytes& record);
  // Writes bytes at `offset` without giving them a slot.
  PageBuilder& Place(uint16_t offset, const Bytes& bytes);
  // Sets slot `slot` to `offset` (for damaged slot arrays).
  PageBuilder& SetSlot(uint32_t slot, uint16_t offset);
  PageBuilder& SetSlotCount(uint16_t count);
  uint16_t NextOffset() const { return next_; }
  engine::Page Build() const { return page_; }

 private:
  engine::Page page_{};
  uint16_t next_ = 0x60;
  uint16_t slots_ = 0;
};

// A boot page (page 9) carrying a version word, a database name and the
// version word of the server that created the database (0: none).
engine::Page BootPage(uint16_t versionWord, const std::string& name, std::optional<uint32_t> nameLength = {},
                      uint16_t createdVersionWord = 0);
// A file-header page (page 0) carrying a file id and, when `pageCount` is
// given, the file's size in pages after the filegroup id, as real files
// have them.
engine::Page FileHeaderPage(uint16_t fileId, std::optional<uint32_t> pageCount = {});
// A PFS page with page id `pageId` whose PFS bytes are `bytes` (byte i for
// page i of its interval; missing bytes are 0, unallocated).
engine::Page PfsPage(uint32_t pageId, const std::map<uint32_t, uint8_t>& bytes);

// What WriteDataFile gives the file besides its pages.
enum class AllocationMap {
  // As a real file has them: a PFS page at page 1 and at every page 8088 x k
  // the file reaches (where `pages` holds none there), marking each page
  // given allocated.
  kAllocated,
  kNone,  // only the pages given: no interval has a valid PFS page
};

// Writes a sparse data file: the given pages at their page numbers, the file
// at least `pageCount` pages long. Returns false when it cannot be written.
bool WriteDataFile(const std::string& path, const std::map<uint32_t, engine::Page>& pages, uint32_t pageCount,
                   AllocationMap map = AllocationMap::kAllocated);

// A fresh temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Folder of real data files, or empty when absent.
std::string TestDataDir();

}  // namespace testing_support

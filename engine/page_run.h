// Page runs and the cursor of a batched row read.
//
// kxd.tak holds PageRunRecords, 28 bytes each, little-endian, packed, each
// byte XORed with the task's scramble key (byte i with key[i % 8]):
//
//   offset  size  field
//   0       4     file id of the data file holding the pages
//   4       8     byte offset of the run's first page (page number x 8192)
//   12      8     length of the run in bytes, a multiple of 8192
//   20      8     key: 2000 the object id; 2005-2016 the allocation-unit id
//                 (index id << 48 | object id << 16)
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/page.h"
#include "platform/byte_reader.h"

namespace engine {

struct PageRunRecord {
  static constexpr size_t kSize = 28;
  uint32_t fileId = 0;
  int64_t firstPageOffset = 0;
  int64_t length = 0;
  uint64_t key = 0;
  bool operator==(const PageRunRecord&) const = default;
};

// What the scan counted on the pages of one run of kxd.tak, as a counting
// read of the run would count them (TallyPage), so that counting a table's
// rows needs no second read of its pages. Held in memory beside kxd.tak
// (CTaskContext::pageRunTallies), one per record.
struct RunTally {
  int64_t records = 0;  // primary, ghost and forwarding-stub records of the run's used pages
  int64_t ghostRecords = 0;    // of them, ghost data records
  uint32_t widestColumns = 0;  // the most columns a data record of the run holds (PageTally)
  uint32_t widestVariables = 0;  // the most variable columns one holds
  // Pages and records of the run the count passes over because they fail a
  // check (TallyPage).
  int64_t skippedPages = 0;
  int64_t skippedRecords = 0;
  // False when the scan could not read some page of the run whole (a failed
  // or short read): such a run is counted by reading its pages, as before.
  bool exact = true;
};

// A page as a page header or an index record names it: page number and
// file id. 0:0 names no page.
struct PageLink {
  uint32_t pageNo = 0;
  uint16_t fileId = 0;
  bool operator==(const PageLink&) const = default;
  auto operator<=>(const PageLink&) const = default;
  bool Names() const { return pageNo != 0 || fileId != 0; }
};

// The page that six bytes at `at` of a page name: page number (4), file id
// (2); `at` + 6 must lie within the page.
inline PageLink PageLinkAt(std::span<const uint8_t> page, size_t at) {
  return {platform::LoadU32Le(page, at), platform::LoadU16Le(page, at + 4)};
}

// Why data pages that the PFS pages mark free were read after all: the file
// contradicts the PFS byte (bits, more than one may hold).
enum FreePageReason : uint8_t {
  kFreePageLinked = 1,      // an allocated page of the same unit links to it
  kFreePageBelowCount = 2,  // without them the table has fewer rows than its catalog counts
  kFreePageCatalog = 4,     // without them the catalog lacks its objects or a table's definition
};

// Data pages of one key that the PFS pages mark free: pages and records
// (TallyPage), and the PFS pages that mark them (ascending, each once).
struct FreePageTally {
  int64_t pages = 0;
  int64_t records = 0;
  std::vector<int64_t> pfsPages;
  uint8_t reasons = 0;  // read pages: FreePageReason bits
  void Add(int64_t pageRecords, int64_t pfsPage) {
    ++pages;
    records += pageRecords;
    AddPfsPage(pfsPage);
  }
  void Add(const FreePageTally& other) {
    pages += other.pages;
    records += other.records;
    for (int64_t pfs : other.pfsPages) AddPfsPage(pfs);
    reasons |= other.reasons;
  }

 private:
  void AddPfsPage(int64_t pfsPage) {
    const auto at = std::lower_bound(pfsPages.begin(), pfsPages.end(), pfsPage);
    if (at == pfsPages.end() || *at != pfsPage) pfsPages.insert(at, pfsPage);
  }
};

// One data page of the damaged set that the PFS pages mark free, as the
// scan found it. The scan keeps it out of every run; it is read only where
// the file contradicts its PFS byte (recovery/free_pages.h).
struct FreePage {
  uint64_t key = 0;     // as a run of it would have
  uint32_t pageNo = 0;
  uint16_t fileId = 0;
  uint8_t readFor = 0;  // the FreePageReason it was added to the runs of kxd.tak for; 0 while left out
  int32_t records = 0;  // TallyPage
  PageLink prev, next;  // its neighbours in its level, as its header names them
};

// An IAM page of the damaged set as the scan found it at its place: the
// unit it maps as index id << 48 | object id << 16 (2005-2016: the
// allocation unit; 2000: the object and its index, 0 or 1 for the heap or
// clustered index), where it is, and what its check word said of the bytes
// the scan read (kNone where the scan's block was not read whole).
struct IamPageRef {
  uint64_t unit = 0;
  PageLink page;
  PageCheckWord word = PageCheckWord::kNone;
};

// Pages of one key whose check word (checksum or torn-page bits) fails: the
// scan still reads them, byte for byte, and says so.
struct CheckWordTally {
  int64_t checksumPages = 0;
  int64_t tornPages = 0;
  int64_t records = 0;  // on such data pages (TallyPage)
  void Add(const CheckWordTally& other) {
    checksumPages += other.checksumPages;
    tornPages += other.tornPages;
    records += other.records;
  }
};

// Position of a batched row read, held by the caller across batches.
struct RowReadCursor {
  static constexpr uint8_t kCount = 1;  // count only
  static constexpr uint8_t kRead = 2;   // read rows
  uint8_t mode = kRead;
  int64_t counter = 0;          // counting: records; reading with a limit: page positions passed
  int64_t firstPageWanted = 0;  // page positions passed over unread before reading starts
  int32_t done = 0;             // 1: the read reached the end (or was stopped) before the batch limit
  // What the read or count passed over because it failed a check: page
  // positions of the object's runs (a page whose id does not match its
  // place, whose compression tables do not parse, that cannot be read) and
  // records of its pages (a slot whose record header does not parse, a
  // compressed record whose header does not, a forwarding stub that leads
  // nowhere). Added to, never reset, by the readers.
  int64_t skippedPages = 0;
  int64_t skippedRecords = 0;
  // Of skippedRecords, those that a count takes for rows and only a read
  // finds it cannot turn into one (the compressed record, the stub); the
  // rest a count of the same pages passes over too.
  int64_t rowlessRecords = 0;
  // Counting: of the records counted, the ghost data records (rows deleted
  // since), and the most columns and variable columns a data record holds
  // (PageTally).
  int64_t ghostRecords = 0;
  uint32_t widestColumns = 0;
  uint32_t widestVariables = 0;
};

}  // namespace engine

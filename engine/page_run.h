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

#include <array>
#include <cstdint>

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
  // Pages and records of the run the count passes over because they fail a
  // check (TallyPage).
  int64_t skippedPages = 0;
  int64_t skippedRecords = 0;
  // False when the scan could not read some page of the run whole (a failed
  // or short read): such a run is counted by reading its pages, as before.
  bool exact = true;
};

// What the scan found on the data pages of one key that the PFS pages mark
// free (CTaskContext::freePageTallies): pages and records (TallyPage) that
// no run holds, so that no read or count takes them for rows.
struct FreePageTally {
  int64_t pages = 0;
  int64_t records = 0;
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
  // since), and the most columns a data record holds (PageTally).
  int64_t ghostRecords = 0;
  uint32_t widestColumns = 0;
};

}  // namespace engine

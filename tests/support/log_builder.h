// Builders of small transaction-log files for tests, written from the log
// layout (VLF headers, blocks with slot arrays, sector parity and the kept
// sector bytes, records of the 2000 and the later layout) independently of
// the reader's code.
//
// A test builds a valid log with LogBuilder, then breaks exactly one thing
// (a header field, a length, a sector) at the positions the builder reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/page_builder.h"

namespace testing_support {

enum class LogLayoutKind { k2000, kLater };

// Records. `table` is the object id (2000) or the partition id (later).
Bytes LogRowRecord(LogLayoutKind kind, uint8_t operation, uint8_t context, uint32_t transactionId, uint32_t pageNumber,
                   uint16_t fileId, uint64_t table, const Bytes& image, const Bytes& lockInfo = Bytes(22, 0x01));
Bytes LogBeginRecord(LogLayoutKind kind, uint32_t transactionId, uint64_t time);
Bytes LogCommitRecord(LogLayoutKind kind, uint32_t transactionId, uint64_t time);
// A record of another operation (it must be skipped), `length` bytes long.
Bytes LogOtherRecord(LogLayoutKind kind, uint8_t operation, uint8_t context, uint32_t transactionId,
                     size_t length = 0x40);

// A datetime value as log records hold it: ticks (1/300 s) in the low half,
// days since 1900-01-01 in the high half.
uint64_t LogTime(uint32_t days, uint32_t ticks);

class LogBuilder {
 public:
  explicit LogBuilder(LogLayoutKind kind);

  // Starts a VLF of `size` bytes right after the previous one. A VLF with
  // sequence 0 is never used: its header carries parity 0.
  LogBuilder& Vlf(uint64_t size, uint32_t sequence, uint8_t parity = 0x40);
  // Appends a block holding `records` to the current VLF; its length is the
  // smallest multiple of 512 that holds them, or `length` when larger.
  LogBuilder& Block(const std::vector<Bytes>& records, uint32_t length = 0);

  Bytes Build() const;

  // Where things are in the built file.
  uint64_t VlfStart(size_t vlf) const { return vlfs_.at(vlf).start; }
  uint64_t BlockStart(size_t block) const { return blocks_.at(block).start; }
  uint32_t BlockLength(size_t block) const { return blocks_.at(block).length; }
  // File offset of record `record` of block `block`.
  uint64_t RecordStart(size_t block, size_t record) const;
  uint64_t Length() const;
  uint8_t Format() const { return kind_ == LogLayoutKind::k2000 ? 2 : 6; }

 private:
  struct VlfPart {
    uint64_t start, size;
    uint32_t sequence;
    uint8_t parity;
  };
  struct BlockPart {
    uint64_t start;
    uint32_t length;
    std::vector<uint32_t> recordOffsets;
    Bytes bytes;  // as written: parity in every sector, kept bytes at the end
  };

  LogLayoutKind kind_;
  std::vector<VlfPart> vlfs_;
  std::vector<BlockPart> blocks_;
  uint64_t next_ = 0;  // where the next block of the current VLF goes
};

// Writes bytes to a file; false when it cannot.
bool WriteBytes(const std::string& path, const Bytes& bytes);
Bytes ReadBytes(const std::string& path);

}  // namespace testing_support

/*
 * Free functions build single records in either the 2000 layout or the later one. LogBuilder lays
 * out VLFs back to back from offset 8192 and places each block in the newest VLF, right after the
 * previous block. Block fills in the records, a slot array and per-sector parity. Each sector's
 * overwritten first byte is saved near the block's end. Build zero-fills the whole file, writes
 * the VLF headers, then copies the blocks in. Vlf must come before the first Block.
 */
#include "support/log_builder.h"

#include <iterator>
#include <stdexcept>

#include "support/file_contents.h"

namespace testing_support {
namespace {

void Put16(Bytes& b, size_t at, uint16_t v) {
  // Each write grows the buffer when needed, so fields may land past its current end; values are
  // stored little-endian.
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  Put16(b, at, static_cast<uint16_t>(v));
  Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
void Put64(Bytes& b, size_t at, uint64_t v) {
  Put32(b, at, static_cast<uint32_t>(v));
  Put32(b, at + 4, static_cast<uint32_t>(v >> 32));
}
// Rounds up to a multiple: Round(37, 4) is 40, and Round(40, 4) stays 40.
size_t Round(size_t v, size_t to) { return (v + to - 1) / to * to; }

// A record head: operation, context, transaction id, and in 2000 records the
// flags byte at 0x16 that would read as "insert" in the later layout.
Bytes Head(LogLayoutKind kind, uint8_t operation, uint8_t context, uint32_t transactionId, size_t length) {
  Bytes r(length, 0);
  Put32(r, 0x10, transactionId);
  if (kind == LogLayoutKind::k2000) {
    r[0x0E] = operation;
    r[0x0F] = context;
    r[0x16] = 0x02;
  } else {
    r[0x16] = operation;
    r[0x17] = context;
  }
  Put16(r, 0x02, static_cast<uint16_t>(length));
  return r;
}

constexpr uint8_t kBlockFlags = 0x10;
constexpr uint8_t kLastSectorFlag = 0x08;

}  // namespace

uint64_t LogTime(uint32_t days, uint32_t ticks) { return (uint64_t{days} << 32) | ticks; }

Bytes LogRowRecord(LogLayoutKind kind, uint8_t operation, uint8_t context, uint32_t transactionId, uint32_t pageNumber,
                   uint16_t fileId, uint64_t table, const Bytes& image, const Bytes& lockInfo) {
  // The 2000 layout carries only the image. The later layout adds an empty content for operation
  // 0x02 and then the lock info.
  std::vector<Bytes> contents{image};
  size_t countAt = 0x34;
  if (kind == LogLayoutKind::kLater) {
    countAt = 0x3E;
    if (operation == 0x02) contents.push_back({});
    contents.push_back(lockInfo);
  }
  // Contents start after the count and the array of 16-bit sizes, aligned to 4. In the later
  // layout, operation 0x02 has three contents, so 0x3E + 2 + 6 = 0x46, which rounds to 0x48.
  size_t at = Round(countAt + 2 + 2 * contents.size(), 4);
  size_t length = at;
  for (const Bytes& c : contents) length += Round(c.size(), 4);
  Bytes r = Head(kind, operation, context, transactionId, length);
  // In the later layout this overwrites the total length that Head stored at 0x02.
  if (kind == LogLayoutKind::kLater) Put16(r, 0x02, 0x3E);
  Put32(r, 0x18, pageNumber);
  Put16(r, 0x1C, fileId);
  if (kind == LogLayoutKind::k2000) Put32(r, 0x20, static_cast<uint32_t>(table));
  else Put64(r, 0x30, table);
  Put16(r, countAt, static_cast<uint16_t>(contents.size()));
  for (size_t i = 0; i < contents.size(); ++i) Put16(r, countAt + 2 + 2 * i, static_cast<uint16_t>(contents[i].size()));
  for (const Bytes& c : contents) {
    std::copy(c.begin(), c.end(), r.begin() + static_cast<std::ptrdiff_t>(at));
    at += Round(c.size(), 4);
  }
  return r;
}

Bytes LogBeginRecord(LogLayoutKind kind, uint32_t transactionId, uint64_t time) {
  Bytes r = Head(kind, 0x80, 0, transactionId, 0x50);
  Put64(r, 0x28, time);
  return r;
}

Bytes LogCommitRecord(LogLayoutKind kind, uint32_t transactionId, uint64_t time) {
  Bytes r = Head(kind, 0x81, 0, transactionId, 0x50);
  Put64(r, 0x18, time);
  return r;
}

Bytes LogOtherRecord(LogLayoutKind kind, uint8_t operation, uint8_t context, uint32_t transactionId,
                     size_t length) {
  return Head(kind, operation, context, transactionId, length);
}

LogBuilder::LogBuilder(LogLayoutKind kind) : kind_(kind) {}

LogBuilder& LogBuilder::Vlf(uint64_t size, uint32_t sequence, uint8_t parity) {
  // The first VLF starts at 8192 and each later one where the previous ended. The first block goes
  // 8192 bytes past the VLF's start, clear of its header.
  const uint64_t start = vlfs_.empty() ? 8192 : vlfs_.back().start + vlfs_.back().size;
  vlfs_.push_back({start, size, sequence, sequence == 0 ? uint8_t{0} : parity});
  next_ = start + 8192;
  return *this;
}

LogBuilder& LogBuilder::Block(const std::vector<Bytes>& records, uint32_t length) {
  if (vlfs_.empty()) throw std::logic_error("a block needs a VLF");
  const size_t headerSize = kind_ == LogLayoutKind::k2000 ? 0x18 : 0x48;
  const size_t align = kind_ == LogLayoutKind::k2000 ? 4 : 8;
  BlockPart part;
  part.start = next_;
  size_t at = headerSize;
  for (const Bytes& r : records) {
    part.recordOffsets.push_back(static_cast<uint32_t>(at));
    at = Round(at + r.size(), align);
  }
  const size_t slotEnd = at + 2 * records.size();
  // The length is the smallest multiple of 512 above the slot array that also leaves one byte per
  // sector for the kept bytes and the format byte. With slotEnd 1023, Round gives 1024, but 1024 <
  // 1023 + 2, so the length becomes 1536.
  size_t l = Round(slotEnd + 1, 512);
  while (l < slotEnd + l / 512) l += 512;  // room for the kept bytes and the format number
  if (length > l) l = length;
  part.length = static_cast<uint32_t>(l);
  const VlfPart& vlf = vlfs_.back();
  // A block that runs past the end of its VLF is rejected with an exception rather than spilling
  // into the next one.
  if (part.start + l > vlf.start + vlf.size) throw std::logic_error("the block does not fit its VLF");

  Bytes b(l, 0);
  b[0] = vlf.parity | kBlockFlags;
  Put16(b, 2, static_cast<uint16_t>(records.size()));
  Put16(b, 4, static_cast<uint16_t>(slotEnd));
  Put16(b, 6, static_cast<uint16_t>(l));
  for (size_t i = 0; i < records.size(); ++i) {
    std::copy(records[i].begin(), records[i].end(), b.begin() + part.recordOffsets[i]);
    // Slot i sits 2(i+1) bytes below slotEnd, so the first record's slot is the highest.
    Put16(b, slotEnd - 2 * (i + 1), static_cast<uint16_t>(part.recordOffsets[i]));
  }
  b[l - 1] = Format();
  const size_t sectors = l / 512;
  for (size_t i = 1; i < sectors; ++i) {
    // Each sector after the first saves its first byte at l-1-i, counting down from just below the
    // format byte. That byte is then replaced by the parity, with kLastSectorFlag set only in the
    // final sector. Sector 0 keeps the block header, whose first byte already carries the parity.
    b[l - 1 - i] = b[512 * i];
    b[512 * i] = vlf.parity | (i + 1 == sectors ? kLastSectorFlag : 0);
  }
  part.bytes = std::move(b);
  blocks_.push_back(std::move(part));
  next_ += l;
  return *this;
}

uint64_t LogBuilder::RecordStart(size_t block, size_t record) const {
  return blocks_.at(block).start + blocks_.at(block).recordOffsets.at(record);
}

// A builder with no VLFs yields 8192 zero bytes.
uint64_t LogBuilder::Length() const { return vlfs_.empty() ? 8192 : vlfs_.back().start + vlfs_.back().size; }

Bytes LogBuilder::Build() const {
  Bytes out(Length(), 0);
  for (const VlfPart& v : vlfs_) {
    out[v.start] = 0xAB;
    // Each header stores the parity at byte 1, the sequence at 4, the size at 0x10 and its own
    // file offset at 0x18.
    out[v.start + 1] = v.parity;
    Put16(out, v.start + 2, kind_ == LogLayoutKind::k2000 ? 2 : 5);
    Put32(out, v.start + 4, v.sequence);
    Put64(out, v.start + 0x10, v.size);
    Put64(out, v.start + 0x18, v.start);
  }
  for (const BlockPart& b : blocks_) std::copy(b.bytes.begin(), b.bytes.end(), out.begin() + b.start);
  return out;
}

bool WriteBytes(const std::string& path, const Bytes& bytes) { return WriteFileBytes(path, bytes); }

Bytes ReadBytes(const std::string& path) { return ReadFileBytes(path); }

}  // namespace testing_support

// The log work file, written by the log parser and read back by its summaries
// and selections. Little-endian; every record is written field by field with
// its padding zeroed.
//
//   offset size field
//    0     4    transaction id
//    4     1    operation (2 insert rows, 3 delete rows)
//    5     1    context of the logged row
//    6     2    padding, 0
//    8     8    file offset of the log record in the .ldf
//   16     4    object id of the record's table
//   20     4    padding, 0
//   24     8    table reference: index of the table in the parser that wrote it
//   32     4    record length: bytes of the log record the parse covered
//   36     4    padding, 0
//   40     8    begin time (datetime bytes), 0 when not found
//   48     8    commit time, 0 when not found
#include "logreader/log_work_file.h"

#include <algorithm>
#include <cerrno>

namespace logreader {
namespace {

namespace field {
constexpr size_t kTransactionId = 0;
constexpr size_t kOperation = 4;
constexpr size_t kContext = 5;
constexpr size_t kLogOffset = 8;
constexpr size_t kObjectId = 16;
constexpr size_t kTableRef = 24;
constexpr size_t kRecordLength = 32;
constexpr size_t kBeginTime = 40;
constexpr size_t kCommitTime = 48;
}  // namespace field
static_assert(field::kCommitTime + 8 == kWorkRecordSize);

constexpr size_t kChunkBytes = kWorkChunkRecords * kWorkRecordSize;
static_assert(kChunkBytes == 560000);

}  // namespace

void EncodeWorkRecord(const engine::LogSummaryRecord& r, platform::MutableByteSpan out) {
  std::fill(out.begin(), out.begin() + kWorkRecordSize, uint8_t{0});
  platform::StoreU32Le(out, field::kTransactionId, r.transactionId);
  out[field::kOperation] = r.operation;
  out[field::kContext] = r.context;
  platform::StoreU64Le(out, field::kLogOffset, r.logOffset);
  platform::StoreU32Le(out, field::kObjectId, r.objectId);
  platform::StoreU64Le(out, field::kTableRef, static_cast<uint64_t>(r.tableRef));
  platform::StoreU32Le(out, field::kRecordLength, r.recordLength);
  platform::StoreU64Le(out, field::kBeginTime, r.beginTime);
  platform::StoreU64Le(out, field::kCommitTime, r.commitTime);
}

engine::LogSummaryRecord DecodeWorkRecord(platform::ByteSpan in) {
  engine::LogSummaryRecord r;
  r.transactionId = platform::LoadU32Le(in, field::kTransactionId);
  r.operation = in[field::kOperation];
  r.context = in[field::kContext];
  r.logOffset = platform::LoadU64Le(in, field::kLogOffset);
  r.objectId = platform::LoadU32Le(in, field::kObjectId);
  r.tableRef = static_cast<int64_t>(platform::LoadU64Le(in, field::kTableRef));
  r.recordLength = platform::LoadU32Le(in, field::kRecordLength);
  r.beginTime = platform::LoadU64Le(in, field::kBeginTime);
  r.commitTime = platform::LoadU64Le(in, field::kCommitTime);
  return r;
}

WorkFileWriter::WorkFileWriter(const platform::File& file, int64_t& position, size_t expected)
    : file_(file), position_(position), buffer_(std::min(expected, kWorkChunkRecords) * kWorkRecordSize) {}

int WorkFileWriter::AppendEncoded(platform::ByteSpan records) {
  if (buffer_.size() - used_ < records.size()) {
    if (const int error = Flush(); error != 0) return error;
    if (records.size() >= kChunkBytes) {  // a chunk or more: written as it is
      const platform::IoResult r = file_.WriteAt(position_, records);
      if (!r.ok()) return r.error;
      position_ += static_cast<int64_t>(records.size());
      return 0;
    }
    buffer_.resize(kChunkBytes);
  }
  std::copy(records.begin(), records.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(used_));
  used_ += records.size();
  return used_ == kChunkBytes ? Flush() : 0;
}

int WorkFileWriter::Flush() {
  if (used_ == 0) return 0;
  const platform::IoResult r = file_.WriteAt(position_, platform::ByteSpan(buffer_).first(used_));
  if (!r.ok()) return r.error;
  position_ += static_cast<int64_t>(used_);
  used_ = 0;
  return 0;
}

int ForEachWorkRecord(const platform::File& file, int64_t length,
                      const std::function<void(const engine::LogSummaryRecord&)>& visit) {
  std::vector<uint8_t> chunk(static_cast<size_t>(std::clamp<int64_t>(length, 0, static_cast<int64_t>(kChunkBytes))));
  for (int64_t at = 0; at < length;) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(length - at, static_cast<int64_t>(kChunkBytes)));
    const platform::IoResult r = file.ReadAt(at, platform::MutableByteSpan(chunk).first(want));
    if (!r.ok()) return r.error;
    if (r.bytes < static_cast<int64_t>(kWorkRecordSize)) break;  // the file ended early
    const size_t whole = static_cast<size_t>(r.bytes) / kWorkRecordSize * kWorkRecordSize;
    for (size_t i = 0; i < whole; i += kWorkRecordSize)
      visit(DecodeWorkRecord(platform::ByteSpan(chunk).subspan(i, kWorkRecordSize)));
    if (whole < want) break;  // a cut last record or a short file
    at += static_cast<int64_t>(whole);
  }
  return 0;
}

}  // namespace logreader

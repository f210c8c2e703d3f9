// The log work file: the row operations of the last log parse, one 56-byte
// record each, in log order, without a header (layout in log_work_file.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/log_types.h"
#include "platform/byte_reader.h"
#include "platform/file.h"

namespace logreader {

constexpr size_t kWorkRecordSize = 56;
// Records are written and read back in chunks of this many.
constexpr size_t kWorkChunkRecords = 10000;

void EncodeWorkRecord(const engine::LogSummaryRecord& record, platform::MutableByteSpan out);
engine::LogSummaryRecord DecodeWorkRecord(platform::ByteSpan in);

// Appends records at `position` through a chunk buffer (sized for `expected`
// records, at most one chunk); `position` moves past what was written.
// Returns 0 or the errno of a failed write.
class WorkFileWriter {
 public:
  WorkFileWriter(const platform::File& file, int64_t& position, size_t expected);
  // Appends records encoded by EncodeWorkRecord (whole records, 56 bytes
  // each); a run of a chunk or more is written as it is.
  [[nodiscard]] int AppendEncoded(platform::ByteSpan records);
  [[nodiscard]] int Flush();

 private:
  const platform::File& file_;
  int64_t& position_;
  std::vector<uint8_t> buffer_;
  size_t used_ = 0;
};

// Reads the whole records of the file from offset 0 up to `length`, chunk by
// chunk at explicit positions (so readers on two threads never share a file
// position), and calls `visit` for each in file order. Returns 0 or the
// errno of a failed read.
[[nodiscard]] int ForEachWorkRecord(const platform::File& file, int64_t length,
                                    const std::function<void(const engine::LogSummaryRecord&)>& visit);

}  // namespace logreader

// Fuzz target of the transaction-log parser.
//
// Input: the bytes of a log file. It is written to a memory file (the run
// writes no file) and parsed as the log of a catalog whose user tables are
// tables of the real logs (by object id for 2000 logs, by partition id for
// later ones); the format word of the first VLF header (2 in 2000 logs) picks
// the layout. Every record found is read back from its block and parsed
// again.
// Properties: every record lies inside the log, names a table of the parser
// and is an insert or a delete; it reads back and parses to the same length;
// the work file holds exactly the records, 56 bytes each.
// Start inputs: extracts of the real logs: a file header, one VLF header and
// the few blocks around a logged row of a user table, and the same blocks
// split over two VLFs whose sequence numbers run against file order.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/task_context.h"
#include "logreader/log_operations.h"
#include "logreader/log_work_file.h"
#include "platform/byte_reader.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/fuzz/memory_fd.h"

using fuzz_support::Check;

namespace {

struct FuzzTable {
  uint32_t objectId;
  uint64_t rowsetId;
};
// authors, employee and roysched of the 2000 pubs log; three of master's
// catalog tables in the 2019 log, standing in as user tables.
constexpr FuzzTable kTables[] = {
    {1977058079, 0}, {405576483, 0}, {213575799, 0},
    {60, 0x00010000003C0000}, {64, 0x0001000000400000}, {74, 0x00010000004A0000},
};

class NullSink : public engine::StatusSink {
 public:
  void Send(engine::TaskStatus) override {}
};

// The input's log file and the parse's work file: memory files, so that a
// run leaves no file behind however it ends.
fuzz_support::MemoryFd& LogFile() {
  static fuzz_support::MemoryFd file("kxd-fuzz-log");
  return file;
}
fuzz_support::MemoryFd& WorkFile() {
  static fuzz_support::MemoryFd file("kxd-fuzz-log-work");
  return file;
}

// The length of a memory file; -1 when it cannot be had.
int64_t FileSize(const fuzz_support::MemoryFd& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file.path(), ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

void AddTables(engine::CTaskContext& task) {
  for (const FuzzTable& t : kTables) {
    engine::ObjectInfo o;
    o.objectId = t.objectId;
    o.type = engine::kUserTable;
    o.rowsetId = static_cast<int64_t>(t.rowsetId);
    task.objects.push_back(std::move(o));
  }
}

int VersionOf(std::span<const uint8_t> log) {
  const uint64_t at = logreader::kFirstVlfOffset + 2;
  return log.size() >= at + 2 && platform::LoadU16Le(log, at) == 2 ? 2000 : 2016;
}

// The blocks of a VLF, as [start, end) file offsets, in order.
std::vector<std::pair<uint64_t, uint64_t>> BlocksOf(std::span<const uint8_t> log, const logreader::VlfDescriptor& v) {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  const uint64_t end = v.start + v.size;
  for (uint64_t at = v.start + logreader::kVlfHeaderSize; at < end && end - at >= logreader::kSectorSize;) {
    const auto h = logreader::ParseBlockHeader(log.subspan(at, logreader::kSectorSize), end - at, v.parity);
    if (!h) break;
    out.emplace_back(at, at + h->length);
    at += h->length;
  }
  return out;
}

// A log of `vlfs` VLFs (header bytes copied from `header`), each holding the
// given blocks, with these sequence numbers.
std::vector<uint8_t> MakeLog(std::span<const uint8_t> real, uint64_t header,
                             const std::vector<std::vector<std::pair<uint64_t, uint64_t>>>& vlfBlocks,
                             const std::vector<uint32_t>& sequences) {
  std::vector<uint8_t> out(logreader::kFirstVlfOffset, 0);
  for (size_t i = 0; i < vlfBlocks.size(); ++i) {
    const uint64_t start = out.size();
    out.insert(out.end(), real.begin() + static_cast<std::ptrdiff_t>(header),
               real.begin() + static_cast<std::ptrdiff_t>(header + logreader::kVlfHeaderSize));
    for (auto [from, to] : vlfBlocks[i])
      out.insert(out.end(), real.begin() + static_cast<std::ptrdiff_t>(from), real.begin() + static_cast<std::ptrdiff_t>(to));
    const uint64_t size = out.size() - start;
    platform::StoreU32Le(out, start + 0x04, sequences[i]);
    platform::StoreU64Le(out, start + 0x10, size);
    platform::StoreU64Le(out, start + 0x18, start);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  if (!LogFile().Assign(input) || !WorkFile().Clear()) return 0;
  NullSink sink;
  engine::CTaskContext task;
  task.SetNotify(&sink);
  task.versionCode = VersionOf(input);
  AddTables(task);
  (void)logreader::ParseLogFile(task, LogFile().path(), WorkFile().path(), 2);
  logreader::CLogParser* parser = logreader::LogParserOf(task);
  Check(parser != nullptr, "a parse leaves its parser in the task");
  size_t records = 0;
  (void)parser->ForEachRecord([&](const engine::LogSummaryRecord& r) {
    ++records;
    Check(r.logOffset <= size && r.recordLength <= size - r.logOffset, "a record lies inside the log");
    Check(parser->TableObject(r.tableRef) != nullptr, "a record names a table of its parser");
    Check(r.operation == 2 || r.operation == 3, "a record is an insert or a delete");
    const auto bytes = parser->ReadRecordBytes(r.logOffset, r.recordLength);
    Check(bytes.has_value(), "a record reads back from its block");
    logreader::ParsedRowRecord row;
    const bool parsed = r.operation == 2 ? parser->ParseInsertRowsRecord(*bytes, row)
                                         : parser->ParseDeleteRowsRecord(*bytes, row);
    Check(parsed && row.parsedLength == r.recordLength, "a record read back parses to its length");
  });
  const int64_t workSize = FileSize(WorkFile());
  Check(workSize < 0 || static_cast<uint64_t>(workSize) == records * logreader::kWorkRecordSize,
        "the work file holds exactly the records");
  return 0;
}

void KxdFuzzStartInputs(const std::string& testdataDir, const fuzz_support::StartInputSink& sink) {
  for (const char* name : {"/sql2000-pubs/PUBS_LOG.LDF", "/logs/sql2019-master.ldf"}) {
    std::ifstream in(testdataDir + name, std::ios::binary);
    const std::vector<uint8_t> real((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (real.size() < logreader::kMinLogLength) continue;
    // The first logged row of a user table, found by a parse of the file.
    NullSink nullSink;
    engine::CTaskContext task;
    task.SetNotify(&nullSink);
    task.versionCode = VersionOf(real);
    AddTables(task);
    if (!WorkFile().Clear() || logreader::ParseLogFile(task, testdataDir + name, WorkFile().path(), 2) !=
        logreader::CLogParser::RunResult::Done)
      continue;
    logreader::CLogParser& parser = *logreader::LogParserOf(task);
    uint64_t first = 0;
    (void)parser.ForEachRecord([&](const engine::LogSummaryRecord& r) {
      if (first == 0) first = r.logOffset;
    });
    for (const logreader::VlfDescriptor& v : parser.vlfs()) {
      if (!v.IsUsed() || first < v.start || first - v.start >= v.size) continue;
      const auto blocks = BlocksOf(real, v);
      size_t at = 0;
      while (at < blocks.size() && blocks[at].second <= first) ++at;
      if (at == blocks.size()) continue;
      const size_t from = at > 0 ? at - 1 : at;
      const size_t to = std::min(blocks.size(), at + 3);
      const std::vector<std::pair<uint64_t, uint64_t>> around(blocks.begin() + from, blocks.begin() + to);
      sink(MakeLog(real, v.start, {around}, {v.sequence}));
      // The same blocks in two VLFs, the later one first in the file.
      const std::vector<std::pair<uint64_t, uint64_t>> head(around.begin(), around.begin() + 1);
      const std::vector<std::pair<uint64_t, uint64_t>> tail(around.begin() + 1, around.end());
      if (!tail.empty()) sink(MakeLog(real, v.start, {tail, head}, {v.sequence + 1, v.sequence}));
    }
  }
}

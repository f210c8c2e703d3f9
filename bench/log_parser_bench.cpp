// Throughput of the transaction-log parser against a plain sequential read of
// the same file.
//
// The log is the real 2019 master log's used VLFs repeated, in their log
// order, with new positions and sequence numbers, up to 256 MiB, in a
// temporary folder. Three of master's catalog tables stand in as user tables
// (by their partition ids), so the parse writes its ~3,000 row operations per
// copy of the log to the work file as a real parse would.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench_support.h"
#include "engine/task_context.h"
#include "logreader/log_format.h"
#include "logreader/log_operations.h"
#include "platform/byte_reader.h"
#include "platform/file.h"

namespace {

constexpr uint64_t kLogBytes = uint64_t(256) << 20;

std::vector<uint8_t> ReadAll(const std::string& path) {
  platform::File f;
  if (f.OpenRead(path) != 0 || f.Length() <= 0) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(f.Length()));
  if (f.ReadAt(0, bytes).bytes != static_cast<int64_t>(bytes.size())) return {};
  return bytes;
}

// The grown log: the file header, then the used VLFs of the real log in
// sequence order, again and again, each header naming its new start and the
// next sequence number.
const std::string& LargeLog() {
  static const std::string path = [] {
    const std::vector<uint8_t> real = ReadAll(std::string(KXD_TESTDATA_DIR) + "/logs/sql2019-master.ldf");
    if (real.empty() || bench::BenchFolder().empty()) return std::string();
    std::vector<logreader::VlfDescriptor> vlfs;
    for (uint64_t at = logreader::kFirstVlfOffset; at < real.size();) {
      auto v = logreader::ParseVlfHeader(platform::ByteSpan(real).subspan(at), real.size());
      if (!v || v->start != at) break;
      if (v->IsUsed()) vlfs.push_back(*v);
      at = v->start + v->size;
    }
    std::sort(vlfs.begin(), vlfs.end(), [](const auto& a, const auto& b) { return a.sequence < b.sequence; });
    if (vlfs.empty()) return std::string();
    std::string p = bench::BenchFolder() + "/large.ldf";
    platform::File out;
    if (out.CreateReadWrite(p) != 0) return std::string();
    if (!out.WriteAt(0, platform::ByteSpan(real).first(logreader::kFirstVlfOffset)).ok()) return std::string();
    uint64_t at = logreader::kFirstVlfOffset;
    uint32_t sequence = 1;
    for (size_t i = 0; at < kLogBytes + logreader::kFirstVlfOffset; ++i, ++sequence) {
      const logreader::VlfDescriptor& v = vlfs[i % vlfs.size()];
      std::vector<uint8_t> copy(real.begin() + static_cast<std::ptrdiff_t>(v.start),
                                real.begin() + static_cast<std::ptrdiff_t>(v.start + v.size));
      platform::StoreU32Le(copy, 0x04, sequence);
      platform::StoreU64Le(copy, 0x18, at);
      if (!out.WriteAt(static_cast<int64_t>(at), copy).ok()) return std::string();
      at += v.size;
    }
    return p;
  }();
  return path;
}

void BM_LogParseAgainstSequentialRead(benchmark::State& state) {
  const std::string& path = LargeLog();
  if (path.empty()) {
    state.SkipWithError("real data files not found (KXD_TESTDATA_DIR)");
    return;
  }
  bench::NullSink sink;
  engine::CTaskContext task;
  task.SetNotify(&sink);
  task.versionCode = 2016;
  for (auto [id, rowset] : {std::pair{60u, 0x00010000003C0000}, {64u, 0x0001000000400000}, {74u, 0x00010000004A0000}}) {
    engine::ObjectInfo o;
    o.objectId = id;
    o.type = engine::kUserTable;
    o.rowsetId = static_cast<int64_t>(rowset);
    task.objects.push_back(std::move(o));
  }
  platform::File log;
  if (log.OpenRead(path) != 0) {
    state.SkipWithError("cannot open the grown log");
    return;
  }
  const int64_t length = log.Length();
  std::vector<uint8_t> block(1 << 20);
  double readSeconds = 0, parseSeconds = 0;
  uint64_t records = 0;
  for (auto _ : state) {
    // Plain sequential read of the same file, the page cache warm.
    auto t0 = std::chrono::steady_clock::now();
    for (int64_t off = 0; off < length; off += static_cast<int64_t>(block.size()))
      benchmark::DoNotOptimize(log.ReadAt(off, block));
    auto t1 = std::chrono::steady_clock::now();
    const auto result = logreader::ParseLogFile(task, path, bench::BenchFolder() + "/work.tak", 2);
    auto t2 = std::chrono::steady_clock::now();
    if (result != logreader::CLogParser::RunResult::Done) {
      state.SkipWithError("the parse failed");
      return;
    }
    readSeconds += std::chrono::duration<double>(t1 - t0).count();
    parseSeconds += std::chrono::duration<double>(t2 - t1).count();
    records = 0;
    for (const engine::LogTableSummary& s : task.logTableSummaries) records += s.recordCount;
  }
  const double mb = double(length) / (1 << 20) * double(state.iterations());
  state.counters["read_MBps"] = mb / readSeconds;
  state.counters["parse_MBps"] = mb / parseSeconds;
  state.counters["parse_to_read_time"] = parseSeconds / readSeconds;
  state.counters["inserts"] = double(records);
}
BENCHMARK(BM_LogParseAgainstSequentialRead)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

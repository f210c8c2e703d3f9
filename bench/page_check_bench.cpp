// The page check (page-type statistics) against a plain sequential read of
// the same file, the page cache warm, in one run: both times and their ratio.
// The check reads each page once in 1 MB blocks, so its time should stay
// close to the read's.
//
// The 1 GiB file is the 2014 pubs file grown with copies of its own pages,
// each copy given the page number of its place. Past the file's own first
// PFS interval no page at a PFS position is a PFS page, so every page of
// those intervals is examined: the most work a check can have. The file is
// grown so on purpose, without the PFS pages that GrowFile makes for other
// benchmarks: the check's way through invalid PFS pages is what is measured
// (the copies of the first interval stay free, as page 1 leaves them).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/page_type_stats.h"
#include "engine/task_context.h"

namespace {

constexpr int64_t kFileBytes = int64_t(1) << 30;
constexpr int64_t kBlock = 1 << 20;

const std::string& CheckFile() {
  static const std::string path = [] {
    const std::vector<engine::Page> pages = bench::RealPages("sql2014-pubs/Pubs.mdf");
    return bench::GrowFile("check.mdf", pages, pages, kFileBytes, /*pfsModel=*/nullptr);  // invalid PFS pages: above
  }();
  return path;
}

void BM_PageCheckAgainstSequentialRead(benchmark::State& state) {
  const std::string& path = CheckFile();
  if (path.empty()) {
    state.SkipWithError("real data files not found beside the project (../shared/testdata)");
    return;
  }
  bench::NullSink sink;
  engine::CTaskContext task;
  task.SetNotify(&sink);
  platform::File plain;
  if (plain.OpenRead(path) != 0) {
    state.SkipWithError("cannot open the grown file");
    return;
  }
  std::vector<uint8_t> block(kBlock);
  double readSeconds = 0, checkSeconds = 0;
  engine::PageCheckResult result;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int64_t off = 0; off < kFileBytes; off += kBlock) benchmark::DoNotOptimize(plain.ReadAt(off, block));
    const auto t1 = std::chrono::steady_clock::now();
    result = engine::CountPageTypes(task, path);
    const auto t2 = std::chrono::steady_clock::now();
    readSeconds += std::chrono::duration<double>(t1 - t0).count();
    checkSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  task.SetNotify(nullptr);
  if (result.end != engine::PageCheckEnd::Done || result.counts.totalPages != kFileBytes / engine::kPageSize) {
    state.SkipWithError("the check did not count the whole file");
    return;
  }
  const auto& c = result.counts.counters;
  const double mb = double(kFileBytes) / kBlock * double(state.iterations());
  state.counters["read_MBps"] = mb / readSeconds;
  state.counters["check_MBps"] = mb / checkSeconds;
  state.counters["check_to_read_time"] = checkSeconds / readSeconds;
  state.counters["data_pages"] = double(c[engine::kCounterData]);
  state.counters["unallocated_pages"] = double(c[engine::kCounterUnallocated]);
  state.counters["damaged_pages"] = double(c[engine::kCounterDamaged]);
  state.counters["peak_rss_MB"] = bench::PeakRssMegabytes();
}
BENCHMARK(BM_PageCheckAgainstSequentialRead)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

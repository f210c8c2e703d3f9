// Throughput of the page-run scan against a plain sequential read of the same
// file, and the cost of counting many small tables against one large one.
//
// The large file is made of real user-table data pages from the test data,
// repeated with new page numbers up to 1 GiB and marked allocated in its PFS
// pages, in a temporary folder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/page.h"
#include "engine/task_context.h"
#include "platform/byte_reader.h"
#include "platform/file.h"
#include "recovery/alloc_unit_engine.h"
#include "recovery/engine2000.h"
#include "recovery/page_runs.h"

namespace {

constexpr int64_t kLargeFileBytes = int64_t(1) << 30;

using bench::BenchFolder;
using bench::NullSink;
using bench::PeakRssMegabytes;

// The 1 GiB file: real user-table data pages (index id 256) of the 2014 pubs
// file in runs of random length, each page given its new page number and
// marked allocated in PFS pages made from the file's page 1 (page 1 and
// every page 8088k are those PFS pages).
const std::string& LargeFile() {
  static const std::string path = [] {
    constexpr const char* kSource = "sql2014-pubs/Pubs.mdf";
    const std::vector<engine::Page> pfs = bench::RealPages(
        kSource, [](const engine::Page& page) { return engine::PageTypeOf(page) == engine::kPfsPage; });
    return bench::GrowFile("large.mdf", {},
                           bench::RealPages(kSource,
                                            [](const engine::Page& page) {
                                              return engine::PageTypeOf(page) == engine::kDataPage &&
                                                     engine::PageIndexId(page) == 256;
                                            }),
                           kLargeFileBytes, pfs.empty() ? nullptr : &pfs.front());
  }();
  return path;
}

// A task over one data file with its work files in the bench folder.
struct BenchTask {
  NullSink sink;
  engine::CTaskContext task;
  explicit BenchTask(const std::string& dataFile) {
    task.SetNotify(&sink);
    task.settings = engine::TaskSettings::Defaults();
    task.taskFolder = BenchFolder();
    task.InitTaskFiles();
    engine::DataFileEntry e;
    e.path = dataFile;
    e.fileId = 1;
    task.dataFiles.push_back(std::move(e));
    task.versionCode = 2012;
    ok = task.OpenTaskFiles();
  }
  bool ok = false;
};

void BM_ScanAgainstSequentialRead(benchmark::State& state) {
  const std::string& path = LargeFile();
  if (path.empty()) {
    state.SkipWithError("real data files not found beside the project (../shared/testdata)");
    return;
  }
  BenchTask bench(path);
  if (!bench.ok) {
    state.SkipWithError("cannot open the bench task");
    return;
  }
  std::vector<uint8_t> block(1 << 20);
  double readSeconds = 0, scanSeconds = 0;
  for (auto _ : state) {
    // Plain sequential read of the same file, the page cache warm.
    auto t0 = std::chrono::steady_clock::now();
    const platform::File& f = bench.task.dataFiles[0].file;
    for (int64_t off = 0; off < kLargeFileBytes; off += block.size()) benchmark::DoNotOptimize(f.ReadAt(off, block));
    auto t1 = std::chrono::steady_clock::now();
    bench.task.pageRunFile.position = 0;
    (void)bench.task.pageRunFile.file.Truncate(0);
    std::list<engine::PageRunRecord> pending;
    benchmark::DoNotOptimize(recovery::ScanAllocUnitPages(bench.task, engine::RunMode::Damaged, pending));
    auto t2 = std::chrono::steady_clock::now();
    readSeconds += std::chrono::duration<double>(t1 - t0).count();
    scanSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double mb = double(kLargeFileBytes) / (1 << 20) * state.iterations();
  state.counters["read_MBps"] = mb / readSeconds;
  state.counters["scan_MBps"] = mb / scanSeconds;
  state.counters["scan_to_read_ratio"] = readSeconds / scanSeconds;
  state.counters["runs"] = double(bench.task.pageRunFile.position / engine::PageRunRecord::kSize);
  state.counters["peak_rss_MB"] = PeakRssMegabytes();
}
BENCHMARK(BM_ScanAgainstSequentialRead)->Unit(benchmark::kMillisecond)->Iterations(3);

// One batch of 8 data pages of the largest table of the 1 GiB file, as the
// record view reads it: at the table's start (argument 0) and at its end
// (argument 1), where every earlier page position is passed over unread.
void BM_BatchOfLargeTable(benchmark::State& state) {
  const std::string& path = LargeFile();
  if (path.empty()) {
    state.SkipWithError("real data files not found beside the project (../shared/testdata)");
    return;
  }
  BenchTask bench(path);
  recovery::CEngine2008 engine(bench.task, 2012);
  std::list<engine::PageRunRecord> pending;
  recovery::ScanAllocUnitPages(bench.task, engine::RunMode::Damaged, pending);
  // The table whose unit holds the most pages.
  std::map<uint64_t, int64_t> pagesByKey;
  recovery::WalkPageRuns(bench.task, [&](const engine::PageRunRecord& r) {
    pagesByKey[r.key] += r.length / engine::kPageSize;
    return true;
  });
  auto largest = std::max_element(pagesByKey.begin(), pagesByKey.end(),
                                   [](const auto& a, const auto& b) { return a.second < b.second; });
  engine::ObjectInfo table;
  table.objectId = 5000000;
  table.allocUnits = {int64_t(largest->first)};
  // Counting every unit of the file once, as the post phase counts tables.
  for (const auto& [key, pages] : pagesByKey) {
    engine::ObjectInfo unit;
    unit.objectId = 5000001;
    unit.allocUnits = {int64_t(key)};
    engine.CountObjectRows(unit);
  }
  bench.task.settings.dataPagesPerBatch = 8;
  const int64_t first = state.range(0) == 0 ? 0 : largest->second - 8;
  size_t rows = 0;
  for (auto _ : state) {
    bench.task.FreeRows();
    engine::RowReadCursor cursor;
    cursor.firstPageWanted = first;
    engine.ReadObjectRows(table, cursor);
    rows = bench.task.rows.size();
  }
  state.counters["table_pages"] = double(largest->second);
  state.counters["rows_in_batch"] = double(rows);
  state.counters["peak_rss_MB"] = PeakRssMegabytes();
}
BENCHMARK(BM_BatchOfLargeTable)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A data file of `pages` one-record pages; `tables` keys share them evenly,
// each table's pages consecutive.
std::string CountingFile(int pages, int tables) {
  std::string p = BenchFolder() + "/count-" + std::to_string(tables) + ".mdf";
  platform::File out;
  if (out.CreateReadWrite(p) != 0) return {};
  engine::Page page{};
  page[0] = 1;
  page[1] = engine::kDataPage;
  platform::StoreU16Le(page, 0x06, 256);
  platform::StoreU16Le(page, 0x16, 1);
  platform::StoreU16Le(page, 0x1FFE, 0x60);
  const uint8_t record[] = {0x10, 0, 8, 0, 1, 2, 3, 4, 1, 0, 0};
  std::copy(std::begin(record), std::end(record), page.begin() + 0x60);
  const int perTable = pages / tables;
  for (int i = 0; i < pages; ++i) {
    platform::StoreU32Le(page, 0x18, static_cast<uint32_t>(1000 + i / perTable));
    platform::StoreU32Le(page, 0x20, static_cast<uint32_t>(i));
    if (!out.WriteAt(int64_t(i) * engine::kPageSize, page).ok()) return {};
  }
  return p;
}

// Counts every table `state` asks for and reports the figures.
template <class Engine>
void CountEveryTable(benchmark::State& state, Engine& engine, std::vector<engine::ObjectInfo>& objects, int pages) {
  int64_t records = 0;
  for (auto _ : state) {
    records = 0;
    for (engine::ObjectInfo& o : objects) {
      engine.CountObjectRows(o);
      records += o.recordCount;
    }
  }
  if (records != pages) state.SkipWithError("wrong count");
  state.counters["tables"] = static_cast<double>(objects.size());
  state.counters["pages_per_s"] = benchmark::Counter(double(pages) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["peak_rss_MB"] = PeakRssMegabytes();
}

void BM_CountAllTables(benchmark::State& state) {
  const int tables = static_cast<int>(state.range(0));
  constexpr int kPages = 10000;
  if (BenchFolder().empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  BenchTask bench(CountingFile(kPages, tables));
  recovery::CEngine2008 engine(bench.task, 2012);
  std::list<engine::PageRunRecord> pending;
  recovery::ScanAllocUnitPages(bench.task, engine::RunMode::Damaged, pending);
  std::vector<engine::ObjectInfo> objects(tables);
  for (int i = 0; i < tables; ++i) {
    objects[i].objectId = 5000000 + i;
    objects[i].allocUnits = {int64_t((uint64_t(256) << 48) | (uint64_t(1000 + i) << 16))};
  }
  CountEveryTable(state, engine, objects, kPages);
}
BENCHMARK(BM_CountAllTables)->Arg(1)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same with the 2000 engine, whose runs are keyed by object id.
void BM_CountAllTables2000(benchmark::State& state) {
  const int tables = static_cast<int>(state.range(0));
  constexpr int kPages = 10000;
  if (BenchFolder().empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  BenchTask bench(CountingFile(kPages, tables));
  bench.task.versionCode = 2000;
  recovery::CEngine2000 engine(bench.task);
  std::list<engine::PageRunRecord> pending;
  recovery::ScanPages(bench.task, engine::RunMode::Damaged, recovery::RunKeyKind::ObjectId, pending);
  std::vector<engine::ObjectInfo> objects(tables);
  for (int i = 0; i < tables; ++i) objects[i].objectId = 1000 + i;
  CountEveryTable(state, engine, objects, kPages);
}
BENCHMARK(BM_CountAllTables2000)->Arg(1)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

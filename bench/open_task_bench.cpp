// Opening a task (scan, catalog, row counts, module texts: the work of the
// parse worker) against a plain sequential read of the same file, the page
// cache warm, in one run: both times, their ratio, the read calls one open
// makes and its peak memory.
//
// The file is a real data file (its catalog, as written) grown to the given
// size with copies of its own user-table data pages, each copy given the page
// number of its place and marked allocated in the PFS pages, so that the
// catalog's tables own every copy. Arg 0: 2000 (the 2000 pubs file) or 2008
// (the 2008 pubs file); arg 1: size in MiB.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/page.h"
#include "engine/task_context.h"
#include "recovery/engine_factory.h"

namespace {

struct Source {
  int version;
  const char* file;
};
constexpr Source kSources[] = {
    {2000, "sql2000-pubs/PUBS.MDF"},
    {2008, "sql2008-pubs/pubs.mdf"},
};

// The run keys of the user tables' data pages of a real file: 2000 keys
// are object ids (system tables have ids below 100); 2005 and later keys are
// allocation units, which only the catalog ties to a table (a system table's
// unit can carry index id 256 as user tables' do, 2008's syssoftobjrefs
// among them).
std::set<uint64_t> UserTableKeys(const Source& source) {
  std::set<uint64_t> keys;
  const std::string folder = bench::BenchFolder() + "/open-task-catalog-" + std::to_string(source.version);
  std::filesystem::create_directories(folder);
  bench::NullSink sink;
  engine::CTaskContext task;
  task.SetNotify(&sink);
  task.SetEngineFactory(&recovery::MakeCatalogEngine);
  task.settings = engine::TaskSettings::Defaults();
  task.taskFolder = folder;
  task.InitTaskFiles();
  task.versionCode = source.version;
  engine::DataFileEntry entry;
  entry.path = std::string(KXD_TESTDATA_DIR) + "/" + source.file;
  entry.fileId = 1;
  task.dataFiles.push_back(std::move(entry));
  task.OpenTask();
  for (const engine::ObjectInfo& o : task.objects) {
    if (o.type != engine::kUserTable) continue;
    if (source.version == 2000) keys.insert(o.objectId);
    for (int64_t unit : o.allocUnits) keys.insert(static_cast<uint64_t>(unit));
  }
  return keys;
}

// A data page of one of those tables.
bool UserDataPage(const Source& source, const std::set<uint64_t>& userKeys, const engine::Page& page) {
  if (engine::PageTypeOf(page) != engine::kDataPage || engine::PageHeaderVersion(page) != 1) return false;
  const uint64_t objectId = engine::PageObjectId(page);
  return userKeys.count(source.version == 2000 ? objectId : (uint64_t{engine::PageIndexId(page)} << 48) | (objectId << 16));
}

const std::string& GrownFile(const Source& source, int64_t mib) {
  static std::map<std::pair<int, int64_t>, std::string> files;
  auto [it, inserted] = files.try_emplace({source.version, mib});
  if (inserted) {
    const std::vector<engine::Page> base = bench::RealPages(source.file);
    const std::set<uint64_t> userKeys = UserTableKeys(source);
    const std::vector<engine::Page> fill =
        bench::RealPages(source.file, [&](const engine::Page& p) { return UserDataPage(source, userKeys, p); });
    it->second = bench::GrowFile("open-" + std::to_string(source.version) + "-" + std::to_string(mib) + ".mdf", base,
                                 fill, mib << 20, base.size() > 1 ? &base[1] : nullptr);
  }
  return it->second;
}

// Resets the peak resident size of this process (Linux): the next reading of
// VmHWM is the peak since this call.
void ResetPeakRss() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

double VmHwmMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      double kb = 0;
      status >> kb;
      return kb / 1024.0;
    }
    status.ignore(1 << 20, '\n');
  }
  return -1;
}

void BM_OpenTaskAgainstSequentialRead(benchmark::State& state) {
  const Source* source = nullptr;
  for (const Source& s : kSources)
    if (s.version == state.range(0)) source = &s;
  const int64_t mib = state.range(1);
  const std::string path = source ? GrownFile(*source, mib) : std::string();
  if (path.empty()) {
    state.SkipWithError("real data files not found beside the project (../shared/testdata)");
    return;
  }
  const std::string folder = bench::BenchFolder() + "/open-task-" + std::to_string(source->version);
  std::filesystem::create_directories(folder);

  platform::File plain;
  if (plain.OpenRead(path) != 0) {
    state.SkipWithError("cannot open the grown file");
    return;
  }
  std::vector<uint8_t> block(1 << 20);
  auto sequentialRead = [&] {
    for (int64_t off = 0; off < (mib << 20); off += static_cast<int64_t>(block.size()))
      benchmark::DoNotOptimize(plain.ReadAt(off, block));
  };
  sequentialRead();  // the page cache warm for both

  double readSeconds = 0, openSeconds = 0, peakMb = 0;
  int64_t readCalls = 0, objects = 0, records = 0, pages = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    sequentialRead();
    auto t1 = std::chrono::steady_clock::now();

    bench::NullSink sink;
    engine::CTaskContext task;
    task.SetNotify(&sink);
    task.SetEngineFactory(&recovery::MakeCatalogEngine);
    task.settings = engine::TaskSettings::Defaults();
    task.settings.dataPath = folder;
    task.taskFolder = folder;
    task.InitTaskFiles();
    task.versionCode = source->version;
    engine::DataFileEntry entry;
    entry.path = path;
    entry.fileId = 1;
    task.dataFiles.push_back(std::move(entry));
    ResetPeakRss();
    const int64_t callsBefore = bench::ReadCallsSoFar();
    auto t2 = std::chrono::steady_clock::now();
    task.OpenTask();
    task.LoadModuleTexts();
    auto t3 = std::chrono::steady_clock::now();
    readCalls = bench::ReadCallsSoFar() - callsBefore;
    peakMb = VmHwmMegabytes();

    readSeconds += std::chrono::duration<double>(t1 - t0).count();
    openSeconds += std::chrono::duration<double>(t3 - t2).count();
    objects = static_cast<int64_t>(task.objects.size());
    records = pages = 0;
    for (const engine::ObjectInfo& o : task.objects) {
      if (engine::IsModuleKind(o.type)) continue;
      records += o.recordCount;
      pages += o.dataPageCount;
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["read_s"] = readSeconds / n;
  state.counters["open_s"] = openSeconds / n;
  state.counters["open_to_read"] = openSeconds / readSeconds;
  state.counters["read_calls"] = static_cast<double>(readCalls);
  state.counters["objects"] = static_cast<double>(objects);
  state.counters["records"] = static_cast<double>(records);
  state.counters["data_pages"] = static_cast<double>(pages);
  state.counters["peak_rss_MB"] = peakMb;
}
BENCHMARK(BM_OpenTaskAgainstSequentialRead)
    ->Args({2008, 1024})
    ->Args({2008, 256})
    ->Args({2000, 1024})
    ->Args({2000, 256})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

// The lost-table search over a real database whose sysallocunits pages were
// destroyed (a copy in the bench folder): every user table is a candidate
// and every run of a user table's allocation unit is unknown. Beside the
// search's time, a plain sequential read of the same file, the page cache
// warm, and their ratio.
//
// Arg: the database. The grown one is the 2008 pubs file grown to 256 MiB
// with copies of its own user-table data pages (bench::GrowFile), marked
// allocated in its PFS pages: each unit holds many times its table's catalog
// count, so the search looks at every page of every unit and counts the rows
// of each.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <list>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/page.h"
#include "engine/task_context.h"
#include "recovery/catalog_builder.h"
#include "recovery/engine_factory.h"
#include "recovery/lost_tables.h"

namespace {

struct Database {
  const char* file;
  int version;
  int64_t grownMib;  // 0: as it is
};

const Database kDatabases[] = {
    {"sql2012-adventureworkslt/AdventureWorksLT2012_Data.mdf", 2012, 0},
    {"sql2016-chefzilla/aspnet-Chef-Zilla-20200724080934.mdf", 2016, 0},
    {"sql2008-pubs/pubs.mdf", 2008, 256},
};

constexpr uint64_t kSysAllocUnitsKey = 0x70000;

uint64_t UnitKey(const engine::Page& page) {
  return (uint64_t{engine::PageIndexId(page)} << 48) | (uint64_t{engine::PageObjectId(page)} << 16);
}

// The file's pages with those of sysallocunits zeroed, grown as the
// database asks; the path of the copy, or empty text.
std::string DamagedCopy(const Database& db, size_t index) {
  std::vector<engine::Page> base = bench::RealPages(db.file);
  if (base.empty()) return {};
  for (engine::Page& page : base)
    if (engine::PageHeaderVersion(page) == 1 && UnitKey(page) == kSysAllocUnitsKey) page.fill(0);
  const std::string name = "lost-" + std::to_string(index) + ".mdf";
  if (db.grownMib > 0) {
    const auto userPages = [](const engine::Page& p) {
      return engine::PageTypeOf(p) == engine::kDataPage && engine::PageIndexId(p) == 256;
    };
    return bench::GrowFile(name, base, bench::RealPages(db.file, userPages), db.grownMib << 20,
                           base.size() > 1 ? &base[1] : nullptr);
  }
  const std::string path = bench::BenchFolder() + "/" + name;
  platform::File out;
  if (bench::BenchFolder().empty() || out.CreateReadWrite(path) != 0) return {};
  for (size_t i = 0; i < base.size(); ++i)
    if (!out.WriteAt(static_cast<int64_t>(i) * engine::kPageSize, base[i]).ok()) return {};
  return path;
}

struct Workload {
  std::string path;
  engine::CTaskContext task;
  std::vector<std::pair<engine::ObjectInfo*, std::list<int64_t>>> candidates;

  ~Workload() { task.InitTaskFiles(); }

  bool Load(const Database& db, size_t index) {
    path = DamagedCopy(db, index);
    if (path.empty()) return false;
    const std::string folder = bench::BenchFolder() + "/lost-task-" + std::to_string(index);
    std::filesystem::create_directories(folder);
    task.SetEngineFactory(&recovery::MakeCatalogEngine);
    task.settings = engine::TaskSettings::Defaults();
    task.settings.fuzzyMatching = 0;  // the search runs in the loop
    task.taskFolder = folder;
    task.InitTaskFiles();
    engine::DataFileEntry e;
    e.path = path;
    e.fileId = 1;
    task.dataFiles.push_back(std::move(e));
    task.versionCode = db.version;
    task.OpenTask();
    for (engine::ObjectInfo& o : task.objects)
      if (!engine::IsModuleKind(o.type) && o.catalogRowCount != 0 && o.recordCount == 0)
        candidates.emplace_back(&o, o.allocUnits);
    return task.DataEngine() != nullptr && !candidates.empty();
  }
};

void BM_FindLostTables(benchmark::State& state) {
  const auto index = static_cast<size_t>(state.range(0));
  bench::NullSink sink;
  Workload w;
  w.task.SetNotify(&sink);
  if (!w.Load(kDatabases[index], index)) {
    state.SkipWithError("real data file not found");
    return;
  }
  platform::File plain;
  if (plain.OpenRead(w.path) != 0) {
    state.SkipWithError("cannot open the damaged copy");
    return;
  }
  std::vector<uint8_t> block(1 << 20);
  auto sequentialRead = [&] {
    for (int64_t off = 0;; off += static_cast<int64_t>(block.size()))
      if (plain.ReadAt(off, block).bytes < static_cast<int64_t>(block.size())) break;
  };
  sequentialRead();  // the page cache warm for both
  auto& engine = *dynamic_cast<recovery::CatalogBuilder*>(w.task.DataEngine());
  double readSeconds = 0, searchSeconds = 0;
  int64_t found = 0, rows = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    sequentialRead();
    const auto t1 = std::chrono::steady_clock::now();
    for (auto& [object, units] : w.candidates) {
      object->recordCount = 0;
      object->allocUnits = units;
      for (engine::PartitionInfo& partition : object->partitions) partition.allocUnits.clear();
    }
    recovery::FindLostTables(w.task, [&engine](engine::ObjectInfo& o) { engine.CountObjectRows(o); });
    const auto t2 = std::chrono::steady_clock::now();
    readSeconds += std::chrono::duration<double>(t1 - t0).count();
    searchSeconds += std::chrono::duration<double>(t2 - t1).count();
    found = rows = 0;
    for (auto& [object, units] : w.candidates) {
      found += object->recordCount > 0;
      rows += object->recordCount;
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["read_ms"] = readSeconds / n * 1000;
  state.counters["search_ms"] = searchSeconds / n * 1000;
  state.counters["search_to_read"] = searchSeconds / readSeconds;
  state.counters["candidates"] = static_cast<double>(w.candidates.size());
  state.counters["found"] = static_cast<double>(found);
  state.counters["rows"] = static_cast<double>(rows);
  state.SetLabel(kDatabases[index].file);
}
BENCHMARK(BM_FindLostTables)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

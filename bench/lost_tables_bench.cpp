// The lost-table search over a real database whose sysallocunits pages were
// destroyed (a copy in a temporary folder): every user table is a candidate
// and every run of a user table's allocation unit is unknown.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "engine/page.h"
#include "engine/task_context.h"
#include "recovery/catalog_builder.h"
#include "recovery/engine_factory.h"
#include "recovery/lost_tables.h"

namespace {

struct Database {
  const char* file;
  int version;
};

const Database kDatabases[] = {
    {"sql2012-adventureworkslt/AdventureWorksLT2012_Data.mdf", 2012},
    {"sql2016-chefzilla/aspnet-Chef-Zilla-20200724080934.mdf", 2016},
};

constexpr uint64_t kSysAllocUnitsKey = 0x70000;

struct Workload {
  std::filesystem::path folder;
  engine::CTaskContext task;
  std::vector<std::pair<engine::ObjectInfo*, std::list<int64_t>>> candidates;

  ~Workload() {
    task.InitTaskFiles();
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }

  bool Load(const Database& db) {
    const std::filesystem::path original = std::filesystem::path(KXD_TESTDATA_DIR) / db.file;
    std::ifstream in(original, std::ios::binary);
    if (!in) return false;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t at = 0; at + engine::kPageSize <= bytes.size(); at += engine::kPageSize) {
      std::span<uint8_t> page(bytes.data() + at, engine::kPageSize);
      const uint64_t key = (uint64_t{engine::PageIndexId(page)} << 48) | (uint64_t{engine::PageObjectId(page)} << 16);
      if (engine::PageHeaderVersion(page) == 1 && key == kSysAllocUnitsKey) std::fill(page.begin(), page.end(), 0);
    }
    folder = std::filesystem::temp_directory_path() / ("kxd-lost-bench-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(folder);
    const std::string copy = (folder / "damaged.mdf").string();
    std::ofstream(copy, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
    task.SetEngineFactory(&recovery::MakeCatalogEngine);
    task.settings = engine::TaskSettings::Defaults();
    task.settings.fuzzyMatching = 0;  // the search runs in the loop
    task.taskFolder = folder.string();
    task.InitTaskFiles();
    engine::DataFileEntry e;
    e.path = copy;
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
  Workload w;
  if (!w.Load(kDatabases[state.range(0)])) {
    state.SkipWithError("real data file not found");
    return;
  }
  auto& engine = *dynamic_cast<recovery::CatalogBuilder*>(w.task.DataEngine());
  int64_t found = 0;
  for (auto _ : state) {
    for (auto& [object, units] : w.candidates) {
      object->recordCount = 0;
      object->allocUnits = units;
    }
    recovery::FindLostTables(w.task, [&engine](engine::ObjectInfo& o) { engine.CountObjectRows(o); });
    found = 0;
    for (auto& [object, units] : w.candidates) found += object->recordCount > 0;
  }
  state.counters["candidates"] = static_cast<double>(w.candidates.size());
  state.counters["found"] = static_cast<double>(found);
  state.SetLabel(kDatabases[state.range(0)].file);
}
BENCHMARK(BM_FindLostTables)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace

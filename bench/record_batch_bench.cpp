// One batch of the record view: the rows of 8 data-page positions of a table
// read through the task (page runs from kxd.tak) and rendered as display
// text, the work a page button hands to the worker. Tables of the
// AdventureWorksLT file: SalesLT.Product (101 data pages, varbinary(max)
// photos, nvarchar) and SalesLT.Customer (34 pages, 847 rows).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "engine/catalog_engine.h"
#include "engine/page.h"
#include "engine/render.h"
#include "engine/task_context.h"
#include "recovery/engine_factory.h"
#include <cstdlib>

namespace {

// The batch size that Open writes into the task settings as dataPagesPerBatch, so each
// ReadTableRows call covers this many data-page positions from the cursor's first page.
constexpr int32_t kBatchPages = 8;

// Owns a temporary task folder and a task over the AdventureWorksLT file; the destructor closes
// the task's files before it deletes the folder that holds them.
struct OpenedTask {
  std::string folder;
  engine::CTaskContext task;

  ~OpenedTask() {
    task.CloseTaskFiles();
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }

  bool Open() {
    const std::filesystem::path file =
        std::filesystem::path(KXD_TESTDATA_DIR) / "sql2012-adventureworkslt/AdventureWorksLT2012_Data.mdf";
    if (!std::filesystem::exists(file)) return false;
    task.SetEngineFactory(&recovery::MakeCatalogEngine);
    task.settings = engine::TaskSettings::Defaults();
    task.settings.dataPagesPerBatch = kBatchPages;
    std::string pattern = (std::filesystem::temp_directory_path() / "kxd-bench-XXXXXX").string();
    // mkdtemp rewrites the trailing X characters of the buffer in place, so pattern becomes the
    // created folder's path; folder is set only after success, so the destructor never removes a
    // folder it did not make.
    if (mkdtemp(pattern.data()) == nullptr) return false;
    folder = pattern;
    task.taskFolder = folder;
    task.InitTaskFiles();
    task.versionCode = 2012;
    task.dataFiles.resize(1);
    task.dataFiles[0].path = file.string();
    task.dataFiles[0].fileId = 1;
    task.OpenTask();
    return !task.objects.empty();
  }

  // Matches the bare table name, with no schema, and only among user tables; the first match wins,
  // and nullptr means there is none.
  engine::ObjectInfo* Table(const std::string& name) {
    for (engine::ObjectInfo& o : task.objects)
      if (engine::Utf16BytesToString(o.name) == name && o.type == engine::kUserTable) return &o;
    return nullptr;
  }
};

// Arg 0: 0 = SalesLT.Product, 1 = SalesLT.Customer. Arg 1: first page wanted.
void BM_RecordViewBatch(benchmark::State& state) {
  OpenedTask t;
  if (!t.Open()) {
    state.SkipWithError("real data files not found (KXD_TESTDATA_DIR)");
    return;
  }
  engine::ObjectInfo* table = t.Table(state.range(0) == 0 ? "Product" : "Customer");
  if (table == nullptr) {
    state.SkipWithError("table not found");
    return;
  }
  // Converted once, outside the timed loop, and passed to every render call as the object name.
  const std::string name = engine::Utf16BytesToString(table->name);
  int64_t rows = 0;
  for (auto _ : state) {
    engine::RowReadCursor cursor;
    cursor.mode = engine::RowReadCursor::kRead;
    // A fresh cursor each iteration, so every pass reads the same batch: with argument 93,
    // Product's pages 93 to 100.
    cursor.firstPageWanted = state.range(1);
    engine::ReadTableRows(t.task, *table, cursor);
    size_t chars = 0;
    for (const engine::Row& row : t.task.rows)
      for (const engine::ColumnValue& v : row.values)
        if (v.columnIndex < table->columns.size())
          chars += engine::RenderColumnValue(t.task, table->columns[v.columnIndex], row, v, name,
                                             engine::kRenderDisplay)
                       .text.size();
    // The character total only keeps the rendering from being optimized away.
    benchmark::DoNotOptimize(chars);
    rows += static_cast<int64_t>(t.task.rows.size());
  }
  state.counters["rows/batch"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
  state.counters["pages"] = static_cast<double>(table->dataPageCount);
}

// Product (101 pages) is read at its first, a middle and its last batch (93 + 8 = 101); Customer
// (34 pages) at its first and last (26 + 8 = 34).
BENCHMARK(BM_RecordViewBatch)
    ->Args({0, 0})
    ->Args({0, 48})
    ->Args({0, 93})
    ->Args({1, 0})
    ->Args({1, 26})
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Row extraction over the data pages of the real files in the test-data
// folder: every data page of each file, read through the task context as
// runs of consecutive data pages, decoded with a definition that has fixed,
// bit and variable columns of every out-of-row type.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "engine/row_extraction.h"
#include "engine/task_context.h"
#include "engine/types.h"

namespace {

// Paths below KXD_TESTDATA_DIR; Load skips any file that does not open.
const char* const kFiles[] = {
    "sql2000-pubs/PUBS.MDF",
    "sql2008-pubs/pubs.mdf",
    "sql2012-adventureworkslt/AdventureWorksLT2012_Data.mdf",
    "sql2012-quancafe/QL_QUANCAFE.mdf",
    "sql2016-chefzilla/aspnet-Chef-Zilla-20200724080934.mdf",
    "sql2022-ecommerce/Ecommerce.mdf",
};

// hid and cid are given the same number. In Definition, the fixed columns sit one after another:
// each offset is the previous offset plus its length, so 10 + 10 = 20 and 20 + 1 = 21.
engine::ColumnInfo Col(uint32_t hid, uint8_t xtype, uint16_t length, int16_t offset) {
  engine::ColumnInfo c;
  c.hid = hid;
  c.cid = hid;
  c.xtype = xtype;
  c.length = length;
  c.offset = offset;
  c.type = engine::TypeNameBytes(xtype);
  return c;
}

engine::ObjectInfo Definition() {
  engine::ObjectInfo o;
  o.objectId = 1;
  o.type = engine::kUserTable;
  // The six variable columns take offsets -1 to -6, in their order.
  o.columns = {Col(1, 56, 4, 4),         Col(2, 52, 2, 8),          Col(3, 175, 10, 10),
               Col(4, 104, 1, 20),       Col(5, 127, 8, 21),        Col(6, 36, 16, 29),
               Col(7, 167, 8000, -1),    Col(8, 231, 8000, -2),     Col(9, 35, 16, -3),
               Col(10, 165, 0xFFFF, -4), Col(11, 231, 0xFFFF, -5),  Col(12, 167, 100, -6)};
  return o;
}

// The task (one data file per task entry, file ids 1, 2, ...) and the runs
// of consecutive data pages of every file.
struct Workload {
  engine::CTaskContext task;
  std::vector<engine::PageRunRecord> runs;
  // Data pages found over all opened files; the throughput counters multiply this by the iteration
  // count.
  int64_t pages = 0;

  bool Load() {
    const std::filesystem::path dir = KXD_TESTDATA_DIR;
    // Incremented only for files that open, so ids run 1, 2, ... in the order of the files that
    // opened.
    uint32_t fileId = 0;
    for (const char* name : kFiles) {
      const std::string path = (dir / name).string();
      engine::DataFileEntry e;
      if (e.file.OpenRead(path) != 0) continue;
      e.open = true;
      e.fileId = ++fileId;
      e.path = path;
      e.size = e.file.Length();
      engine::Page page{};
      engine::PageRunRecord run;
      // Only whole pages are examined; a partial page at the end of the file is ignored.
      for (int64_t p = 0; p * engine::kPageSize + engine::kPageSize <= e.size; ++p) {
        const int64_t offset = p * engine::kPageSize;
        // A page counts as data only when it reads in full, has the data page type and has header
        // version 1.
        const bool data = e.file.ReadAt(offset, page).bytes == engine::kPageSize &&
                          engine::PageTypeOf(page) == engine::kDataPage && engine::PageHeaderVersion(page) == 1;
        // A data page that starts exactly where the current run ends lengthens it by one page.
        // Otherwise a new run begins, so any non-data page between data pages splits them into two
        // runs.
        if (data && run.length > 0 && run.firstPageOffset + run.length == offset) {
          run.length += engine::kPageSize;
        } else if (data) {
          if (run.length > 0) runs.push_back(run);
          run = {fileId, offset, engine::kPageSize, 0};
        }
        pages += data ? 1 : 0;
      }
      // Pushes the run still open at the end of the file; run is declared inside the file loop, so
      // no run spans two files.
      if (run.length > 0) runs.push_back(run);
      task.dataFiles.push_back(std::move(e));
    }
    task.settings.dataPagesPerBatch = 0;
    return !runs.empty();
  }
};

// The workload is loaded once, before timing. In each iteration, FreeRows first clears the
// previous rows, then one cursor is shared by every run, so in count mode its counter totals all
// runs.
void Run(benchmark::State& state, uint8_t mode) {
  Workload w;
  if (!w.Load()) {
    state.SkipWithError("real data files not found (KXD_TESTDATA_DIR)");
    return;
  }
  engine::ObjectInfo table = Definition();
  int64_t rows = 0;
  for (auto _ : state) {
    w.task.FreeRows();
    engine::RowReadCursor cursor;
    cursor.mode = mode;
    for (const engine::PageRunRecord& run : w.runs) engine::ExtractRowsFromPages(w.task, table, run, cursor);
    rows += mode == engine::RowReadCursor::kCount ? cursor.counter : static_cast<int64_t>(w.task.rows.size());
    benchmark::DoNotOptimize(w.task.rows);
  }
  // kIsRate divides by elapsed time, so the page total is multiplied by the iteration count to
  // match the rows accumulated over all iterations.
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(w.pages) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
  state.counters["pages"] = static_cast<double>(w.pages);
  // Rows per iteration.
  state.counters["rows"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
}

void BM_ExtractRows(benchmark::State& state) { Run(state, engine::RowReadCursor::kRead); }
void BM_CountRows(benchmark::State& state) { Run(state, engine::RowReadCursor::kCount); }

BENCHMARK(BM_ExtractRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountRows)->Unit(benchmark::kMillisecond);

}  // namespace

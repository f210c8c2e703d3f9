// Opening a task (scan, catalog, row counts, module texts: the work of the
// parse worker) against a plain sequential read of the same file, the page
// cache warm, in one run: both times, their ratio, the read calls one open
// makes and its peak memory.
//
// BM_OpenTaskAgainstSequentialRead: the file is a real data file (its
// catalog, as written) grown to the given size with copies of its own
// user-table data pages, each copy given the page number of its place and
// marked allocated in the PFS pages, so that the catalog's tables own every
// copy. Arg 0: 2000 (the 2000 pubs file) or 2008 (the 2008 pubs file); arg 1:
// size in MiB.
//
// BM_LostCountOpenAgainstIntact: one large table whose count row is lost
// against the same file with its count. The 2008 pubs file grown to the
// given size (arg, MiB) with copies of one table's data page, every whole
// extent of copies given to the table by its IAM page; opened as it is and
// as a copy without the pages of sys.sysrowsets (the count rows), where the
// table's lost pages are looked for through its IAM page. Both opens in one
// run, each against the plain read and the one against the other.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "engine/iam_page.h"
#include "engine/page.h"
#include "engine/page_type_stats.h"
#include "engine/task_context.h"
#include "platform/text.h"
#include "recovery/engine_factory.h"
#include "recovery/page_runs.h"
#include "support/page_rewrite.h"

namespace {

struct Source {
  int version;
  const char* file;
};
constexpr Source kSources[] = {
    {2000, "sql2000-pubs/PUBS.MDF"},
    {2008, "sql2008-pubs/pubs.mdf"},
};

// Readies `task` to open the data file at `path` as file 1, its work files in
// `folder`, its lines dropped by `sink`.
void PrepareTask(engine::CTaskContext& task, engine::StatusSink& sink, int version, const std::string& path,
                 const std::string& folder) {
  task.SetNotify(&sink);
  task.SetEngineFactory(&recovery::MakeCatalogEngine);
  task.settings = engine::TaskSettings::Defaults();
  task.settings.dataPath = folder;
  task.taskFolder = folder;
  task.InitTaskFiles();
  task.versionCode = version;
  engine::DataFileEntry entry;
  entry.path = path;
  entry.fileId = 1;
  task.dataFiles.push_back(std::move(entry));
}

// The objects of a real file's catalog, as a task opened on it finds them.
engine::ObjectList CatalogObjects(const Source& source) {
  const std::string folder = bench::BenchFolder() + "/open-task-catalog-" + std::to_string(source.version);
  std::filesystem::create_directories(folder);
  bench::NullSink sink;
  engine::CTaskContext task;
  PrepareTask(task, sink, source.version, std::string(KXD_TESTDATA_DIR) + "/" + source.file, folder);
  task.OpenTask();
  return task.objects;
}

// The run keys of the user tables' data pages of a real file: 2000 keys
// are object ids (system tables have ids below 100); 2005 and later keys are
// allocation units, which only the catalog ties to a table (a system table's
// unit can carry index id 256 as user tables' do, 2008's syssoftobjrefs
// among them).
std::set<uint64_t> UserTableKeys(const Source& source) {
  std::set<uint64_t> keys;
  for (const engine::ObjectInfo& o : CatalogObjects(source)) {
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

// Reads the first `bytes` bytes of `file` in 1 MiB blocks; the seconds it took.
double SequentialReadSeconds(const platform::File& file, int64_t bytes) {
  std::vector<uint8_t> block(1 << 20);
  const auto t0 = std::chrono::steady_clock::now();
  for (int64_t off = 0; off < bytes; off += static_cast<int64_t>(block.size()))
    benchmark::DoNotOptimize(file.ReadAt(off, block));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct OpenFigures {
  double seconds = 0;
  double peakMb = 0;  // the process's peak resident size while it ran
  int64_t readCalls = 0;
};

// Opens `task`, readied by PrepareTask, as the parse worker does: OpenTask,
// then LoadModuleTexts.
OpenFigures OpenTimed(engine::CTaskContext& task) {
  ResetPeakRss();
  const int64_t callsBefore = bench::ReadCallsSoFar();
  const auto t0 = std::chrono::steady_clock::now();
  task.OpenTask();
  task.LoadModuleTexts();
  const auto t1 = std::chrono::steady_clock::now();
  return {std::chrono::duration<double>(t1 - t0).count(), VmHwmMegabytes(), bench::ReadCallsSoFar() - callsBefore};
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
  SequentialReadSeconds(plain, mib << 20);  // the page cache warm for both

  double readSeconds = 0, openSeconds = 0, peakMb = 0;
  int64_t readCalls = 0, objects = 0, records = 0, pages = 0;
  for (auto _ : state) {
    readSeconds += SequentialReadSeconds(plain, mib << 20);
    bench::NullSink sink;
    engine::CTaskContext task;
    PrepareTask(task, sink, source->version, path, folder);
    const OpenFigures open = OpenTimed(task);
    openSeconds += open.seconds;
    readCalls = open.readCalls;
    peakMb = open.peakMb;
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

// --- one large table whose count row is lost --------------------------------------

// The large table: dbo.roysched of the 2008 pubs file, a heap (its one index
// is nonclustered) whose 86 rows fill its one data page (page 194), the most
// rows on a page of any pubs table. No page links a heap's pages to each
// other: its IAM pages alone tie them to it, and its lost pages are looked
// for through them. Its in-row IAM page (page 195) gives it that data page
// as a single page and no extent.
constexpr const Source& kLargeTableSource = kSources[1];
constexpr std::string_view kLargeTable = "roysched";
// sys.sysrowsets (object id 5, index 0), the table of the count rows: pages
// 18 (its data) and 131 (its IAM page) of the 2008 pubs file.
constexpr uint64_t kSysRowsetsUnit = 0x50000;
constexpr int64_t kPagesPerExtent = 8;

uint64_t UnitOf(const engine::Page& page) { return recovery::PageRunKey(page, recovery::RunKeyKind::AllocUnit); }

// The extent bitmap of an IAM or GAM page (engine/iam_page.h: its second
// record from byte 4 on, bit k for extent k of the interval); empty where the
// page holds no such record.
std::span<uint8_t> ExtentBitmap(std::span<uint8_t> page) {
  constexpr uint32_t kBitmapAt = 4;
  constexpr uint32_t kBitmapBytes = engine::kIamExtents / 8;
  if (engine::PageSlotCount(page) != 2) return {};
  const uint32_t at = platform::LoadU16Le(page, engine::SlotEntryOffset(1)) + kBitmapAt;
  if (at < engine::kPageHeaderSize + kBitmapAt || at + kBitmapBytes > engine::SlotEntryOffset(1)) return {};
  return page.subspan(at, kBitmapBytes);
}

// Two copies of the 2008 pubs file grown to the same size, byte for byte
// alike but for the pages of sys.sysrowsets, zeroed in the second.
struct LargeTableFiles {
  std::string intact;
  std::string countLost;
  uint64_t unit = 0;          // the table's in-row allocation unit
  engine::PageLink iamPage;   // its IAM page
  int64_t dataPages = 0;      // its data pages: its own and the copies
  std::string error;          // why the files could not be made
};

// The file is grown with copies of the table's data page alone
// (bench::GrowFile: each renumbered to its place and marked allocated in the
// PFS pages, which are all the scan takes the allocation from), and every
// whole extent of copies is then given to the table as SQL Server gives a
// unit a uniform extent: its bit set in the table's IAM page and cleared in
// the GAM page (bit set: extent free), both pages rewritten with their check
// words. The copies are then the table's pages to the scan, to its count
// and to its IAM page. The extents of copies start at the first extent
// boundary at or past the file's own pages (the 2008 pubs file has 288
// pages, 36 whole extents: at once); one that holds a PFS page is none
// (GrowFile makes page 8088k a PFS page). The grown file stays within the
// interval one IAM page maps.
LargeTableFiles MakeLargeTableFiles(int64_t mib) {
  LargeTableFiles files;
  const Source& source = kLargeTableSource;
  const std::vector<engine::Page> base = bench::RealPages(source.file);
  const int64_t pages = (mib << 20) / engine::kPageSize;
  if (base.size() < 3) {
    files.error = "real data files not found beside the project (../shared/testdata)";
    return files;
  }
  if (pages > int64_t{engine::kIamExtents} * kPagesPerExtent) {
    files.error = "the file would reach past the interval of one IAM page";
    return files;
  }
  std::set<uint64_t> tableUnits;
  const std::vector<uint8_t> tableName = platform::Utf8ToUtf16Le(kLargeTable);
  for (const engine::ObjectInfo& o : CatalogObjects(source))
    if (o.type == engine::kUserTable && o.name == tableName) tableUnits.insert(o.allocUnits.begin(), o.allocUnits.end());
  std::vector<engine::Page> fill;
  std::vector<size_t> iamPages, rowsetPages;
  for (size_t i = 0; i < base.size(); ++i) {
    const engine::Page& page = base[i];
    if (engine::PageHeaderVersion(page) != 1) continue;
    const uint8_t type = engine::PageTypeOf(page);
    if (UnitOf(page) == kSysRowsetsUnit) rowsetPages.push_back(i);
    if (!tableUnits.count(UnitOf(page))) continue;
    if (type == engine::kDataPage) fill.push_back(page);
    if (type == engine::kIamPage) iamPages.push_back(i);
  }
  if (fill.empty() || rowsetPages.empty() || engine::PageTypeOf(base[2]) != engine::kGamPage) {
    files.error = "the 2008 pubs file is not as the benchmark knows it (dbo.roysched's data, sysrowsets, GAM)";
    return files;
  }
  // The in-row unit: the one its data pages carry.
  files.unit = UnitOf(fill.front());
  std::erase_if(iamPages, [&](size_t i) { return UnitOf(base[i]) != files.unit; });
  if (iamPages.size() != 1 ||
      std::any_of(fill.begin(), fill.end(), [&](const engine::Page& p) { return UnitOf(p) != files.unit; })) {
    files.error = "dbo.roysched of the 2008 pubs file has not one unit with one IAM page";
    return files;
  }
  files.iamPage = {static_cast<uint32_t>(iamPages.front()), 1};

  const std::string name = "large-table-" + std::to_string(mib);
  files.intact = bench::GrowFile(name + ".mdf", base, fill, mib << 20, &base[1]);
  platform::File grown;
  if (files.intact.empty() || grown.OpenReadWrite(files.intact) != 0) {
    files.error = "cannot write the grown file";
    return files;
  }
  std::vector<int64_t> extents;
  const auto firstCopy = static_cast<int64_t>(base.size());
  for (int64_t e = (firstCopy + kPagesPerExtent - 1) / kPagesPerExtent; (e + 1) * kPagesPerExtent <= pages; ++e)
    if (engine::PfsPageOf(e * kPagesPerExtent) / kPagesPerExtent != e) extents.push_back(e);
  files.dataPages = static_cast<int64_t>(fill.size());
  for (int64_t p = firstCopy; p < pages; ++p) files.dataPages += engine::PfsPageOf(p) != p;
  engine::Page iam = base[iamPages.front()];
  engine::Page gam = base[2];
  bool mapped = true;
  auto mark = [&](engine::Page& page, bool set) {
    testing_support::RewritePage(page, [&](std::span<uint8_t> bytes) {
      const std::span<uint8_t> bits = ExtentBitmap(bytes);
      mapped = mapped && !bits.empty();
      if (!mapped) return;
      for (int64_t e : extents) {
        uint8_t& byte = bits[static_cast<size_t>(e / 8)];
        const auto bit = static_cast<uint8_t>(1u << (e % 8));
        byte = static_cast<uint8_t>(set ? byte | bit : byte & ~bit);
      }
    });
  };
  mark(iam, true);
  mark(gam, false);
  // As the engine reads the IAM page, it gives the table every extent of copies.
  int64_t givenCopies = 0;
  engine::ForEachIamPage(iam, [&](const engine::PageLink& p) { givenCopies += p.pageNo >= firstCopy; });
  mapped = mapped && givenCopies == kPagesPerExtent * static_cast<int64_t>(extents.size());
  if (!mapped || !grown.WriteAt(files.iamPage.pageNo * int64_t{engine::kPageSize}, iam).ok() ||
      !grown.WriteAt(2 * int64_t{engine::kPageSize}, gam).ok()) {
    files.error = "cannot give the copies to dbo.roysched's IAM page";
    return files;
  }

  files.countLost = bench::BenchFolder() + "/" + name + "-count-lost.mdf";
  std::error_code ec;
  std::filesystem::copy_file(files.intact, files.countLost, std::filesystem::copy_options::overwrite_existing, ec);
  platform::File lost;
  const engine::Page zero{};
  bool zeroed = !ec && lost.OpenReadWrite(files.countLost) == 0;
  for (size_t i : rowsetPages) zeroed = zeroed && lost.WriteAt(static_cast<int64_t>(i) * engine::kPageSize, zero).ok();
  if (!zeroed) files.error = "cannot write the copy without sysrowsets";
  return files;
}

const LargeTableFiles& LargeTable(int64_t mib) {
  static std::map<int64_t, LargeTableFiles> made;
  auto [it, inserted] = made.try_emplace(mib);
  if (inserted) it->second = MakeLargeTableFiles(mib);
  return it->second;
}

// What is wrong with the large table as an open of one of `files` found it
// (`countLost`: the copy without sysrowsets), or empty text; `records` gets
// its count.
std::string LargeTableFault(const engine::CTaskContext& task, const LargeTableFiles& files, bool countLost,
                            int64_t& records) {
  const std::vector<uint8_t> name = platform::Utf8ToUtf16Le(kLargeTable);
  const auto table = std::find_if(task.objects.begin(), task.objects.end(),
                                  [&](const engine::ObjectInfo& o) { return o.name == name; });
  if (table == task.objects.end()) return "dbo.roysched is not in the catalog";
  if (table->catalogCountLost != countLost)
    return countLost ? "the copy without sysrowsets does not mark dbo.roysched's count lost"
                     : "the intact copy marks dbo.roysched's count lost";
  if (std::none_of(task.iamPages.begin(), task.iamPages.end(), [&](const engine::IamPageRef& ref) {
        return ref.unit == files.unit && ref.page == files.iamPage;
      }))
    return "the scan did not note dbo.roysched's IAM page";
  if (table->skippedPages != 0) return "pages of dbo.roysched were skipped";
  if (table->dataPageCount != files.dataPages) return "the count of dbo.roysched did not read each of its pages";
  records = table->recordCount;
  return {};
}

void BM_LostCountOpenAgainstIntact(benchmark::State& state) {
  const int64_t mib = state.range(0);
  const LargeTableFiles& files = LargeTable(mib);
  if (!files.error.empty()) {
    state.SkipWithError(files.error.c_str());
    return;
  }
  platform::File plain, lost;
  if (plain.OpenRead(files.intact) != 0 || lost.OpenRead(files.countLost) != 0) {
    state.SkipWithError("cannot open the grown files");
    return;
  }
  // The page cache warm for the read and both opens.
  SequentialReadSeconds(plain, mib << 20);
  SequentialReadSeconds(lost, mib << 20);
  const std::string folder = bench::BenchFolder() + "/large-table-task";
  std::filesystem::create_directories(folder);

  double readSeconds = 0;
  OpenFigures opens[2];  // intact, count lost: seconds added up, the last peak and read calls
  int64_t records = 0;
  for (auto _ : state) {
    readSeconds += SequentialReadSeconds(plain, mib << 20);
    std::string fault;
    int64_t found[2] = {-1, -1};
    for (int copy = 0; copy < 2 && fault.empty(); ++copy) {
      bench::NullSink sink;
      engine::CTaskContext task;
      PrepareTask(task, sink, kLargeTableSource.version, copy == 0 ? files.intact : files.countLost, folder);
      const OpenFigures open = OpenTimed(task);
      opens[copy] = {opens[copy].seconds + open.seconds, open.peakMb, open.readCalls};
      fault = LargeTableFault(task, files, copy == 1, found[copy]);
    }
    if (fault.empty() && found[0] != found[1]) fault = "dbo.roysched's count differs between the two opens";
    if (!fault.empty()) {
      state.SkipWithError(fault.c_str());
      break;
    }
    records = found[0];
  }
  if (state.error_occurred()) return;
  const double n = static_cast<double>(state.iterations());
  state.counters["read_s"] = readSeconds / n;
  state.counters["intact_open_s"] = opens[0].seconds / n;
  state.counters["lost_open_s"] = opens[1].seconds / n;
  state.counters["intact_open_to_read"] = opens[0].seconds / readSeconds;
  state.counters["lost_open_to_read"] = opens[1].seconds / readSeconds;
  state.counters["lost_to_intact"] = opens[1].seconds / opens[0].seconds;
  state.counters["intact_peak_rss_MB"] = opens[0].peakMb;
  state.counters["lost_peak_rss_MB"] = opens[1].peakMb;
  state.counters["intact_read_calls"] = static_cast<double>(opens[0].readCalls);
  state.counters["lost_read_calls"] = static_cast<double>(opens[1].readCalls);
  state.counters["table_pages"] = static_cast<double>(files.dataPages);
  state.counters["table_records"] = static_cast<double>(records);
  state.SetLabel("dbo.roysched");
}
BENCHMARK(BM_LostCountOpenAgainstIntact)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

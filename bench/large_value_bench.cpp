// Reading a large varbinary(max) value out of its large-object pages, pass
// by pass as the side files and kxd.script get it: the time must grow with
// the value's size, not with its square, and memory must stay near one
// pass's chunks whatever the size.
//
// The fixture is one data file in a temporary folder holding 100 MB of data
// fragments (8000 bytes each, one a page) under internal nodes of 500 links;
// the values of 25, 50 and 100 MB each have an in-row root of level 1 over
// their own nodes. Counters: bytes read per second, passes per read, and the
// process's peak resident memory (getrusage) after the reads.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <algorithm>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/large_value.h"
#include "engine/task_context.h"
#include "platform/byte_reader.h"
#include "platform/file.h"
#include "engine/page.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kFragmentBytes = 8000;
constexpr uint32_t kLinksPerNode = 500;
constexpr int64_t kMegabyte = 1 << 20;
constexpr uint32_t kFirstFragmentPage = 100;

// A text page holding one large-object record in slot 0: status 0x08
// (record type 4), record length, id, kind, then `body`.
engine::Page LobPage(uint32_t pageNo, uint16_t kind, std::span<const uint8_t> body) {
  engine::Page page{};
  page[0] = 1;  // header version
  page[1] = engine::kTextMixPage;
  platform::StoreU32Le(page, 0x20, pageNo);
  platform::StoreU16Le(page, 0x24, 1);     // file id
  platform::StoreU16Le(page, 0x16, 1);     // slot count
  constexpr size_t kRecord = 0x60;
  page[kRecord] = 0x08;
  platform::StoreU16Le(page, kRecord + 2, static_cast<uint16_t>(14 + body.size()));
  platform::StoreU16Le(page, kRecord + 12, kind);
  std::copy(body.begin(), body.end(), page.begin() + kRecord + 14);
  platform::StoreU16Le(page, engine::kPageSize - 2, kRecord);  // slot 0
  return page;
}

void PutLink(Bytes& b, uint32_t page, uint16_t slot) {
  const size_t at = b.size();
  b.resize(at + 8);
  platform::StoreU32Le(b, at, page);
  platform::StoreU16Le(b, at + 4, 1);
  platform::StoreU16Le(b, at + 6, slot);
}

// The data file, written once, and the in-row roots of the three values.
class Fixture {
 public:
  static Fixture& Get() {
    static Fixture fixture;
    return fixture;
  }
  const Bytes& Root(int megabytes) const { return roots_.at(megabytes); }
  const std::string& DataPath() const { return dataPath_; }
  const std::string& Folder() const { return folder_; }
  ~Fixture() {
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }

 private:
  Fixture() {
    // Pages are written as they are made, so that building the file does not
    // raise the peak memory the benchmark reports.
    std::string pattern = (std::filesystem::temp_directory_path() / "kxd-lob-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    dataPath_ = folder_ + "/lob.mdf";
    platform::File file;
    bool ok = file.CreateReadWrite(dataPath_) == 0;
    auto write = [&](uint32_t pageNo, const engine::Page& page) {
      ok = ok && file.WriteAt(int64_t{pageNo} * engine::kPageSize, page).ok();
    };
    const int64_t total = 100 * kMegabyte;
    const uint32_t fragments = static_cast<uint32_t>((total + kFragmentBytes - 1) / kFragmentBytes);
    for (uint32_t i = 0; i < fragments; ++i) {
      Bytes data(kFragmentBytes);
      for (uint32_t k = 0; k < kFragmentBytes; ++k) data[k] = static_cast<uint8_t>(i * 31 + k);
      write(kFirstFragmentPage + i, LobPage(kFirstFragmentPage + i, 3, data));
    }
    uint32_t nextPage = kFirstFragmentPage + fragments;
    for (int megabytes : {25, 50, 100}) {
      const int64_t size = megabytes * kMegabyte;
      // Whole fragments up to the size; the last one is cut short.
      const uint32_t count = static_cast<uint32_t>((size + kFragmentBytes - 1) / kFragmentBytes);
      const uint32_t lastBytes = static_cast<uint32_t>(size - int64_t{count - 1} * kFragmentBytes);
      Bytes last(lastBytes, 0x5A);
      const uint32_t lastPage = nextPage++;
      write(lastPage, LobPage(lastPage, 3, last));
      // In-row root: type 4, level 1 at byte 2, then one link per node.
      Bytes root(12, 0);
      root[0] = 0x04;
      root[2] = 1;
      for (uint32_t first = 0; first < count; first += kLinksPerNode) {
        const uint32_t n = std::min(kLinksPerNode, count - first);
        Bytes body(6 + 16 * size_t{n}, 0);
        platform::StoreU16Le(body, 0, static_cast<uint16_t>(kLinksPerNode));
        platform::StoreU16Le(body, 2, static_cast<uint16_t>(n));
        platform::StoreU16Le(body, 4, 0);  // level 0: links lead to fragments
        for (uint32_t k = 0; k < n; ++k) {
          const uint32_t fragment = first + k;
          const size_t at = 6 + 16 * size_t{k} + 8;  // offset (8, not read), page, file, slot
          platform::StoreU32Le(body, at, fragment + 1 == count ? lastPage : kFirstFragmentPage + fragment);
          platform::StoreU16Le(body, at + 4, 1);
        }
        const uint32_t nodePage = nextPage++;
        write(nodePage, LobPage(nodePage, 2, body));
        root.resize(root.size() + 4);  // size (not read)
        PutLink(root, nodePage, 0);
      }
      roots_[megabytes] = root;
    }
    if (!ok) dataPath_.clear();
  }

  std::string folder_;
  std::string dataPath_;
  std::map<int, Bytes> roots_;
};

int64_t PeakResidentKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// One read of the value: passes of the reader, each pass's chunks written to
// a scratch file as a side file gets them.
void BM_ReadLargeVarBinary(benchmark::State& state) {
  const int megabytes = static_cast<int>(state.range(0));
  Fixture& f = Fixture::Get();
  if (f.DataPath().empty()) {
    state.SkipWithError("the fixture file could not be written");
    return;
  }
  engine::CTaskContext task;
  engine::DataFileEntry& e = task.dataFiles.emplace_back();
  if (e.file.OpenRead(f.DataPath()) != 0) {
    state.SkipWithError("the fixture file could not be opened");
    return;
  }
  e.open = true;
  e.fileId = 1;
  e.size = e.file.Length();
  platform::File scratch;
  if (scratch.CreateReadWrite(f.Folder() + "/scratch.kxd") != 0) {
    state.SkipWithError("no scratch file");
    return;
  }
  const Bytes& root = f.Root(megabytes);
  int64_t bytes = 0;
  int64_t passes = 0;
  for (auto _ : state) {
    engine::LobReadState lob;
    int64_t position = 0;
    int result = engine::kLobLimitReached;
    while (result == engine::kLobLimitReached) {
      result = engine::ReadMaxTypeRoot(task, lob, root);
      ++passes;
      if (!engine::AppendChunksToFile(lob, scratch, position)) result = engine::kLobFailed;
    }
    engine::FreeChunkList(lob);
    if (result != engine::kLobFinished || position != megabytes * kMegabyte) {
      state.SkipWithError("the value was not read whole");
      return;
    }
    bytes += position;
  }
  state.SetBytesProcessed(bytes);
  state.counters["passes"] = benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kAvgIterations);
  state.counters["peak_rss_mb"] = static_cast<double>(PeakResidentKilobytes()) / 1024.0;
}
BENCHMARK(BM_ReadLargeVarBinary)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

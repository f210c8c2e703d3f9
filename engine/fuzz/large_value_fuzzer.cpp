// Fuzz target of the large-value tree walk.
//
// Input:
//   offset  width  field
//   0       1      bit 0: 0 = a text pointer (16 bytes; its root record is
//                  read), 1 = the in-row root of a max-type value
//   1       1      chunk limit of the small-step read: 1 + 64 x this byte
//   2       2      length n of the pointer or in-row root, little-endian
//   4       n      the pointer or in-row root
//   4 + n   ...    pages of 8192 bytes (the last one zero-filled), each put
//                  in data file 1 at the page id of its header; ids from
//                  kMaxPageId on are dropped
// The value is read whole twice, pass by pass: with the small chunk limit
// and with the program's (kLobChunkLimit).
// Properties: a pass that stops at the limit has taken at least the limit;
// both reads end alike (complete or failed) and, complete, give the same
// bytes: where a pass stops and the next one resumes never changes the
// value. Values beyond kMaxCompared bytes are not compared.
// Start inputs: the large values of real files (text pointers to the roots
// on their text pages, in-row roots of their data pages), each with only
// the pages its tree needs.
#include <algorithm>
#include <map>
#include <vector>

#include "engine/fuzz/row_fuzzing.h"
#include "engine/large_value.h"
#include "engine/page.h"
#include "engine/record_header.h"
#include "engine/task_context.h"
#include "platform/byte_reader.h"
#include "support/real_pages.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/fuzz/memory_fd.h"

using namespace engine;
using fuzz_support::Check;

namespace {

constexpr uint32_t kMaxPageId = 4096;
constexpr size_t kHeaderSize = 4;
constexpr int64_t kMaxCompared = 32 * 1024;
constexpr int kMaxPasses = 4096;

using PageMap = std::map<uint32_t, Page>;

// A task whose data file 1 is an in-memory file the input's pages go to.
class LobFile {
 public:
  LobFile() {
    DataFileEntry& e = task.dataFiles.emplace_back();
    e.open = memory_.ok() && e.file.OpenRead(memory_.path()) == 0;
    e.fileId = 1;
  }
  void Write(const PageMap& pages) {
    if (!memory_.Clear()) return;
    for (const auto& [id, page] : pages)
      if (!memory_.WriteAt(int64_t{id} * kPageSize, page)) return;
  }
  CTaskContext task;

 private:
  fuzz_support::MemoryFd memory_{"kxd-fuzz-lob"};
};

LobFile& File() {
  static LobFile file;
  return file;
}

struct Value {
  int result = kLobFailed;
  std::vector<uint8_t> bytes;
  bool compared = true;  // false: too long or too many passes to compare
};

// Reads the value pass by pass with `limit`, as the renderers do.
Value ReadWhole(bool inRow, std::span<const uint8_t> pointer, int64_t limit) {
  CTaskContext& task = File().task;
  task.settings.lobChunkLimit = limit;
  LobReadState state;
  Value v;
  for (int pass = 0;; ++pass) {
    if (pass == kMaxPasses || static_cast<int64_t>(v.bytes.size()) > kMaxCompared) {
      v.compared = false;
      break;
    }
    if (inRow) {
      v.result = ReadMaxTypeRoot(task, state, pointer);
    } else if (pointer.size() >= 16) {
      v.result = ReadLobRoot(task, state, platform::LoadU32Le(pointer, 8), platform::LoadU16Le(pointer, 12),
                             platform::LoadU16Le(pointer, 14));
    }
    if (v.result == kLobLimitReached) Check(state.collected >= limit, "a pass stops only at the limit");
    for (const LobChunk& c : state.chunks) v.bytes.insert(v.bytes.end(), c.bytes.begin(), c.bytes.end());
    (void)ChunksToLiteral(state, kLiteralBinary);  // ends the pass
    if (v.result != kLobLimitReached) break;
  }
  FreeChunkList(state);
  return v;
}

struct Input {
  bool inRow = false;
  int64_t smallLimit = 1;
  std::span<const uint8_t> pointer;
  PageMap pages;
};

Input Parse(std::span<const uint8_t> data) {
  Input in;
  if (data.size() < kHeaderSize) return in;
  in.inRow = (data[0] & 1) != 0;
  in.smallLimit = 1 + 64 * int64_t{data[1]};
  const size_t n = std::min<size_t>(platform::LoadU16Le(data, 2), data.size() - kHeaderSize);
  in.pointer = data.subspan(kHeaderSize, n);
  for (size_t at = kHeaderSize + n; at < data.size(); at += kPageSize) {
    Page page{};
    const size_t take = std::min<size_t>(kPageSize, data.size() - at);
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), take, page.begin());
    const uint32_t id = PagePageId(page);
    if (id < kMaxPageId) in.pages[id] = page;
  }
  return in;
}

std::vector<uint8_t> Serialize(bool inRow, std::span<const uint8_t> pointer, const PageMap& pages) {
  std::vector<uint8_t> out = {static_cast<uint8_t>(inRow ? 1 : 0), 15, static_cast<uint8_t>(pointer.size()),
                              static_cast<uint8_t>(pointer.size() >> 8)};
  out.insert(out.end(), pointer.begin(), pointer.end());
  for (const auto& [id, page] : pages) out.insert(out.end(), page.begin(), page.end());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Input in = Parse(std::span<const uint8_t>(data, size));
  if (in.pointer.empty()) return 0;
  File().Write(in.pages);
  const Value small = ReadWhole(in.inRow, in.pointer, in.smallLimit);
  const Value whole = ReadWhole(in.inRow, in.pointer, kLobChunkLimit);
  if (!small.compared || !whole.compared) return 0;
  Check((small.result == kLobFailed) == (whole.result == kLobFailed), "the chunk limit never decides a failure");
  if (whole.result != kLobFailed) Check(small.bytes == whole.bytes, "the chunk limit never changes the bytes");
  return 0;
}

namespace {

// Adds an input for the value behind `pointer` when it reads whole, with
// the fewest pages that still give the same bytes.
void AddValue(bool inRow, std::span<const uint8_t> pointer, PageMap pages, std::vector<std::vector<uint8_t>>& out) {
  File().Write(pages);
  const Value full = ReadWhole(inRow, pointer, kLobChunkLimit);
  if (full.result != kLobFinished || full.bytes.empty() || !full.compared) return;
  for (auto it = pages.begin(); it != pages.end();) {
    PageMap fewer = pages;
    fewer.erase(it->first);
    File().Write(fewer);
    const Value v = ReadWhole(inRow, pointer, kLobChunkLimit);
    if (v.result == kLobFinished && v.bytes == full.bytes) {
      it = pages.erase(it);
    } else {
      ++it;
    }
  }
  out.push_back(Serialize(inRow, pointer, pages));
}

}  // namespace

void KxdFuzzStartInputs(const std::string& testdataDir, const fuzz_support::StartInputSink& sink) {
  constexpr size_t kPerFile = 6;
  for (const char* file : {"sql2000-pubs/PUBS.MDF", "sql2008-pubs/pubs.mdf", "sql2014-pubs/Pubs.mdf",
                           "sql2012-adventureworkslt/AdventureWorksLT2012_Data.mdf"}) {
    PageMap text;
    std::vector<std::vector<uint8_t>> inRowRoots;
    (void)testing_support::ForEachPage(testdataDir + "/" + file, [&](uint32_t no, Page& page) {
      const uint8_t type = PageTypeOf(page);
      if ((type == kTextMixPage || type == kTextTreePage) && no < kMaxPageId) text[no] = page;
      if (type != kDataPage || inRowRoots.size() >= kPerFile) return;
      // Complex variable columns that look like in-row roots.
      fuzzing::ForEachVariableValue(page, [&](uint32_t start, uint32_t end, uint16_t word) {
        if ((word & 0x8000) && end - start >= 24 && (end - start) % 12 == 0 && page[start] == 0x04)
          inRowRoots.emplace_back(page.begin() + start, page.begin() + end);
      });
    });
    std::vector<std::vector<uint8_t>> inputs;
    for (const std::vector<uint8_t>& root : inRowRoots) AddValue(true, root, text, inputs);
    for (const auto& [id, page] : text) {
      const uint32_t slots = PageSlotCount(page);
      for (uint32_t slot = 0; slot < slots && inputs.size() < 2 * kPerFile; ++slot) {
        // Roots only: data fragments (kind 3 at byte 12) are reached from them.
        RecordHeaderInfo h;
        if (!ParseRecordHeader(h, SlotArraySize(slots), page, slot) || h.recordOffset + 14 > h.RecordDataEnd() ||
            platform::LoadU16Le(page, h.recordOffset + 12) == 3)
          continue;
        std::vector<uint8_t> pointer(16, 0);
        platform::StoreU32Le(pointer, 8, id);
        platform::StoreU16Le(pointer, 12, 1);
        platform::StoreU16Le(pointer, 14, static_cast<uint16_t>(slot));
        AddValue(false, pointer, text, inputs);
      }
    }
    for (const auto& input : inputs) sink(input);
  }
}

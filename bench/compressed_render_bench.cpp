// Rendering speed of values from compressed records: Unicode text decoded
// from SCSU, char padded back to its length, and a value shown as its stored
// bytes; beside it the same text stored as UTF-16 in a plain record.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/render.h"
#include "engine/task_context.h"

namespace {

engine::ColumnInfo Col(uint8_t xtype, uint16_t length) {
  engine::ColumnInfo c;
  c.xtype = xtype;
  c.length = length;
  return c;
}

// 41 ASCII characters and SC2 with 6 Cyrillic letters: an odd SCSU stream.
std::vector<uint8_t> Scsu() {
  const std::string ascii = "The quick brown fox jumps over a lazy dog ";
  std::vector<uint8_t> out(ascii.begin(), ascii.end());
  out.insert(out.end(), {0x12, 0x9C, 0xBE, 0xC1, 0xBA, 0xB2, 0xB0});
  if (out.size() % 2 == 0) out.push_back(0x10);
  return out;
}

void RenderOne(benchmark::State& state, const engine::ColumnInfo& column, const std::vector<uint8_t>& bytes,
               uint8_t flags) {
  engine::CTaskContext task;
  engine::Row row;
  engine::ColumnValue v;
  v.flags = flags;
  row.Append(v, bytes);
  const std::string object = "t";
  for (auto _ : state) {
    engine::RenderedValue r = engine::RenderColumnValue(task, column, row, row.values[0], object, engine::kRenderDisplay);
    benchmark::DoNotOptimize(r.text.data());
  }
  state.SetItemsProcessed(state.iterations());
}

constexpr uint8_t kCd = engine::ColumnValue::kCompressed;

void BM_RenderCdNVarCharScsu(benchmark::State& state) { RenderOne(state, Col(231, 200), Scsu(), kCd); }
void BM_RenderNVarCharUtf16(benchmark::State& state) {
  std::vector<uint8_t> utf16;
  for (char c : std::string("The quick brown fox jumps over a lazy dog Moscow"))
    utf16.insert(utf16.end(), {static_cast<uint8_t>(c), 0});
  RenderOne(state, Col(231, 200), utf16, 0);
}
void BM_RenderCdNCharScsu(benchmark::State& state) { RenderOne(state, Col(239, 200), Scsu(), kCd); }
void BM_RenderCdChar(benchmark::State& state) {
  RenderOne(state, Col(175, 60), std::vector<uint8_t>(20, 'x'), kCd);
}
void BM_RenderCdUndecoded(benchmark::State& state) {
  RenderOne(state, Col(106, 9), {0xC1, 0x02, 0x03, 0x04}, kCd);
}

BENCHMARK(BM_RenderCdNVarCharScsu);
BENCHMARK(BM_RenderNVarCharUtf16);
BENCHMARK(BM_RenderCdNCharScsu);
BENCHMARK(BM_RenderCdChar);
BENCHMARK(BM_RenderCdUndecoded);

}  // namespace

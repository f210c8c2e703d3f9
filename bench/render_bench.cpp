// Rendering speed of fixed-size values and sql_variant values: a list cell
// is rendered for every value of every row a table page shows.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/render.h"
#include "engine/task_context.h"

namespace {

std::vector<uint8_t> Le(uint64_t v, size_t n) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return out;
}

engine::ColumnInfo Col(uint8_t xtype, uint16_t length = 0, uint8_t prec = 0, uint8_t scale = 0) {
  engine::ColumnInfo c;
  c.xtype = xtype;
  c.length = length;
  c.prec = prec;
  c.scale = scale;
  return c;
}

void RenderOne(benchmark::State& state, const engine::ColumnInfo& column, const std::vector<uint8_t>& bytes) {
  engine::CTaskContext task;
  engine::Row row;
  row.Append(engine::ColumnValue{}, bytes);
  const std::string object = "t";
  for (auto _ : state) {
    engine::RenderedValue v = engine::RenderColumnValue(task, column, row, row.values[0], object, engine::kRenderDisplay);
    benchmark::DoNotOptimize(v.text.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RenderInt(benchmark::State& state) { RenderOne(state, Col(56), Le(123456789, 4)); }
void BM_RenderDateTime(benchmark::State& state) {
  RenderOne(state, Col(61), Le((uint64_t{2958463} << 32) | 25919999, 8));
}
void BM_RenderDateTime2(benchmark::State& state) {
  RenderOne(state, Col(42, 8, 27, 7), {0xFF, 0xBF, 0x69, 0x2A, 0xC9, 0xDA, 0xB9, 0x37});
}
void BM_RenderMoney(benchmark::State& state) { RenderOne(state, Col(60), Le(199900, 8)); }
void BM_RenderFloat(benchmark::State& state) { RenderOne(state, Col(62), Le(std::bit_cast<uint64_t>(1.23456789), 8)); }
void BM_RenderDecimal38(benchmark::State& state) {
  std::vector<uint8_t> v = {1};
  for (int i = 0; i < 16; ++i) v.push_back(static_cast<uint8_t>(0x11 * (i % 4)));
  RenderOne(state, Col(106, 17, 38, 10), v);
}
void BM_RenderGuid(benchmark::State& state) {
  RenderOne(state, Col(36, 16), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
}
// sql_variant values: an int, and an nvarchar of 42 characters as the
// extended properties of AdventureWorksLT hold them (maximum length 84,
// collation 0x3400D008), each rendered as a column of its base type.
void BM_RenderSqlVariantInt(benchmark::State& state) { RenderOne(state, Col(98, 8016), {56, 1, 0x15, 0xCD, 0x5B, 0x07}); }
void BM_RenderSqlVariantNVarChar(benchmark::State& state) {
  std::vector<uint8_t> v = {231, 1, 84, 0, 0x08, 0xD0, 0x00, 0x34};
  for (char c : std::string("AdventureWorksLT 2008 Sample OLTP Database")) v.insert(v.end(), {static_cast<uint8_t>(c), 0});
  RenderOne(state, Col(98, 8016), v);
}

BENCHMARK(BM_RenderInt);
BENCHMARK(BM_RenderDateTime);
BENCHMARK(BM_RenderDateTime2);
BENCHMARK(BM_RenderMoney);
BENCHMARK(BM_RenderFloat);
BENCHMARK(BM_RenderDecimal38);
BENCHMARK(BM_RenderGuid);
BENCHMARK(BM_RenderSqlVariantInt);
BENCHMARK(BM_RenderSqlVariantNVarChar);

}  // namespace

// Listing user-defined types from catalog rows: N distinct types, each row
// met twice (the reference and the damaged set, or a stale copy), as the
// catalog engines hand them to AddUserType. Linear work doubles with N.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/task_context.h"
#include "engine/types.h"
#include "platform/text.h"

namespace {

void BM_AddUserTypes(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  std::vector<engine::NameBuffer> names;
  for (size_t i = 0; i < n; ++i) names.push_back(platform::Utf8ToUtf16Le("type" + std::to_string(i)));
  for (auto _ : state) {
    engine::CTaskContext task;
    for (int pass = 0; pass < 2; ++pass)
      for (const engine::NameBuffer& name : names) engine::AddUserType(task, 56, 0, 10, 0, 4, name);
    benchmark::DoNotOptimize(task.userTypes.size());
  }
  state.counters["rows_per_s"] = benchmark::Counter(2.0 * double(n) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AddUserTypes)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

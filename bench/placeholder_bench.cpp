#include <benchmark/benchmark.h>

#include "builtin/game/hooks.h"

// Walking a hook list of 100 hooks in the "or" mode.
static void BM_HookListWalk(benchmark::State& state) {
    tolvane::HookList<int> list;
    for (int i = 0; i < 100; ++i) list.add([](int) { return tolvane::Value(); });
    for (auto _ : state) benchmark::DoNotOptimize(list.run(4, 1));
}
BENCHMARK(BM_HookListWalk);

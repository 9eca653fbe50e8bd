// The engine skeleton beside what it must fit in:
// - an idle server step (every game package loaded, no players, no timers)
//   against the length of a server step;
// - the heap a loaded block keeps, for many blocks, against the 16 KiB its
//   4,096 nodes need.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "builtin/game/core_game.h"
#include "engine/engine.h"
#include "engine/engine_content.h"
#include "games/tolvane_game/game.h"

namespace {

using Clock = std::chrono::steady_clock;

std::filesystem::path temp_world() {
    std::string tmpl = "/tmp/tolvane-bench-XXXXXX";
    return ::mkdtemp(tmpl.data()) ? std::filesystem::path(tmpl) : std::filesystem::path("/tmp/tolvane-bench-fallback");
}

std::unique_ptr<engine::Engine> start_engine(const std::filesystem::path& dir, const std::string& mapgen) {
    engine::EngineOptions eo;
    eo.make_game = tolvane::make_core_game;
    eo.world_dir = dir;
    eo.packages = tolvane::tolvane_game_packages();
    eo.settings = {{"mg_name", mapgen}};
    eo.log_to_stderr = false;
    eo.random_seed = 1;
    auto e = std::make_unique<engine::Engine>(std::move(eo));
    if (!e->start().ok()) return nullptr;
    return e;
}

void BM_IdleServerStep(benchmark::State& state) {
    const auto dir = temp_world();
    auto e = start_engine(dir, "flat");
    if (!e) {
        state.SkipWithError("the engine did not start");
        return;
    }
    const double step_s = e->step_length();
    // Past the start: hooks that wait a few seconds after start-up have run.
    for (int i = 0; i < 100; ++i) e->step(step_s);
    double ns = 0;
    long steps = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        e->step(step_s);
        ns += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        ++steps;
    }
    state.counters["packages"] = double(e->loaded_packages().size());
    state.counters["step_us"] = ns / double(steps) / 1e3;
    state.counters["step_length_ms"] = step_s * 1e3;
    state.counters["share_of_step_length"] = ns / double(steps) / (step_s * 1e9);
    e.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_IdleServerStep);

// The blocks the modifier runner walks, 100 players walking at 4 nodes a
// second (each crosses into another block now and then): kept as they move
// (what the engine does) against rebuilt from their positions every step
// with a hash insert per block (what it did).
void BM_ActiveBlocksAsPlayersWalk(benchmark::State& state) {
    const int players = static_cast<int>(state.range(0));
    const auto dir = temp_world();
    auto e = start_engine(dir, "flat");
    if (!e) {
        state.SkipWithError("the engine did not start");
        return;
    }
    std::vector<tolvane::ObjectRef> refs;
    for (int i = 0; i < players; ++i) {
        e->connect_player("p" + std::to_string(i));
        refs.push_back(e->get_player_by_name("p" + std::to_string(i)));
    }
    // Three blocks apart, so their cubes overlap as in a crowd.
    auto place = [&](int step) {
        for (int i = 0; i < players; ++i) {
            const double x = (i % 10) * 48.0 + step * 0.2, z = (i / 10) * 48.0;
            if (refs[i]) refs[i]->set_pos({x, 0, z});
        }
    };
    engine::ContentServices& content = e->content();
    // Every block within range of the walk loaded before measuring.
    const int range = content.abm_runner().active_block_range();
    for (int i = 0; i < players; ++i) {
        const int bx = (i % 10) * 3, bz = (i / 10) * 3;
        for (int x = bx - range; x <= bx + 5 + range; ++x)
            for (int y = -range; y <= range; ++y)
                for (int z = bz - range; z <= bz + range; ++z) e->map().emerge_block({x, y, z});
    }
    place(0);
    e->step(e->step_length());
    double kept_ns = 0, rebuilt_ns = 0;
    std::size_t blocks = 0;
    long steps = 0;
    for (auto _ : state) {
        for (int step = 0; step < 400; ++step) {
            place(step);
            std::vector<tolvane::Pos> at;
            for (const auto& r : refs)
                if (r) at.push_back(r->get_pos());
            const auto t0 = Clock::now();
            const auto& kept = content.active_blocks();
            const auto t1 = Clock::now();
            const std::vector<engine::BlockPos> rebuilt = content.abm_runner().active_blocks(at);
            const auto t2 = Clock::now();
            benchmark::DoNotOptimize(kept.data());
            benchmark::DoNotOptimize(rebuilt.data());
            kept_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
            rebuilt_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
            blocks = kept.size();
            ++steps;
        }
    }
    state.counters["active_blocks"] = static_cast<double>(blocks);
    state.counters["kept_us_per_step"] = kept_ns / steps / 1e3;
    state.counters["rebuilt_us_per_step"] = rebuilt_ns / steps / 1e3;
    state.counters["ratio_vs_rebuilt"] = kept_ns / rebuilt_ns;
    e.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_ActiveBlocksAsPlayersWalk)->Arg(bench::size(100, 10))->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LoadedBlockMemory(benchmark::State& state) {
    const int blocks = static_cast<int>(state.range(0));
    double bytes_per_block = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto dir = temp_world();
        auto e = start_engine(dir, "flat");
        if (!e) {
            state.SkipWithError("the engine did not start");
            return;
        }
        const std::size_t before_blocks = e->map().block_count();
        const std::size_t before = bench::live_heap_bytes();
        state.ResumeTiming();
        // A slab of blocks around the ground: stone below y = 0, air above,
        // no metadata.
        int side = 1;
        while (side * side * 2 < blocks) ++side;
        int loaded = 0;
        for (int y = -1; y <= 0 && loaded < blocks; ++y)
            for (int x = 0; x < side && loaded < blocks; ++x)
                for (int z = 0; z < side && loaded < blocks; ++z, ++loaded)
                    benchmark::DoNotOptimize(e->map().emerge_block({x - side / 2, y, z - side / 2}));
        state.PauseTiming();
        const std::size_t added = e->map().block_count() - before_blocks;
        bytes_per_block = double(bench::live_heap_bytes() - before) / double(added ? added : 1);
        e.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        state.ResumeTiming();
    }
    state.counters["blocks"] = blocks;
    state.counters["bytes_per_block"] = bytes_per_block;
    state.counters["node_bytes"] = 4096 * 4;
    state.counters["bookkeeping_bytes"] = bytes_per_block - 4096 * 4;
    state.counters["ratio_vs_nodes"] = bytes_per_block / (4096 * 4);
}
BENCHMARK(BM_LoadedBlockMemory)->Arg(bench::size(10000, 500))->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// The live map: a tile of 256×256 columns rendered from stored blocks, beside
// reading those same blocks from the world database (docs/performance.md).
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
#include "engine/net/map_tiles.h"
#include "engine/storage/world_store.h"
#include "games/tolvane_game/game.h"

namespace {

using Clock = std::chrono::steady_clock;

// Saves the tile's blocks, drops them from memory, then in each round times one render of tile (0,
// 0) and one load of the same blocks straight from the store. Both times are summed over the
// rounds, so the ratio is total render time over total read time.
void BM_MapTileFromStoredBlocks(benchmark::State& state) {
    std::string tmpl = "/tmp/tolvane-bench-map-XXXXXX";
    // mkdtemp writes the real name over the X's in tmpl itself, so the string must be writable and
    // holds the finished path once the call has succeeded.
    const std::filesystem::path dir = ::mkdtemp(tmpl.data()) ? tmpl : "/tmp/tolvane-bench-map-fallback";
    engine::EngineOptions eo;
    eo.make_game = tolvane::make_core_game;
    eo.world_dir = dir;
    eo.packages = tolvane::tolvane_game_packages();
    eo.settings = {{"mg_name", "flat"}};
    eo.log_to_stderr = false;
    eo.random_seed = 1;
    auto e = std::make_unique<engine::Engine>(std::move(eo));
    if (!e->start().ok()) {
        state.SkipWithError("the engine did not start");
        return;
    }
    // The tile's 16×16 block columns, `layers` blocks high around the surface,
    // with something on the ground here and there; saved, then let go.
    const int layers = static_cast<int>(state.range(0));
    std::vector<engine::BlockPos> blocks;
    // The layers straddle y 0: 8 layers give by from -4 to 3, 2 layers give -1 and 0.
    for (int bz = 0; bz < 16; ++bz)
        for (int bx = 0; bx < 16; ++bx)
            for (int by = -layers / 2; by < layers - layers / 2; ++by) {
                e->map().emerge_block({bx, by, bz});
                blocks.push_back({bx, by, bz});
            }
    // 37 is odd, so the 86 values of i land on 86 different x columns; i = 3, for one, puts dirt
    // at x 111, z 33.
    for (int i = 0; i < 256; i += 3)
        e->set_node({(i * 37) % 256, 0, (i * 11) % 256}, tolvane::Node{"default:dirt"});
    e->save_world();
    e->unload_unused_blocks(true);
    engine::storage::WorldStore* store = e->world_store();
    engine::net::MapTiles tiles(*e);
    tiles.render(0, 0);   // the index of stored blocks is made once
    double map_ns = 0, read_ns = 0;
    long rounds = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        auto rgb = tiles.render(0, 0);
        auto t1 = Clock::now();
        std::size_t loaded = 0;
        // A block counts just when its status is loaded; the sum also gives the compiler a result
        // it cannot drop.
        for (const auto& bp : blocks)
            loaded += store->load_block(bp).status == engine::storage::BlockLoad::Status::loaded;
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(rgb.data());
        benchmark::DoNotOptimize(loaded);
        map_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        read_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
        ++rounds;
    }
    state.counters["stored_blocks"] = static_cast<double>(blocks.size());
    state.counters["tile_ms"] = map_ns / rounds / 1e6;
    state.counters["read_blocks_ms"] = read_ns / rounds / 1e6;
    state.counters["ratio_vs_read"] = map_ns / read_ns;
    // The engine is shut down and destroyed before its world directory is deleted.
    e->shutdown();
    e.reset();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_MapTileFromStoredBlocks)->Arg(bench::size(8, 2))->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

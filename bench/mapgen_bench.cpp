// The map generator, light and liquids beside their baselines:
// - our fractal noise against libnoise's Perlin module on the same grid, at
//   1, 3 and 5 octaves (libnoise is linked into the benchmark only);
// - one 80^3 chunk of the "biomes" kind with everything (caves, ores,
//   biomes, decorations, light, the base package's hooks) against the bare
//   noise evaluation the chunk needs;
// - chunks per second with 1 and with 4 worker threads;
// - the light update after placing and removing a torch, and after digging
//   a shaft to the surface, against reading the nodes it touches;
// - a source released into a 20 x 20 basin: the longest step against the
//   step length.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "builtin/game/core_game.h"
#include "engine/engine.h"
#include "engine/mapgen/chunk_workers.h"
#include "engine/mapgen/noise.h"
#include "engine/mapgen/terrain.h"
#include "games/tolvane_game/game.h"

#ifdef TOLVANE_HAVE_LIBNOISE
#include <libnoise/noise.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::filesystem::path fresh_world_dir() {
    std::string tmpl = "/tmp/tolvane-bench-XXXXXX";
    return ::mkdtemp(tmpl.data()) ? std::filesystem::path(tmpl) : std::filesystem::path("/tmp/tolvane-bench-fallback");
}

// An engine running in its own temporary directory, both gone when the World is. A failed start
// does not throw: it leaves ok false, so callers test ok before they use e.
struct World {
    explicit World(const std::string& mapgen, std::vector<std::pair<std::string, std::string>> extra = {}) {
        dir = fresh_world_dir();
        engine::EngineOptions eo;
        eo.make_game = tolvane::make_core_game;
        eo.world_dir = dir;
        eo.packages = tolvane::tolvane_game_packages();
        eo.settings = {{"mg_name", mapgen}, {"emerge_threads", "0"}, {"fixed_map_seed", "3"}};
        for (auto& s : extra) eo.settings.push_back(s);
        eo.log_to_stderr = false;
        eo.random_seed = 1;
        e = std::make_unique<engine::Engine>(std::move(eo));
        ok = e->start().ok();
    }
    ~World() {
        // Members outlive the destructor's body, so without this reset the directory would be
        // deleted while the engine still existed. The error_code overload keeps a failed removal
        // from throwing out of the destructor.
        e.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
    std::unique_ptr<engine::Engine> e;
    bool ok = false;
};

// ------------------------------------------------------------------ noise

void BM_NoiseVsLibnoise(benchmark::State& state) {
    const int octaves = static_cast<int>(state.range(0));
    const int n = static_cast<int>(bench::size(64, 24));
    engine::NoiseParams p;
    p.offset = 0;
    p.scale = 1;
    // A spread of 32 here and a frequency of 1/32 below give both generators the same base
    // wavelength; persistence and octave count are matched in the same way.
    p.spread_x = p.spread_y = p.spread_z = 32;
    p.octaves = octaves;
    p.persist = 0.5f;
    const engine::Noise ours(p, 7);
    // The cast comes first so that the whole product is computed as size_t; n = 64 makes 262,144
    // samples.
    std::vector<float> out(static_cast<std::size_t>(n) * n * n);
    double ours_s = 0, theirs_s = 0, sink = 0;
    long rounds = 0;
#ifdef TOLVANE_HAVE_LIBNOISE
    noise::module::Perlin perlin;
    perlin.SetOctaveCount(octaves);
    perlin.SetFrequency(1.0 / 32);
    perlin.SetPersistence(0.5);
    perlin.SetLacunarity(2.0);
    perlin.SetNoiseQuality(noise::QUALITY_STD);
#endif
    for (auto _ : state) {
        auto t0 = Clock::now();
        // One call fills the whole grid, while libnoise below is asked for one point at a time, so
        // the speedup includes whatever the grid call saves by working in bulk.
        ours.grid_3d(0, 0, 0, n, n, n, out.data());
        ours_s += seconds_since(t0);
        // One sample read from the buffer feeds sink, which is handed to DoNotOptimize after the
        // loop, so the results count as used.
        sink += out[out.size() / 2];
#ifdef TOLVANE_HAVE_LIBNOISE
        t0 = Clock::now();
        double acc = 0;
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) acc += perlin.GetValue(x, y, z);
        theirs_s += seconds_since(t0);
        sink += acc;
#endif
        ++rounds;
    }
    benchmark::DoNotOptimize(sink);
    const double samples = double(n) * n * n * rounds;
    state.counters["octaves"] = octaves;
    state.counters["ours_ns_per_sample"] = ours_s / samples * 1e9;
#ifdef TOLVANE_HAVE_LIBNOISE
    state.counters["libnoise_ns_per_sample"] = theirs_s / samples * 1e9;
    state.counters["speedup_vs_libnoise"] = theirs_s / ours_s;
#else
    state.SetLabel("built without libnoise: no baseline");
#endif
}
BENCHMARK(BM_NoiseVsLibnoise)->Arg(1)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------------ a chunk

// A row of new chunks, each generated whole through the engine (storage
// looked up, terrain, light, hooks), beside the noise of the same chunks.
void BM_ChunkVsNoise(benchmark::State& state) {
    World w("biomes");
    if (!w.ok) {
        state.SkipWithError("the engine did not start");
        return;
    }
    const auto* gen = dynamic_cast<const engine::TerrainMapgen*>(w.e->mapgen());
    const int y = static_cast<int>(state.range(0));
    int next = 0;
    double chunk_s = 0, noise_s = 0;
    long chunks = 0;
    for (auto _ : state) {
        // Chunk x goes 0, 3, 6 and so on, so no position comes up twice; a repeated one could be
        // found in storage instead of being generated.
        const engine::ChunkPos c{next++ * 3, y, 7};
        auto t0 = Clock::now();
        gen->evaluate_noise(c);
        noise_s += seconds_since(t0);
        const engine::BlockPos b = engine::chunk_first_block(c);
        t0 = Clock::now();
        // Asking for the chunk's first block is enough to have the whole chunk generated, so this
        // single call is the full cost being measured.
        benchmark::DoNotOptimize(w.e->map().emerge_block(b));
        chunk_s += seconds_since(t0);
        ++chunks;
        // Unloading keeps finished chunks from piling up in memory. It falls outside chunk_s and
        // noise_s, and the pause keeps it out of the benchmark's own time too.
        state.PauseTiming();
        w.e->unload_unused_blocks(true);
        state.ResumeTiming();
    }
    state.counters["chunk_ms"] = chunk_s / chunks * 1e3;
    state.counters["noise_ms"] = noise_s / chunks * 1e3;
    state.counters["ratio_vs_noise"] = chunk_s / noise_s;
}
BENCHMARK(BM_ChunkVsNoise)->Arg(0)->Arg(-1)->Unit(benchmark::kMillisecond)->Iterations(bench::size(12, 2));

// ------------------------------------------------------------------ workers

void BM_EmergeThroughput(benchmark::State& state) {
    World w("biomes");
    if (!w.ok) {
        state.SkipWithError("the engine did not start");
        return;
    }
    const auto content = w.e->mapgen_content_ptr();
    const int per_round = static_cast<int>(bench::size(32, 4));
    // Times one batch of per_round chunks handed straight to a worker pool, without going through
    // the map. The thread count sets the chunk z (100 or 400) and the round sets y, so the two
    // pools work at equal heights but never on the same chunk.
    auto run = [&](int threads, int round) {
        // The pool is built before the clock starts, and the return value is computed before the
        // pool is destroyed, so neither starting nor joining threads is counted.
        engine::ChunkWorkers workers(threads);
        const auto t0 = Clock::now();
        for (int i = 0; i < per_round; ++i) workers.request({i, round, threads * 100}, *w.e->mapgen(), content);
        int done = 0;
        // take_finished may hand over several chunks or none, so the loop adds up sizes until the
        // batch is complete. The 200 µs sleep avoids spinning, at the price of noticing the last
        // chunk about that much late.
        while (done < per_round) {
            done += static_cast<int>(workers.take_finished().size());
            if (done < per_round) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return seconds_since(t0);
    };
    double one_s = 0, four_s = 0;
    int round = 0;
    for (auto _ : state) {
        one_s += run(1, round);
        four_s += run(4, round);
        ++round;
    }
    // After the loop round equals the number of rounds run, so 3 rounds of 32 chunks make 96
    // chunks over the summed seconds.
    state.counters["chunks_per_s_1"] = per_round * round / one_s;
    state.counters["chunks_per_s_4"] = per_round * round / four_s;
    state.counters["speedup_4_vs_1"] = one_s / four_s;
}
BENCHMARK(BM_EmergeThroughput)->Unit(benchmark::kMillisecond)->Iterations(bench::size(3, 1));

// ------------------------------------------------------------------ light

// Reads every node within a walking distance of `r` of p, as a light update
// reaching that far must at least.
long read_diamond(engine::Map& map, engine::NodePos p, int r) {
    long sum = 0;
    for (int z = -r; z <= r; ++z)
        for (int y = -r; y <= r; ++y)
            for (int x = -r; x <= r; ++x) {
                // Keeps the steps along the three axes within r in total: r = 1 visits 27
                // positions and reads 7, r = 13 reads 3,303.
                if (std::abs(x) + std::abs(y) + std::abs(z) > r) continue;
                auto n = map.get_node({p.x + x, p.y + y, p.z + z});
                if (n) sum += n->param1;
            }
    return sum;
}

// Times two light changes in a dark cave, a torch placed and removed and a shaft opened to the
// sky, each beside plain reads of the nodes around it. Each round puts the stone and air back as
// they were, so the rounds repeat the same work.
void BM_LightUpdate(benchmark::State& state) {
    World w("empty");
    if (!w.ok) {
        state.SkipWithError("the engine did not start");
        return;
    }
    engine::Engine& e = *w.e;
    // A closed cave of stone, 40 across, and a column of stone to dig.
    auto put = [&](int x, int y, int z, const char* name) { e.set_node({x, y, z}, {name, 0, 0}); };
    // Fills a solid block first, then hollows out y -20 to -1, which leaves walls and a floor one
    // node thick and a roof of 21 nodes, y 0 to 20.
    for (int y = 20; y >= -21; --y)
        for (int z = -21; z <= 21; ++z)
            for (int x = -21; x <= 21; ++x) put(x, y, z, "default:stone");
    for (int y = -20; y <= -1; ++y)
        for (int z = -20; z <= 20; ++z)
            for (int x = -20; x <= 20; ++x) put(x, y, z, "air");
    double torch_s = 0, torch_read_s = 0, shaft_s = 0, shaft_read_s = 0;
    long rounds = 0, sink = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        put(0, -10, 0, "default:torch");
        put(0, -10, 0, "air");
        torch_s += seconds_since(t0);
        t0 = Clock::now();
        // Read twice because the timed part above changes the light twice, once for placing the
        // torch and once for removing it.
        sink += read_diamond(e.map(), {0, -10, 0}, 13);
        sink += read_diamond(e.map(), {0, -10, 0}, 13);
        torch_read_s += seconds_since(t0);
        // A shaft from the cave's roof up through 21 nodes of stone: the last
        // node dug lets the sun down it and into the cave.
        state.PauseTiming();
        // Stops at y 19, so the node at y 20 still closes the shaft; digging these 20 nodes stays
        // out of shaft_s.
        for (int y = 0; y <= 19; ++y) put(15, y, 15, "air");
        state.ResumeTiming();
        t0 = Clock::now();
        put(15, 20, 15, "air");
        shaft_s += seconds_since(t0);
        t0 = Clock::now();
        // Stands for the light's path: a radius of 1 around each of the 41 nodes from the surface
        // to the cave floor, then a radius of 14 where the sunlight lands and spreads.
        for (int y = 20; y >= -20; --y) sink += read_diamond(e.map(), {15, y, 15}, 1);
        sink += read_diamond(e.map(), {15, -20, 15}, 14);
        shaft_read_s += seconds_since(t0);
        state.PauseTiming();
        // Refills all 21 nodes, or the next round would find the shaft already open and its last
        // dig would change nothing.
        for (int y = 20; y >= 0; --y) put(15, y, 15, "default:stone");
        state.ResumeTiming();
        ++rounds;
    }
    benchmark::DoNotOptimize(sink);
    state.counters["torch_us"] = torch_s / rounds * 1e6;
    state.counters["torch_ratio_vs_reading"] = torch_s / torch_read_s;
    state.counters["shaft_us"] = shaft_s / rounds * 1e6;
    state.counters["shaft_ratio_vs_reading"] = shaft_s / shaft_read_s;
}
BENCHMARK(BM_LightUpdate)->Unit(benchmark::kMillisecond)->Iterations(bench::size(20, 2));

// ------------------------------------------------------------------ a flood

void BM_Flood(benchmark::State& state) {
    double longest = 0, step_length = 0.05;
    long steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new world each round, so that the water always starts from a dry basin; building and
        // destroying it happen with the timer paused.
        auto world = std::make_unique<World>("empty");
        if (!world->ok) {
            state.SkipWithError("the engine did not start");
            return;
        }
        engine::Engine& e = *world->e;
        step_length = e.step_length();
        // A stone floor with a rim three nodes high at x or z of ±11, which holds the water within
        // -10 to 10 each way.
        for (int z = -11; z <= 11; ++z)
            for (int x = -11; x <= 11; ++x) {
                e.set_node({x, 0, z}, {"default:stone", 0, 0});
                if (std::abs(x) == 11 || std::abs(z) == 11)
                    for (int y = 1; y <= 3; ++y) e.set_node({x, y, z}, {"default:stone", 0, 0});
            }
        // Lets work left over from building the basin run off first, so that it does not show up
        // in the longest step.
        for (int i = 0; i < 20; ++i) e.step(step_length);
        state.ResumeTiming();
        e.set_node({0, 1, 0}, {"default:water_source", 0, 0});
        // Ends as soon as the liquid queue is empty after a step; 400 steps is the upper bound if
        // it never empties.
        for (int i = 0; i < 400; ++i) {
            const auto t0 = Clock::now();
            e.step(step_length);
            longest = std::max(longest, seconds_since(t0));
            ++steps;
            if (e.liquids().queued() == 0) break;
        }
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    state.counters["longest_step_ms"] = longest * 1e3;
    // longest is the worst single step of all rounds, not a mean: 5 ms against a step length of 50
    // ms would give 0.1.
    state.counters["share_of_step_length"] = longest / step_length;
    state.counters["steps"] = double(steps) / double(state.iterations());
}
BENCHMARK(BM_Flood)->Unit(benchmark::kMillisecond)->Iterations(bench::size(3, 1));

}  // namespace

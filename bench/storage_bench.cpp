// World storage: saving and loading many map blocks through WorldDatabase
// against bare SQLite statements doing the same with the same blobs, a
// game-thread step while a save round runs against one without, and a step
// while a player walks into stored ground with the blocks read on the game
// thread against read on the loader thread.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "builtin/game/core_game.h"
#include "engine/engine.h"
#include "engine/storage/block_codec.h"
#include "engine/storage/world_database.h"
#include "engine/storage/world_store.h"
#include "games/tolvane_game/game.h"

namespace {

using namespace tolvane;
using namespace engine::storage;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The calling thread's processor time: what a step costs the game thread,
// whatever else the shared machine runs meanwhile.
double thread_cpu_us() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

std::string fresh_dir(const char* tag) {
    auto dir = std::filesystem::temp_directory_path() /
               ("tolvane-bench-" + std::string(tag) + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

// Terrain-like blocks that differ a little from each other.
BlockData bench_block(int i) {
    BlockData b;
    for (int n = 0; n < kNodesPerBlock; ++n) {
        int y = (n / 16) % 16;
        int height = 4 + (i + n % 16) % 6;
        b.set_node(n, y < height - 1 ? "default:stone" : (y < height ? "default:dirt" : "air"),
                   y < height ? 0 : 15, static_cast<std::uint8_t>((n * 7 + i) % 4));
    }
    if (i % 10 == 0) b.meta[node_index(1, 8, 1)].fields["infotext"] = "Chest " + std::to_string(i);
    return b;
}

BlockPos bench_pos(int i) { return {i % 40 - 20, (i / 40) % 10 - 5, i / 400 - 12}; }

std::vector<std::string> bench_blobs(int count) {
    std::vector<std::string> blobs;
    for (int i = 0; i < count; ++i) blobs.push_back(encode_block(bench_block(i)));
    return blobs;
}

// The baseline: the same blobs, one table, one transaction, prepared
// statements, the same journal settings as the world database.
double bare_sqlite_seconds(const std::string& path, const std::vector<std::string>& blobs) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                     "CREATE TABLE blocks (x INTEGER, y INTEGER, z INTEGER, data BLOB, PRIMARY KEY (x, y, z))",
                 nullptr, nullptr, nullptr);
    auto start = Clock::now();
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO blocks VALUES (?1, ?2, ?3, ?4)", -1, &ins, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        BlockPos p = bench_pos(static_cast<int>(i));
        sqlite3_bind_int(ins, 1, p.x);
        sqlite3_bind_int(ins, 2, p.y);
        sqlite3_bind_int(ins, 3, p.z);
        sqlite3_bind_blob(ins, 4, blobs[i].data(), static_cast<int>(blobs[i].size()), SQLITE_STATIC);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(ins);
    sqlite3_stmt* sel = nullptr;
    sqlite3_prepare_v2(db, "SELECT data FROM blocks WHERE x = ?1 AND y = ?2 AND z = ?3", -1, &sel, nullptr);
    std::size_t total = 0;
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        BlockPos p = bench_pos(static_cast<int>(i));
        sqlite3_bind_int(sel, 1, p.x);
        sqlite3_bind_int(sel, 2, p.y);
        sqlite3_bind_int(sel, 3, p.z);
        if (sqlite3_step(sel) == SQLITE_ROW)
            total += std::string(static_cast<const char*>(sqlite3_column_blob(sel, 0)),
                                 static_cast<std::size_t>(sqlite3_column_bytes(sel, 0))).size();
        sqlite3_reset(sel);
    }
    sqlite3_finalize(sel);
    double s = seconds_since(start);
    benchmark::DoNotOptimize(total);
    sqlite3_close(db);
    return s;
}

// Saving 10,000 blocks in one round and loading each back, through the
// storage interface, beside the bare statements.
void BM_StorageSaveLoadBlocks(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::vector<std::string> blobs = bench_blobs(count);
    double ours = 0, bare = 0;
    int rounds = 0;
    for (auto _ : state) {
        std::string dir = fresh_dir("save");
        auto db = open_database({"sqlite3", dir + "/map.sqlite", ""});
        if (!db) {
            state.SkipWithError(db.error().message.c_str());
            return;
        }
        WriteBatch batch;
        for (int i = 0; i < count; ++i) batch.blocks.emplace_back(bench_pos(i), blobs[static_cast<std::size_t>(i)]);
        auto start = Clock::now();
        if (auto written = db.value()->write(batch); !written) {
            state.SkipWithError(written.error().message.c_str());
            return;
        }
        std::size_t total = 0;
        for (int i = 0; i < count; ++i) total += db.value()->load_block(bench_pos(i)).value()->size();
        ours += seconds_since(start);
        benchmark::DoNotOptimize(total);
        db.value().reset();
        state.PauseTiming();
        bare += bare_sqlite_seconds(dir + "/bare.sqlite", blobs);
        std::filesystem::remove_all(dir);
        state.ResumeTiming();
        ++rounds;
    }
    state.counters["ratio_to_bare_sqlite"] = ours / bare;
    state.counters["ours_ms"] = 1000 * ours / rounds;
    state.counters["bare_sqlite_ms"] = 1000 * bare / rounds;
}
BENCHMARK(BM_StorageSaveLoadBlocks)->Arg(bench::size(10000, 1000))->Unit(benchmark::kMillisecond)->Iterations(2);

// Encoding cost per block (done on the save thread, not in the step).
void BM_BlockEncode(benchmark::State& state) {
    BlockData b = bench_block(7);
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string blob = encode_block(b);
        bytes = blob.size();
        benchmark::DoNotOptimize(blob);
    }
    state.counters["blob_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BlockEncode);

void BM_BlockDecode(benchmark::State& state) {
    std::string blob = encode_block(bench_block(7));
    for (auto _ : state) benchmark::DoNotOptimize(decode_block(blob));
}
BENCHMARK(BM_BlockDecode);

// A stand-in for a server step's map work: reading every node of 64 blocks.
std::size_t step_work(const std::vector<BlockData>& blocks) {
    std::size_t solid = 0;
    for (const auto& b : blocks)
        for (int i = 0; i < kNodesPerBlock; ++i) solid += b.content[static_cast<std::size_t>(i)] != 0;
    return solid;
}

// Steps while the save thread writes a round of 10,000 blocks, beside steps
// without a save. The game thread's own part of the save (handing the
// round over) counts in the first step.
void BM_StepDuringSave(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<BlockData> active;
    for (int i = 0; i < 64; ++i) active.push_back(bench_block(i));
    double quiet = 0, busy = 0;
    long quiet_steps = 0, busy_steps = 0;
    for (auto _ : state) {
        std::string dir = fresh_dir("step");
        auto store = WorldStore::open(dir, nullptr);
        if (!store) {
            state.SkipWithError(store.error().message.c_str());
            return;
        }
        auto start = Clock::now();
        for (int s = 0; s < 200; ++s) benchmark::DoNotOptimize(step_work(active));
        quiet += seconds_since(start);
        quiet_steps += 200;

        for (int i = 0; i < count; ++i) store.value()->save_block(bench_pos(i), bench_block(i % 64));
        start = Clock::now();
        store.value()->save_round();
        // Step for as long as the round is being written.
        int s = 0;
        do {
            benchmark::DoNotOptimize(step_work(active));
            ++s;
        } while (store.value()->saving());
        busy += seconds_since(start);
        busy_steps += s;
        if (auto saved = store.value()->save_and_wait(); !saved) {
            state.SkipWithError(saved.error().message.c_str());
            return;
        }
        store.value().reset();
        std::filesystem::remove_all(dir);
    }
    state.counters["step_ratio_during_save"] = (busy / busy_steps) / (quiet / quiet_steps);
    state.counters["steps_during_save"] = static_cast<double>(busy_steps) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StepDuringSave)->Arg(bench::size(10000, 1000))->Unit(benchmark::kMillisecond)->Iterations(2);

// A real server step (every game package loaded) while the save thread
// writes a round in which `count` loaded blocks changed, beside steps with
// nothing to save. The game thread's part of the save, copying the changed
// blocks for the save thread, is reported on its own (handover_ms).
void BM_EngineStepDuringSave(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string dir = fresh_dir("engine-step");
    engine::EngineOptions eo;
    eo.make_game = tolvane::make_core_game;
    eo.world_dir = dir;
    eo.packages = tolvane_game_packages();
    // Saves and unloading only when the benchmark asks (the longest
    // intervals the settings take).
    eo.settings = {{"mg_name", "flat"},
                   {"server_map_save_interval", "3600"},
                   {"server_unload_unused_data_timeout", "86400"}};
    eo.log_to_stderr = false;
    eo.random_seed = 1;
    auto e = std::make_unique<engine::Engine>(std::move(eo));
    if (auto st = e->start(); !st.ok()) {
        state.SkipWithError(st.error().message.c_str());
        return;
    }
    const double dt = e->step_length();
    std::vector<engine::NodePos> spots;
    for (int i = 0; i < count; ++i) {
        const BlockPos b = bench_pos(i);
        spots.push_back({b.x * 16 + 3, b.y * 16 + 3, b.z * 16 + 3});
        e->get_node(spots.back().to_pos());   // loads (generates) the block
    }
    e->save_world();
    for (int i = 0; i < 20; ++i) e->step(dt);
    const engine::content_t stone = e->items().id_of("default:stone");
    double quiet = 0, busy = 0, handover = 0;
    long quiet_steps = 0, busy_steps = 0;
    std::uint8_t flip = 0;
    for (auto _ : state) {
        ++flip;
        for (const auto& p : spots) e->map().set_node(p, engine::MapNode{stone, 0, flip});
        auto start = Clock::now();
        for (int s = 0; s < 20; ++s) e->step(dt);
        quiet += seconds_since(start);
        quiet_steps += 20;

        start = Clock::now();
        e->world_store()->save_round();
        handover += seconds_since(start);
        start = Clock::now();
        int s = 0;
        do {
            e->step(dt);
            ++s;
        } while (e->world_store()->saving());
        busy += seconds_since(start);
        busy_steps += s;
        if (auto saved = e->world_store()->save_and_wait(); !saved) {
            state.SkipWithError(saved.error().message.c_str());
            break;
        }
    }
    state.counters["step_ratio_during_save"] = (busy / busy_steps) / (quiet / quiet_steps);
    state.counters["steps_during_save"] = static_cast<double>(busy_steps) / static_cast<double>(state.iterations());
    state.counters["step_us"] = 1e6 * quiet / quiet_steps;
    state.counters["handover_ms"] = 1000 * handover / static_cast<double>(state.iterations());
    state.counters["handover_us_per_block"] = 1e6 * handover / static_cast<double>(state.iterations()) / count;
    e.reset();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_EngineStepDuringSave)->Arg(bench::size(2000, 200))->Unit(benchmark::kMillisecond)->Iterations(3);

// Server steps while a player walks (a node a step) into ground the
// database holds, with a client's view around it asked for each step as the
// block streamer does: every block read and decoded on the game thread when
// first needed ("storage_load_thread" false, the old way) beside the
// loader thread reading them ahead. The same stored world for both; the game
// thread's processor time per step, and the blocks it read, are counted.
void BM_StepWalkingIntoStoredGround(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));   // blocks walked
    constexpr int kView = 3;                                 // blocks around the player a client is sent
    const std::string dir = fresh_dir("walk");
    {
        auto store = WorldStore::open(dir, nullptr);
        if (!store) {
            state.SkipWithError(store.error().message.c_str());
            return;
        }
        int i = 0;
        for (int x = -kView - 1; x <= length + kView + 1; ++x)
            for (int y = -kView; y <= kView; ++y)
                for (int z = -kView - 1; z <= kView + 1; ++z) store.value()->save_block({x, y, z}, bench_block(i++ % 64));
        if (auto saved = store.value()->save_and_wait(); !saved) {
            state.SkipWithError(saved.error().message.c_str());
            return;
        }
    }
    struct Walk {
        double mean_us = 0, p95_us = 0, worst_us = 0;
        std::uint64_t game_thread_reads = 0;
    };
    auto walk = [&](bool load_thread) -> Walk {
        engine::EngineOptions eo;
        eo.make_game = tolvane::make_core_game;
        eo.world_dir = dir;
        eo.packages = tolvane_game_packages();
        eo.settings = {{"mg_name", "flat"},
                       {"server_map_save_interval", "3600"},
                       {"server_unload_unused_data_timeout", "86400"},
                       {"storage_load_thread", load_thread ? "true" : "false"}};
        eo.log_to_stderr = false;
        eo.random_seed = 1;
        auto e = std::make_unique<engine::Engine>(std::move(eo));
        Walk w;
        if (auto st = e->start(); !st.ok()) return w;
        const double dt = e->step_length();
        auto walker = e->connect_player("walker").player;
        if (!walker) return w;
        auto view = [&](double x) {
            const engine::BlockPos c = engine::block_of(Pos{x, 2, 3});
            for (int dz = -kView; dz <= kView; ++dz)
                for (int dy = -kView; dy <= kView; ++dy)
                    for (int dx = -kView; dx <= kView; ++dx)
                        benchmark::DoNotOptimize(e->block_for_client({c.x + dx, c.y + dy, c.z + dz}));
        };
        // Settled at the start: the view around the first spot is loaded.
        walker->set_pos({0, 2, 3});
        for (int i = 0; i < 20; ++i) {
            e->world_store()->wait_for_loader();
            e->step(dt);
            view(0);
        }
        const auto reads = e->world_store()->blocks_read_here();
        std::vector<double> steps;
        for (int x = 0; x < length * 16; ++x) {
            walker->set_pos({static_cast<double>(x), 2, 3});
            const double start = thread_cpu_us();
            e->step(dt);
            view(x);
            steps.push_back(thread_cpu_us() - start);
        }
        w.game_thread_reads = e->world_store()->blocks_read_here() - reads;
        e->shutdown();
        std::sort(steps.begin(), steps.end());
        for (double s : steps) w.mean_us += s / static_cast<double>(steps.size());
        w.p95_us = steps[steps.size() * 95 / 100];
        w.worst_us = steps.back();
        return w;
    };
    Walk before, after;
    for (auto _ : state) {
        // Each way twice, alternating, the better of each kept: the machine is shared.
        for (int round = 0; round < 2; ++round) {
            const Walk b = walk(false), a = walk(true);
            if (round == 0 || b.mean_us < before.mean_us) before = b;
            if (round == 0 || a.mean_us < after.mean_us) after = a;
        }
    }
    state.counters["game_thread_step_us"] = before.mean_us;
    state.counters["loader_thread_step_us"] = after.mean_us;
    state.counters["step_ratio"] = after.mean_us / before.mean_us;
    state.counters["game_thread_p95_us"] = before.p95_us;
    state.counters["loader_thread_p95_us"] = after.p95_us;
    state.counters["game_thread_worst_us"] = before.worst_us;
    state.counters["loader_thread_worst_us"] = after.worst_us;
    state.counters["game_thread_reads_before"] = static_cast<double>(before.game_thread_reads);
    state.counters["game_thread_reads_after"] = static_cast<double>(after.game_thread_reads);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_StepWalkingIntoStoredGround)->Arg(bench::size(40, 3))->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

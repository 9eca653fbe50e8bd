// The base world's own changes (block modifiers), each beside a baseline:
// - one pass of every modifier of the game (the base world's and the
//   flowers' among them, with their real actions) over thousands of active
//   blocks of generated terrain, against a raw scan of the same node arrays
//   counting the same content ids;
// - leaf decay after 100 trees of the generator's apple-tree schematic are
//   felled at once: the searches of each server step against its budget, the
//   longest step against the step length, and the time the crowns take
//   against the time the chances and the budget predict.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/bench_support.h"
#include "bench/bench_world.h"
#include "builtin/game/core.h"
#include "builtin/game/core_game.h"
#include "engine/abm.h"
#include "engine/engine.h"
#include "engine/mapgen/schematic.h"
#include "games/tolvane_game/game.h"
#include "games/tolvane_game/mods/default/default.h"

namespace {

using Clock = std::chrono::steady_clock;

// A started engine with every game package, removed afterwards.
class World : public bench::GameWorld {
public:
    explicit World(const std::string& mapgen)
        : GameWorld([&] { bench::WorldSetup s; s.settings = {{"mg_name", mapgen}, {"emerge_threads", "0"}, {"fixed_map_seed", "3"}}; s.random_seed = 3; return s; }()) {
        if (ok()) e().set_timeofday(0.5);
    }
    tolvane::Core& core() { return tolvane::core_of(e().game()); }
    tolvane::DefaultApi& api() { return *core().api<tolvane::DefaultApi>(); }
};

// Every content id some registered modifier names (the raw scan's table).
std::vector<char> wanted_ids(World& w) {
    std::vector<char> wanted(w.e().items().id_count(), 0);
    for (const auto& abm : w.core().registered_abms)
        for (const auto& name : abm.nodenames)
            for (std::size_t id = 0; id < wanted.size(); ++id) {
                const auto c = static_cast<engine::content_t>(id);
                if (name.rfind("group:", 0) == 0) {
                    const tolvane::ItemDef* def = w.e().items().node_def(c);
                    if (def && def->group(name.substr(6)) > 0) wanted[id] = 1;
                } else if (w.e().items().name_of(c) == w.e().items().resolve_alias(name)) {
                    wanted[id] = 1;
                }
            }
    return wanted;
}

void BM_WorldModifiersOnGeneratedTerrainVsRawScan(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));   // side x side columns of 8 blocks
    World w("biomes");
    if (!w.ok()) {
        state.SkipWithError("engine did not start");
        return;
    }
    engine::Engine& e = w.e();
    std::vector<engine::BlockPos> blocks;
    for (int y = -3; y < 5; ++y)
        for (int z = 0; z < side; ++z)
            for (int x = 0; x < side; ++x)
                if (engine::MapBlock* b = e.map().emerge_block({x, y, z})) blocks.push_back(b->pos());
    engine::AbmRunner runner(e.map(), e.items());
    runner.set_modifiers(&w.core().registered_abms);
    const std::vector<char> wanted = wanted_ids(w);

    double ours_ns = 0, raw_ns = 0;
    std::size_t matches = 0, passes = 0, actions = 0;
    for (auto _ : state) {
        // One server step's share of leaf searches, as the step hook gives it.
        w.api().leafdecay_trunk_find_allow_accumulator = 250;
        auto t0 = Clock::now();
        actions += runner.run_all_once(blocks);
        auto t1 = Clock::now();
        const std::size_t found = bench::count_wanted_nodes(e.map(), blocks, wanted);
        benchmark::DoNotOptimize(found);
        auto t2 = Clock::now();
        ours_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        raw_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
        matches += found;
        ++passes;
    }
    state.counters["blocks"] = static_cast<double>(blocks.size());
    state.counters["modifiers"] = static_cast<double>(w.core().registered_abms.size());
    state.counters["us_per_pass"] = ours_ns / passes / 1000;
    state.counters["raw_scan_us_per_pass"] = raw_ns / passes / 1000;
    state.counters["ratio_vs_raw_scan"] = ours_ns / raw_ns;
    state.counters["matching_nodes"] = static_cast<double>(matches) / passes;
    state.counters["actions_per_pass"] = static_cast<double>(actions) / passes;
}
// 25 x 25 x 8 = 5,000 blocks; 5 x 5 x 8 in a quick run.
BENCHMARK(BM_WorldModifiersOnGeneratedTerrainVsRawScan)
    ->Arg(bench::size(25, 5))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::size(10, 1));

// Places the apple tree as the map generator's decoration does: each cell
// by its chance, "force" cells over anything, the others only into air.
int place_tree(engine::Engine& e, const engine::Schematic& s, tolvane::Pos at, std::mt19937& rng) {
    int leaves = 0;
    for (int z = 0; z < s.size_z; ++z)
        for (int y = 0; y < s.size_y; ++y)
            for (int x = 0; x < s.size_x; ++x) {
                const engine::Schematic::Key& k = s.at(x, y, z);
                if (k.node.empty() || (k.chance < 255 && static_cast<int>(rng() % 255) >= k.chance)) continue;
                const tolvane::Pos p{at.x + x - s.size_x / 2, at.y + y, at.z + z - s.size_z / 2};
                if (!k.force && e.get_node(p).name != "air") continue;
                e.set_node(p, tolvane::Node{k.node, 0, k.param2});
                leaves += k.node != "default:tree";
            }
    return leaves;
}

void BM_LeafDecayAfterFelling100Trees(benchmark::State& state) {
    const int per_row = static_cast<int>(state.range(0));   // per_row x per_row trees
    constexpr double kStep = 0.05;
    constexpr int kBudget = 250;   // floor(0.05 x 5000)
    for (auto _ : state) {
        state.PauseTiming();
        World w("empty");
        if (!w.ok()) {
            state.SkipWithError("engine did not start");
            return;
        }
        engine::Engine& e = w.e();
        std::string error;
        const auto dir = w.e().get_modpath("default").value_or("games/tolvane_game/mods/default");
        const auto tree = engine::load_schematic(std::filesystem::path(dir) / "schematics" / "apple_tree.schematic", &error);
        if (!tree) {
            state.SkipWithError(("no tree schematic: " + error).c_str());
            return;
        }
        const int spacing = 7, extent = per_row * spacing;
        for (int x = -4; x < extent + 4; ++x)
            for (int z = -4; z < extent + 4; ++z) e.set_node(tolvane::Pos{double(x), 0, double(z)}, {"default:stone"});
        std::mt19937 rng(11);
        int leaves = 0;
        for (int i = 0; i < per_row; ++i)
            for (int j = 0; j < per_row; ++j)
                leaves += place_tree(e, *tree, {double(i * spacing), 1, double(j * spacing)}, rng);
        auto player = e.connect_player("forester").player;
        if (!player) {
            state.SkipWithError("no player");
            return;
        }
        player->set_pos({extent / 2.0, 8, extent / 2.0});
        e.step(kStep);
        // The crowns are held; now every trunk goes at once.
        for (int i = 0; i < per_row; ++i)
            for (int j = 0; j < per_row; ++j)
                for (int y = 1; y <= 6; ++y) {
                    const tolvane::Pos p{double(i * spacing), double(y), double(j * spacing)};
                    if (e.get_node(p).name == "default:tree") e.remove_node(p);
                }
        auto remaining = [&] {
            int n = 0;
            for (int x = -3; x < extent + 3; ++x)
                for (int y = 1; y <= 8; ++y)
                    for (int z = -3; z < extent + 3; ++z) {
                        const std::string name = e.get_node(tolvane::Pos{double(x), double(y), double(z)}).name;
                        n += name == "default:leaves" || name == "default:apple";
                    }
            return n;
        };
        state.ResumeTiming();

        int steps = 0, most_searches = 0;
        double longest_ms = 0;
        const int limit = static_cast<int>(3600 / kStep);
        int left = leaves;
        while (left > 0 && steps < limit) {
            const auto t0 = Clock::now();
            e.step(kStep);
            longest_ms = std::max(longest_ms, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            most_searches = std::max(most_searches, kBudget - w.api().leafdecay_trunk_find_allow_accumulator);
            ++steps;
            if (steps % 40 == 0) {   // once a pass of the rule
                state.PauseTiming();
                left = remaining();
                state.ResumeTiming();
            }
        }
        // The prediction from the chances: a pass every 2 s picks an exposed
        // leaf 1 time in 5, so the last of N exposed leaves goes after about
        // ln(N / ln 2) / ln(5 / 4) passes (the median of the largest of N
        // waits); the crown is 3 leaves deep, and each inner layer is exposed
        // only when the one outside it has gone, about 5 passes later. The
        // budget alone would need N / 250 passes; the larger bound counts.
        const double chance_passes = std::log(leaves / std::log(2.0)) / std::log(5.0 / 4.0) + 5.0 * 2;
        const double budget_passes = std::ceil(double(leaves) / kBudget);
        const double predicted_s = 2.0 * std::max(chance_passes, budget_passes);
        state.counters["trees"] = per_row * per_row;
        state.counters["leaves"] = leaves;
        state.counters["leaves_left"] = left;
        state.counters["crowns_gone_s"] = steps * kStep;
        state.counters["predicted_s"] = predicted_s;
        state.counters["ratio_vs_prediction"] = steps * kStep / predicted_s;
        state.counters["most_searches_in_a_step"] = most_searches;
        state.counters["budget_per_step"] = kBudget;
        state.counters["longest_step_ms"] = longest_ms;
        state.counters["longest_step_vs_length"] = longest_ms / (kStep * 1000);
    }
}
// 10 x 10 = 100 trees; 3 x 3 in a quick run.
BENCHMARK(BM_LeafDecayAfterFelling100Trees)
    ->Arg(bench::size(10, 3))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

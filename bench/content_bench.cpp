// The base world's periodic work and crafting, each beside a baseline run in
// the same process:
// - one pass of the active-block-modifier runner over many active blocks
//   with the game's modifiers, against a raw scan of the same node arrays
//   counting the same content ids;
// - a crafting lookup of a full 3 x 3 grid among every registered recipe,
//   against one hash-map lookup keyed by the grid's content;
// - a node read by name (get_node) against a read by content id (get_raw_node).

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bench/bench_support.h"
#include "bench/bench_world.h"
#include "builtin/game/core_game.h"
#include "builtin/game/core.h"
#include "engine/abm.h"
#include "engine/engine.h"
#include "games/tolvane_game/game.h"

namespace {

using Clock = std::chrono::steady_clock;

// A started engine with every game package on an empty map, removed afterwards.
class ContentWorld : public bench::GameWorld {
public:
    explicit ContentWorld(std::vector<tolvane::PackageInfo> extra = {})
        : GameWorld([&] { bench::WorldSetup s; s.extra = std::move(extra); s.random_seed = 3; return s; }()) {}
};

// Stand-ins shaped like the base world's plant, lava and leaf rules (names,
// neighbours, chances), so the pass weighs a realistic set of modifiers; their
// actions only count.
tolvane::PackageInfo stand_in_modifiers(long* calls) {
    return {"bench_modifiers", {"default"}, {}, [calls](tolvane::Core& core) {
                auto add = [&](std::vector<std::string> names, std::vector<std::string> neighbors, int chance) {
                    tolvane::AbmDef a;
                    a.nodenames = std::move(names);
                    a.neighbors = std::move(neighbors);
                    a.interval = 1;
                    a.chance = chance;
                    a.action = [calls](tolvane::Pos, const tolvane::Node&, int, int) { ++*calls; };
                    core.register_abm(std::move(a));
                };
                add({"default:dirt"}, {"air"}, 200);
                add({"default:dirt_with_grass"}, {"default:snow"}, 50);
                add({"default:lava_source", "default:lava_flowing"}, {"group:water"}, 1);
                add({"group:leafdecay"}, {"air"}, 20);
                add({"default:papyrus", "default:cactus"}, {"group:sand"}, 50);
            }};
}

// Terrain layers for block row y: stone deep down, dirt with a grass top and
// some trees at the surface, air above.
void fill_block(engine::Engine& e, engine::MapBlock& b, int block_y, int k) {
    engine::ItemRegistry& ids = e.items();
    const engine::MapNode stone{ids.id_of("default:stone")}, dirt{ids.id_of("default:dirt")},
        grass{ids.id_of("default:dirt_with_grass")}, air{ids.id_of("air")}, leaves{ids.id_of("default:leaves")},
        tree{ids.id_of("default:tree")}, water{ids.id_of("default:water_source")};
    for (int i = 0; i < engine::NODES_PER_BLOCK; ++i) {
        const engine::NodePos l = engine::index_to_local(i);
        const int y = block_y * engine::kBlockSize + l.y;
        engine::MapNode n = air;
        if (y < -8) n = stone;
        else if (y < -1) n = dirt;
        else if (y == -1) n = (l.x + l.z) % 11 == 0 ? water : grass;
        else if (y < 6 && l.x % 8 == 3 && l.z % 8 == 3) n = tree;
        else if (y >= 4 && y < 8 && l.x % 8 >= 2 && l.x % 8 <= 4 && l.z % 8 >= 2 && l.z % 8 <= 4) n = leaves;
        b.set(i, n);
    }
    if (k % 8 == 0) b.set(engine::NODES_PER_BLOCK / 2, engine::MapNode{ids.id_of("default:furnace")});
}

void BM_AbmPassVsRawScan(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));   // side x side x side blocks
    long calls = 0;
    ContentWorld w({stand_in_modifiers(&calls)});
    if (!w.ok()) {
        state.SkipWithError("engine did not start");
        return;
    }
    engine::Engine& e = w.e();
    std::vector<engine::BlockPos> blocks;
    int k = 0;
    for (int y = -side / 2; y < side - side / 2; ++y)
        for (int z = 0; z < side; ++z)
            for (int x = 0; x < side; ++x) {
                engine::MapBlock* b = e.map().emerge_block({x, y, z});
                if (!b) continue;
                fill_block(e, *b, y, k++);
                blocks.push_back(b->pos());
            }
    // The stand-ins take the place of the base world's and the flowers' own
    // rules here, so this pass weighs what it always did; the real rules on
    // generated terrain are bench/world_bench.cpp's.
    std::vector<tolvane::AbmDef> modifiers;
    for (const auto& abm : tolvane::core_of(e.game()).registered_abms) {
        const bool world_rule = abm.site && (abm.site->package == "flowers" ||
                                             abm.site->callback.find("abms.cpp") != std::string::npos);
        if (!world_rule) modifiers.push_back(abm);
    }
    engine::AbmRunner runner(e.map(), e.items());
    runner.set_modifiers(&modifiers);

    // The raw scan's table: every content id some modifier names.
    std::vector<char> wanted(e.items().id_count(), 0);
    for (const auto& abm : modifiers)
        for (const auto& name : abm.nodenames)
            for (std::size_t id = 0; id < wanted.size(); ++id) {
                const auto c = static_cast<engine::content_t>(id);
                if (name.rfind("group:", 0) == 0) {
                    const tolvane::ItemDef* def = e.items().node_def(c);
                    if (def && def->group(name.substr(6)) > 0) wanted[id] = 1;
                } else if (e.items().name_of(c) == name) {
                    wanted[id] = 1;
                }
            }

    double ours_ns = 0, raw_ns = 0;
    std::size_t matches = 0, passes = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(runner.run_all_once(blocks));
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
    state.counters["modifiers"] = static_cast<double>(modifiers.size());
    state.counters["us_per_pass"] = ours_ns / passes / 1000;
    state.counters["raw_scan_us_per_pass"] = raw_ns / passes / 1000;
    state.counters["ratio_vs_raw_scan"] = ours_ns / raw_ns;
    state.counters["matching_nodes"] = static_cast<double>(matches) / passes;
    state.counters["actions_per_pass"] = static_cast<double>(calls) / passes;
}
// 10 x 10 x 10 = 1,000 blocks; 4 x 4 x 4 in a quick run.
BENCHMARK(BM_AbmPassVsRawScan)->Arg(bench::size(10, 4))->Unit(benchmark::kMillisecond);

// A full grid that matches a recipe with group ingredients (the locked chest:
// planks of any kind around a steel ingot), looked up among every recipe.
void BM_CraftLookupVsHashLookup(benchmark::State& state) {
    ContentWorld w;
    if (!w.ok()) {
        state.SkipWithError("engine did not start");
        return;
    }
    engine::Engine& e = w.e();
    std::vector<tolvane::ItemStack> grid;
    const char* cells[9] = {"default:wood", "default:pine_wood",   "default:wood",
                            "default:wood", "default:steel_ingot", "default:junglewood",
                            "default:wood", "default:wood",        "default:acacia_wood"};
    std::string key;
    for (const char* c : cells) {
        grid.emplace_back(c, 1);
        key += c;
        key += '|';
    }
    // The baseline: one map keyed by grid text, as large as the recipe list.
    std::unordered_map<std::string, std::string> table;
    for (std::size_t i = 0; i < e.crafts().size(); ++i) table[key + std::to_string(i)] = "x";
    table[key] = "default:chest_locked";

    const bool matches = e.get_craft_result("normal", 3, grid).item.name == "default:chest_locked";
    double ours_ns = 0, check_ns = 0, base_ns = 0;
    std::size_t n = 0;
    constexpr int kBatch = 16;   // timed in batches, so the clock's own cost stays small
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            auto r = e.get_craft_result("normal", 3, grid);
            benchmark::DoNotOptimize(r.item.count);
        }
        auto t1 = Clock::now();
        for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(e.crafts().has_normal_recipe(3, grid));
        auto t2 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            auto it = table.find(key);
            benchmark::DoNotOptimize(it);
        }
        auto t3 = Clock::now();
        ours_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        check_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
        base_ns += std::chrono::duration<double, std::nano>(t3 - t2).count();
        n += kBatch;
    }
    state.counters["recipes"] = static_cast<double>(e.crafts().size());
    state.counters["matches"] = matches ? 1 : 0;
    state.counters["ns_per_craft_result"] = ours_ns / n;
    state.counters["ns_per_match_check"] = check_ns / n;
    state.counters["hash_lookup_ns"] = base_ns / n;
    state.counters["ratio_result_vs_hash"] = ours_ns / base_ns;
    state.counters["ratio_match_vs_hash"] = check_ns / base_ns;
}
BENCHMARK(BM_CraftLookupVsHashLookup)->Iterations(bench::size(20000, 20));

// Reading nodes by name against reading them by content id: 16^3 nodes of
// five kinds, each read once through get_node (and its name compared, as
// rules do) and once through get_raw_node (its id compared).
void BM_GetNodeVsRawNode(benchmark::State& state) {
    ContentWorld w;
    if (!w.ok()) {
        state.SkipWithError("engine did not start");
        return;
    }
    engine::Engine& e = w.e();
    const char* kinds[5] = {"default:stone", "default:dirt_with_grass", "air", "default:desert_stone",
                            "default:stone_with_coal"};
    constexpr int kSide = 16;
    for (int z = 0; z < kSide; ++z)
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) e.set_node({x, y, z}, tolvane::Node{kinds[(x + y * 3 + z * 7) % 5], 0, 0});
    const auto stone = e.content_id("default:stone");
    if (!stone) {
        state.SkipWithError("no stone");
        return;
    }
    double node_ns = 0, raw_ns = 0;
    std::size_t n = 0, named = 0, raw = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int z = 0; z < kSide; ++z)
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x) {
                    const tolvane::Node node = e.get_node({x, y, z});
                    named += node.name == "default:stone";
                    benchmark::DoNotOptimize(node.param2);
                }
        auto t1 = Clock::now();
        for (int z = 0; z < kSide; ++z)
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x) {
                    const auto node = e.get_raw_node({x, y, z});
                    raw += node && node->content == *stone;
                    benchmark::DoNotOptimize(node);
                }
        auto t2 = Clock::now();
        node_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        raw_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
        n += kSide * kSide * kSide;
    }
    state.counters["same_answers"] = named == raw ? 1 : 0;
    state.counters["ns_per_get_node"] = node_ns / n;
    state.counters["ns_per_get_raw_node"] = raw_ns / n;
    state.counters["ratio_node_vs_raw"] = node_ns / raw_ns;
}
BENCHMARK(BM_GetNodeVsRawNode)->Iterations(bench::size(200, 2));

}  // namespace

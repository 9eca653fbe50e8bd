// Weapons and fire, each beside a baseline run in the same process:
// - a forest fire: 10,000 wooden nodes in active blocks with flames
//   spreading through them; every server step against the step length, and
//   one pass of the fire package's modifiers against a raw scan of the same
//   node arrays counting the same contents (in a forest left dark and in
//   one lit first);
// - 200 arrows in flight: the server steps that move them and run their hit
//   tests, against a plain loop integrating the same motion and reading the
//   node under every arrow.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/bench_support.h"
#include "bench/bench_world.h"
#include "builtin/game/core.h"
#include "builtin/game/core_game.h"
#include "engine/abm.h"
#include "engine/engine.h"
#include "engine/map/lighting.h"
#include "engine/map/map_block.h"
#include "games/tolvane_game/game.h"

namespace {

using Clock = std::chrono::steady_clock;
using tolvane::Pos;

double ns_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::nano>(b - a).count();
}

// A started engine with every game package on an empty map, removed afterwards.
class FireWorld : public bench::GameWorld {
public:
    explicit FireWorld(const char*) : GameWorld([&] { bench::WorldSetup s; s.random_seed = 5; return s; }()) {}
};

constexpr int kForest = 100;   // 100 x 100 wooden nodes at y 0

// The forest: wood at y 0, a flame above every tenth node in both directions
// at y 1, air elsewhere; written straight into the blocks.
void plant_forest(engine::Engine& e, const std::vector<engine::BlockPos>& blocks) {
    const engine::MapNode wood{e.items().id_of("default:wood")}, air{e.items().id_of("air")},
        flame{e.items().id_of("fire:basic_flame")};
    for (const auto& bp : blocks) {
        engine::MapBlock* b = e.map().get_block(bp);
        if (!b) continue;
        for (int i = 0; i < engine::NODES_PER_BLOCK; ++i) {
            const engine::NodePos l = engine::index_to_local(i);
            const int x = bp.x * engine::kBlockSize + l.x, y = bp.y * engine::kBlockSize + l.y,
                      z = bp.z * engine::kBlockSize + l.z;
            const bool inside = x >= 0 && x < kForest && z >= 0 && z < kForest;
            engine::MapNode n = air;
            if (inside && y == 0) n = wood;
            else if (inside && y == 1 && x % 10 == 5 && z % 10 == 5) n = flame;
            b->set(i, n);
        }
    }
}

// The planted forest lit as a world that had stood there would be: sunlight
// above it, the planted flames' light around them.
void light_forest(engine::Engine& e) {
    engine::lighting::light_box(e.map(), engine::first_node({0, -1, 0}), engine::last_node({6, 0, 6}), {});
}

std::vector<engine::BlockPos> forest_blocks(engine::Engine& e) {
    std::vector<engine::BlockPos> blocks;
    for (int bz = 0; bz < 7; ++bz)
        for (int by = -1; by <= 0; ++by)
            for (int bx = 0; bx < 7; ++bx)
                if (engine::MapBlock* b = e.map().emerge_block({bx, by, bz})) blocks.push_back(b->pos());
    return blocks;
}

void BM_ForestFireStepVsStepLength(benchmark::State& state) {
    FireWorld w("steps");
    if (!w.ok()) {
        state.SkipWithError("engine did not start");
        return;
    }
    engine::Engine& e = w.e();
    const auto blocks = forest_blocks(e);
    plant_forest(e, blocks);
    auto joined = e.connect_player("ranger");
    if (!joined.player) {
        state.SkipWithError("no player");
        return;
    }
    joined.player->set_pos({50, 1, 50});   // every block of the forest is active around it
    const double step_s = 0.05;
    const int steps = static_cast<int>(bench::size(280, 150));   // 14 s: both spreading rules run twice
    double longest_ns = 0, total_ns = 0;
    long measured = 0;
    for (auto _ : state) {
        for (int i = 0; i < steps; ++i) {
            const auto t0 = Clock::now();
            e.step(step_s);
            const double ns = ns_between(t0, Clock::now());
            longest_ns = std::max(longest_ns, ns);
            total_ns += ns;
            ++measured;
        }
    }
    const auto flames = e.find_nodes_in_area(Pos{-1, -1, -1}, Pos{kForest, 2, kForest}, {"fire:basic_flame"});
    const auto wood = e.find_nodes_in_area(Pos{0, 0, 0}, Pos{kForest, 0, kForest}, {"default:wood"});
    state.counters["flames_at_end"] = static_cast<double>(flames.size());
    state.counters["wood_at_end"] = static_cast<double>(wood.size());
    state.counters["longest_step_ms"] = longest_ns / 1e6;
    state.counters["mean_step_ms"] = total_ns / measured / 1e6;
    state.counters["longest_step_vs_length"] = longest_ns / 1e9 / step_s;   // target under 0.25
}
BENCHMARK(BM_ForestFireStepVsStepLength)->Iterations(1)->Unit(benchmark::kMillisecond);

// lit 0: the forest written straight into the blocks, its light all dark, so
// that every new flame lights its whole reach; lit 1: the forest lit first.
void BM_FireModifiersVsRawScan(benchmark::State& state) {
    const bool lit = state.range(0) != 0;
    FireWorld w("pass");
    if (!w.ok()) {
        state.SkipWithError("engine did not start");
        return;
    }
    engine::Engine& e = w.e();
    const auto blocks = forest_blocks(e);
    tolvane::Core& core = tolvane::core_of(e.game());
    // The fire package's modifiers alone: those on flames and on flammable nodes.
    std::vector<tolvane::AbmDef> fire_abms;
    for (const auto& a : core.registered_abms)
        if (a.nodenames[0] == "fire:basic_flame" || a.nodenames[0] == "group:flammable") fire_abms.push_back(a);
    engine::AbmRunner runner(e.map(), e.items());
    runner.set_modifiers(&fire_abms);
    // The same selection (nodes, neighbours, chances) with actions that only
    // count: the runner's part of the pass without the world changing.
    std::vector<tolvane::AbmDef> counting = fire_abms;
    std::size_t counted = 0;
    for (auto& a : counting) a.action = [&counted](tolvane::Pos, const tolvane::Node&, int, int) { ++counted; };
    engine::AbmRunner selection(e.map(), e.items());
    selection.set_modifiers(&counting);

    std::vector<char> wanted(e.items().id_count(), 0);
    for (std::size_t id = 0; id < wanted.size(); ++id) {
        const auto c = static_cast<engine::content_t>(id);
        const tolvane::ItemDef* def = e.items().node_def(c);
        const std::string& name = e.items().name_of(c);
        wanted[id] = (def && def->group("flammable") > 0) || name == "fire:basic_flame" ||
                     name == "fire:permanent_flame";
    }

    double ours_ns = 0, raw_ns = 0, selection_ns = 0;
    std::size_t passes = 0, matches = 0, actions = 0;
    for (auto _ : state) {
        plant_forest(e, blocks);
        if (lit) light_forest(e);
        const auto s0 = Clock::now();
        benchmark::DoNotOptimize(selection.run_all_once(blocks));
        const auto t0 = Clock::now();
        actions += runner.run_all_once(blocks);
        const auto t1 = Clock::now();
        selection_ns += ns_between(s0, t0);
        const std::size_t found = bench::count_wanted_nodes(e.map(), blocks, wanted);
        benchmark::DoNotOptimize(found);
        const auto t2 = Clock::now();
        ours_ns += ns_between(t0, t1);
        raw_ns += ns_between(t1, t2);
        matches += found;
        ++passes;
    }
    state.counters["blocks"] = static_cast<double>(blocks.size());
    state.counters["matching_nodes"] = static_cast<double>(matches) / passes;
    state.counters["actions_per_pass"] = static_cast<double>(actions) / passes;
    state.counters["us_per_pass"] = ours_ns / passes / 1000;
    state.counters["raw_scan_us_per_pass"] = raw_ns / passes / 1000;
    state.counters["ratio_vs_raw_scan"] = ours_ns / raw_ns;   // target within 5
    state.counters["selection_us_per_pass"] = selection_ns / passes / 1000;
    // Where an action's time goes: placing a flame (light 14, relit around
    // it) against placing a node that gives no light, in open air.
    auto place_ns = [&](const std::string& name) {
        const auto t0 = Clock::now();
        for (int i = 0; i < 50; ++i) e.set_node(tolvane::NodePos{5 + 2 * i, 8, 50}, tolvane::Node{name});
        const double ns = ns_between(t0, Clock::now()) / 50;
        for (int i = 0; i < 50; ++i) e.set_node(tolvane::NodePos{5 + 2 * i, 8, 50}, tolvane::Node{"air"});
        return ns;
    };
    state.counters["flame_set_node_us"] = place_ns("fire:basic_flame") / 1000;
    state.counters["stone_set_node_us"] = place_ns("default:stone") / 1000;
    state.counters["selection_ratio_vs_raw_scan"] = selection_ns / raw_ns;
}
BENCHMARK(BM_FireModifiersVsRawScan)
    ->ArgName("lit")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(bench::size(20, 2))
    ->Unit(benchmark::kMillisecond);

// One arrow of the plain loop.
struct Flight {
    Pos p, v, a, last;
};

void BM_ArrowsInFlightVsPlainMotion(benchmark::State& state) {
    const int count = 200;
    FireWorld w("arrows");
    if (!w.ok()) {
        state.SkipWithError("engine did not start");
        return;
    }
    engine::Engine& e = w.e();
    for (int bz = -3; bz <= 3; ++bz)
        for (int by = 0; by <= 2; ++by)
            for (int bx = -3; bx <= 3; ++bx) e.map().emerge_block({bx, by, bz});
    auto joined = e.connect_player("archer");
    if (!joined.player) {
        state.SkipWithError("no player");
        return;
    }
    joined.player->set_pos({0, 0, 0});

    std::vector<Flight> start;
    for (int i = 0; i < count; ++i)
        start.push_back({Pos{-30.0 + 3 * (i % 20), 30, -15.0 + 3 * (i / 20)}, Pos{19, 0, 0}, Pos{-3, -10, 0}, {}});
    std::vector<tolvane::ObjectRef> arrows;
    for (const Flight& f : start) arrows.push_back(e.add_entity(f.p, "throwing:arrow_entity"));
    auto reset = [&] {
        for (int i = 0; i < count; ++i) {
            if (!arrows[i] || !arrows[i]->is_valid()) arrows[i] = e.add_entity(start[i].p, "throwing:arrow_entity");
            arrows[i]->set_pos(start[i].p);
            arrows[i]->set_velocity(start[i].v);
            arrows[i]->set_acceleration(start[i].a);
        }
    };
    const double dt = 0.05;
    const int steps = 10;
    const engine::content_t air = e.items().id_of("air");

    double ours_ns = 0, plain_ns = 0, idle_ns = 0;
    long rounds = 0;
    std::size_t flying_at_end = 0;
    std::size_t stopped = 0;
    for (auto _ : state) {
        reset();
        const auto t0 = Clock::now();
        for (int s = 0; s < steps; ++s) e.step(dt);
        const auto t1 = Clock::now();
        std::vector<Flight> plain = start;
        for (int s = 0; s < steps; ++s)
            for (Flight& f : plain) {
                const auto n = e.map().get_node(tolvane::NodePos(f.p));
                stopped += !n || n->content != air;
                f.last = f.p;
                f.p = f.p + f.v * dt;
                f.v = f.v + f.a * dt;
            }
        benchmark::DoNotOptimize(plain.data());
        const auto t2 = Clock::now();
        ours_ns += ns_between(t0, t1);
        plain_ns += ns_between(t1, t2);
        // The same steps with no arrows, taken between the rounds so that
        // both see the same load: the rest of the server step comes out.
        for (auto& a : arrows) flying_at_end += a && a->is_valid();
        for (auto& a : arrows)
            if (a && a->is_valid()) a->remove();
        e.step(dt);
        const auto t3 = Clock::now();
        for (int s = 0; s < steps; ++s) e.step(dt);
        idle_ns += ns_between(t3, Clock::now());
        ++rounds;
    }
    const double per_step = ours_ns / rounds / steps, plain_per_step = plain_ns / rounds / steps,
                 idle_per_step = idle_ns / rounds / steps;
    state.counters["arrows_flying_at_end"] = static_cast<double>(flying_at_end) / static_cast<double>(rounds);
    state.counters["step_us"] = per_step / 1000;
    state.counters["idle_step_us"] = idle_per_step / 1000;
    state.counters["plain_us_per_step"] = plain_per_step / 1000;
    state.counters["ratio_vs_plain"] = std::max(0.0, per_step - idle_per_step) / plain_per_step;   // target within 5
    state.counters["ratio_whole_step_vs_plain"] = per_step / plain_per_step;
    benchmark::DoNotOptimize(stopped);
}
BENCHMARK(BM_ArrowsInFlightVsPlainMotion)->Iterations(bench::size(200, 5))->Unit(benchmark::kMillisecond);

}  // namespace

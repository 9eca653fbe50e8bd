// Building at scale, through the real engine and core rules:
// - one server step of resting and falling dropped items, per object, beside a
//   plain loop that integrates the same motion without any rules: gravity,
//   and landing on the walkable node it finds under each object in the map;
// - a column of sand whose support is dug: the steps and time until every
//   node has come down and landed.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/bench_world.h"
#include "builtin/game/core_game.h"
#include "builtin/game/core.h"
#include "builtin/game/falling.h"
#include "builtin/game/item_entity.h"
#include "engine/engine.h"

namespace {

using Clock = std::chrono::steady_clock;
using tolvane::Pos;

// A started engine on a fresh world under /tmp with two nodes of its own,
// removed again afterwards.
class BenchWorld : public bench::GameWorld {
public:
    BenchWorld() : GameWorld([&] { bench::WorldSetup s; s.packages = {own_package()}; return s; }()) {}

private:
    static tolvane::PackageInfo own_package() {
        return {"bench", {}, {}, [](tolvane::Core& core) {
                    tolvane::ItemDef stone;
                    stone.groups = {{"cracky", 3}};
                    core.register_node("bench:stone", stone);
                    tolvane::ItemDef sand;
                    sand.groups = {{"crumbly", 3}, {"falling_node", 1}};
                    core.register_node("bench:sand", sand);
                    core.register_craftitem("bench:lump", {});
                }};
    }
};

constexpr double kDtime = 0.05;

void BM_DroppedItemStep(benchmark::State& state) {
    const int each = static_cast<int>(state.range(0));   // resting, and as many falling
    BenchWorld world;
    if (!world.ok()) {
        state.SkipWithError("the engine did not start");
        return;
    }
    engine::Engine& e = *world.engine;
    const int half_width = 200;
    // Ground under the whole area; items spread over it, one per cell at most.
    for (int x = -half_width; x < half_width; ++x)
        for (int z = -half_width; z < half_width; ++z) e.set_node({x, 0, z}, {"bench:stone", 0, 0});
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> cell(-half_width, half_width - 1);
    struct Plain {
        Pos pos, vel, acc;
        bool resting = false;   // the sleeping loop passes it by, as the server passes a sleeper
    };
    std::vector<Plain> plain;
    std::vector<tolvane::ObjectRef> fallers;
    constexpr double kFallFrom = 40;
    for (int i = 0; i < 2 * each; ++i) {
        const bool falls = i >= each;
        const Pos p{double(cell(rng)), falls ? kFallFrom : 0.75, double(cell(rng))};
        auto o = tolvane::core_of(e.game()).item_entity->spawn_item(p, "bench:lump");
        if (!o) continue;
        if (falls) fallers.push_back(o);
        plain.push_back({p, {}, {0, -10, 0}});
    }
    std::vector<Plain> flat = plain;
    std::vector<Plain> sleeping = plain;
    // The map the fallers pass through (and the layers around it that their
    // reads reach) is generated now, as the ground is, and the new world is
    // saved once: the timed steps pay for what the items do, not for making
    // new blocks or for the first save of a fresh world (which writes every
    // block). The periodic save of what the items change stays in them.
    for (int bx = -half_width / 16 - 1; bx <= half_width / 16; ++bx)
        for (int bz = -half_width / 16 - 1; bz <= half_width / 16; ++bz)
            for (int by = -1; by <= 3; ++by) (void)e.get_node({bx * 16, by * 16, bz * 16});
    // The resting half settles (and joins neighbours of the same item) first.
    for (int i = 0; i < 10; ++i) e.step(kDtime);
    for (auto& o : fallers)
        if (o->is_valid()) o->set_pos({o->get_pos().x, kFallFrom, o->get_pos().z});
    if (!e.save_world()) {
        state.SkipWithError("the world was not saved");
        return;
    }

    // The plain loop finds the ground as the objects do, in the map: which
    // node is under each one, and whether it is walkable (a table by content
    // id). A second loop that knows the ground is flat at y = 0 shows the
    // cost of that reading itself.
    engine::Map& map = e.map();
    std::vector<std::uint8_t> walkable;
    for (std::uint32_t c = 0; c <= 0xFFFF; ++c) {
        const tolvane::ItemDef* d = map.ids().node_def(static_cast<engine::content_t>(c));
        walkable.push_back(d && d->walkable);
    }
    constexpr double kHalf = 0.25;   // about the box of a lying item
    double ours_ns = 0, base_ns = 0, flat_ns = 0, sleeping_ns = 0;
    long steps = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        e.step(kDtime);
        auto t1 = Clock::now();
        for (auto& o : plain) {
            o.vel = o.vel + o.acc * kDtime;
            Pos next = o.pos + o.vel * kDtime;
            const engine::NodePos under = engine::NodePos::from({next.x, next.y - kHalf - 0.5, next.z});
            engine::content_t c = engine::CONTENT_AIR;
            if (!map.get_content(under, c) || walkable[c]) {
                next.y = std::max(next.y, under.y + 0.5 + kHalf);
                o.vel.y = 0;
            }
            o.pos = next;
        }
        benchmark::DoNotOptimize(plain.data());
        benchmark::ClobberMemory();
        auto t2 = Clock::now();
        for (auto& o : flat) {
            o.vel = o.vel + o.acc * kDtime;
            o.pos = o.pos + o.vel * kDtime;
            if (o.pos.y < 0.5 + kHalf) {
                o.pos.y = 0.5 + kHalf;
                o.vel.y = 0;
            }
        }
        benchmark::DoNotOptimize(flat.data());
        benchmark::ClobberMemory();
        auto t3 = Clock::now();
        // The same motion and ground reading as the plain loop, but an object
        // that came to rest on walkable ground is skipped from then on with a
        // one-byte check, as the server skips its resting items.
        for (auto& o : sleeping) {
            if (o.resting) continue;
            o.vel = o.vel + o.acc * kDtime;
            Pos next = o.pos + o.vel * kDtime;
            const engine::NodePos under = engine::NodePos::from({next.x, next.y - kHalf - 0.5, next.z});
            engine::content_t c = engine::CONTENT_AIR;
            if (!map.get_content(under, c) || walkable[c]) {
                next.y = std::max(next.y, under.y + 0.5 + kHalf);
                o.vel.y = 0;
                o.resting = true;
            }
            o.pos = next;
        }
        benchmark::DoNotOptimize(sleeping.data());
        benchmark::ClobberMemory();
        auto t4 = Clock::now();
        ours_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        base_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
        flat_ns += std::chrono::duration<double, std::nano>(t3 - t2).count();
        sleeping_ns += std::chrono::duration<double, std::nano>(t4 - t3).count();
        ++steps;
        // Lift the fallers again before they land, so half of them keep falling.
        if (steps % 40 == 0) {
            state.PauseTiming();
            for (auto& o : fallers)
                if (o->is_valid()) {
                    o->set_pos({o->get_pos().x, kFallFrom, o->get_pos().z});
                    o->set_velocity({});
                }
            for (std::size_t i = static_cast<std::size_t>(each); i < plain.size(); ++i) {
                plain[i] = {{plain[i].pos.x, kFallFrom, plain[i].pos.z}, {}, {0, -10, 0}};
                flat[i] = plain[i];
                sleeping[i] = plain[i];
            }
            state.ResumeTiming();
        }
    }
    const double n = double(steps) * double(plain.size());
    state.counters["objects"] = double(e.objects().active_count());
    state.counters["ns_per_object"] = ours_ns / n;
    state.counters["plain_ns_per_object"] = base_ns / n;
    state.counters["ratio_vs_plain"] = ours_ns / base_ns;
    state.counters["flat_loop_ns_per_object"] = flat_ns / n;
    state.counters["ratio_vs_flat_loop"] = ours_ns / flat_ns;
    state.counters["sleeping_plain_ns_per_object"] = sleeping_ns / n;
    state.counters["ratio_vs_sleeping_plain"] = ours_ns / sleeping_ns;
}
BENCHMARK(BM_DroppedItemStep)->Arg(bench::size(10000, 500))->Unit(benchmark::kMillisecond);

void BM_SandColumnUndermined(benchmark::State& state) {
    const int height = static_cast<int>(state.range(0));
    double steps_total = 0, ms_total = 0, landed_total = 0;
    double max_step_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BenchWorld world;
        if (!world.ok()) {
            state.SkipWithError("the engine did not start");
            return;
        }
        engine::Engine& e = *world.engine;
        e.set_node({0, 0, 0}, {"bench:stone", 0, 0});
        e.set_node({0, 1, 0}, {"bench:stone", 0, 0});
        for (int y = 2; y < 2 + height; ++y) e.set_node({0, y, 0}, {"bench:sand", 0, 0});
        state.ResumeTiming();

        auto t0 = Clock::now();
        // Undermine the column: the support goes and the dig hooks update it.
        e.remove_node({0, 1, 0});
        tolvane::nodeupdate(tolvane::core_of(e.game()), Pos{0, 1, 0});
        long steps = 0;
        const long limit = 200L * height + 1000;
        auto landed = [&] {
            return e.get_node({0, height, 0}).name == "bench:sand" &&
                   e.get_node({0, height + 1, 0}).name == "air" && e.objects().active_count() == 0;
        };
        while (!landed() && steps < limit) {
            auto s0 = Clock::now();
            e.step(kDtime);
            max_step_ms = std::max(max_step_ms, std::chrono::duration<double, std::milli>(Clock::now() - s0).count());
            ++steps;
        }
        ms_total += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        steps_total += double(steps);
        int sand = 0;
        for (int y = 1; y <= height; ++y) sand += e.get_node({0, y, 0}).name == "bench:sand";
        landed_total += sand;
        if (steps >= limit) state.SkipWithError("the column did not come down");
        state.PauseTiming();
        world.engine.reset();
        state.ResumeTiming();
    }
    const double it = double(state.iterations());
    state.counters["height"] = height;
    state.counters["server_steps"] = steps_total / it;
    state.counters["game_seconds"] = steps_total / it * kDtime;
    state.counters["ms_total"] = ms_total / it;
    state.counters["max_step_ms"] = max_step_ms;
    state.counters["nodes_landed"] = landed_total / it;
}
BENCHMARK(BM_SandColumnUndermined)->Arg(bench::size(1000, 100))->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

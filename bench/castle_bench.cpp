// The castle's moving and reshaping parts, through the real engine with the
// whole game loaded:
// - 200 crossbow bolts in flight: one server step beside a plain loop that
//   integrates the same motion and reads the node under every bolt;
// - one jail bar placed into the gap of a 32 x 32 wall of bars (and dug out
//   again): how many nodes are written, beside writing the bar and its two
//   neighbours directly.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/bench_world.h"
#include "builtin/game/core_game.h"
#include "engine/engine.h"
#include "games/tolvane_game/game.h"

namespace {

using Clock = std::chrono::steady_clock;
using tolvane::Pos;

constexpr double kCastleDtime = 0.05;

// A started engine with every package of the game (and the crossbow) on a
// fresh world under /tmp, removed again afterwards.
class CastleWorld : public bench::GameWorld {
public:
    CastleWorld() : GameWorld([&] { bench::WorldSetup s; s.settings = {{"mg_name", "empty"}, {"castle_crossbow", "true"}}; return s; }()) {}
    ~CastleWorld() {
        if (engine) engine->shutdown();
    }
};

// Bolts shot level along +X from a grid 8 nodes apart, so that none is within
// another's hit radius; every second they are put back at the start of their
// flight (about 19 nodes on, 5 down), always over loaded air.
void BM_BoltsInFlight(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    CastleWorld world;
    if (!world.ok()) {
        state.SkipWithError("the engine did not start");
        return;
    }
    engine::Engine& e = *world.engine;
    constexpr double kStartY = 100;
    constexpr int kSpacing = 8, kColumns = 20;
    const Pos velocity{19, 0, 0}, acceleration{-3, -10, 0};
    // Load every block the bolts fly through.
    for (int x = -16; x <= kColumns * kSpacing + 48; x += 16)
        for (int y = int(kStartY) - 32; y <= int(kStartY) + 16; y += 16)
            for (int z = -16; z <= (count / kColumns + 1) * kSpacing + 16; z += 16) e.get_node(Pos{double(x), double(y), double(z)});
    std::vector<Pos> starts;
    for (int i = 0; i < count; ++i)
        starts.push_back({double(i % kColumns) * kSpacing, kStartY, double(i / kColumns) * kSpacing});

    std::vector<tolvane::ObjectRef> bolts;
    for (const Pos& p : starts) {
        tolvane::ObjectRef b = e.add_entity(p, "castle:arrow_entity");
        if (!b) {
            state.SkipWithError("no bolt entity (is the crossbow loaded?)");
            return;
        }
        b->set_velocity(velocity);
        b->set_acceleration(acceleration);
        bolts.push_back(b);
    }
    struct Plain {
        Pos pos, vel, acc;
        Pos last;
        bool struck = false;
    };
    std::vector<Plain> plain;
    for (const Pos& p : starts) plain.push_back({p, velocity, acceleration, p});
    engine::Map& map = e.map();

    double ours_ns = 0, base_ns = 0;
    long steps = 0;
    std::size_t lost = 0;
    for (auto _ : state) {
        if (steps % 20 == 0) {
            for (std::size_t i = 0; i < bolts.size(); ++i) {
                if (!bolts[i]->is_valid()) {
                    ++lost;
                    continue;
                }
                bolts[i]->set_pos(starts[i]);
                bolts[i]->set_velocity(velocity);
                plain[i] = {starts[i], velocity, acceleration, starts[i]};
            }
        }
        const auto t0 = Clock::now();
        e.step(kCastleDtime);
        const auto t1 = Clock::now();
        for (Plain& o : plain) {
            o.vel = o.vel + o.acc * kCastleDtime;
            o.pos = o.pos + o.vel * kCastleDtime;
            engine::content_t c = engine::CONTENT_AIR;
            if (!map.get_content(engine::NodePos::from(o.pos.rounded()), c) || c != engine::CONTENT_AIR) o.struck = true;
            o.last = o.pos;
        }
        benchmark::DoNotOptimize(plain.data());
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        ours_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        base_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
        ++steps;
    }
    std::size_t alive = 0;
    for (const auto& b : bolts) alive += b->is_valid();
    const double n = steps > 0 ? double(steps) : 1;
    state.counters["us_per_step"] = ours_ns / n / 1000;
    state.counters["plain_us_per_step"] = base_ns / n / 1000;
    state.counters["ratio_vs_plain"] = base_ns > 0 ? ours_ns / base_ns : 0;
    state.counters["bolts_in_flight"] = double(alive);
    state.counters["bolts_lost"] = double(lost);
}
BENCHMARK(BM_BoltsInFlight)->Arg(200)->Unit(benchmark::kMicrosecond);

// The same engine step with no bolt at all: what the step costs by itself.
void BM_BoltsIdleStep(benchmark::State& state) {
    CastleWorld world;
    if (!world.ok()) {
        state.SkipWithError("the engine did not start");
        return;
    }
    for (auto _ : state) world.engine->step(kCastleDtime);
}
BENCHMARK(BM_BoltsIdleStep)->Unit(benchmark::kMicrosecond);

// A wall of bars in the plane z = 0, 32 wide and 32 high, with one gap in
// the middle. A player places a bar into the gap and digs it out again; the
// bars there join along X, so the new bar and its two X neighbours change
// shape and nothing else should be written.
void BM_JailBarIntoWall(benchmark::State& state) {
    constexpr int kSide = 32, kGapX = 16, kGapY = 16, kBase = 10;
    CastleWorld world;
    if (!world.ok()) {
        state.SkipWithError("the engine did not start");
        return;
    }
    engine::Engine& e = *world.engine;
    // Every bar set twice: the second pass shapes each one from neighbours
    // that are all there.
    for (int pass = 0; pass < 2; ++pass)
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                if (x != kGapX || y != kGapY) e.set_node(Pos{double(x), double(kBase + y), 0}, {"castle:jailbars", 0, 0});
    const Pos gap{double(kGapX), double(kBase + kGapY), 0};
    const auto joined = e.get_node(gap + Pos{1, 0, 0}).name;
    auto player = e.connect_player("builder").player;
    player->set_pos(gap + Pos{0, -1.5, -3});
    const tolvane::PointedThing at_gap = tolvane::PointedThing::node(gap + Pos{-1, 0, 0}, gap);
    engine::Map& map = e.map();
    const std::vector<Pos> rewritten = {gap, gap + Pos{1, 0, 0}, gap + Pos{-1, 0, 0}};
    std::vector<engine::NodePos> where;
    for (const Pos& p : rewritten) where.push_back(engine::NodePos::from(p));
    std::vector<engine::MapNode> before;
    for (const auto& p : where) before.push_back(*map.get_node(p));

    std::uint64_t place_writes = 0, dig_writes = 0, plain_writes = 0;
    double place_ns = 0, plain_ns = 0;
    long iters = 0;
    bool shaped = true;
    for (auto _ : state) {
        player->set_wielded_item(tolvane::ItemStack("castle:jailbars", 10));
        const std::uint64_t w0 = map.nodes_written();
        const auto t0 = Clock::now();
        e.player_place("builder", at_gap);
        const auto t1 = Clock::now();
        const std::uint64_t w1 = map.nodes_written();
        shaped = shaped && e.get_node(gap).name == "castle:jailbars_5";
        e.player_dig("builder", gap);
        const std::uint64_t w2 = map.nodes_written();
        shaped = shaped && e.get_node(gap).name == "air" && e.get_node(gap + Pos{1, 0, 0}).name == joined;
        // The plain baseline: the same three nodes written straight into the map.
        const auto t2 = Clock::now();
        for (std::size_t i = 0; i < where.size(); ++i) map.set_node(where[i], before[i]);
        const auto t3 = Clock::now();
        plain_writes += map.nodes_written() - w2;
        place_writes += w1 - w0;
        dig_writes += w2 - w1;
        place_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        plain_ns += std::chrono::duration<double, std::nano>(t3 - t2).count();
        ++iters;
        benchmark::ClobberMemory();
    }
    if (!shaped) state.SkipWithError("the bars did not take the expected shapes");
    const double n = iters > 0 ? double(iters) : 1;
    state.counters["writes_per_place"] = double(place_writes) / n;
    state.counters["writes_per_dig"] = double(dig_writes) / n;
    state.counters["plain_writes"] = double(plain_writes) / n;
    state.counters["bars_in_wall"] = kSide * kSide - 1;
    state.counters["place_us"] = place_ns / n / 1000;
    state.counters["plain_us"] = plain_ns / n / 1000;
    state.counters["ratio_vs_plain"] = plain_ns > 0 ? place_ns / plain_ns : 0;
}
BENCHMARK(BM_JailBarIntoWall)->Unit(benchmark::kMicrosecond);

}  // namespace

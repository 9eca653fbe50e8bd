// The object step and radius queries, each beside a baseline run in the same
// process: a plain loop integrating the same motion without any rules, and a
// scan of the objects of the 27 blocks around the query point.

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <unordered_map>
#include <vector>

#include "bench/bench_support.h"
#include "engine/map/block_pos.h"
#include "engine/objects/object_manager.h"

namespace tolvane {
// The object system under test lives in the engine.
using namespace engine::objects;
using engine::block_key;
using engine::block_of;
using engine::BlockPos;
using engine::kBlockSize;
namespace {

using Clock = std::chrono::steady_clock;

// Flat ground: solid full cubes at y <= 0 everywhere.
class FlatWorld final : public ObjectEnvironment {
public:
    FlatWorld() {
        // Physical, but not against other objects: thousands share the same ground at random
        // places, and the plain loop knows no contact between them either.
        item.physical = true;
        item.collide_with_objects = false;
        item.collisionbox = {-0.3, -0.3, -0.3, 0.3, 0.3, 0.3};
        kind = EntityDef{"bench:item", item, [] { return std::make_unique<ItemLike>(); }};
    }
    bool node_collision_boxes(int, int y, int, std::vector<Box>& out) const override {
        // The box is relative to the node's centre, so the topmost solid node, y = 0, reaches up
        // to 0.5. Nodes above the ground add nothing to `out` but still return true.
        if (y <= 0) out.push_back({-0.5, -0.5, -0.5, 0.5, 0.5, 0.5});
        return true;
    }
    // Hands out a pointer into this world, so the world has to outlive the manager using it; both
    // benchmarks declare it first.
    const EntityDef* entity_def(const std::string& k) const override { return k == kind.name ? &kind : nullptr; }
    const ItemDefs* item_defs() const override { return nullptr; }
    void log(LogLevel, const std::string&) override {}

    // Counts its age, as a dropped item does.
    struct ItemLike : Entity {
        double age = 0;
        void on_step(double dtime) override { age += dtime; }
    };
    ObjectProperties item;
    EntityDef kind;
};

constexpr double kDtime = 0.05;
constexpr double kRestY = 0.8;   // centre of a ±0.3 box on the ground (top at 0.5)
constexpr int kFallFrom = 200;

void BM_ObjectStep(benchmark::State& state) {
    // The argument counts one half: as many objects again start in the air, so the step handles
    // twice that number.
    const int resting = static_cast<int>(state.range(0)), falling = resting;
    FlatWorld world;
    ObjectManager m(world);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> xz(-500, 500);
    std::vector<std::shared_ptr<ServerObject>> fallers;
    struct Plain {
        Pos pos, vel, acc;
    };
    std::vector<Plain> plain;
    for (int i = 0; i < resting + falling; ++i) {
        const bool falls = i >= resting;
        // One position feeds both the managed object and its plain twin, so both sides start from
        // the same state.
        const Pos p{xz(rng), falls ? double(kFallFrom) : kRestY, xz(rng)};
        auto o = m.add_entity(p, "bench:item");
        o->set_acceleration({0, -10, 0});
        if (falls) fallers.push_back(o);
        plain.push_back({p, {}, {0, -10, 0}});
    }
    double ours_ns = 0, base_ns = 0;
    long steps = 0;
    for (auto _ : state) {
        // Lift the fallers again before they all land, so the mix stays.
        if (steps % 100 == 0) {
            // In the plain loop a faller drops 0.0125 * n * (n + 1) in n steps: 126.25 after 100,
            // so it is still at 73.75 when lifted. It would land only at step 126. Step 0 passes
            // here too. The lift lies outside the t0 to t2 span, so the counters leave it out.
            for (auto& o : fallers) {
                o->set_pos({o->get_pos().x, double(kFallFrom), o->get_pos().z});
                // Without this the fallers would start again at the speed they had gathered and
                // land within the next 100 steps.
                o->set_velocity({});
            }
            // Fallers were added after the resting objects, so their twins are the entries from
            // `resting` on.
            for (int i = resting; i < resting + falling; ++i) plain[i] = {{plain[i].pos.x, double(kFallFrom), plain[i].pos.z}, {}, {0, -10, 0}};
        }
        auto t0 = Clock::now();
        m.step(kDtime);
        auto t1 = Clock::now();
        for (auto& o : plain) {
            // Velocity first, then position with the new velocity: a resting object gets -0.5,
            // sinks to 0.775 and is put back to 0.8 at speed 0 in every step.
            o.vel = o.vel + o.acc * kDtime;
            o.pos = o.pos + o.vel * kDtime;
            if (o.pos.y < kRestY) {
                o.pos.y = kRestY;
                o.vel.y = 0;
            }
        }
        // Nothing else reads the results, so these two keep the compiler from dropping the loop.
        benchmark::DoNotOptimize(plain.data());
        benchmark::ClobberMemory();
        auto t2 = Clock::now();
        ours_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        base_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
        ++steps;
    }
    // Object steps, not steps: both per-object figures divide by the resting and falling objects
    // together.
    const double n = double(steps) * (resting + falling);
    state.counters["ns_per_object"] = ours_ns / n;
    state.counters["plain_ns_per_object"] = base_ns / n;
    state.counters["ratio_vs_plain"] = ours_ns / base_ns;
}
BENCHMARK(BM_ObjectStep)->Arg(bench::size(10000, 1000))->Unit(benchmark::kMillisecond);

void BM_ObjectsInsideRadius(benchmark::State& state) {
    const int count = static_cast<int>(state.range(1));
    const double radius = static_cast<double>(state.range(0));
    FlatWorld world;
    // Changed on the definition, before the first object is added.
    world.kind.initial_properties.physical = false;
    ObjectManager m(world);
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> coord(-256, 256);
    // The baseline: positions filed per block, as a block-list engine keeps them.
    std::unordered_map<std::uint64_t, std::vector<std::pair<unsigned, Pos>>> blocks;
    std::vector<Pos> all;
    for (int i = 0; i < count; ++i) {
        const Pos p{coord(rng), coord(rng) / 4, coord(rng)};
        auto o = m.add_entity(p, "bench:item");
        // Filed once and never moved: this benchmark doesn't step the manager, so the lists stay
        // true to the objects.
        blocks[block_key(block_of(p))].push_back({o->id(), p});
        all.push_back(p);
    }
    std::vector<Pos> queries;
    // Drawn beforehand so that the random numbers cost no measured time; the loop goes round them.
    for (int i = 0; i < 1024; ++i) queries.push_back({coord(rng), coord(rng) / 4, coord(rng)});

    double ours_ns = 0, base_ns = 0, scan_ns = 0;
    std::size_t found = 0, base_found = 0, iters = 0;
    std::vector<unsigned> out;
    for (auto _ : state) {
        const Pos q = queries[iters++ % queries.size()];
        auto t0 = Clock::now();
        auto r = m.objects_inside_radius(q, radius);
        auto t1 = Clock::now();
        // Keeps its capacity, so after the first queries the baseline seldom allocates.
        out.clear();
        const BlockPos b = block_of(q);
        // One block to each side is enough while the radius is no longer than a block's side;
        // beyond that this scan would miss objects.
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    // A lookup with find, since operator[] would add an empty list for every block
                    // without objects.
                    auto it = blocks.find(block_key({b.x + dx, b.y + dy, b.z + dz}));
                    if (it == blocks.end()) continue;
                    for (const auto& [id, p] : it->second)
                        if ((p - q).length() <= radius) out.push_back(id);
                }
        auto t2 = Clock::now();
        std::size_t scanned = 0;
        // `iters` is already raised for this query, so the first scan comes with the 64th. Each
        // scan's time counts 64 times to stand for the queries without one, and as it starts at t2
        // it stays out of the baseline's time.
        if (iters % 64 == 0) {   // a full scan now and then, for scale
            for (const Pos& p : all) scanned += (p - q).length() <= radius;
            benchmark::DoNotOptimize(scanned);
            scan_ns += std::chrono::duration<double, std::nano>(Clock::now() - t2).count() * 64;
        }
        ours_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        base_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
        found += r.size();
        base_found += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ns_per_query"] = ours_ns / iters;
    state.counters["block_scan_ns_per_query"] = base_ns / iters;
    state.counters["ratio_vs_27_blocks"] = ours_ns / base_ns;
    // 0 when fewer than 64 queries ran and no full scan was timed.
    state.counters["ratio_vs_full_scan"] = scan_ns > 0 ? ours_ns / scan_ns : 0;
    // Set beside the block scan's count below, this shows whether both sides found equally many
    // objects.
    state.counters["found_per_query"] = double(found) / iters;
    state.counters["block_scan_found"] = double(base_found) / iters;
}
// Radius first, then the number of objects.
BENCHMARK(BM_ObjectsInsideRadius)
    ->Args({2, bench::size(100000, 10000)})
    ->Args({8, bench::size(100000, 10000)})
    ->Args({16, bench::size(100000, 10000)});

}  // namespace
}  // namespace tolvane

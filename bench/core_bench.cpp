// The core's hot paths beside baselines measured in the same run:
// - the timer step firing 100,000 due timers in order, against a plain walk
//   over a vector of the same records that calls each one;
// - registry lookups through the alias fall-through, against one lookup in a
//   plain std::unordered_map;
// - hash_node_position and get_item_group, counting heap allocations per call.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_support.h"
#include "engine/cpu_clock.h"
#include "builtin/game/core.h"
#include "tests/builtin/fake_host.h"

namespace tolvane {
namespace {

using Clock = std::chrono::steady_clock;

// A host whose processor-time clock is the engine's, read after every record.
class ClockHost : public test::FakeHost {
public:
    double clock_ms() const override { return clock_.now_ms(); }

private:
    engine::CpuClock clock_;
};

struct PlainTimer {
    double time;
    std::function<void()> func;
};

// 100,000 in a measuring run; fewer in a quick one.
const int timer_count = static_cast<int>(bench::size(100000, 10000));

void BM_TimerStep(benchmark::State& state) {
    ClockHost host;
    test::FakeRawRegistry raw;
    Core core(host, raw);
    long fired = 0;
    long steps = 0;
    double core_ns = 0, plain_ns = 0;
    for (auto _ : state) {
        for (int i = 0; i < timer_count; ++i) core.after(0.5, [&fired] { ++fired; });
        // Every timer is due. When the budget runs out first (a slow build),
        // the next steps fire the rest: records not visited kept their time,
        // so each step must again be long enough to make them due.
        auto t0 = Clock::now();
        while (core.pending_timer_count() != 0) {
            core.timer_step(1.0);
            ++steps;
        }
        auto t1 = Clock::now();
        std::vector<PlainTimer> plain;
        plain.reserve(static_cast<std::size_t>(timer_count));
        for (int i = 0; i < timer_count; ++i) plain.push_back({0.5, [&fired] { ++fired; }});
        auto t2 = Clock::now();
        for (PlainTimer& t : plain) {
            t.time -= 1.0;
            if (t.time <= 0) t.func();
        }
        plain.clear();
        auto t3 = Clock::now();
        core_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        plain_ns += std::chrono::duration<double, std::nano>(t3 - t2).count();
    }
    benchmark::DoNotOptimize(fired);
    const double timers = static_cast<double>(state.iterations()) * timer_count;
    state.counters["timers"] = timer_count;
    state.counters["steps_per_round"] = static_cast<double>(steps) / static_cast<double>(state.iterations());
    state.counters["core_ns_per_timer"] = core_ns / timers;
    state.counters["plain_ns_per_timer"] = plain_ns / timers;
    state.counters["ratio_vs_plain"] = core_ns / plain_ns;
}
BENCHMARK(BM_TimerStep)->Unit(benchmark::kMillisecond);

// 2,000 items and 500 aliases to them, as after loading the base packages.
struct Registry {
    test::FakeHost host;
    test::FakeRawRegistry raw;
    Core core{host, raw};
    std::unordered_map<std::string, ItemDefPtr> plain;
    std::vector<std::string> names, alias_names;
    Registry() {
        for (int i = 0; i < 2000; ++i) {
            std::string name = "default:item_number_" + std::to_string(i);
            ItemDef def;
            def.groups = {{"cracky", 3}, {"stone", 1}};
            core.register_node(":" + name, def);
            plain[name] = core.registered_items.entries().at(name);
            names.push_back(name);
        }
        for (int i = 0; i < 500; ++i) {
            std::string alias = "old_item_number_" + std::to_string(i);
            core.register_alias(alias, names[static_cast<std::size_t>(i) * 4]);
            alias_names.push_back(alias);
        }
    }
};

template <class Lookup>
double time_lookups(const std::vector<std::string>& keys, int rounds, Lookup&& lookup) {
    auto t0 = Clock::now();
    for (int r = 0; r < rounds; ++r)
        for (const std::string& k : keys) benchmark::DoNotOptimize(lookup(k));
    return std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
}

void BM_RegistryLookup(benchmark::State& state) {
    Registry reg;
    // The same number of plain lookups of the names the aliases stand for.
    std::vector<std::string> targets;
    for (std::size_t i = 0; i < reg.alias_names.size(); ++i) targets.push_back(reg.names[i * 4]);
    double direct = 0, through_alias = 0, plain = 0;
    for (auto _ : state) {
        direct += time_lookups(targets, 20, [&](const std::string& k) { return reg.core.registered_nodes.find(k); });
        through_alias +=
            time_lookups(reg.alias_names, 20, [&](const std::string& k) { return reg.core.registered_nodes.find(k); });
        plain += time_lookups(targets, 20, [&](const std::string& k) {
            auto it = reg.plain.find(k);
            return it == reg.plain.end() ? nullptr : it->second.get();
        });
    }
    state.counters["direct_vs_plain"] = direct / plain;
    state.counters["alias_vs_plain"] = through_alias / plain;
}
BENCHMARK(BM_RegistryLookup)->Unit(benchmark::kMillisecond);

void BM_GetItemGroup(benchmark::State& state) {
    Registry reg;
    const std::string group = "cracky";
    std::size_t calls = 0;
    const std::size_t before = bench::allocation_count();
    for (auto _ : state) {
        for (std::size_t i = 0; i < reg.alias_names.size(); ++i) {
            benchmark::DoNotOptimize(reg.core.get_item_group(reg.names[i], group));
            benchmark::DoNotOptimize(reg.core.get_item_group(reg.alias_names[i], group));
            calls += 2;
        }
    }
    state.counters["allocs_per_call"] = static_cast<double>(bench::allocation_count() - before) / static_cast<double>(calls);
}
BENCHMARK(BM_GetItemGroup);

void BM_HashNodePosition(benchmark::State& state) {
    std::size_t calls = 0;
    const std::size_t before = bench::allocation_count();
    std::uint64_t sum = 0;
    for (auto _ : state) {
        for (int x = -16; x < 16; ++x) {
            Pos p{static_cast<double>(x), 7, -3};
            sum += Core::hash_node_position(p);
            benchmark::DoNotOptimize(Core::get_position_from_hash(sum & 0xffffffffffffull));
            ++calls;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["allocs_per_call"] = static_cast<double>(bench::allocation_count() - before) / static_cast<double>(calls);
}
BENCHMARK(BM_HashNodePosition);

}  // namespace
}  // namespace tolvane

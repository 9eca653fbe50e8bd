// The creative inventory with every package of the game, beside a baseline
// run in the same process:
// - the inventory form for one page (24 slots), against formatting the same
//   24 slots of the creative list as plain text;
// - turning a page by a form submission, against the same baseline: paging
//   reads its place back from the form text and never walks the item list.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/bench_world.h"
#include "builtin/game/core.h"
#include "builtin/game/core_game.h"
#include "engine/engine.h"
#include "engine/form_actions.h"
#include "games/tolvane_game/game.h"
#include "games/tolvane_game/mods/creative/creative.h"

namespace {

using Clock = std::chrono::steady_clock;

// A creative world with every game package, one player joined.
class CreativeWorld : public bench::GameWorld {
public:
    CreativeWorld()
        : GameWorld([&] { bench::WorldSetup s; s.settings = {{"mg_name", "empty"}, {"creative_mode", "true"}}; s.random_seed = 3; return s; }()) {
        if (!GameWorld::ok()) return;
        e().step(0.05);   // builds the creative list
        player_ = e().connect_player("alice").player;
        api_ = tolvane::core_of(e().game()).api<tolvane::CreativeInventoryApi>();
        ready_ = player_ && api_ && api_->creative_inventory_size > 24;
    }
    bool ok() const { return ready_; }
    const tolvane::ObjectRef& player() const { return player_; }
    tolvane::CreativeInventoryApi& api() { return *api_; }

private:
    tolvane::ObjectRef player_;
    tolvane::CreativeInventoryApi* api_ = nullptr;
    bool ready_ = false;
};

// The baseline: one page of the list as plain text, one item string a line.
std::string plain_page(const std::vector<tolvane::ItemStack>& list, int start) {
    std::string out;
    for (int i = start; i < start + 24 && i < static_cast<int>(list.size()); ++i) {
        out += list[static_cast<std::size_t>(i)].to_string();
        out += '\n';
    }
    return out;
}

void BM_CreativeFormVsPlainSlots(benchmark::State& state) {
    CreativeWorld w;
    if (!w.ok()) {
        state.SkipWithError("the creative world did not start");
        return;
    }
    const std::vector<tolvane::ItemStack> list = w.e().get_detached_inventory("creative")->get_list("main");
    const int pages = (w.api().creative_inventory_size - 1) / 24 + 1;
    double ours_ns = 0, base_ns = 0, paging_ns = 0;
    int page = 0;
    for (auto _ : state) {
        const int start = (page++ % pages) * 24;
        const auto t0 = Clock::now();
        w.api().set_creative_formspec(w.player(), start, start / 24 + 1);
        const auto t1 = Clock::now();
        std::string plain = plain_page(list, start);
        const auto t2 = Clock::now();
        engine::submit_fields(w.e(), "alice", "", {{"creative_next", ">>"}});
        const auto t3 = Clock::now();
        benchmark::DoNotOptimize(plain);
        ours_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        base_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
        paging_ns += std::chrono::duration<double, std::nano>(t3 - t2).count();
    }
    state.counters["items"] = w.api().creative_inventory_size;
    state.counters["ratio_form_vs_plain"] = ours_ns / base_ns;
    state.counters["ratio_paging_vs_plain"] = paging_ns / base_ns;
}
BENCHMARK(BM_CreativeFormVsPlainSlots)->Iterations(2000);

}  // namespace

// The player's condition at scale: one server step's work of the hud
// package's per-tick loop and of the gauges (a health bar over each of 100
// players, a progress bar over each of 100 placed furnaces), beside a plain
// loop over the same players and furnaces reading the same values: hit
// points, breath and controls of each player, the node and "perc" of each
// furnace. Idle players must cost no HUD message: `hud_changes` counts them.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "builtin/game/core.h"
#include "builtin/game/core_game.h"
#include "engine/engine.h"
#include "engine/objects/server_object.h"
#include "games/tolvane_game/game.h"
#include "games/tolvane_game/mods/gauges/gauges.h"
#include "games/tolvane_game/mods/hud/hud.h"

namespace {

using Clock = std::chrono::steady_clock;
using tolvane::Pos;

constexpr double kConditionDtime = 0.05;

void BM_ConditionStep(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));   // players, and as many furnaces
    std::string tmpl = "/tmp/tolvane-bench-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(tmpl.data()) ? tmpl : "/tmp/tolvane-bench-fallback";
    const std::filesystem::path world = dir / "world";
    {
        engine::EngineOptions eo;
        eo.make_game = tolvane::make_core_game;
        eo.world_dir = world;
        eo.packages = tolvane::tolvane_game_packages();
        std::vector<std::string> enabled;
        for (const auto& p : eo.packages) enabled.push_back(p.name);
        eo.enabled_packages = enabled;
        eo.settings = {{"mg_name", "empty"}};
        // Hunger decay would change every bar once in 800 s of game time,
        // which a long run reaches; here nothing is to change at all.
        // The game's own package directories (the base package's schematics),
        // with a "hud" directory of its own for that file.
        std::filesystem::create_directories(dir / "game" / "mods" / "hud");
        const std::filesystem::path mods = dir / "game" / "mods";
        const std::filesystem::path source_mods = std::filesystem::path(TOLVANE_SOURCE_GAME_DIR) / "mods";
        for (const auto& entry : std::filesystem::directory_iterator(source_mods))
            if (entry.path().filename() != "hud")
                std::filesystem::create_directory_symlink(entry.path(), mods / entry.path().filename());
        std::ofstream(dir / "game" / "mods" / "hud" / "hud.conf") << "HUD_HUNGER_TICK = 1000000\n";
        eo.game_dir = dir / "game";
        eo.log_to_stderr = false;
        eo.random_seed = 1;
        auto e = std::make_unique<engine::Engine>(std::move(eo));
        if (const auto started = e->start(); !started.ok()) {
            state.SkipWithError(("the engine did not start: " + started.error().message).c_str());
            return;
        }
        tolvane::Core& core = tolvane::core_of(e->game());
        tolvane::Hud& hud = *core.api<tolvane::Hud>();

        std::vector<tolvane::ObjectRef> players;
        std::vector<tolvane::NodePos> furnaces;
        for (int i = 0; i < count; ++i) {
            const Pos at{double(i % 10) * 6, 0, double(i / 10) * 6};
            auto p = e->connect_player("p" + std::to_string(i)).player;
            p->set_pos(at);
            e->set_node(at + Pos{1, -1, 0}, tolvane::Node{"default:stone", 0, 0});
            p->set_wielded_item(tolvane::ItemStack("default:furnace"));
            e->player_place(p->get_player_name(),
                            tolvane::PointedThing::node(at + Pos{1, -1, 0}, at + Pos{1, 0, 0}));
            furnaces.push_back(tolvane::NodePos(at + Pos{1, 0, 0}));
            players.push_back(p);
        }
        for (int i = 0; i < 80; ++i) e->step(kConditionDtime);   // the bars are built, the loop is running

        std::vector<tolvane::Entity*> gauges;
        for (const auto& o : e->get_objects_inside_radius({30, 0, 30}, 200)) {
            auto* sp = dynamic_cast<engine::objects::ServerObject*>(o.get());
            if (sp && (sp->kind() == "gauges:hp_bar" || sp->kind() == "gauges:furnace_bar"))
                gauges.push_back(o->get_entity());
        }

        struct Seen {
            int hp = 0, breath = 0;
            bool moving = false;
        };
        std::vector<Seen> seen(players.size());
        std::vector<std::string> names;
        for (const auto& p : players) names.push_back(p->get_player_name());
        std::size_t plain_reads = 0;

        const std::uint64_t changes_before = hud.hud_changes();
        double ours_ns = 0, base_ns = 0;
        long steps = 0;
        for (auto _ : state) {
            const auto t0 = Clock::now();
            hud.step(kConditionDtime);
            for (tolvane::Entity* g : gauges) g->on_step(kConditionDtime);
            const auto t1 = Clock::now();
            for (std::size_t i = 0; i < players.size(); ++i) {
                const tolvane::ObjectRef& p = players[i];
                const tolvane::PlayerControls c = p->get_player_control();
                Seen now{p->get_hp(), p->get_breath(), c.up || c.down || c.left || c.right};
                plain_reads += now.hp != seen[i].hp || now.breath != seen[i].breath || now.moving;
                seen[i] = now;
                // The head gauge's read: the player by its name, its hit points.
                const tolvane::ObjectRef again = e->get_player_by_name(names[i]);
                plain_reads += again ? static_cast<std::size_t>(again->get_hp()) : 0;
            }
            for (const tolvane::NodePos& f : furnaces) {
                if (e->get_node(f).name == "air") continue;
                const tolvane::NodeMeta* meta = e->get_meta(f);
                plain_reads += meta ? meta->get_string("perc").size() : 0;
            }
            const auto t2 = Clock::now();
            benchmark::DoNotOptimize(plain_reads);
            ours_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
            base_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
            ++steps;
        }
        const double n = steps > 0 ? double(steps) : 1;
        state.counters["ns_per_step"] = ours_ns / n;
        state.counters["plain_ns_per_step"] = base_ns / n;
        state.counters["ratio_vs_plain"] = base_ns > 0 ? ours_ns / base_ns : 0;
        state.counters["gauges"] = double(gauges.size());
        state.counters["hud_changes"] = double(hud.hud_changes() - changes_before);
        e->shutdown();
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_ConditionStep)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

#pragma once
// Worlds for the player's condition: the hud and gauges packages on an empty
// map, with helpers to reach the package, a player's bars and the clock.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/objects/server_object.h"
#include "games/tolvane_game/mods/gauges/gauges.h"
#include "games/tolvane_game/mods/hud/hud.h"
#include "tests/support/world_fixture.h"

namespace hudtest {

using tolvane::ObjectRef;
using tolvane::Pos;

// A game directory of its own whose hud package has the given "hud.conf".
class GameDirWithConf {
public:
    explicit GameDirWithConf(const std::string& conf) {
        static int counter = 0;
        dir_ = std::filesystem::temp_directory_path() /
               ("tolvane-hud-game-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(dir_ / "mods" / "hud");
        std::ofstream(dir_ / "mods" / "hud" / "hud.conf") << conf;
        // The other packages' files (the base package's schematics) come from the game itself.
        const char* source = std::getenv("TOLVANE_SOURCE_DIR");
        const std::filesystem::path game = std::filesystem::path(source ? source : ".") / "games" / "tolvane_game";
        for (const auto& entry : std::filesystem::directory_iterator(game / "mods"))
            if (entry.path().filename() != "hud") std::filesystem::create_directory_symlink(entry.path(), dir_ / "mods" / entry.path().filename());
    }
    ~GameDirWithConf() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::filesystem::path& path() const { return dir_; }
    std::filesystem::path conf() const { return dir_ / "mods" / "hud" / "hud.conf"; }

private:
    std::filesystem::path dir_;
};

inline test::WorldOptions options(std::vector<std::pair<std::string, std::string>> settings = {},
                                  std::vector<test::Package> extra = {}) {
    test::WorldOptions o;
    o.packages = std::move(extra);
    o.packages.push_back("hud");
    o.packages.push_back("gauges");
    o.settings = std::move(settings);
    return o;
}

inline tolvane::Hud& hud(test::WorldFixture& w) { return *w.core().api<tolvane::Hud>(); }

// The player's element showing `texture`, if it has one.
inline std::optional<tolvane::HudElement> element(const ObjectRef& player, const std::string& texture) {
    auto* sp = dynamic_cast<engine::objects::ServerObject*>(player.get());
    for (const auto& [id, e] : sp->hud().elements)
        if (e.text == texture) return e;
    return std::nullopt;
}
inline double number_of(const ObjectRef& player, const std::string& texture) {
    auto e = element(player, texture);
    return e ? e->number : -1;
}

// Steps until `seconds` of game time have passed (steps of 0.05 s).
inline void run_for(test::WorldFixture& w, double seconds) {
    const int steps = static_cast<int>(seconds / 0.05 + 0.5);
    w.step(steps, 0.05);
}

// The loop begins 2.5 s after the start; this brings the world past it.
inline void start_loop(test::WorldFixture& w) { run_for(w, 2.6); }

inline tolvane::ItemStack stored_hunger(test::WorldFixture& w, const ObjectRef& player) {
    return w.inventory(player).get_stack("hunger", 0);
}

}  // namespace hudtest

namespace tolvane {
// Readable stacks in failure messages.
inline void PrintTo(const ItemStack& s, std::ostream* os) { *os << '"' << s.to_string() << '"'; }
}  // namespace tolvane

#pragma once
// WorldFixture: a real engine on a temporary world, for tests.
//
//     WorldFixture w({.packages = {"default"}, .settings = {{"creative_mode", "true"}}});
//     auto alice = w.add_player("alice", {0, 0, 0}, {0, 0, 1});
//     w.set_node({0, 0, 1}, "default:stone");
//     w.wield(alice, "default:pick_steel");
//     w.dig(alice, {0, 0, 1});
//     EXPECT_EQ(w.node({0, 0, 1}).name, "air");
//     EXPECT_TRUE(w.inventory(alice).contains_item("main", tolvane::ItemStack("default:cobble")));
//
// Packages are game packages by name (their dependencies come along) or
// PackageInfo records made in the test, so a test can register its own nodes:
//
//     tolvane::PackageInfo mine{"testpkg", {}, {}, [](tolvane::Core& core) {
//         tolvane::ItemDef d;
//         d.groups = {{"cracky", 3}};
//         core.register_node("testpkg:block", d);
//     }};
//     WorldFixture w({.packages = {mine}});
//
// The world is a fresh directory under the system's temporary directory,
// removed afterwards (set TOLVANE_KEEP_WORLD=1 to keep it). The map generator
// is "empty" (all air) unless `mapgen` says "flat". Every block loads on
// demand; `unload(pos)` holds the block of pos "not loaded" until `load(pos)`.
// Log lines are kept in memory; standard error stays quiet unless
// TOLVANE_TEST_LOG=1. A start-up failure fails the test, unless
// `expect_start_failure` is set; then start_status() tells what went wrong.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "builtin/game/core.h"
#include "builtin/game/core_game.h"
#include "engine/engine.h"

namespace test {

// One package for the fixture: a game package's name or a record of its own.
struct Package {
    Package(const char* game_package) : name(game_package) {}
    Package(std::string game_package) : name(std::move(game_package)) {}
    Package(tolvane::PackageInfo own) : name(own.name), info(std::move(own)), own(true) {}
    std::string name;
    tolvane::PackageInfo info;
    bool own = false;
};

struct WorldOptions {
    std::vector<Package> packages{};
    std::vector<std::pair<std::string, std::string>> settings{};
    std::string mapgen = "empty";   // or "flat"
    bool singleplayer = false;
    bool expect_start_failure = false;
    std::uint64_t random_seed = 1;
    // Where the packages' directories are (game_dir/mods/<name>); empty: the
    // game in the source tree.
    std::filesystem::path game_dir{};
    // A world directory to use (and keep) instead of a fresh temporary one,
    // for tests that start a world again.
    std::filesystem::path world_dir{};
};

class WorldFixture {
public:
    explicit WorldFixture(WorldOptions options = {});
    ~WorldFixture();
    WorldFixture(const WorldFixture&) = delete;
    WorldFixture& operator=(const WorldFixture&) = delete;

    engine::Engine& engine() { return *engine_; }
    tolvane::Core& core() { return tolvane::core_of(engine_->game()); }
    tolvane::Host& host() { return *engine_; }
    const tolvane::Result<void>& start_status() const { return start_; }
    const std::filesystem::path& world_dir() const { return dir_; }
    // Shuts the engine down (saving the world) and starts a new one on the
    // same world with the same options. Player objects held before are gone:
    // players join again with add_player.
    void restart();

    // --- the map (set_node runs the definitions' construct/destruct callbacks)
    bool set_node(tolvane::Pos p, const std::string& name, int param2 = 0);
    tolvane::Node node(tolvane::Pos p);
    void fill(tolvane::Pos minp, tolvane::Pos maxp, const std::string& name);
    tolvane::NodeMeta& meta(tolvane::Pos p);
    void unload(tolvane::Pos p);   // holds the block containing p "not loaded"
    void load(tolvane::Pos p);     // lets it load again (freshly generated)

    // --- players
    tolvane::ObjectRef add_player(const std::string& name, tolvane::Pos pos = {0, 0, 0},
                                  tolvane::Pos look_dir = {0, 0, 1});
    void remove_player(const tolvane::ObjectRef& player);
    void press(const tolvane::ObjectRef& player, const tolvane::PlayerControls& controls);
    void look(const tolvane::ObjectRef& player, tolvane::Pos dir);
    void wield(const tolvane::ObjectRef& player, const std::string& itemstring);
    tolvane::ItemStack wielded(const tolvane::ObjectRef& player);
    tolvane::Inventory& inventory(const tolvane::ObjectRef& player);
    // Client actions, as the engine runs them for the network.
    void place(const tolvane::ObjectRef& player, const tolvane::PointedThing& pointed);
    // Places aiming at the top of the node `under` (pointed above = under + (0,1,0)).
    void place_on(const tolvane::ObjectRef& player, tolvane::Pos under);
    void use(const tolvane::ObjectRef& player, const tolvane::PointedThing& pointed);
    void dig(const tolvane::ObjectRef& player, tolvane::Pos pos);
    // A chat line typed by the player (commands included).
    void say(const tolvane::ObjectRef& player, const std::string& line);
    std::vector<std::string> chat_lines(const tolvane::ObjectRef& player) const;
    std::vector<std::string> chat_lines(const std::string& name) const;
    // (form name, form) pairs shown to the player, oldest first.
    std::vector<std::pair<std::string, std::string>> forms(const tolvane::ObjectRef& player) const;

    // --- time
    void step(int n = 1, double dtime = 0.05);

    // --- objects
    std::vector<tolvane::ObjectRef> objects_near(tolvane::Pos p, double radius);

    // --- output
    const std::vector<std::pair<tolvane::LogLevel, std::string>>& log_lines() const;
    // Whether some log line at `level` contains `text`.
    bool logged(tolvane::LogLevel level, const std::string& text) const;
    void clear_log();
    const std::vector<std::string>& printed_lines() const { return printed_; }

private:
    std::filesystem::path dir_;
    engine::EngineOptions engine_options_;
    bool keep_dir_ = false;
    std::unique_ptr<engine::Engine> engine_;
    tolvane::Result<void> start_;
    std::vector<std::string> printed_;
};

// The packages of the game, for tests that want them by name.
std::vector<tolvane::PackageInfo> game_packages();

}  // namespace test

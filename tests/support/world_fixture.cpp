/*
 * Runs an engine on a world directory for tests and gives them short calls to act on it as players
 * would. The constructor gathers the packages, fills the engine options, keeps a copy for
 * restart() and starts the engine. Most other methods pass straight to the engine, naming the
 * player by the name its object reports. Problems are recorded as gtest failures and the test goes
 * on, so a helper that must return a reference hands out a spare object in that case.
 */
#include "tests/support/world_fixture.h"
#include "builtin/game/core_game.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

#include "engine/objects/server_object.h"
#include "games/tolvane_game/game.h"

namespace test {

using tolvane::ObjectRef;
using tolvane::Pos;

std::vector<tolvane::PackageInfo> game_packages() { return tolvane::tolvane_game_packages(); }

namespace {

std::filesystem::path make_temp_world() {
    // A TMPDIR that is set but empty counts as unset.
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = (std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / "tolvane-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return std::filesystem::temp_directory_path() / "tolvane-test-fallback";
    return tmpl;
}

bool env_flag(const char* name) {
    const char* v = std::getenv(name);
    // Unset, empty and exactly "0" mean off; any other text is on, even "false".
    return v && *v && std::string(v) != "0";
}

// The game packages named, with every package they depend on.
void add_with_dependencies(const std::string& name, const std::map<std::string, tolvane::PackageInfo>& game,
                           std::vector<tolvane::PackageInfo>& out, std::set<std::string>& seen) {
    // Marked before its dependencies are visited, so a package is added once and a circle of
    // dependencies ends here.
    if (!seen.insert(name).second) return;
    auto it = game.find(name);
    if (it == game.end()) {
        ADD_FAILURE() << "WorldFixture: the game has no package \"" << name << "\"";
        return;
    }
    // Dependencies go in before the package itself: if a needs b and b needs c, the order becomes
    // c, b, a.
    for (const auto& dep : it->second.depends) add_with_dependencies(dep, game, out, seen);
    out.push_back(it->second);
}

}  // namespace

// A directory named in the options belongs to the caller and is kept; one made here is removed by
// the destructor.
WorldFixture::WorldFixture(WorldOptions options)
    : dir_(options.world_dir.empty() ? make_temp_world() : options.world_dir), keep_dir_(!options.world_dir.empty()) {
    std::map<std::string, tolvane::PackageInfo> game;
    for (auto& p : tolvane::tolvane_game_packages()) game.emplace(p.name, p);

    std::vector<tolvane::PackageInfo> packages;
    std::set<std::string> seen;
    // The test's own packages go first and claim their names, so a game package of the same name
    // is not added even when another one depends on it. Their own dependencies are not followed
    // here.
    for (const auto& p : options.packages) {
        if (p.own) {
            seen.insert(p.name);
            packages.push_back(p.info);
        }
    }
    for (const auto& p : options.packages)
        if (!p.own) add_with_dependencies(p.name, game, packages, seen);

    engine::EngineOptions eo;

    eo.make_game = tolvane::make_core_game;
    eo.world_dir = dir_;
    eo.singleplayer = options.singleplayer;
    std::vector<std::string> enabled;
    // The names are copied out before the packages are moved away on the next line.
    for (const auto& p : packages) enabled.push_back(p.name);
    eo.packages = std::move(packages);
    eo.enabled_packages = std::move(enabled);
    eo.settings = options.settings;
    // Put at the front, ahead of whatever settings the test gave.
    eo.settings.insert(eo.settings.begin(), {"mg_name", options.mapgen});
    eo.log_to_stderr = env_flag("TOLVANE_TEST_LOG");
    eo.capture_log = true;
    eo.random_seed = options.random_seed;
    eo.game_dir = std::filesystem::path(std::getenv("TOLVANE_SOURCE_DIR") ? std::getenv("TOLVANE_SOURCE_DIR") : ".") /
                  "games" / "tolvane_game";
    // The copy has to be taken before eo is moved into the engine.
    engine_options_ = eo;
    if (!options.game_dir.empty()) eo.game_dir = options.game_dir;
    engine_ = std::make_unique<engine::Engine>(std::move(eo));
    // Set before start(), so that lines printed while the packages load are kept too.
    engine_->set_print_sink([this](const std::string& line) { printed_.push_back(line); });
    start_ = engine_->start();
    // The result stays in start_ and nothing is thrown; a test fails here only when the outcome
    // differs from the one it announced, in either direction.
    if (!start_.ok() && !options.expect_start_failure)
        ADD_FAILURE() << "the world did not start: " << start_.error().message;
    if (start_.ok() && options.expect_start_failure) ADD_FAILURE() << "the world started, but a failure was expected";
}

void WorldFixture::restart() {
    // The old engine must shut down and be destroyed before a new one opens the same directory.
    // The options are copied, not moved, so a test can restart more than once. Lines printed
    // before the restart stay in printed_.
    if (engine_) engine_->shutdown();
    engine_.reset();
    engine_ = std::make_unique<engine::Engine>(engine_options_);
    engine_->set_print_sink([this](const std::string& line) { printed_.push_back(line); });
    start_ = engine_->start();
    if (!start_.ok()) ADD_FAILURE() << "the world did not start again: " << start_.error().message;
}

WorldFixture::~WorldFixture() {
    // The engine has to be gone before its directory is removed. TOLVANE_KEEP_WORLD leaves the
    // directory in place for a look afterwards.
    if (engine_) engine_->shutdown();
    engine_.reset();
    if (!keep_dir_ && !env_flag("TOLVANE_KEEP_WORLD")) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

bool WorldFixture::set_node(Pos p, const std::string& name, int param2) {
    // param2 keeps only its low eight bits: 257 is stored as 1.
    return engine_->set_node(p, tolvane::Node{name, 0, static_cast<std::uint8_t>(param2)});
}

tolvane::Node WorldFixture::node(Pos p) { return engine_->get_node(p); }

void WorldFixture::fill(Pos minp, Pos maxp, const std::string& name) {
    // The corners may come in any order and both belong to the box: from {2, 0, 1} to {0, 0, 0}
    // sets 3 * 1 * 2 = 6 nodes.
    for (double z = std::min(minp.z, maxp.z); z <= std::max(minp.z, maxp.z); ++z)
        for (double y = std::min(minp.y, maxp.y); y <= std::max(minp.y, maxp.y); ++y)
            for (double x = std::min(minp.x, maxp.x); x <= std::max(minp.x, maxp.x); ++x) set_node({x, y, z}, name);
}

tolvane::NodeMeta& WorldFixture::meta(Pos p) {
    tolvane::NodeMeta* m = engine_->get_meta(p);
    if (!m) {
        ADD_FAILURE() << "no metadata at " << tolvane::pos_to_string(p) << " (not loaded)";
        // One object shared by all such calls, so what a test writes to it is still there the next
        // time.
        static tolvane::NodeMeta none;
        return none;
    }
    return *m;
}

void WorldFixture::unload(Pos p) {
    // Holds the whole block around p, not just the one node, until load() lifts the hold.
    engine_->map().hold_unloaded(engine::block_containing(engine::NodePos::from(p)), true);
}

void WorldFixture::load(Pos p) {
    engine_->map().hold_unloaded(engine::block_containing(engine::NodePos::from(p)), false);
}

ObjectRef WorldFixture::add_player(const std::string& name, Pos pos, Pos look_dir) {
    auto joined = engine_->connect_player(name);
    if (!joined.player) {
        ADD_FAILURE() << "player " << name << " could not join: " << joined.refusal;
        return nullptr;
    }
    joined.player->set_pos(pos);
    look(joined.player, look_dir);
    return joined.player;
}

void WorldFixture::remove_player(const ObjectRef& player) {
    if (player) engine_->disconnect_player(player->get_player_name());
}

void WorldFixture::press(const ObjectRef& player, const tolvane::PlayerControls& controls) {
    // Controls exist on the engine's own object type only; a null reference or another type is
    // ignored.
    if (auto p = std::dynamic_pointer_cast<engine::objects::ServerObject>(player)) p->set_player_control(controls);
}

void WorldFixture::look(const ObjectRef& player, Pos dir) {
    auto p = std::dynamic_pointer_cast<engine::objects::ServerObject>(player);
    const double len = dir.length();
    // A zero vector has no direction, so the player's look stays as it was.
    if (!p || len == 0) return;
    // asin needs a value from -1 to 1, so the vector is scaled to length 1 first. Straight down,
    // {0, -2, 0} becomes {0, -1, 0} and gives a pitch of +pi/2; {0, 0, 1} gives yaw 0 and {1, 0,
    // 0} gives yaw -pi/2.
    dir = dir * (1.0 / len);
    p->set_look(-std::asin(dir.y), std::atan2(-dir.x, dir.z));
}

void WorldFixture::wield(const ObjectRef& player, const std::string& itemstring) {
    if (player) player->set_wielded_item(tolvane::ItemStack::parse(itemstring, &engine_->items()));
}

tolvane::ItemStack WorldFixture::wielded(const ObjectRef& player) {
    return player ? player->get_wielded_item() : tolvane::ItemStack();
}

tolvane::Inventory& WorldFixture::inventory(const ObjectRef& player) {
    tolvane::Inventory* inv = player ? player->get_inventory() : nullptr;
    if (!inv) {
        ADD_FAILURE() << "the player has no inventory";
        static tolvane::Inventory none;
        return none;
    }
    return *inv;
}

void WorldFixture::place(const ObjectRef& player, const tolvane::PointedThing& pointed) {
    if (player) engine_->player_place(player->get_player_name(), pointed);
}

void WorldFixture::place_on(const ObjectRef& player, Pos under) {
    // Points at the top face: for a node at {3, 0, 3} the position above is {3, 1, 3}.
    place(player, tolvane::PointedThing::node(under, under + Pos{0, 1, 0}));
}

void WorldFixture::use(const ObjectRef& player, const tolvane::PointedThing& pointed) {
    if (player) engine_->player_use(player->get_player_name(), pointed);
}

void WorldFixture::dig(const ObjectRef& player, Pos pos) {
    if (player) engine_->player_dig(player->get_player_name(), pos);
}

void WorldFixture::say(const ObjectRef& player, const std::string& line) {
    if (player) engine_->handle_chat_message(player->get_player_name(), line);
}

std::vector<std::string> WorldFixture::chat_lines(const ObjectRef& player) const {
    return player ? chat_lines(player->get_player_name()) : std::vector<std::string>{};
}

std::vector<std::string> WorldFixture::chat_lines(const std::string& name) const {
    // A name without a session gives an empty list and no failure, so a wrong name looks the same
    // as a silent chat.
    const engine::PlayerSession* s = engine_->session(name);
    return s ? s->chat.lines() : std::vector<std::string>{};
}

std::vector<std::pair<std::string, std::string>> WorldFixture::forms(const ObjectRef& player) const {
    const engine::PlayerSession* s = player ? engine_->session(player->get_player_name()) : nullptr;
    return s ? s->forms : std::vector<std::pair<std::string, std::string>>{};
}

void WorldFixture::step(int n, double dtime) {
    for (int i = 0; i < n; ++i) engine_->step(dtime);
}

std::vector<ObjectRef> WorldFixture::objects_near(Pos p, double radius) {
    return engine_->get_objects_inside_radius(p, radius);
}

const std::vector<std::pair<tolvane::LogLevel, std::string>>& WorldFixture::log_lines() const {
    // Has lines to return because the constructor turns capture_log on.
    return engine_->logger().captured();
}

bool WorldFixture::logged(tolvane::LogLevel level, const std::string& text) const {
    for (const auto& [l, line] : log_lines())
        if (l == level && line.find(text) != std::string::npos) return true;
    return false;
}

// Lets a later logged() see only what was written after this call.
void WorldFixture::clear_log() { engine_->logger().clear_captured(); }

}  // namespace test

/*
 * Starts an engine on a temporary world directory and removes both afterwards, and counts nodes by
 * content id as a plain baseline. Setup can end with no engine or with one that failed to start;
 * ok() is false either way, so check it before e().
 */
#include "bench/bench_world.h"

#include <cstdlib>
#include <system_error>

#include "builtin/game/core_game.h"
#include "games/tolvane_game/game.h"

namespace bench {

GameWorld::GameWorld(WorldSetup setup) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tolvane-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return;   // no world, and ok() says so
    // mkdtemp replaced the X's in place, so tmpl now names the created directory.
    dir_ = tmpl;
    engine::EngineOptions o;
    o.make_game = tolvane::make_core_game;
    o.world_dir = dir_;
    o.packages = setup.packages.empty() ? tolvane::tolvane_game_packages() : std::move(setup.packages);
    for (auto& p : setup.extra) o.packages.push_back(std::move(p));
    // Gathered after the extras are appended, so they are enabled too.
    std::vector<std::string> enabled;
    for (const auto& p : o.packages) enabled.push_back(p.name);
    o.enabled_packages = enabled;
    o.settings = std::move(setup.settings);
    o.log_to_stderr = false;
    o.random_seed = setup.random_seed;
    engine = std::make_unique<engine::Engine>(std::move(o));
    ok_ = engine->start().ok();
}

// Aligned to a cache line: where the linker happens to put its tight loop
// otherwise moves the baseline by a third from one build to the next.
__attribute__((aligned(64))) std::size_t count_wanted_nodes(const engine::Map& map,
                                                            const std::vector<engine::BlockPos>& blocks,
                                                            const std::vector<char>& wanted) {
    std::size_t found = 0;
    for (const auto& bp : blocks) {
        const engine::MapBlock* b = map.get_block(bp);
        if (!b) continue;
        // Ids past the table's end count as not wanted; a uniform block of a wanted id still goes
        // through the loop below.
        if (const auto only = b->uniform_content(); only && !(*only < wanted.size() && wanted[*only])) continue;
        for (const engine::MapNode& n : b->nodes()) found += n.content < wanted.size() && wanted[n.content];
    }
    return found;
}

GameWorld::~GameWorld() {
    // Left to member destruction, the engine would outlive its world directory.
    engine.reset();
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

}  // namespace bench

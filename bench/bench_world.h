#pragma once
// A started engine on a fresh world directory of its own, removed again
// when the world goes: the setting most benchmarks measure in.

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/map/block_pos.h"
#include "engine/map/map.h"

namespace bench {

struct WorldSetup {
    // The packages to load; empty: every package of the game.
    std::vector<tolvane::PackageInfo> packages;
    // Loaded after them (a benchmark's own nodes, say).
    std::vector<tolvane::PackageInfo> extra;
    std::vector<std::pair<std::string, std::string>> settings{{"mg_name", "empty"}};
    std::uint64_t random_seed = 1;
};

// The plain baseline of the block-modifier benchmarks: counts the nodes of
// the wanted content ids (a table by id) in the blocks, passing by a block of
// one content that is not wanted, as the modifier runner passes it.
std::size_t count_wanted_nodes(const engine::Map& map, const std::vector<engine::BlockPos>& blocks,
                               const std::vector<char>& wanted);

class GameWorld {
public:
    explicit GameWorld(WorldSetup setup = {});
    ~GameWorld();
    GameWorld(const GameWorld&) = delete;
    GameWorld& operator=(const GameWorld&) = delete;

    bool ok() const { return ok_; }
    engine::Engine& e() { return *engine; }
    const std::filesystem::path& dir() const { return dir_; }

    std::unique_ptr<engine::Engine> engine;

private:
    std::filesystem::path dir_;
    bool ok_ = false;
};

}  // namespace bench

#pragma once
// A started engine on a fresh world directory of its own, removed again
// when the world goes: the setting most benchmarks measure in.

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"

namespace bench {

struct WorldSpec {
    // The packages to load; empty: every package of the game.
    std::vector<tolvane::PackageInfo> packages;
    // Loaded after them (a benchmark's own nodes, say).
    std::vector<tolvane::PackageInfo> extra;
    std::vector<std::pair<std::string, std::string>> settings{{"mg_name", "empty"}};
    std::uint64_t random_seed = 1;
};

class GameWorld {
public:
    explicit GameWorld(WorldSpec spec = {});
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

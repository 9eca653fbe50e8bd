#pragma once
// The object system's view of the world through the Host and the game's
// entity kinds: what the Engine hands its ObjectManager. Given the
// engine's map, node shapes are read from it by content id, with the boxes of
// each kind of node worked out once.

#include <cstdint>
#include <vector>

#include "engine/objects/object_environment.h"
#include "engine/objects/platform_names.h"

namespace tolvane {
class Game;
class Host;
}  // namespace tolvane

namespace engine {
class Map;
class ItemRegistry;
}  // namespace engine

namespace engine::objects {

using tolvane::Game;
using tolvane::Host;

class HostObjectEnvironment final : public ObjectEnvironment {
public:
    // `game` may be set later (the game is made after the Host exists).
    explicit HostObjectEnvironment(Host& host, const Game* game = nullptr) : host_(host), game_(game) {}
    void set_game(const Game* game) { game_ = game; }
    // Reads nodes straight from `map`, whose names `ids` knows (the Host's own).
    void set_map(engine::Map* map, const engine::ItemRegistry* ids) {
        map_ = map;
        ids_ = ids;
    }

    bool node_collision_boxes(int x, int y, int z, std::vector<Box>& out) const override;
    void collect_collision_boxes(int x0, int y0, int z0, int x1, int y1, int z1,
                                 std::vector<Box>& out) const override;
    std::optional<std::uint32_t> node_kind(int x, int y, int z) const override;
    bool nodes_clear(int x0, int y0, int z0, int x1, int y1, int z1) const override;
    bool still_of_kind(int px, int py, int pz, std::uint32_t kind, const int (*range)[3], bool& clear,
                       NodeHint& hint) const override;
    std::uint64_t definitions_generation() const override;
    void keep_in_use(int x0, int y0, int z0, int x1, int y1, int z1) override;
    const EntityDef* entity_def(const std::string& kind) const override;
    const ItemDefs* item_defs() const override;
    void log(LogLevel level, const std::string& line) override;

private:
    // The boxes of one content id, relative to the node's centre.
    struct Shape {
        bool known = false;
        bool per_node = false;   // they depend on param2: asked node by node
        const ItemDef* def = nullptr;
        std::vector<Box> boxes;
    };
    const Shape& shape_of(std::uint16_t content) const;

    Host& host_;
    const Game* game_;
    engine::Map* map_ = nullptr;
    const engine::ItemRegistry* ids_ = nullptr;
    mutable std::vector<Shape> shapes_;
    mutable std::uint64_t shapes_generation_ = ~std::uint64_t{0};
};

}  // namespace engine::objects

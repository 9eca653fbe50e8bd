#pragma once
// The interface of the stairs package: a stair and a slab for any material.
//
// Declared here so that packages can be written against it before the
// package itself exists. A package that makes stairs lists "stairs" among its
// dependencies (optional ones will do) and asks, while it loads:
//
//     if (StairsApi* stairs = core.api<StairsApi>())
//         stairs->register_stair_and_slab({
//             .subname = "stonewall",
//             .recipe_item = "castle:stonewall",
//             .groups = {{"cracky", 3}},
//             .images = {"castle_stonewall.png"},
//             .stair_description = "Castle Wall Stair",
//             .slab_description = "Castle Wall Slab",
//             .sounds = core.api<DefaultApi>()->node_sound_stone_defaults({}),
//         });
//
// Without the stairs package the lookup gives null and there are no stairs
// and slabs; the asking package goes on without them.

#include <string>
#include <string_view>
#include <vector>

#include "platform/item_def.h"
#include "platform/types.h"

namespace tolvane {

// One material's stair and slab.
struct StairMaterial {
    // Names the two nodes: "stairs:stair_{subname}" and "stairs:slab_{subname}".
    std::string subname{};
    // The node the two are made of. The stairs package registers from it the
    // stair recipes (six of it as a staircase, both ways round, for four stairs)
    // and the slab recipe (three in a row for six slabs); none when empty.
    // Another package registering the same recipes again is harmless: the
    // same grid gives the same output.
    std::string recipe_item{};
    // Groups of both nodes (the dig groups of the material, flammable...).
    Groups groups{};
    // Images of both nodes, as the tiles of a node: one for every face, or
    // top, bottom, +X, -X, +Z, -Z with the last one repeated.
    std::vector<Tile> images{};
    std::string stair_description{};   // "Castle Wall Stair"
    std::string slab_description{};    // "Castle Wall Slab"
    // Sounds of both nodes, usually one of the `default` sound functions.
    NodeSounds sounds{};
};

class StairsApi {
public:
    static constexpr std::string_view package = "stairs";

    virtual ~StairsApi() = default;

    // Registers "stairs:stair_{subname}" and "stairs:slab_{subname}" with the
    // material's groups, images, descriptions and sounds, and the recipes
    // from `recipe_item`. Called while the asking package loads; a fault in
    // the material (no subname, say) is a RegistrationError like any other
    // registration's.
    virtual void register_stair_and_slab(const StairMaterial& material) = 0;

    // The names the two nodes get.
    static std::string stair_name(const std::string& subname) { return "stairs:stair_" + subname; }
    static std::string slab_name(const std::string& subname) { return "stairs:slab_" + subname; }

protected:
    StairsApi() = default;
    StairsApi(const StairsApi&) = default;
    StairsApi& operator=(const StairsApi&) = default;
};

}  // namespace tolvane

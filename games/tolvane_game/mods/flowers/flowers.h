#pragma once
// "flowers": six small flowers, brown and red mushrooms in three stages
// (spores, fertile mushroom, plain mushroom) and the waterlily, with two
// world rules: plants spread over sunny grass, spores grow in shade.
//
// Its public table, for packages that depend on it:
//     FlowersApi* flowers = core.api<FlowersApi>();

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "platform/item_def.h"

namespace tolvane {

class Core;

struct FlowersApi {
    static constexpr std::string_view package = "flowers";

    // One row per flower, in registration order: "flowers:{name}".
    struct Flower {
        std::string name;
        std::string description;
        Box selection_box;
        std::string color_group;   // "color_red"...
    };
    std::vector<Flower> datas;

    // Set by the package's map generation module: registers the decorations
    // that scatter flowers and fertile mushrooms over new map chunks (run once
    // while the package loads; a package that clears the decorations may call
    // it again).
    std::function<void()> register_decorations;
};

// The package record for the game's package list.
PackageInfo flowers_package();

namespace flowers_pkg {
// The map generation module: fills `register_decorations` and runs it.
void load_mapgen(Core& core, FlowersApi& api);
}  // namespace flowers_pkg

}  // namespace tolvane

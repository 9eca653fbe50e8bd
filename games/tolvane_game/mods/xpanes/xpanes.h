#pragma once
// The interface of the pane package "xpanes": thin panes that join their
// horizontal neighbours. A placed pane becomes one of fifteen shape nodes
// "xpanes:{family}_{n}", n the shape number (+X 1, +Z 2, -X 4, -Z 8); placing
// or digging a pane reshapes the panes of its family around it.
//
//     if (XpanesApi* xpanes = core.api<XpanesApi>())
//         xpanes->register_pane("glass_red", {.description = "Red Pane", ...});

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/item_def.h"
#include "platform/package.h"
#include "platform/types.h"

namespace tolvane {

// One family of panes as `register_pane` takes it.
struct PaneDesc {
    std::string description{};
    // 1: the face, 2: the overlay of a pane with a single arm, 3: the narrow
    // top and bottom faces.
    std::vector<std::string> textures{};
    std::string inventory_image{};
    std::string wield_image{};
    NodeSounds sounds{};
    Groups groups{};
    std::vector<std::vector<std::string>> recipe{};   // shaped grid giving 16 panes
};

struct XpanesApi {
    static constexpr std::string_view package = "xpanes";

    // Registers the fifteen shape nodes, the item node "xpanes:{name}" and its
    // recipe. Any package may call it (the names skip the prefix rule).
    std::function<void(const std::string& name, const PaneDesc& desc)> register_pane;
    // Reshapes the pane of `family` at `pos` from its neighbours; anything
    // else there is left alone.
    std::function<void(Pos pos, const std::string& family)> update_pane;
    // The place and dig hook: when `node` (read at `pos` when absent) is a
    // pane, reshapes the panes of its family on the four sides.
    std::function<void(Pos pos, const std::optional<Node>& node)> update_nearby;
};

// The family of a pane node name: "xpanes:pane_5" and "xpanes:pane" are both
// of "pane". Nothing for a name outside "xpanes:".
std::optional<std::string> pane_family(const std::string& node_name);
// The node box (thickness 1/16) or selection box (0.12) of shape `n`.
std::vector<Box> pane_boxes(int n, double half_thickness);

// The package record for the game's package list.
PackageInfo xpanes_package();

}  // namespace tolvane

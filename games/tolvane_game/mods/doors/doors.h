#pragma once
// The interface of the doors package: doors two nodes tall that open and close.
//
// Declared here so that packages can be written against it before the
// package itself exists. A package that makes doors lists "doors" among its
// dependencies (optional ones will do) and asks, while it loads:
//
//     if (DoorsApi* doors = core.api<DoorsApi>())
//         doors->register_door("castle:oak_door", {
//             .description = "Oak Door",
//             .inventory_image = "castle_oak_door_inv.png",
//             .groups = {{"choppy", 2}, {"door", 1}},
//             .tiles_bottom = {"castle_oak_door_bottom.png", "door_oak.png"},
//             .tiles_top = {"castle_oak_door_top.png", "door_oak.png"},
//             .only_placer_can_open = true,
//         });
//
// Without the doors package the lookup gives null and there are no doors.

#include <string>
#include <string_view>
#include <vector>

#include "platform/item_def.h"
#include "platform/types.h"

namespace tolvane {

// One kind of door.
struct DoorDesc {
    std::string description{};       // "Oak Door"
    std::string inventory_image{};   // the door item's image
    Groups groups{};                 // dig groups and "door" 1, on the item and both halves
    // Images of the lower and the upper half: the door's face, then its edge.
    std::vector<Tile> tiles_bottom{};
    std::vector<Tile> tiles_top{};
    // Only the player who placed the door opens and closes it; everybody
    // else's use of it does nothing.
    bool only_placer_can_open = false;
};

class DoorsApi {
public:
    static constexpr std::string_view package = "doors";

    virtual ~DoorsApi() = default;

    // Registers the door item `name` (with the asking package's prefix, as
    // "castle:oak_door"), which places a door two nodes tall: its lower half
    // where a node would be placed, its upper half above. The nodes of the
    // two halves, open and shut, are the doors package's own; it names them
    // after `name`. Called while the asking package loads; a fault is a
    // RegistrationError like any other registration's.
    virtual void register_door(const std::string& name, const DoorDesc& door) = 0;

protected:
    DoorsApi() = default;
    DoorsApi(const DoorsApi&) = default;
    DoorsApi& operator=(const DoorsApi&) = default;
};

}  // namespace tolvane

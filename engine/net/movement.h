#pragma once
// The check of a client's moves (docs/protocol.md, "Authority"). The server
// does not simulate players: it bounds what a client may claim.
//
// - Speed: a move spends time from an allowance that fills at one second a
//   second up to the lag margin, and costs its horizontal distance divided by
//   the player's speed (walking, or "fast" with that privilege). Many small
//   moves cost what one long one does, so the margin for lag is spent once.
// - Height: without "fly" a player rises no higher than a jump above where it
//   last stood on something (a walkable node below its feet, or a climbable
//   node or a liquid around it), and after a while in the air that ceiling
//   sinks, so a player must come down. Falling is bounded by its own speed.
// - Cells: the player's box overlaps no node's collision boxes (turned as
//   the node stands) in the cells of its feet and head, unless "noclip".
//
// What stands under a player is read only when a move would otherwise be
// refused, so honest moves cost a few arithmetic operations.

#include <array>
#include <string>
#include <vector>

#include "platform/types.h"

namespace tolvane {
struct ItemDef;
}  // namespace tolvane

namespace engine {
class Engine;
}  // namespace engine

namespace engine::net {

struct MovementLimits {
    double walk_speed = 4;     // nodes per second
    double fast_speed = 20;    // with the "fast" privilege
    double tolerance = 1.3;    // speeds times this: rounding, sprint-jumps, clocks
    double lag_margin = 1.0;   // seconds of movement a client may send late, at once
    double jump_height = 1.6;  // nodes above the last support
    double air_time = 2.0;     // seconds up before the ceiling starts to sink
    double sink_speed = 5;     // nodes per second the ceiling then sinks
    double fall_speed = 60;    // nodes per second down, at most
};

// The privileges that change what a player may claim.
struct MovePrivileges {
    bool fly = false, fast = false, noclip = false;
    double read_at = 0;
};

// What the check remembers of one player.
struct MoveState {
    tolvane::Pos at{1e9, 1e9, 1e9};   // the last position accepted or set
    double time = 0;                  // when the allowances were last filled
    double allowance = 0;             // seconds of movement
    double fall_allowance = 0;        // seconds of falling
    double ground_y = 0;              // the feet's height at the last support
    double supported_at = 0;          // when that support was seen
    MovePrivileges privileges;        // read when a move needs them
    bool privileges_read = false;
};

class MovementCheck {
public:
    MovementCheck(Engine& engine, const MovementLimits& limits) : engine_(engine), limits_(limits) {}

    // The player logged in at `at`: every allowance is full and it stands there.
    void reset(MoveState& s, tolvane::Pos at, double now) const;
    // The server placed the player at `at` (teleport, respawn): it stands there.
    void placed(MoveState& s, tolvane::Pos at, double now) const;
    // Whether `name`'s player, now at `from`, may claim to be at `to`; an
    // allowed move is counted.
    bool allow(MoveState& s, const std::string& name, tolvane::Pos from, tolvane::Pos to, double now) const;

private:
    const MovePrivileges& privileges(MoveState& s, const std::string& name, double now) const;
    bool supported(tolvane::Pos feet) const;
    bool cells_free(tolvane::Pos feet) const;
    // Appends the collision boxes of the node containing `p`, in world
    // coordinates; false where it is not loaded.
    bool boxes_at(tolvane::Pos p, std::vector<std::array<double, 6>>& out) const;
    const tolvane::ItemDef* def_at(tolvane::Pos p) const;   // null for an unloaded node
    double ceiling(const MoveState& s, double now) const;

    Engine& engine_;
    const MovementLimits& limits_;
};

}  // namespace engine::net

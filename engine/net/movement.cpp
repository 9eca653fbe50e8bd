#include "engine/net/movement.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "engine/objects/node_collision.h"

namespace engine::net {

using tolvane::Pos;

namespace {

// Half the width of a player: its feet rest on any node under this square.
constexpr double kHalfWidth = 0.3;
// The player's height, as its collision box has it.
constexpr double kHeight = 1.77;
// Clients and server round differently: a box must overlap a node's box by
// more than this to count as inside it, or stand this close above it to rest on it.
constexpr double kSlack = 0.05;

}  // namespace

void MovementCheck::reset(MoveState& s, Pos at, double now) const {
    s.time = now;
    s.allowance = limits_.lag_margin;
    s.fall_allowance = limits_.lag_margin;
    placed(s, at, now);
}

void MovementCheck::placed(MoveState& s, Pos at, double now) const {
    // The allowances stay: being placed earns no movement.
    s.at = at;
    s.ground_y = at.y;
    s.supported_at = now;
}

const tolvane::ItemDef* MovementCheck::def_at(Pos p) const {
    // Read by content id: a move is the commonest message.
    auto n = engine_.map().get_node(NodePos::from(p.rounded()));
    if (!n || n->content == CONTENT_IGNORE) return nullptr;
    const tolvane::ItemDef* def = engine_.items().node_def(n->content);
    return def ? def : &engine_.game().node_def(engine_.items().name_of(n->content));
}

bool MovementCheck::boxes_at(Pos p, std::vector<tolvane::Box>& out) const {
    const NodePos np = NodePos::from(p.rounded());
    auto n = engine_.map().get_node(np);
    if (!n || n->content == CONTENT_IGNORE) return false;
    const tolvane::ItemDef* def = engine_.items().node_def(n->content);
    if (!def) def = &engine_.game().node_def(engine_.items().name_of(n->content));
    tolvane::Node node;
    node.param2 = n->param2;
    std::vector<tolvane::Box> local;
    // The node's own shape, turned as it stands (a door or slab by its facedir).
    objects::append_node_collision_boxes(def, node, local);
    for (const tolvane::Box& b : local)
        out.push_back({b[0] + np.x, b[1] + np.y, b[2] + np.z, b[3] + np.x, b[4] + np.y, b[5] + np.z});
    return true;
}

bool MovementCheck::cells_free(Pos feet) const {
    // The cells of the feet and of the head; a player is inside a node only
    // where its box overlaps the node's boxes, so it may stand in an open
    // door's cell or on a slab. Air and full cubes answer without boxes.
    bool shaped = false;
    for (double dy : {0.0, 1.0}) {
        const tolvane::ItemDef* def = def_at(feet + Pos{0, dy, 0});
        if (!def || !def->walkable) continue;
        if (objects::collision_is_full_cube(def)) return false;
        shaped = true;
    }
    if (!shaped) return true;
    std::vector<tolvane::Box> boxes;
    for (double dy : {0.0, 1.0}) boxes_at(feet + Pos{0, dy, 0}, boxes);
    const tolvane::Box me{feet.x - kHalfWidth + kSlack, feet.y + kSlack, feet.z - kHalfWidth + kSlack,
                          feet.x + kHalfWidth - kSlack, feet.y + kHeight - kSlack, feet.z + kHalfWidth - kSlack};
    for (const tolvane::Box& b : boxes)
        if (me[0] < b[3] && b[0] < me[3] && me[1] < b[4] && b[1] < me[4] && me[2] < b[5] && b[2] < me[5]) return false;
    return true;
}

bool MovementCheck::supported(Pos feet) const {
    // Held up by a ladder or a liquid around the player...
    for (double dy : {0.0, 1.0}) {
        const tolvane::ItemDef* def = def_at(feet + Pos{0, dy, 0});
        if (def && (def->climbable || def->liquidtype != tolvane::LiquidType::none)) return true;
    }
    // ...or standing on a node under some part of its feet. An unloaded node
    // cannot be told from ground: it counts as ground.
    for (double dx : {-kHalfWidth, kHalfWidth})
        for (double dz : {-kHalfWidth, kHalfWidth}) {
            const tolvane::ItemDef* def = def_at(feet + Pos{dx, -0.6, dz});
            if (!def || def->walkable) return true;
        }
    // ...or on the top of a lower shape in the feet's own cells (a slab, a
    // stair's step), under its feet.
    std::vector<tolvane::Box> boxes;
    for (double dy : {-0.1, 0.0}) boxes_at(feet + Pos{0, dy, 0}, boxes);
    for (const tolvane::Box& b : boxes)
        if (b[4] <= feet.y + kSlack && b[4] >= feet.y - 0.6 && feet.x - kHalfWidth < b[3] && b[0] < feet.x + kHalfWidth &&
            feet.z - kHalfWidth < b[5] && b[2] < feet.z + kHalfWidth)
            return true;
    return false;
}

double MovementCheck::ceiling(const MoveState& s, double now) const {
    const double aloft = std::max(0.0, now - s.supported_at - limits_.air_time);
    return s.ground_y + limits_.jump_height - aloft * limits_.sink_speed;
}

const MovePrivileges& MovementCheck::privileges(MoveState& s, const std::string& name, double now) const {
    // Read again after a second: a granted or revoked privilege counts soon,
    // and a fast player's every move does not ask the accounts.
    if (!s.privileges_read || now - s.privileges.read_at >= 1.0 || now < s.privileges.read_at) {
        const tolvane::PrivSet privs = engine_.get_player_privs(name);
        s.privileges = {privs.count("fly") > 0, privs.count("fast") > 0, privs.count("noclip") > 0, now};
        s.privileges_read = true;
    }
    return s.privileges;
}

bool MovementCheck::allow(MoveState& s, const std::string& name, Pos from, Pos to, double now) const {
    if ((from - s.at).length() > 1e-6) placed(s, from, now);   // the server placed the player since
    const double dt = std::clamp(now - s.time, 0.0, limits_.lag_margin);
    s.time = now;
    s.allowance = std::min(limits_.lag_margin, s.allowance + dt);
    s.fall_allowance = std::min(limits_.lag_margin, s.fall_allowance + dt);
    const Pos d = to - from;

    // Height. A privilege is looked at only when a move needs one.
    bool fly = false;
    if (to.y > ceiling(s, now)) {
        // Stood on something since, or lands now on something no higher
        // than a jump above the last support?
        if (supported(from)) {
            s.ground_y = from.y;
            s.supported_at = now;
        }
        if (to.y > ceiling(s, now) && to.y <= s.ground_y + limits_.jump_height && supported(to)) {
            s.ground_y = to.y;
            s.supported_at = now;
        }
        if (to.y > ceiling(s, now) && !(fly = privileges(s, name, now).fly)) return false;
    }
    const double fall_cost = std::max(0.0, -d.y) / limits_.fall_speed;
    if (!fly && fall_cost > s.fall_allowance && !(fly = privileges(s, name, now).fly)) return false;

    // Speed: a flying move costs its whole length, a walking one its
    // horizontal part (rising is bounded by the ceiling, falling above).
    const double distance = fly ? d.length() : std::hypot(d.x, d.z);
    double cost = distance / (limits_.walk_speed * limits_.tolerance);
    if (cost > s.allowance && privileges(s, name, now).fast)
        cost = distance / (limits_.fast_speed * limits_.tolerance);
    if (cost > s.allowance) return false;

    if (!cells_free(to) && !privileges(s, name, now).noclip) return false;
    s.allowance -= cost;
    if (!fly) s.fall_allowance -= fall_cost;
    s.at = to;
    return true;
}

}  // namespace engine::net

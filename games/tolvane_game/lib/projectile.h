#pragma once
// Shot projectiles: the castle's bolts and the throwing package's arrows fly
// alike. A shot takes the ammunition lying right of the wielded launcher and
// starts its entity 1.5 nodes above the shooter's feet at 19 nodes per
// second along the look direction, slowed by air (-3 per second squared
// horizontally) and pulled down (-10). In flight, once 0.2 s old (about 3.8
// nodes from the shooter, outside the 2-node hit radius), it punches every
// target within 2 nodes; what a node does to it is the kind's own rule.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "builtin/game/core.h"
#include "platform/item_def.h"
#include "platform/types.h"

namespace tolvane::projectile {

// One accepted ammunition: the item taken and the entity kind it becomes.
struct Ammunition {
    std::string item, entity;
};

// What a shot did.
struct Shot {
    bool shot = false;      // ammunition was found (and taken, outside creative mode)
    ObjectRef entity;       // the flying entity; null when the engine made none
};

// Shoots the first ammunition of `list` whose item lies in the slot of
// "main" right of the wielded one: takes one item of that name from "main"
// (any stack of it) unless "creative_mode" is true, launches the entity and
// plays `sound` at the shooter. Nothing matches: nothing happens.
Shot shoot(Core& core, const ObjectRef& shooter, const std::vector<Ammunition>& list, const std::string& sound);

// Velocity, acceleration and yaw of a projectile leaving along `shooter`'s look.
void launch(const ObjectRef& projectile, const ObjectRef& shooter);

// A projectile in flight. Its step: the time adds up; from 0.2 s on every
// player and every entity not passed over within 2 nodes is punched (the loop
// goes on over all of them) and the projectile is gone; otherwise the kind's
// node rule runs; the position is kept as `lastpos`.
class Projectile : public Entity {
public:
    Projectile(Core& core, const ToolCapabilities& caps, std::vector<std::string> passed_over);

    void on_step(double dtime) final;

    double timer = 0;               // seconds since the shot
    std::optional<Pos> lastpos;     // where it was at the end of its last step; empty before

protected:
    // After the hit test, with the projectile still flying: what the node at
    // `p` (its content id; nothing where not loaded) does to it.
    virtual void on_node(Pos p, std::optional<ContentId> node) = 0;

    // Content ids, looked up once: nothing when the map knows no such name.
    std::optional<ContentId> id_of(const std::string& name) const { return core_.host().content_id(name); }
    static bool is(std::optional<ContentId> node, std::optional<ContentId> id) { return node && id && *node == *id; }

    Core& core_;
    const std::optional<ContentId> air_;

private:
    // Beside what every step reads (the fields above).
    std::optional<bool> passes_itself_;   // its own kind is passed over; asked at the first hit test

    bool passed_over(const std::string& kind) const {
        return std::find(passed_over_.begin(), passed_over_.end(), kind) != passed_over_.end();
    }

    const ToolCapabilities& caps_;
    std::vector<std::string> passed_over_;
};

// The boxes of the arrow model (shaft, fletching, head) drawn by the arrow
// boxes' node shapes, in nodes.
std::vector<Box> arrow_model_boxes();

}  // namespace tolvane::projectile

#pragma once
// Moving a box through the map: a sweep per axis (vertical first) against
// the solid boxes of the nodes the move passes through, so that an object
// stops at the first face in its way however fast it goes.

#include <vector>

#include "engine/objects/object_environment.h"
#include "platform/types.h"
#include "engine/objects/platform_names.h"

namespace engine::objects {

struct MoveResult {
    Pos pos;
    Pos velocity;               // zeroed on each axis that hit something
    bool collided[3] = {false, false, false};
    bool touching_ground = false;   // stopped while moving down
};

// Furthest an object moves on one axis in one step; keeps the work of one
// step bounded when something is thrown very hard.
constexpr double kMaxStepDistance = 64.0;

// Moves `box` (relative to `pos`) by `velocity` * `dtime`. `scratch` is reused
// between calls to avoid allocations.
MoveResult move_box(const ObjectEnvironment& env, Pos pos, Pos velocity, const Box& box, double dtime,
                    std::vector<Box>& scratch);

// The nodes move_box reads for that move (their boxes may reach into the swept box).
struct NodeRange {
    int lo[3], hi[3];
};
NodeRange swept_nodes(Pos pos, Pos velocity, const Box& box, double dtime);
// What move_box gives when those nodes hold no boxes at all.
MoveResult move_unobstructed(Pos pos, Pos velocity, double dtime);

}  // namespace engine::objects

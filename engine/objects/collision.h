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

}  // namespace engine::objects

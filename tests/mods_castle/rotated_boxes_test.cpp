// Turned doors and slabs: a player collides with them, and points at them,
// as they are drawn, not as their unturned boxes lie.
#include <optional>
#include <string>

#include "engine/engine.h"
#include "engine/net/movement.h"
#include "engine/objects/pointing.h"
#include "tests/mods_castle/castle_world.h"

namespace castle_test {
namespace {

using tolvane::NodePos;

// The door stands at (0, 1, 0) on a stone floor (top at y 0.5); its plate
// lies on the side of the player who placed it.
class RotatedBoxTest : public ::testing::Test {
protected:
    void SetUp() override { w.fill({-3, 0, -3}, {3, 0, 3}, "default:stone"); }

    void place_door_from(Pos placer) {
        ObjectRef p = w.add_player("placer" + std::to_string(placers_++), placer);
        w.wield(p, "castle:oak_door");
        w.place_on(p, {0, 0, 0});
        ASSERT_EQ(w.node({0, 1, 0}).name, "castle:oak_door_b_1");
    }

    // Whether a player who stood at `from` for a while may claim `to`.
    bool may_move(Pos from, Pos to, double waited = 0) {
        engine::net::MovementLimits limits;
        engine::net::MovementCheck check(w.engine(), limits);
        engine::net::MoveState s;
        check.reset(s, from, 0);
        return check.allow(s, "walker", from, to, waited);
    }

    test::WorldFixture w{castle_options()};
    int placers_ = 0;
};

TEST_F(RotatedBoxTest, PlayerMeetsTheDoorPlateWhereItIsDrawn) {
    // From each side: a spot over the plate is refused; one beside it in the
    // same cell is allowed, chosen where the unturned plate (on -Z) would stand.
    struct Case {
        const char* side;
        Pos placer;
        Pos on_plate, beside_plate;
    };
    const Case cases[] = {
        {"placed from -X", {-2, 0.5, 0}, {-0.2, 0.5, 0}, {0.15, 0.5, -0.2}},
        {"placed from +X", {2, 0.5, 0}, {0.2, 0.5, 0}, {-0.15, 0.5, -0.2}},
        {"placed from -Z", {0, 0.5, -2}, {0, 0.5, -0.2}, {0, 0.5, 0.15}},
        {"placed from +Z", {0, 0.5, 2}, {0, 0.5, 0.2}, {0, 0.5, -0.15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        place_door_from(c.placer);
        EXPECT_FALSE(may_move(c.placer, c.on_plate));
        EXPECT_TRUE(may_move(c.placer, c.beside_plate));
        w.set_node({0, 1, 0}, "air");
        w.set_node({0, 2, 0}, "air");
    }
}

TEST_F(RotatedBoxTest, PlayerMeetsSlabsWhereTheyAreDrawn) {
    // A slab turned onto its side (top toward +Z) fills the -Z half of its cell.
    w.set_node({0, 1, 0}, "stairs:slab_stonewall", 4);
    EXPECT_FALSE(may_move({0, 0.5, -2}, {0, 0.5, -0.2}));
    EXPECT_TRUE(may_move({0, 0.5, 2}, {0, 0.5, 0.3}));

    // A slab lying flat is stood on, not walked into.
    w.set_node({0, 1, 0}, "stairs:slab_stonewall", 0);
    EXPECT_TRUE(may_move({0, 0.5, -2}, {0, 1.0, 0}));
    EXPECT_FALSE(may_move({0, 0.5, -2}, {0, 0.8, 0}));
    // Upside down it fills the upper half: standing where the flat one has
    // its top is inside it; its own top holds a player.
    w.set_node({0, 1, 0}, "stairs:slab_stonewall", 20);
    EXPECT_FALSE(may_move({0, 0.5, -2}, {0, 1.0, 0}));
    EXPECT_TRUE(may_move({0, 0.5, -2}, {0, 1.5, 0}));
}

TEST_F(RotatedBoxTest, SlabOverAGapHoldsAPlayerUp) {
    // Far above the floor: long enough in the air, a player must come down
    // unless something under its feet holds it, and a flat slab does.
    const Pos feet{0, 10.0, 0};
    w.set_node({0, 10, 0}, "air");   // loaded: an unloaded node would count as ground
    EXPECT_FALSE(may_move(feet, feet + Pos{0, 0, 0.1}, 3));
    w.set_node({0, 10, 0}, "stairs:slab_stonewall", 0);
    EXPECT_TRUE(may_move(feet, feet + Pos{0, 0, 0.1}, 3));
}

TEST_F(RotatedBoxTest, PointingHitsTheTurnedBox) {
    w.set_node({0, 1, 2}, "default:stone");   // behind the door, seen past its plate
    struct Case {
        const char* what;
        Pos placer, eye, dir;
        std::optional<NodePos> under, above;
    };
    const Case cases[] = {
        // The plate on -X: met from the west at its face...
        {"-X plate, from the west", {-2, 0.5, 0}, {-2, 1, 0.45}, {1, 0, 0}, NodePos{0, 1, 0}, NodePos{-1, 1, 0}},
        // ...and passed by on +X where the unturned plate (on -Z) would be met.
        {"-X plate, along +Z", {-2, 0.5, 0}, {0.2, 1, -2}, {0, 0, 1}, NodePos{0, 1, 2}, NodePos{0, 1, 1}},
        {"-X plate, along +Z over it", {-2, 0.5, 0}, {-0.45, 1, -2}, {0, 0, 1}, NodePos{0, 1, 0}, NodePos{0, 1, -1}},
        // Met inside its cell: the face it shows is still its -Z face.
        {"+Z plate, from the south through the cell", {0, 0.5, 1.6}, {0, 1, -2}, {0, 0, 1}, NodePos{0, 1, 0},
         NodePos{0, 1, -1}},
        {"+X plate, from above", {2, 0.5, 0}, {0.45, 4, 0}, {0, -1, 0}, NodePos{0, 2, 0}, NodePos{0, 3, 0}},
        {"+X plate, from above beside it", {2, 0.5, 0}, {-0.2, 4, 0}, {0, -1, 0}, NodePos{0, 0, 0},
         NodePos{0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        place_door_from(c.placer);
        const auto hit = engine::objects::point_node(w.engine(), c.eye, c.dir, 10);
        ASSERT_EQ(hit.has_value(), c.under.has_value());
        if (hit) {
            EXPECT_EQ(hit->under, *c.under);
            EXPECT_EQ(hit->above, *c.above);
            EXPECT_GT(hit->distance, 0);
        }
        w.set_node({0, 1, 0}, "air");
        w.set_node({0, 2, 0}, "air");
    }
}

}  // namespace
}  // namespace castle_test

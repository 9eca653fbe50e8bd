// What the castle keeps in the world outlives a restart: the workbench's
// lists (and it crafts on), a door's placer, the ironbound chest's owner.
#include <atomic>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "builtin/game/core_game.h"
#include "engine/engine.h"
#include "games/tolvane_game/game.h"
#include "tests/mods_castle/castle_world.h"

namespace castle_test {
namespace {

// Starts an engine on a fresh temporary world directory, fills it with nodes, metadata and
// inventories, shuts it down, then starts a second engine on the same directory and compares.
// start() gives both engines the same options, so dir_ is what links the two runs. The first
// engine has to be shut down and destroyed before the second opens the directory, which the inner
// block of the test sees to.
class CastleRestartTest : public ::testing::Test {
protected:
    CastleRestartTest() {
        // Process id plus counter keep directories apart, both between test processes and between
        // fixtures in one process: process 4711 uses "...-4711-0", then "...-4711-1".
        static std::atomic<int> counter{0};
        dir_ = std::filesystem::temp_directory_path() /
               ("tolvane-castle-restart-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        // A directory left behind under a reused process id would otherwise be loaded as the
        // world.
        std::filesystem::remove_all(dir_);
    }
    ~CastleRestartTest() override { std::filesystem::remove_all(dir_); }

    std::unique_ptr<engine::Engine> start() {
        engine::EngineOptions o;
        o.make_game = tolvane::make_core_game;
        o.world_dir = dir_;
        o.packages = tolvane::tolvane_game_packages();
        o.settings = {{"mg_name", "empty"}};
        o.log_to_stderr = false;
        o.capture_log = true;
        auto e = std::make_unique<engine::Engine>(std::move(o));
        const tolvane::Result<void> s = e->start();
        // Not an ASSERT, since those return without a value and this function has to return the
        // engine.
        if (!s.ok()) ADD_FAILURE() << s.error().message;
        return e;
    }

    std::filesystem::path dir_;
};

TEST_F(CastleRestartTest, WorkbenchChestAndDoorComeBackAsTheyWere) {
    const Pos bench{0, 1, 0}, chest{2, 1, 0}, door{4, 1, 0};
    {
        auto e = start();
        auto& core = tolvane::core_of(e->game());
        ObjectRef alice = e->connect_player("alice").player;
        ASSERT_TRUE(alice);
        alice->set_pos({2, 1, -3});
        for (double x = -1; x <= 5; ++x) e->set_node(Pos{x, 0, 0}, Node{"default:stone", 0, 0});
        e->set_node(bench, Node{"castle:workbench", 0, 0});
        tolvane::Inventory& inv = e->get_meta(bench)->inventory();
        inv.set_stack("rec", 0, ItemStack("castle:stonewall"));
        inv.set_stack("src", 0, ItemStack("castle:stonewall", 2));
        // The clicked node is the floor at y 0, so the items land one higher, at chest and door.
        for (const auto& [item, under] : {std::pair{"castle:ironbound_chest", Pos{2, 0, 0}},
                                          std::pair{"castle:oak_door", Pos{4, 0, 0}}}) {
            ItemStack stack(item);
            const auto* def = core.registered_items.find(item);
            const tolvane::PointedThing pt = tolvane::PointedThing::node(under, Pos{under.x, under.y + 1, under.z});
            if (def->on_place) def->on_place(stack, alice, pt);
            else core.item_place(stack, alice, pt, std::nullopt);
        }
        // Checked before the shutdown too, so a failure further down points at saving or loading,
        // not at placing.
        ASSERT_EQ(e->get_node(door).name, "castle:oak_door_b_1");
        ASSERT_EQ(e->get_meta(chest)->get_string("owner"), "alice");
        e->shutdown();
    }
    auto e = start();
    EXPECT_EQ(e->get_node(chest).name, "castle:ironbound_chest");
    EXPECT_EQ(e->get_meta(chest)->get_string("owner"), "alice");
    EXPECT_EQ(e->get_node(door).name, "castle:oak_door_b_1");
    EXPECT_EQ(e->get_node({4, 2, 0}).name, "castle:oak_door_t_1");
    EXPECT_EQ(e->get_meta(door)->get_string("doors_owner"), "alice");
    tolvane::Inventory& inv = e->get_meta(bench)->inventory();
    EXPECT_EQ(inv.get_stack("rec", 0), ItemStack("castle:stonewall"));
    EXPECT_EQ(inv.get_stack("src", 0), ItemStack("castle:stonewall", 2));
    ASSERT_TRUE(e->connect_player("alice").player);
    // 12 s of game time, in which the loaded bench must turn both stored walls into rubble.
    for (int i = 0; i < 120; ++i) e->step(0.1);
    EXPECT_EQ(count_of(e->get_meta(bench)->inventory().get_list("dst"), "castle:rubble"), 2);
    e->shutdown();
}

}  // namespace
}  // namespace castle_test

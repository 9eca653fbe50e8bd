// Dropped items on a world that outlives the engine: an item saved with the
// map comes back after a restart with its age, and vanishes once its age,
// including the time its block was not loaded, passes "item_entity_ttl".

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "builtin/game/item_entity.h"
#include "builtin/game/core_game.h"
#include "engine/engine.h"
#include "engine/map/block_pos.h"
#include "tests/building/test_package.h"

namespace building_test {
namespace {

using tolvane::ItemEntity;
using tolvane::ItemStack;
using tolvane::Pos;

class ItemExpiryRestartTest : public ::testing::Test {
protected:
    ItemExpiryRestartTest() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tolvane-expiry-XXXXXX").string();
        if (::mkdtemp(tmpl.data())) dir_ = tmpl;
    }
    ~ItemExpiryRestartTest() override {
        engine_.reset();
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    // (Re)starts the engine on the same world directory.
    engine::Engine& start() {
        if (engine_) engine_->shutdown();
        engine_.reset();
        engine::EngineOptions o;
        o.make_game = tolvane::make_core_game;
        o.world_dir = dir_;
        o.packages = {package()};
        o.enabled_packages = std::vector<std::string>{"bt"};
        o.settings = {{"mg_name", "empty"}, {"item_entity_ttl", "300"}};
        o.log_to_stderr = false;
        o.capture_log = true;
        o.random_seed = 1;
        engine_ = std::make_unique<engine::Engine>(std::move(o));
        const tolvane::Result<void> s = engine_->start();
        EXPECT_TRUE(s.ok()) << s.error().message;
        return *engine_;
    }
    std::vector<ItemEntity*> items(engine::Engine& e) {
        std::vector<ItemEntity*> out;
        for (const auto& o : e.get_objects_inside_radius(kGround, 4))
            if (auto* item = tolvane::as_item_entity(o)) out.push_back(item);
        return out;
    }
    static constexpr Pos kGround{0, 1, 0};
    std::filesystem::path dir_;
    std::unique_ptr<engine::Engine> engine_;
};

TEST_F(ItemExpiryRestartTest, AgeSurvivesARestartAndTimeUnloadedCountsTowardsExpiry) {
    ASSERT_FALSE(dir_.empty());
    {
        engine::Engine& e = start();
        e.set_node({0, 0, 0}, {"bt:stone", 0, 0});
        ASSERT_TRUE(e.add_item({0, 1.5, 0}, ItemStack("bt:core", 3)));
        for (int i = 0; i < 40; ++i) e.step(0.05);   // comes to rest
        ASSERT_EQ(items(e).size(), 1u);
        items(e)[0]->set_age(200);
    }

    // After the restart the item is back, as old as it was.
    engine::Engine& e = start();
    EXPECT_EQ(e.get_node({0, 0, 0}).name, "bt:stone");
    e.step(0.05);
    auto back = items(e);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0]->itemstring, "bt:core 3");
    EXPECT_GE(back[0]->get_age(), 200.0);
    EXPECT_LT(back[0]->get_age(), 201.0);

    // Its block unloads for 110 seconds of game time: 310 in all, past the
    // limit, so it vanishes at its first step after loading again.
    e.unload_unused_blocks(true);
    EXPECT_TRUE(items(e).empty());
    for (int i = 0; i < 1100; ++i) e.step(0.1);
    EXPECT_EQ(e.get_node({0, 0, 0}).name, "bt:stone");   // loads the block again
    e.step(0.05);
    e.step(0.05);
    EXPECT_TRUE(items(e).empty());
}

TEST_F(ItemExpiryRestartTest, YoungItemStaysAfterARestartUntilItsAgeRunsOut) {
    ASSERT_FALSE(dir_.empty());
    {
        engine::Engine& e = start();
        e.set_node({0, 0, 0}, {"bt:stone", 0, 0});
        ASSERT_TRUE(e.add_item({0, 1.5, 0}, ItemStack("bt:core", 1)));
        for (int i = 0; i < 40; ++i) e.step(0.05);
        ASSERT_EQ(items(e).size(), 1u);
        items(e)[0]->set_age(295);
    }
    engine::Engine& e = start();
    EXPECT_EQ(e.get_node({0, 0, 0}).name, "bt:stone");   // loads the block
    for (int i = 0; i < 20; ++i) e.step(0.1);   // 297 seconds old
    ASSERT_EQ(items(e).size(), 1u);
    for (int i = 0; i < 40; ++i) e.step(0.1);   // 301 seconds old
    EXPECT_TRUE(items(e).empty());
}

}  // namespace
}  // namespace building_test

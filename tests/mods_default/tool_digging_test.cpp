// Digging base-world nodes with the hand and each tool class: what each can
// dig (as the engine's dig parameters decide it for a client), and what a
// dig gives and costs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/world_fixture.h"

namespace {

using tolvane::ItemStack;
using tolvane::Pos;

class ToolDiggingTest : public ::testing::Test {
protected:
    void SetUp() override { alice = w.add_player("alice", {0, 1, 2}); }
    tolvane::DigParams params(const std::string& tool, const std::string& node) {
        const tolvane::ItemDef& def = w.core().node_def(node);
        return w.host().get_dig_params(def.groups, w.host().get_tool_capabilities(ItemStack::parse(tool)));
    }
    test::WorldFixture w{{.packages = {"default", "external_legacy"}}};
    tolvane::ObjectRef alice;
};

TEST_F(ToolDiggingTest, EachToolDigsItsOwnNodesAndNoOthers) {
    struct Case {
        const char* tool;   // "" is the hand
        const char* node;
        bool diggable;
    };
    const Case cases[] = {
        // The hand: soft ground, leaves, wood; no stone or ore.
        {"", "default:dirt", true},
        {"", "default:sand", true},
        {"", "default:gravel", true},
        {"", "default:leaves", true},
        {"", "default:wood", true},
        {"", "default:tree", true},
        {"", "default:stone", false},
        {"", "default:cobble", false},
        {"", "default:stone_with_coal", false},
        // Pickaxes: the wooden one has no level-1 cracky time.
        {"default:pick_wood", "default:stone", true},
        {"default:pick_wood", "default:obsidian", false},
        {"default:pick_wood", "default:stone_with_diamond", false},
        {"default:pick_stone", "default:stone_with_mese", true},
        {"default:pick_stone", "default:stone_with_diamond", true},
        {"default:pick_stone", "default:obsidian", false},        // level 2
        {"default:pick_steel", "default:obsidian", true},
        {"default:pick_steel", "default:steelblock", true},
        {"default:pick_steel", "default:diamondblock", false},    // level 3
        {"default:pick_mese", "default:diamondblock", true},
        {"default:pick_mese", "default:dirt", true},              // crumbly too
        // Shovels dig crumbly ground, not stone.
        {"default:shovel_wood", "default:dirt", true},
        {"default:shovel_stone", "default:gravel", true},
        {"default:shovel_steel", "default:clay", true},
        {"default:shovel_steel", "default:stone", false},
        // Axes chop wood.
        {"default:axe_wood", "default:tree", true},
        {"default:axe_stone", "default:wood", true},
        {"default:axe_steel", "default:cactus", true},
        {"default:axe_steel", "default:stone", false},
        // Swords chop only choppy-3 nodes without a level, and cut leaves.
        {"default:sword_wood", "default:cactus", true},
        {"default:sword_stone", "default:bookshelf", true},
        {"default:sword_steel", "default:leaves", true},
        {"default:sword_steel", "default:stone", false},
        // Diamond tools of old worlds arrive under their old names.
        {"diamonds:pick", "default:obsidian", true},
        {"diamonds:pick", "default:diamondblock", false},
        {"diamonds:shovel", "default:gravel", true},
        {"diamonds:shovel", "default:stone", false},
        {"diamonds:axe", "default:tree", true},
        {"diamonds:sword", "default:cactus", true},
        {"diamonds:sword", "default:wood", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " on " + c.node);
        EXPECT_EQ(params(c.tool, c.node).diggable, c.diggable);
    }
}

TEST_F(ToolDiggingTest, DiggingGivesTheYieldAndWearsTheToolButNeverTheHand) {
    struct Case {
        const char* tool;
        const char* node;
        const char* yield;
        bool wears;
    };
    const Case cases[] = {
        {"default:pick_wood", "default:stone", "default:cobble", true},
        {"default:pick_stone", "default:stone_with_iron", "default:iron_lump", true},
        {"default:shovel_stone", "default:dirt_with_grass", "default:dirt", true},
        {"default:axe_stone", "default:tree", "default:tree", true},
        {"", "default:dirt", "default:dirt", false},
        {"", "default:clay", "default:clay_lump", false},
    };
    const Pos at{0, 1, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " on " + c.node);
        for (int i = 0; i < w.inventory(alice).get_size("main"); ++i) w.inventory(alice).set_stack("main", i, {});
        w.wield(alice, c.tool);
        w.set_node(at, c.node);
        w.dig(alice, at);
        EXPECT_EQ(w.node(at).name, "air");
        EXPECT_TRUE(w.inventory(alice).contains_item("main", ItemStack(c.yield, 1)));
        const ItemStack tool = w.wielded(alice);
        if (c.wears) {
            EXPECT_EQ(tool.name, c.tool);
            EXPECT_GT(tool.wear, 0);
        } else {
            EXPECT_EQ(tool.wear, 0);
        }
    }
}

TEST_F(ToolDiggingTest, AToolLastsItsUsesAtItsMaxLevelAndBreaksOnTheNextDig) {
    // The steel pickaxe: 30 uses of cracky up to level 2; obsidian is level 2.
    w.wield(alice, "default:pick_steel");
    const Pos at{0, 1, 0};
    for (int i = 0; i < 30; ++i) {
        w.set_node(at, "default:obsidian");
        w.dig(alice, at);
    }
    ASSERT_EQ(w.wielded(alice).name, "default:pick_steel");
    EXPECT_GT(w.wielded(alice).wear, 60000);
    w.set_node(at, "default:obsidian");
    w.dig(alice, at);
    EXPECT_TRUE(w.wielded(alice).empty());
}

}  // namespace

// The player's crafting grid: the preview, taking the result, and the craft
// hooks, through the engine's crafting API as the network calls it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/inventory_actions.h"
#include "tests/support/world_fixture.h"

namespace {

using engine::InventoryLocation;
using tolvane::ItemStack;

// Checks how a player's "craft" list turns into a "craftpreview" and then into items in "main". A
// test fills the grid, reads the preview, and takes the result through craft_take or by moving the
// preview stack with move_items. It then checks that ingredients are consumed on success and left
// alone on failure. The last tests add hooks that replace the preview and the product, and cover
// tool repair.
class CraftingTest : public ::testing::Test {
protected:
    void SetUp() override { alice = w.add_player("alice", {0, 1, 0}); }
    tolvane::Inventory& inv() { return w.inventory(alice); }
    // Fills the 3 x 3 grid row by row ("" leaves a cell empty).
    void grid(const std::vector<std::string>& cells) {
        // Writes all nine cells even when fewer are given, so nothing survives from an earlier
        // grid. Cell i is row i / 3, column i % 3, which makes 4 the centre. Direct writes bypass
        // the move code, so the preview is then renewed explicitly.
        for (int i = 0; i < 9; ++i)
            inv().set_stack("craft", i, i < static_cast<int>(cells.size()) && !cells[i].empty()
                                              ? ItemStack::parse(cells[i])
                                              : ItemStack());
        engine::update_craft_preview(w.engine(), "alice");
    }
    // Sums over the stacks of "main" alone, so neither the preview nor leftovers in the grid are
    // counted.
    int count(const std::string& item) {
        int n = 0;
        for (const ItemStack& s : inv().get_list("main"))
            if (s.name == item) n += s.count;
        return n;
    }
    test::WorldFixture w{{.packages = {"default"}}};
    tolvane::ObjectRef alice;
};

TEST_F(CraftingTest, FromATreeToAWoodenPickaxe) {
    grid({"default:tree 2"});
    // The preview shows the yield of one craft, 4 planks, although the cell holds two trees.
    EXPECT_EQ(inv().get_stack("craftpreview", 0), ItemStack("default:wood", 4));
    // The last argument is a number of crafts, not of items: 2 crafts of 4 planks give the 8
    // counted below.
    auto r = engine::craft_take(w.engine(), "alice", 2);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.crafted, 2);
    EXPECT_EQ(count("default:wood"), 8);
    EXPECT_TRUE(inv().is_empty("craft"));
    EXPECT_TRUE(inv().get_stack("craftpreview", 0).empty());

    grid({"", "default:wood"});   // any cell: a one-cell recipe is cropped
    EXPECT_EQ(inv().get_stack("craftpreview", 0), ItemStack("default:stick", 4));
    ASSERT_TRUE(engine::craft_take(w.engine(), "alice", 1).ok);
    EXPECT_EQ(count("default:stick"), 4);

    // The top row mixes three kinds of planks, with sticks in cells 4 and 7 beneath the middle
    // one.
    grid({"default:wood", "default:junglewood", "default:pine_wood",   // any planks serve
          "", "default:stick", "",
          "", "default:stick", ""});
    EXPECT_EQ(inv().get_stack("craftpreview", 0), ItemStack("default:pick_wood", 1));
    // Asking for more crafts than the ingredients cover still succeeds, with as many as they do
    // cover.
    ASSERT_TRUE(engine::craft_take(w.engine(), "alice", 5).ok);   // the grid allows only one
    EXPECT_EQ(count("default:pick_wood"), 1);
    EXPECT_TRUE(inv().is_empty("craft"));
}

TEST_F(CraftingTest, MovingThePreviewCraftsIntoTheSlotAimedAt) {
    grid({"default:tree"});
    const auto me = *InventoryLocation::parse("current_player");
    // Takes 4, the yield of one craft. Slot 7 is aimed at while lower slots are free, so the
    // planks landing there shows that the target is respected.
    auto r = engine::move_items(w.engine(), "alice", me, "craftpreview", 0, me, "main", 7, 4);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(inv().get_stack("main", 7), ItemStack("default:wood", 4));
    EXPECT_TRUE(inv().is_empty("craft"));
}

TEST_F(CraftingTest, MovingIntoTheGridRenewsThePreview) {
    inv().set_stack("main", 0, ItemStack("default:tree", 1));
    const auto me = *InventoryLocation::parse("current_player");
    // No explicit preview update here: move_items has to do it, both when a stack enters the grid
    // and when it leaves again below.
    ASSERT_TRUE(engine::move_items(w.engine(), "alice", me, "main", 0, me, "craft", 4, 1).ok);
    EXPECT_EQ(inv().get_stack("craftpreview", 0), ItemStack("default:wood", 4));
    ASSERT_TRUE(engine::move_items(w.engine(), "alice", me, "craft", 4, me, "main", 0, 1).ok);
    EXPECT_TRUE(inv().get_stack("craftpreview", 0).empty());
}

TEST_F(CraftingTest, NothingIsCraftedFromAGridThatMatchesNoRecipe) {
    // The tree alone would give planks; the extra dirt is what spoils the match.
    grid({"default:dirt", "default:tree"});
    EXPECT_TRUE(inv().get_stack("craftpreview", 0).empty());
    auto r = engine::craft_take(w.engine(), "alice", 1);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(inv().get_stack("craft", 0), ItemStack("default:dirt", 1));
    EXPECT_EQ(inv().get_stack("craft", 1), ItemStack("default:tree", 1));
}

TEST_F(CraftingTest, AResultThatDoesNotFitIsNotCraftedAndTheGridStays) {
    // Every slot holds dirt, so planks can neither join a stack nor find an empty slot.
    for (int i = 0; i < inv().get_size("main"); ++i) inv().set_stack("main", i, ItemStack("default:dirt", 99));
    grid({"default:tree"});
    auto r = engine::craft_take(w.engine(), "alice", 1);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "No room");
    EXPECT_EQ(inv().get_stack("craft", 0), ItemStack("default:tree", 1));
}

TEST_F(CraftingTest, CraftHooksSeeTheGridAndMayChangeThePreviewAndTheProduct) {
    std::vector<std::string> seen;
    // Cuts the shown stack from 4 planks to 1. This touches the preview only: the craft hook below
    // still receives the full 4.
    w.core().register_craft_predict([](ItemStack& s, const tolvane::ObjectRef&, const std::vector<ItemStack>&,
                                       tolvane::Inventory*) -> tolvane::Value {
        ItemStack shown = s;
        shown.count = 1;
        return tolvane::Core::stack_value(shown);
    });
    // Records the product and the first cell as it was before the tree was consumed, then returns
    // two sticks, which replace the planks altogether.
    w.core().register_on_craft([&](ItemStack& s, const tolvane::ObjectRef& p, const std::vector<ItemStack>& old,
                                   tolvane::Inventory*) -> tolvane::Value {
        seen.push_back(p->get_player_name() + " " + s.to_string() + " from " + old[0].to_string());
        return tolvane::Core::stack_value(ItemStack("default:stick", 2));
    });
    grid({"default:tree"});
    EXPECT_EQ(inv().get_stack("craftpreview", 0), ItemStack("default:wood", 1));
    ASSERT_TRUE(engine::craft_take(w.engine(), "alice", 1).ok);
    EXPECT_EQ(seen, std::vector<std::string>{"alice default:wood 4 from default:tree"});
    EXPECT_EQ(count("default:stick"), 2);
    EXPECT_EQ(count("default:wood"), 0);
}

TEST_F(CraftingTest, TwoWornToolsOfOneKindRepairIntoOne) {
    // The text form is name, count, wear. Both picks have equal wear, so a result that merely
    // copied one of them would fail the strict comparison below.
    grid({"default:pick_stone 1 40000", "default:pick_stone 1 40000"});
    const ItemStack preview = inv().get_stack("craftpreview", 0);
    EXPECT_EQ(preview.name, "default:pick_stone");
    EXPECT_LT(preview.wear, 40000);
    ASSERT_TRUE(engine::craft_take(w.engine(), "alice", 1).ok);
    EXPECT_EQ(count("default:pick_stone"), 1);
}

}  // namespace

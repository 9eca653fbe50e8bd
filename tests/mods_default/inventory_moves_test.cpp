// Moves a player's client asks for, between the player's lists, chests,
// the bookshelf and detached inventories, through the engine's move API.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_content.h"
#include "engine/inventory_actions.h"
#include "tests/support/world_fixture.h"

namespace {

using engine::InventoryLocation;
using tolvane::ItemStack;
using tolvane::Pos;

const Pos kBase{0, 0, 0};
// Directly above kBase, where place() puts its node. kChest names the same position in text, so
// the two must change together.
const Pos kAt{0, 1, 0};

// EXPECT is used because ASSERT cannot stand in a function that returns a value. The fallback
// location keeps a failed parse from reading an empty optional.
InventoryLocation loc(const std::string& text) {
    auto l = InventoryLocation::parse(text);
    EXPECT_TRUE(l.has_value()) << text;
    return l.value_or(InventoryLocation{});
}

// Parsed during static initialisation, before main and any fixture, so parse must not come to
// depend on a running engine.
const InventoryLocation kPlayer = loc("current_player");
// Stands for whatever node is at kAt: a chest, a locked chest or a bookshelf, depending on the
// test.
const InventoryLocation kChest = loc("nodemeta:0,1,0");

// Nothing stands at kAt until a test calls place(), so each test chooses the node and the player
// who puts it there.
class InventoryMoveTest : public ::testing::Test {
protected:
    void SetUp() override {
        w.set_node(kBase, "default:stone");
        alice = w.add_player("alice", {0, 1, 2});
        bob = w.add_player("bob", {1, 1, 2});
    }
    // `who` places `item` on top of kBase.
    void place(const tolvane::ObjectRef& who, const std::string& item) {
        // The node is placed by a player and not set directly, since a locked chest has to learn
        // who its owner is. `item` must be the name of both the item and the node it becomes.
        w.wield(who, item);
        w.place_on(who, kBase);
        // A failed ASSERT leaves this helper only; the calling test goes on.
        ASSERT_EQ(w.node(kAt).name, item);
    }
    engine::InventoryMoveResult move(const std::string& who, const InventoryLocation& from,
                                     const std::string& from_list, int from_index, const InventoryLocation& to,
                                     const std::string& to_list, int to_index, int count) {
        // The player is passed by name and the slots count from 0. The result tells whether the
        // move went through, how many items moved and, on refusal, why.
        return engine::move_items(w.engine(), who, from, from_list, from_index, to, to_list, to_index, count);
    }
    tolvane::Inventory& node_inv() { return w.meta(kAt).inventory(); }

    test::WorldFixture w{{.packages = {"default"}}};
    tolvane::ObjectRef alice, bob;
};

TEST(InventoryLocationTest, ReadsTheThreeFormsAndRefusesOthers) {
    struct Case {
        std::string text;
        bool ok;
        // What to_string() gives for an accepted text; unused for the refused ones.
        std::string back;
    };
    // A node needs exactly three whole numbers, and 99999 is refused although it is a well-formed
    // one. A detached inventory needs a name after the colon.
    const Case cases[] = {
        {"current_player", true, "current_player"},
        {"nodemeta:1,-2,3", true, "nodemeta:1,-2,3"},
        {"detached:creative", true, "detached:creative"},
        {"nodemeta:1,2", false, ""},
        {"nodemeta:1,2,x", false, ""},
        {"nodemeta:1,2,99999", false, ""},
        {"nodemeta:1.5,2,3", false, ""},
        {"detached:", false, ""},
        {"player:bob", false, ""},
        {"context", false, ""},   // only with a node to stand for
        {"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto l = InventoryLocation::parse(c.text);
        // Has to stop the test on a mismatch, because the lines below read `l` whenever c.ok is
        // set.
        ASSERT_EQ(l.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(l->to_string(), c.back);
        }
    }
    // With a node given, "context" is resolved at once and written back as that node's position.
    EXPECT_EQ(InventoryLocation::parse("context", Pos{4, 5, 6})->to_string(), "nodemeta:4,5,6");
}

TEST_F(InventoryMoveTest, ChestTakesPutsAndGivesBackForEveryoneAndLogs) {
    place(alice, "default:chest");
    w.inventory(bob).set_stack("main", 0, ItemStack("default:dirt", 10));
    // Bob did not place the chest, and it serves him all the same. Four of his ten dirt go over
    // and six stay.
    auto r = move("bob", kPlayer, "main", 0, kChest, "main", 5, 4);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.moved, 4);
    EXPECT_EQ(node_inv().get_stack("main", 5), ItemStack("default:dirt", 4));
    EXPECT_EQ(w.inventory(bob).get_stack("main", 0), ItemStack("default:dirt", 6));
    EXPECT_TRUE(w.logged(tolvane::LogLevel::action, "bob moves stuff to chest at (0,1,0)"));

    ASSERT_TRUE(move("bob", kChest, "main", 5, kChest, "main", 6, 2).ok);
    EXPECT_TRUE(w.logged(tolvane::LogLevel::action, "bob moves stuff in chest at (0,1,0)"));
    // Asking for 99 where two are left is not an error; the count is cut to what the slot holds.
    ASSERT_TRUE(move("alice", kChest, "main", 6, kPlayer, "main", 3, 99).ok);
    EXPECT_EQ(w.inventory(alice).get_stack("main", 3), ItemStack("default:dirt", 2));
    EXPECT_TRUE(w.logged(tolvane::LogLevel::action, "alice takes stuff from chest at (0,1,0)"));
}

TEST_F(InventoryMoveTest, LockedChestServesItsOwnerAndRefusesAStrangerEntirely) {
    place(alice, "default:chest_locked");
    w.inventory(alice).set_stack("main", 0, ItemStack("default:cobble", 20));
    // Without a stack of his own, bob's attempt to put something in would fail for an empty source
    // and prove nothing about the lock.
    w.inventory(bob).set_stack("main", 0, ItemStack("default:cobble", 20));

    auto r = move("alice", kPlayer, "main", 0, kChest, "main", 0, 20);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.moved, 20);
    EXPECT_TRUE(w.logged(tolvane::LogLevel::action, "alice moves stuff to locked chest at (0,1,0)"));

    struct Case {
        InventoryLocation from;
        std::string from_list;
        InventoryLocation to;
        std::string to_list;
        int to_index;
    };
    // Slot 0 is filled on both sides and slot 1 is empty on both sides, so in all three rows the
    // lock is the reason left for refusing.
    const Case stranger[] = {
        {kPlayer, "main", kChest, "main", 1},   // put
        {kChest, "main", kPlayer, "main", 1},   // take
        {kChest, "main", kChest, "main", 1},    // move inside
    };
    for (const Case& c : stranger) {
        r = move("bob", c.from, c.from_list, 0, c.to, c.to_list, c.to_index, 5);
        EXPECT_FALSE(r.ok);
        // The stranger gets nothing at all, not a part of the five he asked for.
        EXPECT_EQ(r.moved, 0);
    }
    EXPECT_EQ(node_inv().get_stack("main", 0), ItemStack("default:cobble", 20));
    EXPECT_TRUE(node_inv().get_stack("main", 1).empty());
    EXPECT_EQ(w.inventory(bob).get_stack("main", 0), ItemStack("default:cobble", 20));
    EXPECT_TRUE(w.inventory(bob).get_stack("main", 1).empty());

    // The owner's move inside is allowed and, as specified, not logged.
    w.clear_log();
    ASSERT_TRUE(move("alice", kChest, "main", 0, kChest, "main", 7, 5).ok);
    EXPECT_EQ(node_inv().get_stack("main", 7), ItemStack("default:cobble", 5));
    EXPECT_FALSE(w.logged(tolvane::LogLevel::action, "locked chest"));
}

TEST_F(InventoryMoveTest, BookshelfTakesOneBookIntoAnEmptySlotOnly) {
    place(alice, "default:bookshelf");
    auto& mine = w.inventory(alice);
    mine.set_stack("main", 0, ItemStack("default:book", 5));
    mine.set_stack("main", 1, ItemStack("default:paper", 3));

    // Five books are offered and the shelf's rule cuts the move to one, so the call succeeds with
    // moved == 1 and four books stay behind.
    auto r = move("alice", kPlayer, "main", 0, kChest, "books", 0, 5);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.moved, 1);
    EXPECT_EQ(mine.get_stack("main", 0), ItemStack("default:book", 4));
    EXPECT_EQ(node_inv().get_stack("books", 0), ItemStack("default:book", 1));

    // The same item in the slot would normally merge; here an occupied slot is refused even for
    // another book.
    EXPECT_FALSE(move("alice", kPlayer, "main", 0, kChest, "books", 0, 1).ok);   // slot taken
    EXPECT_FALSE(move("alice", kPlayer, "main", 1, kChest, "books", 1, 1).ok);   // not a book
    EXPECT_EQ(mine.get_stack("main", 1), ItemStack("default:paper", 3));

    // The rule of the empty slot holds inside the shelf as well, and slot 9 is free.
    ASSERT_TRUE(move("alice", kChest, "books", 0, kChest, "books", 9, 1).ok);
    EXPECT_TRUE(w.logged(tolvane::LogLevel::action, "alice moves stuff in bookshelf at (0,1,0)"));
    ASSERT_TRUE(move("bob", kChest, "books", 9, kPlayer, "main", 4, 1).ok);   // taking is free
    EXPECT_EQ(w.inventory(bob).get_stack("main", 4), ItemStack("default:book", 1));
}

TEST_F(InventoryMoveTest, MovesOutsideTheListsAreRefusedAndChangeNothing) {
    place(alice, "default:chest");
    auto& mine = w.inventory(alice);
    mine.set_stack("main", 0, ItemStack("default:dirt", 10));
    // Read from the list so that the row "source beyond the list" always uses the first index past
    // its end.
    const int main_size = mine.get_size("main");
    struct Case {
        const char* what;
        InventoryLocation from;
        std::string from_list;
        int from_index;
        InventoryLocation to;
        std::string to_list;
        int to_index;
        int count;
    };
    // Each row is a move of dirt into the chest with one thing made wrong. The chest has 32 slots,
    // 0 to 31, so 32 is the first one outside. "detached:nothing" parses without trouble, so it is
    // the move that has to notice that no such inventory exists.
    const Case cases[] = {
        {"unknown target list", kPlayer, "main", 0, kChest, "nope", 0, 1},
        {"unknown source list", kPlayer, "nope", 0, kChest, "main", 0, 1},
        {"target beyond the list", kPlayer, "main", 0, kChest, "main", 32, 1},
        {"source beyond the list", kPlayer, "main", main_size, kChest, "main", 0, 1},
        {"negative slot", kPlayer, "main", -1, kChest, "main", 0, 1},
        {"zero count", kPlayer, "main", 0, kChest, "main", 0, 0},
        {"empty source slot", kPlayer, "main", 5, kChest, "main", 0, 1},
        {"onto itself", kPlayer, "main", 0, kPlayer, "main", 0, 1},
        {"unknown detached inventory", kPlayer, "main", 0, loc("detached:nothing"), "main", 0, 1},
        {"node that has no such list", kPlayer, "main", 0, loc("nodemeta:0,0,0"), "main", 0, 1},
        {"into the crafting preview", kPlayer, "main", 0, kPlayer, "craftpreview", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = move("alice", c.from, c.from_list, c.from_index, c.to, c.to_list, c.to_index, c.count);
        EXPECT_FALSE(r.ok);
        // A refusal must also give a reason.
        EXPECT_FALSE(r.error.empty());
    }
    // One check after the loop covers the whole table, because nothing is reset between the rows
    // and a change made by one of them would still be visible.
    EXPECT_EQ(mine.get_stack("main", 0), ItemStack("default:dirt", 10));
    EXPECT_TRUE(node_inv().is_empty("main"));
}

TEST_F(InventoryMoveTest, NodeInventoriesOutOfReachOrNotLoadedAreRefused) {
    place(alice, "default:chest");
    w.inventory(alice).set_stack("main", 0, ItemStack("default:dirt", 1));
    // The chest is loaded at this point, so distance alone is the reason for the refusal.
    alice->set_pos({40, 1, 0});
    EXPECT_EQ(move("alice", kPlayer, "main", 0, kChest, "main", 0, 1).error, "Out of reach");
    // Back in reach before the block is unloaded, or the second refusal could again be about the
    // distance.
    alice->set_pos({0, 1, 2});
    w.unload(kAt);
    EXPECT_EQ(move("alice", kPlayer, "main", 0, kChest, "main", 0, 1).error, "Not loaded");
    // The dirt is still there after both refusals: nothing may be taken from the source before the
    // target is known to be usable.
    EXPECT_EQ(w.inventory(alice).get_stack("main", 0), ItemStack("default:dirt", 1));
}

TEST_F(InventoryMoveTest, StacksSwapWhenTheWholeStackMovesOntoAnotherItem) {
    auto& mine = w.inventory(alice);
    mine.set_stack("main", 0, ItemStack("default:dirt", 10));
    mine.set_stack("main", 1, ItemStack("default:cobble", 3));
    // The count equals the whole stack of ten. That is the condition for a swap, as the source
    // slot must become free for the cobble.
    ASSERT_TRUE(move("alice", kPlayer, "main", 0, kPlayer, "main", 1, 10).ok);
    EXPECT_EQ(mine.get_stack("main", 0), ItemStack("default:cobble", 3));
    EXPECT_EQ(mine.get_stack("main", 1), ItemStack("default:dirt", 10));
    // Part of a stack cannot swap.
    EXPECT_FALSE(move("alice", kPlayer, "main", 0, kPlayer, "main", 1, 2).ok);
    // Onto the same item: what fits merges, the rest stays.
    mine.set_stack("main", 2, ItemStack("default:dirt", 95));
    // Slot 1 holds the ten dirt since the swap. A stack ends at 99, so 95 leaves room for four:
    // moved is 4 and six stay behind.
    auto r = move("alice", kPlayer, "main", 1, kPlayer, "main", 2, 10);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.moved, 4);
    EXPECT_EQ(mine.get_stack("main", 1), ItemStack("default:dirt", 6));
    EXPECT_EQ(mine.get_stack("main", 2), ItemStack("default:dirt", 99));
}

TEST_F(InventoryMoveTest, DetachedInventoryRulesCutRefuseOrGiveEndlessly) {
    std::vector<std::string> notes;
    tolvane::DetachedInventoryCallbacks cb;
    // The answer is the number of items allowed in: at most two dirt, and 0 to refuse anything
    // else.
    cb.allow_put = [](const std::string&, int, const ItemStack& s, const tolvane::ObjectRef&) {
        return s.name == "default:dirt" ? 2 : 0;
    };
    // -1 means unlimited: the items are handed out and the source is not reduced.
    cb.allow_take = [](const std::string&, int, const ItemStack&, const tolvane::ObjectRef&) { return -1; };
    // `s` is the stack that really moved, not the one asked for, so the note below says 2 although
    // ten were offered.
    cb.on_put = [&](const std::string& list, int i, const ItemStack& s, const tolvane::ObjectRef& p) {
        notes.push_back(p->get_player_name() + " put " + s.to_string() + " in " + list + " " + std::to_string(i));
    };
    cb.on_take = [&](const std::string& list, int i, const ItemStack& s, const tolvane::ObjectRef& p) {
        notes.push_back(p->get_player_name() + " took " + s.to_string() + " from " + list + " " + std::to_string(i));
    };
    tolvane::Inventory* det = w.host().create_detached_inventory("shop", cb);
    ASSERT_NE(det, nullptr);
    // The moves below address these two slots as 0 and 1.
    det->set_size("main", 2);
    EXPECT_EQ(w.host().get_detached_inventory("shop"), det);

    const InventoryLocation shop = loc("detached:shop");
    auto& mine = w.inventory(alice);
    mine.set_stack("main", 0, ItemStack("default:dirt", 10));
    mine.set_stack("main", 1, ItemStack("default:cobble", 10));
    auto r = move("alice", kPlayer, "main", 0, shop, "main", 0, 10);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.moved, 2);   // cut by the rule
    EXPECT_EQ(mine.get_stack("main", 0), ItemStack("default:dirt", 8));
    // Slot 1 is empty and the cobble is there, so the refusal comes from the rule's answer of 0.
    EXPECT_FALSE(move("alice", kPlayer, "main", 1, shop, "main", 1, 1).ok);

    // Taking with the unlimited answer leaves the source as it was.
    ASSERT_TRUE(move("alice", shop, "main", 0, kPlayer, "main", 5, 2).ok);
    // The second take works only because the first left the shop's two dirt in place. Alice ends
    // with 2 + 2 = 4.
    ASSERT_TRUE(move("alice", shop, "main", 0, kPlayer, "main", 5, 2).ok);
    EXPECT_EQ(det->get_stack("main", 0), ItemStack("default:dirt", 2));
    EXPECT_EQ(mine.get_stack("main", 5), ItemStack("default:dirt", 4));
    // One put and two takes; the refused cobble leaves no note, so on_put runs for completed moves
    // only.
    EXPECT_EQ(notes, (std::vector<std::string>{"alice put default:dirt 2 in main 0",
                                               "alice took default:dirt 2 from main 0",
                                               "alice took default:dirt 2 from main 0"}));
}

TEST_F(InventoryMoveTest, AFailingRuleRefusesTheMoveAndTheStepGoesOn) {
    tolvane::DetachedInventoryCallbacks cb;
    // The return type is written out because a lambda that only throws would be deduced as void
    // and not fit the callback.
    cb.allow_put = [](const std::string&, int, const ItemStack&, const tolvane::ObjectRef&) -> int {
        throw std::runtime_error("broken rule");
    };
    w.host().create_detached_inventory("broken", cb)->set_size("main", 1);
    w.inventory(alice).set_stack("main", 0, ItemStack("default:dirt", 1));
    // The engine catches the exception, logs its message and treats it as a refusal; it must not
    // escape into this test.
    auto r = move("alice", kPlayer, "main", 0, loc("detached:broken"), "main", 0, 1);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(w.logged(tolvane::LogLevel::error, "broken rule"));
    EXPECT_EQ(w.inventory(alice).get_stack("main", 0), ItemStack("default:dirt", 1));
}

}  // namespace

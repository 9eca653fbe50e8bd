// Chests, the locked chest and the bookshelf, driven through their callbacks
// the way the engine calls them.
#include <gtest/gtest.h>

#include "tests/mods_default/default_world.h"

namespace tolvane {
namespace {

// Runs the callbacks of the open chest, the locked chest and the bookshelf on a started engine
// with an empty map. A test normally has a player place the container on kBase, so that the
// placing callbacks fill its metadata at kAt, and then reads that metadata. It goes on to call the
// allow, log, dig and right-click callbacks by hand and checks their return values, the captured
// log, chat lines and forms. Calling a transfer callback by hand moves no items, so contents are
// set directly in the node's inventory wherever a rule depends on them.
const Pos kBase{0, 10, 0};
const Pos kAt{0, 11, 0};   // the cell above kBase

class ContainerTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so no container, chat line or log entry
    // carries over. The stone has to be there before place() runs, because place() points at its
    // upper face.
    void SetUp() override {
        world.set(kBase, "default:stone");
        alice = world.join("alice");
        bob = world.join("bob");
    }
    // `who` places `item` on top of kBase.
    void place(const ObjectRef& who, const std::string& item) {
        // Overwrites whatever the player was wielding with a single item. A failed ASSERT below
        // leaves just this helper, and the calling test carries on.
        who->set_wielded_item(ItemStack(item, 1));
        world.place_on(who, kBase);
        ASSERT_EQ(world.name_at(kAt), item);
    }
    const ItemDef& def(const std::string& name) { return world.def(name); }

    // Declared before the player handles, so it is destroyed after them.
    DefaultWorld world;
    ObjectRef alice, bob;
};

TEST_F(ContainerTest, ChestIsOpenToEveryoneAndLogsEveryTransfer) {
    place(alice, "default:chest");
    NodeMeta& meta = world.meta(kAt);
    EXPECT_EQ(meta.get_string("infotext"), "Chest");
    EXPECT_EQ(meta.inventory().get_size("main"), 32);
    const std::string form = meta.get_string("formspec");
    // The grid is 8 by 4, which gives the 32 slots of the list checked above.
    EXPECT_NE(form.find("list[current_name;main;0,0.3;8,4;]"), std::string::npos);
    EXPECT_NE(form.find("listring[current_name;main]listring[current_player;main]"), std::string::npos);

    const ItemDef& chest = def("default:chest");
    EXPECT_FALSE(chest.allow_metadata_inventory_put);   // no limits: the engine allows everything
    // The same three dirt go in, across and out on paper only: the handlers write a log line and
    // the list stays empty, which the digging checks below rely on. The wording differs by
    // direction: "to", "in" and "from".
    chest.on_metadata_inventory_put(kAt, "main", 0, ItemStack("default:dirt", 3), bob);
    chest.on_metadata_inventory_move(kAt, "main", 0, "main", 1, 3, bob);
    chest.on_metadata_inventory_take(kAt, "main", 1, ItemStack("default:dirt", 3), alice);
    EXPECT_TRUE(world.logged(LogLevel::action, "bob moves stuff to chest at (0,11,0)"));
    EXPECT_TRUE(world.logged(LogLevel::action, "bob moves stuff in chest at (0,11,0)"));
    EXPECT_TRUE(world.logged(LogLevel::action, "alice takes stuff from chest at (0,11,0)"));

    // One item in any slot is enough to block digging, so a slot other than the first is used.
    // Alice placed the chest and is still refused; once the slot is cleared Bob may dig it, so
    // ownership plays no part.
    meta.inventory().set_stack("main", 5, ItemStack("default:dirt", 1));
    EXPECT_FALSE(chest.can_dig(kAt, alice));
    meta.inventory().set_stack("main", 5, ItemStack());
    EXPECT_TRUE(chest.can_dig(kAt, bob));
}

TEST_F(ContainerTest, LockedChestServesItsOwnerOnly) {
    place(alice, "default:chest_locked");
    NodeMeta& meta = world.meta(kAt);
    EXPECT_EQ(meta.get_string("owner"), "alice");
    EXPECT_EQ(meta.get_string("infotext"), "Locked Chest (owned by alice)");
    // Unlike the open chest, this one keeps no form in its metadata. The form is sent from
    // on_rightclick, where the player is known and can be checked.
    EXPECT_EQ(meta.get_string("formspec"), "");
    EXPECT_EQ(meta.inventory().get_size("main"), 32);

    const ItemDef& chest = def("default:chest_locked");
    const ItemStack five("default:dirt", 5);
    // The counts the three allow callbacks should return for one player; 0 refuses the transfer.
    struct Case {
        ObjectRef who;
        int move, put, take;
    };
    // The owner gets back the full count asked for: 4 for the move, and 5 for putting or taking
    // the stack of five. Bob gets 0 from all three.
    for (const Case& c : {Case{alice, 4, 5, 5}, Case{bob, 0, 0, 0}}) {
        SCOPED_TRACE(c.who->get_player_name());
        EXPECT_EQ(chest.allow_metadata_inventory_move(kAt, "main", 0, "main", 1, 4, c.who), c.move);
        EXPECT_EQ(chest.allow_metadata_inventory_put(kAt, "main", 0, five, c.who), c.put);
        EXPECT_EQ(chest.allow_metadata_inventory_take(kAt, "main", 0, five, c.who), c.take);
    }

    // Only the owner gets the form, and it names the chest by position.
    const Node node = world.host().get_node(kAt);
    ItemStack hand;
    const PointedThing pt = PointedThing::node(kAt, Pos{0, 12, 0});
    // Bob clicks first, so his empty list shows a refusal, and Alice's list of exactly one shows
    // that a single click sends a single form.
    chest.on_rightclick(kAt, node, bob, hand, pt);
    EXPECT_TRUE(world.forms("bob").empty());
    chest.on_rightclick(kAt, node, alice, hand, pt);
    ASSERT_EQ(world.forms("alice").size(), 1u);
    EXPECT_EQ(world.forms("alice")[0].first, "default:chest_locked");
    EXPECT_NE(world.forms("alice")[0].second.find("list[nodemeta:0,11,0;main;"), std::string::npos);
    EXPECT_NE(world.forms("alice")[0].second.find("listring[nodemeta:0,11,0;main]"), std::string::npos);

    chest.on_metadata_inventory_put(kAt, "main", 0, five, alice);
    chest.on_metadata_inventory_take(kAt, "main", 0, five, alice);
    EXPECT_TRUE(world.logged(LogLevel::action, "alice moves stuff to locked chest at (0,11,0)"));
    EXPECT_TRUE(world.logged(LogLevel::action, "alice takes stuff from locked chest at (0,11,0)"));
    // The callback is unset, so rearranging items inside a locked chest leaves no log line,
    // whereas the open chest does log it.
    EXPECT_FALSE(chest.on_metadata_inventory_move);
}

TEST_F(ContainerTest, LockedChestIsDugOnlyEmptyAndByItsOwner) {
    place(alice, "default:chest_locked");
    const ItemDef& chest = def("default:chest_locked");
    // The chest is still empty here, so the refusal can come only from Bob not being the owner.
    EXPECT_FALSE(chest.can_dig(kAt, bob));
    world.dig(kAt, bob);
    EXPECT_EQ(world.name_at(kAt), "default:chest_locked");
    // The stranger is told why; the owner is told nothing.
    const auto chat = [&](const ObjectRef& p) { return world.engine().session(p->get_player_name())->chat; };
    ASSERT_FALSE(chat(bob).empty());
    EXPECT_EQ(chat(bob).back(), "This locked chest belongs to alice.");
    // Counted before Alice's first attempt, since her chat may hold earlier lines. The comparison
    // at the end covers both her refused dig and her successful one.
    const std::size_t alice_lines = chat(alice).size();

    // Now the digger is right and the contents are what block the dig.
    world.meta(kAt).inventory().set_stack("main", 0, ItemStack("default:dirt", 1));
    EXPECT_FALSE(chest.can_dig(kAt, alice));
    world.dig(kAt, alice);
    EXPECT_EQ(world.name_at(kAt), "default:chest_locked");

    world.meta(kAt).inventory().set_stack("main", 0, ItemStack());
    world.dig(kAt, alice);
    EXPECT_EQ(world.name_at(kAt), "air");
    // place() gave her a single chest and used it up, so a count of 1 means the dug one came back
    // to her.
    EXPECT_EQ(world.count_in(alice, "default:chest_locked"), 1);
    EXPECT_EQ(chat(alice).size(), alice_lines);
}

TEST_F(ContainerTest, LockedChestNotPlacedByAPlayerBelongsToNobody) {
    // Sets the node directly, with no placing player, so nobody is recorded as owner.
    world.set(kAt, "default:chest_locked");
    NodeMeta& meta = world.meta(kAt);
    EXPECT_EQ(meta.get_string("infotext"), "Locked Chest");
    EXPECT_EQ(meta.get_string("owner"), "");
    const ItemDef& chest = def("default:chest_locked");
    EXPECT_FALSE(chest.can_dig(kAt, alice));
    EXPECT_EQ(world.engine().session("alice")->chat.back(), "This locked chest has no owner: nobody can dig it.");
    // A missing player must be refused too. An empty owner name must not match the absence of a
    // player, neither here nor in the put check below.
    EXPECT_FALSE(chest.can_dig(kAt, nullptr));
    EXPECT_EQ(chest.allow_metadata_inventory_put(kAt, "main", 0, ItemStack("default:dirt", 1), alice), 0);
    EXPECT_EQ(chest.allow_metadata_inventory_put(kAt, "main", 0, ItemStack("default:dirt", 1), nullptr), 0);
}

TEST_F(ContainerTest, BookshelfTakesOneBookPerEmptySlotAndNothingElse) {
    place(alice, "default:bookshelf");
    NodeMeta& meta = world.meta(kAt);
    EXPECT_EQ(meta.inventory().get_size("books"), 16);
    EXPECT_EQ(meta.get_string("infotext"), "");
    // 8 by 2 slots, matching the list size of 16.
    EXPECT_NE(meta.get_string("formspec").find("list[context;books;0,0.3;8,2;]"), std::string::npos);

    const ItemDef& shelf = def("default:bookshelf");
    // Written straight into the list, past the allow callback. This book fills the slot for the
    // last row of the table and is the source of the moves and the take further down.
    meta.inventory().set_stack("books", 3, ItemStack("default:book", 1));
    struct Case {
        const char* item;
        int count, slot, allowed;
    };
    const Case puts[] = {
        {"default:book", 5, 0, 1},          // a stack of five: exactly one goes in
        {"default:book_written", 1, 1, 1},
        {"default:paper", 1, 0, 0},
        {"default:dirt", 1, 0, 0},
        {"default:book", 1, 3, 0},          // the slot holds a book already
    };
    // Bob did not place the shelf, yet he gets the full allowance: what counts is the item and the
    // slot.
    for (const Case& c : puts) {
        SCOPED_TRACE(std::string(c.item) + " into slot " + std::to_string(c.slot));
        EXPECT_EQ(shelf.allow_metadata_inventory_put(kAt, "books", c.slot, ItemStack(c.item, c.count), bob),
                  c.allowed);
    }
    // Slot 4 is empty, so one book may move there. After the next line fills it, the identical
    // request returns 0.
    EXPECT_EQ(shelf.allow_metadata_inventory_move(kAt, "books", 3, "books", 4, 1, bob), 1);
    meta.inventory().set_stack("books", 4, ItemStack("default:book", 1));
    EXPECT_EQ(shelf.allow_metadata_inventory_move(kAt, "books", 3, "books", 4, 1, bob), 0);
    EXPECT_EQ(shelf.allow_metadata_inventory_take(kAt, "books", 3, ItemStack("default:book", 1), bob), 1);

    // The allow calls changed nothing, so slots 3 and 4 still hold their books and block the dig.
    EXPECT_FALSE(shelf.can_dig(kAt, alice));
    shelf.on_metadata_inventory_move(kAt, "books", 3, "books", 5, 1, bob);
    shelf.on_metadata_inventory_put(kAt, "books", 0, ItemStack("default:book", 1), bob);
    shelf.on_metadata_inventory_take(kAt, "books", 0, ItemStack("default:book", 1), bob);
    EXPECT_TRUE(world.logged(LogLevel::action, "bob moves stuff in bookshelf at (0,11,0)"));
    EXPECT_TRUE(world.logged(LogLevel::action, "bob moves stuff to bookshelf at (0,11,0)"));
    EXPECT_TRUE(world.logged(LogLevel::action, "bob takes stuff from bookshelf at (0,11,0)"));
}

}  // namespace
}  // namespace tolvane

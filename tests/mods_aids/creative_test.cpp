// The creative inventory: the pages of the inventory form, the endless list,
// the trash, and placing, digging and the hand in creative mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "builtin/game/core.h"
#include "engine/form_actions.h"
#include "engine/inventory_actions.h"
#include "games/tolvane_game/mods/creative/creative.h"
#include "tests/support/world_fixture.h"

namespace {

using tolvane::ItemStack;
using tolvane::Pos;

// The locations are parsed once, before the tests run, and dereferenced at once, so the texts must
// be valid. "current_player" stands for the player named in the call to move_items, here alice.
const engine::InventoryLocation kPlayer = *engine::InventoryLocation::parse("current_player");
const engine::InventoryLocation kCreative = *engine::InventoryLocation::parse("detached:creative");
const engine::InventoryLocation kTrash = *engine::InventoryLocation::parse("detached:creative_trash");

// The "{page}/{pages}" label of a creative form.
std::string page_label(const std::string& form) {
    // Returns the text between this prefix and the next closing bracket: "label[2,6.55;2/3]" gives
    // "2/3". A form without the label gives "(none)", which equals no expected label and so shows
    // in the failure message.
    const std::string start = "label[2,6.55;";
    const std::size_t at = form.find(start);
    if (at == std::string::npos) return "(none)";
    return form.substr(at + start.size(), form.find(']', at) - at - start.size());
}

TEST(CreativePagingTest, PagesStayWithinTheListWhateverTheButtons) {
    struct Case {
        int size, start;
        bool prev, next;
        int expected;
    };
    // A start is the index of a page's first item, and a page holds 24. With 50 items the pages
    // start at 0, 24 and 48, so next at 48 stays there; with 48 items the last start is 24, as 48
    // would open an empty page. Starts outside the list (9999, -24) fall back to 0, while 30 is
    // kept and not rounded to a page. With both buttons at 0, next does not win.
    const Case cases[] = {
        {50, 0, false, true, 24},  {50, 24, false, true, 48}, {50, 48, false, true, 48},
        {50, 0, true, false, 0},   {50, 48, true, false, 24}, {48, 24, false, true, 24},
        {48, 0, false, true, 24},  {24, 0, false, true, 0},   {0, 0, false, true, 0},
        {0, 0, true, false, 0},    {50, 9999, false, false, 0}, {50, -24, false, false, 0},
        {50, 30, false, false, 30}, {50, 0, true, true, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tolvane::creative_next_start(c.start, c.prev, c.next, c.size), c.expected)
            << c.size << " items from " << c.start << (c.prev ? " prev" : "") << (c.next ? " next" : "");
}

TEST(CreativePagingTest, LabelCountsWholePages) {
    struct Case {
        int size, start, page;
        const char* label;
    };
    // The page count rounds up: 50 items make 3 pages, 25 make 2, and exactly 48 make 2 with no
    // empty third. An empty list still shows "1/1", not "1/0".
    const Case cases[] = {{50, 0, 1, "1/3"}, {50, 48, 3, "3/3"}, {48, 24, 2, "2/2"}, {24, 0, 1, "1/1"},
                          {0, 0, 1, "1/1"},  {25, 24, 2, "2/2"}};
    for (const Case& c : cases) EXPECT_EQ(page_label(tolvane::creative_form("", "", c.start, c.page, c.size)), c.label);
}

TEST(CreativePagingTest, StartIndexIsReadBackFromTheFormText) {
    struct Case {
        const char* form;
        int start;
    };
    // Text that cannot be read in full gives 0: no creative list, a negative or non-numeric index,
    // a bad position, a missing closing bracket, or a number too large for an int. A malformed
    // list element does not end the search, so the last case skips "bad" and reads 72 from the
    // element after it.
    const Case cases[] = {
        {"", 0},
        {"size[8,9]list[current_player;main;0,0;8,4;]", 0},
        {"list[detached:creative;main;0.3,0.5;4,6;48]", 48},
        {"list[detached:creative;main;0.3,0.5;4,6;-24]", 0},
        {"list[detached:creative;main;0.3,0.5;4,6;abc]", 0},
        {"list[detached:creative;main;x,0.5;4,6;24]", 0},
        {"list[detached:creative;main;0.3,0.5;4,6;24", 0},
        {"list[detached:creative;main;0.3,0.5;4,6;99999999999999]", 0},
        {"list[detached:creative;main;bad]list[detached:creative;main;1,1;4,6;72]", 72},
    };
    for (const Case& c : cases) EXPECT_EQ(tolvane::creative_start_index(c.form), c.start) << c.form;
    // A round trip through both functions: what creative_form writes for index 120, the sixth page
    // (120 / 24 + 1), must be what creative_start_index reads, or paging would lose its place.
    EXPECT_EQ(tolvane::creative_start_index(tolvane::creative_form("x", "y", 120, 6, 200)), 120);
}

class CreativeTest : public ::testing::Test {
protected:
    // xpanes is loaded as well because it registers nodes without a description, which the list
    // must leave out.
    CreativeTest() : w({.packages = {"creative", "xpanes"}, .settings = {{"creative_mode", "true"}}}) {
        w.step();   // the creative list is built in the first step
        w.fill({-3, 0, -3}, {3, 0, 3}, "default:stone");
        // The player joins after the first step, so the form given on joining can count the pages
        // of a finished list. She stands at y = 1, on the stone floor filled in at y = 0.
        alice = w.add_player("alice", {0.5, 1, -2}, {0, 0, 1});
        api = w.core().api<tolvane::CreativeInventoryApi>();
    }
    // A missing api reads as size 0, so a test fails on its expectations instead of dereferencing
    // null.
    int size() const { return api ? api->creative_inventory_size : 0; }
    std::string form() { return alice->get_inventory_formspec(); }
    // The empty form name means the inventory form. Only the button's name matters: "x" pages just
    // as the label ">>" does. The ASSERT leaves this helper only, so the calling test carries on
    // after a failure.
    void press(const std::string& button) {
        ASSERT_TRUE(engine::submit_fields(w.engine(), "alice", "", {{button, "x"}}).ok) << button;
    }
    // Returns copies of the names, one for each slot, so a position in the result is also the slot
    // index, and a result taken before a move can be compared with one taken after it.
    std::vector<std::string> listed() {
        std::vector<std::string> names;
        for (const ItemStack& s : w.host().get_detached_inventory("creative")->get_list("main")) names.push_back(s.name);
        return names;
    }

    // Declared first and so destroyed last: `alice` and the plain pointer `api` both refer to
    // things that live in this world.
    test::WorldFixture w;
    tolvane::ObjectRef alice;
    tolvane::CreativeInventoryApi* api = nullptr;
};

TEST_F(CreativeTest, ListHoldsOneOfEveryDescribedItemInNameOrder) {
    ASSERT_TRUE(api);
    const std::vector<std::string> names = listed();
    EXPECT_EQ(static_cast<int>(names.size()), size());
    // More than 48 items means at least three pages, which the paging test below needs.
    EXPECT_GT(size(), 48);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    // The shape node xpanes:pane_5 has an empty description and is left out, while xpanes:pane,
    // the item a player holds, has one and is listed.
    for (const char* absent : {"", "air", "ignore", "unknown", "default:book_written", "xpanes:pane_5"})
        EXPECT_EQ(std::count(names.begin(), names.end(), absent), 0) << absent;
    for (const char* present : {"default:stone", "default:book", "xpanes:pane", "xpanes:bar"})
        EXPECT_EQ(std::count(names.begin(), names.end(), present), 1) << present;
    for (const ItemStack& s : w.host().get_detached_inventory("creative")->get_list("main")) EXPECT_EQ(s.count, 1);
}

TEST_F(CreativeTest, JoiningShowsTheFirstPageAndTheButtonsPageThrough) {
    // Integer division rounds the page count up: 48 items give 47 / 24 + 1 = 2 pages, 49 give 3.
    const int pages = (size() - 1) / 24 + 1;
    // With three pages or more, the page before the last is not the first, so the final step back
    // is told apart from a reset to page 1.
    ASSERT_GE(pages, 3);
    const std::string last = std::to_string(pages) + "/" + std::to_string(pages);
    EXPECT_EQ(page_label(form()), "1/" + std::to_string(pages));
    EXPECT_EQ(tolvane::creative_start_index(form()), 0);
    press("creative_prev");
    EXPECT_EQ(page_label(form()), "1/" + std::to_string(pages));
    // One press fewer than there are pages leads from page 1 to the last one; the press after that
    // must change nothing.
    for (int i = 1; i < pages; ++i) press("creative_next");
    EXPECT_EQ(page_label(form()), last);
    EXPECT_EQ(tolvane::creative_start_index(form()), (pages - 1) * 24);
    press("creative_next");
    EXPECT_EQ(page_label(form()), last);
    press("creative_prev");
    EXPECT_EQ(tolvane::creative_start_index(form()), (pages - 2) * 24);
}

TEST_F(CreativeTest, AnyOtherSubmissionKeepsThePageOrMendsABrokenOne) {
    press("creative_next");
    w.host().show_formspec("alice", "other:form", "field[text;;]");
    // The field is not a page button, so the start stays at 24, which is page 2.
    ASSERT_TRUE(engine::submit_fields(w.engine(), "alice", "other:form", {{"text", "x"}}).ok);
    EXPECT_EQ(tolvane::creative_start_index(form()), 24);
    EXPECT_EQ(page_label(form()).substr(0, 2), "2/");

    // In turn: past the end, negative, not a number, and no creative list at all. The start index
    // is read back from the form text itself, so overwriting that text loses the page, and the
    // next submission, even of another form, must rebuild page 1.
    const std::string broken[] = {"list[detached:creative;main;0.3,0.5;4,6;999999]",
                                  "list[detached:creative;main;0.3,0.5;4,6;-48]",
                                  "list[detached:creative;main;0.3,0.5;4,6;two]", "size[1,1]"};
    for (const std::string& text : broken) {
        alice->set_inventory_formspec(text);
        ASSERT_TRUE(engine::submit_fields(w.engine(), "alice", "other:form", {{"text", "x"}}).ok);
        EXPECT_EQ(tolvane::creative_start_index(form()), 0) << text;
        EXPECT_EQ(page_label(form()).substr(0, 2), "1/") << text;
    }
}

TEST_F(CreativeTest, TakingGivesTheItemAndLeavesTheListAsItWas) {
    const std::vector<std::string> before = listed();
    const int stone = static_cast<int>(std::find(before.begin(), before.end(), "default:stone") - before.begin());
    // All 32 slots are emptied first, so the count checked below comes from the two moves alone.
    w.inventory(alice).set_list("main", std::vector<ItemStack>(32));
    // Each slot of the list holds a single item, so a second take from the same slot succeeds only
    // if the first did not use it up. Both go to slot 3 and stack to 2.
    for (int i = 0; i < 2; ++i) {
        auto r = engine::move_items(w.engine(), "alice", kCreative, "main", stone, kPlayer, "main", 3, 1);
        ASSERT_TRUE(r.ok) << r.error;
    }
    EXPECT_EQ(w.inventory(alice).get_stack("main", 3), ItemStack("default:stone", 2));
    EXPECT_EQ(listed(), before);
    EXPECT_TRUE(w.logged(tolvane::LogLevel::action, "alice takes \"default:stone\" from creative inventory"));
    // Nothing goes into it, not even what came out of it.
    auto put = engine::move_items(w.engine(), "alice", kPlayer, "main", 3, kCreative, "main", stone, 1);
    // A refusal may show either as an error or as a success that moved nothing; both are accepted,
    // and the contents checked next decide.
    EXPECT_TRUE(!put.ok || put.moved == 0);
    EXPECT_EQ(listed(), before);
    EXPECT_EQ(w.inventory(alice).get_stack("main", 3), ItemStack("default:stone", 2));
}

TEST_F(CreativeTest, TrashDestroysExactlyWhatWasPutThere) {
    w.inventory(alice).set_list("main", std::vector<ItemStack>(32));
    w.inventory(alice).set_stack("main", 0, ItemStack("default:dirt", 10));
    // Three of the ten are moved, so seven must remain: the trash takes the count asked for and
    // not the whole stack.
    auto r = engine::move_items(w.engine(), "alice", kPlayer, "main", 0, kTrash, "main", 0, 3);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(w.inventory(alice).get_stack("main", 0), ItemStack("default:dirt", 7));
    // The trash is already empty when the move returns, with no step in between, so the three
    // items cannot be taken out again.
    EXPECT_TRUE(w.host().get_detached_inventory("creative_trash")->is_empty("main"));

}

TEST_F(CreativeTest, PlacingUsesNothingUpAndDiggingGivesOneOfEachAtMost) {
    w.wield(alice, "default:clay 2");
    w.place_on(alice, {0, 0, 0});
    EXPECT_EQ(w.node({0, 1, 0}).name, "default:clay");
    // Still two after one was placed; outside creative mode the same action uses one up, as the
    // last test of this file shows.
    EXPECT_EQ(w.wielded(alice), ItemStack("default:clay", 2));
    // This second block is for the second dig below, which must add nothing because its drop is
    // already held.
    w.place_on(alice, {1, 0, 0});
    w.wield(alice, "");
    w.dig(alice, {0, 1, 0});
    EXPECT_EQ(w.node({0, 1, 0}).name, "air");
    // Sums over all stacks of that name, so a drop split over several slots would be counted in
    // full.
    auto count_of = [&](const std::string& name) {
        int n = 0;
        for (const ItemStack& s : w.inventory(alice).get_list("main"))
            if (s.name == name) n += s.count;
        return n;
    };
    EXPECT_EQ(count_of("default:clay_lump"), 1);   // the yield "default:clay_lump 4" gives one
    w.dig(alice, {1, 1, 0});
    EXPECT_EQ(count_of("default:clay_lump"), 1);   // already held: nothing more
}

TEST_F(CreativeTest, TheHandDigsEverythingInHalfASecond) {
    // An empty stack stands for the bare hand.
    const tolvane::ToolCapabilities hand = w.host().get_tool_capabilities(ItemStack());
    for (const char* group : {"crumbly", "cracky", "snappy", "choppy", "oddly_breakable_by_hand"}) {
        const tolvane::GroupCap& cap = hand.groupcaps.at(group);
        // The map goes from a group's rating to seconds; the equal times make the rating
        // irrelevant for this hand.
        EXPECT_EQ(cap.times, (std::map<int, double>{{1, 0.5}, {2, 0.5}, {3, 0.5}})) << group;
        // A use count of 0 means the hand does not wear out, which the wear of 0 below confirms.
        EXPECT_EQ(cap.uses, 0);
        EXPECT_EQ(cap.maxlevel, 3);
        for (int rating = 1; rating <= 3; ++rating) {
            // Half a second on the hardest nodes (level 3), faster on softer ones.
            const tolvane::DigParams hardest = w.host().get_dig_params({{group, rating}, {"level", 3}}, hand);
            EXPECT_TRUE(hardest.diggable) << group << rating;
            EXPECT_DOUBLE_EQ(hardest.time, 0.5) << group << rating;
            EXPECT_EQ(hardest.wear, 0);
            EXPECT_DOUBLE_EQ(w.host().get_dig_params({{group, rating}}, hand).time, 0.125) << group << rating;
        }
    }
    EXPECT_EQ(hand.max_drop_level, 3);
    EXPECT_EQ(hand.damage_groups.at("fleshy"), 10);
}

TEST(CreativeOffTest, OutsideCreativeModeNothingChanges) {
    // The package is loaded but the creative_mode setting is left out, so whatever differs from
    // the fixture above comes from the setting alone.
    test::WorldFixture w({.packages = {"creative"}});
    w.step();
    auto alice = w.add_player("alice", {0.5, 1, -2}, {0, 0, 1});
    // Joining sets no inventory form here, so there are no creative pages to show.
    EXPECT_EQ(alice->get_inventory_formspec(), "");
    const tolvane::DigParams stone =
        w.host().get_dig_params({{"cracky", 3}}, w.host().get_tool_capabilities(ItemStack()));
    EXPECT_FALSE(stone.diggable);   // the hand of the base package
    w.fill({-1, 0, -1}, {1, 0, 1}, "default:stone");
    w.wield(alice, "default:dirt 2");
    w.place_on(alice, {0, 0, 1});
    // Placing costs one item again: two before, one left.
    EXPECT_EQ(w.wielded(alice), ItemStack("default:dirt", 1));

    // The trash refuses everything, and the list gives nothing.
    const engine::InventoryLocation player = kPlayer, trash = kTrash, creative = kCreative;
    auto refused = engine::move_items(w.engine(), "alice", player, "main", 0, trash, "main", 0, 1);
    EXPECT_TRUE(!refused.ok || refused.moved == 0);
    EXPECT_EQ(w.wielded(alice), ItemStack("default:dirt", 1));
    // The target is slot 5, which is empty beforehand, so anything the list gave away would show
    // there.
    auto take = engine::move_items(w.engine(), "alice", creative, "main", 0, player, "main", 5, 1);
    EXPECT_TRUE(!take.ok || take.moved == 0);
    EXPECT_TRUE(w.inventory(alice).get_stack("main", 5).empty());
    // The list is there all the same, built in the first step.
    EXPECT_GT(w.core().api<tolvane::CreativeInventoryApi>()->creative_inventory_size, 0);
}

}  // namespace

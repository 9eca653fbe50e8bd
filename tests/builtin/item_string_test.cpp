/*
 * Checks the text form of item stacks and positions, and the stack, inventory and node metadata
 * types that hold them. Text is parsed, written back and parsed again, so that reading and writing
 * must agree. The stack tests then register a tool, a node, a single-stack item and an alias,
 * because limits, wear and alias lookup depend on the definitions passed in. Inventory calls hand
 * back whatever did not fit, and the tests follow these remainders from slot to slot.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/builtin/fake_host.h"

namespace tolvane::test {
namespace {

struct ParseCase {
    std::string text;
    ItemStack stack;       // empty for text that does not parse
    std::string written;   // the text form written back
};

class ItemStringTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ItemStringTest, ParsesAndWritesBack) {
    const ParseCase& c = GetParam();
    ItemStack s = ItemStack::parse(c.text);
    EXPECT_EQ(s, c.stack) << c.text;
    EXPECT_EQ(s.to_string(), c.written);
    // Also holds for rejected text: an empty stack writes an empty string, which parses to an
    // empty stack again.
    EXPECT_EQ(ItemStack::parse(s.to_string()), s);
}

// The order is name, count, wear, quoted metadata. Writing drops trailing defaults, so
// "default:pick 1 0" becomes the bare name, but a count of 1 stays when wear or metadata follows
// it. Quotes and backslashes in metadata are escaped. Count and wear both stop at 65535. The
// rejected forms include a sign, letters after a digit, a bare number where metadata belongs, an
// open quote and text after the closing quote.
INSTANTIATE_TEST_SUITE_P(
    Forms, ItemStringTest,
    ::testing::Values(
        ParseCase{"default:stone", ItemStack("default:stone", 1), "default:stone"},
        ParseCase{"default:clay_lump 4", ItemStack("default:clay_lump", 4), "default:clay_lump 4"},
        ParseCase{"  default:dirt   7  ", ItemStack("default:dirt", 7), "default:dirt 7"},
        ParseCase{"default:pick 1 300", ItemStack("default:pick", 1, 300), "default:pick 1 300"},
        ParseCase{"default:pick 1 0", ItemStack("default:pick", 1), "default:pick"},
        ParseCase{"default:book 1 0 \"title=\\\"Hi\\\" \\\\o/\"", ItemStack("default:book", 1, 0, "title=\"Hi\" \\o/"),
                  "default:book 1 0 \"title=\\\"Hi\\\" \\\\o/\""},
        ParseCase{"default:pick 1 65535", ItemStack("default:pick", 1, 65535), "default:pick 1 65535"},
        ParseCase{"default:dirt 65535", ItemStack("default:dirt", 65535), "default:dirt 65535"},
        // Count 0 is empty; malformed text gives an empty stack.
        ParseCase{"default:dirt 0", ItemStack(), ""}, ParseCase{"", ItemStack(), ""},
        ParseCase{"   ", ItemStack(), ""}, ParseCase{"default:dirt -1", ItemStack(), ""},
        ParseCase{"default:dirt 65536", ItemStack(), ""}, ParseCase{"default:dirt 3x", ItemStack(), ""},
        ParseCase{"default:dirt 3 1 2", ItemStack(), ""}, ParseCase{"default:dirt 3 0 \"open", ItemStack(), ""},
        ParseCase{"default:dirt 3 0 \"meta\" trailing", ItemStack(), ""},
        ParseCase{"default:dirt 3 70000", ItemStack(), ""}));

// The references below the fixture member point into it, so it has to be declared first.
class StackTest : public ::testing::Test {
protected:
    CoreFixture f;
    Core& core = *f.core;
    const ItemDefs& defs = f.host.defs;
    // The tool and the dirt node leave stack_max unset, so their limits of 1 and 99 come from
    // their kind; the book sets its own.
    void SetUp() override {
        core.register_tool(":default:pick", ItemDef{});
        ItemDef dirt;
        core.register_node(":default:dirt", dirt);
        ItemDef book;
        book.stack_max = 1;
        core.register_craftitem(":default:book", book);
        core.register_alias("dirt", "default:dirt");
    }
};

TEST_F(StackTest, AliasesResolveWhenParsing) {
    // The alias resolves only when the definitions are passed in; without them the name is kept as
    // written.
    EXPECT_EQ(ItemStack::parse("dirt 5", &defs), ItemStack("default:dirt", 5));
    EXPECT_EQ(ItemStack::parse("dirt 5"), ItemStack("dirt", 5));
}

TEST_F(StackTest, WearBreaksAToolAtFullScale) {
    ItemStack pick("default:pick");
    // Wear may reach 65535 exactly and the tool survives. One more point empties the stack, as
    // does 60000 + 6000 = 66000.
    EXPECT_TRUE(pick.add_wear(65535, defs));
    EXPECT_EQ(pick.wear, 65535);   // worn out but still there
    EXPECT_TRUE(pick.add_wear(1, defs));
    EXPECT_TRUE(pick.empty());
    ItemStack other("default:pick", 1, 60000);
    EXPECT_TRUE(other.add_wear(6000, defs));
    EXPECT_TRUE(other.empty());
    ItemStack dirt("default:dirt", 3);
    // An item that is not a tool takes no wear, and the false result says so. Adding 0 to a tool
    // also returns false.
    EXPECT_FALSE(dirt.add_wear(100, defs));
    EXPECT_EQ(dirt.wear, 0);
    EXPECT_FALSE(ItemStack("default:pick").add_wear(0, defs));
}

TEST_F(StackTest, StackMaxAndMerging) {
    EXPECT_EQ(ItemStack("default:pick").stack_max(defs), 1);
    EXPECT_EQ(ItemStack("default:dirt").stack_max(defs), 99);
    EXPECT_EQ(ItemStack("default:book").stack_max(defs), 1);
    // A name without a definition falls back to the limit of 99.
    EXPECT_EQ(ItemStack("unregistered:thing").stack_max(defs), 99);

    ItemStack dirt("default:dirt", 90);
    // Only 9 of the 20 fit below the limit of 99, so 11 come back.
    ItemStack left = dirt.add_item(ItemStack("default:dirt", 20), defs);
    EXPECT_EQ(dirt.count, 99);
    EXPECT_EQ(left, ItemStack("default:dirt", 11));
    ItemStack pick("default:pick");
    // A tool stack is full at 1, so the second pick is returned whole.
    EXPECT_EQ(pick.add_item(ItemStack("default:pick"), defs), ItemStack("default:pick"));
    EXPECT_FALSE(pick.item_fits(ItemStack("default:pick"), defs));
    ItemStack empty;
    // An empty stack takes on the item but still respects its limit: 99 of 150 stay and 51 come
    // back.
    EXPECT_TRUE(empty.add_item(ItemStack("default:dirt", 150), defs) == ItemStack("default:dirt", 51));
    EXPECT_EQ(empty.count, 99);
    // Different metadata does not merge.
    ItemStack a("default:dirt", 1, 0, "x");
    EXPECT_EQ(a.add_item(ItemStack("default:dirt", 1), defs), ItemStack("default:dirt", 1));
}

TEST_F(StackTest, TakeItem) {
    ItemStack s("default:dirt", 5);
    EXPECT_EQ(s.take_item(2), ItemStack("default:dirt", 2));
    EXPECT_EQ(s.count, 3);
    // Asking for more than is there gives what is left, and an empty stack gives an empty one.
    // Peeking caps the count in the same way.
    EXPECT_EQ(s.take_item(10), ItemStack("default:dirt", 3));
    EXPECT_TRUE(s.empty());
    EXPECT_TRUE(s.take_item(1).empty());
    EXPECT_EQ(ItemStack("default:dirt", 5).peek_item(9), ItemStack("default:dirt", 5));
}

TEST_F(StackTest, InventoryFillsMatchingStacksBeforeEmptySlots) {
    Inventory inv(&defs);
    inv.set_size("main", 3);
    inv.set_stack("main", 2, ItemStack("default:dirt", 98));
    // One dirt tops up slot 2 from 98 to 99, and the other four go to slot 0, the first empty
    // slot.
    EXPECT_TRUE(inv.add_item("main", ItemStack("default:dirt", 5)).empty());
    EXPECT_EQ(inv.get_stack("main", 2).count, 99);
    EXPECT_EQ(inv.get_stack("main", 0), ItemStack("default:dirt", 4));
    EXPECT_TRUE(inv.room_for_item("main", ItemStack("default:pick")));
    // The pick takes slot 1, the last free one. The next pick therefore finds no room and comes
    // back whole, as does an item sent to a list that does not exist.
    EXPECT_TRUE(inv.add_item("main", ItemStack("default:pick")).empty());
    EXPECT_FALSE(inv.room_for_item("main", ItemStack("default:pick")));
    EXPECT_EQ(inv.add_item("main", ItemStack("default:pick")), ItemStack("default:pick"));
    EXPECT_EQ(inv.add_item("nolist", ItemStack("default:dirt")), ItemStack("default:dirt"));

    // The count is summed over slots: 99 + 4 = 103.
    EXPECT_TRUE(inv.contains_item("main", ItemStack("default:dirt", 103)));
    EXPECT_FALSE(inv.contains_item("main", ItemStack("default:dirt", 104)));
    // Removal takes from the last slots first.
    EXPECT_EQ(inv.remove_item("main", ItemStack("default:dirt", 100)), ItemStack("default:dirt", 100));
    // Slot 2 gives its 99 and slot 0 gives one more, leaving 3 there. Taking from the front would
    // have left the 3 in slot 2 instead.
    EXPECT_TRUE(inv.get_stack("main", 2).empty());
    EXPECT_EQ(inv.get_stack("main", 0), ItemStack("default:dirt", 3));
}

TEST_F(StackTest, InventoryListsKeepTheirSize) {
    Inventory inv(&defs);
    // The first set_list creates the list and fixes its size at 2, empty slot included. The longer
    // list set next is cut to that size.
    inv.set_list("src", {ItemStack("default:dirt"), ItemStack()});
    EXPECT_EQ(inv.get_size("src"), 2);
    inv.set_list("src", {ItemStack("default:dirt"), ItemStack("default:dirt"), ItemStack("default:dirt")});
    EXPECT_EQ(inv.get_size("src"), 2);
    // Index 2 is one past the end, so the write is refused. Reading an index out of range gives an
    // empty stack.
    EXPECT_FALSE(inv.set_stack("src", 2, ItemStack("default:dirt")));
    EXPECT_TRUE(inv.get_stack("src", -1).empty());
    const auto before = inv.revision();
    // Size 0 removes the list. That counts as a change, so the revision grows, and a list that is
    // absent counts as empty.
    inv.set_size("src", 0);
    EXPECT_FALSE(inv.has_list("src"));
    EXPECT_GT(inv.revision(), before);
    EXPECT_TRUE(inv.is_empty("src"));
}

TEST_F(StackTest, NodeMetaFieldsAndRecord) {
    NodeMeta meta(&defs);
    meta.set_string("infotext", "Chest");
    meta.set_int("perc", 42);
    meta.set_float("src_time", 0.1);
    meta.set_string("gone", "x");
    // Setting an empty string removes the field rather than storing it.
    meta.set_string("gone", "");
    EXPECT_EQ(meta.get_int("perc"), 42);
    EXPECT_DOUBLE_EQ(meta.get_float("src_time"), 0.1);
    EXPECT_EQ(meta.get_int("missing"), 0);
    EXPECT_EQ(meta.fields().count("gone"), 0u);
    meta.inventory().set_size("main", 2);
    meta.inventory().set_stack("main", 1, ItemStack("default:dirt", 3));

    NodeMeta copy(&defs);
    // The record has to carry both the fields and the inventory lists, since both are compared
    // below.
    ASSERT_TRUE(copy.from_table(meta.to_table()));
    EXPECT_EQ(copy.fields(), meta.fields());
    EXPECT_EQ(copy.inventory().get_list("main"), meta.inventory().get_list("main"));
    EXPECT_FALSE(copy.from_table(Value("not a record")));
    // A refused record leaves the earlier contents in place.
    EXPECT_EQ(copy.get_string("infotext"), "Chest");
}

TEST(PosTextTest, WritesWholeNumbersWithoutFraction) {
    EXPECT_EQ(pos_to_string({1, -2, 3}), "(1,-2,3)");
    // Negative zero loses its sign in the text.
    EXPECT_EQ(pos_to_string({0.5, -0.0, 32767}), "(0.5,0,32767)");
    // Rejected are a wrong number of parts, an unclosed bracket, letters, trailing text and
    // infinity. Brackets as a pair are optional, and blanks around the numbers are allowed.
    for (const char* bad : {"", "(1,2)", "1,2,3,4", "(1,2,3", "(a,b,c)", "(1,2,3) x", "(inf,0,0)"})
        EXPECT_FALSE(string_to_pos(bad)) << bad;
    EXPECT_EQ(string_to_pos(" ( -1 , 2.5 ,3 ) "), (Pos{-1, 2.5, 3}));
    EXPECT_EQ(string_to_pos("4,5,6"), (Pos{4, 5, 6}));
    // The text must keep enough digits for fractions such as 0.1 and 1e-7 to read back equal.
    EXPECT_EQ(string_to_pos(pos_to_string({0.1, 1e-7, -123.25})), (Pos{0.1, 1e-7, -123.25}));
}

}  // namespace
}  // namespace tolvane::test

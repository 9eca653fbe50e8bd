// The sign's text and the writable book.
#include <gtest/gtest.h>

#include "tests/mods_default/default_world.h"

namespace tolvane {
namespace {

// Checks how a sign and a book take text from players, show it again and refuse it. The sign tests
// call the node's on_receive_fields directly and read the node's metadata and the log. The book
// tests open a form through the item's on_use, then run the registered field callbacks as if Save
// had been pressed, and look at the held stack and the last form shown. The two halves share no
// state, as each fixture owns its world.
const Pos kSign{0, 11, 0};

class SignTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.set(Pos{0, 10, 0}, "default:stone");
        world.set(kSign, "default:sign_wall", 1);
        alice = world.join("alice");
    }
    // Stands in for a player sending the sign's form. The map holds only the fields a test names,
    // so a field can be left out altogether as well as sent empty.
    void submit(const std::map<std::string, std::string>& fields, const ObjectRef& who) {
        world.def("default:sign_wall").on_receive_fields(kSign, "", fields, who);
    }
    DefaultWorld world;
    ObjectRef alice;
};

TEST_F(SignTest, NewSignShowsAnEmptyQuotedText) {
    // Nobody has written yet, so this metadata must come from setting the node in SetUp.
    EXPECT_EQ(world.meta(kSign).get_string("infotext"), "\"\"");
    // The stored form holds the literal ${text} rather than the text itself, so it need not be
    // rewritten when the text changes.
    EXPECT_EQ(world.meta(kSign).get_string("formspec"), "field[text;;${text}]");
}

TEST_F(SignTest, WritingStoresTheTextAndLogsIt) {
    struct Case {
        std::string text, infotext, log;
    };
    // Both cases write to the same sign in order, so the empty text must clear the earlier hello:
    // an empty field is a valid write.
    const Case cases[] = {
        {"hello", "\"hello\"", "alice wrote \"hello\" to sign at (0,11,0)"},
        {"", "\"\"", "alice wrote \"\" to sign at (0,11,0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        submit({{"text", c.text}}, alice);
        EXPECT_EQ(world.meta(kSign).get_string("text"), c.text);
        EXPECT_EQ(world.meta(kSign).get_string("infotext"), c.infotext);
        EXPECT_TRUE(world.logged(LogLevel::action, c.log));
    }
}

TEST_F(SignTest, SubmissionWithoutTextChangesNothing) {
    submit({{"text", "kept"}}, alice);
    // Here the text field is missing, not empty. The earlier text makes a wrongful overwrite
    // visible.
    submit({{"quit", "true"}}, alice);
    EXPECT_EQ(world.meta(kSign).get_string("text"), "kept");
}

TEST_F(SignTest, ProtectedSignIsNotChangedAndTheViolationIsReported) {
    std::vector<std::string> violations;
    // Protects each position against everyone but a player named owner, so alice is refused.
    world.core().is_protected = [](Pos, const std::string& name) { return name != "owner"; };
    world.core().register_on_protection_violation(
        [&](Pos p, const std::string& name) { violations.push_back(name + "@" + pos_to_string(p)); });
    submit({{"text", "graffiti"}}, alice);
    EXPECT_EQ(world.meta(kSign).get_string("text"), "");
    EXPECT_EQ(world.meta(kSign).get_string("infotext"), "\"\"");
    // Comparing the whole vector demands exactly one report, with the right name and position.
    EXPECT_EQ(violations, std::vector<std::string>{"alice@(0,11,0)"});
}

class BookTest : public ::testing::Test {
protected:
    void SetUp() override {
        alice = world.join("alice");
        bob = world.join("bob");
    }
    // Looks the definition up by the name of the held stack, so the same helper opens both a blank
    // and a written book. A failed ASSERT here leaves only this helper, not the test that called
    // it.
    void use(const ObjectRef& who) {
        ItemStack stack = who->get_wielded_item();
        const ItemDef* def = world.core().registered_items.find(stack.name);
        ASSERT_TRUE(def && def->on_use);
        auto out = def->on_use(stack, who, PointedThing{});
        EXPECT_FALSE(out.has_value());   // using a book never changes it
    }
    // Sends the fields without needing an open form, so tests may call it without use() first.
    // What gets written depends on the stack the player holds at that moment.
    void save(const ObjectRef& who, const std::string& title, const std::string& text) {
        world.core().registered_on_player_receive_fields.run(
            0, who, std::string("default:book"),
            std::map<std::string, std::string>{{"title", title}, {"text", text}, {"save", "Save"}});
    }
    std::string last_form(const std::string& who) {
        const auto& f = world.forms(who);
        // With no form shown the result is an empty string, so a search for expected text fails as
        // a normal expectation.
        if (f.empty()) return {};
        EXPECT_EQ(f.back().first, "default:book");
        return f.back().second;
    }
    DefaultWorld world;
    ObjectRef alice, bob;
};

TEST_F(BookTest, BlankBookOpensAnEmptyEditorAndSavingWritesIt) {
    alice->set_wielded_item(ItemStack("default:book", 1));
    use(alice);
    const std::string editor = last_form("alice");
    // Nothing stands between the last semicolon and the bracket, which means the title field
    // starts empty.
    EXPECT_NE(editor.find("field[0.5,1;7.5,0;title;Title:;]"), std::string::npos);
    EXPECT_NE(editor.find("textarea[0.5,1.5;7.5,7;text;Contents:;]"), std::string::npos);
    EXPECT_NE(editor.find("button_exit[2.5,7.5;3,1;save;Save]"), std::string::npos);

    save(alice, "Diary", "day one");
    const ItemStack written = alice->get_wielded_item();
    EXPECT_EQ(written.name, "default:book_written");
    // A single book is turned into the written one in the hand itself; a larger stack has to be
    // split instead.
    EXPECT_EQ(written.count, 1);
    EXPECT_FALSE(written.metadata.empty());

    // The author gets the editor back with what was stored.
    use(alice);
    EXPECT_NE(last_form("alice").find("title;Title:;Diary]"), std::string::npos);
    EXPECT_NE(last_form("alice").find("text;Contents:;day one]"), std::string::npos);
    save(alice, "Diary 2", "day two");
    use(alice);
    EXPECT_NE(last_form("alice").find("title;Title:;Diary 2]"), std::string::npos);
}

TEST_F(BookTest, OthersReadTheTextOneLinePerRowExactlyAsTyped) {
    alice->set_wielded_item(ItemStack("default:book", 1));
    save(alice, "Notes; [1]", "first, line\nsecond; [x]");
    // Bob gets the same stack, so the text and the author's name must travel with the item rather
    // than with alice.
    bob->set_wielded_item(alice->get_wielded_item());
    use(bob);
    const std::string reading = last_form("bob");
    EXPECT_NE(reading.find("label[0.5,0.5;Notes\\; \\[1\\]]"), std::string::npos);
    EXPECT_NE(reading.find("by alice"), std::string::npos);
    // Each typed line is escaped before the lines are joined: the typed comma becomes a backslash
    // and comma, while the line break becomes a bare comma that separates two rows.
    EXPECT_NE(reading.find(";first\\, line,second\\; \\[x\\];1]"), std::string::npos);
    // A reader gets no button at all, and the save below shows that a forged submission is refused
    // too.
    EXPECT_EQ(reading.find("button"), std::string::npos);

    // Bob cannot rewrite alice's book.
    const ItemStack before = bob->get_wielded_item();
    save(bob, "Mine", "now");
    EXPECT_EQ(bob->get_wielded_item(), before);
}

TEST_F(BookTest, SavingFromAStackSplitsOffOneWrittenBook) {
    alice->set_wielded_item(ItemStack("default:book", 5));
    save(alice, "T", "x");
    EXPECT_EQ(alice->get_wielded_item(), ItemStack("default:book", 4));
    // Of five books four stay blank in the hand, and the written one goes to another slot.
    EXPECT_EQ(world.count_in(alice, "default:book_written"), 1);
}

TEST_F(BookTest, WrittenBookDropsAtTheFeetWhenTheInventoryIsFull) {
    Inventory* inv = alice->get_inventory();
    // Full stacks of another item in each slot leave the written book no place to go.
    for (int i = 0; i < inv->get_size("main"); ++i) inv->set_stack("main", i, ItemStack("default:dirt", 99));
    alice->set_wielded_item(ItemStack("default:book", 5));
    // Objects may already be near, alice among them, so the test compares counts before and after.
    const auto near_before = world.host().get_objects_inside_radius(alice->get_pos(), 2).size();
    save(alice, "T", "x");
    EXPECT_EQ(alice->get_wielded_item(), ItemStack("default:book", 4));
    EXPECT_EQ(world.count_in(alice, "default:book_written"), 0);
    EXPECT_EQ(world.host().get_objects_inside_radius(alice->get_pos(), 2).size(), near_before + 1);
}

TEST_F(BookTest, EmptyTitleOrTextOrAnotherFormChangesNothing) {
    alice->set_wielded_item(ItemStack("default:book", 1));
    const std::size_t chat_before = world.engine().session("alice")->chat.size();
    save(alice, "", "text");
    save(alice, "title", "");
    // Title and text are both filled in here, so only the form's name can cause the refusal.
    world.core().registered_on_player_receive_fields.run(
        0, alice, std::string("other:form"),
        std::map<std::string, std::string>{{"title", "t"}, {"text", "x"}, {"save", "Save"}});
    EXPECT_EQ(alice->get_wielded_item(), ItemStack("default:book", 1));
    EXPECT_EQ(world.engine().session("alice")->chat.size(), chat_before);
}

}  // namespace
}  // namespace tolvane

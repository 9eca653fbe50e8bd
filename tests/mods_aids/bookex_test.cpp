// The book editor: the blank book opens one text field, the submitted text is
// kept in the book stack held at the moment of submission, and survives a
// restart. Without the editor the blank book keeps the base package's forms.
#include <gtest/gtest.h>

#include <string>

#include "builtin/game/core.h"
#include "engine/form_actions.h"
#include "engine/inventory_actions.h"
#include "engine/objects/server_object.h"
#include "games/tolvane_game/mods/bookex/bookex.h"
#include "tests/support/world_fixture.h"

namespace {

using tolvane::ItemStack;
using tolvane::PointedThing;

// A test wields a book, uses it to open the form, then submits and inspects the stack. World and
// player are built anew for each test.
class BookexTest : public ::testing::Test {
protected:
    BookexTest() : w({.packages = {"bookex"}}) { alice = w.add_player("alice"); }

    // Uses the wielded item and answers the form it showed under "default:book".
    std::string use_and_read_form() {
        // Counting the forms first proves that this use showed exactly one; otherwise an older
        // form could be taken for the answer. The placeholder text is returned before back() could
        // be called on an empty list.
        const std::size_t before = w.forms(alice).size();
        w.use(alice, PointedThing{});
        const auto forms = w.forms(alice);
        if (forms.size() != before + 1) return "(no form)";
        EXPECT_EQ(forms.back().first, "default:book");
        return forms.back().second;
    }
    // Answers the form by name and does not open it, so a test can change what alice holds between
    // use and submission.
    engine::FormSubmitResult submit(const std::string& text) {
        return engine::submit_fields(w.engine(), "alice", "default:book", {{"text", text}, {"ok", "OK"}});
    }

    test::WorldFixture w;
    tolvane::ObjectRef alice;
};

TEST_F(BookexTest, WritingStoresTheTextExactlyAndTheFormShowsItAgain) {
    // Covers a line break, the characters that have meaning in form syntax, and an empty text,
    // which must leave a stack equal to a blank book.
    const std::string texts[] = {"hello", "line one\nline two", "brackets [a] ; semis, commas \\ slash", ""};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // Puts a fresh blank book in hand each round; without it the next check would meet the
        // text of the round before.
        w.wield(alice, "default:book");
        EXPECT_EQ(use_and_read_form(), tolvane::bookex_form(""));
        ASSERT_TRUE(submit(text).ok);
        EXPECT_EQ(w.wielded(alice), ItemStack("default:book", 1, 0, text));
        const std::string form = use_and_read_form();
        EXPECT_EQ(form, tolvane::bookex_form(text));
        // The text is escaped only inside the form; the stack compared above holds it raw.
        EXPECT_NE(form.find("textarea[0.5,0.5;7.5,7;text;Book;" + tolvane::form_escape(text) + "]"),
                  std::string::npos);
        EXPECT_NE(form.find("button_exit[2.5,7.2;3,1;ok;OK]"), std::string::npos);
        EXPECT_EQ(w.wielded(alice).name, "default:book");   // using it changes nothing
    }
}

TEST_F(BookexTest, AllBooksOfAStackShareTheText) {
    w.wield(alice, "default:book 5");
    use_and_read_form();
    ASSERT_TRUE(submit("shared").ok);
    // The text belongs to the stack and not to a single book, so the count of 5 stays and nothing
    // is split off.
    EXPECT_EQ(w.wielded(alice), ItemStack("default:book", 5, 0, "shared"));
}

TEST_F(BookexTest, TheTextGoesIntoTheBookHeldAtSubmission) {
    tolvane::Inventory& inv = w.inventory(alice);
    // The wield index is changed on the engine's own object type. A reference cast throws if alice
    // were of another type, so no null check is needed.
    auto& player = dynamic_cast<engine::objects::ServerObject&>(*alice);
    inv.set_stack("main", 0, ItemStack("default:book"));
    inv.set_stack("main", 1, ItemStack("default:stone", 3));
    inv.set_stack("main", 2, ItemStack("default:book", 2, 0, "old"));
    player.set_wield_index(0);
    // The form is opened once, with slot 0 in hand. Both submissions below answer it after the
    // hand has moved on.
    use_and_read_form();

    player.set_wield_index(1);   // not a book: the text goes nowhere
    // The result is ok although no text is stored: it tells that the submission was accepted, not
    // that a book changed.
    ASSERT_TRUE(submit("lost").ok);
    EXPECT_EQ(inv.get_stack("main", 0), ItemStack("default:book"));
    EXPECT_EQ(inv.get_stack("main", 1), ItemStack("default:stone", 3));

    player.set_wield_index(2);   // another book: it takes the text
    ASSERT_TRUE(submit("new").ok);
    // The new text replaces "old" entirely and the count of 2 is kept, while slot 0, where the
    // form was opened, stays blank.
    EXPECT_EQ(inv.get_stack("main", 2), ItemStack("default:book", 2, 0, "new"));
    EXPECT_EQ(inv.get_stack("main", 0), ItemStack("default:book"));
}

TEST_F(BookexTest, SubmissionsWithoutTextOrOfOtherFormsChangeNothing) {
    w.wield(alice, "default:book");
    use_and_read_form();
    // Closing sends no "text" field at all. That differs from submitting an empty text, which
    // would be stored.
    ASSERT_TRUE(engine::submit_fields(w.engine(), "alice", "default:book", {{"quit", "true"}}).ok);
    EXPECT_EQ(w.wielded(alice), ItemStack("default:book"));
    // A form under another name with a "text" field leaves the book alone.
    w.host().show_formspec("alice", "other:form", "field[text;;]");
    ASSERT_TRUE(engine::submit_fields(w.engine(), "alice", "other:form", {{"text", "x"}}).ok);
    EXPECT_EQ(w.wielded(alice), ItemStack("default:book"));
}

TEST_F(BookexTest, ATextOverTheFieldLimitIsRefusedWhole) {
    w.wield(alice, "default:book");
    use_and_read_form();
    ASSERT_TRUE(submit("kept").ok);
    // One byte over the limit. The book must still hold "kept" afterwards, neither a shortened
    // text nor an empty one.
    const auto r = submit(std::string(engine::kMaxFieldBytes + 1, 'a'));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(w.wielded(alice), ItemStack("default:book", 1, 0, "kept"));
    // The limit is inclusive: a text of exactly kMaxFieldBytes is stored in full.
    ASSERT_TRUE(submit(std::string(engine::kMaxFieldBytes, 'b')).ok);
    EXPECT_EQ(w.wielded(alice).metadata.size(), engine::kMaxFieldBytes);
}

TEST_F(BookexTest, TheTextIsReadBackAfterARestart) {
    w.wield(alice, "default:book 3");
    use_and_read_form();
    ASSERT_TRUE(submit("a;b\n[c]").ok);
    // Besides the wielded stack, a second one in another slot carries quotes, so both must come
    // back with their own text and special characters intact.
    w.inventory(alice).set_stack("main", 5, ItemStack("default:book", 1, 0, "second \"quoted\""));
    w.restart();
    // The player joins again after the restart, and the fixture's handle is replaced because the
    // helpers act through it.
    alice = w.add_player("alice");
    EXPECT_EQ(w.wielded(alice), ItemStack("default:book", 3, 0, "a;b\n[c]"));
    EXPECT_EQ(w.inventory(alice).get_stack("main", 5), ItemStack("default:book", 1, 0, "second \"quoted\""));
    EXPECT_EQ(use_and_read_form(), tolvane::bookex_form("a;b\n[c]"));
}

TEST_F(BookexTest, TheTextMovesWithTheBookIntoAChestAndBack) {
    w.set_node({0, 0, 2}, "default:chest");
    const ItemStack book("default:book", 3, 0, "to keep");
    w.inventory(alice).set_stack("main", 7, book);
    // "current_player" stands for the player named in the move, here alice; the other location
    // must match the position of the chest placed above.
    const auto player = *engine::InventoryLocation::parse("current_player");
    const auto chest = *engine::InventoryLocation::parse("nodemeta:0,0,2");
    ASSERT_TRUE(engine::move_items(w.engine(), "alice", player, "main", 7, chest, "main", 0, 3).ok);
    EXPECT_EQ(w.meta({0, 0, 2}).inventory().get_stack("main", 0), book);
    // Takes one book of three, so the stack splits: one goes back, two stay, and both parts must
    // carry the text.
    ASSERT_TRUE(engine::move_items(w.engine(), "alice", chest, "main", 0, player, "main", 2, 1).ok);
    EXPECT_EQ(w.inventory(alice).get_stack("main", 2), ItemStack("default:book", 1, 0, "to keep"));
    EXPECT_EQ(w.meta({0, 0, 2}).inventory().get_stack("main", 0), ItemStack("default:book", 2, 0, "to keep"));
}

TEST_F(BookexTest, TheWrittenBookKeepsItsOwnForms) {
    // Written by the base package's form: a blank book becomes a written one.
    w.wield(alice, "default:book");
    w.host().show_formspec("alice", "default:book",
                           "field[0,0;1,1;title;;]textarea[0,1;1,1;text;;]button_exit[0,2;1,1;save;Save]");
    // The title and save fields come from the base package's form, and its handling must still
    // work under the shared form name with the editor loaded.
    ASSERT_TRUE(engine::submit_fields(w.engine(), "alice", "default:book",
                                      {{"title", "T"}, {"text", "body"}, {"save", "Save"}})
                    .ok);
    ASSERT_EQ(w.wielded(alice).name, "default:book_written");
    const std::string form = use_and_read_form();
    EXPECT_NE(form.find("field[0.5,1;7.5,0;title;Title:;T]"), std::string::npos) << form;
    // "Book;" is the label of the editor's text field, so its absence shows that the written book
    // did not open the editor.
    EXPECT_EQ(form.find("Book;"), std::string::npos);
}

// Uses its own world instead of the fixture, which would load the editor.
TEST(BookexAbsentTest, WithoutTheEditorABlankBookOpensTheTitleAndContentsForm) {
    test::WorldFixture w({.packages = {"default"}});
    auto alice = w.add_player("alice");
    w.wield(alice, "default:book");
    w.use(alice, PointedThing{});
    ASSERT_FALSE(w.forms(alice).empty());
    EXPECT_NE(w.forms(alice).back().second.find("title;Title:;"), std::string::npos);
}

TEST_F(BookexTest, TheBookKeepsWhatTheBasePackageMadeOfIt) {
    const tolvane::ItemDef* book = w.core().registered_items.find("default:book");
    // Find gives a pointer that is null for an unknown name, so it is checked before the fields
    // are read.
    ASSERT_TRUE(book && book->on_use);
    EXPECT_EQ(book->type, tolvane::ItemType::craft);
    EXPECT_EQ(book->description, "Book");
    EXPECT_EQ(book->inventory_image, "default_book.png");
    EXPECT_EQ(book->groups, (tolvane::Groups{{"book", 1}}));
    // Compares addresses, not contents: both registries must lead to the same definition, or a
    // change made through one would not show in the other.
    EXPECT_EQ(w.core().registered_craftitems.find("default:book"), book);
}

TEST_F(BookexTest, TheDefaultLanguageGivesTextsUnchanged) {
    auto* api = w.core().api<tolvane::BookexApi>();
    // Checks the function as well as the pointer, since calling an unset one would fail before any
    // comparison.
    ASSERT_TRUE(api && api->gettext);
    EXPECT_EQ(api->gettext("Book"), "Book");
    EXPECT_EQ(api->gettext(""), "");
}

}  // namespace

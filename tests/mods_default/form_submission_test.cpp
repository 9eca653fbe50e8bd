// Forms as a client meets them: a node's stored form opened with its text
// filled in, and submissions that reach the sign and the book only for forms
// the player was shown and only with the fields those forms have.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "engine/form_actions.h"
#include "tests/support/world_fixture.h"

namespace {

using tolvane::ItemStack;
using tolvane::Pos;

// The tests spell this position out as "nodemeta:0,1,0" when they submit, so moving the sign means
// changing those strings too.
const Pos kSign{0, 1, 0};
using Fields = std::map<std::string, std::string>;

// Googletest builds the fixture anew for each test, so forms shown and texts written in one test
// are unknown to the next.
class FormSubmissionTest : public ::testing::Test {
protected:
    void SetUp() override {
        w.set_node({0, 0, 0}, "default:stone");
        w.set_node(kSign, "default:sign_wall", 1);
        alice = w.add_player("alice", {0, 1, 2});
        bob = w.add_player("bob", {1, 1, 2});
    }
    // Goes straight to the engine without opening a form first, which lets a test send submissions
    // for forms the player was never shown.
    engine::FormSubmitResult submit(const std::string& who, const std::string& form, const Fields& fields) {
        return engine::submit_fields(w.engine(), who, form, fields);
    }
    // An empty string stands for "no form shown", because back() on an empty list is undefined; a
    // comparison in the test then fails cleanly.
    std::string last_form(const tolvane::ObjectRef& who) {
        auto f = w.forms(who);
        return f.empty() ? std::string() : f.back().second;
    }
    // Declared before the player references, so it is destroyed after them.
    test::WorldFixture w{{.packages = {"default"}}};
    tolvane::ObjectRef alice, bob;
};

TEST(FormLanguageTest, FieldNamesComeFromTheElementsThatSendThemBack) {
    // The name sits in a different part from element to element: first in the short
    // field[text;;...], third in the field with position and size. The label holds no name
    // although its text says "field". An escaped "\;" must not split a part, and an escaped "\]"
    // must not end the element, so the last field is called "na]me".
    const std::string form =
        "size[8,8]label[0,0;not a field]field[text;;${text}]field[1,1;2,1;title;Title:;a\\;b]"
        "textarea[0,2;8,3;body;Contents:;x]button_exit[2,7;3,1;save;Save]image_button[0,0;1,1;i.png;ib;]"
        "checkbox[0,0;cb;Check;true]dropdown[0,0;2;dd;a,b;1]list[current_player;main;0,5;8,4;]"
        "pwdfield[0,0;1,1;pw;Password]tabheader[0,0;tabs;a,b;1]table[0,0;1,1;tbl;a,b;1]"
        "field[1,1;2,1;na\\]me;;]";
    EXPECT_EQ(engine::form_field_names(form),
              (std::set<std::string>{"text", "title", "body", "save", "ib", "cb", "dd", "pw", "tabs", "tbl", "na]me"}));
    // The comma, semicolon, both brackets and the backslash each gain a backslash; letters pass
    // unchanged.
    EXPECT_EQ(engine::form_escape("a,b;[c]\\"), "a\\,b\\;\\[c\\]\\\\");
}

TEST_F(FormSubmissionTest, SignFormShowsTheStoredTextEscapedAndWritesWhatIsSubmitted) {
    ASSERT_TRUE(engine::open_node_form(w.engine(), "alice", kSign));
    EXPECT_EQ(w.forms(alice).back().first, "nodemeta:0,1,0");
    // The sign has no text yet, so the filled-in default is empty.
    EXPECT_EQ(last_form(alice), "field[text;;]");

    auto r = submit("alice", "nodemeta:0,1,0", {{"text", "hello; [world]"}});
    ASSERT_TRUE(r.ok) << r.error;
    // The text is stored raw. Escaping happens when a form is opened, as bob's view below shows,
    // so stored text must not be escaped as well.
    EXPECT_EQ(w.meta(kSign).get_string("text"), "hello; [world]");
    EXPECT_EQ(w.meta(kSign).get_string("infotext"), "\"hello; [world]\"");
    EXPECT_TRUE(w.logged(tolvane::LogLevel::action, "alice wrote \"hello; [world]\" to sign at (0,1,0)"));

    ASSERT_TRUE(engine::open_node_form(w.engine(), "bob", kSign));
    EXPECT_EQ(last_form(bob), "field[text;;hello\\; \\[world\\]]");
}

TEST_F(FormSubmissionTest, AChestFormNamesTheChestsListsByItsPosition) {
    w.set_node({3, 1, 0}, "default:chest");
    ASSERT_TRUE(engine::open_node_form(w.engine(), "alice", {3, 1, 0}));
    const std::string form = last_form(alice);
    EXPECT_NE(form.find("list[nodemeta:3,1,0;main;0,0.3;8,4;]"), std::string::npos);
    EXPECT_NE(form.find("listring[nodemeta:3,1,0;main]listring[current_player;main]"), std::string::npos);
    // The placeholder has to be gone from the whole form: a client could not tell which node it
    // stands for.
    EXPECT_EQ(form.find("current_name"), std::string::npos);
    // The stored form itself is left as it was.
    EXPECT_NE(w.meta({3, 1, 0}).get_string("formspec").find("list[current_name;main;"), std::string::npos);
}

TEST_F(FormSubmissionTest, SubmissionsForFormsNeverShownOrOutOfReachChangeNothing) {
    struct Case {
        const char* what;
        // Runs just before the submission. The cases share one world and run in order, so what one
        // of them does to bob is still true for the next.
        std::function<void()> before;
        std::string who, form;
        Fields fields;
    };
    const Case cases[] = {
        {"node form never opened", [] {}, "bob", "nodemeta:0,1,0", {{"text", "graffiti"}}},
        {"named form never shown", [] {}, "bob", "default:book", {{"title", "t"}, {"text", "x"}, {"save", "1"}}},
        {"opened, then walked away",
         [&] {
             engine::open_node_form(w.engine(), "bob", kSign);
             bob->set_pos({50, 1, 0});
         },
         "bob", "nodemeta:0,1,0", {{"text", "graffiti"}}},
        {"a huge value",
         [&] {
             // The case before left bob 50 nodes away. He is brought back and opens the form
             // again, which leaves the value, one byte over kMaxFieldBytes, as the thing to
             // refuse.
             bob->set_pos({1, 1, 2});
             engine::open_node_form(w.engine(), "bob", kSign);
         },
         "bob", "nodemeta:0,1,0", {{"text", std::string(engine::kMaxFieldBytes + 1, 'x')}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        auto r = submit(c.who, c.form, c.fields);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(w.meta(kSign).get_string("text"), "");
        // Two quote marks around nothing are the infotext of an unwritten sign; an accepted
        // "graffiti" would stand between them.
        EXPECT_EQ(w.meta(kSign).get_string("infotext"), "\"\"");
    }
}

TEST_F(FormSubmissionTest, FieldsTheFormNeverHadAreDropped) {
    std::vector<Fields> seen;
    // The hook keeps a reference to the local `seen` and stays registered in a world that outlives
    // the test body, so nothing may submit "test:form" after the body ends.
    w.core().register_on_player_receive_fields(
        [&](const tolvane::ObjectRef&, const std::string& name, const Fields& f) -> tolvane::Value {
            if (name == "test:form") seen.push_back(f);
            return {};
        });
    w.host().show_formspec("alice", "test:form", "size[2,2]field[0,0;2,1;wanted;;]");
    // "quit" is not an element of the form and still gets through, while "injected" is dropped.
    auto r = submit("alice", "test:form", {{"wanted", "yes"}, {"injected", "no"}, {"quit", "true"}});
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (Fields{{"wanted", "yes"}, {"quit", "true"}}));

    // The sign's form has only "text": anything else never reaches it.
    ASSERT_TRUE(engine::open_node_form(w.engine(), "alice", kSign));
    // Dropping fields is not an error: the submission succeeds even with nothing left of it. Both
    // names are metadata keys checked below, so a leak would show there.
    ASSERT_TRUE(submit("alice", "nodemeta:0,1,0", {{"infotext", "x"}, {"owner", "alice"}}).ok);
    EXPECT_EQ(w.meta(kSign).get_string("infotext"), "\"\"");
    EXPECT_EQ(w.meta(kSign).get_string("owner"), "");
}

TEST_F(FormSubmissionTest, ABookIsWrittenThroughItsFormAndReadByOthers) {
    w.wield(alice, "default:book");
    w.use(alice, {});
    ASSERT_EQ(w.forms(alice).back().first, "default:book");
    ASSERT_TRUE(submit("alice", "default:book", {{"title", "Diary"}, {"text", "day one\nday two"}, {"save", "Save"}}).ok);
    // A copy is kept, because the same stack goes to bob and is compared with his after his
    // attempt to write.
    const ItemStack written = w.wielded(alice);
    EXPECT_EQ(written.name, "default:book_written");

    w.inventory(bob).set_stack("main", 0, written);
    w.use(bob, {});
    const std::string reading = last_form(bob);
    EXPECT_NE(reading.find("Diary"), std::string::npos);
    EXPECT_NE(reading.find("by alice"), std::string::npos);
    // The line break of the text has become a comma, which separates the rows of a table.
    EXPECT_NE(reading.find("day one,day two"), std::string::npos);
    // The reading form has only its table: bob's "save" never reaches the book hook.
    auto r = submit("bob", "default:book", {{"title", "Mine"}, {"text", "now"}, {"save", "Save"}});
    EXPECT_TRUE(r.ok);
    // "text" survives because the table of the reading form carries that name; "title" and "save"
    // have no element there.
    EXPECT_EQ(r.fields, (Fields{{"text", "now"}}));
    EXPECT_EQ(w.wielded(bob), written);
}

}  // namespace

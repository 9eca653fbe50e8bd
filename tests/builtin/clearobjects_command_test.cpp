// /clearobjects tells the players whether the host reached every object.

#include <gtest/gtest.h>

#include "builtin/game/chatcommands.h"
#include "tests/builtin/fake_host.h"

namespace tolvane::test {
namespace {

// Counts the calls and answers whatever the test chose, so both outcomes can be produced without
// any objects.
class ClearingHost : public FakeHost {
public:
    bool reaches_everything = true;
    int clears = 0;
    bool clear_objects() override {
        ++clears;
        return reaches_everything;
    }
};

TEST(ClearObjectsCommand, AFailedClearingIsNotAnnouncedAsDone) {
    // Expected in both cases, because the warning goes out before the result is known. Its ending
    // carries the name given to the command.
    const std::string warning =
        "Clearing all objects.  This may take long.  You may experience a timeout.  (by admin)";
    struct Case {
        bool reaches_everything;
        std::vector<std::string> chat;
        const char* logged;
    } cases[] = {
        {true, {warning, "*** Cleared all objects."}, "Object clearing done."},
        {false, {warning, "*** Clearing objects failed: some objects remain. See the server log."},
         "Object clearing failed."},
    };
    // Each case gets a fresh host, so chat, log and the clear count start from nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reaches_everything);
        ClearingHost host;
        host.reaches_everything = c.reaches_everything;
        FakeRawRegistry raw;
        Core core(host, raw);
        ChatCommands commands(core);
        // Has to come before the lookup below, which expects the command to be registered.
        commands.start();
        ChatCommandDef* def = commands.find("clearobjects");
        ASSERT_NE(def, nullptr);
        def->func("admin", "");
        EXPECT_EQ(host.clears, 1);
        EXPECT_EQ(host.chat_all, c.chat);
        EXPECT_TRUE(host.logged("admin clears all objects."));
        EXPECT_TRUE(host.logged(c.logged));
        // Also covers the failing case, where the line "Object clearing done." must be absent from
        // the log.
        EXPECT_EQ(host.logged("Object clearing done."), c.reaches_everything);
    }
}

}  // namespace
}  // namespace tolvane::test

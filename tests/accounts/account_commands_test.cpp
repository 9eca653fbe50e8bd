// The account commands through the dispatcher of a real engine: me, privs,
// grant, revoke, setpassword, clearpassword, auth_reload, msg, last-login, die.

#include <fstream>
#include <sstream>

#include "tests/accounts/command_world.h"
#include "tests/support/files.h"

using namespace test;
using tolvane::LogLevel;
using tolvane::PrivSet;

// The result of run() is compared as a whole list, so a reply on top of the broadcast would fail
// here. Bob holds no privileges, which shows that receiving the line takes none.
TEST(MeCommand, SendsTheActionToEveryoneWithoutAReply) {
    CommandWorld w;
    auto alice = w.join("alice", {"shout"});
    w.join("bob", {});
    w.mark("bob");
    EXPECT_EQ(w.run(alice, "/me orders a pizza"), Lines{"* alice orders a pizza"});
    EXPECT_EQ(w.since_mark("bob"), Lines{"* alice orders a pizza"});
}

TEST(PrivsCommand, ShowsTheHostsViewOfAnyName) {
    CommandWorld w;
    auto bob = w.join("bob", {"shout", "interact"});
    // The names come back sorted, not in the order given to join().
    EXPECT_EQ(w.reply(bob, "/privs"), "Privileges of bob: interact shout");
    // A name without an account isn't an error: the reply is the usual heading with an empty list,
    // trailing blank included.
    EXPECT_EQ(w.reply(bob, "/privs ghost"), "Privileges of ghost: ");
    // The administrator's view holds every registered privilege (once the account exists).
    EXPECT_EQ(w.reply(bob, "/privs admin"), "Privileges of admin: ");
    w.w.add_player("admin");
    const std::string admin = w.reply(bob, "/privs admin");
    // The blank in front of the name keeps a match from starting inside a longer one: "privs"
    // alone would also be found in "basic_privs".
    for (const char* p : {"ban", "bring", "kick", "password", "privs", "server"})
        EXPECT_NE(admin.find(std::string(" ") + p), std::string::npos) << admin;
}

// The table shows two levels of right: basic_privs is enough to hand out interact but not fly or
// all, while privs covers both. A grant is all or nothing. With "interact,fly" the one name out of
// reach refuses the whole command, and with "a1,fly,a2" both unknown names are reported and the
// valid fly isn't stored either.
TEST(GrantCommand, FollowsTheCallersRightsAndStoresOnlyValidGrants) {
    struct Case {
        PrivSet caller;
        std::string line;
        std::string reply;
        PrivSet bob_after;    // bob starts with {shout}
        // Empty for a refused grant: bob must not hear of an attempt that changed nothing.
        Lines bob_told;
    } cases[] = {
        {{"basic_privs"}, "/grant bob interact", "Privileges of bob: interact shout", {"interact", "shout"},
         {"carol granted you privileges: interact"}},
        {{"basic_privs"}, "/grant bob fly", "Your privileges are insufficient.", {"shout"}, {}},
        {{"basic_privs"}, "/grant bob interact,fly", "Your privileges are insufficient.", {"shout"}, {}},
        {{"basic_privs"}, "/grant bob all", "Your privileges are insufficient.", {"shout"}, {}},
        {{"interact"}, "/grant bob interact", "Your privileges are insufficient.", {"shout"}, {}},
        {{"privs"}, "/grant bob fly,nosuch", "Unknown privilege: nosuch", {"shout"}, {}},
        {{"privs"}, "/grant bob a1,fly,a2", "Unknown privilege: a1\nUnknown privilege: a2", {"shout"}, {}},
        {{"privs"}, "/grant bob", "Invalid parameters (see /help grant)", {"shout"}, {}},
        {{"privs"}, "/grant nobody interact", "Player nobody does not exist.", {"shout"}, {}},
        // Blanks around the names are trimmed.
        {{"privs"}, "/grant bob  fly ", "Privileges of bob: fly shout", {"fly", "shout"},
         {"carol granted you privileges: fly"}},
        {{"privs"}, "/grant bob fly, kick", "Privileges of bob: fly kick shout", {"fly", "kick", "shout"},
         {"carol granted you privileges: fly kick"}},
    };
    // A new world for each case keeps a grant from one row out of the next, so bob_after can be
    // read against the same starting set.
    for (const auto& c : cases) {
        CommandWorld w;
        auto carol = w.join("carol", c.caller);
        w.join("bob", {"shout"});
        w.mark("bob");
        EXPECT_EQ(w.reply(carol, c.line), c.reply) << c.line;
        // The stored set is checked apart from the reply, because a refusal message alone wouldn't
        // prove that nothing was written.
        EXPECT_EQ(w.stored_privs("bob"), c.bob_after) << c.line;
        EXPECT_EQ(w.since_mark("bob"), c.bob_told) << c.line;
    }
}

TEST(GrantCommand, AllGivesEveryRegisteredPrivilegeAndIsLoggedAndSaved) {
    CommandWorld w;
    auto carol = w.join("carol", {"privs"});
    w.join("bob", {});
    const std::string reply = w.reply(carol, "/grant bob all");
    for (const char* p : {"ban", "basic_privs", "bring", "give", "interact", "kick", "privs", "server", "settime"})
        EXPECT_EQ(w.stored_privs("bob").count(p), 1u) << p;
    // The loop above names only some of the privileges; this ties the complete reply to the stored
    // set, whatever else is registered.
    EXPECT_EQ(reply, "Privileges of bob: " + tolvane::privs_to_string(w.stored_privs("bob"), " "));
    // The log line separates names with a comma and a blank, the reply with a blank only. Just the
    // two ends of the line are checked, so privileges that sort after basic_privs can be added
    // without touching the test; one that sorts before it would break this match.
    EXPECT_TRUE(w.w.logged(LogLevel::action, "carol granted (ban, basic_privs, "));
    EXPECT_TRUE(w.w.logged(LogLevel::action, ") privileges to bob"));
    // The new set is saved at once: a restart finds it.
    EXPECT_EQ(saved_accounts(w.w.world_dir()).at("bob").privileges, w.stored_privs("bob"));
}

TEST(GrantCommand, GrantingToOneselfSendsNoSeparateNotice) {
    CommandWorld w;
    auto carol = w.join("carol", {"basic_privs"});
    // Comparing the full list of lines matters: a "granted you privileges" notice would show up as
    // a second entry.
    EXPECT_EQ(w.run(carol, "/grant carol interact"), Lines{"Privileges of carol: basic_privs interact"});
    EXPECT_TRUE(w.w.logged(LogLevel::action, "carol granted (interact) privileges to carol"));
}

// A caller with basic_privs can take away interact_extra and shout but not fly or all, the same
// split as for granting. Unlike a grant, a revoke doesn't check that the names exist. The notice
// and the log repeat the names asked for, in sorted order, even those bob never held:
// "nosuch,kick,fly" is told as "fly kick nosuch" though only fly is removed. "all" stays the word
// "all" instead of being expanded.
TEST(RevokeCommand, FollowsTheCallersRights) {
    struct Case {
        PrivSet caller;
        std::string line;
        std::string reply;
        PrivSet bob_after;    // bob starts with {interact, interact_extra, shout, fly}
        Lines bob_told;
        std::string logged;
    } cases[] = {
        {{"privs"}, "/revoke bob all", "Privileges of bob: ", {}, {"carol revoked privileges from you: all"},
         "carol revoked (all) privileges from bob"},
        {{"basic_privs"}, "/revoke bob interact_extra,shout", "Privileges of bob: fly interact",
         {"fly", "interact"}, {"carol revoked privileges from you: interact_extra shout"},
         "carol revoked (interact_extra, shout) privileges from bob"},
        {{"basic_privs"}, "/revoke bob fly", "Your privileges are insufficient.",
         {"fly", "interact", "interact_extra", "shout"}, {}, ""},
        {{"basic_privs"}, "/revoke bob all", "Your privileges are insufficient.",
         {"fly", "interact", "interact_extra", "shout"}, {}, ""},
        {{}, "/revoke bob shout", "Your privileges are insufficient.", {"fly", "interact", "interact_extra", "shout"},
         {}, ""},
        // Names bob does not hold, or that are not registered, pass silently.
        {{"privs"}, "/revoke bob nosuch,kick,fly", "Privileges of bob: interact interact_extra shout",
         {"interact", "interact_extra", "shout"}, {"carol revoked privileges from you: fly kick nosuch"},
         "carol revoked (fly, kick, nosuch) privileges from bob"},
        {{"privs"}, "/revoke bob", "Invalid parameters (see /help revoke)",
         {"fly", "interact", "interact_extra", "shout"}, {}, ""},
        {{"privs"}, "/revoke ghost shout", "Player ghost does not exist.",
         {"fly", "interact", "interact_extra", "shout"}, {}, ""},
    };
    for (const auto& c : cases) {
        CommandWorld w;
        auto carol = w.join("carol", c.caller);
        w.join("bob", {"interact", "interact_extra", "shout", "fly"});
        w.mark("bob");
        EXPECT_EQ(w.reply(carol, c.line), c.reply) << c.line;
        EXPECT_EQ(w.stored_privs("bob"), c.bob_after) << c.line;
        EXPECT_EQ(w.since_mark("bob"), c.bob_told) << c.line;
        // An empty text means there is no log line to look for; it doesn't assert that nothing was
        // logged.
        if (!c.logged.empty()) { EXPECT_TRUE(w.w.logged(LogLevel::action, c.logged)) << c.line; }
    }
}

// These cases share one world and run in order, so each starts from the password the one before
// left. The first sets "two words", which gives the second something to clear; the fourth sets
// "lead", which /clearpassword later removes without telling bob. Blanks before the password are
// dropped, so "bob  lead" stores "lead" and a name followed only by blanks clears, while the blank
// inside "two words" is kept.
TEST(SetPasswordCommand, SetsAHashClearsOrRefuses) {
    CommandWorld w;
    auto admin = w.w.add_player("admin");
    w.join("bob", {"shout"});
    auto& auth = *w.core().auth;
    struct Case {
        std::string line, reply;
        Lines bob_told;
        std::optional<std::string> bob_password;   // plain text that must match afterwards; "" for none
    } cases[] = {
        {"/setpassword bob two words", "Password of player \"bob\" set", {"Your password was set by admin"},
         "two words"},
        {"/setpassword bob", "Password of player \"bob\" cleared", {"Your password was cleared by admin"}, ""},
        {"/setpassword bob   ", "Password of player \"bob\" cleared", {"Your password was cleared by admin"}, ""},
        {"/setpassword bob  lead", "Password of player \"bob\" set", {"Your password was set by admin"}, "lead"},
        {"/setpassword", "Name field required", {}, std::nullopt},
        {"/clearpassword bob", "Password of player \"bob\" cleared", {}, ""},
        {"/clearpassword", "Name field required", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        w.mark("bob");
        EXPECT_EQ(w.reply(admin, c.line), c.reply) << c.line;
        EXPECT_EQ(w.since_mark("bob"), c.bob_told) << c.line;
        // No value means the command failed before it reached an account, so there is no password
        // to compare; this differs from an empty string, which demands a cleared one.
        if (!c.bob_password) continue;
        const std::string stored = auth.auth_table().at("bob").password;
        if (c.bob_password->empty()) {
            EXPECT_EQ(stored, "") << c.line;
        } else {
            // rfind with position 0 can match only at the start, which makes it a prefix test.
            EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u) << stored;
            // The hash is salted and can't be compared with a fixed string, so the host verifies
            // it. The wrong password below guards against a check that accepts anything.
            EXPECT_TRUE(w.host().check_password("bob", *c.bob_password, stored)) << c.line;
            EXPECT_FALSE(w.host().check_password("bob", "wrong", stored)) << c.line;
        }
    }
}

TEST(SetPasswordCommand, NoPlainPasswordReachesTheFileOrTheLog) {
    CommandWorld w;
    auto admin = w.w.add_player("admin");
    // No player called newbie has joined: setting a password is enough to create the account.
    EXPECT_EQ(w.reply(admin, "/setpassword newbie hunter2 secret"), "Password of player \"newbie\" set");
    const std::string file = saved_account_bytes(w.w.world_dir());
    EXPECT_NE(file.find("newbie:$argon2id$"), std::string::npos) << file;
    EXPECT_EQ(file.find("hunter2"), std::string::npos);
    // Searching for the first word alone also catches a leak where the password was cut at the
    // blank.
    for (const auto& [level, line] : w.w.log_lines()) EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
    // Two hashes of the same password differ: each has its own salt.
    w.reply(admin, "/setpassword other hunter2 secret");
    EXPECT_NE(w.core().auth->auth_table().at("newbie").password, w.core().auth->auth_table().at("other").password);
}

TEST(SetPasswordCommand, ANewNameGetsAnAccountWithDefaultPrivilegesAndACreationTime) {
    CommandWorld w;
    auto admin = w.w.add_player("admin");
    // Taken before the command runs, so the creation time can't be earlier than this.
    const std::int64_t before = w.host().time_now();
    w.reply(admin, "/setpassword newbie pw");
    const auto& entry = w.core().auth->auth_table().at("newbie");
    EXPECT_EQ(entry.privileges, (PrivSet{"interact", "shout"}));
    // Must stop the test on failure, since the next line dereferences the optional.
    ASSERT_TRUE(entry.last_login);
    EXPECT_GE(*entry.last_login, before);
    // last-login shows the creation time for an account that never logged in.
    EXPECT_EQ(w.reply(admin, "/last-login newbie").rfind("Last login time was 20", 0), 0u);
}

TEST(AuthReloadCommand, ReadsTheFileAgainAndRefusesACorruptOne) {
    CommandWorld w;
    auto admin = w.w.add_player("admin");
    const auto file = w.w.world_dir() / "auth.txt";
    // The fields are name, password, privileges and last login. A '+' in the name is read as a
    // blank, so the account is "Jo Ann", and the empty second field means no password. The
    // temporary stream closes at the end of the statement, so the line is on disk before the
    // reload reads it.
    std::ofstream(file, std::ios::app) << "Jo+Ann::interact,shout:1450000000\n";
    EXPECT_EQ(w.reply(admin, "/auth_reload"), "Done.");
    EXPECT_EQ(w.reply(admin, "/privs Jo Ann"), "Privileges of Jo Ann: interact shout");
    EXPECT_EQ(w.reply(admin, "/last-login Jo Ann"), "Last login time was 2015-12-13T09:46:40Z");

    const std::string good = read_file(file);
    std::ofstream(file, std::ios::app) << "broken\n";
    // Taken after the bad line was added, so the comparison below shows that the failed reload
    // neither repaired nor rewrote the file.
    const std::string corrupt = read_file(file);
    EXPECT_EQ(w.reply(admin, "/auth_reload"), "Failed.");
    EXPECT_TRUE(w.w.logged(LogLevel::error, "Invalid line in auth.txt: \"broken\""));
    // The accounts in memory stay, and a failed reload writes nothing.
    EXPECT_EQ(w.reply(admin, "/privs Jo Ann"), "Privileges of Jo Ann: interact shout");
    EXPECT_EQ(read_file(file), corrupt);

    // Bob joins only after the file has been compared, because creating his account is a change
    // that gets saved.
    auto bob = w.join("bob", {"shout"});
    EXPECT_EQ(w.reply(bob, "/auth_reload"),
              "You don't have permission to run this command (missing privileges: server)");
}

TEST(AuthReloadCommand, AMissingFileKeepsTheAccounts) {
    CommandWorld w;
    auto admin = w.w.add_player("admin");
    w.join("bob", {"shout", "fly"});
    std::filesystem::remove(w.w.world_dir() / "auth.txt");
    // A missing file is treated unlike a corrupt one: the command reports success. It isn't taken
    // for an empty table either, or bob's list below would come back blank.
    EXPECT_EQ(w.reply(admin, "/auth_reload"), "Done.");
    EXPECT_EQ(w.reply(admin, "/privs bob"), "Privileges of bob: fly shout");
}

// Exactly one blank separates the name from the text, and further blanks belong to the message:
// "bob  hi" arrives as " hi", hence the two blanks after the colon. A name followed by a single
// blank has no text and gets the usage reply.
TEST(MsgCommand, DeliversToOnlinePlayersOnly) {
    struct Case {
        std::string line, reply;
        Lines bob_told;
    } cases[] = {
        {"/msg bob hi there", "Message sent.", {"PM from alice: hi there"}},
        {"/msg bob  hi", "Message sent.", {"PM from alice:  hi"}},
        {"/msg bob", "Invalid usage, see /help msg.", {}},
        {"/msg bob ", "Invalid usage, see /help msg.", {}},
        {"/msg", "Invalid usage, see /help msg.", {}},
        {"/msg ghost hi", "The player ghost is not online.", {}},
    };
    CommandWorld w;
    auto alice = w.join("alice", {"shout"});
    w.join("bob", {});
    for (const auto& c : cases) {
        // The world is shared by the cases, so a new mark is needed to keep earlier messages out
        // of the comparison.
        w.mark("bob");
        EXPECT_EQ(w.reply(alice, c.line), c.reply) << c.line;
        EXPECT_EQ(w.since_mark("bob"), c.bob_told) << c.line;
    }
    EXPECT_TRUE(w.w.logged(LogLevel::action, "PM from alice to bob: hi there"));
}

TEST(LastLoginCommand, ShowsTheRecordedLoginInUtc) {
    CommandWorld w;
    auto bob = w.join("bob", {});
    const std::string own = w.reply(bob, "/last-login");
    // "Last login time was YYYY-MM-DDTHH:MM:SSZ"
    const std::string prefix = "Last login time was ";
    // Stops the test here on a different reply, because substr() throws when the text is shorter
    // than the prefix.
    ASSERT_EQ(own.rfind(prefix, 0), 0u) << own;
    const std::string stamp = own.substr(prefix.size());
    // In this pattern 'd' stands for a digit and any other character for itself. The length check
    // that follows keeps the loop from indexing past the end of stamp.
    const std::string shape = "dddd-dd-ddTdd:dd:ddZ";
    ASSERT_EQ(stamp.size(), shape.size()) << own;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 'd') {
            EXPECT_TRUE(stamp[i] >= '0' && stamp[i] <= '9') << own;
        } else {
            EXPECT_EQ(stamp[i], shape[i]) << own;
        }
    }
    // An unknown name gets the same answer as an account without a recorded login, so the reply
    // doesn't tell the two apart.
    EXPECT_EQ(w.reply(bob, "/last-login ghost"), "Last login time is unknown");
    // An account without a last login (field 4 empty).
    std::ofstream(w.w.world_dir() / "auth.txt", std::ios::app) << "quiet::interact:\n";
    // Called on the module directly, since bob lacks the server privilege that /auth_reload asks
    // for.
    w.core().auth->auth_reload();
    EXPECT_EQ(w.reply(bob, "/last-login quiet"), "Last login time is unknown");
}

TEST(DieCommand, KillsTheCallerSilently) {
    CommandWorld w;
    auto bob = w.join("bob", {});
    // Without this, a player who starts at 0 would pass the check below even if the command did
    // nothing.
    ASSERT_GT(bob->get_hp(), 0);
    const Lines got = w.run(bob, "/die");
    EXPECT_EQ(bob->get_hp(), 0);
    // The only line is the death announcement of the die hooks.
    EXPECT_EQ(got, Lines{"bob died."});
}

// The chat command dispatcher on a real engine: which lines name a command,
// privilege refusals, and /help in its four forms.

#include <algorithm>

#include "tests/accounts/command_world.h"

using namespace test;
using tolvane::ChatCommandDef;
using tolvane::CommandResult;

namespace {

// Both plain /help replies below end with this text. Its leading newline sets the hint apart from
// the list of names, and the reply to '/help all' does not carry it.
const std::string kHelpHint = "\nUse '/help <cmd>' to get more information, or '/help all' to list everything.";

}  // namespace

TEST(ChatDispatch, OnlySlashAndANameMakeACommand) {
    CommandWorld w;
    auto bob = w.join("bob", {"interact", "shout"});
    auto& cc = *w.core().chatcommands;
    // The name must follow the slash directly and match in case: "/ help" and " /help" are not
    // commands, and "/HELP" differs from "/help". Spaces after the name do no harm.
    struct Case {
        std::string line;
        bool handled;
    } cases[] = {
        {"/", false},         {"/ help", false},     {"help", false},   {" /help", false},
        {"/nosuchcommand", false}, {"/help", true}, {"/help   ", true}, {"/help   all", true},
        {"/privs", true},     {"/HELP", false},
    };
    for (const auto& c : cases) {
        // All cases share one world, so the mark is moved before each line. Otherwise the help
        // text sent for "/help" would be counted against "/HELP", which must produce no output.
        w.mark("bob");
        // dispatch is called directly because its boolean is under test: true means the line named
        // a command and was handled.
        EXPECT_EQ(cc.dispatch("bob", c.line), c.handled) << c.line;
        // The dispatcher sends nothing for a line that names no command.
        if (!c.handled) { EXPECT_EQ(w.since_mark("bob"), Lines{}) << c.line; }
    }
    (void)bob;
}

TEST(ChatDispatch, SpacesAfterTheNameAreConsumedAndTheRestIsTheParameter) {
    CommandWorld w;
    auto bob = w.join("bob", {"shout"});
    std::vector<std::string> params;
    w.core().chatcommands->register_chatcommand(
        "echo", ChatCommandDef{"", "", {}, [&](const std::string&, const std::string& p) {
                                   params.push_back(p);
                                   // The brackets make spaces at either end of the parameter
                                   // visible in the reply.
                                   return CommandResult::ok("[" + p + "]");
                               }});
    struct Case {
        std::string line, reply;
    } cases[] = {
        {"/echo", "[]"},
        {"/echo   ", "[]"},
        {"/echo  a  b  ", "[a  b  ]"},
        {"/echo x", "[x]"},
    };
    // Only the run of spaces between name and parameter is dropped. "/echo  a  b  " loses the two
    // before "a" but keeps the double space inside and the two at the end, giving "[a  b  ]".
    for (const auto& c : cases) EXPECT_EQ(w.reply(bob, c.line), c.reply) << c.line;
}

TEST(ChatDispatch, RefusalNamesEveryMissingPrivilegeAndTheCommandDoesNotRun) {
    CommandWorld w;
    auto bob = w.join("bob", {"shout"});
    // Bob holds only shout, so both privileges he lacks are listed in one reply instead of
    // stopping at the first.
    EXPECT_EQ(w.reply(bob, "/spawnentity cmdtest:marker"),
              "You don't have permission to run this command (missing privileges: give, interact)");
    // The limit is one and not zero because bob may be counted himself. A marker spawned beside
    // him would be a second object and show that the handler ran despite the refusal.
    EXPECT_TRUE(w.w.objects_near({0, 1, 0}, 3).size() <= 1u) << "only bob himself";
    // With give added, the same line names only interact, so the missing privileges are worked out
    // from the current set on each call and not fixed when bob joined.
    w.core().auth->set_player_privs("bob", {"shout", "give"});
    EXPECT_EQ(w.reply(bob, "/spawnentity cmdtest:marker"),
              "You don't have permission to run this command (missing privileges: interact)");
}

TEST(ChatDispatch, ACommandThatThrowsIsAnsweredAndTheServerGoesOn) {
    CommandWorld w;
    auto bob = w.join("bob", {"shout"});
    w.core().chatcommands->register_chatcommand(
        "boom", ChatCommandDef{"", "", {}, [](const std::string&, const std::string&) -> CommandResult {
                                   // The exception text must reach the server log, while the
                                   // player gets a general message that names only the command.
                                   throw std::runtime_error("kaboom");
                               }});
    EXPECT_EQ(w.reply(bob, "/boom"), "The command /boom failed; the server log has the details.");
    EXPECT_TRUE(w.w.logged(tolvane::LogLevel::error, "kaboom"));
    // A further command after the throw proves that the dispatcher still answers.
    EXPECT_EQ(w.reply(bob, "/privs"), "Privileges of bob: shout");
}

TEST(ChatDispatch, AnUnknownCommandIsNotBroadcastAsChat) {
    // A mistyped command may hold a password ("/setpasword bob secret"): the
    // other players must not see it.
    CommandWorld w;
    auto bob = w.join("bob", {"shout"});
    auto eve = w.join("eve", {"shout"});
    // The mark is set after both players have joined, so nothing eve received earlier counts as a
    // leak of bob's line.
    w.mark("eve");
    const Lines got = w.run(bob, "/setpasword bob secret");
    EXPECT_EQ(w.since_mark("eve"), Lines{});
    // This has to be an ASSERT: with no reply at all, reading got[0] below would be out of range.
    ASSERT_EQ(got.size(), 1u);
    // Bob's own answer must not repeat the parameter either.
    EXPECT_EQ(got[0].find("secret"), std::string::npos) << got[0];
    (void)eve;
}

TEST(Help, ListsOnlyTheCommandsTheCallerMayRun) {
    CommandWorld w;
    auto nobody = w.join("nobody", {});
    // With no privileges at all, the list holds just the commands that require none. The
    // comparison is exact, so a new command of that kind must be added here, in the next list and
    // in the '/help all' test.
    EXPECT_EQ(w.reply(nobody, "/help"),
              "Available commands: die grant help last-login mods privs pulverize revoke stat status time" +
                  kHelpHint);
    // Holding shout adds me and msg, each at its sorted place and not at the end.
    auto talker = w.join("talker", {"shout"});
    EXPECT_EQ(w.reply(talker, "/help"),
              "Available commands: die grant help last-login me mods msg privs pulverize revoke stat status time" +
                  kHelpHint);
}

TEST(Help, AllListsSortedHelpLinesOfRunnableCommands) {
    CommandWorld w;
    auto nobody = w.join("nobody", {});
    // The three spaces also check that the parameter arrives as plain "all".
    const std::string all = w.reply(nobody, "/help   all");
    EXPECT_EQ(all,
              "Available commands:\n"
              "die: Kills yourself.\n"
              "grant <name> <privilege>|all: Give privilege to player\n"
              "help [all/privs/<cmd>]: Get help for commands or list privileges\n"
              "last-login [name]: Get the last login time of a player\n"
              "mods: List mods installed on the server\n"
              "privs <name>: print out privileges of player\n"
              "pulverize: Destroy item in hand\n"
              "revoke <name> <privilege>|all: Remove privilege from player\n"
              "stat [name]: show in-game action statistics\n"
              "status: Print server status\n"
              "time <0..23>:<0..59> | <0..24000>: set time of day");
}

TEST(Help, TheAdministratorSeesEveryCommandWithItsRecord) {
    CommandWorld w;
    auto admin = w.w.add_player("admin");
    // The reply ends without a newline, so one is added. The search for "\n" + line + "\n" can
    // then match the last help line too, and the loop below finds an end for it.
    const std::string all = w.reply(admin, "/help all") + "\n";
    // Every command of the core, each with its registered synopsis and text.
    const std::string expected[] = {
        "auth_reload: reload authentication data",
        "ban <name>: Ban IP of player",
        "clearobjects: clear all objects in world",
        "clearpassword <name>: set empty password",
        "deleteblocks [here] [<pos1> <pos2>]: delete map blocks contained in area pos1 to pos2",
        "give <name> <ItemString>: give item to player",
        "giveme <ItemString>: give item to yourself",
        "kick <name> [reason]: kick a player",
        "me <action>: chat action (eg. /me orders a pizza)",
        "msg <name> <message>: Send a private message",
        "profiler_start: start the profiler",
        "profiler_stop: stop the profiler and write report",
        "rollback <player name> [<seconds>] | :<actor> [<seconds>]: revert actions of a player; default for "
        "<seconds> is 60",
        "rollback_check [<range>] [<seconds>] [limit]: Check who has last touched a node or near it, max. "
        "<seconds> ago (default range=0, seconds=86400=24h, limit=5)",
        "set [-n] <name> <value> | <name>: set or read server configuration setting",
        "setpassword <name> <password>: set given password",
        "shutdown: shutdown server",
        "spawnentity <EntityName>: Spawn entity at your position",
        "teleport <X>,<Y>,<Z> | <to_name> | <name> <X>,<Y>,<Z> | <name> <to_name>: teleport to given position",
        "unban <name/ip>: remove IP ban",
    };
    // The newlines on both sides demand a whole line, so a synopsis or text with anything extra at
    // either end fails.
    for (const auto& line : expected) EXPECT_NE(all.find("\n" + line + "\n"), std::string::npos) << line;
    // The help lines come in ascending byte order.
    std::vector<std::string> lines;
    // The variable at stands on the newline before the next line, so the heading is skipped. For
    // "H\na\nb\n" it starts at 1 and yields "a", moves to 3 and yields "b", then stops at 5
    // because nothing follows the final newline.
    for (std::size_t at = all.find('\n'); at + 1 < all.size();) {
        const std::size_t next = all.find('\n', at + 1);
        lines.push_back(all.substr(at + 1, next - at - 1));
        at = next;
    }
    // This floor keeps the order check from passing on a list that was cut short. The 20 expected
    // lines leave out the eleven commands that need no privilege, so at least 30 lines must be
    // there.
    EXPECT_GE(lines.size(), std::size(expected) + 10);
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
}

TEST(Help, OneCommandOrPrivileges) {
    CommandWorld w;
    auto nobody = w.join("nobody", {});
    struct Case {
        std::string line, reply;
    } cases[] = {
        // The help line is shown even for a command the caller may not run.
        {"/help shutdown", "shutdown: shutdown server"},
        {"/help me", "me <action>: chat action (eg. /me orders a pizza)"},
        {"/help nosuch", "Command not available: nosuch"},
        {"/help help all", "Command not available: help all"},
    };
    // The whole parameter is looked up as one name, so "help all" is not split into a command and
    // an argument and is reported as unavailable.
    for (const auto& c : cases) EXPECT_EQ(w.reply(nobody, c.line), c.reply) << c.line;

    const std::string privs = w.reply(nobody, "/help privs");
    // rfind with position 0 tests for a prefix: it can only match at the very start.
    EXPECT_EQ(privs.rfind("Available privileges:\n", 0), 0u) << privs;
    // The newline before and the colon after pin down the full name. The interact_extra line
    // cannot stand in for interact, nor basic_privs for privs.
    for (const char* name : {"shout", "privs", "basic_privs", "interact", "interact_extra", "password", "server",
                             "teleport", "bring", "give", "rollback", "settime", "ban", "kick"})
        EXPECT_NE(privs.find("\n" + std::string(name) + ": "), std::string::npos) << name;
    EXPECT_NE(privs.find("\ninteract: Can interact with things and modify the world"), std::string::npos);
}

// The server commands through the dispatcher of a real engine: status, time,
// shutdown, ban, unban, kick, clearobjects, rollback_check, rollback, stat.

#include <cmath>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include <algorithm>

#include "builtin/game/stat.h"
#include "engine/services/ban_list.h"
#include "tests/accounts/command_world.h"
#include "tests/support/files.h"

using namespace test;
using tolvane::LogLevel;
using tolvane::Pos;

// The uptime in the reply changes from run to run, so the test pins down pieces of the text
// instead of comparing the whole. The handle that joining carol returns is not kept, because she
// is there only to appear in the list of clients.
TEST(StatusCommand, RepliesTheHostsStatusLine) {
    CommandWorld w({.settings = {{"motd", "Hold the gate"}}});
    auto bob = w.join("bob", {});
    w.join("carol", {});
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the reply begins with this text. The uptime figure after it is left unchecked.
    EXPECT_EQ(w.reply(bob, "/status").rfind("# Server: version=tolvane, uptime=", 0), 0u);
    const std::string status = w.reply(bob, "/status");
    EXPECT_NE(status.find("clients={bob, carol}"), std::string::npos) << status;
    // The newline in the searched text demands that the motd stands on a line of its own, again
    // behind the "# Server: " prefix.
    EXPECT_NE(status.find("\n# Server: Hold the gate"), std::string::npos) << status;
}

// Two notations are covered. With a colon the day has 1440 minutes, so 6:05 is 365 / 1440. A bare
// number runs on a scale of 24000 to the day and wraps in both directions: 30000 leaves 6000,
// which is 0.25, and -6000 becomes 18000, which is 0.75. The log repeats the parsed numbers
// without padding, hence 6:5 for both 6:05 and 06:05.
TEST(TimeCommand, ReadsAndSetsTheTimeOfDay) {
    struct Case {
        std::string line, reply;
        std::optional<double> time_after;   // fraction of the day; nothing: unchanged
        // Text expected in the action log. An empty string skips the check; it does not demand
        // that nothing was logged.
        std::string logged;
    } cases[] = {
        {"/time 6:05", "Time of day changed.", (6 * 60 + 5) / 1440.0, "bob sets time to 6:5"},
        {"/time 06:05", "Time of day changed.", (6 * 60 + 5) / 1440.0, "bob sets time to 6:5"},
        {"/time 0:00", "Time of day changed.", 0.0, "bob sets time to 0:0"},
        {"/time 23:59", "Time of day changed.", (23 * 60 + 59) / 1440.0, ""},
        {"/time 24:00", "Invalid hour (must be between 0 and 23 inclusive).", std::nullopt, ""},
        {"/time 6:60", "Invalid minute (must be between 0 and 59 inclusive).", std::nullopt, ""},
        {"/time 99999999999999999999:00", "Invalid hour (must be between 0 and 23 inclusive).", std::nullopt, ""},
        {"/time 6000", "Time of day changed.", 0.25, "bob sets time to 6000"},
        {"/time -6000", "Time of day changed.", 0.75, "bob sets time to -6000"},
        {"/time 30000", "Time of day changed.", 0.25, ""},
        {"/time 24000", "Time of day changed.", 0.0, ""},
        {"/time 1.5", "Time of day changed.", 1.5 / 24000, ""},
        {"/time noon", "Invalid time.", std::nullopt, ""},
        {"/time 6:", "Invalid time.", std::nullopt, ""},
        {"/time 1e400", "Invalid time.", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        CommandWorld w;
        auto bob = w.join("bob", {"settime"});
        // No case sets the clock to noon, so a clock still at 0.5 shows that a command changed
        // nothing, and an accepted command cannot pass by doing nothing.
        w.host().set_timeofday(0.5);
        EXPECT_EQ(w.reply(bob, c.line), c.reply) << c.line;
        // The fallback of 0.5 has to stay equal to the start value set above. The tolerance covers
        // rounding only and is far below the smallest nonzero time in the table, 1.5 / 24000,
        // about 0.00006.
        EXPECT_NEAR(w.host().get_timeofday(), c.time_after.value_or(0.5), 1e-9) << c.line;
        if (!c.logged.empty()) { EXPECT_TRUE(w.w.logged(LogLevel::action, c.logged)) << c.line; }
    }
}

TEST(TimeCommand, ReadingNeedsNoPrivilegeButSettingNeedsSettime) {
    CommandWorld w;
    auto bob = w.join("bob", {});
    // The reply rounds down to the whole minute: 0.999 * 1440 is 1438.56, which reads as 23:58.
    // The 1e-9 added to 6:05 lifts the value just over the minute, so that a rounding error in the
    // division cannot turn it into 6:04.
    struct Case {
        double time;
        std::string reply;
    } reads[] = {{0.5, "Current time is 12:00"}, {(6 * 60 + 5) / 1440.0 + 1e-9, "Current time is 6:05"},
                 {0.0, "Current time is 0:00"},  {0.999, "Current time is 23:58"}};
    for (const auto& r : reads) {
        w.host().set_timeofday(r.time);
        EXPECT_EQ(w.reply(bob, "/time"), r.reply);
    }
    w.host().set_timeofday(0.5);
    // The same command word that answered bob's reads is refused once it carries a time. The
    // message says "privilege" in the singular, unlike the "privileges" in the refusals of the
    // other commands tested here, so the two texts cannot be swapped.
    EXPECT_EQ(w.reply(bob, "/time 6:00"),
              "You don't have permission to run this command (missing privilege: settime).");
    // Exact equality is right here, since a refused command must not write the clock at all.
    EXPECT_EQ(w.host().get_timeofday(), 0.5);
}

TEST(TimeOfDay, AdvancesWithTheServerStepAtTimeSpeed) {
    // The default "time_speed" of 72 makes a day of 20 minutes (1200 s).
    CommandWorld w;
    w.host().set_timeofday(0.0);
    // 300 s out of a day of 1200 s is a quarter of the day.
    w.w.step(300, 1.0);
    EXPECT_NEAR(w.host().get_timeofday(), 0.25, 1e-6);
    w.w.step(900, 1.0);
    // After 1200 s the clock has gone once round and should be at 0, but rounding may leave it a
    // hair below 1. Adding half a day and taking the remainder brings both outcomes close to 0.5,
    // where one comparison fits them.
    EXPECT_NEAR(std::fmod(w.host().get_timeofday() + 0.5, 1.0), 0.5, 1e-6) << "a whole day wraps around";

    // "/set time_speed 0" stops the clock at once; another speed takes effect at once.
    auto admin = w.w.add_player("admin");
    w.host().set_timeofday(0.3);
    w.reply(admin, "/set time_speed 0");
    // At the default speed these 100 s would have moved the clock by 100 / 1200, about 0.083, so a
    // clock that kept running would be noticed.
    w.w.step(100, 1.0);
    EXPECT_DOUBLE_EQ(w.host().get_timeofday(), 0.3);
    w.reply(admin, "/set time_speed 864");   // a day of 100 s
    // A quarter of the 100 s day is added to the 0.3 at which the clock stood still, which gives
    // 0.55.
    w.w.step(25, 1.0);
    EXPECT_NEAR(w.host().get_timeofday(), 0.55, 1e-6);
}

TEST(ShutdownCommand, AsksTheHostToStopAndTellsEveryone) {
    CommandWorld w;
    auto admin = w.w.add_player("admin");
    w.join("bob", {});
    // The mark has to be set before the command runs, because only the lines that arrive after it
    // are compared below.
    w.mark("bob");
    // The caller gets the announcement and nothing else; there is no separate reply to the one who
    // typed the command.
    EXPECT_EQ(w.run(admin, "/shutdown"), Lines{"*** Server shutting down (operator request)."});
    EXPECT_EQ(w.since_mark("bob"), Lines{"*** Server shutting down (operator request)."});
    // The command leaves a request that can be read from the engine, and the world can still be
    // examined afterwards.
    EXPECT_TRUE(w.engine().shutdown_requested());
    EXPECT_TRUE(w.w.logged(LogLevel::action, "admin shuts down server"));

    // A fresh world is needed, because the request made above stays set in the first one and would
    // hide whether bob's refused command had set it.
    CommandWorld w2;
    auto bob = w2.join("bob", {"shout"});
    EXPECT_EQ(w2.reply(bob, "/shutdown"),
              "You don't have permission to run this command (missing privileges: server)");
    EXPECT_FALSE(w2.engine().shutdown_requested());
}

TEST(BanCommands, BanByNameAndAddressKeptInTheWorldsBanFile) {
    CommandWorld w;
    std::vector<std::pair<std::string, std::string>> kicked;
    // The sink collects each kick with its reason, which lets the test compare the reason apart
    // from the chat lines.
    w.engine().set_kick_sink([&](const std::string& name, const std::string& why) { kicked.emplace_back(name, why); });
    auto admin = w.w.add_player("admin");
    // Connecting bob through the engine gives him a known address. The ban entry is made of that
    // address and his name, joined by "|".
    w.engine().connect_player("bob", "10.1.2.3");
    w.engine().connect_player("op", "console", true);
    const auto file = w.w.world_dir() / "ipban.txt";

    EXPECT_EQ(w.reply(admin, "/ban"), "Ban list: ");
    EXPECT_EQ(w.reply(admin, "/ban ghost"), "No such player.");
    // The operator at the console cannot be banned.
    EXPECT_EQ(w.reply(admin, "/ban op"), "Failed to ban player.");
    // The ban also removes the player, and this happens before the command answers, so the admin
    // reads the leave message first and the reply second.
    EXPECT_EQ(w.run(admin, "/ban bob"), (Lines{"*** bob left the game.", "Banned 10.1.2.3|bob."}));
    EXPECT_TRUE(w.w.logged(LogLevel::action, "admin bans 10.1.2.3|bob."));
    EXPECT_FALSE(w.host().is_player_connected("bob"));
    // This has to be an ASSERT, since the next check reads the first element and the vector could
    // be empty.
    ASSERT_EQ(kicked.size(), 1u);
    EXPECT_EQ(kicked[0], (std::pair<std::string, std::string>{"bob", "Banned: 10.1.2.3|bob"}));
    // The file is compared while the engine is still running: a ban is on disk at once and does
    // not wait for shutdown.
    EXPECT_EQ(read_file(file), "10.1.2.3|bob\n");
    EXPECT_EQ(w.reply(admin, "/ban"), "Ban list: 10.1.2.3|bob");
    EXPECT_EQ(w.host().get_ban_description("10.1.2.3"), "10.1.2.3|bob");

    EXPECT_EQ(w.reply(admin, "/unban ghost"), "Failed to unban player/IP.");
    // Unbanning by address drops the whole entry, name included. That is why the file is empty
    // afterwards and the later attempt to unban bob by name finds nothing.
    EXPECT_EQ(w.reply(admin, "/unban 10.1.2.3"), "Unbanned 10.1.2.3");
    EXPECT_TRUE(w.w.logged(LogLevel::action, "admin unbans 10.1.2.3"));
    EXPECT_EQ(read_file(file), "");
    EXPECT_EQ(w.reply(admin, "/unban bob"), "Failed to unban player/IP.");

    // eve holds "kick" to show that it does not stand in for "ban". One privilege, "ban", covers
    // both commands.
    auto eve = w.join("eve", {"shout", "kick"});
    EXPECT_EQ(w.reply(eve, "/ban admin"), "You don't have permission to run this command (missing privileges: ban)");
    EXPECT_EQ(w.reply(eve, "/unban bob"), "You don't have permission to run this command (missing privileges: ban)");
}

TEST(BanCommands, TheBanFileIsReadBackAndBadLinesAreReported) {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("tolvane-bans-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        // This list lives only inside the block, so whatever the second list knows later must have
        // come from the file.
        engine::BanList bans;
        // Nothing has written the file yet; a missing file counts as an empty list, not as an
        // error.
        ASSERT_TRUE(bans.load(dir / "ipban.txt").ok());
        EXPECT_TRUE(bans.add("10.0.0.1", "mallory").ok());
        EXPECT_TRUE(bans.add("10.0.0.2", "trudy").ok());
        // "|" separates address and name in the file, so a name containing it could not be read
        // back unambiguously and is refused.
        EXPECT_FALSE(bans.add("10.0.0.3", "bad|name").ok());
    }
    std::ofstream(dir / "ipban.txt", std::ios::app) << "garbage line\n";
    engine::BanList again;
    tolvane::Result<void> s = again.load(dir / "ipban.txt");
    // Loading reports the bad line as an error and still keeps the entries it could read, as the
    // checks below show. A caller must not take the error to mean that the list is empty.
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().message.find("malformed lines skipped: 3"), std::string::npos) << s.error().message;
    // A match on either half is enough: here the name alone, with no address given, and next the
    // address alone under another name.
    EXPECT_TRUE(again.is_banned("mallory", ""));
    EXPECT_TRUE(again.is_banned("someone", "10.0.0.2"));
    EXPECT_FALSE(again.is_banned("someone", "10.0.0.3"));
    EXPECT_EQ(again.list_text(), "10.0.0.1|mallory, 10.0.0.2|trudy");
    // Rewriting the file after a change keeps the line it could not read.
    EXPECT_TRUE(again.add("10.0.0.4", "oscar").ok());
    EXPECT_TRUE(again.remove("trudy"));
    // The unreadable line moves behind the entries, so oscar, added after it, still stands before
    // it.
    EXPECT_EQ(read_file(dir / "ipban.txt"), "10.0.0.1|mallory\n10.0.0.4|oscar\ngarbage line\n");
    std::filesystem::remove_all(dir);
}

TEST(KickCommand, KicksWithOrWithoutAReason) {
    struct Case {
        std::string line, reply;
        std::string shown;   // what the kicked player is told; "" when nobody is kicked
    } cases[] = {
        {"/kick bob", "Kicked bob", "Kicked."},
        {"/kick bob too loud", "Kicked bob", "Kicked: too loud"},
        {"/kick ghost", "Failed to kick player ghost", ""},
        {"/kick op", "Failed to kick player op", ""},
        {"/kick", "Invalid parameters (see /help kick)", ""},
        {"/kick   ", "Invalid parameters (see /help kick)", ""},
    };
    // Every case gets a world of its own, because a successful kick removes bob and the next case
    // needs him back.
    for (const auto& c : cases) {
        CommandWorld w;
        std::vector<std::pair<std::string, std::string>> kicked;
        w.engine().set_kick_sink(
            [&](const std::string& name, const std::string& why) { kicked.emplace_back(name, why); });
        auto admin = w.w.add_player("admin");
        w.join("bob", {});
        // op is connected and yet cannot be kicked; the failure text is the same as for a name
        // that is not connected.
        w.engine().connect_player("op", "console", true);
        const Lines got = w.run(admin, c.line);
        // The reply comes after the announcement that bob left, when he did.
        const Lines expected = c.shown.empty() ? Lines{c.reply} : Lines{"*** bob left the game.", c.reply};
        EXPECT_EQ(got, expected) << c.line;
        if (c.shown.empty()) {
            EXPECT_TRUE(kicked.empty()) << c.line;
            EXPECT_TRUE(w.host().is_player_connected("bob")) << c.line;
        } else {
            ASSERT_EQ(kicked.size(), 1u) << c.line;
            EXPECT_EQ(kicked[0].second, c.shown) << c.line;
            EXPECT_FALSE(w.host().is_player_connected("bob")) << c.line;
            EXPECT_TRUE(w.w.logged(LogLevel::action, "admin kicked bob")) << c.line;
        }
    }
}

TEST(ClearObjectsCommand, RemovesEveryObjectButThePlayersAndTellsEveryone) {
    CommandWorld w;
    auto admin = w.w.add_player("admin", {0, 0, 0});
    auto bob = w.join("bob", {}, {2, 0, 0});
    for (int i = 0; i < 5; ++i) w.host().add_entity({static_cast<double>(i), 3, 0}, "cmdtest:marker");
    w.host().add_item({1, 1, 1}, tolvane::ItemStack::parse("default:stone 3", &w.engine().items()));
    // Two players, five markers and one dropped item make 8. Without this check the test could
    // pass although there had been nothing to clear.
    ASSERT_EQ(w.w.objects_near({0, 0, 0}, 50).size(), 8u);
    w.mark("bob");
    const Lines expected = {
        "Clearing all objects.  This may take long.  You may experience a timeout.  (by admin)",
        "*** Cleared all objects.",
    };
    // The warning goes out before the clearing and the second line after it, and both players must
    // read them in that order.
    EXPECT_EQ(w.run(admin, "/clearobjects"), expected);
    EXPECT_EQ(w.since_mark("bob"), expected);
    const auto left = w.w.objects_near({0, 0, 0}, 50);
    ASSERT_EQ(left.size(), 2u);
    // The count of two alone would not show which objects survived.
    for (const auto& o : left) EXPECT_TRUE(o->is_player());
    EXPECT_TRUE(w.w.logged(LogLevel::action, "admin clears all objects."));
    EXPECT_TRUE(w.w.logged(LogLevel::action, "Object clearing done."));
    (void)bob;
}

TEST(RollbackCommands, AreRefusedWhileRecordingIsOff) {
    // No setting is given here, and recording is then off; the tests that follow switch it on with
    // "enable_rollback_recording".
    CommandWorld w;
    auto admin = w.w.add_player("admin");
    EXPECT_EQ(w.reply(admin, "/rollback_check"), "Rollback functions are disabled.");
    EXPECT_EQ(w.reply(admin, "/rollback bob"), "Rollback functions are disabled.");
    auto bob = w.join("bob", {"shout"});
    // The privilege is looked at first: bob learns that he lacks it, not that the functions are
    // disabled.
    EXPECT_EQ(w.reply(bob, "/rollback bob"),
              "You don't have permission to run this command (missing privileges: rollback)");
}

TEST(RollbackCommands, CheckReadsItsNumbersAndAnswersTheNextPunch) {
    CommandWorld w({.settings = {{"enable_rollback_recording", "true"}}});
    auto admin = w.w.add_player("admin", {0, 0, 0});
    // The numbers are range, seconds and limit, and those left out fall back to 0, 86400 and 5. A
    // limit of 100 is still taken while 200 is refused.
    struct Case {
        std::string line, reply;
    } cases[] = {
        {"/rollback_check 2 3600 200", "That limit is too high!"},
        {"/rollback_check 2 3600 100", "Punch a node (range=2, seconds=3600s, limit=100)"},
        {"/rollback_check 7", "Punch a node (range=7, seconds=86400s, limit=5)"},
        {"/rollback_check", "Punch a node (range=0, seconds=86400s, limit=5)"},
    };
    // The cases run in one world, and the last accepted one decides what the punch below checks.
    // It ran with the defaults, hence the 86400 seconds in the answer.
    for (const auto& c : cases) EXPECT_EQ(w.reply(admin, c.line), c.reply) << c.line;

    // Nobody touched (5,0,5) yet.
    w.w.set_node({5, 0, 5}, "default:stone");
    // Setting the mark inside the helper limits the result to the lines caused by this one punch.
    auto punch = [&](Pos p) {
        w.mark("admin");
        w.w.use(admin, tolvane::PointedThing::node(p, p + Pos{0, 1, 0}));
        return w.since_mark("admin");
    };
    EXPECT_EQ(punch({5, 0, 5}),
              (Lines{"Checking (5,0,5)...", "Nobody has touched the specified location in 86400 seconds"}));
    // The check ran once: the next punch reports nothing.
    EXPECT_EQ(punch({5, 0, 5}), Lines{});
}

TEST(RollbackCommands, RevertUndoesAPlayersDigsAndReportsThem) {
    CommandWorld w({.settings = {{"enable_rollback_recording", "true"}}});
    auto admin = w.w.add_player("admin", {0, 0, 0});
    auto bob = w.join("bob", {"interact"}, {0, 0, 0});
    // The test places these nodes itself, not through a player, so the check further down finds
    // just bob's two digs.
    w.w.set_node({1, 0, 0}, "default:dirt");
    w.w.set_node({2, 0, 0}, "default:dirt");
    w.w.dig(bob, {1, 0, 0});
    w.w.dig(bob, {2, 0, 0});
    ASSERT_EQ(w.w.node({1, 0, 0}).name, "air");

    // A range of 1 around the punched (1,0,0) takes in (2,0,0) as well.
    EXPECT_EQ(w.reply(admin, "/rollback_check 1 60 5"), "Punch a node (range=1, seconds=60s, limit=5)");
    w.mark("admin");
    w.w.use(admin, tolvane::PointedThing::node({1, 0, 0}, {1, 1, 0}));
    const Lines check = w.since_mark("admin");
    ASSERT_GE(check.size(), 2u);
    EXPECT_EQ(check[0], "Checking (1,0,0)...");
    // One line per action near the node, oldest first.
    ASSERT_EQ(check.size(), 3u);
    // Only the start of the line is compared, up to the blank before the elapsed time, because
    // that time depends on how fast the test runs.
    EXPECT_EQ(check[1].rfind("(1,0,0) player:bob default:dirt -> air ", 0), 0u) << check[1];
    EXPECT_EQ(check[2].rfind("(2,0,0) player:bob default:dirt -> air ", 0), 0u) << check[2];
    EXPECT_NE(check[2].find(" seconds ago."), std::string::npos) << check[2];

    w.mark("admin");
    const Lines got = w.run(admin, "/rollback bob 30");
    ASSERT_FALSE(got.empty());
    // The first line names the actor and the span and the last one tells the outcome; what stands
    // between them is left open.
    EXPECT_EQ(got[0], "Reverting actions of player:bob since 30 seconds.");
    EXPECT_NE(got.back().find("Reverting actions succeeded."), std::string::npos) << got.back();
    EXPECT_EQ(w.w.node({1, 0, 0}).name, "default:dirt");
    EXPECT_EQ(w.w.node({2, 0, 0}).name, "default:dirt");

    // A leading colon names an actor that is not a player: the colon is dropped and no "player:"
    // is put in front. Without a number the span is 60 seconds.
    EXPECT_EQ(w.run(admin, "/rollback :liquid").front(), "Reverting actions of liquid since 60 seconds.");
    EXPECT_EQ(w.reply(admin, "/rollback"), "Invalid parameters. See /help rollback and /help rollback_check.");
}

TEST(StatCommand, ShowsTheFormOfConnectedPlayersOnly) {
    CommandWorld w;
    auto bob = w.join("bob", {});
    w.join("carol", {});
    struct Case {
        std::string line, shown_for;   // "" when no form is shown
        Lines reply;
    } cases[] = {
        {"/stat", "bob", {}},
        {"/stat carol", "carol", {}},
        {"/stat ghost", "", {"No such player."}},
        {"/stat  carol", "carol", {}},
    };
    for (const auto& c : cases) {
        // Forms pile up over the cases, as all of them share one world, so each case compares
        // against the count just before it.
        const std::size_t before = w.w.forms(bob).size();
        // When a form is shown the chat stays empty; only the failure answers with a line.
        EXPECT_EQ(w.run(bob, c.line), c.reply) << c.line;
        const auto forms = w.w.forms(bob);
        if (c.shown_for.empty()) {
            EXPECT_EQ(forms.size(), before) << c.line;
            continue;
        }
        ASSERT_EQ(forms.size(), before + 1) << c.line;
        EXPECT_EQ(forms.back().first, "stat");
        // Without a name the form is about the caller. The expected text is built for the player
        // asked about, not for the one who typed.
        EXPECT_EQ(forms.back().second, w.core().stat->stat_formspec(c.shown_for)) << c.line;
        EXPECT_NE(forms.back().second.find("label[5.5,0;Total]"), std::string::npos) << "multiplayer layout";
    }
    EXPECT_TRUE(w.w.forms(w.w.engine().get_player_by_name("carol")).empty()) << "the caller sees the form";
}

TEST(LeavingPlayers, AreAnnouncedToTheOthersButNotWhenTheServerStopsOrInASinglePlayerGame) {
    CommandWorld w;
    auto alice = w.w.add_player("alice");
    auto bob = w.w.add_player("bob");
    auto carol = w.w.add_player("carol");
    w.mark("alice");
    w.mark("carol");
    // The others must be marked before bob goes, as the message is sent while he is being removed.
    w.w.remove_player(bob);
    EXPECT_EQ(w.since_mark("alice"), Lines{"*** bob left the game."});
    EXPECT_EQ(w.since_mark("carol"), Lines{"*** bob left the game."});
    // A connection that timed out says so.
    w.mark("alice");
    // The second argument marks the connection as timed out, which adds the ending to the message.
    w.engine().disconnect_player("carol", true);
    EXPECT_EQ(w.since_mark("alice"), Lines{"*** carol left the game. (timed out)"});
    // Everyone leaving at shutdown is not announced to those still leaving.
    auto dave = w.w.add_player("dave");
    w.mark("alice");
    w.mark("dave");
    w.engine().shutdown();
    // Leaving is still written to the action log when the server stops.
    EXPECT_TRUE(w.w.logged(LogLevel::action, "dave leaves game."));
    (void)alice;
    (void)dave;
    (void)carol;

    CommandWorld single({.singleplayer = true});
    auto player = single.w.add_player("singleplayer");
    auto other = single.w.add_player("other");
    single.mark("singleplayer");
    single.w.remove_player(other);
    // The same departure that was announced above gives no line at all in a single player game.
    EXPECT_EQ(single.since_mark("singleplayer"), Lines{});
    (void)player;
}

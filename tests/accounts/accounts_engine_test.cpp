// Accounts in a running engine: start-up with a corrupt account file, the
// accounts the engine creates, the privilege views of the single player and
// the administrator, and the privilege registry.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "builtin/game/privileges.h"
#include "builtin/game/core_game.h"
#include "tests/accounts/command_world.h"
#include "tests/support/files.h"

using namespace test;
using tolvane::PrivSet;

TEST(AccountFileAtStartUp, ACorruptLineStopsStartUpAndTheFileStaysUntouched) {
    struct Case {
        std::string content, message;
    } cases[] = {
        {"alice::interact:1\nbob:\n", "Invalid line in auth.txt: \"bob:\""},
        {"alice::interact:1\n\ncarol\n", "Invalid line in auth.txt: \"carol\""},
        {"::interact,shout:12\n", "Invalid line in auth.txt: \"::interact,shout:12\""},
        {"x\x01y\n", "Invalid line in auth.txt: \"x\\x01y\""},
    };
    for (const auto& c : cases) {
        TempDir world("tolvane-auth");
        const auto file = world.path() / "auth.txt";
        std::ofstream(file, std::ios::binary) << c.content;
        const auto written = std::filesystem::last_write_time(file);
        engine::Engine e(bare_engine_options(world.path()));
        tolvane::Result<void> s = e.start();
        ASSERT_FALSE(s.ok()) << c.content;
        EXPECT_NE(s.error().message.find(c.message), std::string::npos) << s.error().message;
        EXPECT_FALSE(e.started());
        e.shutdown();
        EXPECT_EQ(read_file(file), c.content);
        EXPECT_EQ(std::filesystem::last_write_time(file), written);
        // Nothing else was left beside it (no temporary file).
        for (const auto& entry : std::filesystem::directory_iterator(world.path()))
            EXPECT_EQ(entry.path().filename().string().find(".auth.txt"), std::string::npos) << entry.path();
    }
}

TEST(AccountFileAtStartUp, AGoodFileIsReadAndJoiningRecordsTheLogin) {
    TempDir world("tolvane-auth");
    const auto file = world.path() / "auth.txt";
    std::ofstream(file, std::ios::binary) << "Jo+Ann::interact,shout:1450000000\n\nbob::fly:\n";
    engine::Engine e(bare_engine_options(world.path()));
    ASSERT_TRUE(e.start().ok());
    EXPECT_EQ(e.get_player_privs("Jo Ann"), (PrivSet{"interact", "shout"}));
    EXPECT_EQ(e.get_player_privs("bob"), (PrivSet{"fly"}));

    const std::int64_t before = e.time_now();
    ASSERT_TRUE(e.connect_player("Jo Ann").player);
    const auto& entry = tolvane::core_of(e.game()).auth->auth_table().at("Jo Ann");
    EXPECT_GE(*entry.last_login, before);
    const std::string text = read_file(file);
    EXPECT_NE(text.find("Jo+Ann::interact,shout:" + std::to_string(*entry.last_login) + "\n"), std::string::npos)
        << text;
    e.shutdown();
}

// What an account change owes the player: once the operation has returned, a
// crash and a restart find it (the change is in "auth.txt" or in the fsynced
// journal beside it, which a start replays); "auth.txt" itself is always a
// whole, valid table, and a short while after the last change, and after a
// shutdown, it holds the whole table as it stands without a journal.
TEST(AccountFileSaves, ARestartFindsEveryChangeAndTheFileIsAlwaysAWholeTable) {
    TempDir world("tolvane-auth");
    const auto file = world.path() / "auth.txt";
    const auto journal = world.path() / "auth.txt.journal";
    std::ofstream(file, std::ios::binary) << "alice:h1:interact:100\nbob::fly:\ncarol:h3::7\n";
    engine::Engine e(bare_engine_options(world.path()));
    ASSERT_TRUE(e.start().ok());
    tolvane::AuthModule& auth = *tolvane::core_of(e.game()).auth;
    const tolvane::AuthHandler& h = auth.get_auth_handler();
    auto expect_saved = [&](const std::string& what) {
        const tolvane::AuthFileParse whole = tolvane::parse_auth_file(read_file(file));
        EXPECT_TRUE(whole.table) << what << ": " << whole.error;
        EXPECT_EQ(saved_accounts(world.path()), auth.auth_table()) << what;
        EXPECT_EQ(auth.last_error(), "") << what;
    };
    auto expect_folded = [&](const std::string& what) {
        const tolvane::AuthFileParse whole = tolvane::parse_auth_file(read_file(file));
        ASSERT_TRUE(whole.table) << what;
        EXPECT_EQ(*whole.table, auth.auth_table()) << what;
        EXPECT_FALSE(std::filesystem::exists(journal)) << what;
    };
    struct Step {
        const char* what;
        std::function<void()> act;
    } steps[] = {
        {"login", [&] { h.record_login("bob"); }},
        {"password", [&] { h.set_password("alice", "h9"); }},
        {"privileges", [&] { h.set_privileges("carol", PrivSet{"shout", "fly"}); }},
        {"new account", [&] { h.create_auth("dave x", "h4"); }},
        {"privileges of a new account", [&] { h.set_privileges("erin", PrivSet{"interact"}); }},
        {"the file written whole after the journal's delay", [&] { e.step(tolvane::AuthModule::kFoldDelay + 0.1); }},
        {"login after a reload of an edited file",
         [&] {
             std::ofstream(file, std::ios::binary) << "alice:z:interact:1\nfrank::shout:2\n";
             ASSERT_TRUE(h.reload());
             h.record_login("frank");
         }},
        {"two logins", [&] {
             h.record_login("alice");
             h.record_login("frank");
         }},
    };
    for (const auto& step : steps) {
        step.act();
        expect_saved(step.what);
    }
    e.step(tolvane::AuthModule::kFoldDelay + 0.1);
    expect_folded("a while after the last change");
    EXPECT_EQ(auth.auth_table().count("bob"), 0u);   // the reload dropped him

    // A refused save leaves the saved accounts as they were; once the account
    // is mended the next save writes it.
    const std::string before = saved_account_bytes(world.path());
    h.set_privileges("frank", PrivSet{"bad:name"});
    EXPECT_NE(auth.last_error().find("Refusing to save"), std::string::npos);
    h.record_login("alice");
    EXPECT_EQ(saved_account_bytes(world.path()), before) << "a later save still refuses the bad account";
    h.set_privileges("frank", PrivSet{"shout"});
    expect_saved("mended");
    e.shutdown();
    expect_folded("after the shutdown");
}

// An operator who edits "auth.txt" and reloads gets the file as edited, even
// over changes the journal held; the dropped ones are named in the log, and
// the next start does not bring them back.
TEST(AccountFileSaves, AReloadOfAnEditedFileWinsOverTheJournal) {
    TempDir world("tolvane-auth");
    const auto file = world.path() / "auth.txt";
    std::ofstream(file, std::ios::binary) << "alice:h1:interact,server:100\n";
    {
        engine::Engine e(bare_engine_options(world.path()));
        ASSERT_TRUE(e.start().ok());
        const tolvane::AuthHandler& h = tolvane::core_of(e.game()).auth->get_auth_handler();
        h.record_login("alice");   // the first save after a read writes the file whole
        h.create_auth("bob", "");   // in the journal only
        h.record_login("alice");
        // The operator takes "server" from alice and reloads.
        std::ofstream(file, std::ios::binary) << "alice:h1:interact:100\n";
        ASSERT_TRUE(h.reload());
        EXPECT_EQ(e.get_player_privs("alice"), PrivSet{"interact"});
        EXPECT_EQ(tolvane::core_of(e.game()).auth->auth_table().count("bob"), 0u);
        bool warned = false;
        for (const auto& [level, line] : e.logger().captured())
            warned |= level == tolvane::LogLevel::warning && line.find("without the later changes to bob") != std::string::npos;
        EXPECT_TRUE(warned);
        EXPECT_FALSE(std::filesystem::exists(world.path() / "auth.txt.journal"));
        e.shutdown();
    }
    engine::Engine again(bare_engine_options(world.path()));
    ASSERT_TRUE(again.start().ok());
    EXPECT_EQ(again.get_player_privs("alice"), PrivSet{"interact"});
    again.shutdown();
}

TEST(AccountsOfTheEngine, AFirstConnectionCreatesTheAccountWithDefaultPrivileges) {
    CommandWorld w({.settings = {{"default_privs", "interact, shout, fly"}}});
    EXPECT_EQ(w.core().auth->auth_table().count("newcomer"), 0u);
    w.w.add_player("newcomer");
    ASSERT_EQ(w.core().auth->auth_table().count("newcomer"), 1u);
    const auto& entry = w.core().auth->auth_table().at("newcomer");
    EXPECT_EQ(entry.password, "");
    EXPECT_EQ(entry.privileges, (PrivSet{"fly", "interact", "shout"}));
    EXPECT_EQ(saved_accounts(w.w.world_dir()).at("newcomer"), entry);
}

TEST(AccountsOfTheEngine, CreativeModeTakesTheCreativeDefaults) {
    CommandWorld w({.settings = {{"creative_mode", "true"}, {"default_privs_creative", "interact, shout, give"}}});
    w.w.add_player("builder");
    EXPECT_EQ(w.stored_privs("builder"), (PrivSet{"give", "interact", "shout"}));
}

TEST(PrivilegeViews, TheSinglePlayerGetsWhatIsMeantForThemAndNothingIsStored) {
    CommandWorld w({.singleplayer = true});
    auto me = w.join("singleplayer", {"interact"});
    const auto& registry = w.core().privileges->registered();
    const PrivSet view = w.host().get_player_privs("singleplayer");
    for (const auto& [name, def] : registry)
        EXPECT_EQ(view.count(name), def.give_to_singleplayer ? 1u : 0u) << name;
    EXPECT_EQ(view.count("privs"), 0u);
    EXPECT_EQ(view.count("server"), 0u);
    EXPECT_EQ(view.count("give"), 1u);
    EXPECT_EQ(w.stored_privs("singleplayer"), PrivSet{"interact"});
    EXPECT_EQ(saved_accounts(w.w.world_dir()).at("singleplayer").privileges, PrivSet{"interact"});
    // The commands see the view: the single player may give, not shut down.
    EXPECT_EQ(w.reply(me, "/giveme default:stone"), "\"default:stone\" added to inventory.");
    EXPECT_EQ(w.reply(me, "/shutdown"), "You don't have permission to run this command (missing privileges: server)");
}

TEST(PrivilegeViews, TheAdministratorHoldsEveryRegisteredPrivilegeInMultiplayerOnly) {
    CommandWorld w;
    w.join("admin", {"shout"});
    const PrivSet view = w.host().get_player_privs("admin");
    for (const auto& [name, def] : w.core().privileges->registered()) EXPECT_EQ(view.count(name), 1u) << name;
    EXPECT_EQ(w.stored_privs("admin"), PrivSet{"shout"});

    CommandWorld single({.singleplayer = true});
    single.join("admin", {"shout"});
    EXPECT_EQ(single.host().get_player_privs("admin").count("server"), 0u);
}

TEST(PrivilegeRegistry, HoldsEveryPrivilegeTheCommandsTestAndTakesPackagePrivileges) {
    tolvane::PackageInfo pkg{"privpkg", {}, {}, [](tolvane::Core& core) {
                                 core.privileges->register_privilege("castle_keeper", {"Can lock the gates", false});
                             }};
    WorldFixture w({.packages = {pkg}, .settings = command_settings()});
    const auto& reg = w.core().privileges->registered();
    for (const char* p : {"shout", "privs", "basic_privs", "interact", "interact_extra", "password", "server",
                          "teleport", "bring", "give", "rollback", "settime", "ban", "kick"}) {
        ASSERT_EQ(reg.count(p), 1u) << p;
        EXPECT_FALSE(reg.at(p).description.empty()) << p;
    }
    ASSERT_EQ(reg.count("castle_keeper"), 1u);
    EXPECT_FALSE(reg.at("castle_keeper").give_to_singleplayer);
    // A privilege name the account file could not hold is a fault of the package.
    for (const char* bad : {"", "a,b", "a:b", "new\nline", "two words"})
        EXPECT_THROW(w.core().privileges->register_privilege(bad, {}), tolvane::RegistrationError) << bad;
}

TEST(PrivilegeRegistry, AnUnregisteredNameCanBeRevokedButNotGranted) {
    CommandWorld w;
    auto admin = w.w.add_player("admin");
    w.join("bob", {"shout", "oldpriv"});
    EXPECT_EQ(w.reply(admin, "/grant bob oldpriv2"), "Unknown privilege: oldpriv2");
    EXPECT_EQ(w.reply(admin, "/revoke bob oldpriv"), "Privileges of bob: shout");
}

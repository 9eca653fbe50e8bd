#pragma once
// A real engine for chat command tests: the base package (so there are items
// to give), a small test package with an entity kind and a non-walkable node,
// cheap password hashing, and "admin" as the administrator's name.
//
//     CommandWorld w;
//     auto bob = w.join("bob", {"interact", "shout"});
//     EXPECT_EQ(w.run(bob, "/privs"), Lines{"Privileges of bob: interact shout"});

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "builtin/game/auth.h"
#include "builtin/game/chatcommands.h"
#include "builtin/game/core.h"
#include "builtin/game/core_game.h"
#include "engine/engine.h"
#include "tests/support/files.h"
#include "tests/support/world_fixture.h"

namespace test {

using Lines = std::vector<std::string>;

// The accounts a restart of the world in `dir` would find: "auth.txt" with
// the journal of the changes since its last whole write.
inline tolvane::AuthTable saved_accounts(const std::filesystem::path& dir) {
    tolvane::AccountFiles files = tolvane::read_account_files((dir / "auth.txt").string());
    EXPECT_TRUE(files.table) << files.error;
    return files.table ? *files.table : tolvane::AuthTable{};
}

// Every byte the world keeps of its accounts: "auth.txt" and its journal.
inline std::string saved_account_bytes(const std::filesystem::path& dir) {
    return read_file(dir / "auth.txt") + read_file(dir / "auth.txt.journal");
}

// Settings every command test starts with; `extra` comes after and wins.
inline std::vector<std::pair<std::string, std::string>> command_settings(
    std::vector<std::pair<std::string, std::string>> extra = {}) {
    std::vector<std::pair<std::string, std::string>> s = {
        {"name", "admin"},
        {"default_privs", "interact, shout"},
        // The lowest Argon2id cost libsodium takes: tests hash many passwords.
        {"password_hash_opslimit", "1"},
        {"password_hash_memlimit", "8192"},
    };
    s.insert(s.end(), extra.begin(), extra.end());
    return s;
}

// An engine on an empty world in `dir` with no packages and the command
// settings, as the account tests start and restart it; `capture_log` keeps
// the log in memory for tests that read it.
inline engine::EngineOptions bare_engine_options(const std::filesystem::path& dir, bool capture_log = true) {
    engine::EngineOptions eo;
    eo.make_game = tolvane::make_core_game;
    eo.world_dir = dir;
    eo.enabled_packages = std::vector<std::string>{};
    eo.settings = command_settings({{"mg_name", "empty"}});
    eo.log_to_stderr = false;
    eo.capture_log = capture_log;
    return eo;
}

// "cmdtest:marker" (an entity kind) and "cmdtest:air_like" (a node one can
// stand in, for free places next to players).
inline tolvane::PackageInfo command_test_package() {
    return {"cmdtest", {}, {}, [](tolvane::Core& core) {
                tolvane::EntityDef marker;
                marker.create = [] { return std::make_unique<tolvane::Entity>(); };
                core.register_entity("cmdtest:marker", marker);
                tolvane::ItemDef open;
                open.walkable = false;
                core.register_node("cmdtest:air_like", open);
            }};
}

struct CommandWorldOptions {
    std::vector<std::pair<std::string, std::string>> settings{};
    bool singleplayer = false;
};

class CommandWorld {
public:
    explicit CommandWorld(CommandWorldOptions o = {})
        : w({.packages = {command_test_package(), "default"},
             .settings = command_settings(o.settings),
             .singleplayer = o.singleplayer}) {}

    WorldFixture w;

    tolvane::Core& core() { return w.core(); }
    tolvane::Host& host() { return w.host(); }
    engine::Engine& engine() { return w.engine(); }

    // Connects `name` and stores exactly `privs` as its privileges.
    tolvane::ObjectRef join(const std::string& name, const tolvane::PrivSet& privs, tolvane::Pos pos = {0, 0, 0}) {
        auto p = w.add_player(name, pos);
        core().auth->set_player_privs(name, privs);
        return p;
    }

    // The chat lines `player` received while running `line`.
    Lines run(const tolvane::ObjectRef& player, const std::string& line) {
        const std::size_t before = w.chat_lines(player).size();
        w.say(player, line);
        const Lines all = w.chat_lines(player);
        return Lines(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end());
    }
    // The one line the caller received (a test failure when it got another count).
    std::string reply(const tolvane::ObjectRef& player, const std::string& line) {
        const Lines got = run(player, line);
        if (got.size() != 1) {
            ADD_FAILURE() << line << ": expected one reply, got " << got.size();
            return got.empty() ? "<no reply>" : got.front();
        }
        return got.front();
    }
    // Lines received by `name` since the call to mark(name).
    void mark(const std::string& name) { marks_[name] = w.chat_lines(name).size(); }
    Lines since_mark(const std::string& name) {
        const Lines all = w.chat_lines(name);
        const std::size_t from = std::min(marks_[name], all.size());
        return Lines(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
    }

    // The stored (not viewed) privileges of an account.
    tolvane::PrivSet stored_privs(const std::string& name) {
        auto it = core().auth->auth_table().find(name);
        return it == core().auth->auth_table().end() ? tolvane::PrivSet{} : it->second.privileges;
    }

private:
    std::map<std::string, std::size_t> marks_;
};

}  // namespace test

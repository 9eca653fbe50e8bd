// A server killed during a burst of new accounts loses none that it had
// acknowledged, and leaves "auth.txt" a whole, valid table; a burst is
// journaled, not written whole once per account.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "builtin/game/core_game.h"
#include "tests/accounts/command_world.h"
#include "tests/support/files.h"

using namespace test;

namespace {

// The child: makes accounts as the host does for new players (create, then
// the login record) and steps the server so the journal is folded into the
// file now and then; after each account the operation returned for, its
// name goes down `acked_fd`.
[[noreturn]] void make_accounts_forever(const std::filesystem::path& dir, int first, int acked_fd) {
    engine::Engine e(bare_engine_options(dir, false));
    if (!e.start().ok()) _exit(3);
    const tolvane::AuthHandler& h = tolvane::core_of(e.game()).auth->get_auth_handler();
    for (int i = first;; ++i) {
        const std::string name = "player " + std::to_string(i);
        h.create_auth(name, "$argon2id$v=19$m=8,t=1,p=1$c2FsdA$aGFzaA");
        h.record_login(name);
        const std::string line = name + "\n";
        if (::write(acked_fd, line.data(), line.size()) < 0) {
            // Nobody listens any more; keep going until killed.
        }
        if (i % 3 == 0) e.step(0.7);   // a fold every few accounts
    }
}

}  // namespace

TEST(AccountFileCrash, KilledDuringABurstKeepsEveryAcknowledgedAccountAndAWholeFile) {
    TempDir world("tolvane-auth-crash");
    std::mt19937 rng(2026);
    std::set<std::string> acked;
    int next = 0;
    for (int kill = 0; kill < 8; ++kill) {
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipe_fds[0]);
            make_accounts_forever(world.path(), next, pipe_fds[1]);
        }
        ::close(pipe_fds[1]);
        // Start-up can be slow on a loaded machine: the kill comes at a random
        // point after the first account.
        pollfd first{pipe_fds[0], POLLIN, 0};
        EXPECT_EQ(::poll(&first, 1, 60000), 1) << "no account within a minute";
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + rng() % 60));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself with " << WEXITSTATUS(status);
        // Every name in the pipe was written after its account was acknowledged.
        std::string names;
        char buf[4096];
        for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) names.append(buf, static_cast<std::size_t>(n));
        ::close(pipe_fds[0]);
        for (std::size_t at = 0, end; (end = names.find('\n', at)) != std::string::npos; at = end + 1) {
            acked.insert(names.substr(at, end - at));
            ++next;
        }
        next += 1;   // the one being made at the kill may or may not be there

        const tolvane::AuthFileParse whole = tolvane::parse_auth_file(read_file(world.path() / "auth.txt"));
        ASSERT_TRUE(whole.table) << "after kill " << kill << ": " << whole.error;
        engine::Engine e(bare_engine_options(world.path(), false));
        ASSERT_TRUE(e.start().ok()) << "after kill " << kill;
        const tolvane::AuthTable& table = tolvane::core_of(e.game()).auth->auth_table();
        for (const std::string& name : acked) {
            ASSERT_EQ(table.count(name), 1u) << name << " went missing after kill " << kill;
            EXPECT_EQ(table.at(name).privileges, (tolvane::PrivSet{"interact", "shout"})) << name;
        }
        // The start folded what the crash left in the journal.
        EXPECT_FALSE(std::filesystem::exists(world.path() / "auth.txt.journal"));
        EXPECT_EQ(*tolvane::parse_auth_file(read_file(world.path() / "auth.txt")).table, table);
        e.shutdown();
    }
    EXPECT_GT(acked.size(), 8u);
}

TEST(AccountFileSaves, ABurstOfNewAccountsIsJournaledNotWrittenWholeEachTime) {
    TempDir world("tolvane-auth");
    engine::Engine e(bare_engine_options(world.path(), false));
    ASSERT_TRUE(e.start().ok());
    const tolvane::AuthHandler& h = tolvane::core_of(e.game()).auth->get_auth_handler();
    h.create_auth("first", "");   // the first save after a read writes the file whole
    const auto file = world.path() / "auth.txt";
    struct stat before{};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    for (int i = 0; i < 50; ++i) {
        h.create_auth("p" + std::to_string(i), "");
        h.record_login("p" + std::to_string(i));
    }
    struct stat after{};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // Each whole write renames a new file into place.
    EXPECT_EQ(after.st_ino, before.st_ino) << "the burst wrote the file whole";
    EXPECT_EQ(saved_accounts(world.path()).size(), 51u);
    e.shutdown();
    EXPECT_EQ(tolvane::parse_auth_file(read_file(file)).table->size(), 51u);
}

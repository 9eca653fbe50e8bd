// The real server program run from its console: lines on standard input are
// the administrator's chat lines, the answers come back on standard output.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/files.h"

namespace {

using test::read_file;
using test::server_binary;
using test::shell_quote;

struct ServerRun {
    int exit_code = -1;
    std::string out, err;
};

class ServerConsole : public ::testing::Test {
protected:
    void SetUp() override {
        world_ = dir_ / "w";
        std::filesystem::create_directories(world_);
        // No network service, an empty map, cheap password hashes.
        std::ofstream(world_ / "tolvane.conf") << "port = 0\nmg_name = empty\npassword_hash_opslimit = 1\n"
                                                  "password_hash_memlimit = 8192\n";
        if (!std::filesystem::exists(server_binary())) GTEST_SKIP() << "no server program at " << server_binary();
    }

    // Feeds `input` to the server's standard input and waits for it to end.
    ServerRun run(const std::string& input) {
        std::ofstream(dir_ / "in.txt", std::ios::binary) << input;
        const std::string cmd = "cd " + shell_quote(dir_.string()) + " && " + shell_quote(server_binary().string()) +
                                " --console --world " + shell_quote(world_.string()) + " < in.txt > out.txt 2> err.txt";
        const int status = std::system(cmd.c_str());
        ServerRun r;
        r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = read_file(dir_ / "out.txt");
        r.err = read_file(dir_ / "err.txt");
        return r;
    }

    // Starts the server with a pty as its terminal, without --console: a
    // session of its own whose controlling terminal the pty is, so the
    // server is in that terminal's foreground. Standard output and error go
    // to out.txt and err.txt. The process id, or -1; `master` is the pty's
    // other end.
    pid_t start_on_terminal(int& master) {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return -1;
        const std::string slave_name = ::ptsname(master);
        const std::string out = (dir_ / "out.txt").string(), err = (dir_ / "err.txt").string();
        const pid_t pid = ::fork();
        if (pid != 0) return pid;
        ::setsid();
        const int slave = ::open(slave_name.c_str(), O_RDWR);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (slave < 0 || o < 0 || e < 0) ::_exit(126);
        ::dup2(slave, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::close(master);
        ::execl(server_binary().c_str(), "tolvane-server", "--world", world_.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }

    test::TempDir temp_{"tolvane-console"};
    const std::filesystem::path dir_ = temp_.path();
    std::filesystem::path world_;
};

}  // namespace

TEST_F(ServerConsole, AnswersCommandsOnStandardOutputAndExitsAtTheEndOfInput) {
    const ServerRun r = run("/help\n/privs\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The console's player is the administrator ("admin" when "name" is not
    // set) and may run every command.
    EXPECT_NE(r.out.find("Available commands: auth_reload ban clearobjects clearpassword deleteblocks die give "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nUse '/help <cmd>' to get more information, or '/help all' to list everything.\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nPrivileges of admin: ban basic_privs bring "), std::string::npos) << r.out;
    // Only chat goes to standard output: no log lines.
    EXPECT_EQ(r.out.find("ACTION"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("action"), std::string::npos) << r.out;
}

TEST_F(ServerConsole, PlainLinesAreChatAndCommandsChangeTheWorldFiles) {
    const ServerRun r = run("hello\n/nosuch\n/set -n motd Hold the gate\n/setpassword bob s3cret pass\n/time 6:00\n/time\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string expected[] = {
        "<admin> hello",
        "Unknown command: /nosuch (see /help)",
        "motd = Hold the gate",
        "Password of player \"bob\" set",
        "Time of day changed.",
        "Current time is 6:00",
    };
    std::size_t at = 0;
    for (const auto& line : expected) {
        const std::size_t found = r.out.find(line + "\n", at);
        EXPECT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << r.out;
        if (found != std::string::npos) at = found + line.size();
    }
    // The set setting is written back when the server stops; the password only as a hash.
    EXPECT_NE(read_file(world_ / "tolvane.conf").find("motd = Hold the gate\n"), std::string::npos);
    const std::string auth = read_file(world_ / "auth.txt");
    EXPECT_NE(auth.find("bob:$argon2id$"), std::string::npos) << auth;
    EXPECT_NE(auth.find("admin::"), std::string::npos) << auth;
    EXPECT_EQ(auth.find("s3cret"), std::string::npos);
    EXPECT_EQ(read_file(world_ / "debug.txt").find("s3cret"), std::string::npos);
}

TEST_F(ServerConsole, ShutdownStopsTheServerBeforeTheInputEnds) {
    const ServerRun r = run("/shutdown\n/privs\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("*** Server shutting down (operator request)."), std::string::npos) << r.out;
}

TEST_F(ServerConsole, ACorruptAccountFileStopsStartUpAndIsLeftAlone) {
    const std::string corrupt = "alice::interact,shout:1450000000\nbob:\n";
    std::ofstream(world_ / "auth.txt", std::ios::binary) << corrupt;
    const ServerRun r = run("/privs\n");
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.err.find("Invalid line in auth.txt: \"bob:\""), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(world_ / "auth.txt"), corrupt);
}

TEST_F(ServerConsole, StatusUptimeIsHowLongThisServerHasRunNotTheWorldsAge) {
    // A world that has already seen a day and more of game time.
    std::ofstream(world_ / "env_meta.txt") << "game_time = 100000.000\ntime_of_day = 0.500000\n";
    const ServerRun r = run("/status\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("# Server: version=tolvane, uptime=0, max_lag="), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(", clients={admin}"), std::string::npos) << r.out;
    // The world's game time goes on from where it was.
    const std::string meta = read_file(world_ / "env_meta.txt");
    EXPECT_EQ(meta.rfind("game_time = 100000.", 0), 0u) << meta;
}

TEST_F(ServerConsole, AnEmptyOrMissingAccountFileInAPlayedWorldStopsStartUpUnlessConfirmed) {
    // A world where admin and bob have accounts and admin has played.
    ASSERT_EQ(run("/setpassword bob s3cret\n").exit_code, 0);
    const std::string accounts = read_file(world_ / "auth.txt");
    ASSERT_NE(accounts.find("bob:"), std::string::npos) << accounts;

    struct Case {
        const char* what;
        bool file_present;
    } cases[] = {{"empty", true}, {"missing", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(world_ / "auth.txt");
        if (c.file_present) std::ofstream(world_ / "auth.txt");
        const ServerRun r = run("/privs\n");
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_NE(r.err.find("auth.txt is empty or missing, but 1 player (admin) played in this world"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("\"accept_empty_account_file = true\""), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(std::filesystem::exists(world_ / "auth.txt"), c.file_present);
        EXPECT_EQ(read_file(world_ / "auth.txt"), "");
    }
    // The operator confirms: the server starts with new accounts.
    std::ofstream(world_ / "tolvane.conf", std::ios::app) << "accept_empty_account_file = true\n";
    const ServerRun r = run("/privs\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("Privileges of admin: "), std::string::npos) << r.out;
}

// A copy that stopped short (a full disk, a broken transfer) ends inside a
// line and has lost the accounts after it; the server writes whole lines only.
TEST_F(ServerConsole, AnAccountFileCutOffMidLineStopsStartUpWhenItLostAPlayersAccount) {
    // admin has played; bob has an account but never played.
    ASSERT_EQ(run("/setpassword bob s3cret\n").exit_code, 0);
    std::string admin_line, bob_line;
    std::istringstream lines(read_file(world_ / "auth.txt"));
    for (std::string line; std::getline(lines, line);) (line.rfind("bob:", 0) == 0 ? bob_line : admin_line) = line;
    ASSERT_FALSE(admin_line.empty());
    ASSERT_FALSE(bob_line.empty());
    // bob's line cut in its privileges: three fields, so it reads as an account.
    const std::string bob_cut = bob_line.substr(0, bob_line.find(":interact") + 6);

    struct Case {
        const char* what;
        std::string file;
        bool accept;
        int exit_code;
        const char* err;   // found on standard error
    } cases[] = {
        {"admin's account lost after the cut", bob_cut, false, 1,
         "auth.txt ends in the middle of a line (\"bob:"},
        {"the operator starts with what is left", bob_cut, true, 0, "Privileges of admin"},
        {"nobody who played is lost: started, with a warning", admin_line + "\n" + bob_cut, false, 0,
         "the file may have been cut off there"},
        {"a whole file", admin_line + "\n" + bob_line + "\n", false, 0, "admin [console] joins game"},
    };
    const std::string conf = read_file(world_ / "tolvane.conf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(world_ / "auth.txt", std::ios::binary | std::ios::trunc) << c.file;
        std::ofstream(world_ / "tolvane.conf", std::ios::trunc)
            << conf << (c.accept ? "accept_empty_account_file = true\n" : "");
        const ServerRun r = run("/privs\n");
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_NE((r.err + r.out).find(c.err), std::string::npos) << r.err << r.out;
        if (c.exit_code != 0) {
            EXPECT_NE(r.err.find("it holds no account for 1 player (admin) who played in this world"),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(read_file(world_ / "auth.txt"), c.file);   // left as it was, for the operator to mend
        }
        // A cut file never takes the place of the last whole one kept.
        if (c.file.back() != '\n') {
            EXPECT_NE(read_file(world_ / "auth.txt.bak"), c.file);
        }
    }
}

// A full disk at the last save: the changes since the last save that worked
// are lost, and the exit status says so to whatever started the server. The
// file size limit stands in for the full disk (writes past it fail).
TEST_F(ServerConsole, AStopThatCannotSaveTheWorldSaysSoAndExitsWithAFailure) {
    std::ofstream(world_ / "tolvane.conf", std::ios::trunc)
        << "port = 0\nmg_name = flat\npassword_hash_opslimit = 1\npassword_hash_memlimit = 8192\n";
    ASSERT_EQ(run("/status\n").exit_code, 0);   // the world exists, its database closed whole
    std::ofstream(dir_ / "in.txt") << "/teleport 1000 0 0\n/teleport 2000 0 0\n/teleport 3000 0 0\n";
    const std::string cmd = "cd " + shell_quote(dir_.string()) + " && trap '' XFSZ && ulimit -f 64 && " +
                            shell_quote(server_binary().string()) + " --console --world " +
                            shell_quote(world_.string()) + " < in.txt > out.txt 2> err.txt";
    const int status = std::system(cmd.c_str());
    const std::string err = read_file(dir_ / "err.txt");
    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_EQ(WEXITSTATUS(status), 1) << err;
    EXPECT_NE(err.find("tolvane-server: the world was not saved whole at shutdown: "), std::string::npos) << err;
    // The database itself stays whole: the next start opens it.
    const ServerRun again = run("/status\n");
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_NE(again.out.find("# Server: version=tolvane"), std::string::npos) << again.out;
}

TEST_F(ServerConsole, TheAccountFileBeforeEachRewriteIsKeptAndNeverReplacedByAnEmptyOne) {
    ASSERT_EQ(run("/setpassword bob s3cret\n").exit_code, 0);
    const std::string with_bob = read_file(world_ / "auth.txt");
    ASSERT_NE(with_bob.find("bob:$argon2id$"), std::string::npos);
    // The next run rewrites the file at the console's login: the one before stays.
    ASSERT_EQ(run("/clearpassword bob\n").exit_code, 0);
    EXPECT_EQ(read_file(world_ / "auth.txt.bak").find("bob:$argon2id$") != std::string::npos, true)
        << read_file(world_ / "auth.txt.bak");
    const std::string kept = read_file(world_ / "auth.txt.bak");
    // The accounts are lost and the operator starts anyway: the kept file is
    // still the last one that held accounts.
    std::ofstream(world_ / "auth.txt", std::ios::trunc);
    std::ofstream(world_ / "tolvane.conf", std::ios::app) << "accept_empty_account_file = true\n";
    ASSERT_EQ(run("/privs\n").exit_code, 0);
    EXPECT_EQ(read_file(world_ / "auth.txt.bak"), kept);
    EXPECT_NE(read_file(world_ / "auth.txt").find("admin::"), std::string::npos);
}

// The server started in a terminal, as `make run` starts it: standard input is
// the terminal it runs in the foreground of, without --console.
TEST_F(ServerConsole, OnATerminalTheServerTakesTheOperatorsCommandsWithoutAnOption) {
    int master = -1;
    const pid_t pid = start_on_terminal(master);
    ASSERT_GE(pid, 0);
    const std::string out = (dir_ / "out.txt").string(), err = (dir_ / "err.txt").string();
    const std::string typed = "/privs\n/shutdown\n";
    ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    // Keep reading the terminal's echo so it never fills up.
    int status = 0;
    bool exited = false;
    for (int waited = 0; waited < 600 && !exited; ++waited) {
        pollfd pfd{master, POLLIN, 0};
        if (::poll(&pfd, 1, 100) > 0) {
            char buf[4096];
            if (::read(master, buf, sizeof buf) <= 0) ::usleep(100000);
        }
        exited = ::waitpid(pid, &status, WNOHANG) == pid;
    }
    if (!exited) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ::close(master);
    ASSERT_TRUE(exited) << "the server did not stop on the typed /shutdown\n" << read_file(err);
    ASSERT_TRUE(WIFEXITED(status)) << read_file(err);
    EXPECT_EQ(WEXITSTATUS(status), 0) << read_file(err);
    EXPECT_NE(read_file(out).find("Privileges of admin: ban basic_privs bring "), std::string::npos)
        << read_file(out) << read_file(err);
    EXPECT_NE(read_file(out).find("*** Server shutting down (operator request)."), std::string::npos);
    EXPECT_NE(read_file(err).find("console: type chat lines and commands"), std::string::npos) << read_file(err);
}

// Closing the terminal (a lost SSH connection, a closed window) hangs it up:
// the server stops as on SIGTERM, saving the world, instead of dying.
TEST_F(ServerConsole, AHungUpTerminalStopsTheServerCleanly) {
    int master = -1;
    const pid_t pid = start_on_terminal(master);
    ASSERT_GE(pid, 0);
    const std::string err = (dir_ / "err.txt").string();
    bool ready = false;
    for (int waited = 0; waited < 600 && !ready; ++waited) {
        pollfd pfd{master, POLLIN, 0};
        if (::poll(&pfd, 1, 100) > 0) {
            char buf[4096];
            (void)::read(master, buf, sizeof buf);
        }
        ready = read_file(err).find("console: type chat lines and commands") != std::string::npos;
    }
    ::close(master);   // the hang-up
    int status = 0;
    bool exited = false;
    for (int waited = 0; waited < 600 && !exited; ++waited) {
        exited = ::waitpid(pid, &status, WNOHANG) == pid;
        if (!exited) ::usleep(100000);
    }
    if (!exited) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ready) << read_file(err);
    ASSERT_TRUE(exited) << read_file(err);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << read_file(err);
    EXPECT_NE(read_file(world_ / "debug.txt").find("Server stopped"), std::string::npos) << read_file(err);
    EXPECT_TRUE(std::filesystem::exists(world_ / "env_meta.txt"));
}

TEST_F(ServerConsole, InputFromAFileIsNoConsoleWithoutTheOption) {
    // Not a terminal: the server reads nothing and runs until it is stopped.
    std::ofstream(dir_ / "in.txt") << "/shutdown\n";
    const std::string cmd = "cd " + shell_quote(dir_.string()) + " && timeout -s INT 3 " +
                            shell_quote(server_binary().string()) + " --world " + shell_quote(world_.string()) +
                            " < in.txt > out.txt 2> err.txt";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    // Stopped by the signal after 3 s (timeout's status is then 124), not by the line.
    EXPECT_EQ(WEXITSTATUS(status), 124) << read_file(dir_ / "err.txt");
    EXPECT_EQ(read_file(dir_ / "out.txt"), "");
}

TEST_F(ServerConsole, AMisspeltPackageInWorldConfIsNamedAsWritten) {
    std::ofstream(world_ / "world.conf") << "game = tolvane_game\nload_package_defualt = false\n";
    const ServerRun r = run("/privs\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("world.conf disables \"defualt\" (load_package_defualt = false), which the game does not "
                         "have: a misspelt package name?"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("enables \"defualt\""), std::string::npos) << r.err;
}

// The real server program run from its console: lines on standard input are
// the administrator's chat lines, the answers come back on standard output.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// build/bin/tolvane-server: beside this test program, or where ctest says.
std::filesystem::path server_binary() {
    if (const char* dir = std::getenv("TOLVANE_BIN_DIR"); dir && *dir) return std::filesystem::path(dir) / "tolvane-server";
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "tolvane-server";
}

std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out.push_back(c);
    }
    return out + "'";
}

struct ServerRun {
    int exit_code = -1;
    std::string out, err;
};

class ServerConsole : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tolvane-console-XXXXXX").string();
        dir_ = ::mkdtemp(tmpl.data());
        world_ = dir_ / "w";
        std::filesystem::create_directories(world_);
        // No network service, an empty map, cheap password hashes.
        std::ofstream(world_ / "tolvane.conf") << "port = 0\nmg_name = empty\npassword_hash_opslimit = 1\n"
                                                  "password_hash_memlimit = 8192\n";
        if (!std::filesystem::exists(server_binary())) GTEST_SKIP() << "no server program at " << server_binary();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Feeds `input` to the server's standard input and waits for it to end.
    ServerRun run(const std::string& input) {
        std::ofstream(dir_ / "in.txt", std::ios::binary) << input;
        const std::string cmd = "cd " + shell_quote(dir_.string()) + " && " + shell_quote(server_binary().string()) +
                                " --console --world " + shell_quote(world_.string()) + " < in.txt > out.txt 2> err.txt";
        const int status = std::system(cmd.c_str());
        ServerRun r;
        r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = read_all(dir_ / "out.txt");
        r.err = read_all(dir_ / "err.txt");
        return r;
    }

    std::filesystem::path dir_, world_;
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
    EXPECT_NE(read_all(world_ / "tolvane.conf").find("motd = Hold the gate\n"), std::string::npos);
    const std::string auth = read_all(world_ / "auth.txt");
    EXPECT_NE(auth.find("bob:$argon2id$"), std::string::npos) << auth;
    EXPECT_NE(auth.find("admin::"), std::string::npos) << auth;
    EXPECT_EQ(auth.find("s3cret"), std::string::npos);
    EXPECT_EQ(read_all(world_ / "debug.txt").find("s3cret"), std::string::npos);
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
    EXPECT_EQ(read_all(world_ / "auth.txt"), corrupt);
}

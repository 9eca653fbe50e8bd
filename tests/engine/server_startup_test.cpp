// The real server program refusing to start: a fault while loading names the
// file and line or the packages on standard error, as a bad option or network
// setting names itself; nothing reaches standard output, the exit status is
// not zero and the settings file is left as it was.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace {

using test::read_file;
using test::server_binary;
using test::shell_quote;

struct StartCase {
    const char* what;
    const char* tolvane_conf;       // written to the world directory; nullptr: no world directory at all
    const char* world_conf;         // written when not null
    const char* options;            // after --world DIR
    int exit_code;
    std::vector<const char*> error_parts;   // each expected on standard error
    bool after_start = false;               // the fault shows only once the world is loaded
};

class ServerStartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(server_binary())) GTEST_SKIP() << "no server program at " << server_binary();
    }
};

TEST_F(ServerStartupTest, FaultsWhileLoadingStopTheServerNamingTheCause) {
    const StartCase cases[] = {
        {"malformed settings line", "port = 0\nmg_name = empty\nthis line is wrong\n", nullptr, "", 1,
         {"tolvane.conf:3:", "malformed line", "this line is wrong"}},
        {"bad key", "port = 0\nbad key = 1\n", nullptr, "", 1, {"tolvane.conf:2:"}},
        {"unknown log level", "port = 0\ndebug_log_level = loud\n", nullptr, "", 1, {"debug_log_level", "loud"}},
        {"unknown map generator", "port = 0\nmg_name = nowhere\n", nullptr, "", 1, {"nowhere", "mg_name"}},
        {"malformed package list", "port = 0\nmg_name = empty\n", "game = tolvane_game\nload_package_default\n", "",
         1, {"world.conf:2:"}},
        {"disabled dependency", "port = 0\nmg_name = empty\n", "game = tolvane_game\nload_package_default = false\n",
         "", 1, {"depends on \"default\"", "not enabled"}},
        {"another game", "port = 0\nmg_name = empty\n", "game = some_other_game\n", "", 1, {"some_other_game"}},
        {"unknown option", "port = 0\n", nullptr, "--frobnicate", 2, {"unknown option \"--frobnicate\"", "Usage:"}},
        {"option without its value", "port = 0\n", nullptr, "--port", 2, {"--port needs a port number", "Usage:"}},
        {"port setting not a number", "port = many\nmg_name = empty\n", nullptr, "", 1,
         {"the setting \"port\" is not a number"}},
        {"network setting out of range", "port = 0\nmg_name = empty\nclient_messages_per_second = 0\n", nullptr, "",
         1, {"\"client_messages_per_second\" must be from 1 to 10000"}},
        {"half of the TLS pair", "port = 0\nmg_name = empty\ntls_certificate = cert.pem\n", nullptr, "", 1,
         {"\"tls_certificate\" and \"tls_private_key\" go together"}},
        {"unusable bind address", "port = 30000\nmg_name = empty\nbind_address = not an address\n", nullptr, "", 1,
         {"cannot listen on not an address port 30000: "}, true},
        // Every value is checked against the table of settings as the file is
        // read: the file, the line, the key and what it takes.
        {"port out of range", "port = 310044\nmg_name = empty\n", nullptr, "", 1,
         {"tolvane.conf:1: the setting \"port\" must be from 0 to 65535, not 310044"}},
        {"step length not a number", "port = 0\nmg_name = empty\ndedicated_server_step = fast\n", nullptr, "", 1,
         {"tolvane.conf:3: the setting \"dedicated_server_step\" is not a number: \"fast\" (expected a number from "
          "0.001 to 10)"}},
        {"flag neither true nor false", "port = 0\ncreative_mode = maybe\n", nullptr, "", 1,
         {"tolvane.conf:2: the setting \"creative_mode\" is not true or false: \"maybe\""}},
        {"save interval that turns saving off", "port = 0\nserver_map_save_interval = 1e9\n", nullptr, "", 1,
         {"tolvane.conf:2: the setting \"server_map_save_interval\" must be from 0.05 to 3600, not 1e9"}},
        {"port with a fraction", "port = 300.5\n", nullptr, "", 1,
         {"tolvane.conf:1: the setting \"port\" is not a whole number: \"300.5\" (expected a whole number from 0 to "
          "65535)"}},
        {"spawn point not a position", "port = 0\nstatic_spawnpoint = 1,2\n", nullptr, "", 1,
         {"tolvane.conf:2: the setting \"static_spawnpoint\" is not a position"}},
        {"connection cap not a number", "port = 0\nmg_name = empty\nmax_connections = lots\n", nullptr, "", 1,
         {"tolvane.conf:3: the setting \"max_connections\" is not a number: \"lots\""}},
        {"log-in deadline out of range", "port = 0\nmg_name = empty\nlogin_timeout = 0\n", nullptr, "", 1,
         {"tolvane.conf:3: the setting \"login_timeout\" must be from 1 to 600, not 0"}},
        {"hash threads with a fraction", "port = 0\npassword_hash_threads = 2.5\n", nullptr, "", 1,
         {"tolvane.conf:2: the setting \"password_hash_threads\" is not a whole number"}},
        {"settings file named but missing", "port = 0\n", nullptr, "--config nowhere.conf", 1,
         {"the settings file nowhere.conf does not exist"}},
        // ... and no world directory is made for it.
        {"settings file named but missing, new world", nullptr, nullptr, "--config nowhere.conf", 1,
         {"the settings file nowhere.conf does not exist"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const test::TempDir temp("tolvane-startup");
        const std::filesystem::path dir = temp.path(), world = dir / "w";
        if (c.tolvane_conf) {
            std::filesystem::create_directories(world);
            std::ofstream(world / "tolvane.conf") << c.tolvane_conf;
        }
        if (c.world_conf) std::ofstream(world / "world.conf") << c.world_conf;

        const std::string cmd = "cd " + shell_quote(dir.string()) + " && timeout 60 " +
                                shell_quote(server_binary().string()) + " --world " + shell_quote(world.string()) +
                                " " + c.options + " < /dev/null > out.txt 2> err.txt";
        const int status = std::system(cmd.c_str());
        const std::string out = read_file(dir / "out.txt"), err = read_file(dir / "err.txt");
        ASSERT_TRUE(WIFEXITED(status)) << err;
        EXPECT_EQ(WEXITSTATUS(status), c.exit_code) << err;
        EXPECT_EQ(out, "");
        for (const char* part : c.error_parts) EXPECT_NE(err.find(part), std::string::npos) << part << " in: " << err;
        if (!c.after_start) {
            EXPECT_EQ(err.find("Server started"), std::string::npos) << err;
        }
        if (c.tolvane_conf) EXPECT_EQ(read_file(world / "tolvane.conf"), c.tolvane_conf);
        else EXPECT_FALSE(std::filesystem::exists(world)) << "a world directory was made";
        if (c.world_conf) {
            EXPECT_EQ(read_file(world / "world.conf"), c.world_conf);
        }
    }
}

}  // namespace

namespace {

struct ServerRun {
    int exit_code = -1;
    std::string err;
};

// The server on `world` with the console reading nothing: it starts, then
// stops at the end of its input.
ServerRun run_server(const std::filesystem::path& dir, const std::filesystem::path& world, const std::string& options) {
    const std::string cmd = "cd " + shell_quote(dir.string()) + " && timeout 60 " +
                            shell_quote(server_binary().string()) + " --world " + shell_quote(world.string()) +
                            " --console " + options + " < /dev/null > out.txt 2> err.txt";
    const int status = std::system(cmd.c_str());
    ServerRun r;
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = read_file(dir / "err.txt");
    return r;
}

}  // namespace

// A fresh operator's mistakes: a mistyped --world makes a new world, which is
// said at once (and only then); a port another program holds is named with
// the way out, and the world is left as it was.
TEST_F(ServerStartupTest, ANewWorldIsNamedAndAPortInUseSaysWhatToDo) {
    const test::TempDir temp("tolvane-startup");
    const std::filesystem::path world = temp.path() / "w";
    std::filesystem::create_directories(world);
    std::ofstream(world / "tolvane.conf") << "port = 0\nmg_name = empty\n";   // settings alone make no world
    ServerRun first = run_server(temp.path(), world, "");
    EXPECT_EQ(first.exit_code, 0) << first.err;
    EXPECT_NE(first.err.find("tolvane-server: a new world in " + world.string() + " (no world was there;"),
              std::string::npos)
        << first.err;
    ServerRun second = run_server(temp.path(), world, "");
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(second.err.find("a new world"), std::string::npos) << second.err;

    // A port held by someone else.
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const unsigned port = ntohs(addr.sin_port);
    const std::string accounts = read_file(world / "auth.txt");
    ASSERT_NE(accounts, "");
    ServerRun busy = run_server(temp.path(), world, "--port " + std::to_string(port));
    ::close(holder);
    EXPECT_EQ(busy.exit_code, 1) << busy.err;
    EXPECT_NE(busy.err.find("tolvane-server: cannot listen on 127.0.0.1 port " + std::to_string(port) + ": "),
              std::string::npos)
        << busy.err;
    EXPECT_NE(busy.err.find("choose another port with --port N or the setting \"port\""), std::string::npos)
        << busy.err;
    EXPECT_EQ(read_file(world / "auth.txt"), accounts);
    EXPECT_TRUE(std::filesystem::exists(world / "world.conf"));
}

// A server with nothing to serve at "/" says so at start, naming the folder
// and the way out, before it sends players to the page.
TEST_F(ServerStartupTest, ABrowserClientMissingFromItsFolderIsSaidAtStart) {
    const test::TempDir temp("tolvane-startup");
    const std::filesystem::path world = temp.path() / "w", client = temp.path() / "client";
    std::filesystem::create_directories(world);
    std::filesystem::create_directories(client);
    // A free port: taken from the system, then let go for the server.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(probe, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const std::string port = std::to_string(ntohs(addr.sin_port));
    ::close(probe);
    std::ofstream(world / "tolvane.conf") << "mg_name = empty\nclient_files = " << client.string() << "\n";

    ServerRun missing = run_server(temp.path(), world, "--port " + port);
    EXPECT_EQ(missing.exit_code, 0) << missing.err;
    EXPECT_NE(missing.err.find("tolvane-server: no browser client in " + client.string() +
                               " (no index.html there): build it with \"make client\", or name its folder with the "
                               "setting \"client_files\""),
              std::string::npos)
        << missing.err;

    std::ofstream(client / "index.html") << "<!doctype html>\n";
    ServerRun built = run_server(temp.path(), world, "--port " + port);
    EXPECT_EQ(built.exit_code, 0) << built.err;
    EXPECT_NE(built.err.find("tolvane-server: play in a browser at http://127.0.0.1:" + port + "/"), std::string::npos)
        << built.err;
    EXPECT_EQ(built.err.find("no browser client"), std::string::npos) << built.err;
}

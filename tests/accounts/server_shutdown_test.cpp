// The real server program stopping while players are connected: on SIGTERM
// and on "/shutdown" each client hears why before its connection closes.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "bot/lib/bot_client.h"
#include "tests/support/files.h"

namespace {

using namespace std::chrono_literals;

// A port nobody listens on now.
std::uint16_t free_port() {
    // The address is zeroed, so the port asked for is 0 and the system picks an unused one.
    // getsockname then reads back which one it was.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// The server program on a world of its own, its console fed through a pipe.
class RunningServer {
public:
    RunningServer() {
        const auto world = temp_.path() / "w";
        std::filesystem::create_directories(world);
        port_ = free_port();
        // The stream is a temporary that closes at the end of this statement, so the whole file is
        // on disk before the server is started. The port written here is the one the bots connect
        // to.
        std::ofstream(world / "tolvane.conf") << "port = " << port_
                                              << "\nmg_name = empty\npassword_hash_opslimit = 1\n"
                                                 "password_hash_memlimit = 8192\n";
        int in[2];
        // On failure pid_ and console_ keep their -1, and the destructor then has nothing to close
        // or kill.
        if (::pipe(in) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::close(in[1]);
            // The server's error output goes to a file that log() reads, so a failed check can
            // print it.
            const std::string log = (temp_.path() / "err.txt").string();
            std::freopen(log.c_str(), "w", stderr);
            std::freopen("/dev/null", "w", stdout);
            // The strings need names because execl receives pointers into them.
            const std::string bin = test::server_binary().string(), dir = world.string();
            ::execl(bin.c_str(), bin.c_str(), "--console", "--world", dir.c_str(), static_cast<char*>(nullptr));
            // Reached only if execl failed. _Exit skips the exit handlers and buffered output that
            // the child copied from the test process.
            std::_Exit(127);
        }
        ::close(in[0]);
        console_ = in[1];
    }
    ~RunningServer() {
        if (console_ >= 0) ::close(console_);
        // Closing the console first gives the server the end of its input; it then has up to 20 s
        // to end by itself. SIGKILL is the last resort, and the wait after it collects the child.
        if (pid_ > 0 && exit_code() == -2) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // A bot logged in as `name`, once the server listens; null if it never does.
    std::unique_ptr<bot::BotClient> join(const std::string& name) {
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < until) {
            // Each attempt uses a new client, so nothing of a failed connection or login carries
            // over into the next one.
            auto b = std::make_unique<bot::BotClient>();
            if (b->connect("127.0.0.1", port_) && b->login(name, "pw")) return b;
            std::this_thread::sleep_for(100ms);
        }
        return nullptr;
    }
    void type(const std::string& line) {
        const std::string text = line + "\n";
        EXPECT_EQ(::write(console_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void signal(int sig) { ::kill(pid_, sig); }
    // The exit status once it ended (waiting up to 20 s); -2 while it runs.
    int exit_code() {
        // A child can be collected only once, so the status is remembered; another waitpid would
        // fail and the loop would run its full 20 s.
        if (exited_ != -2) return exited_;
        for (int i = 0; i < 400; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // A server ended by a signal gives -1, which is neither an exit status nor the -2
                // for still running.
                exited_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return exited_;
            }
            std::this_thread::sleep_for(50ms);
        }
        return -2;
    }
    std::string log() const { return test::read_file(temp_.path() / "err.txt"); }

private:
    // The destructor body runs before the members are destroyed, so the server is gone before its
    // directory is.
    test::TempDir temp_{"tolvane-shutdown"};
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
    int console_ = -1;
    int exited_ = -2;
};

std::string reason_of(const std::optional<bot::Received>& m) {
    // The substitute text makes a missing message readable in the failure output and different
    // from an empty reason.
    return m ? nlohmann::json::parse(m->json).value("reason", "") : "(no disconnect)";
}

}  // namespace

TEST(ServerShutdownTest, SigtermTellsEveryClientWhyBeforeClosing) {
    if (!std::filesystem::exists(test::server_binary())) GTEST_SKIP() << "no server program";
    RunningServer server;
    auto alice = server.join("alice");
    ASSERT_TRUE(alice) << server.log();
    auto bob = server.join("bob");
    ASSERT_TRUE(bob) << server.log();
    server.signal(SIGTERM);
    EXPECT_EQ(reason_of(alice->wait_for("disconnect", 10s)), "Server shutting down");
    EXPECT_EQ(reason_of(bob->wait_for("disconnect", 10s)), "Server shutting down");
    // Status 0 means the server handled SIGTERM and ended by itself; dying from the signal would
    // give -1.
    EXPECT_EQ(server.exit_code(), 0) << server.log();
}

TEST(ServerShutdownTest, ShutdownCommandIsAnnouncedThenEveryClientIsToldWhy) {
    if (!std::filesystem::exists(test::server_binary())) GTEST_SKIP() << "no server program";
    RunningServer server;
    auto alice = server.join("alice");
    ASSERT_TRUE(alice) << server.log();
    // The command is typed at the server's console, so alice needs no privilege for it.
    server.type("/shutdown");
    auto bye = alice->wait_for("disconnect", 10s);
    EXPECT_EQ(reason_of(bye), "Server shutting down");
    // The announcement came first.
    bool announced = false;
    // The loop stops at the disconnect message, so an announcement that came after it would not
    // count.
    for (const auto& m : alice->received()) {
        if (m.type == "disconnect") break;
        announced = announced || (m.type == "chat" && nlohmann::json::parse(m.json).value("text", "") ==
                                                          "*** Server shutting down (operator request).");
    }
    EXPECT_TRUE(announced);
    EXPECT_EQ(server.exit_code(), 0) << server.log();
}

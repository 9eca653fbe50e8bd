// The profiler commands on a real engine: start, stop, the report in
// "profile.txt" (in the server's working directory) and the autostart notice.

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/accounts/command_world.h"

using namespace test;

namespace {

std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the test inside the world directory, where profile.txt lands.
class InWorldDirectory {
public:
    explicit InWorldDirectory(const std::filesystem::path& dir) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~InWorldDirectory() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

}  // namespace

TEST(ProfilerCommands, StartStopAndTheReport) {
    CommandWorld w;
    InWorldDirectory here(w.w.world_dir());
    auto admin = w.w.add_player("admin");
    const std::string hint = "Profiler has not been started. You can start it using " +
                             w.host().colorize("00ffff", "/profiler_start");
    struct Step {
        std::string line;
        Lines reply;
        bool report_after;   // profile.txt exists afterwards
    } steps[] = {
        {"/profiler_stop", {hint}, false},
        {"/profiler_start", {"Profiler is started."}, false},
        {"/profiler_start", {"Profiler is already running."}, false},
        {"/privs", {"Privileges of admin: " + tolvane::privs_to_string(w.host().get_player_privs("admin"), " ")},
         false},
        {"/profiler_stop", {"Profiler is stopped."}, true},
        {"/profiler_stop", {hint}, false},
        {"/profiler_start", {"Profiler is started."}, false},
        {"/profiler_stop", {"Profiler is stopped."}, true},
    };
    int reports = 0;
    for (const auto& s : steps) {
        std::filesystem::remove("profile.txt");
        EXPECT_EQ(w.run(admin, s.line), s.reply) << s.line;
        EXPECT_EQ(std::filesystem::exists("profile.txt"), s.report_after) << s.line;
        if (s.line == "/privs") w.w.step(3);
        if (s.report_after && ++reports == 1) {
            const std::string report = read_all("profile.txt");
            EXPECT_EQ(report.rfind("Profile over ", 0), 0u) << report;
            // The measured command and the server-step hooks, each with its package.
            EXPECT_NE(report.find("/privs"), std::string::npos) << report;
            EXPECT_NE(report.find("globalstep #1"), std::string::npos) << report;
        }
    }
    auto bob = w.join("bob", {"shout"});
    EXPECT_EQ(w.reply(bob, "/profiler_start"),
              "You don't have permission to run this command (missing privileges: server)");
}

TEST(ProfilerCommands, AutostartTellsEveryoneAfterThreeSeconds) {
    CommandWorld w({.settings = {{"profiler_autostart", "true"}}});
    InWorldDirectory here(w.w.world_dir());
    auto admin = w.w.add_player("admin");
    w.mark("admin");
    w.w.step(50, 0.05);   // 2.5 s
    EXPECT_EQ(w.since_mark("admin"), Lines{});
    w.w.step(12, 0.05);   // past 3 s
    const std::string notice = "The profiler was started. If you don't want this, set " +
                               w.host().colorize("61ad6d", "profiler_autostart") + " to false in " +
                               w.host().colorize("61ad6d", "tolvane.conf");
    EXPECT_EQ(w.since_mark("admin"), Lines{notice});
    // Already running: stopping works without a start.
    EXPECT_EQ(w.run(admin, "/profiler_stop"), Lines{"Profiler is stopped."});
    EXPECT_TRUE(std::filesystem::exists("profile.txt"));
}

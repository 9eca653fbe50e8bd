// The profiler commands on a real engine: start, stop, the report in
// "profile.txt" (in the server's working directory) and the autostart notice.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "builtin/profiler.h"
#include "engine/map/block_pos.h"
#include "tests/accounts/command_world.h"
#include "tests/support/files.h"

using namespace test;

namespace {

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

// Busy for about `us` microseconds of wall time (what the profiler's clock counts).
void spin_us(int us) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
    while (std::chrono::steady_clock::now() < until) {
    }
}

// The report's sections: the lines under each "Package {name}:" heading.
std::map<std::string, std::vector<std::string>> report_sections(const std::string& report) {
    std::map<std::string, std::vector<std::string>> out;
    std::istringstream in(report);
    std::string line, current;
    while (std::getline(in, line)) {
        if (line.rfind("Package ", 0) == 0) {
            current = line.substr(8, line.find(':') - 8);
            out[current];
        } else if (!current.empty() && !line.empty()) {
            out[current].push_back(line);
        }
    }
    return out;
}

bool has_line_with(const std::vector<std::string>& lines, const std::string& part) {
    for (const auto& l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

// Two packages whose callbacks take known time: "alpha" a server-step hook
// (which also schedules a timer) and a chat hook; "beta" an active block
// modifier on its own node, a chat command and a server-step hook.
std::vector<test::Package> measured_packages() {
    tolvane::PackageInfo alpha{"alpha", {}, {}, [](tolvane::Core& core) {
        core.register_globalstep([&core](double) {
            spin_us(300);
            core.after(0.0, [] { spin_us(200); });
        });
        core.register_on_chat_message([](const std::string&, const std::string&) {
            spin_us(100);
            return false;
        });
    }};
    tolvane::PackageInfo beta{"beta", {}, {}, [](tolvane::Core& core) {
        tolvane::ItemDef block;
        core.register_node("beta:block", block);
        tolvane::AbmDef abm;
        abm.nodenames = {"beta:block"};
        abm.interval = 0.05;
        abm.chance = 1;
        abm.action = [](tolvane::Pos, const tolvane::Node&, int, int) { spin_us(50); };
        core.register_abm(abm);
        core.register_globalstep([](double) {});
        core.chatcommands->register_chatcommand(
            "beta_work", {"", "works a while", {}, [](const std::string&, const std::string&) {
                              spin_us(400);
                              return tolvane::CommandResult::ok("done");
                          }});
    }};
    return {alpha, beta};
}

// "gamma": an entity kind and a node whose callbacks, run by the engine's
// object step and its node setting, each take a known time. The second node
// is registered by gamma under another package's name.
class BusyEntity : public tolvane::Entity {
public:
    void on_activate(const std::string&, double) override { spin_us(150); }
    void on_step(double) override { spin_us(200); }
    void on_punch(const tolvane::ObjectRef&, double, const tolvane::ToolCapabilities*, tolvane::Pos) override {
        spin_us(250);
    }
    bool handles_punch() const override { return true; }
    void on_rightclick(const tolvane::ObjectRef&) override { spin_us(120); }
    std::string get_staticdata() override {
        spin_us(80);
        return "busy";
    }
};

test::Package engine_run_package() {
    return tolvane::PackageInfo{"gamma", {}, {}, [](tolvane::Core& core) {
        tolvane::EntityDef busy;
        busy.create = [] { return std::make_unique<BusyEntity>(); };
        core.register_entity("gamma:busy", busy);
        tolvane::ItemDef chest;
        chest.on_construct = [](tolvane::Pos) { spin_us(300); };
        chest.on_destruct = [](tolvane::Pos) { spin_us(100); };
        chest.after_destruct = [](tolvane::Pos, const tolvane::Node&) { spin_us(60); };
        core.register_node("gamma:chest", chest);
        tolvane::ItemDef crate;
        crate.on_construct = [](tolvane::Pos) { spin_us(90); };
        core.register_node(":delta:crate", crate);
        tolvane::ItemDef anvil;
        anvil.on_dig = [](tolvane::Pos, const tolvane::Node&, const tolvane::ObjectRef&) { spin_us(110); };
        core.register_node("gamma:anvil", anvil);
        tolvane::ItemDef wand;
        wand.on_use = [](tolvane::ItemStack&, const tolvane::ObjectRef&,
                         const tolvane::PointedThing&) -> std::optional<tolvane::ItemStack> {
            spin_us(70);
            return std::nullopt;
        };
        core.register_craftitem("gamma:wand", wand);
    }};
}

}  // namespace

TEST(ProfilerReport, AttributesEngineRunEntityAndNodeCallbacksToTheirPackage) {
    WorldFixture w({.packages = {engine_run_package()}, .settings = command_settings()});
    InWorldDirectory here(w.world_dir());
    auto admin = w.add_player("admin");
    // Not measured: before the start.
    w.set_node({5, 0, 5}, "gamma:chest");
    w.say(admin, "/profiler_start");
    tolvane::ObjectRef busy = w.host().add_entity({0, 5, 0}, "gamma:busy");
    ASSERT_TRUE(busy);
    constexpr int kSteps = 6;
    w.step(kSteps, 0.05);
    busy->punch(admin, 1.0, tolvane::ToolCapabilities{}, std::nullopt);
    busy->right_click(admin);
    EXPECT_EQ(w.engine().objects().stored_objects_in_block(engine::block_of(busy->get_pos())).size(), 1u);
    w.set_node({3, 0, 3}, "gamma:chest");
    w.set_node({3, 0, 3}, "air");
    w.set_node({4, 0, 4}, "delta:crate");
    w.set_node({0, 0, 1}, "gamma:anvil");
    w.dig(admin, {0, 0, 1});
    w.wield(admin, "gamma:wand");
    w.use(admin, tolvane::PointedThing{});
    w.say(admin, "/profiler_stop");
    ASSERT_TRUE(std::filesystem::exists("profile.txt"));
    const std::string report = read_file("profile.txt");
    const auto sections = report_sections(report);
    ASSERT_TRUE(sections.count("gamma")) << report;
    EXPECT_FALSE(sections.count("delta")) << "registered by gamma\n" << report;

    std::map<std::string, tolvane::Profiler::Figure> gamma;
    for (const auto& f : w.core().profiler->figures())
        if (f.package == "gamma") gamma[f.callback] = f;
    const struct {
        std::string callback;
        std::uint64_t calls;
        std::uint64_t us_each;
    } expected[] = {
        {"entity gamma:busy on_activate", 1, 150},
        {"entity gamma:busy on_step", kSteps, 200},
        {"entity gamma:busy on_punch", 1, 250},
        {"entity gamma:busy on_rightclick", 1, 120},
        {"entity gamma:busy get_staticdata", 1, 80},
        {"node gamma:chest on_construct", 1, 300},
        {"node gamma:chest on_destruct", 1, 100},
        {"node gamma:chest after_destruct", 1, 60},
        {"node delta:crate on_construct", 1, 90},
        {"node gamma:anvil on_dig", 1, 110},
        {"item gamma:wand on_use", 1, 70},
    };
    for (const auto& e : expected) {
        EXPECT_TRUE(has_line_with(sections.at("gamma"), e.callback)) << report;
        auto it = gamma.find(e.callback);
        ASSERT_TRUE(it != gamma.end()) << e.callback << "\n" << report;
        EXPECT_EQ(it->second.calls, e.calls) << e.callback;
        EXPECT_GE(it->second.self_us, e.us_each * e.calls) << e.callback;
    }
    EXPECT_EQ(gamma.size(), std::size(expected)) << report;

    // Stopped, the object step and node setting are no longer counted.
    w.step(2, 0.05);
    w.set_node({3, 0, 3}, "gamma:chest");
    for (const auto& f : w.core().profiler->figures()) {
        if (f.callback == "entity gamma:busy on_step") {
            EXPECT_EQ(f.calls, static_cast<std::uint64_t>(kSteps));
        }
        if (f.callback == "node gamma:chest on_construct") {
            EXPECT_EQ(f.calls, 1u);
        }
    }
}

TEST(ProfilerReport, AttributesEachCallbackToThePackageThatRegisteredIt) {
    WorldFixture w({.packages = measured_packages(), .settings = command_settings()});
    InWorldDirectory here(w.world_dir());
    auto admin = w.add_player("admin");
    w.set_node({1, 0, 1}, "beta:block");
    w.set_node({2, 0, 1}, "beta:block");
    w.say(admin, "/profiler_start");
    constexpr int kSteps = 10;
    w.step(kSteps, 0.05);
    w.say(admin, "hello");
    w.say(admin, "/beta_work");
    w.say(admin, "hello again");
    w.say(admin, "/profiler_stop");
    ASSERT_TRUE(std::filesystem::exists("profile.txt"));
    const std::string report = read_file("profile.txt");
    const auto sections = report_sections(report);
    ASSERT_TRUE(sections.count("alpha")) << report;
    ASSERT_TRUE(sections.count("beta")) << report;
    ASSERT_TRUE(sections.count("(core)")) << report;
    const auto& alpha = sections.at("alpha");
    const auto& beta = sections.at("beta");
    // Each callback under its own package, named by kind, number and place.
    EXPECT_TRUE(has_line_with(alpha, "globalstep #1 (profiler_test.cpp:")) << report;
    EXPECT_TRUE(has_line_with(alpha, "on_chat_message #1 (profiler_test.cpp:")) << report;
    EXPECT_TRUE(has_line_with(alpha, "timer")) << "scheduled from alpha's hook\n" << report;
    EXPECT_TRUE(has_line_with(beta, "abm #1 on beta:block (profiler_test.cpp:")) << report;
    EXPECT_TRUE(has_line_with(beta, "/beta_work")) << report;
    EXPECT_TRUE(has_line_with(beta, "globalstep #1 (")) << "numbered within the package\n" << report;
    EXPECT_FALSE(has_line_with(beta, "on_chat_message")) << report;
    EXPECT_FALSE(has_line_with(alpha, "abm")) << report;
    EXPECT_TRUE(has_line_with(sections.at("(core)"), "on_chat_message #1 (")) << "the dispatcher\n" << report;

    // The figures behind it: calls counted, time from the clock, and the
    // server-step hook's self time leaving out the timers it did not run.
    std::map<std::pair<std::string, std::string>, tolvane::Profiler::Figure> fig;
    for (const auto& f : w.core().profiler->figures()) fig[{f.package, f.callback.substr(0, f.callback.find(" ("))}] = f;
    auto at = [&](const std::string& package, const std::string& callback) {
        auto it = fig.find({package, callback});
        EXPECT_TRUE(it != fig.end()) << package << " " << callback << "\n" << report;
        return it == fig.end() ? tolvane::Profiler::Figure{} : it->second;
    };
    const auto step_hook = at("alpha", "globalstep #1");
    EXPECT_EQ(step_hook.calls, static_cast<std::uint64_t>(kSteps));
    EXPECT_GE(step_hook.self_us, 300u * kSteps);
    const auto timer = at("alpha", "timer");
    EXPECT_GE(timer.calls, static_cast<std::uint64_t>(kSteps - 1));
    EXPECT_GE(timer.self_us, 200u * timer.calls);
    const auto abm = at("beta", "abm #1 on beta:block");
    EXPECT_GE(abm.calls, 2u * (kSteps - 1)) << "both nodes, nearly every step";
    EXPECT_GE(abm.self_us, 50u * abm.calls);
    const auto command = at("beta", "/beta_work");
    EXPECT_EQ(command.calls, 1u);
    EXPECT_GE(command.self_us, 400u);
    // Plain chat lines reach alpha's chat hook; a command line stops at the
    // dispatcher, whose total holds the command's time and whose self time
    // does not.
    const auto chat = at("alpha", "on_chat_message #1");
    EXPECT_EQ(chat.calls, 2u);
    EXPECT_GE(chat.self_us, 100u * chat.calls);
    const auto dispatcher = at("", "on_chat_message #1");
    // What a callback ran is the difference of its total and self times
    // (a microsecond of rounding each); comparing self times with the
    // children's would depend on how loaded the machine is.
    constexpr std::uint64_t kRounding = 2;
    EXPECT_GE(dispatcher.total_us, command.total_us);
    EXPECT_GE(dispatcher.total_us - dispatcher.self_us + kRounding, command.total_us);
    // Timers run inside the core's server-step hook: in its total, not its self time.
    const auto core_step = at("", "globalstep #1");
    EXPECT_GE(core_step.total_us, timer.total_us);
    EXPECT_GE(core_step.total_us - core_step.self_us + kRounding, timer.total_us);

    // Stopped, nothing more is counted.
    w.step(kSteps, 0.05);
    EXPECT_EQ(at("alpha", "globalstep #1").calls, static_cast<std::uint64_t>(kSteps));
}

// Per-package profiling measures from start-up on; its report goes to the log.
TEST(ProfilerReport, PerPackageProfilingMeasuresFromStartUpAndLogsTheReport) {
    {
        WorldFixture w({.packages = measured_packages(), .settings = command_settings()});
        auto admin = w.add_player("admin");
        EXPECT_FALSE(w.core().chatcommands->find("save_mod_profile")) << "only with mod_profiling";
    }
    WorldFixture w({.packages = measured_packages(), .settings = command_settings({{"mod_profiling", "true"}})});
    InWorldDirectory here(w.world_dir());
    auto admin = w.add_player("admin");
    w.step(4, 0.05);
    w.say(admin, "/save_mod_profile");
    EXPECT_TRUE(w.logged(tolvane::LogLevel::action, "[profiler] Package alpha: ")) << "no profiler_start needed";
    EXPECT_TRUE(w.logged(tolvane::LogLevel::action, "globalstep #1 (profiler_test.cpp:"));
    bool four_calls = false;
    for (const auto& f : w.core().profiler->figures())
        if (f.package == "alpha" && f.callback.rfind("globalstep #1", 0) == 0) four_calls = f.calls == 4;
    EXPECT_TRUE(four_calls);
    // The commands still mark a span of their own for profile.txt.
    w.say(admin, "/profiler_start");
    w.step(2, 0.05);
    w.say(admin, "/profiler_stop");
    const auto sections = report_sections(read_file("profile.txt"));
    ASSERT_TRUE(sections.count("alpha"));
    EXPECT_TRUE(has_line_with(sections.at("alpha"), "globalstep #1"));
}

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
            const std::string report = read_file("profile.txt");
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

// tolvane-server: reads its options, starts the engine on a world and runs
// server steps at real time until asked to stop (SIGINT, SIGTERM, a shutdown
// request from the game, or the end of console input).

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

#include "engine/engine.h"
#include "games/tolvane_game/game.h"
#include "server/console.h"
#include "server/options.h"

namespace {

std::atomic<bool> g_stop_signal{false};

void on_signal(int) { g_stop_signal = true; }

void install_signal_handlers() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

int run(const server::Options& opt) {
    engine::EngineOptions eo;
    eo.world_dir = opt.world;
    if (opt.config) eo.config_file = *opt.config;
    eo.singleplayer = opt.singleplayer;
    eo.console = opt.console;
    eo.packages = tolvane::tolvane_game_packages();
    if (opt.port) eo.settings.emplace_back("port", std::to_string(*opt.port));

    engine::Engine engine(std::move(eo));
    std::string console_name;
    if (opt.console) {
        // Standard output carries only the console's chat; printed lines of
        // the game go to standard error instead.
        engine.set_print_sink([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
        engine.set_chat_sink([&console_name](const std::string& to, const std::string& message) {
            if (to != console_name) return;
            std::string text = server::strip_colour_escapes(message);
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        });
    }

    if (engine::Status s = engine.start(); !s.ok()) {
        std::fprintf(stderr, "tolvane-server: cannot start: %s\n", s.message().c_str());
        return 1;
    }

    server::ConsoleReader console;
    if (opt.console) {
        console_name = engine.admin_name().value_or("admin");
        auto joined = engine.connect_player(console_name, "console", true);
        if (!joined.player) {
            std::fprintf(stderr, "tolvane-server: the console player %s could not join: %s\n", console_name.c_str(),
                         joined.refusal.c_str());
            engine.shutdown();
            return 1;
        }
        console.start();
    }

    using clock = std::chrono::steady_clock;
    const auto step = std::chrono::duration<double>(engine.step_length());
    auto last = clock::now();
    auto next = last;
    while (!g_stop_signal && !engine.shutdown_requested()) {
        if (opt.console) {
            for (const auto& line : console.take_lines()) engine.handle_chat_message(console_name, line);
            if (console.finished()) break;
        }
        const auto now = clock::now();
        double dtime = std::chrono::duration<double>(now - last).count();
        last = now;
        engine.step(std::min(dtime, 1.0));   // a stalled machine does not make time jump
        next += std::chrono::duration_cast<clock::duration>(step);
        if (next < clock::now()) next = clock::now();   // behind: do not try to catch up
        std::this_thread::sleep_until(next);
    }
    console.stop();
    if (engine.shutdown_requested() && !engine.shutdown_message().empty())
        engine.log(tolvane::LogLevel::action, "Shutdown requested: " + engine.shutdown_message());
    engine.shutdown();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto opt = server::parse_options(args, error);
    if (!opt) {
        std::fprintf(stderr, "tolvane-server: %s\n\n%s", error.c_str(), server::kUsage);
        return 2;
    }
    if (opt->help) {
        std::fputs(server::kUsage, stdout);
        return 0;
    }
    install_signal_handlers();
    return run(*opt);
}

// tolvane-server: reads its options, starts the engine on a world and runs
// server steps at real time until asked to stop (SIGINT, SIGTERM, SIGHUP, a
// shutdown request from the game, or the end of console input).

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "engine/engine.h"
#include "builtin/game/core_game.h"
#include "engine/net/net_game.h"
#include "engine/net/web_pages.h"
#include "engine/net/ws_server.h"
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
    // A closed terminal (a lost SSH connection) stops the server cleanly too,
    // rather than killing it unsaved; one started under nohup keeps ignoring it.
    struct sigaction hup {};
    if (sigaction(SIGHUP, nullptr, &hup) == 0 && hup.sa_handler != SIG_IGN) sigaction(SIGHUP, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

// The network service's configuration from the settings (the settings table
// has checked each value, and the pairs that go together, when the file was
// read).
tolvane::Result<engine::net::NetConfig> network_config(const engine::Engine& engine) {
    engine::net::NetConfig c;
    const engine::Settings& s = engine.settings();
    // A setting left out keeps `out` as it is.
    auto number = [&](const char* key, double lo, double hi, double& out) -> tolvane::Result<void> {
        auto v = s.get_number(key);
        if (!v) {
            if (s.get(key)) return tolvane::Error(std::string("the setting \"") + key + "\" is not a number");
            return {};
        }
        if (*v < lo || *v > hi)
            return tolvane::Error(std::string("the setting \"") + key + "\" must be from " +
                                  std::to_string(static_cast<long>(lo)) + " to " +
                                  std::to_string(static_cast<long>(hi)));
        out = *v;
        return {};
    };
    // The settings table checked each of these when the file was read (with
    // file and line); the checks here only keep a bad value from the code.
    double port = 30000, max_bytes = 65536, rate = 60;
    double connections = static_cast<double>(c.max_connections);
    double per_address = static_cast<double>(c.max_connections_per_address);
    double control_rate = c.control_frames_per_second;
    if (auto r = number("port", 0, 65535, port); !r) return r.error();
    if (auto r = number("max_message_bytes", 256, 16 << 20, max_bytes); !r) return r.error();
    if (auto r = number("client_messages_per_second", 1, 10000, rate); !r) return r.error();
    if (auto r = number("max_connections", 1, 100000, connections); !r) return r.error();
    if (auto r = number("max_connections_per_address", 1, 100000, per_address); !r) return r.error();
    if (auto r = number("login_timeout", 1, 600, c.login_timeout); !r) return r.error();
    if (auto r = number("client_control_frames_per_second", 1, 1000, control_rate); !r) return r.error();
    double threads = 0;
    if (auto r = number("network_threads", 0, 64, threads); !r) return r.error();
    c.io_threads = threads > 0 ? static_cast<int>(threads) : engine::net::default_network_threads();
    c.max_connections = static_cast<std::size_t>(connections);
    c.max_connections_per_address = static_cast<std::size_t>(per_address);
    c.control_frames_per_second = control_rate;
    c.control_frame_burst = control_rate * 4;
    c.port = static_cast<std::uint16_t>(port);
    c.max_message_bytes = static_cast<std::size_t>(max_bytes);
    c.messages_per_second = rate;
    c.message_burst = rate * 2;
    c.bind_address = s.get("bind_address").value_or("127.0.0.1");
    c.tls_certificate = s.get("tls_certificate").value_or("");
    c.tls_private_key = s.get("tls_private_key").value_or("");
    std::string proxies = s.get("trusted_proxies").value_or("");
    for (std::size_t at = 0; at <= proxies.size();) {
        std::size_t comma = proxies.find(',', at);
        if (comma == std::string::npos) comma = proxies.size();
        std::string a = proxies.substr(at, comma - at);
        a.erase(0, a.find_first_not_of(' '));
        a.erase(a.find_last_not_of(' ') + 1);
        if (!a.empty()) c.trusted_proxies.push_back(a);
        at = comma + 1;
    }
    return c;
}

// The limits of logging in from the settings; the reason when one is unusable.
tolvane::Result<engine::net::NetGameConfig> game_network_config(const engine::Engine& engine) {
    engine::net::NetGameConfig c;
    const engine::Settings& s = engine.settings();
    struct Whole {
        const char* key;
        double lo, hi;
        double value;
    };
    Whole keys[] = {
        {"max_new_accounts_per_minute", 1, 100000, static_cast<double>(c.new_accounts_per_minute)},
        {"max_new_accounts_per_address_per_minute", 1, 100000,
         static_cast<double>(c.new_accounts_per_address_per_minute)},
        {"password_hash_threads", 1, 64, static_cast<double>(c.password_hash_threads)},
    };
    for (Whole& k : keys) {
        auto v = s.get_number(k.key);
        if (!v) {
            if (s.get(k.key)) return tolvane::Error(std::string("the setting \"") + k.key + "\" is not a number");
            continue;
        }
        if (*v < k.lo || *v > k.hi || *v != static_cast<double>(static_cast<long>(*v)))
            return tolvane::Error(std::string("the setting \"") + k.key + "\" must be a whole number from " +
                                  std::to_string(static_cast<long>(k.lo)) + " to " +
                                  std::to_string(static_cast<long>(k.hi)));
        k.value = *v;
    }
    c.new_accounts_per_minute = static_cast<std::size_t>(keys[0].value);
    c.new_accounts_per_address_per_minute = static_cast<std::size_t>(keys[1].value);
    c.password_hash_threads = static_cast<int>(keys[2].value);
    // What clients are sent of the map (checked by the settings table).
    c.block_send_radius = static_cast<int>(s.get_number("view_range").value_or(6));
    c.blocks_per_step = static_cast<int>(s.get_number("blocks_per_step").value_or(16));
    c.blocks_per_step_total = static_cast<int>(s.get_number("blocks_per_step_total").value_or(256));
    c.object_full_rate_range = s.get_number("object_full_rate_range").value_or(24);
    c.client_bytes_per_second = s.get_number("client_bytes_per_second").value_or(1 << 20);
    c.step_workers = static_cast<int>(s.get_number("net_step_workers").value_or(0));   // 0: from the cores
    return c;
}

int run(const server::Options& opt, bool on_terminal) {
    engine::EngineOptions eo;
    eo.make_game = tolvane::make_core_game;
    eo.world_dir = opt.world;
    if (opt.config) eo.config_file = *opt.config;
    eo.singleplayer = opt.singleplayer;
    eo.console = opt.console;
    eo.packages = tolvane::tolvane_game_packages();
    if (opt.port) eo.settings.emplace_back("port", std::to_string(*opt.port));

    // A world directory without its world file is made anew at this start:
    // said once, so a mistyped --world is noticed before anyone plays in it.
    std::error_code ec;
    const bool new_world = !std::filesystem::exists(std::filesystem::path(opt.world) / "world.conf", ec);
    engine::Engine engine(std::move(eo));
    std::string console_name;
    std::unique_ptr<engine::net::WebPages> web;   // outlives the transport that calls it
    std::unique_ptr<engine::net::NetServer> net;
    std::unique_ptr<engine::net::NetGame> net_game;
    if (opt.console) {
        // Standard output carries only the console's chat; printed lines of
        // the game go to standard error instead.
        engine.set_print_sink([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    }
    // Network clients are handed their lines by the engine; only the console's are written here.
    if (opt.console) engine.set_chat_sink([&](const std::string& to, const std::string& message) {
        if (to != console_name) return;
        std::string text = server::strip_colour_escapes(message);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    });

    if (tolvane::Result<void> s = engine.start(); !s.ok()) {
        std::fprintf(stderr, "tolvane-server: cannot start: %s\n", s.error().message.c_str());
        return 1;
    }

    if (new_world)
        std::fprintf(stderr,
                     "tolvane-server: a new world in %s (no world was there; if you meant another, stop the server "
                     "and give its directory with --world DIR)\n",
                     opt.world.c_str());

    const auto net_config = network_config(engine);
    const auto game_net_config = game_network_config(engine);
    for (const tolvane::Error* e : {net_config ? nullptr : &net_config.error(),
                                    game_net_config ? nullptr : &game_net_config.error()}) {
        if (!e) continue;
        std::fprintf(stderr, "tolvane-server: %s\n", e->message.c_str());
        engine.shutdown();
        return 1;
    }
    if (const engine::net::NetConfig& nc = net_config.value(); nc.port != 0) {
        net = std::make_unique<engine::net::NetServer>(nc);
        net_game = std::make_unique<engine::net::NetGame>(engine, *net, game_net_config.value());
        auto pages = engine::net::make_web_pages(engine, TOLVANE_CLIENT_DIR);
        if (!pages) {
            std::fprintf(stderr, "tolvane-server: %s\n", pages.error().message.c_str());
            engine.shutdown();
            return 1;
        }
        web = std::move(pages.value());
        web->set_network(net.get(), net_game.get());
        net->set_http_handler(web->handler());
        if (auto listening = net->start(); !listening) {
            const std::string& why = listening.error().message;
            // The usual cause: another server (or this one, started twice) holds the port.
            const char* hint = why.find("in use") != std::string::npos
                                   ? " (another program, perhaps another server, uses that port: stop it, or choose "
                                     "another port with --port N or the setting \"port\")"
                                   : "";
            std::fprintf(stderr, "tolvane-server: cannot listen on %s port %u: %s%s\n", nc.bind_address.c_str(),
                         static_cast<unsigned>(nc.port), why.c_str(), hint);
            engine.shutdown();
            return 1;
        }
        const std::string host = nc.bind_address == "0.0.0.0" || nc.bind_address == "::" ? "localhost" : nc.bind_address;
        const std::string address = std::string(net->tls() ? "https://" : "http://") + host + ":" +
                                    std::to_string(net->port()) + "/";
        engine.log(tolvane::LogLevel::action, std::string("Listening on ") + (net->tls() ? "wss://" : "ws://") +
                                                  nc.bind_address + ":" + std::to_string(net->port()));
        // A missing client would be seen only by the first player who opens
        // the page: said at start, naming the folder and the way out.
        const std::string client_dir = engine.settings().get("client_files").value_or(TOLVANE_CLIENT_DIR);
        if (!std::filesystem::is_regular_file(std::filesystem::path(client_dir) / "index.html", ec))
            std::fprintf(stderr,
                         "tolvane-server: no browser client in %s (no index.html there): build it with \"make "
                         "client\", or name its folder with the setting \"client_files\" (bots connect all the "
                         "same)\n",
                         client_dir.c_str());
        // The one line a new player needs: where to point the browser.
        std::fprintf(stderr, "tolvane-server: play in a browser at %s (map at %smap)\n", address.c_str(),
                     address.c_str());
        if (!net->tls() && nc.bind_address != "127.0.0.1" && nc.bind_address != "::1" && nc.trusted_proxies.empty())
            std::fprintf(stderr,
                         "tolvane-server: listening beyond this machine without TLS: players on other hosts cannot "
                         "log in (their passwords would cross the network in the clear). Set tls_certificate and "
                         "tls_private_key, or put a TLS proxy in front and name it in trusted_proxies "
                         "(docs/administration.md).\n");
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
        if (on_terminal)
            std::fprintf(stderr,
                         "tolvane-server: console: type chat lines and commands (\"/help\") as %s; \"/shutdown\" "
                         "or Ctrl-D stops the server\n",
                         console_name.c_str());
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
        if (net_game) net_game->receive();
        const auto now = clock::now();
        double dtime = std::chrono::duration<double>(now - last).count();
        last = now;
        engine.step(std::min(dtime, 1.0));   // a stalled machine does not make time jump
        if (net_game) net_game->send_updates();
        if (web) web->after_step(std::chrono::duration<double>(clock::now() - now).count());
        next += std::chrono::duration_cast<clock::duration>(step);
        if (next < clock::now()) next = clock::now();   // behind: do not try to catch up
        std::this_thread::sleep_until(next);
    }
    console.stop();
    std::string reason = "Server shutting down";
    if (engine.shutdown_requested() && !engine.shutdown_message().empty()) {
        engine.log(tolvane::LogLevel::action, "Shutdown requested: " + engine.shutdown_message());
        reason = engine.shutdown_message();
    }
    engine.shutdown();
    // Clients hear why, after what the last step and the shutdown hooks sent them.
    if (net_game) net_game->shutdown(reason);
    net_game.reset();
    if (net) net->stop();
    web.reset();
    // A stop that lost changes is no clean stop: whatever started the server
    // (a service manager, a script) hears it.
    if (const auto& unsaved = engine.shutdown_save_error()) {
        std::fprintf(stderr,
                     "tolvane-server: the world was not saved whole at shutdown: %s (the changes since the last "
                     "save that worked are lost; make room or mend the database before starting again)\n",
                     unsaved->c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const auto opt = server::parse_options(args);
    if (!opt) {
        std::fprintf(stderr, "tolvane-server: %s\n\n%s", opt.error().message.c_str(), server::kUsage);
        return 2;
    }
    if (opt.value().help) {
        std::fputs(server::kUsage, stdout);
        return 0;
    }
    server::Options options = opt.value();
    // An operator who starts the server in a terminal types commands there,
    // as game servers' operators expect. Not for a job in the background
    // (reading would stop it) nor with input from a file or a pipe.
    const bool on_terminal = !options.console && !options.no_console && ::isatty(STDIN_FILENO) == 1 &&
                             ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
    if (on_terminal) options.console = true;
    install_signal_handlers();
    return run(options, on_terminal);
}

// The network's cost to the server: a server step with bots on loopback
// against the same world with the same actions made by players without a
// network, and a block sent to a client against compressing it for storage.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "builtin/game/core_game.h"
#include "bot/lib/bot_client.h"
#include "engine/engine.h"
#include "engine/map/block_convert.h"
#include "engine/net/net_game.h"
#include "engine/net/step_workers.h"
#include "engine/net/ws_server.h"
#include "engine/storage/block_codec.h"
#include "games/tolvane_game/game.h"

namespace {

using Clock = std::chrono::steady_clock;

// CPU time of the calling thread: the game thread's own cost, without the
// time the bots' threads take from it on a busy machine.
double thread_cpu_ns() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e9 + ts.tv_nsec;
}

// User and system processor time, seconds.
struct CpuSplit {
    double user = 0, sys = 0;
    CpuSplit operator-(const CpuSplit& o) const { return {user - o.user, sys - o.sys}; }
};

// The calling thread's.
CpuSplit this_thread_split() {
    rusage r{};
    getrusage(RUSAGE_THREAD, &r);
    return {static_cast<double>(r.ru_utime.tv_sec) + static_cast<double>(r.ru_utime.tv_usec) * 1e-6,
            static_cast<double>(r.ru_stime.tv_sec) + static_cast<double>(r.ru_stime.tv_usec) * 1e-6};
}

// Threads by their names (in clock ticks of the system: a 10 ms grain,
// fine over a run of seconds): the server's network threads, or (others)
// every thread but those, the bots' and the calling one: the engines' own
// (saving, loading, map generation, password hashing) of both worlds.
CpuSplit threads_split(bool others) {
    CpuSplit total;
    const std::string self = std::to_string(static_cast<long>(::gettid()));
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        const bool network = name == engine::net::kNetworkThreadName;
        // The step lanes' threads are the net step's, counted with it.
        if (others ? network || name == "tolvane-bot" || name == engine::net::kStepWorkerThreadName ||
                         task.path().filename() == self
                   : !network)
            continue;
        std::ifstream stat_file(task.path() / "stat");
        std::string line;
        std::getline(stat_file, line);
        // After the name in parentheses: state is field 3, utime 14, stime 15.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int k = 3; k <= 15 && rest >> field; ++k) {
            if (k == 14) utime = std::stod(field);
            if (k == 15) stime = std::stod(field);
        }
        total.user += utime / tick;
        total.sys += stime / tick;
    }
    return total;
}

// The kernel's own cost of a server's traffic on this machine: plain TCP
// sockets on loopback, no framing, no game. Each step the clients write
// their messages, then the measured thread reads what has come in (one read
// a ready socket) and writes each client its frames (one write each, as the
// server writes). On loopback a send also does the
// receiving side's work, as it does for the server's sends, so this is the
// least processor time any server could spend on the same traffic here.
struct LoopbackFloor {
    double cpu_ms = 0, user_ms = 0, sys_ms = 0;   // the measured thread's, per step
    bool ok = false;
};

LoopbackFloor loopback_floor(int clients, int steps, double frames_per_client_step, double bytes_per_frame,
                             double messages_in_per_client_step, double bytes_per_message_in) {
    LoopbackFloor out;
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0) return out;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 1024) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(listener);
        return out;
    }
    std::vector<int> client_fds, server_fds;
    const int one = 1;
    for (int i = 0; i < clients; ++i) {
        const int c = ::socket(AF_INET, SOCK_STREAM, 0);
        if (c < 0 || ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) break;
        const int s = ::accept(listener, nullptr, nullptr);
        if (s < 0) {
            ::close(c);
            break;
        }
        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::fcntl(c, F_SETFL, O_NONBLOCK);
        ::fcntl(s, F_SETFL, O_NONBLOCK);
        client_fds.push_back(c);
        server_fds.push_back(s);
    }
    ::close(listener);
    const auto close_all = [&] {
        for (int fd : client_fds) ::close(fd);
        for (int fd : server_fds) ::close(fd);
    };
    if (static_cast<int>(server_fds.size()) != clients) {
        close_all();
        return out;
    }
    // How many of something falls to client i in step s when it averages
    // `rate` a client and step.
    const auto share = [](double rate, int s) {
        return static_cast<int>(std::floor((s + 1) * rate) - std::floor(s * rate));
    };
    const std::vector<char> frame(static_cast<std::size_t>(std::max(1.0, bytes_per_frame)), 'f');
    const std::vector<char> message(static_cast<std::size_t>(std::max(1.0, bytes_per_message_in)), 'm');
    // A thread a client, as each bot has its own: it sleeps on its socket
    // until something comes, so each of the server's writes wakes one, as it
    // wakes a bot (on loopback that wake-up is the sender's cost).
    std::atomic<int> step_due{-1};
    std::atomic<bool> stop{false};
    std::vector<std::thread> peers;
    peers.reserve(client_fds.size());
    for (int fd : client_fds) {
        peers.emplace_back([&, fd] {
            std::vector<char> sink(1 << 16);
            int done = -1;
            while (!stop.load()) {
                const int due = step_due.load();
                for (int s = done + 1; s <= due; ++s)
                    for (int k = share(messages_in_per_client_step, s); k > 0; --k)
                        if (::write(fd, message.data(), message.size()) < 0) break;
                done = due;
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 1) > 0)
                    while (::read(fd, sink.data(), sink.size()) > 0) {
                    }
            }
        });
    }
    const int ep = ::epoll_create1(0);
    for (int fd : server_fds) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.fd = fd;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, fd, &e);
    }
    std::vector<char> buffer(1 << 16);
    std::vector<epoll_event> ready(static_cast<std::size_t>(clients));
    CpuSplit spent;
    for (int s = 0; s < steps; ++s) {
        step_due.store(s);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));   // as the bots' messages are given time
        const CpuSplit t0 = this_thread_split();
        const int n = ::epoll_wait(ep, ready.data(), clients, 0);
        for (int k = 0; k < n; ++k) {
            const ssize_t got = ::read(ready[static_cast<std::size_t>(k)].data.fd, buffer.data(), buffer.size());
            benchmark::DoNotOptimize(got);
        }
        for (int fd : server_fds)
            for (int k = share(frames_per_client_step, s); k > 0; --k)
                if (::write(fd, frame.data(), frame.size()) < 0) break;
        const CpuSplit t1 = this_thread_split();
        spent.user += t1.user - t0.user;
        spent.sys += t1.sys - t0.sys;
    }
    stop.store(true);
    for (auto& peer : peers) peer.join();
    ::close(ep);
    close_all();
    out.user_ms = spent.user * 1e3 / steps;
    out.sys_ms = spent.sys * 1e3 / steps;
    out.cpu_ms = out.user_ms + out.sys_ms;
    out.ok = true;
    return out;
}

std::unique_ptr<engine::Engine> make_world(const std::filesystem::path& dir) {
    std::filesystem::remove_all(dir);
    engine::EngineOptions o;
    o.make_game = tolvane::make_core_game;
    o.world_dir = dir;
    o.packages = tolvane::tolvane_game_packages();
    o.settings = {{"mg_name", "flat"}, {"password_hash_opslimit", "1"}, {"password_hash_memlimit", "8192"},
                  {"default_privs", "interact, shout"}};
    o.log_to_stderr = false;
    o.random_seed = 3;
    auto e = std::make_unique<engine::Engine>(std::move(o));
    if (!e->start().ok()) return nullptr;
    return e;
}

std::filesystem::path bench_dir(const char* what) {
    return std::filesystem::temp_directory_path() / (std::string("tolvane-bench-") + what + "-" +
                                                     std::to_string(::getpid()));
}

// What player i does in step s: walk a small circle around its own centre,
// chat every 20 steps, and every 20 steps dig a dirt node below its circle
// with the hand: started at one step and finished 16 steps (0.8 s) later, as
// long as the hand takes on dirt, so the network accepts every dig the direct
// players make. Three dirt nodes a player are laid out beforehand.
struct Action {
    tolvane::Pos pos;
    bool chat;
    bool dig_start;
    bool dig;
    tolvane::Pos dig_pos;
};
constexpr int kDigEvery = 20, kDigTakes = 16, kDigNodes = 3;
tolvane::Pos centre_of(int i) { return {static_cast<double>((i % 10) * 6), 0, static_cast<double>((i / 10) * 6)}; }
tolvane::Pos dig_node(int i, int n) { return centre_of(i) + tolvane::Pos{0, -1, static_cast<double>(n % kDigNodes)}; }
Action action_of(int i, int s) {
    const double a = (s % 40) * 0.157;
    const tolvane::Pos centre = centre_of(i);
    Action act;
    act.pos = {centre.x + std::cos(a), 0, centre.z + std::sin(a)};
    act.chat = (s + i) % 20 == 0;
    act.dig_start = (s + i) % kDigEvery == 0;
    act.dig = (s + i) % kDigEvery == kDigTakes && s >= kDigTakes;   // only digs started in the run
    act.dig_pos = dig_node(i, (s + i) / kDigEvery);
    return act;
}

// A world with a server on loopback and logged-in bots, each placed on its
// circle above its dirt nodes; pumped as the server program pumps it.
struct BotWorld {
    std::unique_ptr<engine::Engine> world;
    std::unique_ptr<engine::net::NetServer> server;
    std::unique_ptr<engine::net::NetGame> game;
    std::vector<std::unique_ptr<::bot::BotClient>> bots;
    std::string error;
    std::filesystem::path dir;

    // `step_lanes`: NetGameConfig::step_workers (0: from the cores).
    BotWorld(const std::string& what, int players, int io_threads = 1, int step_lanes = 0)
        : dir(bench_dir(what.c_str())) {
        world = make_world(dir);
        if (!world) {
            error = "world did not start";
            return;
        }
        engine::net::NetConfig config;
        config.port = 0;
        config.messages_per_second = 1000;
        config.message_burst = 2000;
        config.max_connections = static_cast<std::size_t>(players) + 16;
        config.io_threads = io_threads;
        server = std::make_unique<engine::net::NetServer>(config);
        if (auto started = server->start(); !started) {
            error = started.error().message;
            return;
        }
        engine::net::NetGameConfig game_config;
        game_config.new_accounts_per_minute = 100000;   // every bot is new, all from loopback
        game_config.max_pending_logins = static_cast<std::size_t>(players) + 16;   // all log in at once
        game_config.step_workers = step_lanes;
        game = std::make_unique<engine::net::NetGame>(*world, *server, game_config);
        for (int i = 0; i < players; ++i) {
            auto bot = std::make_unique<::bot::BotClient>();
            if (auto connected = bot->connect("127.0.0.1", server->port()); !connected) {
                error = connected.error().message;
                return;
            }
            bot->send_raw(R"({"t":"login","name":"bot)" + std::to_string(i) + R"(","password":"pw","version":1})");
            bots.push_back(std::move(bot));
        }
        if (!pump_until_players(static_cast<std::size_t>(players))) {
            error = "bots did not log in";
            return;
        }
        for (int i = 0; i < players; ++i) place_player(*world, i);
    }
    ~BotWorld() {
        bots.clear();
        if (server) server->stop();
        if (world) world->shutdown();
        game.reset();
        world.reset();
        std::filesystem::remove_all(dir);
    }
    bool pump_until_players(std::size_t players) {
        const auto deadline = Clock::now() + std::chrono::seconds(120);
        while (game->client_count() < players || world->get_players().size() < players) {
            game->receive();
            game->send_updates();
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    static void place_player(engine::Engine& w, int i) {
        // Every player starts on its circle (so its first step is a short
        // walk the network accepts) above its dirt nodes.
        if (auto p = w.get_player_by_name("bot" + std::to_string(i))) p->set_pos(action_of(i, 0).pos);
        for (int n = 0; n < kDigNodes; ++n) w.set_node(dig_node(i, n), tolvane::Node{"default:dirt", 0, 0});
    }
    // The bots' part of step s.
    void act(int s) {
        for (int i = 0; i < static_cast<int>(bots.size()); ++i) {
            const Action a = action_of(i, s);
            auto& bot = *bots[i];
            bot.move(a.pos.x, a.pos.y, a.pos.z);
            if (a.chat) bot.chat("step " + std::to_string(s));
            const int dx = static_cast<int>(a.dig_pos.x), dz = static_cast<int>(a.dig_pos.z);
            if (a.dig_start) bot.dig_start(dx, -1, dz);
            if (a.dig) bot.dig(dx, -1, dz);
            if (s % 16 == 0) bot.clear_received();
        }
    }
};

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

// The server's side of 100 bots against the same actions made directly.
// Both of the server's threads are counted: the game thread's step (receive,
// step, send) and the network thread, which reads, decodes, joins and writes
// every message. The run is long enough for a steady state: the warm-up
// fills every player's chat history (5 lines a step reach every player; the
// history keeps 1,000) and sends the blocks around every player.
void BM_StepWith100BotsVsDirectPlayers(benchmark::State& state) {
    const int players = static_cast<int>(state.range(0));
    const int steps = static_cast<int>(state.range(1));
    const int warmup = static_cast<int>(state.range(2));
    const int io_threads = static_cast<int>(state.range(3));
    const int step_lanes = static_cast<int>(state.range(4));
    const double step_length = 0.05;

    BotWorld net("net-" + std::to_string(players), players, io_threads, step_lanes);
    if (!net.error.empty()) {
        state.SkipWithError(net.error.c_str());
        return;
    }
    auto direct_world = make_world(bench_dir("direct"));
    if (!direct_world) {
        state.SkipWithError("world did not start");
        return;
    }
    engine::Engine* const net_world = net.world.get();
    engine::net::NetGame& game = *net.game;
    for (int i = 0; i < players; ++i) direct_world->connect_player("bot" + std::to_string(i));
    for (int i = 0; i < players; ++i) BotWorld::place_player(*direct_world, i);

    double net_ns = 0, direct_ns = 0, net_cpu_ns = 0, direct_cpu_ns = 0;
    double receive_cpu_ns = 0, send_cpu_ns = 0;   // the network's two halves of the net step
    double lanes_s = 0;   // the step lanes' threads: part of the net step's processor time
    long shared_steps = 0;
    double network_thread_s = 0, waiting_at_start = 0, waiting_at_end = 0, messages_out = 0, messages_in = 0,
           frames_out = 0, bytes_out = 0, bytes_in = 0;
    std::vector<double> net_steps_ns;
    CpuSplit game_split, network_split;   // user and system time, the net step's and the network threads'
    CpuSplit others_split;                // the engines' other threads, both worlds together
    long measured = 0;
    for (auto _ : state) {
        for (int s = 0; s < warmup + steps; ++s) {
            if (s == warmup) {
                network_thread_s = -net.server->network_cpu_seconds();
                lanes_s = -game.step_workers_cpu_seconds();
                messages_out = -static_cast<double>(net.server->traffic().messages_out);
                frames_out = -static_cast<double>(net.server->traffic().frames_out);
                messages_in = -static_cast<double>(net.server->traffic().messages_in);
                bytes_out = -static_cast<double>(net.server->traffic().bytes_out);
                bytes_in = -static_cast<double>(net.server->traffic().bytes_in);
                waiting_at_start = static_cast<double>(game.blocks_waiting());
                network_split = CpuSplit{} - threads_split(false);
                others_split = CpuSplit{} - threads_split(true);
            }
            net.act(s);
            // Let the messages cross loopback before the step takes them.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const CpuSplit g0 = this_thread_split();
            const auto t0 = Clock::now();
            const double c0 = thread_cpu_ns();
            game.receive();
            const double cr = thread_cpu_ns();
            net_world->step(step_length);
            const double cs = thread_cpu_ns();
            game.send_updates();
            const auto t1 = Clock::now();
            if (s >= warmup && game.last_step_shared()) ++shared_steps;
            const double c1 = thread_cpu_ns();
            const CpuSplit g1 = this_thread_split();

            for (int i = 0; i < players; ++i) {
                const Action a = action_of(i, s);
                const std::string name = "bot" + std::to_string(i);
                if (auto p = direct_world->get_player_by_name(name)) p->set_pos(a.pos);
                if (a.chat) direct_world->handle_chat_message(name, "step " + std::to_string(s));
                if (a.dig) direct_world->player_dig(name, a.dig_pos);   // started 16 steps ago, as the bot's
            }
            direct_world->step(step_length);
            const auto t2 = Clock::now();
            const double c2 = thread_cpu_ns();
            if (s < warmup) continue;
            net_cpu_ns += c1 - c0;
            game_split.user += g1.user - g0.user;
            game_split.sys += g1.sys - g0.sys;
            receive_cpu_ns += cr - c0;
            send_cpu_ns += c1 - cs;
            direct_cpu_ns += c2 - c1;
            const double n = std::chrono::duration<double, std::nano>(t1 - t0).count();
            net_ns += n;
            net_steps_ns.push_back(n);
            direct_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
            ++measured;
        }
        // The network thread's share: what it did while the measured steps
        // ran, the writes of the last step included.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        network_thread_s += net.server->network_cpu_seconds();
        lanes_s += game.step_workers_cpu_seconds();
        const CpuSplit end = threads_split(false), others_end = threads_split(true);
        network_split.user += end.user;
        network_split.sys += end.sys;
        others_split.user += others_end.user;
        others_split.sys += others_end.sys;
        messages_out += static_cast<double>(net.server->traffic().messages_out);
        frames_out += static_cast<double>(net.server->traffic().frames_out);
        messages_in += static_cast<double>(net.server->traffic().messages_in);
        bytes_out += static_cast<double>(net.server->traffic().bytes_out);
        bytes_in += static_cast<double>(net.server->traffic().bytes_in);
        waiting_at_end = static_cast<double>(game.blocks_waiting());
    }
    // The same work on both sides: as many nodes dug, players in the same places.
    double dug_net = 0, dug_direct = 0, apart = 0;
    for (int i = 0; i < players; ++i) {
        for (int n = 0; n < kDigNodes; ++n) {
            dug_net += net_world->get_node(dig_node(i, n)).name == "air";
            dug_direct += direct_world->get_node(dig_node(i, n)).name == "air";
        }
        const std::string name = "bot" + std::to_string(i);
        auto a = net_world->get_player_by_name(name), b = direct_world->get_player_by_name(name);
        if (a && b) apart = std::max(apart, (a->get_pos() - b->get_pos()).length());
    }
    const double network_thread_ns = network_thread_s * 1e9;
    // The step's updates made on other lanes count as the game thread's work.
    net_cpu_ns += lanes_s * 1e9;
    state.counters["step_lanes"] = game.step_lanes();
    state.counters["shared_steps"] = shared_steps / static_cast<double>(measured);   // share of the steps on several lanes
    state.counters["step_lanes_threads_cpu_ms"] = lanes_s * 1e3 / static_cast<double>(measured);
    // The same traffic over plain loopback sockets: the part of the network's
    // cost that is the kernel's, whatever the server does.
    const double client_steps = static_cast<double>(measured) * players;
    const LoopbackFloor floor =
        loopback_floor(players, static_cast<int>(std::max<long>(measured, 100)), frames_out / client_steps,
                       frames_out > 0 ? bytes_out / frames_out : 1, messages_in / client_steps,
                       messages_in > 0 ? bytes_in / messages_in : 1);
    state.counters["dug_net"] = dug_net;
    state.counters["dug_direct"] = dug_direct;
    state.counters["players_apart_nodes"] = apart;
    state.counters["blocks_waiting_at_start"] = waiting_at_start;   // 0: every view settled before measuring
    state.counters["blocks_waiting_at_end"] = waiting_at_end;
    state.counters["net_step_ms"] = net_ns / measured / 1e6;
    state.counters["direct_step_ms"] = direct_ns / measured / 1e6;
    state.counters["ratio_vs_direct"] = net_ns / direct_ns;
    // The game thread alone (the figure reported before both threads were counted).
    state.counters["cpu_ratio_vs_direct"] = net_cpu_ns / direct_cpu_ns;
    // Both of the server's threads against the direct players' one.
    state.counters["cpu_both_threads_ratio_vs_direct"] = (net_cpu_ns + network_thread_ns) / direct_cpu_ns;
    state.counters["net_step_cpu_ms"] = net_cpu_ns / measured / 1e6;
    state.counters["network_thread_cpu_ms"] = network_thread_ns / measured / 1e6;
    state.counters["direct_step_cpu_ms"] = direct_cpu_ns / measured / 1e6;
    // Where the processor time goes: the program's own work or the kernel's
    // (system calls; on loopback a send also does the receiving side's work).
    state.counters["network_user_ms"] = network_split.user * 1e3 / measured;
    state.counters["network_sys_ms"] = network_split.sys * 1e3 / measured;
    state.counters["net_step_user_ms"] = game_split.user * 1e3 / measured;
    state.counters["net_step_sys_ms"] = game_split.sys * 1e3 / measured;
    // The least the same traffic costs on this machine (plain sockets, one
    // write a frame and one read a ready socket), and the ratio a server would
    // show that added only that to the direct players' step: a target under
    // it cannot be met here by one write a client and step.
    if (floor.ok) {
        state.counters["loopback_floor_cpu_ms"] = floor.cpu_ms;
        state.counters["loopback_floor_sys_ms"] = floor.sys_ms;
        state.counters["floor_ratio_vs_direct"] =
            (direct_cpu_ns / measured / 1e6 + floor.cpu_ms) / (direct_cpu_ns / measured / 1e6);
    }
    // Counted in neither figure: near 0 when both worlds only step.
    state.counters["other_engine_threads_cpu_ms"] = (others_split.user + others_split.sys) * 1e3 / measured;
    // Every message is a write of its own (and every one read a read): the
    // network thread's cost per message.
    state.counters["messages_out_per_client_step"] = messages_out / measured / players;
    // WebSocket messages written: each carries the messages waiting at once.
    state.counters["frames_out_per_client_step"] = frames_out / measured / players;
    state.counters["messages_in_per_client_step"] = messages_in / measured / players;
    state.counters["bytes_out_per_client_step"] = bytes_out / measured / players;
    state.counters["network_thread_us_per_message"] = network_thread_ns / 1e3 / (messages_out + messages_in);
    state.counters["receive_cpu_ms"] = receive_cpu_ns / measured / 1e6;
    state.counters["send_cpu_ms"] = send_cpu_ns / measured / 1e6;
    state.counters["step_share_of_length"] = net_ns / measured / 1e9 / step_length;
    state.counters["p95_step_share"] = percentile(net_steps_ns, 0.95) / 1e9 / step_length;
    state.counters["worst_step_share"] = percentile(net_steps_ns, 1.0) / 1e9 / step_length;
    direct_world->shutdown();
    std::filesystem::remove_all(bench_dir("direct"));
}
// The last arguments: network threads (one, as before they were several, and
// four), and the lanes of the step's updates (1: the game thread alone, as
// before there were several; 4: four every step, their threads' processor
// time counted with the game thread's; 0: as the server chooses, from the
// cores and only in steps where the work is worth sharing).
BENCHMARK(BM_StepWith100BotsVsDirectPlayers)
    ->Args({bench::size(100, 20), bench::size(200, 10), bench::size(240, 10), 1, 1})
    ->Args({bench::size(100, 20), bench::size(200, 10), bench::size(240, 10), 4, 1})
    ->Args({bench::size(100, 20), bench::size(200, 10), bench::size(240, 10), 4, 4})
    ->Args({bench::size(100, 20), bench::size(200, 10), bench::size(240, 10), 4, 0})
    // The short run reported before (40 steps after 20): views not settled,
    // chat histories far from full; kept to compare with the earlier figures.
    ->Args({bench::size(100, 20), bench::size(40, 10), bench::size(20, 10), 1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The load test (N bots walking, digging, placing and chatting against the
// server in real time) runs the server and the bots in separate processes:
// tools/load-test.sh with bot/load_main.cpp (docs/performance.md, "Load test").

// A generated block with some variety: terrain layers and scattered ores.
void fill_block(engine::ItemRegistry& ids, engine::MapBlock& block) {
    const engine::content_t kinds[] = {ids.id_of("default:stone"), ids.id_of("default:dirt"),
                                       ids.id_of("default:stone_with_coal"), ids.id_of("default:gravel")};
    std::mt19937 rng(11);
    for (int i = 0; i < 4096; ++i) {
        const int y = (i / 16) % 16;
        engine::content_t c = y < 12 ? kinds[0] : y < 15 ? kinds[1] : engine::CONTENT_AIR;
        if (c == kinds[0] && rng() % 20 == 0) c = kinds[2 + rng() % 2];
        block.set(i, engine::MapNode{c, static_cast<std::uint8_t>(y == 15 ? 15 : 0), 0});
    }
}

void BM_BlockSendVsStorageCompression(benchmark::State& state) {
    engine::ItemRegistry ids;
    engine::MapBlock block(engine::BlockPos{1, -1, 2});
    fill_block(ids, block);
    double send_ns = 0, store_ns = 0;
    std::size_t send_bytes = 0, store_bytes = 0;
    long n = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::string message = engine::net::encode_block_message(ids, block);
        const auto t1 = Clock::now();
        std::string blob = engine::storage::encode_block(engine::block_to_data(block, ids));
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(message);
        benchmark::DoNotOptimize(blob);
        send_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        store_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
        send_bytes = message.size();
        store_bytes = blob.size();
        ++n;
    }
    state.counters["send_us"] = send_ns / n / 1e3;
    state.counters["store_us"] = store_ns / n / 1e3;
    state.counters["ratio_vs_storage"] = send_ns / store_ns;
    state.counters["message_bytes"] = static_cast<double>(send_bytes);
    state.counters["blob_bytes"] = static_cast<double>(store_bytes);
}
BENCHMARK(BM_BlockSendVsStorageCompression);

}  // namespace

// The network's cost to the server: a server step with bots on loopback
// against the same world with the same actions made by players without a
// network, and a block sent to a client against compressing it for storage.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "builtin/game/core_game.h"
#include "bot/lib/bot_client.h"
#include "engine/engine.h"
#include "engine/map/block_convert.h"
#include "engine/net/net_game.h"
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

void BM_StepWith100BotsVsDirectPlayers(benchmark::State& state) {
    const int players = static_cast<int>(state.range(0));
    const int steps = static_cast<int>(state.range(1));
    const double step_length = 0.05;

    // With the network: bots on loopback, the server pumped as the server program does.
    auto net_world = make_world(bench_dir("net"));
    auto direct_world = make_world(bench_dir("direct"));
    if (!net_world || !direct_world) {
        state.SkipWithError("world did not start");
        return;
    }
    engine::net::NetConfig config;
    config.port = 0;
    config.messages_per_second = 1000;
    config.message_burst = 2000;
    engine::net::NetServer server(config);
    if (auto started = server.start(); !started) {
        state.SkipWithError(started.error().message.c_str());
        return;
    }
    engine::net::NetGameConfig game_config;
    game_config.new_accounts_per_minute = 1000;   // every bot is new, all from loopback
    engine::net::NetGame game(*net_world, server, game_config);
    net_world->set_chat_sink([&](const std::string& to, const std::string& m) { game.deliver_chat(to, m); });
    std::vector<std::unique_ptr<::bot::BotClient>> bots;
    for (int i = 0; i < players; ++i) {
        auto bot = std::make_unique<::bot::BotClient>();
        if (auto connected = bot->connect("127.0.0.1", server.port()); !connected) {
            state.SkipWithError(connected.error().message.c_str());
            return;
        }
        bot->send_raw(R"({"t":"login","name":"bot)" + std::to_string(i) + R"(","password":"pw","version":1})");
        bots.push_back(std::move(bot));
    }
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (game.client_count() < static_cast<std::size_t>(players) ||
           net_world->get_players().size() < static_cast<std::size_t>(players)) {
        game.receive();
        game.send_updates();
        if (Clock::now() > deadline) {
            state.SkipWithError("bots did not log in");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < players; ++i) direct_world->connect_player("bot" + std::to_string(i));
    // Both worlds alike: every player starts on its circle (so its first
    // step is a short walk the network accepts) above its dirt nodes.
    for (engine::Engine* w : {net_world.get(), direct_world.get()})
        for (int i = 0; i < players; ++i) {
            if (auto p = w->get_player_by_name("bot" + std::to_string(i))) p->set_pos(action_of(i, 0).pos);
            for (int n = 0; n < kDigNodes; ++n) w->set_node(dig_node(i, n), tolvane::Node{"default:dirt", 0, 0});
        }

    double net_ns = 0, direct_ns = 0, worst_net_step_ns = 0, net_cpu_ns = 0, direct_cpu_ns = 0;
    double receive_cpu_ns = 0, send_cpu_ns = 0;   // the network's two halves of the net step
    long measured = 0;
    const int warmup = steps / 2;   // the first blocks around each player go out here
    for (auto _ : state) {
        for (int s = 0; s < warmup + steps; ++s) {
            for (int i = 0; i < players; ++i) {
                const Action a = action_of(i, s);
                auto& bot = *bots[i];
                bot.move(a.pos.x, a.pos.y, a.pos.z);
                if (a.chat) bot.chat("step " + std::to_string(s));
                const int dx = static_cast<int>(a.dig_pos.x), dz = static_cast<int>(a.dig_pos.z);
                if (a.dig_start) bot.dig_start(dx, -1, dz);
                if (a.dig) bot.dig(dx, -1, dz);
                if (s % 16 == 0) bot.clear_received();
            }
            // Let the messages cross loopback before the step takes them.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const auto t0 = Clock::now();
            const double c0 = thread_cpu_ns();
            game.receive();
            const double cr = thread_cpu_ns();
            net_world->step(step_length);
            const double cs = thread_cpu_ns();
            game.send_updates();
            const auto t1 = Clock::now();
            const double c1 = thread_cpu_ns();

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
            receive_cpu_ns += cr - c0;
            send_cpu_ns += c1 - cs;
            direct_cpu_ns += c2 - c1;
            const double n = std::chrono::duration<double, std::nano>(t1 - t0).count();
            net_ns += n;
            worst_net_step_ns = std::max(worst_net_step_ns, n);
            direct_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
            ++measured;
        }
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
    state.counters["dug_net"] = dug_net;
    state.counters["dug_direct"] = dug_direct;
    state.counters["players_apart_nodes"] = apart;
    state.counters["net_step_ms"] = net_ns / measured / 1e6;
    state.counters["direct_step_ms"] = direct_ns / measured / 1e6;
    state.counters["ratio_vs_direct"] = net_ns / direct_ns;
    state.counters["cpu_ratio_vs_direct"] = net_cpu_ns / direct_cpu_ns;
    state.counters["net_step_cpu_ms"] = net_cpu_ns / measured / 1e6;
    state.counters["receive_cpu_ms"] = receive_cpu_ns / measured / 1e6;
    state.counters["send_cpu_ms"] = send_cpu_ns / measured / 1e6;
    state.counters["step_share_of_length"] = net_ns / measured / 1e9 / step_length;
    state.counters["worst_step_share"] = worst_net_step_ns / 1e9 / step_length;
    bots.clear();
    server.stop();
    net_world->shutdown();
    direct_world->shutdown();
    std::filesystem::remove_all(bench_dir("net"));
    std::filesystem::remove_all(bench_dir("direct"));
}
BENCHMARK(BM_StepWith100BotsVsDirectPlayers)->Args({bench::size(100, 20), 40})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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

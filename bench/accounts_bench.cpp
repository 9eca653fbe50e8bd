// Accounts and chat commands beside baselines measured in the same run:
// - a login with 10,000 accounts, which rewrites the whole "auth.txt" (safely:
//   temporary file, flush to disk, rename), against writing the same bytes
//   with the same safety steps;
// - a burst of 100 new accounts with 10,000 accounts in the file (each made
//   and its login recorded, as for a new player, then the journal folded into
//   the file as it is two seconds later) against what the same burst cost when
//   every change rewrote the whole file safely: two rewrites per account;
// - a chat line through the dispatcher (parse, look-up, privilege test,
//   call, reply) to a trivial command, against the command's own work (its
//   operation and the delivery of its reply).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "builtin/game/core_game.h"
#include "builtin/game/auth.h"
#include "builtin/game/chatcommands.h"
#include "builtin/game/core.h"
#include "engine/engine.h"

namespace {

using Clock = std::chrono::steady_clock;

double ns_since(Clock::time_point t0) { return std::chrono::duration<double, std::nano>(Clock::now() - t0).count(); }

// An engine without packages on a fresh world whose auth.txt holds `accounts` accounts.
struct AccountWorld {
    std::filesystem::path dir;
    std::unique_ptr<engine::Engine> engine;

    explicit AccountWorld(long accounts) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tolvane-bench-auth-XXXXXX").string();
        dir = ::mkdtemp(tmpl.data());
        std::ofstream file(dir / "auth.txt", std::ios::binary);
        for (long i = 0; i < accounts; ++i)
            file << "player_" << i << ":$argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHRzYWx0$aGFzaGhhc2hoYXNoaGFzaGhhc2g"
                 << ":interact,shout,fly:" << 1450000000 + i << "\n";
        file.close();
        engine::EngineOptions eo;
        eo.make_game = tolvane::make_core_game;
        eo.world_dir = dir;
        eo.enabled_packages = std::vector<std::string>{};
        eo.settings = {{"mg_name", "empty"}, {"port", "0"}, {"debug_log_level", "error"}};
        eo.log_to_stderr = false;
        engine = std::make_unique<engine::Engine>(std::move(eo));
        engine->set_print_sink([](const std::string&) {});
        if (tolvane::Result<void> s = engine->start(); !s.ok()) throw std::runtime_error(s.error().message);
    }
    ~AccountWorld() {
        engine->shutdown();
        engine.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    tolvane::Core& core() { return tolvane::core_of(engine->game()); }
};

std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void BM_LoginRewritesAccountFile(benchmark::State& state) {
    const long accounts = state.range(0);
    AccountWorld w(accounts);
    const tolvane::AuthHandler& handler = w.core().auth->get_auth_handler();
    const auto baseline_file = (w.dir / "baseline.txt").string();
    handler.record_login("player_0");   // the first save after the read writes the file whole, once a run
    double login_ns = 0, write_ns = 0;
    long i = 0;
    for (auto _ : state) {
        const std::string name = "player_" + std::to_string(i++ % accounts);
        auto t0 = Clock::now();
        handler.record_login(name);   // what the join hook does
        login_ns += ns_since(t0);

        state.PauseTiming();
        const std::string bytes = read_all(w.dir / "auth.txt");
        state.ResumeTiming();
        auto t1 = Clock::now();
        if (tolvane::write_file_safely(baseline_file, bytes)) state.SkipWithError("baseline write failed");
        write_ns += ns_since(t1);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["accounts"] = static_cast<double>(accounts);
    state.counters["login_us"] = login_ns / n / 1e3;
    state.counters["same_bytes_safely_us"] = write_ns / n / 1e3;
    state.counters["ratio_vs_same_bytes"] = login_ns / write_ns;
}
BENCHMARK(BM_LoginRewritesAccountFile)->Arg(bench::size(10000, 200))->Unit(benchmark::kMillisecond);

void BM_BurstOfNewAccounts(benchmark::State& state) {
    const long accounts = state.range(0);
    const int burst = 100;
    AccountWorld w(accounts);
    tolvane::AuthModule& auth = *w.core().auth;
    const tolvane::AuthHandler& handler = auth.get_auth_handler();
    const auto baseline_file = (w.dir / "baseline.txt").string();
    const std::string hash = "$argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHRzYWx0$aGFzaGhhc2hoYXNoaGFzaGhhc2g";
    handler.record_login("player_0");   // the first save after the read writes the file whole
    double burst_ns = 0, old_ns = 0;
    long round = 0;
    for (auto _ : state) {
        std::vector<std::string> names;
        for (int k = 0; k < burst; ++k) names.push_back("burst_" + std::to_string(round) + "_" + std::to_string(k));
        ++round;
        auto t0 = Clock::now();
        for (const std::string& name : names) {
            handler.create_auth(name, hash);
            handler.record_login(name);
        }
        if (!auth.fold_journal()) state.SkipWithError("fold failed");
        burst_ns += ns_since(t0);

        // The old cost, at least: the file as it stands written whole and
        // safely twice per account (without even encoding it).
        state.PauseTiming();
        const std::string bytes = read_all(w.dir / "auth.txt");
        state.ResumeTiming();
        auto t1 = Clock::now();
        for (int k = 0; k < 2 * burst; ++k)
            if (tolvane::write_file_safely(baseline_file, bytes)) state.SkipWithError("baseline write failed");
        old_ns += ns_since(t1);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["accounts"] = static_cast<double>(accounts);
    state.counters["burst_ms"] = burst_ns / n / 1e6;
    state.counters["two_rewrites_each_ms"] = old_ns / n / 1e6;
    state.counters["ratio_vs_two_rewrites_each"] = burst_ns / old_ns;
}
BENCHMARK(BM_BurstOfNewAccounts)->Arg(bench::size(10000, 200))->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DispatchTrivialCommand(benchmark::State& state) {
    AccountWorld w(10);
    engine::Engine& e = *w.engine;
    if (!e.connect_player("player_1").player) {
        state.SkipWithError("no player");
        return;
    }
    tolvane::ChatCommands& cc = *w.core().chatcommands;
    cc.register_chatcommand("ping", tolvane::ChatCommandDef{
                                        "", "", {{"shout", true}},
                                        [](const std::string&, const std::string& param) {
                                            return tolvane::CommandResult::ok(param.empty() ? "pong" : param);
                                        }});
    const auto func = cc.find("ping")->func;
    const std::string name = "player_1";
    const std::string line = "/ping  hello";
    const int rounds = 200;
    double dispatch_ns = 0, own_ns = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int r = 0; r < rounds; ++r) benchmark::DoNotOptimize(cc.dispatch(name, line));
        dispatch_ns += ns_since(t0);
        auto t1 = Clock::now();
        for (int r = 0; r < rounds; ++r) {
            tolvane::CommandResult result = func(name, "hello");
            if (result.message) e.chat_send_player(name, *result.message);
        }
        own_ns += ns_since(t1);
    }
    const double n = static_cast<double>(state.iterations()) * rounds;
    state.counters["dispatch_ns"] = dispatch_ns / n;
    state.counters["own_work_ns"] = own_ns / n;
    state.counters["ratio_vs_own_work"] = dispatch_ns / own_ns;
}
BENCHMARK(BM_DispatchTrivialCommand)->Unit(benchmark::kMicrosecond);

}  // namespace

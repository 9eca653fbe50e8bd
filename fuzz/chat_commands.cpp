// Chat lines of arbitrary bytes, typed by the administrator (who may run
// every command), by an ordinary player and by a name that is not connected,
// through the dispatcher of one real engine with every game package. Nothing
// may crash, hang or trip a sanitizer; the engine keeps answering.
//
// Input: lines separated by "\n"; the first byte of each line picks the caller.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "builtin/game/auth.h"
#include "builtin/game/core.h"
#include "builtin/game/core_game.h"
#include "builtin/game/chatcommands.h"
#include "engine/engine.h"
#include "games/tolvane_game/game.h"

namespace {

struct World {
    std::filesystem::path dir;
    std::unique_ptr<engine::Engine> engine;

    World() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tolvane-fuzz-chat-XXXXXX").string();
        dir = ::mkdtemp(tmpl.data());
        engine::EngineOptions eo;
        eo.make_game = tolvane::make_core_game;
        eo.world_dir = dir / "world";
        eo.packages = tolvane::tolvane_game_packages();
        eo.settings = {{"name", "admin"},
                       {"mg_name", "flat"},
                       {"enable_rollback_recording", "true"},
                       {"password_hash_opslimit", "1"},
                       {"password_hash_memlimit", "8192"},
                       {"debug_log_level", "error"}};
        eo.log_to_stderr = false;
        eo.random_seed = 1;
        engine = std::make_unique<engine::Engine>(std::move(eo));
        engine->set_print_sink([](const std::string&) {});
        if (tolvane::Result<void> s = engine->start(); !s.ok()) {
            std::fprintf(stderr, "the fuzz world did not start: %s\n", s.error().message.c_str());
            std::abort();
        }
    }
    ~World() {
        engine->shutdown();
        engine.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // The two players are there at the start of every input (a kick or a ban
    // of an earlier input took them away).
    void ensure_players() {
        for (const char* name : {"admin", "bob"}) {
            if (engine->is_player_connected(name)) continue;
            engine->unban_player_or_ip(name);
            auto joined = engine->connect_player(name, std::string("127.0.0.") + (name[0] == 'a' ? "1" : "2"));
            if (!joined.player) {
                std::fprintf(stderr, "%s could not join again: %s\n", name, joined.refusal.c_str());
                std::abort();
            }
        }
    }
};

World& world() {
    static World w;
    return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return -1;   // long inputs add nothing but time
    World& w = world();
    w.ensure_players();
    engine::Engine& e = *w.engine;
    const std::string text(reinterpret_cast<const char*>(data), size);
    // "/profiler_stop" writes profile.txt where the server runs: the world's
    // directory while the input runs, not the fuzzer's.
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(w.dir);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        const unsigned char who = static_cast<unsigned char>(line[0]) % 3;
        line.erase(0, 1);
        if (who == 0) {
            e.handle_chat_message("admin", "/" + line);
        } else if (who == 1) {
            e.handle_chat_message("bob", line);
        } else {
            tolvane::core_of(e.game()).chatcommands->dispatch("ghost", "/" + line);
        }
    }
    e.step(0.05);
    std::filesystem::current_path(cwd);
    return 0;
}

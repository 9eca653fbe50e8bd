// Feeds arbitrary client messages, one per input line, to the server's side
// of a logged-in client and of a client that has not logged in. Nothing may
// crash, hang or trip a sanitizer; the world only changes through the rules.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "engine/engine.h"
#include "builtin/game/core_game.h"
#include "engine/net/net_game.h"
#include "engine/net/ws_server.h"
#include "games/tolvane_game/game.h"

namespace {

// One server world shared by all inputs of a process. The game side is built over references to
// the engine and the server, so both are declared before it and made before it.
struct Harness {
    std::filesystem::path dir;
    std::unique_ptr<engine::Engine> engine;
    std::unique_ptr<engine::net::NetServer> server;
    std::unique_ptr<engine::net::NetGame> game;
    std::uint32_t next_peer = 1;

    Harness() {
        // The process id in the name gives parallel fuzz processes a world each; a directory left
        // under the same id is cleared before the engine starts.
        dir = std::filesystem::temp_directory_path() / ("tolvane-fuzz-net-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        engine::EngineOptions o;
        o.make_game = tolvane::make_core_game;
        o.world_dir = dir;
        o.packages = tolvane::tolvane_game_packages();
        // Each input logs in with a password, so the hash is set to a low cost to keep runs fast.
        o.settings = {{"mg_name", "flat"}, {"password_hash_opslimit", "1"}, {"password_hash_memlimit", "8192"}};
        o.log_to_stderr = false;
        o.random_seed = 1;
        engine = std::make_unique<engine::Engine>(std::move(o));
        if (!engine->start().ok()) std::abort();
        engine::net::NetConfig config;
        config.port = 0;
        server = std::make_unique<engine::net::NetServer>(config);
        if (!server->start()) std::abort();
        game = std::make_unique<engine::net::NetGame>(*engine, *server);
    }
    ~Harness() {
        // Torn down in reverse of construction: the game side refers to the other two, and the
        // directory goes after the engine has shut down.
        game.reset();
        server->stop();
        engine->shutdown();
        std::filesystem::remove_all(dir);
    }

    std::uint32_t connect() {
        engine::net::NetEvent e;
        e.kind = engine::net::NetEvent::Kind::connected;
        // Numbers count on across inputs, so a new connection does not take the number of one just
        // closed.
        e.peer = next_peer++;
        e.address = "127.0.0.1";
        e.loopback = true;
        game->handle(e);
        return e.peer;
    }
    void message(std::uint32_t peer, std::string text) {
        engine::net::NetEvent e;
        e.kind = engine::net::NetEvent::Kind::message;
        e.peer = peer;
        e.text = std::move(text);
        game->handle(e);
    }
    void disconnect(std::uint32_t peer) {
        engine::net::NetEvent e;
        e.kind = engine::net::NetEvent::Kind::disconnected;
        e.peer = peer;
        e.text = "Connection closed";
        game->handle(e);
    }
};

Harness& harness() {
    // Built at the first input and kept, so changes made to the world by one input are still there
    // for the next.
    static Harness h;
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Harness& h = harness();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::uint32_t player = h.connect();
    const std::uint32_t stranger = h.connect();
    h.message(player, R"({"t":"login","name":"fuzz","password":"pw","version":1})");
    // The password is checked off the game thread; the lines go to a player.
    while (h.game->logins_in_progress() > 0) {
        // Takes in finished logins; the loop has no time limit and ends when the count of open
        // logins is zero.
        h.game->receive();
        std::this_thread::yield();
    }
    std::size_t start = 0;
    int lines = 0;
    // With <=, empty input still sends one empty line, and "a\n" sends "a" and then an empty one.
    // At most 64 lines are sent per input.
    while (start <= input.size() && lines++ < 64) {
        std::size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        const std::string line = input.substr(start, end - start);
        h.message(player, line);
        h.message(stranger, line);
        start = end + 1;
    }
    // Runs the world one 0.05 s step and builds the updates while both peers are connected, so
    // what the lines caused is exercised too.
    h.engine->step(0.05);
    h.game->send_updates();
    h.disconnect(player);
    h.disconnect(stranger);
    return 0;
}

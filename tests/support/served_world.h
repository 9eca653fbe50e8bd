#pragma once
// ServedWorld: a WorldFixture served on a free loopback port, for tests that
// drive the world through the network with bots. The test thread steps it:
// each pump receives the clients' messages, runs one server step and sends
// the updates, as the server's loop does.

#include <cstdint>
#include <memory>

#include "engine/net/net_game.h"
#include "engine/net/ws_server.h"
#include "tests/support/world_fixture.h"

namespace test {

class ServedWorld {
public:
    // Password hashing is made as cheap as it goes ("password_hash_opslimit"
    // 1), since every bot logs in.
    explicit ServedWorld(WorldOptions options, engine::net::NetGameConfig game_config = {});
    ~ServedWorld();
    ServedWorld(const ServedWorld&) = delete;
    ServedWorld& operator=(const ServedWorld&) = delete;

    WorldFixture& world() { return world_; }
    std::uint16_t port() const { return server_->port(); }
    void pump_once(double dtime = 0.05);

private:
    static WorldOptions with_cheap_passwords(WorldOptions options);

    WorldFixture world_;
    std::unique_ptr<engine::net::NetServer> server_;
    std::unique_ptr<engine::net::NetGame> game_;
};

}  // namespace test

/*
 * Puts a network server and a game session in front of a WorldFixture and steps all three from the
 * calling thread.
 */
#include "tests/support/served_world.h"

#include <gtest/gtest.h>

#include <utility>

namespace test {

WorldOptions ServedWorld::with_cheap_passwords(WorldOptions options) {
    options.settings.push_back({"password_hash_opslimit", "1"});
    return options;
}

ServedWorld::ServedWorld(WorldOptions options, engine::net::NetGameConfig game_config)
    : world_(with_cheap_passwords(std::move(options))) {
    engine::net::NetConfig config;
    // Port 0 lets the system pick a free port, which port() reports once the server has started.
    config.port = 0;
    server_ = std::make_unique<engine::net::NetServer>(config);
    const tolvane::Result<void> started = server_->start();
    EXPECT_TRUE(started.ok()) << started.error().message;
    game_ = std::make_unique<engine::net::NetGame>(world_.engine(), *server_, std::move(game_config));
}

ServedWorld::~ServedWorld() {
    // The game was built on references to the engine and the server, so it goes before either.
    game_.reset();
    server_->stop();
}

void ServedWorld::pump_once(double dtime) {
    game_->receive();
    world_.step(1, dtime);
    game_->send_updates();
}

}  // namespace test

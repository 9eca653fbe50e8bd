#pragma once
// The pages the server answers over HTTP, made from the settings: the
// browser client's files ("client_files"), the live map ("map") and the
// metrics ("metrics"). docs/administration.md lists them.

#include <memory>
#include <string>

#include "engine/net/http_server.h"
#include "engine/net/map_tiles.h"
#include "engine/net/metrics.h"
#include "platform/result.h"

namespace engine {
class Engine;
}  // namespace engine

namespace engine::net {

class NetServer;
class NetGame;

class WebPages {
public:
    WebPages(Engine& engine, std::string client_dir, HttpAccess map, HttpAccess metrics);

    // The transport's handler (NetServer::set_http_handler).
    HttpHandler handler() { return http_.handler(); }
    // Where the metrics come from; either may be null.
    void set_network(const NetServer* net, const NetGame* game) {
        net_ = net;
        game_ = game;
    }
    // Game thread, after each server step: records the step's time and
    // answers the pages that wait for the game.
    void after_step(double step_seconds);

    HttpService& http() { return http_; }
    MapTiles& map() { return map_; }
    const StepHistogram& steps() const { return steps_; }

private:
    Engine& engine_;
    HttpService http_;
    MapTiles map_;
    StepHistogram steps_;
    const NetServer* net_ = nullptr;
    const NetGame* game_ = nullptr;
};

// `default_client_dir` is used when the setting "client_files" is absent.
tolvane::Result<std::unique_ptr<WebPages>> make_web_pages(Engine& engine, const std::string& default_client_dir);

}  // namespace engine::net

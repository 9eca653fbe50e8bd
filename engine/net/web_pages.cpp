/*
 * Builds the web pages from the settings and ties the map and metrics routes to the engine. The
 * route handlers capture the object's address, so it must stay where it was constructed. After a
 * step its time is recorded before waiting requests are answered, so metrics produced there
 * include that step.
 */
#include "engine/net/web_pages.h"

#include "engine/engine.h"

namespace engine::net {

WebPages::WebPages(Engine& engine, std::string client_dir, HttpAccess map, HttpAccess metrics)
    : engine_(engine), http_(std::move(client_dir)), map_(engine) {
    http_.add_game_route("/map", map, [this](const HttpRequest& r) {
        const std::string path = r.path();
        if (path == "/map" || path == "/map/") return http_.serve_file("map.html");
        return map_.handle(r);
    });
    http_.add_game_route("/metrics", metrics, [this](const HttpRequest&) {
        HttpResponse r;
        r.content_type = "text/plain; version=0.0.4; charset=utf-8";
        // The network and game pointers are read at each request, so set_network may come after
        // construction.
        r.body = metrics_text({&engine_, net_, game_, &steps_});
        return r;
    });
}

void WebPages::after_step(double step_seconds) {
    steps_.observe(step_seconds);
    http_.answer_pending();
}

tolvane::Result<std::unique_ptr<WebPages>> make_web_pages(Engine& engine, const std::string& default_client_dir) {
    const Settings& s = engine.settings();
    // An absent setting takes the fallback, but an unreadable value is an error and no pages are
    // made.
    auto access = [&](const char* key, HttpAccess fallback) -> tolvane::Result<HttpAccess> {
        auto v = s.get(key);
        if (!v) return fallback;
        auto a = parse_http_access(*v);
        if (!a)
            return tolvane::Error(std::string("the setting \"") + key + "\" must be off, loopback or on, not \"" + *v +
                                  "\"");
        return *a;
    };
    auto metrics = access("metrics", HttpAccess::loopback);
    if (!metrics) return metrics.error();
    auto map = access("map", HttpAccess::everyone);
    if (!map) return map.error();
    // Both access values have one type, so swapping them would still compile.
    return std::make_unique<WebPages>(engine, s.get("client_files").value_or(default_client_dir), map.value(),
                                      metrics.value());
}

}  // namespace engine::net

#pragma once
// What the server answers over plain HTTP on its port, beside the WebSocket:
// the browser client's files at "/", and pages that need the world (the
// live map, metrics), which are answered on the game thread between steps.
// The transport (ws_server.cpp) parses requests and writes responses; this
// holds no network code, so it builds and tests without it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace engine::net {

struct HttpRequest {
    std::string method;    // "GET", "HEAD", ...
    std::string target;    // as sent: path and query
    std::string address;   // the peer (or, behind a trusted proxy, the forwarded address)
    bool loopback = false;
    std::vector<std::pair<std::string, std::string>> headers;   // names in lower case

    std::string path() const;    // the target up to "?", without %-escapes
    std::string query() const;   // after "?", or ""
    // A query parameter's value ("a=1&b=2"), if present.
    std::optional<std::string> param(const std::string& name) const;
    std::optional<std::string> header(const std::string& lower_name) const;
};

struct HttpResponse {
    int status = 200;
    std::string content_type = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;

    static HttpResponse text(int status, std::string body);
};

using HttpReply = std::function<void(HttpResponse)>;
// Called on the network thread; `reply` may be called later from any thread.
using HttpHandler = std::function<void(const HttpRequest&, HttpReply reply)>;

// The content type a file is served with, by its extension.
std::string content_type_for(const std::filesystem::path& file);

// Who may open a page that is not for players (metrics).
enum class HttpAccess { off, loopback, everyone };
std::optional<HttpAccess> parse_http_access(const std::string& text);

class HttpService {
public:
    // A page answered on the game thread.
    using GameRoute = std::function<HttpResponse(const HttpRequest&)>;

    // `client_dir` holds the built client (index.html at its top).
    explicit HttpService(std::filesystem::path client_dir);

    // Any request below `prefix` ("/map" takes "/map" and "/map/...") goes
    // to `route` on the game thread, when `access` lets its sender in.
    void add_game_route(std::string prefix, HttpAccess access, GameRoute route);

    // The transport's handler: files at once, game pages queued.
    HttpHandler handler();
    // Network thread: answers one request (the handler's body).
    void handle(const HttpRequest& request, HttpReply reply);
    // Game thread, between steps: answers the queued game pages. A route
    // that throws is answered with 500, never past the step.
    std::size_t answer_pending();

    // A file below the client's folder ("" and "/" are index.html); 404 for
    // anything else, never a file outside it.
    HttpResponse serve_file(const std::string& path) const;
    const std::filesystem::path& client_dir() const { return client_dir_; }

private:
    struct Route {
        std::string prefix;
        HttpAccess access;
        GameRoute route;
    };
    struct Pending {
        HttpRequest request;
        const Route* route;
        HttpReply reply;
    };
    std::filesystem::path client_dir_;
    std::vector<std::unique_ptr<Route>> routes_;
    std::mutex mutex_;
    std::vector<Pending> pending_;   // guarded by mutex_
    std::size_t max_pending_ = 256;
};

}  // namespace engine::net

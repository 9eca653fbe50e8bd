/*
 * Answers plain HTTP requests in two stages. On the network thread handle() checks the method,
 * looks for a game route whose prefix fits and otherwise replies at once with a file of the
 * client's folder. A request for a game route waits in pending_, guarded by mutex_, until the game
 * thread calls answer_pending(), which runs the route and replies. routes_ is read without the
 * lock, so all routes must be added before requests come in. The function from handler() holds a
 * bare `this`, so the service must outlive it.
 */
#include "engine/net/http_server.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <fstream>
#include <sstream>

namespace engine::net {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes in a single pass, so "%2541" becomes "%41" and no further. "%2F" gives 2 * 16 + 15 = 47,
// the slash; a "%" without two hex digits after it is kept as it stands.
std::string unescape(const std::string& s, bool plus_is_space) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            const int hi = hex_digit(s[i + 1]), lo = hex_digit(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += (plus_is_space && s[i] == '+') ? ' ' : s[i];
    }
    return out;
}

const char* kNotBuilt =
    "<!doctype html><meta charset=utf-8><title>tolvane</title>"
    "<p>The browser client is not built. Run <code>make run</code> (it builds it with npm), or "
    "<code>cd client &amp;&amp; npm ci &amp;&amp; npm run build</code>, then reload.</p>";

}  // namespace

// The target is cut at "?" before it is unescaped, so an escaped "%3F" stays part of the path. A
// "+" is a space only in queries, hence false.
std::string HttpRequest::path() const {
    const auto q = target.find('?');
    return unescape(target.substr(0, q), false);
}

std::string HttpRequest::query() const {
    const auto q = target.find('?');
    return q == std::string::npos ? std::string() : target.substr(q + 1);
}

// Pairs are split at "&" and "=" while still escaped, so a value may hold "%26" or "%3D". The
// first pair with the name wins, and a name without "=" gives an empty value rather than nullopt.
std::optional<std::string> HttpRequest::param(const std::string& name) const {
    std::istringstream in(query());
    std::string pair;
    while (std::getline(in, pair, '&')) {
        const auto eq = pair.find('=');
        if (unescape(pair.substr(0, eq), true) != name) continue;
        return eq == std::string::npos ? std::string() : unescape(pair.substr(eq + 1), true);
    }
    return std::nullopt;
}

std::optional<std::string> HttpRequest::header(const std::string& lower_name) const {
    for (const auto& [k, v] : headers)
        if (k == lower_name) return v;
    return std::nullopt;
}

HttpResponse HttpResponse::text(int status, std::string body) {
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

std::string content_type_for(const std::filesystem::path& file) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
        {".json", "application/json"}, {".png", "image/png"}, {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"}, {".map", "application/json"}, {".txt", "text/plain; charset=utf-8"},
    };
    const std::string ext = file.extension().string();
    for (const auto& [e, t] : kTypes)
        if (ext == e) return t;
    return "application/octet-stream";
}

std::optional<HttpAccess> parse_http_access(const std::string& text) {
    if (text == "off" || text == "false" || text == "no") return HttpAccess::off;
    if (text == "loopback" || text == "local") return HttpAccess::loopback;
    if (text == "on" || text == "true" || text == "yes" || text == "everyone") return HttpAccess::everyone;
    return std::nullopt;
}

HttpService::HttpService(std::filesystem::path client_dir) : client_dir_(std::move(client_dir)) {}

void HttpService::add_game_route(std::string prefix, HttpAccess access, GameRoute route) {
    // Each route has its own allocation because Pending keeps a raw pointer to it, which must stay
    // good when routes_ grows.
    routes_.push_back(std::make_unique<Route>(Route{std::move(prefix), access, std::move(route)}));
}

HttpHandler HttpService::handler() {
    return [this](const HttpRequest& request, HttpReply reply) { handle(request, std::move(reply)); };
}

void HttpService::handle(const HttpRequest& request, HttpReply reply) {
    if (request.method != "GET" && request.method != "HEAD")
        return reply(HttpResponse::text(405, "Only GET and HEAD are served\n"));
    const std::string path = request.path();
    for (const auto& r : routes_) {
        // The character after the prefix must be "/": with "/map", "/map/tile" fits but "/mapper"
        // does not. The first route that fits decides, even when it refuses; the request then
        // never falls through to the files.
        const bool below = path == r->prefix ||
                           (path.size() > r->prefix.size() && path.compare(0, r->prefix.size(), r->prefix) == 0 &&
                            path[r->prefix.size()] == '/');
        if (!below) continue;
        if (r->access == HttpAccess::off || (r->access == HttpAccess::loopback && !request.loopback))
            return reply(HttpResponse::text(403, "Not served to this address\n"));
        std::unique_lock<std::mutex> lock(mutex_);
        if (pending_.size() >= max_pending_) {
            // Unlocked first, so that the reply callback does not run while mutex_ is held.
            lock.unlock();
            return reply(HttpResponse::text(503, "Busy, try again\n"));
        }
        // The request is copied, since the route runs after this call has returned.
        pending_.push_back(Pending{request, r.get(), std::move(reply)});
        return;
    }
    reply(serve_file(path));
}

std::size_t HttpService::answer_pending() {
    std::vector<Pending> work;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Taking the whole queue at once keeps the lock short: routes run without it, and requests
        // that arrive meanwhile wait for the next call.
        work.swap(pending_);
    }
    for (auto& p : work) {
        HttpResponse response;
        try {
            response = p.route->route(p.request);
        } catch (const std::exception& e) {
            response = HttpResponse::text(500, std::string("Internal error: ") + e.what() + "\n");
        }
        p.reply(std::move(response));
    }
    return work.size();
}

HttpResponse HttpService::serve_file(const std::string& path) const {
    // Leading slashes must go, because joining client_dir_ with an absolute path would drop
    // client_dir_.
    std::string rel = path;
    while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
    if (rel.empty()) rel = "index.html";
    // Only plain names below the folder: no "..", no hidden files.
    std::istringstream parts(rel);
    std::string part;
    // handle() passes the path already unescaped, so "%2e%2e" is seen here as ".." and refused for
    // its leading dot. An empty part, as in "a//b", is refused too.
    while (std::getline(parts, part, '/'))
        if (part.empty() || part.front() == '.' || part.find('\\') != std::string::npos)
            return HttpResponse::text(404, "Not found\n");
    const std::filesystem::path file = client_dir_ / rel;
    std::error_code ec;
    std::ifstream in;
    // With the error code the check does not throw; a missing file or a folder just leaves the
    // stream closed.
    if (std::filesystem::is_regular_file(file, ec)) in.open(file, std::ios::binary);
    if (!in.is_open()) {
        // A missing index.html means there is no built client, so the visitor gets the page that
        // tells how to build it.
        if (rel == "index.html") {
            HttpResponse r = HttpResponse::text(503, kNotBuilt);
            r.content_type = "text/html; charset=utf-8";
            return r;
        }
        return HttpResponse::text(404, "Not found\n");
    }
    std::ostringstream body;
    body << in.rdbuf();
    HttpResponse r;
    r.content_type = content_type_for(file);
    r.body = std::move(body).str();
    // A browser may keep the file but must ask again before using it, so a rebuilt client shows on
    // reload.
    r.headers.emplace_back("Cache-Control", "no-cache");
    return r;
}

}  // namespace engine::net

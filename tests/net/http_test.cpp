// HTTP beside the WebSocket on the server's port: the client's files, pages
// answered on the game thread, and the address a trusted TLS proxy forwards.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "engine/net/http_server.h"
#include "engine/net/ws_server.h"

namespace {

using engine::net::HttpAccess;
using engine::net::HttpRequest;
using engine::net::HttpResponse;
using engine::net::HttpService;

// A throwaway client folder on disk, made by the constructor and deleted with the object, so a
// service that reads it must be used while the object lives. The process id in the name keeps test
// processes running at the same time out of each other's folder.
class ClientFiles {
public:
    ClientFiles() : dir_(std::filesystem::temp_directory_path() / ("tolvane-http-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(dir_ / "textures");
        std::filesystem::create_directories(dir_ / ".hidden");
        write("index.html", "<html>client</html>");
        write("app.js", "console.log(1)");
        write("textures/index.json", "[]");
        write(".hidden/secret.txt", "secret");
        // This file sits beside the client folder, so "/../outside.txt" points at something that
        // really exists. A 404 for it therefore means the path was refused, not that nothing was
        // found.
        std::ofstream(dir_.parent_path() / "outside.txt") << "outside";
    }
    ~ClientFiles() { std::filesystem::remove_all(dir_); }
    const std::filesystem::path& dir() const { return dir_; }

private:
    // The stream is a temporary, so the file is written and closed when the statement ends. An
    // ofstream creates no folders, which is why the constructor makes them before its first write.
    void write(const std::string& rel, const std::string& text) { std::ofstream(dir_ / rel) << text; }
    std::filesystem::path dir_;
};

// Sets the address and the loopback flag together so that they agree. The target is kept raw,
// escapes and query included; path() and param() take it apart.
HttpRequest get(std::string target, bool loopback = true) {
    HttpRequest r;
    r.method = "GET";
    r.target = std::move(target);
    r.address = loopback ? "127.0.0.1" : "192.0.2.1";
    r.loopback = loopback;
    return r;
}

TEST(HttpServiceTest, ServesFilesBelowTheClientFolderOnly) {
    ClientFiles files;
    HttpService web(files.dir());
    // A null type or body means that the column is not checked for that row.
    struct Case {
        const char* path;
        int status;
        const char* type;
        const char* body;
    } cases[] = {
        {"/", 200, "text/html; charset=utf-8", "<html>client</html>"},
        {"/index.html", 200, "text/html; charset=utf-8", "<html>client</html>"},
        {"/app.js", 200, "text/javascript; charset=utf-8", "console.log(1)"},
        {"/textures/index.json", 200, "application/json", "[]"},
        {"/textures", 404, nullptr, nullptr},            // a folder
        {"/../outside.txt", 404, nullptr, nullptr},      // above the folder
        {"/textures/../../outside.txt", 404, nullptr, nullptr},
        {"/.hidden/secret.txt", 404, nullptr, nullptr},
        {"/missing.js", 404, nullptr, nullptr},
        {"//app.js", 200, nullptr, "console.log(1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The target goes through path() first, so the decoding of the request and the folder
        // check are tested together.
        const HttpResponse r = web.serve_file(get(c.path).path());
        EXPECT_EQ(r.status, c.status);
        if (c.type) {
            EXPECT_EQ(r.content_type, c.type);
        }
        if (c.body) {
            EXPECT_EQ(r.body, c.body);
        }
    }
    // %-escapes are undone before the check, not after.
    EXPECT_EQ(web.serve_file(get("/%2e%2e/outside.txt").path()).status, 404);
}

TEST(HttpServiceTest, WithoutABuiltClientTheFrontPageSaysHowToBuildIt) {
    HttpService web("/nonexistent/tolvane-client");
    // The front page gets a 503 with instructions here, while a different file asked of a missing
    // folder stays a plain 404, as /metricsx in the next test shows.
    const HttpResponse r = web.serve_file("/");
    EXPECT_EQ(r.status, 503);
    EXPECT_NE(r.body.find("make run"), std::string::npos);
}

// handle() either replies at once or keeps the request until answer_pending() runs its route.
// Replies are collected in the order they come, so the first three in the list are the immediate
// ones and the last two come from the game thread's turn.
TEST(HttpServiceTest, GamePagesWaitForTheGameThreadAndAreGuardedByAccess) {
    HttpService web("/nonexistent");
    int calls = 0;
    web.add_game_route("/metrics", HttpAccess::loopback, [&](const HttpRequest& r) {
        ++calls;
        return HttpResponse::text(200, "m " + r.path());
    });
    // The exception has to end as a 500 for this one request and must not escape from
    // answer_pending(). The return type is spelled out because a lambda that only throws would be
    // deduced to return void.
    web.add_game_route("/broken", HttpAccess::everyone,
                       [](const HttpRequest&) -> HttpResponse { throw std::runtime_error("boom"); });
    // The request to this route comes from loopback, so its 403 is due to the access level and not
    // to the address.
    web.add_game_route("/closed", HttpAccess::off, [](const HttpRequest&) { return HttpResponse::text(200, ""); });

    std::vector<HttpResponse> got;
    auto reply = [&](HttpResponse r) { got.push_back(std::move(r)); };
    // A path below the prefix belongs to the route. This request is queued, so it adds nothing to
    // the replies yet.
    web.handle(get("/metrics/x"), reply);
    web.handle(get("/metrics", false), reply);   // another host: refused at once
    web.handle(get("/metricsx"), reply);         // not below the prefix: a file
    web.handle(get("/closed"), reply);
    web.handle(get("/broken"), reply);
    // Five requests have given three replies: the foreign host, the file that is not there and the
    // closed route. /metrics/x and /broken are still waiting.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].status, 403);
    EXPECT_EQ(got[1].status, 404);
    EXPECT_EQ(got[2].status, 403);
    EXPECT_EQ(calls, 0) << "answered before the game thread asked";

    // Both waiting requests are answered in order of arrival, and the return value is their
    // number. The second call below returns 0, so a request is answered once.
    EXPECT_EQ(web.answer_pending(), 2u);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[3].status, 200);
    EXPECT_EQ(got[3].body, "m /metrics/x");
    EXPECT_EQ(got[4].status, 500);
    EXPECT_EQ(web.answer_pending(), 0u);
}

TEST(HttpRequestTest, ReadsQueryParameters) {
    // Both %20 and + turn into a space. A name without "=" counts as present with an empty value,
    // while a name that is not there gives nullopt.
    HttpRequest r = get("/map/tile?x=-3&z=4&name=a%20b+c&flag");
    EXPECT_EQ(r.path(), "/map/tile");
    EXPECT_EQ(r.param("x"), "-3");
    EXPECT_EQ(r.param("z"), "4");
    EXPECT_EQ(r.param("name"), "a b c");
    EXPECT_EQ(r.param("flag"), "");
    EXPECT_EQ(r.param("y"), std::nullopt);
}

// A raw HTTP/1.1 exchange with the transport: the whole response as text.
std::string http_exchange(std::uint16_t port, const std::string& request) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connection gives an empty text, which then fails the caller's search for the
    // expected response.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return "";
    }
    (void)!::write(fd, request.data(), request.size());
    std::string out;
    char buf[4096];
    // Reads until the server closes the connection, so the last request sent must ask for
    // "Connection: close"; otherwise this would go on waiting on a kept-alive connection.
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return out;
}

TEST(HttpTransportTest, PlainRequestsGoToTheHandlerAndUpgradesBecomeSessions) {
    engine::net::NetConfig cfg;
    // Port 0 lets the system pick a free port; server.port() tells which one after the start.
    cfg.port = 0;
    cfg.trusted_proxies = {"127.0.0.1"};
    engine::net::NetServer server(cfg);
    std::string seen_address;
    // Starts as true so that the later check for false passes only if the handler has run and
    // changed it.
    bool seen_loopback = true;
    // The address and flag are stored before the reply goes out, so they are set once the client
    // has read its response. The body is built in the capture list because the detached thread may
    // outlive the request that r refers to.
    server.set_http_handler([&](const HttpRequest& r, engine::net::HttpReply reply) {
        seen_address = r.address;
        seen_loopback = r.loopback;
        // Answered from another thread, as game pages are.
        std::thread([reply, body = "you asked for " + r.path()] { reply(HttpResponse::text(200, body)); }).detach();
    });
    ASSERT_TRUE(server.start().ok());

    // No forwarded header is sent here, so even a trusted peer is seen under its own address.
    const std::string plain = http_exchange(server.port(), "GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_NE(plain.find("HTTP/1.1 200"), std::string::npos) << plain;
    EXPECT_NE(plain.find("you asked for /hello"), std::string::npos) << plain;
    EXPECT_EQ(seen_address, "127.0.0.1");

    // Two requests on one kept-alive connection, then HEAD without a body.
    const std::string twice = http_exchange(server.port(),
                                            "GET /a HTTP/1.1\r\nHost: x\r\n\r\n"
                                            "HEAD /b HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_NE(twice.find("you asked for /a"), std::string::npos) << twice;
    EXPECT_EQ(twice.find("you asked for /b"), std::string::npos) << twice;
    // "you asked for /b" is 16 bytes long: HEAD reports the length of the body it leaves out. The
    // /a body has the same length.
    EXPECT_NE(twice.find("Content-Length: 16"), std::string::npos) << twice;

    // Behind the trusted proxy the forwarded address is the peer's.
    http_exchange(server.port(),
                  "GET / HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 10.9.9.9, 198.51.100.4\r\nConnection: close\r\n\r\n");
    // Of the two forwarded addresses the last one counts, being the one the nearest proxy added.
    // Whatever stands before it may have been sent by the client itself.
    EXPECT_EQ(seen_address, "198.51.100.4");
    // The flag follows the forwarded address, although the connection itself comes from loopback.
    EXPECT_FALSE(seen_loopback);

    // A WebSocket through the proxy: the session has the forwarded address
    // and counts as TLS when the proxy says it spoke https.
    namespace beast = boost::beast;
    // The context is never run, because connect, handshake and close are used in their blocking
    // forms.
    boost::asio::io_context io;
    boost::asio::ip::tcp::resolver resolver(io);
    beast::websocket::stream<boost::asio::ip::tcp::socket> ws(io);
    boost::asio::connect(ws.next_layer(), resolver.resolve("127.0.0.1", std::to_string(server.port())));
    // The decorator edits the upgrade request, so it must be set before the handshake sends it.
    ws.set_option(beast::websocket::stream_base::decorator([](beast::websocket::request_type& req) {
        req.set("X-Forwarded-For", "203.0.113.9");
        req.set("X-Forwarded-Proto", "https");
    }));
    ws.handshake("127.0.0.1", "/ws");
    std::vector<engine::net::NetEvent> events;
    // The session is announced by a network thread, so polling goes on for about two seconds (200
    // times 10 ms). It stops at the first batch that holds anything, since another poll would
    // overwrite it.
    for (int i = 0; i < 200 && events.empty(); ++i) {
        events = server.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].kind, engine::net::NetEvent::Kind::connected);
    EXPECT_EQ(events[0].address, "203.0.113.9");
    EXPECT_FALSE(events[0].loopback);
    EXPECT_TRUE(events[0].tls);
    beast::error_code ec;
    // With an error code passed in, a failing close does not throw and end the test before the
    // server is stopped.
    ws.close(beast::websocket::close_code::normal, ec);
    server.stop();
}

TEST(HttpTransportTest, AForwardedHeaderFromAnUntrustedPeerIsIgnored) {
    // No trusted proxy is set, so the header changes nothing even though the peer is on loopback.
    engine::net::NetConfig cfg;
    cfg.port = 0;
    engine::net::NetServer server(cfg);
    std::string seen_address;
    server.set_http_handler([&](const HttpRequest& r, engine::net::HttpReply reply) {
        seen_address = r.address;
        // The reply is given inside the handler this time; the transport takes it either way.
        reply(HttpResponse::text(200, "ok"));
    });
    ASSERT_TRUE(server.start().ok());
    http_exchange(server.port(), "GET / HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 198.51.100.4\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(seen_address, "127.0.0.1");
    server.stop();
}

}  // namespace

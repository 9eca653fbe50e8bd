#include "engine/net/ws_server.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <utility>  // before boost: its coroutine header needs std::exchange
#include <chrono>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include <pthread.h>
#include <time.h>
#include <unordered_map>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "protocol/byte_stream.h"
#include "protocol/codec.h"

namespace engine::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
using tcp = asio::ip::tcp;
using tolvane::Error;
using tolvane::Result;

namespace {

std::string disconnect_message(const std::string& reason) {
    return protocol::encode(protocol::to_client::Disconnect{reason});
}

bool is_loopback(const asio::ip::address& a) {
    if (a.is_loopback()) return true;
    if (a.is_v6() && a.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).is_loopback();
    return false;
}

}  // namespace

class SessionBase {
public:
    virtual ~SessionBase() = default;
    // Queues a message; with `now` false it waits for flush(), so that the
    // messages of one hand-over go out together.
    virtual void queue(std::string text, bool now = true) = 0;
    virtual void queue_shared(std::shared_ptr<const SharedText> text) = 0;
    virtual void flush() = 0;
    // Before a hand-over's messages are queued: false when the client was
    // dropped, still holding too many messages of earlier ones.
    virtual bool take_handover() = 0;
    // Queues a message made of slices of a text shared with other
    // messages; they are copied straight into the frame that carries it.
    virtual void queue_slices(std::shared_ptr<const std::string> source,
                              std::vector<std::pair<std::uint32_t, std::uint32_t>> slices) = 0;
    // A shared text is written from where it is, not copied for every client.
    void queue_out(Outgoing m) {
        if (m.shared) return queue_shared(std::move(m.shared));
        if (m.slices.empty() || !m.source) return queue(std::move(m.text), false);
        queue_slices(std::move(m.source), std::move(m.slices));
    }
    virtual void close_with(const std::string& reason) = 0;
    virtual void abort(const std::string& reason) = 0;
    virtual void admit() = 0;
};

// One network thread and the connections it serves: each connection lives
// on one thread, so its handlers never run at once and need no lock.
struct IoThread {
    // First: gone last, after the sockets of the sessions below.
    asio::io_context io{1};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::thread thread;
    // Its thread only.
    std::unordered_map<std::uint32_t, std::shared_ptr<SessionBase>> sessions;
    Decoder decoder;
};

struct NetServer::Impl {
    explicit Impl(NetConfig c) : cfg(std::move(c)) {
        const int n = std::clamp(cfg.io_threads, 1, 256);
        for (int i = 0; i < n; ++i) threads.push_back(std::make_unique<IoThread>());
        acceptor.emplace(threads[0]->io);
    }

    NetConfig cfg;
    // Connections open, from the TCP accept on; before the threads, as the
    // sessions their handlers hold count themselves out.
    std::mutex caps_mutex;
    std::size_t open = 0;                                              // guarded by caps_mutex
    std::unordered_map<std::string, std::size_t> open_by_address;      // guarded by caps_mutex
    std::mutex mutex;
    std::vector<NetEvent> events;   // guarded by mutex
    HttpHandler http;   // set before start
    std::atomic<std::size_t> count{0};
    std::optional<asio::ssl::context> ssl;

    // A connection's thread is fixed by its peer number.
    std::vector<std::unique_ptr<IoThread>> threads;
    IoThread& thread_of(std::uint32_t peer) { return *threads[peer % threads.size()]; }
    // On the first thread.
    std::optional<tcp::acceptor> acceptor;
    std::uint32_t next_id = 1;
    bool running = false;
    std::atomic<std::uint64_t> messages_in{0}, bytes_in{0}, messages_out{0}, frames_out{0}, bytes_out{0},
        connections{0}, http_requests{0};

    void push(NetEvent e) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(std::move(e));
    }
    void accept();
};

namespace {

// Plain and TLS connections alike: the WebSocket stream runs over a byte
// stream that is either (protocol/byte_stream.h).
class Session : public SessionBase, public std::enable_shared_from_this<Session> {
    // A message waiting: its own text, one shared with other clients, or
    // slices of a text shared with other messages.
    struct Pending {
        std::string own;
        std::shared_ptr<const SharedText> shared;
        std::shared_ptr<const std::string> source;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> slices;
        std::size_t size = 0;   // its bytes in a frame
        bool sliced() const { return source != nullptr; }
        // Not sliced: the whole text.
        std::string_view text() const { return shared ? std::string_view(shared->text()) : std::string_view(own); }
    };
public:
    // `tls`: the server's TLS context when it speaks TLS only, else null.
    Session(NetServer::Impl& srv, IoThread& home, std::uint32_t id, tcp::socket socket, asio::ssl::context* tls)
        : srv_(srv), home_(home), id_(id), ws_(std::move(socket), tls),
          login_timer_(ws_.get_executor()) {
        beast::error_code ec;
        auto ep = ws_.next_layer().tcp().socket().remote_endpoint(ec);
        if (!ec) {
            address_ = ep.address().to_string();
            loopback_ = is_loopback(ep.address());
        }
        {
            // A step's messages go out as one write a client; holding a small
            // write back until the last one is acknowledged (Nagle) would only
            // delay chat and moves behind the peer's delayed acknowledgement.
            beast::error_code ignored;
            ws_.next_layer().tcp().socket().set_option(tcp::no_delay(true), ignored);
        }
        if (srv_.cfg.socket_send_buffer > 0) {
            beast::error_code ignored;
            ws_.next_layer().tcp().socket().set_option(
                asio::socket_base::send_buffer_size(srv_.cfg.socket_send_buffer), ignored);
        }
        tokens_ = srv_.cfg.message_burst;
        control_tokens_ = srv_.cfg.control_frame_burst;
        last_refill_ = last_control_refill_ = std::chrono::steady_clock::now();
        // Counted from now until it is gone; over a cap it is told why once
        // the WebSocket is open, and a flood beyond twice the cap is not
        // even answered.
        const bool capped = !loopback_ || srv_.cfg.cap_loopback;
        std::lock_guard<std::mutex> lock(srv_.caps_mutex);
        const std::size_t from_here = capped ? srv_.open_by_address[address_] : 0;
        if (srv_.open >= srv_.cfg.max_connections) refusal_ = "Server full";
        else if (capped && from_here >= srv_.cfg.max_connections_per_address) refusal_ = "Too many connections from your address";
        ++srv_.open;
        if (capped) ++srv_.open_by_address[address_];
        counted_address_ = capped;
    }
    ~Session() override {
        std::lock_guard<std::mutex> lock(srv_.caps_mutex);
        --srv_.open;
        if (counted_address_) {
            auto it = srv_.open_by_address.find(address_);
            if (it != srv_.open_by_address.end() && --it->second == 0) srv_.open_by_address.erase(it);
        }
    }
    // Past twice a cap the connection is dropped without a word.
    bool flooding() const {
        std::lock_guard<std::mutex> lock(srv_.caps_mutex);
        return srv_.open > 2 * srv_.cfg.max_connections ||
               (counted_address_ && srv_.open_by_address[address_] > 2 * srv_.cfg.max_connections_per_address);
    }

    void run() {
        auto self = this->shared_from_this();
        if (flooding()) {
            beast::error_code ec;
            ws_.next_layer().tcp().socket().close(ec);
            finished_ = true;
            return;
        }
        if (auto* tls = ws_.next_layer().tls()) {
            ws_.next_layer().tcp().expires_after(std::chrono::seconds(15));
            tls->async_handshake(asio::ssl::stream_base::server, [self](beast::error_code ec) {
                if (ec) return self->finish("TLS handshake failed");
                self->accept_ws();
            });
        } else {
            accept_ws();
        }
    }

    void queue(std::string text, bool now) override {
        // Messages travel a line each (write_next); a line feed in a JSON
        // text can only be white space between its tokens.
        if (std::memchr(text.data(), '\n', text.size())) std::replace(text.begin(), text.end(), '\n', ' ');
        Pending p;
        p.own = std::move(text);
        enqueue(std::move(p), now);
    }

    void queue_shared(std::shared_ptr<const SharedText> text) override {
        const std::string& t = text->text();
        if (std::memchr(t.data(), '\n', t.size())) return queue(t, false);
        Pending p;
        p.shared = std::move(text);
        enqueue(std::move(p), false);
    }

    void queue_slices(std::shared_ptr<const std::string> source,
                      std::vector<std::pair<std::uint32_t, std::uint32_t>> slices) override {
        // Slices beyond the text are cut to it; one with a line feed makes
        // the message a text of its own, where the line feed is replaced.
        const std::string_view all(*source);
        std::size_t size = 0;
        bool line_feed = false;
        for (auto& [off, len] : slices) {
            if (off > all.size()) off = static_cast<std::uint32_t>(all.size());
            len = static_cast<std::uint32_t>(std::min<std::size_t>(len, all.size() - off));
            size += len;
            line_feed = line_feed || std::memchr(all.data() + off, '\n', len) != nullptr;
        }
        if (line_feed) {
            std::string text;
            text.reserve(size);
            for (const auto& [off, len] : slices) text.append(all.substr(off, len));
            return queue(std::move(text), false);
        }
        Pending p;
        p.source = std::move(source);
        p.slices = std::move(slices);
        p.size = size;
        enqueue(std::move(p), false);
    }

    void flush() override {
        if (!writing_ && !finished_) write_next();
    }

    // "Too slow" is judged by what the client has not taken: the messages
    // still waiting when the next hand-over comes (the stream writes all
    // that waits at once, so only a client whose connection does not take
    // them leaves any), and, at any time, the bytes held. A hand-over of
    // many messages (a view entered with thousands of objects) does not by
    // itself drop a client that reads.
    bool take_handover() override {
        if (closing_) return false;
        if (out_.size() < srv_.cfg.max_queue_messages) return true;
        too_slow();
        return false;
    }

    void too_slow() {
        abort("Too slow (" + std::to_string(out_.size()) + " messages, " + std::to_string(out_bytes_) +
              " bytes queued)");
    }

    void enqueue(Pending p, bool now) {
        if (closing_) return;
        if (!p.sliced()) p.size = p.text().size();
        const std::size_t size = p.size;
        if (out_bytes_ + size > srv_.cfg.max_queue_bytes) return too_slow();
        out_bytes_ += size;
        queued_bytes_->fetch_add(size, std::memory_order_relaxed);
        out_.push_back(std::move(p));
        if (now) flush();
    }

    // The last message, after which nothing more is queued (closing_ is set).
    void push_last(std::string text) {
        Pending p;
        p.own = std::move(text);
        p.size = p.own.size();
        out_bytes_ += p.size;
        out_.push_back(std::move(p));
    }

    void close_with(const std::string& reason) override {
        if (closing_) return;
        closing_ = true;
        close_reason_ = reason;
        push_last(disconnect_message(reason));
        if (!writing_) write_next();
    }

    void admit() override {
        admitted_ = true;
        login_timer_.cancel();
    }

    void abort(const std::string& reason) override {
        if (finished_) return;
        closing_ = true;
        close_reason_ = reason;
        beast::error_code ec;
        ws_.next_layer().tcp().socket().shutdown(tcp::socket::shutdown_both, ec);
        ws_.next_layer().tcp().close();
        finish(reason);
    }

private:
    // Reads the HTTP request first: a WebSocket upgrade becomes a session,
    // anything else goes to the HTTP handler (http_server.h).
    void accept_ws() {
        auto self = this->shared_from_this();
        ws_.next_layer().tcp().expires_after(std::chrono::seconds(30));
        request_.emplace();
        request_->body_limit(16 * 1024);
        beast::http::async_read(ws_.next_layer(), buffer_, *request_, [self](beast::error_code ec, std::size_t) {
            if (ec) return self->finish("HTTP request failed");
            self->take_forwarded(self->request_->get());
            if (ws::is_upgrade(self->request_->get())) return self->upgrade();
            self->serve_http();
        });
    }

    void take_forwarded(const beast::http::request<beast::http::string_body>& req) {
        const auto& proxies = srv_.cfg.trusted_proxies;
        if (std::find(proxies.begin(), proxies.end(), address_) == proxies.end()) return;
        auto fwd = req.find("X-Forwarded-For");
        if (fwd == req.end()) return;
        std::string list(fwd->value());
        // The last address is the one the proxy itself saw.
        auto comma = list.rfind(',');
        std::string last = list.substr(comma == std::string::npos ? 0 : comma + 1);
        last.erase(0, last.find_first_not_of(' '));
        last.erase(last.find_last_not_of(' ') + 1);
        beast::error_code ec;
        auto a = asio::ip::make_address(last, ec);
        if (ec) return;
        address_ = a.to_string();
        loopback_ = is_loopback(a);
        auto proto = req.find("X-Forwarded-Proto");
        forwarded_tls_ = proto != req.end() && beast::iequals(proto->value(), "https");
    }

    void serve_http() {
        namespace http = beast::http;
        srv_.http_requests.fetch_add(1, std::memory_order_relaxed);
        const auto& req = request_->get();
        HttpRequest r;
        r.method = std::string(req.method_string());
        r.target = std::string(req.target());
        r.address = address_;
        r.loopback = loopback_;
        for (const auto& f : req) {
            std::string name(f.name_string());
            for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            r.headers.emplace_back(std::move(name), std::string(f.value()));
        }
        const bool head = req.method() == http::verb::head;
        const bool keep_alive = req.keep_alive();
        const unsigned version = req.version();
        auto self = this->shared_from_this();
        // The reply may come from the game thread: it is written here.
        HttpReply reply = [self, head, keep_alive, version](HttpResponse resp) {
            asio::post(self->ws_.next_layer().tcp().get_executor(),
                       [self, head, keep_alive, version, resp = std::move(resp)]() mutable {
                           self->write_http(std::move(resp), head, keep_alive, version);
                       });
        };
        if (!srv_.http) return reply(HttpResponse::text(404, "Not found\n"));
        try {
            srv_.http(r, std::move(reply));
        } catch (const std::exception&) {
            // A handler that failed before replying leaves the peer to time out.
        }
    }

    void write_http(HttpResponse resp, bool head, bool keep_alive, unsigned version) {
        namespace http = beast::http;
        auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(resp.status), version);
        res->set(http::field::server, "tolvane");
        res->set(http::field::content_type, resp.content_type);
        for (const auto& [k, v] : resp.headers) res->set(k, v);
        res->keep_alive(keep_alive);
        const std::size_t size = resp.body.size();
        if (!head) res->body() = std::move(resp.body);
        res->content_length(size);
        auto self = this->shared_from_this();
        ws_.next_layer().tcp().expires_after(std::chrono::seconds(30));
        http::async_write(ws_.next_layer(), *res, [self, res, keep_alive](beast::error_code ec, std::size_t) {
            if (!ec && keep_alive) return self->accept_ws();
            beast::error_code ignored;
            self->ws_.next_layer().tcp().socket().shutdown(tcp::socket::shutdown_send, ignored);
            self->finish("HTTP request served");
        });
    }

    void upgrade() {
        auto self = this->shared_from_this();
        ws_.next_layer().tcp().expires_never();
        ws_.set_option(ws::stream_base::timeout::suggested(beast::role_type::server));
        // A gathered frame goes out in one write, not in pieces of the
        // stream's buffer size.
        ws_.auto_fragment(false);
        // Messages are read piecewise and measured here, never buffered past
        // the limit: a stream that hit its own limit could not send the
        // reason any more, so its own limit is switched off.
        // A frame announcing far more than that is refused before it is
        // read: the stream closes with status 1009 (too big), there being no
        // way to say more to a client that sends such a frame.
        const std::size_t max = srv_.cfg.max_message_bytes;
        ws_.read_message_max(max > std::numeric_limits<std::size_t>::max() / 16 ? max : max * 16);
        // Pings and pongs are answered by the stream and counted here.
        std::weak_ptr<Session> weak = self;
        ws_.control_callback([weak](ws::frame_type kind, beast::string_view) {
            auto s = weak.lock();
            if (!s || kind == ws::frame_type::close || s->take_control_token() || s->closing_) return;
            // Not from inside the stream's own read: afterwards.
            s->closing_soon_ = true;
            asio::post(s->ws_.get_executor(), [s] { s->close_with("Too many control frames"); });
        });
        ws_.async_accept(request_->get(), [self](beast::error_code ec) {
            self->request_.reset();
            if (ec) return self->finish("WebSocket handshake failed");
            if (!self->refusal_.empty()) {
                // Never handed to the game: told why and closed.
                self->closing_ = true;
                self->close_reason_ = self->refusal_;
                self->push_last(disconnect_message(self->refusal_));
                self->write_next();
                return;
            }
            self->start_login_deadline();
            self->home_.sessions[self->id_] = self;
            self->srv_.connections.fetch_add(1, std::memory_order_relaxed);
            self->srv_.count.fetch_add(1);
            NetEvent e;
            e.kind = NetEvent::Kind::connected;
            e.peer = self->id_;
            e.address = self->address_;
            e.loopback = self->loopback_;
            e.tls = self->ws_.next_layer().tls() != nullptr || self->forwarded_tls_;
            e.queued_bytes = self->queued_bytes_;
            self->srv_.push(std::move(e));
            self->read_next();
        });
    }

    void read_next() {
        auto self = this->shared_from_this();
        const std::size_t chunk = std::min<std::size_t>(16 * 1024, srv_.cfg.max_message_bytes + 1);
        ws_.async_read_some(buffer_, chunk, [self](beast::error_code ec, std::size_t) {
            if (ec == ws::error::message_too_big) return self->finish("Message too large");
            if (ec) return self->finish(self->closing_ ? self->close_reason_ : "Connection closed");
            if (self->closing_) return;
            if (self->buffer_.size() > self->srv_.cfg.max_message_bytes) {
                self->buffer_.consume(self->buffer_.size());
                return self->close_with("Message too large");
            }
            if (!self->ws_.is_message_done()) return self->read_next();
            if (!self->take_token()) {
                self->buffer_.consume(self->buffer_.size());
                return self->close_with("Too many messages");
            }
            NetEvent e;
            e.kind = NetEvent::Kind::message;
            e.peer = self->id_;
            // A flat buffer holds the message in one piece: decoded from
            // where it is, and copied only when the game thread is to read it.
            const auto data = self->buffer_.data();
            const std::string_view text(static_cast<const char*>(data.data()), data.size());
            self->srv_.messages_in.fetch_add(1, std::memory_order_relaxed);
            self->srv_.bytes_in.fetch_add(text.size(), std::memory_order_relaxed);
            if (self->home_.decoder) {
                try {
                    e.decoded = self->home_.decoder(text);
                } catch (const std::exception&) {
                    // Left to the game thread, which answers bad input.
                }
            }
            if (!e.decoded) e.text.assign(text);
            self->buffer_.consume(self->buffer_.size());
            self->srv_.push(std::move(e));
            self->read_next();
        });
    }

    void start_login_deadline() {
        if (!(srv_.cfg.login_timeout > 0)) return;
        login_timer_.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(srv_.cfg.login_timeout)));
        std::weak_ptr<Session> weak = this->shared_from_this();
        login_timer_.async_wait([weak](beast::error_code ec) {
            auto s = weak.lock();
            if (!ec && s && !s->admitted_) s->close_with("Log in took too long");
        });
    }

    bool take_control_token() {
        if (closing_soon_) return true;   // already told
        auto now = std::chrono::steady_clock::now();
        double dt = std::chrono::duration<double>(now - last_control_refill_).count();
        last_control_refill_ = now;
        control_tokens_ =
            std::min(srv_.cfg.control_frame_burst, control_tokens_ + dt * srv_.cfg.control_frames_per_second);
        if (control_tokens_ < 1) return false;
        control_tokens_ -= 1;
        return true;
    }

    bool take_token() {
        auto now = std::chrono::steady_clock::now();
        double dt = std::chrono::duration<double>(now - last_refill_).count();
        last_refill_ = now;
        tokens_ = std::min(srv_.cfg.message_burst, tokens_ + dt * srv_.cfg.messages_per_second);
        if (tokens_ < 1) return false;
        tokens_ -= 1;
        return true;
    }

    // Everything waiting goes out as one WebSocket text message, the
    // messages a line each (docs/protocol.md): one write and one completion
    // however many there are. Small messages are copied together into one
    // buffer (a stream walks and copies a sequence of many small buffers
    // at a cost far above the copy's, and a send takes at most 64); a large
    // one is written from where it is. A frame stops before kMaxFrameBytes
    // unless its first message is larger.
    void write_next() {
        if (out_.empty()) {
            writing_ = false;
            if (closing_) close_ws();
            return;
        }
        writing_ = true;
        gather_.clear();
        staging_.clear();
        pieces_.clear();
        auto stage = [this](const char* data, std::size_t size) {
            if (pieces_.empty() || pieces_.back().data) pieces_.push_back(Piece{nullptr, staging_.size(), 0});
            staging_.append(data, size);
            pieces_.back().size += size;
        };
        std::size_t n = 0, bytes = 0;
        for (; n < out_.size(); ++n) {
            const Pending& p = out_[n];
            if (n > 0 && bytes + 1 + p.size > kMaxFrameBytes) break;
            if (n > 0) stage(&kLineFeed, 1);
            if (p.sliced()) {
                for (const auto& [off, len] : p.slices) stage(p.source->data() + off, len);
            } else {
                const std::string_view m = p.text();
                if (m.size() >= kCopyBelowBytes) pieces_.push_back(Piece{m.data(), 0, m.size()});
                else stage(m.data(), m.size());
            }
            bytes += p.size + (n > 0 ? 1 : 0);
        }
        // The staging buffer is complete now: its pieces can point into it.
        for (const Piece& p : pieces_)
            gather_.emplace_back(p.data ? p.data : staging_.data() + p.offset, p.size);
        auto self = this->shared_from_this();
        ws_.text(true);
        // Deque elements stay where they are while others are added behind.
        ws_.async_write(gather_, [self, n, bytes](beast::error_code ec, std::size_t) {
            if (ec) return self->finish(self->closing_ ? self->close_reason_ : "Connection lost");
            // A rare large frame does not hold its memory for good.
            if (self->staging_.capacity() > kKeepStagingBytes) std::string().swap(self->staging_);
            for (std::size_t i = 0; i < n; ++i) {
                self->out_bytes_ -= self->out_.front().size;
                self->out_.pop_front();
            }
            self->srv_.messages_out.fetch_add(n, std::memory_order_relaxed);
            self->srv_.frames_out.fetch_add(1, std::memory_order_relaxed);
            self->srv_.bytes_out.fetch_add(bytes, std::memory_order_relaxed);
            self->write_next();
        });
    }

    void close_ws() {
        auto self = this->shared_from_this();
        ws_.async_close(ws::close_code::normal, [self](beast::error_code) { self->finish(self->close_reason_); });
    }

    void finish(const std::string& reason) {
        if (finished_) return;
        finished_ = true;
        login_timer_.cancel();
        auto it = home_.sessions.find(id_);
        if (it != home_.sessions.end()) {
            home_.sessions.erase(it);
            srv_.count.fetch_sub(1);
            NetEvent e;
            e.kind = NetEvent::Kind::disconnected;
            e.peer = id_;
            e.text = reason;
            srv_.push(std::move(e));
        }
    }

    NetServer::Impl& srv_;
    IoThread& home_;
    std::uint32_t id_;
    ws::stream<protocol::ByteStream> ws_;
    beast::flat_buffer buffer_;
    static constexpr std::size_t kMaxFrameBytes = 1u << 20;
    static constexpr std::size_t kCopyBelowBytes = 8 * 1024;
    static constexpr std::size_t kKeepStagingBytes = 256 * 1024;
    static constexpr char kLineFeed = '\n';
    std::deque<Pending> out_;
    // The frame being written: pieces of the staging buffer (data null,
    // at offset) and large messages written from where they are.
    struct Piece {
        const char* data;
        std::size_t offset, size;
    };
    std::string staging_;
    std::vector<Piece> pieces_;
    std::vector<asio::const_buffer> gather_;
    std::size_t out_bytes_ = 0;
    // Every byte queued so far, for the game's byte budget.
    std::shared_ptr<std::atomic<std::uint64_t>> queued_bytes_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    bool writing_ = false;
    bool closing_ = false;
    bool finished_ = false;
    std::string close_reason_;
    std::string address_;
    bool loopback_ = false;
    bool forwarded_tls_ = false;
    std::optional<beast::http::request_parser<beast::http::string_body>> request_;
    double tokens_ = 0;
    std::chrono::steady_clock::time_point last_refill_;
    double control_tokens_ = 0;
    std::chrono::steady_clock::time_point last_control_refill_;
    asio::steady_timer login_timer_;
    bool admitted_ = false;
    bool closing_soon_ = false;
    std::string refusal_;   // over a cap: why it is closed at once
    bool counted_address_ = false;
};

}  // namespace

void NetServer::Impl::accept() {
    // The connection's thread is chosen before it is accepted, so that its
    // socket belongs to that thread from the start.
    const std::uint32_t id = next_id++;
    IoThread& home = thread_of(id);
    acceptor->async_accept(home.io, [this, id, &home](beast::error_code ec, tcp::socket socket) {
        if (ec) {
            if (ec != asio::error::operation_aborted) accept();
            return;
        }
        asio::post(home.io, [this, id, &home, socket = std::move(socket)]() mutable {
            auto s = std::make_shared<Session>(*this, home, id, std::move(socket), ssl ? &*ssl : nullptr);
            s->run();
        });
        accept();
    });
}

int default_network_threads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(static_cast<int>((cores + 3) / 4), 1, 8);
}

NetServer::NetServer(NetConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}

NetServer::~NetServer() { stop(); }

Result<void> NetServer::start() {
    Impl& m = *impl_;
    tcp::acceptor& acceptor = *m.acceptor;
    try {
        if (!m.cfg.tls_certificate.empty() || !m.cfg.tls_private_key.empty()) {
            m.ssl.emplace(asio::ssl::context::tls_server);
            m.ssl->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                               asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                               asio::ssl::context::no_tlsv1_1);
            m.ssl->use_certificate_chain_file(m.cfg.tls_certificate);
            m.ssl->use_private_key_file(m.cfg.tls_private_key, asio::ssl::context::pem);
        }
        tcp::endpoint ep(asio::ip::make_address(m.cfg.bind_address), m.cfg.port);
        acceptor.open(ep.protocol());
        acceptor.set_option(asio::socket_base::reuse_address(true));
        acceptor.bind(ep);
        acceptor.listen();
    } catch (const std::exception& e) {
        beast::error_code ec;
        acceptor.close(ec);
        return Error(e.what());
    }
    m.running = true;
    m.accept();
    for (auto& t : m.threads) {
        t->work.emplace(asio::make_work_guard(t->io));
        IoThread* io_thread = t.get();
        t->thread = std::thread([io_thread] {
            for (;;) {
                try {
                    io_thread->io.run();
                    break;
                } catch (const std::exception&) {
                    // A fault in one connection's handler must not stop the others.
                }
            }
        });
        // Named, so that operators (top -H, perf) and the benchmarks can tell
        // the network threads apart from the others.
        pthread_setname_np(t->thread.native_handle(), kNetworkThreadName);
    }
    return {};
}

void NetServer::stop(std::chrono::milliseconds grace) {
    Impl& m = *impl_;
    if (!m.running) return;
    m.running = false;
    asio::post(m.threads[0]->io, [&m] {
        beast::error_code ec;
        m.acceptor->close(ec);
    });
    for (auto& t : m.threads) {
        IoThread* io_thread = t.get();
        asio::post(io_thread->io, [io_thread] {
            for (auto& [id, s] : io_thread->sessions) s->close_with("Server shutting down");
        });
    }
    const auto until = std::chrono::steady_clock::now() + grace;
    while (m.count.load() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (auto& t : m.threads) {
        IoThread* io_thread = t.get();
        asio::post(io_thread->io, [io_thread] {
            auto sessions = io_thread->sessions;
            for (auto& [id, s] : sessions) s->abort("Server shutting down");
        });
    }
    for (auto& t : m.threads) {
        t->work.reset();
        t->io.stop();
    }
    for (auto& t : m.threads)
        if (t->thread.joinable()) t->thread.join();
}

std::uint16_t NetServer::port() const {
    beast::error_code ec;
    auto ep = impl_->acceptor->local_endpoint(ec);
    return ec ? 0 : ep.port();
}

bool NetServer::tls() const { return impl_->ssl.has_value(); }

std::vector<NetEvent> NetServer::poll() {
    std::vector<NetEvent> out;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    out.swap(impl_->events);
    return out;
}

void NetServer::send(std::uint32_t peer, std::string text) {
    IoThread* t = &impl_->thread_of(peer);
    asio::post(t->io, [t, peer, text = std::move(text)]() mutable {
        auto it = t->sessions.find(peer);
        if (it == t->sessions.end()) return;
        std::shared_ptr<SessionBase> session = it->second;   // held: it may be dropped
        if (session->take_handover()) session->queue(std::move(text));
    });
}

void NetServer::send_batch(std::uint32_t peer, std::vector<std::string> texts) {
    if (texts.empty()) return;
    IoThread* t = &impl_->thread_of(peer);
    asio::post(t->io, [t, peer, texts = std::move(texts)]() mutable {
        auto it = t->sessions.find(peer);
        if (it == t->sessions.end()) return;
        std::shared_ptr<SessionBase> session = it->second;   // held: it may be dropped
        if (!session->take_handover()) return;
        for (auto& text : texts) session->queue(std::move(text), false);
        session->flush();
    });
}

namespace {

using Batches = std::vector<std::pair<std::uint32_t, std::vector<Outgoing>>>;

// On a connection's thread: its messages of a hand-over.
void deliver(IoThread& t, Batches& batches) {
    for (auto& [peer, messages] : batches) {
        auto it = t.sessions.find(peer);
        if (it == t.sessions.end()) continue;
        // Held: a message may drop the session ("Too slow").
        std::shared_ptr<SessionBase> session = it->second;
        if (!session->take_handover()) continue;
        for (auto& message : messages) session->queue_out(std::move(message));
        session->flush();
    }
}

}  // namespace

void NetServer::send_batches(std::vector<std::pair<std::uint32_t, std::vector<Outgoing>>> batches,
                             std::vector<NetEvent> handled) {
    if (batches.empty() && handled.empty()) return;
    Impl& m = *impl_;
    // One hand-over for each network thread, with its own connections'
    // messages; the events done with go to the first.
    const std::size_t n = m.threads.size();
    if (n == 1) {
        IoThread* t = m.threads[0].get();
        asio::post(t->io, [t, b = std::move(batches), h = std::move(handled)]() mutable {
            h.clear();
            deliver(*t, b);
        });
        return;
    }
    std::vector<Batches> parts(n);
    for (auto& part : parts) part.reserve(batches.size() / n + 1);
    for (auto& batch : batches) parts[batch.first % n].push_back(std::move(batch));
    for (std::size_t k = 0; k < n; ++k) {
        if (parts[k].empty() && (k != 0 || handled.empty())) continue;
        IoThread* t = m.threads[k].get();
        if (k == 0) {
            asio::post(t->io, [t, b = std::move(parts[k]), h = std::move(handled)]() mutable {
                h.clear();
                deliver(*t, b);
            });
        } else {
            asio::post(t->io, [t, b = std::move(parts[k])]() mutable { deliver(*t, b); });
        }
    }
}

void NetServer::set_http_handler(HttpHandler handler) { impl_->http = std::move(handler); }

void NetServer::set_decoder(Decoder decoder) {
    for (auto& th : impl_->threads) {
        IoThread* t = th.get();
        asio::post(t->io, [t, d = decoder]() mutable { t->decoder = std::move(d); });
    }
}

void NetServer::disconnect(std::uint32_t peer, const std::string& reason) {
    IoThread* t = &impl_->thread_of(peer);
    asio::post(t->io, [t, peer, reason] {
        auto it = t->sessions.find(peer);
        if (it != t->sessions.end()) it->second->close_with(reason);
    });
}

void NetServer::admit(std::uint32_t peer) {
    IoThread* t = &impl_->thread_of(peer);
    asio::post(t->io, [t, peer] {
        auto it = t->sessions.find(peer);
        if (it != t->sessions.end()) it->second->admit();
    });
}

std::size_t NetServer::connection_count() const { return impl_->count.load(); }

double NetServer::network_cpu_seconds() const {
    // Only the game thread starts and stops the network threads, so their
    // handles are stable here.
    double total = 0;
    for (const auto& io_thread : impl_->threads) {
        std::thread& t = io_thread->thread;
        if (!t.joinable()) continue;
        clockid_t clock{};
        if (pthread_getcpuclockid(t.native_handle(), &clock) != 0) continue;
        timespec ts{};
        if (clock_gettime(clock, &ts) != 0) continue;
        total += static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }
    return total;
}

std::size_t NetServer::network_threads() const { return impl_->threads.size(); }

NetTraffic NetServer::traffic() const {
    const Impl& m = *impl_;
    NetTraffic t;
    t.messages_in = m.messages_in.load();
    t.bytes_in = m.bytes_in.load();
    t.messages_out = m.messages_out.load();
    t.frames_out = m.frames_out.load();
    t.bytes_out = m.bytes_out.load();
    t.connections = m.connections.load();
    t.http_requests = m.http_requests.load();
    return t;
}

}  // namespace engine::net

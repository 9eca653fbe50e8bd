/*
 * Runs a WebSocket client on a network thread of its own while callers on other threads send and
 * wait. connect resolves and shakes hands on the caller's thread, arms the first read and then
 * starts the thread that runs the io_context. Outgoing text is posted to that thread and queued in
 * `out`; incoming frames are split into lines and stored in `inbox`, where wait_for looks for
 * them. The mutex guards the inbox, its consumed marks and the HUD view, while the atomic `open`
 * tells both sides whether the connection lives.
 */
#include "bot/lib/bot_client.h"

#include <atomic>
#include <utility>  // before boost: its coroutine header needs std::exchange
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <pthread.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "protocol/byte_stream.h"
#include "protocol/codec.h"

namespace bot {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
using tcp = asio::ip::tcp;
namespace to_client = protocol::to_client;
namespace to_server = protocol::to_server;

std::optional<protocol::ToClient> Received::message() const {
    auto d = protocol::decode_to_client(json);
    if (d.fault != protocol::Fault::none) return std::nullopt;
    return std::move(d.message);
}

struct BotClient::Impl {
    // Members are destroyed in reverse order, so the stream goes before the TLS and I/O contexts
    // it was built on. Keep both contexts declared above it.
    asio::io_context io;
    asio::ssl::context ssl{asio::ssl::context::tls_client};
    // Plain or TLS: one WebSocket stream over either (protocol/byte_stream.h).
    std::unique_ptr<ws::stream<protocol::ByteStream>> stream;
    std::thread thread;
    beast::flat_buffer buffer;
    std::deque<std::string> out;   // network thread only
    bool writing = false;
    std::atomic<bool> open{false};

    mutable std::mutex mutex;
    std::condition_variable cv;
    std::vector<Received> inbox;   // guarded by mutex
    std::vector<bool> consumed;    // guarded by mutex: inbox entries wait_for returned
    std::map<int, to_client::HudDef> hud;   // guarded by mutex: the HUD elements shown

    void read_next() {
        // One read is outstanding at a time: the handler arms the next as its last step. After an
        // error it does not, so the io_context is left without a read to wait for and run() can
        // return.
        stream->async_read(buffer, [this](beast::error_code ec, std::size_t) {
            if (ec) {
                open = false;
                cv.notify_all();
                return;
            }
            const std::string frame = beast::buffers_to_string(buffer.data());
            buffer.consume(buffer.size());
            // The server gathers several messages into one, a line each.
            std::vector<Received> got;
            protocol::for_each_line(frame, [&](std::string_view line) {
                Received r;
                r.json = std::string(line);
                // Only the type is read here, where the writes wait too; a
                // message is read whole when someone asks for it.
                r.type = protocol::peek_kind(r.json);
                got.push_back(std::move(r));
            });
            // HUD messages are decoded before the lock is taken, so parsing does not hold up
            // threads in wait_for. The slots run parallel to `got`; one stays empty for other
            // types and for text that does not decode.
            std::vector<std::optional<protocol::ToClient>> hud_messages(got.size());
            for (std::size_t i = 0; i < got.size(); ++i)
                if (got[i].type.rfind("hud_", 0) == 0) hud_messages[i] = got[i].message();
            {
                // View and inbox change under one lock: whoever gets a HUD message from wait_for
                // finds it already handled in hud_elements.
                std::lock_guard<std::mutex> lock(mutex);
                for (std::size_t i = 0; i < got.size(); ++i) {
                    if (hud_messages[i]) record_hud(*hud_messages[i]);
                    inbox.push_back(std::move(got[i]));
                }
            }
            cv.notify_all();
            read_next();
        });
    }

    // Keeps the HUD view up to date.
    void record_hud(const protocol::ToClient& m) {
        // Call with the mutex held. An add with a known id replaces the definition; a change or a
        // remove for an unknown id does nothing.
        if (auto* add = std::get_if<to_client::HudAdd>(&m)) {
            hud[add->id] = add->def;
        } else if (auto* change = std::get_if<to_client::HudChange>(&m)) {
            if (auto e = hud.find(change->id); e != hud.end()) apply_hud_change(e->second, *change);
        } else if (auto* remove = std::get_if<to_client::HudRemove>(&m)) {
            hud.erase(remove->id);
        }
    }

    void write_next() {
        if (out.empty()) {
            writing = false;
            return;
        }
        writing = true;
        stream->text(true);
        // The buffer refers to the string inside `out`, not to a copy, so the entry is popped only
        // when the write is over. Pushing more at the back meanwhile is fine, as a deque's
        // push_back keeps references to its elements valid. The handler starts the next write, so
        // two never overlap, which Beast does not allow.
        stream->async_write(asio::buffer(out.front()), [this](beast::error_code ec, std::size_t) {
            out.pop_front();
            if (ec) {
                open = false;
                writing = false;
                cv.notify_all();
                return;
            }
            write_next();
        });
    }
};

BotClient::BotClient() : impl_(std::make_unique<Impl>()) {}

// The thread works on a plain reference to Impl, and destroying a joinable std::thread terminates
// the process, so it is joined first.
BotClient::~BotClient() { close(); }

Result<void> BotClient::connect(const std::string& host, std::uint16_t port, bool tls) {
    Impl& m = *impl_;
    try {
        tcp::resolver resolver(m.io);
        auto results = resolver.resolve(host, std::to_string(port));
        if (tls) m.ssl.set_verify_mode(asio::ssl::verify_none);
        m.stream = std::make_unique<ws::stream<protocol::ByteStream>>(m.io, tls ? &m.ssl : nullptr);
        m.stream->next_layer().tcp().connect(results);
        if (auto* secure = m.stream->next_layer().tls()) secure->handshake(asio::ssl::stream_base::client);
        m.stream->handshake(host, "/");
    } catch (const std::exception& e) {
        return Error(e.what());
    }
    // Set before the read is armed and the thread starts, so a read that fails at once is not
    // overwritten with true. The read must come before run(), which returns immediately when it
    // has no work.
    m.open = true;
    m.read_next();
    m.thread = std::thread([&m] {
        // An exception leaving a thread's function would terminate the process; here it ends like
        // a lost connection.
        try {
            m.io.run();
        } catch (const std::exception&) {
        }
        m.open = false;
        m.cv.notify_all();
    });
    // Told apart from a server's threads in a process that holds both (the benchmarks).
    pthread_setname_np(m.thread.native_handle(), "tolvane-bot");
    return {};
}

void BotClient::close() {
    Impl& m = *impl_;
    if (!m.thread.joinable()) return;
    // Posted because the network thread is the one using the stream. Shutting the socket makes the
    // pending read fail, run() then runs out of work, and the join can finish. If run() has
    // already returned, the posted step is not executed and the join returns at once.
    asio::post(m.io, [&m] {
        beast::error_code ec;
        m.stream->next_layer().tcp().socket().shutdown(tcp::socket::shutdown_both, ec);
        m.stream->next_layer().tcp().close();
    });
    m.thread.join();
    m.open = false;
}

bool BotClient::connected() const { return impl_->open; }

// A true result means the text was queued, not that it was sent. The lambda keeps its own copy
// because it runs later; if a write is under way, that write's handler picks up the new entry.
bool BotClient::send_raw(const std::string& text) {
    Impl* m = impl_.get();
    if (!m->open) return false;
    asio::post(m->io, [m, text] {
        m->out.push_back(text);
        if (!m->writing) m->write_next();
    });
    return true;
}

bool BotClient::send(const protocol::ToServer& message) { return send_raw(protocol::encode(message)); }

namespace {
// Callers with int coordinates convert implicitly at this call; inside braces, an int variable to
// a double is a narrowing conversion and does not compile.
protocol::Position pos3(double x, double y, double z) { return {x, y, z}; }
}  // namespace

Result<void> BotClient::login(const std::string& name, const std::string& password,
                              std::chrono::milliseconds timeout) {
    if (!send(to_server::Login{name, password, protocol::kVersion})) return Error("not connected");
    auto r = wait_for("", timeout, [](const Received& m) { return m.type == "login_ok" || m.type == "login_failed"; });
    if (!r) return Error("no answer");
    if (r->type == "login_ok") return {};
    const auto message = r->message();
    const auto* failed = message ? std::get_if<to_client::LoginFailed>(&*message) : nullptr;
    return Error(failed ? failed->reason : r->json);
}

bool BotClient::chat(const std::string& text) { return send(to_server::Chat{text}); }

bool BotClient::move(double x, double y, double z, double pitch, double yaw, bool sneak) {
    to_server::Move m{pos3(x, y, z), pitch, yaw, {}};
    m.controls.sneak = sneak;
    return send(m);
}

bool BotClient::wield(int index) { return send(to_server::Wield{index}); }

bool BotClient::dig_start(int x, int y, int z) { return send(to_server::DigStart{pos3(x, y, z)}); }

bool BotClient::dig(int x, int y, int z) { return send(to_server::Dig{pos3(x, y, z)}); }

bool BotClient::place(int ux, int uy, int uz, int ax, int ay, int az) {
    return send(to_server::Place{pos3(ux, uy, uz), pos3(ax, ay, az)});
}

bool BotClient::punch_node(int x, int y, int z) { return send(to_server::PunchNode{pos3(x, y, z)}); }

bool BotClient::use() { return send(to_server::Use{}); }

bool BotClient::inv_move(const std::string& from_loc, const std::string& from_list, int from_index,
                         const std::string& to_loc, const std::string& to_list, int to_index, int count) {
    return send(to_server::InvMove{{from_loc, from_list, from_index}, {to_loc, to_list, to_index}, count});
}

bool BotClient::fields(const std::string& form, const std::vector<std::pair<std::string, std::string>>& values) {
    to_server::Fields m;
    m.form = form;
    for (const auto& [k, v] : values) m.fields[k] = v;
    return send(m);
}

bool BotClient::craft() { return send(to_server::Craft{}); }

bool BotClient::respawn() { return send(to_server::Respawn{}); }

std::optional<Received> BotClient::wait_for(const std::string& type, std::chrono::milliseconds timeout,
                                            const std::function<bool(const Received&)>& match) {
    Impl& m = *impl_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> lock(m.mutex);
    // Returns a copy of the oldest unconsumed match and marks it. With chat, node, chat in the
    // inbox, waiting for "chat" twice yields entries 0 and 2, and entry 1 stays for another wait.
    // `match` runs with the mutex held, so it must not call received or wait_for.
    auto scan = [&]() -> std::optional<Received> {
        m.consumed.resize(m.inbox.size(), false);
        for (std::size_t i = 0; i < m.inbox.size(); ++i) {
            if (m.consumed[i]) continue;
            const Received& r = m.inbox[i];
            if ((type.empty() || r.type == type) && (!match || match(r))) {
                m.consumed[i] = true;
                return r;
            }
        }
        return std::nullopt;
    };
    for (;;) {
        if (auto r = scan()) return r;
        // Checked after the scan, so messages stored before the connection ended are still handed
        // out.
        if (!m.open) return std::nullopt;
        // The deadline is fixed at entry, so wake-ups for other messages do not extend the wait.
        // The last scan catches a message stored just as time ran out.
        if (m.cv.wait_until(lock, deadline) == std::cv_status::timeout) return scan();
    }
}

std::vector<Received> BotClient::received() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->inbox;
}

std::map<int, to_client::HudDef> BotClient::hud_elements() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->hud;
}

void BotClient::clear_received() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // The marks go by inbox index, so both are cleared together; a mark left behind would hide a
    // new message.
    impl_->inbox.clear();
    impl_->consumed.clear();
}

bool apply_hud_change(to_client::HudDef& def, const to_client::HudChange& change) {
    const auto& v = change.value.value;
    const std::string& stat = change.stat;
    auto text = [&](std::string& field) {
        auto* s = std::get_if<std::string>(&v);
        if (s) field = *s;
        return s != nullptr;
    };
    auto pair = [&](protocol::Vec2& field) {
        auto* p = std::get_if<protocol::Vec2>(&v);
        if (p) field = *p;
        return p != nullptr;
    };
    auto whole = [&](int& field) {
        auto* i = std::get_if<int>(&v);
        if (i) field = *i;
        return i != nullptr;
    };
    if (stat == "name") return text(def.name);
    if (stat == "text") return text(def.text);
    if (stat == "position") return pair(def.position);
    if (stat == "scale") return pair(def.scale);
    if (stat == "alignment") return pair(def.alignment);
    if (stat == "offset") return pair(def.offset);
    if (stat == "item") return whole(def.item);
    if (stat == "direction") return whole(def.direction);
    if (stat == "size") {
        if (std::holds_alternative<std::monostate>(v)) def.size.reset();
        else if (auto* p = std::get_if<protocol::Vec2>(&v)) def.size = *p;
        else return false;
        return true;
    }
    if (stat == "number") {
        // A number may arrive as either alternative, so both are taken; the `whole` fields above
        // accept an int alone.
        if (auto* d = std::get_if<double>(&v)) def.number = *d;
        else if (auto* i = std::get_if<int>(&v)) def.number = *i;
        else return false;
        return true;
    }
    if (stat == "world_pos") {
        auto* p = std::get_if<protocol::Vec3>(&v);
        if (p) def.world_pos = *p;
        return p != nullptr;
    }
    return false;
}

}  // namespace bot

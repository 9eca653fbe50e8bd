#include "bot/lib/bot_client.h"

#include <atomic>
#include <utility>  // before boost: its coroutine header needs std::exchange
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <nlohmann/json.hpp>

namespace tolvane::bot {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
using tcp = asio::ip::tcp;
using json = nlohmann::json;

struct BotClient::Impl {
    asio::io_context io;
    asio::ssl::context ssl{asio::ssl::context::tls_client};
    std::unique_ptr<ws::stream<beast::tcp_stream>> plain;
    std::unique_ptr<ws::stream<beast::ssl_stream<beast::tcp_stream>>> secure;
    std::thread thread;
    beast::flat_buffer buffer;
    std::deque<std::string> out;   // network thread only
    bool writing = false;
    std::atomic<bool> open{false};

    mutable std::mutex mutex;
    std::condition_variable cv;
    std::vector<Received> inbox;   // guarded by mutex
    std::vector<bool> consumed;    // guarded by mutex: inbox entries wait_for returned
    std::map<int, json> hud;       // guarded by mutex: the HUD elements shown

    template <class F>
    void with_stream(F&& f) {
        if (secure) f(*secure);
        else f(*plain);
    }

    void read_next() {
        with_stream([this](auto& s) {
            s.async_read(buffer, [this](beast::error_code ec, std::size_t) {
                if (ec) {
                    open = false;
                    cv.notify_all();
                    return;
                }
                Received r;
                r.json = beast::buffers_to_string(buffer.data());
                buffer.consume(buffer.size());
                json j;
                try {
                    j = json::parse(r.json);
                    if (j.is_object() && j.contains("t") && j["t"].is_string()) r.type = j["t"].get<std::string>();
                } catch (const std::exception&) {
                }
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (r.type.rfind("hud_", 0) == 0) record_hud(r.type, j);
                    inbox.push_back(std::move(r));
                }
                cv.notify_all();
                read_next();
            });
        });
    }

    // Keeps the HUD view up to date; a message that does not fit is left out.
    void record_hud(const std::string& type, const json& j) {
        auto id = j.find("id");
        if (id == j.end() || !id->is_number_integer()) return;
        const int key = id->get<int>();
        if (type == "hud_add" && j.contains("def") && j["def"].is_object()) {
            hud[key] = j["def"];
        } else if (type == "hud_change" && j.contains("stat") && j["stat"].is_string() && j.contains("value")) {
            if (auto e = hud.find(key); e != hud.end()) e->second[j["stat"].get<std::string>()] = j["value"];
        } else if (type == "hud_remove") {
            hud.erase(key);
        }
    }

    void write_next() {
        if (out.empty()) {
            writing = false;
            return;
        }
        writing = true;
        with_stream([this](auto& s) {
            s.text(true);
            s.async_write(asio::buffer(out.front()), [this](beast::error_code ec, std::size_t) {
                out.pop_front();
                if (ec) {
                    open = false;
                    writing = false;
                    cv.notify_all();
                    return;
                }
                write_next();
            });
        });
    }
};

BotClient::BotClient() : impl_(std::make_unique<Impl>()) {}

BotClient::~BotClient() { close(); }

Result<void> BotClient::connect(const std::string& host, std::uint16_t port, bool tls) {
    Impl& m = *impl_;
    try {
        tcp::resolver resolver(m.io);
        auto results = resolver.resolve(host, std::to_string(port));
        if (tls) {
            m.ssl.set_verify_mode(asio::ssl::verify_none);
            m.secure = std::make_unique<ws::stream<beast::ssl_stream<beast::tcp_stream>>>(m.io, m.ssl);
            beast::get_lowest_layer(*m.secure).connect(results);
            m.secure->next_layer().handshake(asio::ssl::stream_base::client);
            m.secure->handshake(host, "/");
        } else {
            m.plain = std::make_unique<ws::stream<beast::tcp_stream>>(m.io);
            beast::get_lowest_layer(*m.plain).connect(results);
            m.plain->handshake(host, "/");
        }
    } catch (const std::exception& e) {
        return Error(e.what());
    }
    m.open = true;
    m.read_next();
    m.thread = std::thread([&m] {
        try {
            m.io.run();
        } catch (const std::exception&) {
        }
        m.open = false;
        m.cv.notify_all();
    });
    return {};
}

void BotClient::close() {
    Impl& m = *impl_;
    if (!m.thread.joinable()) return;
    asio::post(m.io, [&m] {
        m.with_stream([](auto& s) {
            beast::error_code ec;
            beast::get_lowest_layer(s).socket().shutdown(tcp::socket::shutdown_both, ec);
            beast::get_lowest_layer(s).close();
        });
    });
    m.thread.join();
    m.open = false;
}

bool BotClient::connected() const { return impl_->open; }

bool BotClient::send_raw(const std::string& text) {
    Impl* m = impl_.get();
    if (!m->open) return false;
    asio::post(m->io, [m, text] {
        m->out.push_back(text);
        if (!m->writing) m->write_next();
    });
    return true;
}

namespace {
json pos3(double x, double y, double z) { return json::array({x, y, z}); }
}  // namespace

Result<void> BotClient::login(const std::string& name, const std::string& password,
                              std::chrono::milliseconds timeout) {
    json j{{"t", "login"}, {"name", name}, {"password", password}, {"version", 1}};
    if (!send_raw(j.dump())) return Error("not connected");
    auto r = wait_for("", timeout, [](const Received& m) { return m.type == "login_ok" || m.type == "login_failed"; });
    if (!r) return Error("no answer");
    if (r->type == "login_ok") return {};
    try {
        return Error(json::parse(r->json).value("reason", ""));
    } catch (const std::exception&) {
        return Error(r->json);
    }
}

bool BotClient::chat(const std::string& text) { return send_raw(json{{"t", "chat"}, {"text", text}}.dump()); }

bool BotClient::move(double x, double y, double z, double pitch, double yaw, bool sneak) {
    json j{{"t", "move"}, {"pos", pos3(x, y, z)}, {"pitch", pitch}, {"yaw", yaw},
           {"controls", {{"sneak", sneak}}}};
    return send_raw(j.dump());
}

bool BotClient::wield(int index) { return send_raw(json{{"t", "wield"}, {"index", index}}.dump()); }

bool BotClient::dig_start(int x, int y, int z) {
    return send_raw(json{{"t", "dig_start"}, {"pos", pos3(x, y, z)}}.dump());
}

bool BotClient::dig(int x, int y, int z) { return send_raw(json{{"t", "dig"}, {"pos", pos3(x, y, z)}}.dump()); }

bool BotClient::place(int ux, int uy, int uz, int ax, int ay, int az) {
    return send_raw(json{{"t", "place"}, {"under", pos3(ux, uy, uz)}, {"above", pos3(ax, ay, az)}}.dump());
}

bool BotClient::punch_node(int x, int y, int z) {
    return send_raw(json{{"t", "punch_node"}, {"pos", pos3(x, y, z)}}.dump());
}

bool BotClient::inv_move(const std::string& from_loc, const std::string& from_list, int from_index,
                         const std::string& to_loc, const std::string& to_list, int to_index, int count) {
    json j{{"t", "inv_move"},
           {"from", {{"loc", from_loc}, {"list", from_list}, {"index", from_index}}},
           {"to", {{"loc", to_loc}, {"list", to_list}, {"index", to_index}}},
           {"count", count}};
    return send_raw(j.dump());
}

bool BotClient::fields(const std::string& form, const std::vector<std::pair<std::string, std::string>>& values) {
    json f = json::object();
    for (const auto& [k, v] : values) f[k] = v;
    return send_raw(json{{"t", "fields"}, {"form", form}, {"fields", f}}.dump());
}

bool BotClient::craft() { return send_raw(json{{"t", "craft"}}.dump()); }

bool BotClient::respawn() { return send_raw(json{{"t", "respawn"}}.dump()); }

std::optional<Received> BotClient::wait_for(const std::string& type, std::chrono::milliseconds timeout,
                                            const std::function<bool(const Received&)>& match) {
    Impl& m = *impl_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> lock(m.mutex);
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
        if (!m.open) return std::nullopt;
        if (m.cv.wait_until(lock, deadline) == std::cv_status::timeout) return scan();
    }
}

std::vector<Received> BotClient::received() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->inbox;
}

std::map<int, std::string> BotClient::hud_elements() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::map<int, std::string> out;
    for (const auto& [id, def] : impl_->hud) out[id] = def.dump();
    return out;
}

void BotClient::clear_received() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->inbox.clear();
    impl_->consumed.clear();
}

}  // namespace tolvane::bot

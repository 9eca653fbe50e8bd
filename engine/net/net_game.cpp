#include "engine/net/net_game.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <cmath>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>
#include <zstd.h>

#include "engine/engine.h"
#include "engine/engine_content.h"
#include "engine/form_actions.h"
#include "engine/inventory_actions.h"
#include "engine/net/net_hud.h"
#include "engine/objects/server_object.h"

namespace engine {

using json = nlohmann::json;
using tolvane::ItemStack;
using tolvane::ObjectRef;
using tolvane::PointedThing;
using tolvane::Pos;

namespace {

constexpr int kProtocolVersion = 1;

std::string base64(const std::string& in) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        out += t[v >> 18 & 63];
        out += t[v >> 12 & 63];
        out += t[v >> 6 & 63];
        out += t[v & 63];
    }
    if (i + 1 == in.size()) {
        unsigned v = (unsigned char)in[i] << 16;
        out += t[v >> 18 & 63];
        out += t[v >> 12 & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
        out += t[v >> 18 & 63];
        out += t[v >> 12 & 63];
        out += t[v >> 6 & 63];
        out += '=';
    }
    return out;
}

json pos_json(Pos p) { return json::array({p.x, p.y, p.z}); }

// A finite position from a JSON array of three numbers.
std::optional<Pos> read_pos(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_array() || it->size() != 3) return std::nullopt;
    Pos p;
    double* out[3] = {&p.x, &p.y, &p.z};
    for (int i = 0; i < 3; ++i) {
        if (!(*it)[i].is_number()) return std::nullopt;
        *out[i] = (*it)[i].get<double>();
        if (!std::isfinite(*out[i]) || std::fabs(*out[i]) > 32767) return std::nullopt;
    }
    return p;
}

std::optional<Pos> read_node_pos(const json& j, const char* key) {
    auto p = read_pos(j, key);
    if (!p) return std::nullopt;
    return p->rounded();
}

bool valid_player_name(const std::string& name) {
    if (name.empty() || name.size() > 20) return false;
    return std::all_of(name.begin(), name.end(), [](char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
               ch == '-';
    });
}

double distance(Pos a, Pos b) { return (a - b).length(); }

// The middle of a node's cell is its position; the player's eyes stand 1.5 above its feet.
Pos eye_of(const ObjectRef& player) { return player->get_pos() + Pos{0, 1.5, 0}; }

// A text that is ready when made.
class ReadyText final : public tolvane::net::SharedText {
public:
    explicit ReadyText(std::string text) : text_(std::move(text)) {}
    const std::string& text() const override { return text_; }

private:
    std::string text_;
};

// A well-formed "move", read into plain fields on the network thread: the
// commonest message then costs the game thread no lookups in the JSON.
struct MoveRecord {
    Pos pos;
    double pitch = 0, yaw = 0;
    tolvane::PlayerControls controls;
};

// An "inventory" message from a copy of the lists taken now; the network
// thread writes it.
class InventorySnapshot final : public tolvane::net::SharedText {
public:
    explicit InventorySnapshot(const tolvane::Inventory& inv) : lists_(inv.lists()) {}
    const std::string& text() const override {
        std::call_once(once_, [this] {
            json lists = json::object();
            for (const auto& [name, list] : lists_) {
                json slots = json::array();
                for (const auto& s : list.slots) slots.push_back(s.empty() ? std::string() : s.to_string());
                lists[name] = std::move(slots);
            }
            text_ = json{{"t", "inventory"}, {"lists", std::move(lists)}}.dump();
            lists_.clear();
        });
        return text_;
    }

private:
    mutable std::map<std::string, tolvane::InventoryList> lists_;
    mutable std::once_flag once_;
    mutable std::string text_;
};

// A parsed message, made on the network thread.
struct ParsedMessage final : tolvane::net::Decoded {
    json j;
    std::optional<MoveRecord> move;
};

// Only a move whose every field has the expected type is read ahead; any
// other goes the general way, which answers each fault as it always has.
std::optional<MoveRecord> read_move(const json& j) {
    if (!j.is_object()) return std::nullopt;
    auto t = j.find("t");
    if (t == j.end() || !t->is_string() || t->get_ref<const std::string&>() != "move") return std::nullopt;
    MoveRecord m;
    auto p = read_pos(j, "pos");
    if (!p) return std::nullopt;
    m.pos = *p;
    for (auto [key, out] : {std::pair{"pitch", &m.pitch}, std::pair{"yaw", &m.yaw}}) {
        auto it = j.find(key);
        if (it == j.end()) continue;
        if (!it->is_number()) return std::nullopt;
        *out = it->get<double>();
    }
    if (auto ctl = j.find("controls"); ctl != j.end() && ctl->is_object()) {
        tolvane::PlayerControls& pc = m.controls;
        for (auto [key, out] : {std::pair{"up", &pc.up}, std::pair{"down", &pc.down}, std::pair{"left", &pc.left},
                                std::pair{"right", &pc.right}, std::pair{"jump", &pc.jump},
                                std::pair{"aux1", &pc.aux1}, std::pair{"sneak", &pc.sneak},
                                std::pair{"dig", &pc.dig}, std::pair{"place", &pc.place}}) {
            auto it = ctl->find(key);
            if (it == ctl->end()) continue;
            if (!it->is_boolean()) return std::nullopt;
            *out = it->get<bool>();
        }
    }
    return m;
}

std::shared_ptr<const tolvane::net::Decoded> parse_message(const std::string& text) {
    auto m = std::make_shared<ParsedMessage>();
    m->j = json::parse(text, nullptr, false);
    if (m->j.is_discarded()) return nullptr;
    m->move = read_move(m->j);
    return m;
}

// The blocks a client was sent and their revisions: an open-addressing
// table, looked up for every changed block near the client each step.
class SentBlocks {
public:
    struct Slot {
        std::uint64_t key;
        std::uint32_t revision;
        bool used;
    };
    // The revision stored for `key`, inserted as `revision` when new; true when new.
    std::pair<std::uint32_t*, bool> try_emplace(std::uint64_t key, std::uint32_t revision) {
        if ((size_ + 1) * 4 > slots_.size() * 3) grow();
        Slot& s = find(key);
        if (s.used) return {&s.revision, false};
        s = Slot{key, revision, true};
        ++size_;
        return {&s.revision, true};
    }
    // The revision stored for `key`, or null when the block was never sent.
    std::uint32_t* find_revision(std::uint64_t key) {
        if (slots_.empty()) return nullptr;
        Slot& s = find(key);
        return s.used ? &s.revision : nullptr;
    }
    std::size_t size() const { return size_; }

private:
    static std::size_t hash(std::uint64_t key) {
        key ^= key >> 33;
        key *= 0xff51afd7ed558ccdull;
        key ^= key >> 33;
        return static_cast<std::size_t>(key);
    }
    Slot& find(std::uint64_t key) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask)
            if (!slots_[i].used || slots_[i].key == key) return slots_[i];
    }
    void grow() {
        std::vector<Slot> old(slots_.empty() ? 256 : slots_.size() * 2, Slot{0, 0, false});
        old.swap(slots_);
        for (const Slot& s : old)
            if (s.used) find(s.key) = s;
    }
    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

// Shortest text that reads back as the same number (JSON has no infinities).
void append_number(std::string& out, double v) {
    if (!std::isfinite(v)) v = 0;
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void append_vec(std::string& out, Pos p) {
    out += '[';
    append_number(out, p.x);
    out += ',';
    append_number(out, p.y);
    out += ',';
    append_number(out, p.z);
    out += ']';
}

constexpr std::string_view kMovesHead = R"({"t":"object_moves","moves":[)";
constexpr std::string_view kMovesTail = "]}";
// A client's view is looked at again every this many steps (in turns, so
// the work spreads over the steps); in between, objects in it are followed.
constexpr std::uint32_t kViewRefreshSteps = 4;
constexpr double kViewMargin = 4;   // nodes beyond the view range before an object leaves the view

json properties_json(const tolvane::ObjectProperties& p) {
    return json{{"visual", p.visual},
                {"visual_size", pos_json(p.visual_size)},
                {"textures", p.textures},
                {"collisionbox", p.collisionbox},
                {"is_visible", p.is_visible},
                {"mesh", p.mesh},
                {"nametag", p.nametag}};
}

}  // namespace

struct NetGame::Client {
    std::uint32_t peer = 0;
    std::string address;
    bool loopback = false;
    bool tls = false;
    bool logged_in = false;
    std::string name;
    ObjectRef player;
    int bad_messages = 0;
    std::vector<tolvane::net::Outgoing> outbox;   // sent together by flush()

    // Movement checks.
    Pos last_pos;
    double last_move_time = 0;

    // Digging: where and when the client started.
    std::optional<Pos> dig_pos;
    double dig_started = 0;

    // What the client has been sent.
    SentBlocks blocks_sent;                               // block key -> revision
    bool blocks_complete = false;                         // every block around was sent
    BlockPos blocks_centre{};                             // ... around this block
    std::uint32_t shell_next = 0;                         // the walk around the centre goes on here
    std::optional<BlockPos> blocks_kept;                  // blocks around it are up to date
    std::size_t outbox_sizes[2] = {0, 0};                 // messages sent the last two times
    Pos refused_at{1e9, 1e9, 1e9};                        // the position last sent back after a refused move
    std::shared_ptr<const tolvane::net::SharedText> refused_position;
    std::vector<std::uint32_t> view;                      // slots of the objects it sees, ascending
    bool view_fresh = true;                               // look at the whole view this step
    std::uint64_t inventory_revision = ~0ull;
    int hp_sent = -1;
    int breath_sent = -1;
    HudMirror hud;
};

NetGame::NetGame(Engine& engine, tolvane::net::NetServer& server, NetGameConfig config)
    : engine_(engine), server_(server), config_(config) {
    // Nearest blocks first: shells of growing distance, each in z, y, x order.
    const int r = std::max(0, config_.block_send_radius);
    const int side = 2 * r + 1;
    shell_rank_.assign(static_cast<std::size_t>(side) * side * side, 0);
    for (int d = 0; d <= r; ++d)
        for (int z = -d; z <= d; ++z)
            for (int y = -d; y <= d; ++y)
                for (int x = -d; x <= d; ++x) {
                    if (std::max({std::abs(x), std::abs(y), std::abs(z)}) != d) continue;
                    shell_rank_[shell_index(x, y, z)] = static_cast<std::uint16_t>(shell_order_.size());
                    shell_order_.push_back({x, y, z});
                }
    server_.set_decoder(parse_message);
    engine_.set_kick_sink([this](const std::string& name, const std::string& reason) { kick(name, reason); });
    engine_.set_form_sink([this](const std::string& name, const std::string& formname, const std::string& form) {
        deliver_form(name, formname, form);
    });
}

NetGame::~NetGame() {
    engine_.set_kick_sink({});
    engine_.set_form_sink({});
    for (auto& [peer, c] : clients_)
        if (c->logged_in) engine_.disconnect_player(c->name);
}

void NetGame::send(Client& c, tolvane::net::Outgoing m) {
    // A playing client's messages go out together after each half of the
    // step; before login the few replies go at once.
    if (c.logged_in) c.outbox.push_back(std::move(m));
    else server_.send(c.peer, m.shared ? m.shared->text() : std::move(m.text));
}

void NetGame::flush(Client& c) {
    if (c.outbox.empty()) return;
    std::vector<std::pair<std::uint32_t, std::vector<tolvane::net::Outgoing>>> one;
    one.emplace_back(c.peer, std::move(c.outbox));
    server_.send_batches(std::move(one));
    c.outbox.clear();
}

void NetGame::flush_all(std::vector<tolvane::net::NetEvent> handled) {
    // One hand-over to the network thread for every client.
    std::vector<std::pair<std::uint32_t, std::vector<tolvane::net::Outgoing>>> all;
    all.reserve(clients_.size());
    for (auto& [peer, c] : clients_) {
        if (c->outbox.empty()) continue;
        c->outbox_sizes[0] = c->outbox_sizes[1];
        c->outbox_sizes[1] = c->outbox.size();
        all.emplace_back(peer, std::move(c->outbox));
        // A client is sent about as many messages each half step as the
        // same half before: room for them at once.
        c->outbox = {};
        c->outbox.reserve(std::max(c->outbox_sizes[0], c->outbox_sizes[1]));
    }
    server_.send_batches(std::move(all), std::move(handled));
}

std::shared_ptr<const tolvane::net::SharedText> NetGame::refusal(const std::string& about,
                                                                 const std::string& reason) {
    // A few refusals make up most (a move into a wall, a node the tool
    // cannot dig): each is written once, whoever is sent it.
    for (const Refusal& r : refusals_)
        if (r.about == about && r.reason == reason) return r.message;
    auto message = std::make_shared<ReadyText>(json{{"t", "error"}, {"about", about}, {"reason", reason}}.dump());
    // Room for a few; a newcomer takes the place of the oldest.
    if (refusals_.size() < 32) refusals_.push_back(Refusal{about, reason, message});
    else refusals_[refusals_next_++ % refusals_.size()] = Refusal{about, reason, message};
    return message;
}

void NetGame::refuse(Client& c, const std::string& about, const std::string& reason) {
    send(c, refusal(about, reason));
}

void NetGame::bad_message(Client& c, const std::string& reason) {
    if (++c.bad_messages >= config_.max_bad_messages) {
        engine_.log(tolvane::LogLevel::action,
                    "Disconnecting client at " + c.address + ": too many bad messages (" + reason + ")");
        flush(c);
        server_.disconnect(c.peer, "Too many bad messages");
        return;
    }
    refuse(c, "", reason);
}

void NetGame::receive() {
    auto events = server_.poll();
    for (auto& e : events) handle(e);
    flush_all(std::move(events));
}

void NetGame::handle(const tolvane::net::NetEvent& e) {
    switch (e.kind) {
    case tolvane::net::NetEvent::Kind::connected:
        on_connected(e);
        break;
    case tolvane::net::NetEvent::Kind::message: {
        auto it = clients_.find(e.peer);
        if (it == clients_.end()) break;
        try {
            on_message(*it->second, e.text, e.decoded.get());
        } catch (const std::exception& ex) {
            // A field of the wrong type deep inside a message: the sender's fault.
            engine_.log(tolvane::LogLevel::info, "malformed message from peer " + std::to_string(e.peer) + ": " +
                                                     ex.what());
            if (auto again = clients_.find(e.peer); again != clients_.end())
                bad_message(*again->second, "Malformed message");
        }
        break;
    }
    case tolvane::net::NetEvent::Kind::disconnected:
        on_disconnected(e.peer, e.text);
        break;
    }
}

void NetGame::on_connected(const tolvane::net::NetEvent& e) {
    auto c = std::make_unique<Client>();
    c->peer = e.peer;
    c->address = e.address;
    c->loopback = e.loopback;
    c->tls = e.tls;
    clients_[e.peer] = std::move(c);
}

void NetGame::on_disconnected(std::uint32_t peer, const std::string& reason) {
    auto it = clients_.find(peer);
    if (it == clients_.end()) return;
    Client& c = *it->second;
    if (c.logged_in) {
        engine_.log(tolvane::LogLevel::info, "connection of " + c.name + " closed: " + reason);
        by_name_.erase(c.name);
        engine_.disconnect_player(c.name, reason == "Connection lost");
    }
    drop_client(it);
}

void NetGame::drop_client(std::unordered_map<std::uint32_t, std::unique_ptr<Client>>::iterator it) {
    for (std::uint32_t slot : it->second->view) --tracked_[slot].viewers;
    clients_.erase(it);
}

bool NetGame::kick(const std::string& player, const std::string& reason) {
    auto it = by_name_.find(player);
    if (it == by_name_.end()) return false;
    // The engine lets the player go itself; the connection only closes.
    Client& c = *it->second;
    flush(c);
    c.logged_in = false;
    server_.disconnect(c.peer, reason);
    by_name_.erase(it);
    return true;
}

void NetGame::deliver_chat(const std::string& player, const std::string& message) {
    auto it = by_name_.find(player);
    if (it == by_name_.end()) return;
    // A line for everyone comes here once per player: encoded once.
    if (message != last_chat_ || !last_chat_message_) {
        last_chat_ = message;
        last_chat_message_ = std::make_shared<ReadyText>(json{{"t", "chat"}, {"text", message}}.dump());
    }
    send(*it->second, last_chat_message_);
}

void NetGame::deliver_form(const std::string& player, const std::string& formname, const std::string& form) {
    auto it = by_name_.find(player);
    if (it == by_name_.end()) return;
    send(*it->second, json{{"t", "form"}, {"name", formname}, {"text", form}}.dump());
}

namespace {

void login_failed(tolvane::net::NetServer& server, std::uint32_t peer, const std::string& reason) {
    server.send(peer, json{{"t", "login_failed"}, {"reason", reason}}.dump());
    server.disconnect(peer, reason);
}

}  // namespace

void NetGame::on_message(Client& c, const std::string& text, const tolvane::net::Decoded* decoded) {
    json parsed_here;
    const auto* pre = dynamic_cast<const ParsedMessage*>(decoded);
    if (!pre) {
        parsed_here = json::parse(text, nullptr, false);
        if (parsed_here.is_discarded()) return bad_message(c, "Not JSON");
    }
    // A move is checked and made without looking into the JSON again.
    auto move_allowed = [&](Pos p) {
        const double dt = std::max(0.0, engine_.game_time() - c.last_move_time);
        const double allowed = config_.max_speed * (dt + 0.5);
        bool ok = distance(p, c.player->get_pos()) <= allowed;
        if (ok) {
            // Feet and head must be in cells a player can stand in.
            // Read by content id: a move is the commonest message.
            for (double dy : {0.0, 1.0}) {
                auto n = engine_.map().get_node(NodePos::from((p + Pos{0, dy, 0}).rounded()));
                if (!n || n->content == CONTENT_IGNORE) continue;
                const tolvane::ItemDef* def = engine_.items().node_def(n->content);
                if (!def) def = &engine_.game().node_def(engine_.items().name_of(n->content));
                if (def->walkable) ok = false;
            }
        }
        if (!ok) {
            refuse(c, "move", "Movement refused");
            // A client that keeps trying is sent the same position back: written once.
            const Pos back = c.player->get_pos();
            if (!c.refused_position || !(back == c.refused_at)) {
                c.refused_at = back;
                c.refused_position = std::make_shared<ReadyText>(json{{"t", "position"}, {"pos", pos_json(back)}}.dump());
            }
            send(c, c.refused_position);
        }
        return ok;
    };
    auto moved = [&](Pos p) {
        c.player->set_pos(p);
        c.last_pos = p;
        c.last_move_time = engine_.game_time();
    };
    if (pre && pre->move) {
        if (!c.logged_in) return bad_message(c, "Log in first");
        if (!c.player || !c.player->is_valid()) return refuse(c, "move", "No player");
        const MoveRecord& m = *pre->move;
        if (!move_allowed(m.pos)) return;
        moved(m.pos);
        if (auto* sp = dynamic_cast<tolvane::ServerObject*>(c.player.get())) {
            if (std::isfinite(m.pitch) && std::isfinite(m.yaw)) sp->set_look(m.pitch, m.yaw);
            sp->set_player_control(m.controls);
        }
        return;
    }

    const json& j = pre ? pre->j : parsed_here;
    if (!j.is_object() || !j.contains("t") || !j["t"].is_string()) return bad_message(c, "Not a message");
    const std::string t = j["t"].get<std::string>();

    if (t == "login") {
        if (c.logged_in) return refuse(c, t, "Already logged in");
        if (!j.contains("name") || !j["name"].is_string() || !j.contains("password") || !j["password"].is_string())
            return bad_message(c, "login needs name and password");
        const std::string name = j["name"].get<std::string>();
        const std::string password = j["password"].get<std::string>();
        if (!valid_player_name(name)) return login_failed(server_, c.peer, "Invalid player name");
        if (!c.tls && !c.loopback) return login_failed(server_, c.peer, "Logins from other hosts need TLS");
        if (j.value("version", 0) != kProtocolVersion)
            return login_failed(server_, c.peer, "Unsupported protocol version");
        const auto now = std::chrono::steady_clock::now();
        auto& by_name = throttle_by_name_[name];
        auto& by_addr = throttle_by_address_[c.address];
        if (now < by_name.next_allowed || now < by_addr.next_allowed)
            return login_failed(server_, c.peer, "Too many attempts, wait");
        if (by_name_.count(name)) return login_failed(server_, c.peer, "Already connected");
        for (const std::string& who : {name, c.address}) {
            std::string ban = engine_.get_ban_description(who);
            if (!ban.empty()) return login_failed(server_, c.peer, "Banned: " + ban);
        }

        const std::optional<tolvane::Account> entry = engine_.game().get_account(name);
        if (entry) {
            if (!engine_.check_password(name, password, entry->password_hash)) {
                auto fail = [&](Throttle& th) {
                    th.failures = std::min(th.failures + 1, 6);
                    th.next_allowed = now + std::chrono::seconds(std::min(30, 1 << (th.failures - 1)));
                };
                fail(by_name);
                fail(by_addr);
                engine_.log(tolvane::LogLevel::action,
                            "Wrong password for " + name + " from " + c.address);
                return login_failed(server_, c.peer, "Wrong password");
            }
        } else {
            auto hash = engine_.get_password_hash(name, password);
            if (!password.empty() && !hash) return login_failed(server_, c.peer, "Cannot store the password");
            engine_.game().create_account(name, hash.value_or(""));
        }
        throttle_by_name_.erase(name);
        throttle_by_address_.erase(c.address);

        auto joined = engine_.connect_player(name, c.address);
        if (!joined.player) return login_failed(server_, c.peer, joined.refusal.empty() ? "Refused" : joined.refusal);
        c.logged_in = true;
        c.name = name;
        c.player = joined.player;
        c.last_pos = c.player->get_pos();
        c.last_move_time = engine_.game_time();
        by_name_[name] = &c;
        engine_.log(tolvane::LogLevel::action, name + " joins game from " + c.address);
        send(c, json{{"t", "login_ok"},
                     {"name", name},
                     {"id", c.player->id()},
                     {"pos", pos_json(c.player->get_pos())},
                     {"version", kProtocolVersion}}
                    .dump());
        send_initial_state(c);
        return;
    }

    if (!c.logged_in) return bad_message(c, "Log in first");
    if (!c.player || !c.player->is_valid()) return refuse(c, t, "No player");
    auto* sp = dynamic_cast<tolvane::ServerObject*>(c.player.get());

    auto within_reach = [&](Pos p) { return distance(eye_of(c.player), p) <= config_.reach; };

    if (t == "move") {
        auto p = read_pos(j, "pos");
        if (!p) return bad_message(c, "move needs pos");
        // Every field is read before anything changes: a field of the wrong
        // type throws here and leaves the player as it was.
        const double pitch = j.value("pitch", 0.0), yaw = j.value("yaw", 0.0);
        tolvane::PlayerControls pc;
        if (auto ctl = j.find("controls"); ctl != j.end() && ctl->is_object()) {
            auto flag = [&](const char* k) { return ctl->value(k, false); };
            pc.up = flag("up");
            pc.down = flag("down");
            pc.left = flag("left");
            pc.right = flag("right");
            pc.jump = flag("jump");
            pc.aux1 = flag("aux1");
            pc.sneak = flag("sneak");
            pc.dig = flag("dig");
            pc.place = flag("place");
        }
        if (!move_allowed(*p)) return;
        moved(*p);
        if (sp) {
            if (std::isfinite(pitch) && std::isfinite(yaw)) sp->set_look(pitch, yaw);
            sp->set_player_control(pc);
        }
        return;
    }
    if (t == "wield") {
        int index = j.value("index", -1);
        if (index < 0 || index >= tolvane::ServerObject::kMainListSize) return refuse(c, t, "No such slot");
        if (sp) sp->set_wield_index(index);
        return;
    }
    if (t == "dig_start") {
        auto p = read_node_pos(j, "pos");
        if (!p) return bad_message(c, "dig_start needs pos");
        if (!within_reach(*p)) return refuse(c, t, "Out of reach");
        c.dig_pos = *p;
        c.dig_started = engine_.game_time();
        return;
    }
    if (t == "dig") {
        auto p = read_node_pos(j, "pos");
        if (!p) return bad_message(c, "dig needs pos");
        if (!within_reach(*p)) return refuse(c, t, "Out of reach");
        auto node = engine_.get_node_or_nil(*p);
        if (!node) return refuse(c, t, "Not loaded");
        const tolvane::ItemDef& def = engine_.game().node_def(node->name);
        auto params = engine_.get_dig_params(def.groups, engine_.get_tool_capabilities(c.player->get_wielded_item()));
        if (!params.diggable) return refuse(c, t, "Not diggable with this tool");
        if (!c.dig_pos || *c.dig_pos != *p) return refuse(c, t, "Digging was not started here");
        // Half a step of slack for the client's clock and the network.
        if (engine_.game_time() - c.dig_started + 0.1 < params.time * 0.9) return refuse(c, t, "Dug too fast");
        c.dig_pos.reset();
        engine_.player_dig(c.name, *p);
        return;
    }
    if (t == "place" || t == "punch_node") {
        auto under = read_node_pos(j, t == "place" ? "under" : "pos");
        if (!under) return bad_message(c, t + " needs a position");
        auto above = t == "place" ? read_node_pos(j, "above") : under;
        if (!above) return bad_message(c, "place needs above");
        if ((*under - *above).length() > 1.0001) return refuse(c, t, "Not a face of that node");
        if (!within_reach(*under)) return refuse(c, t, "Out of reach");
        PointedThing pt = PointedThing::node(*under, *above);
        if (t == "place" && !c.player->get_player_control().sneak) {
            // A node with a stored form and no right-click action of its own
            // opens that form instead of being built against.
            if (auto node = engine_.get_node_or_nil(*under)) {
                const tolvane::ItemDef& def = engine_.game().node_def(node->name);
                if (!def.on_rightclick && open_node_form(engine_, c.name, *under)) return;
            }
        }
        if (t == "place") engine_.player_place(c.name, pt);
        else engine_.player_use(c.name, pt);
        return;
    }
    if (t == "punch_object" || t == "use") {
        PointedThing pt;
        if (t == "punch_object") {
            auto target = engine_.objects().get(j.value("id", 0u));
            if (!target || !target->is_valid()) return refuse(c, t, "No such object");
            if (!within_reach(target->get_pos())) return refuse(c, t, "Out of reach");
            pt = PointedThing::object(target);
        } else if (auto pj = j.find("pointed"); pj != j.end() && pj->is_object()) {
            const std::string type = pj->value("type", "nothing");
            if (type == "node") {
                auto u = read_node_pos(*pj, "under");
                auto a = read_node_pos(*pj, "above");
                if (!u || !a) return bad_message(c, "pointed node needs under and above");
                if (!within_reach(*u)) return refuse(c, t, "Out of reach");
                pt = PointedThing::node(*u, *a);
            } else if (type == "object") {
                auto target = engine_.objects().get(pj->value("id", 0u));
                if (!target || !target->is_valid()) return refuse(c, t, "No such object");
                if (!within_reach(target->get_pos())) return refuse(c, t, "Out of reach");
                pt = PointedThing::object(target);
            }
        }
        if (pt.type == PointedThing::Type::object && !c.player->get_wielded_item().empty()) {
            const auto* def = engine_.item_defs().find_item(c.player->get_wielded_item().name);
            if (!def || !def->on_use) {
                auto caps = engine_.get_tool_capabilities(c.player->get_wielded_item());
                pt.ref->punch(c.player, 1e6, caps, pt.ref->get_pos() - c.player->get_pos());
                return;
            }
        } else if (pt.type == PointedThing::Type::object) {
            auto caps = engine_.get_tool_capabilities(ItemStack());
            pt.ref->punch(c.player, 1e6, caps, pt.ref->get_pos() - c.player->get_pos());
            return;
        }
        engine_.player_use(c.name, pt);
        return;
    }
    if (t == "drop") {
        ItemStack stack = c.player->get_wielded_item();
        if (stack.empty()) return;
        const int count = j.value("count", static_cast<int>(stack.count));
        if (count <= 0) return refuse(c, t, "Nothing to drop");
        engine_.player_drop(c.name, count);
        return;
    }
    if (t == "chat") {
        if (!j.contains("text") || !j["text"].is_string()) return bad_message(c, "chat needs text");
        std::string line = j["text"].get<std::string>();
        if (line.size() > config_.max_chat_length) line.resize(config_.max_chat_length);
        line.erase(std::remove_if(line.begin(), line.end(), [](char ch) { return ch == '\n' || ch == '\r'; }),
                   line.end());
        if (line.empty()) return;
        engine_.handle_chat_message(c.name, line);
        return;
    }
    if (t == "fields") {
        if (!j.contains("form") || !j["form"].is_string() || !j.contains("fields") || !j["fields"].is_object())
            return bad_message(c, "fields needs form and fields");
        std::map<std::string, std::string> fields;
        for (auto& [k, v] : j["fields"].items()) {
            if (!v.is_string()) return bad_message(c, "field values are text");
            fields[k] = v.get<std::string>();
        }
        std::optional<Pos> node_pos;
        if (j.contains("pos")) {
            node_pos = read_node_pos(j, "pos");
            if (!node_pos) return bad_message(c, "fields pos is not a position");
            if (!within_reach(*node_pos)) return refuse(c, t, "Out of reach");
        }
        submit_fields(c, j["form"].get<std::string>(), fields, node_pos);
        return;
    }
    if (t == "inv_move") {
        auto loc = [&](const char* key, std::string& l, std::string& list, int& index) {
            auto it = j.find(key);
            if (it == j.end() || !it->is_object()) return false;
            l = it->value("loc", "");
            list = it->value("list", "");
            index = it->value("index", -1);
            return !l.empty() && !list.empty() && index >= 0;
        };
        std::string fl, flist, tl, tlist;
        int fi = -1, ti = -1;
        if (!loc("from", fl, flist, fi) || !loc("to", tl, tlist, ti)) return bad_message(c, "inv_move needs from and to");
        const int count = j.value("count", 0);
        if (count <= 0) return refuse(c, t, "Nothing to move");
        std::string why;
        if (!inventory_move(c, fl, flist, fi, tl, tlist, ti, count, &why))
            refuse(c, t, why.empty() ? "Move refused" : why);
        c.inventory_revision = ~0ull;   // resend: the client's view may be off
        return;
    }
    if (t == "craft") {
        const int times = j.value("count", 1);
        if (times < 1 || times > 99) return refuse(c, t, "Count must be from 1 to 99");
        std::string why;
        if (!craft(c, times, &why)) refuse(c, t, why.empty() ? "Nothing to craft" : why);
        c.inventory_revision = ~0ull;
        return;
    }
    if (t == "respawn") {
        if (c.player->get_hp() > 0) return refuse(c, t, "Not dead");
        respawn(c);
        return;
    }
    bad_message(c, "Unknown message " + t);
}

void NetGame::send_initial_state(Client& c) {
    // Definitions never change once the server runs: built once, sent to all.
    if (itemdefs_message_.empty()) itemdefs_message_ = build_itemdefs_message();
    send(c, itemdefs_message_);
    send(c, json{{"t", "time"}, {"time_of_day", engine_.get_timeofday()}}.dump());
    send_player_state(c);
}

std::string NetGame::build_itemdefs_message() const {
    json items = json::array();
    for (const auto& [name, def] : engine_.items().items()) {
        if (!def) continue;
        items.push_back(json{{"name", name},
                             {"type", tolvane::item_type_name(def->type)},
                             {"description", def->description},
                             {"inventory_image", def->inventory_image},
                             {"tiles", def->tiles},
                             {"drawtype", def->drawtype},
                             {"paramtype", def->paramtype},
                             {"walkable", def->walkable},
                             {"pointable", def->pointable},
                             {"stack_max", def->stack_max_value()},
                             {"groups", def->groups}});
    }
    return json{{"t", "itemdefs"}, {"items", std::move(items)}}.dump();
}

void NetGame::send_player_state(Client& c) {
    if (!c.player || !c.player->is_valid()) return;
    if (auto* inv = c.player->get_inventory(); inv && inv->revision() != c.inventory_revision) {
        c.inventory_revision = inv->revision();
        send(c, std::shared_ptr<const tolvane::net::SharedText>(std::make_shared<InventorySnapshot>(*inv)));
    }
    if (c.player->get_hp() != c.hp_sent) {
        c.hp_sent = c.player->get_hp();
        send(c, json{{"t", "hp"}, {"hp", c.hp_sent}}.dump());
    }
    if (c.player->get_breath() != c.breath_sent) {
        c.breath_sent = c.player->get_breath();
        send(c, json{{"t", "breath"}, {"breath", c.breath_sent}}.dump());
    }
    if (auto* sp = dynamic_cast<const tolvane::ServerObject*>(c.player.get()))
    {
        hud_scratch_.clear();
        mirror_hud(sp->hud(), c.hud, hud_scratch_);
        for (auto& m : hud_scratch_) send(c, std::move(m));
    }
}

using BlockNodes = std::array<MapNode, NODES_PER_BLOCK>;

// Copies of blocks' nodes, 16 KiB each and made by the hundred when clients
// enter new ground, are used again instead of asking the allocator, which
// would give fresh pages each time: the game thread takes them, the network
// thread gives them back.
class NodeBuffers {
public:
    std::unique_ptr<BlockNodes> take(const BlockNodes& nodes) {
        std::unique_ptr<BlockNodes> b;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!free_.empty()) {
                b = std::move(free_.back());
                free_.pop_back();
            }
        }
        if (!b) return std::make_unique<BlockNodes>(nodes);
        *b = nodes;
        return b;
    }
    void give(std::unique_ptr<BlockNodes> b) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (b && free_.size() < 256) free_.push_back(std::move(b));
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<BlockNodes>> free_;
};

namespace {

// A block's nodes as the message carries them: a copy of the nodes taken on
// the game thread, turned into the name table and node data, compressed and
// written on first use. The names come from a copy of the content names, or
// are looked up at once.
class BlockSnapshot final : public tolvane::net::SharedText {
public:
    BlockSnapshot(std::shared_ptr<const std::vector<std::string>> content_names, const MapBlock& block,
                  std::shared_ptr<NodeBuffers> buffers = nullptr)
        : pos_(block.pos()),
          content_names_(std::move(content_names)),
          buffers_(std::move(buffers)),
          nodes_(buffers_ ? buffers_->take(block.nodes()) : std::make_unique<BlockNodes>(block.nodes())) {}
    BlockSnapshot(const ItemRegistry& ids, const MapBlock& block)
        : pos_(block.pos()), nodes_(std::make_unique<BlockNodes>(block.nodes())) {
        pack();
        for (content_t id : kinds_) names_.push_back(ids.name_of(id));
    }
    ~BlockSnapshot() override { release_nodes(); }

    const std::string& text() const override {
        std::call_once(once_, [this] {
            if (content_names_) {
                pack();
                for (content_t id : kinds_)
                    names_.push_back(id < content_names_->size() ? (*content_names_)[id]
                                                                 : (*content_names_)[CONTENT_UNKNOWN]);
                content_names_.reset();
            }
            std::string packed(ZSTD_compressBound(raw_.size()), '\0');
            const std::size_t size = ZSTD_compress(packed.data(), packed.size(), raw_.data(), raw_.size(), 1);
            packed.resize(ZSTD_isError(size) ? 0 : size);
            text_ = json{{"t", "block"},
                         {"pos", json::array({pos_.x, pos_.y, pos_.z})},
                         {"names", names_},
                         {"data", base64(packed)}}
                        .dump();
            // Only the text stays: the message may be kept long for other clients.
            raw_.clear();
            raw_.shrink_to_fit();
            names_.clear();
            kinds_.clear();
        });
        return text_;
    }

private:
    // Each node as its kind's place in the name table (kinds in order of
    // first use), then param1 and param2.
    void pack() const {
        raw_.resize(NODES_PER_BLOCK * 4);
        char* out = raw_.data();
        // Few kinds in a block, often in runs: a short list beats a hash.
        content_t last = 0;
        std::uint16_t last_index = 0xffff;
        const BlockNodes& nodes = *nodes_;
        for (int i = 0; i < NODES_PER_BLOCK; ++i) {
            const MapNode n = nodes[i];
            if (n.content != last || last_index == 0xffff) {
                auto it = std::find(kinds_.begin(), kinds_.end(), n.content);
                if (it == kinds_.end()) {
                    kinds_.push_back(n.content);
                    it = kinds_.end() - 1;
                }
                last = n.content;
                last_index = static_cast<std::uint16_t>(it - kinds_.begin());
            }
            out[i * 4] = static_cast<char>(last_index & 0xff);
            out[i * 4 + 1] = static_cast<char>(last_index >> 8);
            out[i * 4 + 2] = static_cast<char>(n.param1);
            out[i * 4 + 3] = static_cast<char>(n.param2);
        }
        release_nodes();
    }
    void release_nodes() const {
        if (buffers_) buffers_->give(std::move(nodes_));
        nodes_.reset();
    }

    BlockPos pos_;
    mutable std::shared_ptr<const std::vector<std::string>> content_names_;
    std::shared_ptr<NodeBuffers> buffers_;
    mutable std::unique_ptr<BlockNodes> nodes_;
    mutable std::vector<content_t> kinds_;
    mutable std::vector<std::string> names_;
    mutable std::string raw_;
    mutable std::once_flag once_;
    mutable std::string text_;
};

}  // namespace

std::size_t NetGame::shell_index(int dx, int dy, int dz) const {
    const int r = std::max(0, config_.block_send_radius);
    const int side = 2 * r + 1;
    return (static_cast<std::size_t>(dz + r) * side + static_cast<std::size_t>(dy + r)) * side +
           static_cast<std::size_t>(dx + r);
}

void NetGame::send_blocks(Client& c) {
    const NodePos feet = NodePos::from(c.player->get_pos());
    const BlockPos centre = block_containing(feet);
    const int r = config_.block_send_radius;
    auto within = [r](BlockPos bp, BlockPos around) {
        return std::max({std::abs(bp.x - around.x), std::abs(bp.y - around.y), std::abs(bp.z - around.z)}) <= r;
    };
    if (!(centre == c.blocks_centre)) {
        // Moving on: a client that had every block around its last centre
        // keeps those up to date through the blocks that change, so only the
        // blocks new to it are walked; one still loading walks them all.
        if (c.blocks_complete) c.blocks_kept = c.blocks_centre;
        else c.blocks_kept.reset();
        c.blocks_centre = centre;
        c.blocks_complete = false;
        c.shell_next = 0;
    }
    auto kept = [&](BlockPos bp) { return c.blocks_kept && within(bp, *c.blocks_kept); };
    // The blocks that changed this step: those the walk has passed (or that
    // are kept) go again now; those ahead of it are left to the walk, unless
    // the client holds an older copy.
    for (std::size_t i = 0; i < changed_blocks_.size(); ++i) {
        MapBlock* block = changed_blocks_[i];
        const BlockPos bp = block->pos();
        if (!within(bp, centre)) continue;
        const std::uint64_t key = tolvane::block_key(bp);
        std::uint32_t* rev;
        if (kept(bp) || shell_rank_[shell_index(bp.x - centre.x, bp.y - centre.y, bp.z - centre.z)] < c.shell_next) {
            auto [stored, fresh] = c.blocks_sent.try_emplace(key, block->revision());
            if (!fresh && *stored == block->revision()) continue;
            rev = stored;
        } else {
            rev = c.blocks_sent.find_revision(key);
            if (!rev || *rev == block->revision()) continue;
        }
        *rev = block->revision();
        // Many clients are offered the same changed block: looked up once.
        auto& message = changed_messages_[i];
        if (!message) message = block_message(key, *block);
        send(c, message);
    }
    if (c.blocks_complete) return;
    // The walk goes on where it stopped last step, a few blocks a step.
    int budget = config_.blocks_per_step;
    std::size_t k = c.shell_next;
    for (; k < shell_order_.size() && budget > 0; ++k) {
        const auto& off = shell_order_[k];
        const BlockPos bp{centre.x + off[0], centre.y + off[1], centre.z + off[2]};
        if (kept(bp)) continue;
        MapBlock* block = engine_.map().emerge_block(bp);
        if (!block) continue;
        const std::uint64_t key = tolvane::block_key(bp);
        auto [rev, fresh] = c.blocks_sent.try_emplace(key, block->revision());
        if (!fresh && *rev == block->revision()) continue;
        *rev = block->revision();
        send(c, block_message(key, *block));
        --budget;
    }
    c.shell_next = static_cast<std::uint32_t>(k);
    c.blocks_complete = budget > 0;
    if (c.blocks_complete) c.blocks_kept.reset();
}

std::shared_ptr<const tolvane::net::SharedText> NetGame::block_message(std::uint64_t key, const MapBlock& block) {
    // Clients near each other want the same blocks: each revision is
    // compressed once. The cache is dropped whole when it grows large.
    if (block_cache_.size() > 16384) block_cache_.clear();
    CachedBlock& cached = block_cache_[key];
    if (!cached.message || cached.revision != block.revision()) {
        cached.revision = block.revision();
        // Ids are only ever added, so a copy of the names as long as the
        // registry's table names every node a block holds now.
        const ItemRegistry& ids = engine_.items();
        if (!content_names_ || content_names_->size() != ids.id_count()) {
            auto names = std::make_shared<std::vector<std::string>>();
            names->reserve(ids.id_count());
            for (std::size_t id = 0; id < ids.id_count(); ++id) names->push_back(ids.name_of(static_cast<content_t>(id)));
            content_names_ = std::move(names);
        }
        if (!node_buffers_) node_buffers_ = std::make_shared<NodeBuffers>();
        cached.message = std::make_shared<BlockSnapshot>(content_names_, block, node_buffers_);
    }
    return cached.message;
}


std::shared_ptr<const tolvane::net::SharedText> block_message_snapshot(const ItemRegistry& ids,
                                                                       const MapBlock& block) {
    return std::make_shared<BlockSnapshot>(ids, block);
}

std::shared_ptr<const tolvane::net::SharedText> block_message_snapshot(
    std::shared_ptr<const std::vector<std::string>> content_names, const MapBlock& block) {
    return std::make_shared<BlockSnapshot>(std::move(content_names), block);
}

std::string encode_block_message(const ItemRegistry& ids, const MapBlock& block) {
    return BlockSnapshot(ids, block).text();
}

std::uint32_t NetGame::track(tolvane::ServerObject* o) {
    auto [stored, fresh] = slot_of_.try_emplace(o->id(), 0);
    if (!fresh) return *stored;
    std::uint32_t slot;
    if (!free_slots_.empty()) {
        slot = free_slots_.back();
        free_slots_.pop_back();
    } else {
        slot = static_cast<std::uint32_t>(tracked_.size());
        tracked_.emplace_back();
    }
    *stored = slot;
    Tracked& t = tracked_[slot];
    t = Tracked{};
    t.ref = engine_.objects().get(o->id());
    t.object = o;
    t.id = o->id();
    t.pos = o->get_pos();
    t.yaw = o->get_yaw();
    t.in_use = true;
    return slot;
}

void NetGame::find_moved_objects() {
    // Each object's motion is looked at and written once per step, whoever
    // sees it.
    moves_ = std::make_shared<std::string>();
    moves_->reserve(kMovesHead.size() + kMovesTail.size() + tracked_.size() * 96);
    *moves_ += kMovesHead;
    *moves_ += kMovesTail;
    std::string& out = *moves_;
    // What each slot did this step, in a small array that every client's
    // walk over its view reads.
    spans_.assign(tracked_.size(), MoveSpan{});
    for (std::size_t slot = 0; slot < tracked_.size(); ++slot) {
        Tracked& t = tracked_[slot];
        if (!t.in_use) continue;
        if (t.gone || !t.ref || !t.ref->is_valid()) {
            t.gone = true;
            spans_[slot].length = MoveSpan::kGone;
            continue;
        }
        const Pos p = t.object->get_pos();
        const double yaw = t.object->get_yaw();
        if ((t.pos - p).length() <= 0.01 && std::fabs(t.yaw - yaw) <= 0.01) continue;
        t.pos = p;
        t.yaw = yaw;
        const auto offset = static_cast<std::uint32_t>(out.size());
        out += R"(,{"id":)";
        out += std::to_string(t.id);
        out += R"(,"pos":)";
        append_vec(out, p);
        out += R"(,"vel":)";
        append_vec(out, t.object->get_velocity());
        out += R"(,"yaw":)";
        append_number(out, yaw);
        out += '}';
        spans_[slot] = MoveSpan{offset, static_cast<std::uint32_t>(out.size()) - offset};
    }
}

void NetGame::release_unseen_objects() {
    for (std::uint32_t slot = 0; slot < tracked_.size(); ++slot) {
        Tracked& t = tracked_[slot];
        // A gone object stays while a client not updated this step still lists it.
        if (!t.in_use || t.viewers > 0) continue;
        slot_of_.erase(t.id);
        t = Tracked{};
        free_slots_.push_back(slot);
    }
}

std::shared_ptr<const tolvane::net::SharedText> NetGame::object_add_message(Tracked& t) {
    // Everyone who starts seeing an object in a step is sent the same text.
    if (t.add_step != step_ || !t.add_message) {
        tolvane::ServerObject* o = t.object;
        t.add_step = step_;
        // The properties change seldom, the position often: their part of
        // the text is written again only when one of them changed.
        const tolvane::ObjectProperties& p = o->get_properties();
        const tolvane::ObjectProperties& shown = t.shown_properties;
        if (t.properties_text.empty() || p.visual != shown.visual || !(p.visual_size == shown.visual_size) ||
            p.textures != shown.textures || p.collisionbox != shown.collisionbox ||
            p.is_visible != shown.is_visible || p.mesh != shown.mesh || p.nametag != shown.nametag) {
            t.shown_properties = p;
            t.properties_text = properties_json(p).dump();
        }
        // The keys in the order the JSON library writes them.
        std::string text = R"({"id":)";
        text += json(t.id).dump();
        text += R"(,"kind":)";
        text += json(o->is_player() ? std::string("player") : o->kind()).dump();
        text += R"(,"name":)";
        text += json(o->get_player_name()).dump();
        text += R"(,"pos":)";
        text += pos_json(t.pos).dump();
        text += R"(,"properties":)";
        text += t.properties_text;
        text += R"(,"t":"object_add","yaw":)";
        text += json(t.yaw).dump();
        text += '}';
        t.add_message = std::make_shared<ReadyText>(std::move(text));
    }
    return t.add_message;
}

void NetGame::send_objects(Client& c) {
    std::vector<std::uint32_t>& view = c.view;
    // Now and then (and at first) the client's surroundings are looked at
    // again: objects that came near are added, those that went away removed.
    if (c.view_fresh || (step_ + c.peer) % kViewRefreshSteps == 0) {
        c.view_fresh = false;
        // An object comes into view within the range and leaves it a little
        // beyond, so one at the edge is not added and removed over and over.
        const Pos here = c.player->get_pos();
        const double range = config_.object_view_range;
        std::vector<std::pair<std::uint32_t, bool>>& now = near_scratch_;   // slot, within the range
        now.clear();
        engine_.objects().objects_inside_radius(here, range + kViewMargin, view_scratch_);
        for (tolvane::ServerObject* o : view_scratch_) {
            if (!o->is_valid() || o == c.player.get()) continue;
            now.emplace_back(track(o), (o->get_pos() - here).length() <= range);
        }
        // In slot order through a bitmap of the slots: no sort of the
        // objects around, who are many when players crowd together.
        const std::size_t words = (tracked_.size() + 63) / 64;
        if (near_bits_.size() < words) {
            near_bits_.resize(words, 0);
            in_range_bits_.resize(words, 0);
        }
        for (const auto& [slot, in_range] : now) {
            near_bits_[slot >> 6] |= std::uint64_t{1} << (slot & 63);
            if (in_range) in_range_bits_[slot >> 6] |= std::uint64_t{1} << (slot & 63);
        }
        now.clear();
        for (std::size_t w = 0; w < words; ++w) {
            for (std::uint64_t bits = near_bits_[w]; bits; bits &= bits - 1) {
                const auto slot = static_cast<std::uint32_t>(w * 64 + static_cast<unsigned>(__builtin_ctzll(bits)));
                now.emplace_back(slot, (in_range_bits_[w] >> (slot & 63) & 1) != 0);
            }
            near_bits_[w] = 0;
            in_range_bits_[w] = 0;
        }
        std::vector<std::uint32_t>& next = slot_scratch_;
        next.clear();
        std::size_t i = 0, k = 0;
        while (i < view.size() || k < now.size()) {
            if (k == now.size() || (i < view.size() && view[i] < now[k].first)) {
                send(c, json{{"t", "object_remove"}, {"id", tracked_[view[i]].id}}.dump());
                --tracked_[view[i]].viewers;
                ++i;
            } else if (i == view.size() || now[k].first < view[i]) {
                if (now[k].second) {
                    Tracked& t = tracked_[now[k].first];
                    ++t.viewers;
                    send(c, object_add_message(t));
                    next.push_back(now[k].first);
                }
                ++k;
            } else {
                next.push_back(view[i]);
                ++i;
                ++k;
            }
        }
        view.swap(next);
    }
    // Every step: the moves of the objects in view, and those that are gone.
    tolvane::net::Outgoing moves;
    std::size_t kept = 0;
    for (std::uint32_t slot : view) {
        // Slots tracked since the moves were found neither moved nor went.
        const MoveSpan span = slot < spans_.size() ? spans_[slot] : MoveSpan{};
        if (span.length == MoveSpan::kGone) {
            Tracked& t = tracked_[slot];
            send(c, json{{"t", "object_remove"}, {"id", t.id}}.dump());
            --t.viewers;
            continue;
        }
        view[kept++] = slot;
        if (span.length == 0) continue;
        if (moves.slices.empty()) {
            moves.slices.reserve(8);
            moves.slices.emplace_back(0, static_cast<std::uint32_t>(kMovesHead.size()));
            moves.slices.emplace_back(span.offset + 1, span.length - 1);   // the first has no comma
        } else if (auto& last = moves.slices.back(); last.first + last.second == span.offset) {
            // Slots in a row that all moved lie in a row in `moves_` too: one slice.
            last.second += span.length;
        } else {
            moves.slices.emplace_back(span.offset, span.length);
        }
    }
    view.resize(kept);
    if (!moves.slices.empty()) {
        moves.slices.emplace_back(static_cast<std::uint32_t>(kMovesHead.size()),
                                  static_cast<std::uint32_t>(kMovesTail.size()));
        moves.source = moves_;
        c.outbox.push_back(std::move(moves));
    }
}

void NetGame::send_sounds(Client& c) {
    for (const SoundEvent& e : engine_.content().take_sounds(c.name)) {
        const bool stop = e.kind == SoundEvent::Kind::stop;
        SentSound& sent = sounds_[e.handle];
        if (!sent.message || sent.step != step_ || sent.stop != stop || sent.name != e.name || sent.gain != e.gain ||
            sent.loop != e.loop || sent.pos != e.pos) {
            json m = stop ? json{{"t", "sound_stop"}, {"handle", e.handle}}
                          : json{{"t", "sound"}, {"handle", e.handle}, {"name", e.name}, {"gain", e.gain}, {"loop", e.loop}};
            if (!stop && e.pos) m["pos"] = pos_json(*e.pos);
            sent = SentSound{step_, e.name, e.gain, e.loop, e.pos, stop, std::make_shared<ReadyText>(m.dump())};
        }
        send(c, sent.message);
    }
}

void NetGame::send_updates() {
    const bool send_time = engine_.game_time() - time_sent_at_ >= 5;
    if (send_time) time_sent_at_ = engine_.game_time();
    std::shared_ptr<const tolvane::net::SharedText> time_message;
    if (send_time)
        time_message = std::make_shared<ReadyText>(json{{"t", "time"}, {"time_of_day", engine_.get_timeofday()}}.dump());
    ++step_;
    find_moved_objects();
    changed_blocks_.clear();
    if (const std::uint32_t latest = MapBlock::latest_revision(); latest != blocks_scanned_) {
        const std::uint32_t since = blocks_scanned_;
        engine_.map().for_each_block([&](MapBlock& b) {
            // Revisions count up (and may wrap): newer is a positive difference.
            if (static_cast<std::int32_t>(b.revision() - since) > 0) changed_blocks_.push_back(&b);
        });
        blocks_scanned_ = latest;
    }
    changed_messages_.assign(changed_blocks_.size(), nullptr);
    for (auto& [peer, cp] : clients_) {
        Client& c = *cp;
        if (!c.logged_in || !c.player || !c.player->is_valid()) continue;
        send_blocks(c);
        send_objects(c);
        send_player_state(c);
        send_sounds(c);
        if (send_time) send(c, time_message);
    }
    release_unseen_objects();
    if (sounds_.size() > 256) sounds_.clear();
    flush_all();
}

}  // namespace engine

namespace engine {

void NetGame::submit_fields(Client& c, const std::string& form, const std::map<std::string, std::string>& fields,
                            std::optional<Pos> node_pos) {
    auto r = engine::submit_fields(engine_, c.name, form, fields, node_pos);
    if (!r.ok) refuse(c, "fields", r.error.empty() ? "Form refused" : r.error);
}

bool NetGame::inventory_move(Client& c, const std::string& from_loc, const std::string& from_list, int from_index,
                             const std::string& to_loc, const std::string& to_list, int to_index, int count,
                             std::string* why) {
    auto from = InventoryLocation::parse(from_loc);
    auto to = InventoryLocation::parse(to_loc);
    if (!from || !to) {
        *why = "No such inventory";
        return false;
    }
    auto r = move_items(engine_, c.name, *from, from_list, from_index, *to, to_list, to_index, count);
    if (!r.ok) *why = r.error;
    return r.ok;
}

bool NetGame::craft(Client& c, int times, std::string* why) {
    auto r = craft_take(engine_, c.name, times);
    if (!r.ok) *why = r.error;
    return r.ok;
}

void NetGame::respawn(Client& c) {
    c.player->set_hp(tolvane::ServerObject::kPlayerHpMax);
    if (!engine_.game().player_respawn(c.player)) {
        const Pos spawn =
            tolvane::string_to_pos(engine_.setting_get("static_spawnpoint").value_or("")).value_or(Pos{0, 1, 0});
        c.player->set_pos(spawn);
        send(c, json{{"t", "position"}, {"pos", pos_json(spawn)}}.dump());
    }
}

}  // namespace engine

// tolvane-load: the load driver. Drives many bots against a running server
// from a few threads with asynchronous I/O, so that the server is measured
// alone (tools/load-test.sh starts one and runs this; docs/performance.md,
// "Load test"). Each bot walks a small circle around a place of its own,
// places a dirt node and digs it again and chats once a second, and every
// few seconds drops a dirt item and picks it up again; one more bot, the
// prober, sends a chat line, waits for it to come back and sends the next
// 200 ms later. The server's step times, its closed connections and its
// network threads' processor time come from its /metrics. After the window
// the bots pick up what lies about and their dirt is counted from what the
// server told them (bot/lib/item_ledger.h): given = held + placed.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>  // before boost: its coroutine header needs std::exchange
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "bot/lib/item_ledger.h"
#include "bot/lib/load_options.h"
#include "protocol/codec.h"
#include "protocol/messages.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
namespace ts = protocol::to_server;

constexpr auto kStep = std::chrono::milliseconds(50);
constexpr int kCycle = 20;       // steps: one chat, one node placed and dug
constexpr int kDigTakes = 16;    // steps between starting and finishing a dig (0.8 s, the hand on dirt)
constexpr int kDropPhase = 5;    // the step of its cycle when a bot drops an item
constexpr int kPickPhase = 10;   // ... and when it punches the dropped items of its place
const std::string kItem = "default:dirt";
// Placed dirt left in the light turns into these where it stands; each digs
// back to dirt, so a spot holding one still holds the bot's item.
const std::vector<std::string> kItemPlacedAs = {"default:dirt_with_grass", "default:dirt_with_grass_footsteps",
                                                "default:dirt_with_dry_grass", "default:dirt_with_snow"};

// What every bot reports to the main thread.
struct Tally {
    std::atomic<int> logged_in{0}, refused{0}, closed{0};
    std::atomic<bool> measuring{false};
    std::mutex mutex;
    std::map<std::string, int> close_reasons;   // guarded by mutex
    std::vector<double> rtt_ms;                 // guarded by mutex
    std::map<std::string, long> errors;         // the server's "error" replies by text; guarded by mutex
    long probes_lost = 0;                       // guarded by mutex

    void ended(const std::string& why) {
        closed.fetch_add(1);
        std::lock_guard<std::mutex> lock(mutex);
        ++close_reasons[why];
    }
};

// The value of "reason" in a disconnect message, or the whole line.
std::string reason_of(std::string_view line) {
    const std::string_view key = "\"reason\":\"";
    const auto at = line.find(key);
    if (at == std::string_view::npos) return std::string(line.substr(0, 120));
    const auto from = at + key.size();
    const auto to = line.find('"', from);
    return std::string(line.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from));
}

class Bot : public std::enable_shared_from_this<Bot> {
public:
    Bot(asio::io_context& io, const bot::LoadOptions& opt, Tally& tally, int index, bool prober)
        : opt_(opt), tally_(tally), index_(index), prober_(prober), ws_(io), timer_(io),
          ledger_(kItem, prober ? std::vector<protocol::Int3>{} : spots_of(index), kItemPlacedAs) {
        for (const protocol::Int3& b : ledger_.spot_blocks())
            spot_block_texts_.push_back("\"pos\":[" + std::to_string(b.x) + "," + std::to_string(b.y) + "," +
                                        std::to_string(b.z) + "]");
        name_ = opt.name_prefix + (prober ? std::string("probe") : std::to_string(index));
        // Places 6 nodes apart, ten in a row, as the 100-bot benchmark lays them out.
        cx_ = (index % 10) * 6;
        cz_ = (index / 10) * 6;
    }

    // The spots where a bot builds: off its circle, so that it never walks
    // into one, and at least 2 nodes from where its drops land (it looks
    // along +z: they fly about 2 nodes that way).
    static std::vector<protocol::Int3> spots_of(int index) {
        const int cx = (index % 10) * 6, cz = (index / 10) * 6;
        return {{cx + 3, 0, cz - 1}, {cx + 3, 0, cz}, {cx + 3, 0, cz + 1}};
    }

    void start(const tcp::endpoint& at) {
        auto self = shared_from_this();
        beast::get_lowest_layer(ws_).async_connect(at, [self](beast::error_code ec) {
            if (ec) return self->end("Cannot connect: " + ec.message());
            beast::get_lowest_layer(self->ws_).socket().set_option(tcp::no_delay(true));
            self->ws_.async_handshake(self->opt_.host + ":" + std::to_string(self->opt_.port), "/",
                                      [self](beast::error_code ec2) {
                                          if (ec2) return self->end("WebSocket handshake failed: " + ec2.message());
                                          self->send(protocol::encode(protocol::ToServer{
                                              ts::Login{self->name_, self->opt_.password, protocol::kVersion}}));
                                          self->read_next();
                                      });
        });
    }

    // From now on the bot builds and drops nothing, and picks up what lies
    // at its place; once quiet, it picks up nothing either, so that what the
    // server answers reaches it before the count.
    void settle() { settling_ = true; }
    void quiet() { quiet_ = true; }

    // Read once the bot's thread has ended.
    const bot::ItemLedger& ledger() const { return ledger_; }
    bool gone() const { return gone_; }
    bool prober() const { return prober_; }
    const std::string& name() const { return name_; }

    void stop() {
        stopped_ = true;
        timer_.cancel();
        beast::error_code ec;
        beast::get_lowest_layer(ws_).socket().close(ec);
    }

private:
    void send(std::string text) {
        if (ended_) return;
        out_.push_back(std::move(text));
        if (!writing_) write_next();
    }

    void write_next() {
        if (out_.empty() || ended_) {
            writing_ = false;
            return;
        }
        writing_ = true;
        auto self = shared_from_this();
        ws_.text(true);
        ws_.async_write(asio::buffer(out_.front()), [self](beast::error_code ec, std::size_t) {
            if (ec) return self->end("Write failed: " + ec.message());
            self->out_.pop_front();
            self->write_next();
        });
    }

    void read_next() {
        auto self = shared_from_this();
        ws_.async_read(buffer_, [self](beast::error_code ec, std::size_t) {
            if (ec) return self->end(ec == ws::error::closed ? "Closed by the server" : "Connection lost: " + ec.message());
            const auto data = self->buffer_.cdata();
            self->received(std::string_view(static_cast<const char*>(data.data()), data.size()));
            self->buffer_.consume(self->buffer_.size());
            if (!self->ended_) self->read_next();
        });
    }

    // A WebSocket message from the server: one JSON message a line.
    void received(std::string_view frame) {
        // Where the bot's dirt is: only the few kinds the ledger reads are decoded.
        protocol::for_each_line(frame, [&](std::string_view line) {
            const std::string kind = protocol::peek_kind(line);
            if (!bot::ItemLedger::wants(kind)) return;
            if (kind == protocol::to_client::ObjectAdd::t && line.find("__builtin:item") == std::string_view::npos)
                return;
            // Blocks come for every change in view: only those of its spots are
            // decoded (and then checked by their position).
            if (kind == protocol::to_client::Block::t &&
                std::none_of(spot_block_texts_.begin(), spot_block_texts_.end(),
                             [&](const std::string& t) { return line.find(t) != std::string_view::npos; }))
                return;
            auto d = protocol::decode_to_client(line);
            if (d.fault == protocol::Fault::none) ledger_.read(d.message);
        });
        if (frame.find("\"t\":\"disconnect\"") != std::string_view::npos) {
            const auto at = frame.find("\"t\":\"disconnect\"");
            const auto line_start = frame.rfind('\n', at);
            const auto line_end = frame.find('\n', at);
            disconnect_reason_ = reason_of(frame.substr(line_start == std::string_view::npos ? 0 : line_start + 1,
                                                        line_end == std::string_view::npos ? std::string_view::npos
                                                                                           : line_end - line_start));
        }
        // Refused actions, so that a run shows whether the bots do what they mean to.
        for (auto at = frame.find("{\"t\":\"error\""); at != std::string_view::npos;
             at = frame.find("{\"t\":\"error\"", at + 1)) {
            const auto end = frame.find('\n', at);
            std::string line(frame.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
            std::lock_guard<std::mutex> lock(tally_.mutex);
            ++tally_.errors[line.substr(0, 160)];
        }
        if (!playing_) {
            if (frame.find("\"t\":\"login_failed\"") != std::string_view::npos) {
                tally_.refused.fetch_add(1);
                return end("Login refused: " + reason_of(frame));
            }
            if (frame.find("\"t\":\"login_ok\"") == std::string_view::npos) return;
            playing_ = true;
            tally_.logged_in.fetch_add(1);
            if (prober_) return probe();
            // To its own place, with dirt to place; the first moves follow
            // once the server had time to take the teleport.
            send(chat("/giveme default:dirt 99"));
            send(chat("/teleport " + std::to_string(cx_ + 1) + ",0," + std::to_string(cz_)));
            send(protocol::encode(protocol::ToServer{ts::Wield{0}}));
            next_ = Clock::now() + std::chrono::milliseconds(500);
            return tick();
        }
        if (prober_ && waiting_ && frame.find(probe_text_) != std::string_view::npos) {
            waiting_ = false;
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - probe_sent_).count();
            if (tally_.measuring.load()) {
                std::lock_guard<std::mutex> lock(tally_.mutex);
                tally_.rtt_ms.push_back(ms);
            }
            next_ = Clock::now() + std::chrono::milliseconds(200);
            wait_then([](Bot& b) { b.probe(); });
        }
    }

    static std::string chat(const std::string& text) { return protocol::encode(protocol::ToServer{ts::Chat{text}}); }
    static protocol::Position at(double x, double y, double z) { return protocol::Position{x, y, z}; }

    template <class F>
    void wait_then(F f) {
        auto self = shared_from_this();
        timer_.expires_at(next_);
        timer_.async_wait([self, f](beast::error_code ec) {
            if (ec || self->ended_ || self->stopped_) return;
            f(*self);
        });
    }

    // The prober: a line out; the next once it came back (or was lost).
    void probe() {
        if (waiting_ && tally_.measuring.load()) {
            std::lock_guard<std::mutex> lock(tally_.mutex);
            ++tally_.probes_lost;
        }
        const std::string text = "probe " + std::to_string(probes_++);
        probe_text_ = "<" + name_ + "> " + text + "\"";
        waiting_ = true;
        probe_sent_ = Clock::now();
        send(chat(text));
        next_ = probe_sent_ + std::chrono::seconds(5);   // lost when not back by then
        wait_then([](Bot& b) { b.probe(); });
    }

    // A bot's step: a move along its circle, and its turn in the cycle.
    void tick() {
        const int s = step_++;
        const double a = (s % 40) * 0.157;
        protocol::Position pos = at(cx_ + std::cos(a), 0, cz_ + std::sin(a));
        send(protocol::encode(protocol::ToServer{ts::Move{pos, 0, 0, {}}}));
        const int phase = (s + index_) % kCycle;
        const int cycle = (s + index_) / kCycle;
        const protocol::Int3 spot = spots_of(index_)[static_cast<std::size_t>(cycle % 3)];
        const double nx = spot.x, nz = spot.z;
        // Nothing is built or dropped before the dirt came, nor while settling.
        const bool building = ledger_.given() && !settling_;
        if (phase == 0) {
            if (building) send(protocol::encode(protocol::ToServer{ts::Place{at(nx, -1, nz), at(nx, 0, nz)}}));
            send(chat("step " + std::to_string(s)));
        } else if (phase == 1 && building) {
            send(protocol::encode(protocol::ToServer{ts::DigStart{at(nx, 0, nz)}}));
        } else if (phase == 1 + kDigTakes && building) {
            send(protocol::encode(protocol::ToServer{ts::Dig{at(nx, 0, nz)}}));
        } else if (phase == kDropPhase && building && opt_.drop_every > 0 && cycle % opt_.drop_every == 0) {
            send(protocol::encode(protocol::ToServer{ts::Drop{1}}));
        }
        if (!quiet_ && (phase == kPickPhase || (settling_ && phase == 0))) pick_up();
        // On a late tick the next follows at once, never a burst to catch up.
        next_ += kStep;
        if (next_ < Clock::now()) next_ = Clock::now();
        wait_then([](Bot& b) { b.tick(); });
    }

    // Punches the dropped items that came into view at its place: one shows
    // first where it is dropped, on the circle, and lands 2-3 nodes along
    // +z; the next place is 6 nodes away.
    void pick_up() {
        for (const auto& [id, pos] : ledger_.lying())
            if (std::abs(pos.x - cx_) <= 2.5 && pos.z - cz_ >= -2.5 && pos.z - cz_ <= 3.5)
                send(protocol::encode(protocol::ToServer{ts::PunchObject{id}}));
    }

    void end(const std::string& why) {
        if (ended_) return;
        ended_ = true;
        timer_.cancel();
        if (stopped_) return;
        gone_ = true;
        tally_.ended(disconnect_reason_.empty() ? why : "Disconnected: " + disconnect_reason_);
    }

    const bot::LoadOptions& opt_;
    Tally& tally_;
    int index_;
    bool prober_;
    std::string name_;
    double cx_ = 0, cz_ = 0;
    ws::stream<beast::tcp_stream> ws_;
    asio::steady_timer timer_;
    beast::flat_buffer buffer_;
    std::deque<std::string> out_;
    bool writing_ = false;
    bool playing_ = false;
    bool ended_ = false;
    bool stopped_ = false;
    bool gone_ = false;       // ended before the driver stopped it
    bool settling_ = false;
    bool quiet_ = false;
    int step_ = 0;
    Clock::time_point next_;
    std::string disconnect_reason_;
    // The prober's line under way.
    bool waiting_ = false;
    int probes_ = 0;
    std::string probe_text_;
    Clock::time_point probe_sent_;
    bot::ItemLedger ledger_;
    std::vector<std::string> spot_block_texts_;   // '"pos":[x,y,z]' of the blocks of its spots
};

// The server's /metrics, or empty when it cannot be read.
std::map<std::string, double> fetch_metrics(const bot::LoadOptions& opt) {
    try {
        asio::io_context io;
        tcp::resolver resolver(io);
        beast::tcp_stream stream(io);
        stream.expires_after(std::chrono::seconds(10));
        stream.connect(resolver.resolve(opt.host, std::to_string(opt.port)));
        http::request<http::empty_body> req{http::verb::get, "/metrics", 11};
        req.set(http::field::host, opt.host);
        http::write(stream, req);
        beast::flat_buffer buffer;
        http::response<http::string_body> res;
        http::read(stream, buffer, res);
        beast::error_code ec;
        stream.socket().shutdown(tcp::socket::shutdown_both, ec);
        if (res.result() != http::status::ok) return {};
        return bot::parse_metrics(res.body());
    } catch (const std::exception&) {
        return {};
    }
}

double sum_of(const std::map<std::string, double>& m, const std::string& family) {
    double total = 0;
    for (const auto& [k, v] : m)
        if (k == family || (k.size() > family.size() && k.compare(0, family.size(), family) == 0 && k[family.size()] == '{'))
            total += v;
    return total;
}

double value_of(const std::map<std::string, double>& m, const std::string& key) {
    auto it = m.find(key);
    return it == m.end() ? 0 : it->second;
}

// The step histogram's buckets between two readings.
std::vector<std::pair<double, double>> step_buckets(const std::map<std::string, double>& before,
                                                    const std::map<std::string, double>& after) {
    const std::string head = "tolvane_step_seconds_bucket{le=\"";
    std::vector<std::pair<double, double>> out;
    for (const auto& [k, v] : after) {
        if (k.compare(0, head.size(), head) != 0) continue;
        const std::string bound = k.substr(head.size(), k.size() - head.size() - 2);
        const double b = bound == "+Inf" ? INFINITY : std::strtod(bound.c_str(), nullptr);
        out.emplace_back(b, v - value_of(before, k));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The server's processor time (user and system), seconds; -1 unknown.
double server_cpu_seconds(int pid) {
    if (pid <= 0) return -1;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = all.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(all.substr(close + 2));
    std::string f;
    double utime = 0, stime = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::strtod(f.c_str(), nullptr);
        if (i == 15) stime = std::strtod(f.c_str(), nullptr);
    }
    return (utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The server's game thread (its main thread, which runs the loop): seconds
// on a core and seconds ready but waiting for one (Linux schedstat), both
// -1 when unknown. The waiting shows a machine too busy for the server.
struct GameThreadTimes {
    double on_core = -1, waiting = -1;
};
GameThreadTimes game_thread_times(int pid) {
    if (pid <= 0) return {};
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
    double run_ns = 0, wait_ns = 0;
    if (!(in >> run_ns >> wait_ns)) return {};
    return {run_ns / 1e9, wait_ns / 1e9};
}

// The machine's load average over the last minute ("-" unknown).
std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string first;
    return in >> first ? first : std::string("-");
}

// A line of /proc/PID/status in MiB ("VmRSS", "VmHWM"); -1 unknown.
double server_memory_mib(int pid, const std::string& key) {
    if (pid <= 0) return -1;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, key.size() + 1, key + ":") == 0) return std::strtod(line.c_str() + key.size() + 1, nullptr) / 1024;
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const auto parsed = bot::parse_load_options(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed) {
        std::fprintf(stderr, "tolvane-load: %s\n\n%s", parsed.error().message.c_str(), bot::kLoadUsage);
        return 2;
    }
    const bot::LoadOptions opt = parsed.value();
    if (opt.help) {
        std::fputs(bot::kLoadUsage, stdout);
        return 0;
    }
    tcp::endpoint server;
    try {
        asio::io_context io;
        tcp::resolver resolver(io);
        server = *resolver.resolve(opt.host, std::to_string(opt.port)).begin();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tolvane-load: cannot resolve %s: %s\n", opt.host.c_str(), e.what());
        return 1;
    }
    const auto at_start = fetch_metrics(opt);
    if (at_start.empty()) {
        std::fprintf(stderr, "tolvane-load: no /metrics from %s:%u (is the server up, with \"metrics\" not off?)\n",
                     opt.host.c_str(), static_cast<unsigned>(opt.port));
        return 1;
    }

    Tally tally;
    std::vector<std::unique_ptr<asio::io_context>> ios;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work;
    for (int t = 0; t < opt.threads; ++t) {
        ios.push_back(std::make_unique<asio::io_context>(1));
        work.push_back(asio::make_work_guard(*ios.back()));
    }
    std::vector<std::thread> threads;
    for (auto& io : ios)
        threads.emplace_back([&io] {
            for (;;) {
                try {
                    io->run();
                    break;
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "tolvane-load: %s\n", e.what());
                }
            }
        });
    std::vector<std::shared_ptr<Bot>> bots;
    auto launch = [&](int i, bool prober) {
        asio::io_context& io = *ios[static_cast<std::size_t>(i) % ios.size()];
        auto b = std::make_shared<Bot>(io, opt, tally, i, prober);
        bots.push_back(b);
        asio::post(io, [b, server] { b->start(server); });
    };
    const auto t_connect = Clock::now();
    const auto gap = std::chrono::duration<double>(1.0 / opt.logins_per_second);
    for (int i = 0; i < opt.bots; ++i) {
        launch(i, false);
        std::this_thread::sleep_until(t_connect + std::chrono::duration_cast<Clock::duration>(gap * (i + 1)));
    }
    launch(opt.bots, true);
    // Every bot in (or told why not), within a generous time.
    const auto login_deadline = Clock::now() + std::chrono::seconds(60) + std::chrono::milliseconds(20 * opt.bots);
    while (tally.logged_in.load() + tally.refused.load() + tally.closed.load() < opt.bots + 1 &&
           Clock::now() < login_deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double login_s = std::chrono::duration<double>(Clock::now() - t_connect).count();
    std::fprintf(stderr, "tolvane-load: %d of %d bots and the prober logged in in %.1f s; warming up %.0f s\n",
                 tally.logged_in.load(), opt.bots + 1, login_s, opt.warmup);
    std::this_thread::sleep_for(std::chrono::duration<double>(opt.warmup));

    // The measured window.
    const auto before = fetch_metrics(opt);
    const double cpu_before = server_cpu_seconds(opt.server_pid);
    const GameThreadTimes game_before = game_thread_times(opt.server_pid);
    const int closed_before = tally.closed.load();
    tally.measuring = true;
    const auto t0 = Clock::now();
    // The gauge covers the last 256 steps: the warm-up (15 s by default)
    // keeps the logins out of it; the histogram bounds it below.
    double longest = 0;
    double rss_peak = server_memory_mib(opt.server_pid, "VmRSS");
    // The figures of each stretch of --report-every seconds, to see a trend.
    auto stretch_start = t0;
    auto stretch_metrics = before;
    double stretch_longest = 0;
    GameThreadTimes stretch_game = game_before;
    for (;;) {
        const auto next = Clock::now() + std::chrono::seconds(2);
        if (next > t0 + std::chrono::duration<double>(opt.seconds)) break;
        std::this_thread::sleep_until(next);
        // The longest of the last steps, read more often than they roll over.
        const auto m = fetch_metrics(opt);
        const double recent_max = value_of(m, "tolvane_step_seconds_recent_max");
        longest = std::max(longest, recent_max);
        stretch_longest = std::max(stretch_longest, recent_max);
        const double rss = server_memory_mib(opt.server_pid, "VmRSS");
        rss_peak = std::max(rss_peak, rss);
        const double stretch_s = std::chrono::duration<double>(Clock::now() - stretch_start).count();
        if (opt.report_every > 0 && stretch_s >= opt.report_every && !m.empty()) {
            auto delta = [&](const char* key) { return value_of(m, key) - value_of(stretch_metrics, key); };
            const double n = delta("tolvane_step_seconds_count");
            const double sum = delta("tolvane_step_seconds_sum");
            const double length = value_of(m, "tolvane_step_length_seconds") > 0
                                      ? value_of(m, "tolvane_step_length_seconds")
                                      : 0.05;
            const GameThreadTimes game = game_thread_times(opt.server_pid);
            std::fprintf(stderr,
                         "tolvane-load: at %4.0f s: %.1f steps/s, mean step %.1f%%, p95 %.1f%%, longest %.0f%%, "
                         "server RSS %.0f MiB, game thread on a core %.0f%% / waiting for one %.1f%%, "
                         "load average %s\n",
                         std::chrono::duration<double>(Clock::now() - t0).count(), n / stretch_s,
                         n > 0 ? 100 * sum / n / length : 0.0,
                         100 * bot::histogram_quantile(step_buckets(stretch_metrics, m), 0.95) / length,
                         100 * stretch_longest / length, rss, 100 * (game.on_core - stretch_game.on_core) / stretch_s,
                         100 * (game.waiting - stretch_game.waiting) / stretch_s, load_average().c_str());
            stretch_start = Clock::now();
            stretch_metrics = m;
            stretch_longest = 0;
            stretch_game = game;
        }
    }
    std::this_thread::sleep_until(t0 + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(opt.seconds)));
    const auto after = fetch_metrics(opt);
    tally.measuring = false;
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu_after = server_cpu_seconds(opt.server_pid);
    const GameThreadTimes game_after = game_thread_times(opt.server_pid);
    rss_peak = std::max(rss_peak, server_memory_mib(opt.server_pid, "VmRSS"));
    longest = std::max(longest, value_of(after, "tolvane_step_seconds_recent_max"));

    const double step_length = value_of(after, "tolvane_step_length_seconds") > 0
                                   ? value_of(after, "tolvane_step_length_seconds")
                                   : 0.05;
    const double steps = value_of(after, "tolvane_step_seconds_count") - value_of(before, "tolvane_step_seconds_count");
    const double step_sum = value_of(after, "tolvane_step_seconds_sum") - value_of(before, "tolvane_step_seconds_sum");
    const auto buckets = step_buckets(before, after);
    const double mean = steps > 0 ? step_sum / steps : 0;
    const double p95 = bot::histogram_quantile(buckets, 0.95);
    // No step of the window was longer than the bound of its highest bucket.
    double longest_bound = 0;
    for (std::size_t i = 0; i < buckets.size(); ++i)
        if (buckets[i].second > (i == 0 ? 0 : buckets[i - 1].second)) longest_bound = buckets[i].first;
    if (!std::isinf(longest_bound)) longest = std::min(longest, longest_bound);
    // Dropped: every connection the server closed since the driver started
    // (none leaves of its own accord before the end).
    const double dropped = sum_of(after, "tolvane_connections_closed_total") -
                           sum_of(at_start, "tolvane_connections_closed_total");
    const double net_cpu = value_of(after, "tolvane_network_thread_cpu_seconds_total") -
                           value_of(before, "tolvane_network_thread_cpu_seconds_total");
    double rtt_median = 0, rtt_p95 = 0;
    long lost = 0;
    std::size_t probes = 0;
    std::map<std::string, int> reasons;
    std::map<std::string, long> errors;
    {
        std::lock_guard<std::mutex> lock(tally.mutex);
        rtt_median = bot::percentile(tally.rtt_ms, 0.5);
        rtt_p95 = bot::percentile(tally.rtt_ms, 0.95);
        lost = tally.probes_lost;
        probes = tally.rtt_ms.size();
        reasons = tally.close_reasons;
        errors = tally.errors;
    }
    const double hwm = server_memory_mib(opt.server_pid, "VmHWM");
    const double cpu_share = cpu_before >= 0 && cpu_after >= 0 ? (cpu_after - cpu_before) / elapsed : -1;

    // The items: the bots pick up what lies about and every change reaches
    // them; then they are stopped and their ledgers summed.
    for (std::size_t i = 0; i < bots.size(); ++i) {
        auto b = bots[i];
        asio::post(*ios[i % ios.size()], [b] { b->settle(); });
    }
    // The last second or two without pick-ups.
    const double quiet_for = std::min(2.0, opt.settle / 2);
    std::this_thread::sleep_for(std::chrono::duration<double>(opt.settle - quiet_for));
    for (std::size_t i = 0; i < bots.size(); ++i) {
        auto b = bots[i];
        asio::post(*ios[i % ios.size()], [b] { b->quiet(); });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(quiet_for));
    // Dropped over the whole run, the settling too.
    const double dropped_to_end = sum_of(fetch_metrics(opt), "tolvane_connections_closed_total") -
                                  sum_of(at_start, "tolvane_connections_closed_total");
    for (std::size_t i = 0; i < bots.size(); ++i) {
        auto b = bots[i];
        asio::post(*ios[i % ios.size()], [b] { b->stop(); });
    }
    work.clear();
    for (auto& t : threads) t.join();
    std::vector<bot::LedgerOfBot> ledgers;
    for (const auto& b : bots)
        if (!b->prober()) ledgers.push_back({&b->ledger(), b->gone()});
    const bot::ItemTotals items = bot::sum_ledgers(ledgers);
    const std::string items_lost = bot::describe_items_lost(items);
    // Where to look when the sum does not come out: the bots whose own
    // ledgers do not balance (what they dropped others do not pick up).
    std::string unbalanced;
    int n_unbalanced = 0;
    for (const auto& b : bots) {
        const bot::ItemLedger& l = b->ledger();
        if (b->prober() || b->gone() || !l.given()) continue;
        const int off = *l.given() - l.held() - l.placed();
        if (off == 0) continue;
        if (++n_unbalanced <= 10)
            unbalanced += " " + b->name() + " (given " + std::to_string(*l.given()) + ": held " +
                          std::to_string(l.held()) + ", placed " + std::to_string(l.placed()) + ", lying " +
                          std::to_string(l.lying().size()) + ")";
    }

    auto pct = [&](double seconds) { return 100.0 * seconds / step_length; };
    std::printf("| bots | steps/s | mean step | p95 step | longest step | chat RTT median | chat RTT p95 | dropped | "
                "items lost | server RSS | server CPU |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    char rss_text[64], cpu_text[64];
    if (rss_peak >= 0) std::snprintf(rss_text, sizeof rss_text, "%.0f MiB (peak %.0f)", rss_peak, hwm);
    else std::snprintf(rss_text, sizeof rss_text, "-");
    if (cpu_share >= 0) std::snprintf(cpu_text, sizeof cpu_text, "%.0f%% of a core", 100 * cpu_share);
    else std::snprintf(cpu_text, sizeof cpu_text, "-");
    std::printf("| %d | %.1f | %.1f%% | %.1f%% | %.0f%% | %.0f ms | %.0f ms | %.0f | %s | %s | %s |\n", opt.bots,
                steps / elapsed, pct(mean), pct(p95), pct(longest), rtt_median, rtt_p95, dropped,
                items.known() ? std::to_string(items.lost()).c_str() : "?", rss_text, cpu_text);
    std::printf("bots=%d logged_in=%d refused=%d seconds=%.1f steps_per_second=%.2f mean_step_ms=%.2f p95_step_ms=%.2f "
                "longest_step_ms=%.1f chat_rtt_median_ms=%.1f chat_rtt_p95_ms=%.1f probes=%zu probes_lost=%ld "
                "dropped=%.0f bots_closed_in_window=%d network_threads_cpu_share=%.2f server_cpu_share=%.2f "
                "server_rss_mib=%.0f server_rss_peak_mib=%.0f dropped_to_end=%.0f items_given=%ld items_held=%ld "
                "items_placed=%ld items_lying_stacks=%ld bots_without_items=%ld game_thread_on_core_share=%.3f "
                "game_thread_waiting_share=%.4f load_average=%s\n",
                opt.bots, tally.logged_in.load(), tally.refused.load(), elapsed, steps / elapsed, mean * 1e3,
                p95 * 1e3, longest * 1e3, rtt_median, rtt_p95, probes, lost, dropped,
                tally.closed.load() - closed_before, net_cpu / elapsed, cpu_share, rss_peak, hwm, dropped_to_end,
                items.given, items.held, items.placed, items.lying_stacks, items.bots_without,
                game_before.on_core >= 0 && game_after.on_core >= 0
                    ? (game_after.on_core - game_before.on_core) / elapsed
                    : -1.0,
                game_before.waiting >= 0 && game_after.waiting >= 0
                    ? (game_after.waiting - game_before.waiting) / elapsed
                    : -1.0,
                load_average().c_str());
    std::printf("items lost: %s\n", items_lost.c_str());
    if (n_unbalanced > 0) std::printf("bots out of balance: %d:%s\n", n_unbalanced, unbalanced.c_str());
    for (const auto& [why, n] : reasons) std::printf("closed: %d x %s\n", n, why.c_str());
    for (const auto& [what, n] : errors) std::printf("refused: %ld x %s\n", n, what.c_str());
    std::fflush(stdout);

    bots.clear();
    const bool ok = dropped_to_end == 0 && tally.logged_in.load() == opt.bots + 1 && items.known() &&
                    items.lost() == 0;
    return ok ? 0 : 3;
}

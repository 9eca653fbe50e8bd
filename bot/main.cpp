// tolvane-bot: connects to a server, logs in, runs a script of actions read
// from standard input (or --script FILE) and prints every message it receives
// as it arrives, one JSON text a line. The script commands are in kScript.

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "bot/lib/bot_client.h"
#include "protocol/codec.h"

namespace {

// Drives one client from a single thread of script lines while a second thread prints. `main`
// connects, logs in, takes the start position from the login answer and only then starts a
// `Printer`, which polls the same client until it is destroyed. Each script line is parsed and
// turned into client calls, with `walk` and `dig` blocking until their series of steps is over.
// Position, pitch and yaw live in `main` and carry over from one command to the next.
constexpr const char* kScript =
    "script lines (blank lines and lines starting with \"#\" are skipped):\n"
    "  say TEXT                 send a chat line (a \"/\" command too)\n"
    "  move X Y Z               walk there in steps at walking speed (4 nodes a second)\n"
    "  look PITCH YAW           look that way (radians; yaw 0 is +Z), kept by later moves\n"
    "  wield N                  select slot N (from 0) of \"main\"\n"
    "  use                      use the wielded item pointing at nothing (a bow shoots along the look)\n"
    "  dig X Y Z                dig a node: start, then finish once the server's dig time has passed\n"
    "  place UX UY UZ AX AY AZ  place the wielded item against a node face\n"
    "  punch X Y Z              punch a node\n"
    "  inv FROM LIST I TO LIST J COUNT\n"
    "                           move COUNT items from slot I of a list to slot J of another;\n"
    "                           FROM and TO are current_player, nodemeta:X,Y,Z or detached:NAME\n"
    "  craft [N]                take the crafting result N times (1)\n"
    "  fields FORM K=V...       submit a form\n"
    "  wait SECONDS             wait\n"
    "  hud                      print the HUD elements shown so far, one \"hud ID DEF\" line each\n"
    "  raw JSON                 send a message as it is\n"
    "Every message that arrives is printed as it comes, one JSON text a line: among them the\n"
    "inventories an open form shows (\"inventory\" with \"loc\", e.g. a chest's \"nodemeta:X,Y,Z\").\n"
    "A line that is not one of these stops the bot with status 2, naming the line;\n"
    "a command that cannot run stops it with status 1. Samples: bot/scripts/.\n";

// The stream is a parameter because `--help` prints to standard output, while a usage error prints
// to standard error.
void usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: tolvane-bot [--host H] [--port P] [--tls] --name NAME [--password PW] [--script FILE]\n"
                 "       the password may also come from the environment variable TOLVANE_BOT_PASSWORD\n\n%s",
                 kScript);
}

// Prints what arrives while the script runs.
class Printer {
public:
    explicit Printer(bot::BotClient& bot) : bot_(bot), thread_([this] { run(); }) {}
    ~Printer() {
        // The order matters: the flag ends the loop in `run`, the join waits for it, and the last
        // print picks up messages that came after the thread's final look.
        stop_ = true;
        thread_.join();
        print_new();
    }
    template <class F>
    void with_output(F&& f) {
        // `f` runs with the lock held, so it must not call `print_new` or `with_output`: the mutex
        // is not recursive. Messages already received are printed first, and the thread cannot
        // write between the lines of `f`.
        std::lock_guard<std::mutex> lock(mutex_);
        print_new_locked();
        f();
        std::cout.flush();
    }
    void print_new() {
        std::lock_guard<std::mutex> lock(mutex_);
        print_new_locked();
    }

private:
    void run() {
        while (!stop_) {
            // The 20 ms limit paces the loop, so new messages are printed and `stop_` is looked at
            // again after a short pause.
            bot_.wait_for("\x01", std::chrono::milliseconds(20));
            print_new();
        }
    }
    // The caller must hold `mutex_`. `printed_` is the index of the first message not yet printed:
    // with 3 printed and 5 received, entries 3 and 4 are written and it becomes 5. This relies on
    // the list only growing at its end.
    void print_new_locked() {
        auto all = bot_.received();
        for (; printed_ < all.size(); ++printed_) std::cout << all[printed_].json << "\n";
        std::cout.flush();
    }
    bot::BotClient& bot_;
    std::mutex mutex_;
    std::size_t printed_ = 0;
    // Atomic because the destructor sets it in one thread while `run` reads it in the other.
    std::atomic<bool> stop_{false};
    // Must stay the last member: members are initialised in declaration order, and `run` uses the
    // ones above as soon as the thread starts.
    std::thread thread_;
};

// A refusal of `about` among what arrived from `from` on.
bool refused(bot::BotClient& bot, std::size_t from, const std::string& about, const std::string& reason) {
    auto all = bot.received();
    for (std::size_t i = from; i < all.size(); ++i) {
        // The cheap test of the type comes first, so that only errors are decoded.
        if (all[i].type != "error") continue;
        auto m = all[i].message();
        if (!m) continue;
        if (auto* e = std::get_if<protocol::to_client::Error>(&*m); e && e->about == about && e->reason == reason)
            return true;
    }
    return false;
}

// Walks from `at` to the target in steps of 0.2 nodes every 50 ms.
bool walk(bot::BotClient& bot, protocol::Vec3& at, double x, double y, double z, double pitch, double yaw) {
    const double dx = x - at.x, dy = y - at.y, dz = z - at.z;
    // Rounding up keeps a step from being longer than 0.2: a distance of 0.5 gives 3 steps of
    // about 0.167. The minimum of 1 avoids a division by zero and still sends one move when the
    // target is the current position.
    const int n = std::max(1, static_cast<int>(std::ceil(std::sqrt(dx * dx + dy * dy + dz * dz) / 0.2)));
    for (int i = 1; i <= n; ++i) {
        if (!bot.move(at.x + dx * i / n, at.y + dy * i / n, at.z + dz * i / n, pitch, yaw)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Set only after every step was sent, since the loop computes each step from the starting
    // point.
    at = {x, y, z};
    return true;
}

// Starts digging, then finishes as soon as the server's dig time has passed:
// a finish refused as too early is sent again a little later, for up to 30 s.
bool dig(bot::BotClient& bot, int x, int y, int z) {
    if (!bot.dig_start(x, y, z)) return false;
    // The limit is tested between tries, so a try begun just before it still runs to its end.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        // Taken before the finish is sent, so a quick answer is counted and refusals of earlier
        // tries are not.
        const std::size_t from = bot.received().size();
        if (!bot.dig(x, y, z)) return false;
        // The answer to a refused finish comes within a step or two.
        bot.wait_for("error", std::chrono::milliseconds(300),
                     [](const bot::Received& m) { return m.json.find("\"dig\"") != std::string::npos; });
        // Only this one reason leads to another try. No answer within the wait, or a refusal for
        // another reason, also returns true.
        if (!refused(bot, from, "dig", "Dug too fast")) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::string host = "127.0.0.1", name, password, script;
    int port = 30000;
    bool tls = false;
    // Read before the options, so `--password` overrides it.
    if (const char* pw = std::getenv("TOLVANE_BOT_PASSWORD")) password = pw;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Captures `i` by reference and advances it, so the loop does not take the value for an
        // option. With no value left it ends the program with status 2.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage(stderr);
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--host") host = next();
        else if (a == "--port") port = std::atoi(next().c_str());
        else if (a == "--tls") tls = true;
        else if (a == "--name") name = next();
        else if (a == "--password") password = next();
        else if (a == "--script") script = next();
        else if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "tolvane-bot: unknown option %s\n", a.c_str());
            usage(stderr);
            return 2;
        }
    }
    // `atoi` gives 0 for text that is not a number, so `--port abc` ends here too. The upper bound
    // keeps the later cast to 16 bits from changing the port.
    if (name.empty() || port <= 0 || port > 65535) {
        usage(stderr);
        return 2;
    }

    bot::BotClient bot;
    if (auto connected = bot.connect(host, static_cast<std::uint16_t>(port), tls); !connected) {
        std::fprintf(stderr, "tolvane-bot: cannot connect to %s:%d: %s\n", host.c_str(), port,
                     connected.error().message.c_str());
        return 1;
    }
    if (auto login = bot.login(name, password); !login) {
        std::fprintf(stderr, "tolvane-bot: login refused: %s\n", login.error().message.c_str());
        return 1;
    }
    // Stays at the origin if no `login_ok` message can be decoded; `move` and `look` both start
    // from it.
    protocol::Vec3 at{0, 0, 0};
    double pitch = 0, yaw = 0;
    for (const auto& m : bot.received()) {
        if (m.type != "login_ok") continue;
        if (auto ok = m.message())
            if (auto* l = std::get_if<protocol::to_client::LoginOk>(&*ok)) at = l->pos;
    }
    // Declared after `bot`, so it is destroyed first, while the client it refers to still exists.
    // This holds for each return below, so the remaining messages are printed after a failed
    // command too.
    Printer printer(bot);

    // Declared outside the `if` because `in` may refer to it for the whole loop.
    std::ifstream file;
    if (!script.empty()) {
        file.open(script);
        if (!file) {
            std::fprintf(stderr, "tolvane-bot: cannot read %s\n", script.c_str());
            return 2;
        }
    }
    std::istream& in = script.empty() ? std::cin : file;
    std::string line;
    int lineno = 0;
    while (std::getline(in, line)) {
        // Counts skipped lines as well, so the number in an error message matches the script.
        ++lineno;
        std::istringstream ss(line);
        std::string cmd;
        ss >> cmd;
        if (cmd.empty() || cmd[0] == '#') continue;
        bool ok = true;
        if (cmd == "say") {
            std::string rest;
            // Drops the blanks before the text but keeps those inside it, which `>>` would split
            // at.
            std::getline(ss >> std::ws, rest);
            ok = bot.chat(rest);
        } else if (cmd == "move") {
            double x, y, z;
            // The walk starts only if all three numbers were read. Further words on the line are
            // ignored, here and in the other commands that take numbers.
            ok = static_cast<bool>(ss >> x >> y >> z) && walk(bot, at, x, y, z, pitch, yaw);
        } else if (cmd == "look") {
            // Reads straight into the variables of `main`, which is how later moves keep the look.
            ok = static_cast<bool>(ss >> pitch >> yaw) && bot.move(at.x, at.y, at.z, pitch, yaw);
        } else if (cmd == "use") {
            ok = bot.use();
        } else if (cmd == "wield") {
            int n;
            ok = static_cast<bool>(ss >> n) && bot.wield(n);
        } else if (cmd == "dig") {
            int x, y, z;
            ok = static_cast<bool>(ss >> x >> y >> z) && dig(bot, x, y, z);
        } else if (cmd == "place") {
            int a[6];
            ok = static_cast<bool>(ss >> a[0] >> a[1] >> a[2] >> a[3] >> a[4] >> a[5]) &&
                 bot.place(a[0], a[1], a[2], a[3], a[4], a[5]);
        } else if (cmd == "punch") {
            int x, y, z;
            ok = static_cast<bool>(ss >> x >> y >> z) && bot.punch_node(x, y, z);
        } else if (cmd == "inv") {
            std::string from, from_list, to, to_list;
            int from_index, to_index, count;
            ok = static_cast<bool>(ss >> from >> from_list >> from_index >> to >> to_list >> to_index >> count) &&
                 bot.inv_move(from, from_list, from_index, to, to_list, to_index, count);
        } else if (cmd == "fields") {
            std::string form, kv;
            std::vector<std::pair<std::string, std::string>> values;
            ok = static_cast<bool>(ss >> form);
            while (ok && ss >> kv) {
                // Splits at the first "=", so `a=b=c` gives the key `a` and the value `b=c`, and a
                // word without one gets an empty value. Pairs are separated by blanks, so a value
                // cannot hold any.
                auto eq = kv.find('=');
                if (eq == std::string::npos) values.emplace_back(kv, "");
                else values.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
            }
            ok = ok && bot.fields(form, values);
        } else if (cmd == "craft") {
            int n = 1;
            // A failed read of a word such as `x` stores 0, so the default has to be set again.
            // `craft 0` does parse, and fails the test below.
            if (!(ss >> n)) n = 1;
            ok = n >= 1 && bot.send(protocol::to_server::Craft{n});
        } else if (cmd == "wait") {
            double s = 0;
            ok = static_cast<bool>(ss >> s);
            if (ok) std::this_thread::sleep_for(std::chrono::duration<double>(s));
        } else if (cmd == "hud") {
            printer.with_output([&] {
                for (const auto& [id, def] : bot.hud_elements())
                    std::cout << "hud " << id << " " << protocol::encode_hud_def(def) << "\n";
            });
        } else if (cmd == "raw") {
            std::string rest;
            std::getline(ss >> std::ws, rest);
            ok = bot.send_raw(rest);
        } else {
            std::fprintf(stderr, "tolvane-bot: line %d: unknown command \"%s\" (see --help): %s\n", lineno,
                         cmd.c_str(), line.c_str());
            return 2;
        }
        // The one place where a failed command ends the run, whether its arguments did not parse
        // or the client call returned false.
        if (!ok) {
            std::fprintf(stderr, "tolvane-bot: line %d: cannot run: %s\n", lineno, line.c_str());
            return 1;
        }
    }
    // Leaves time for answers to the last commands to arrive; the printer thread is still running
    // meanwhile.
    bot.wait_for("\x01", std::chrono::milliseconds(300));
    return 0;
}

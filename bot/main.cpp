// tolvane-bot: connects to a server, logs in, runs a script of actions read
// from standard input (or --script FILE) and prints every message it receives.
//
// Script lines (blank lines and "#" comments are skipped):
//   say TEXT                 chat line (a "/" command too)
//   move X Y Z               walk to a position
//   wield N                  select slot N of "main"
//   dig X Y Z                start and finish digging a node
//   place UX UY UZ AX AY AZ  place the wielded item against a node face
//   punch X Y Z              punch a node
//   fields FORM K=V...       submit a form
//   craft                    take the crafting result
//   wait SECONDS             wait, printing what arrives
//   hud                      print the HUD elements shown so far, one "hud ID DEF" line each
//   raw JSON                 send a message as it is

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "bot/lib/bot_client.h"
#include "protocol/codec.h"

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: tolvane-bot [--host H] [--port P] [--tls] --name NAME [--password PW] [--script FILE]\n"
                 "       the password may also come from the environment variable TOLVANE_BOT_PASSWORD\n");
}

void print_new(bot::BotClient& bot, std::size_t& printed) {
    auto all = bot.received();
    for (; printed < all.size(); ++printed) std::cout << all[printed].json << "\n";
    std::cout.flush();
}

}  // namespace

int main(int argc, char** argv) {
    std::string host = "127.0.0.1", name, password, script;
    int port = 30000;
    bool tls = false;
    if (const char* pw = std::getenv("TOLVANE_BOT_PASSWORD")) password = pw;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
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
            usage();
            return 0;
        } else {
            std::fprintf(stderr, "tolvane-bot: unknown option %s\n", a.c_str());
            usage();
            return 2;
        }
    }
    if (name.empty() || port <= 0 || port > 65535) {
        usage();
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
    std::size_t printed = 0;
    print_new(bot, printed);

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
        ++lineno;
        std::istringstream ss(line);
        std::string cmd;
        ss >> cmd;
        if (cmd.empty() || cmd[0] == '#') continue;
        bool ok = true;
        if (cmd == "say") {
            std::string rest;
            std::getline(ss >> std::ws, rest);
            ok = bot.chat(rest);
        } else if (cmd == "move") {
            double x, y, z;
            ok = static_cast<bool>(ss >> x >> y >> z) && bot.move(x, y, z);
        } else if (cmd == "wield") {
            int n;
            ok = static_cast<bool>(ss >> n) && bot.wield(n);
        } else if (cmd == "dig") {
            int x, y, z;
            ok = static_cast<bool>(ss >> x >> y >> z) && bot.dig_start(x, y, z) && bot.dig(x, y, z);
        } else if (cmd == "place") {
            int a[6];
            ok = static_cast<bool>(ss >> a[0] >> a[1] >> a[2] >> a[3] >> a[4] >> a[5]) &&
                 bot.place(a[0], a[1], a[2], a[3], a[4], a[5]);
        } else if (cmd == "punch") {
            int x, y, z;
            ok = static_cast<bool>(ss >> x >> y >> z) && bot.punch_node(x, y, z);
        } else if (cmd == "fields") {
            std::string form, kv;
            std::vector<std::pair<std::string, std::string>> values;
            ok = static_cast<bool>(ss >> form);
            while (ok && ss >> kv) {
                auto eq = kv.find('=');
                if (eq == std::string::npos) values.emplace_back(kv, "");
                else values.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
            }
            ok = ok && bot.fields(form, values);
        } else if (cmd == "craft") {
            ok = bot.craft();
        } else if (cmd == "wait") {
            double s = 0;
            ok = static_cast<bool>(ss >> s);
            auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(s);
            while (ok && std::chrono::steady_clock::now() < until) {
                bot.wait_for("\x01", std::chrono::milliseconds(100));
                print_new(bot, printed);
            }
        } else if (cmd == "hud") {
            print_new(bot, printed);
            for (const auto& [id, def] : bot.hud_elements())
                std::cout << "hud " << id << " " << protocol::encode_hud_def(def) << "\n";
            std::cout.flush();
        } else if (cmd == "raw") {
            std::string rest;
            std::getline(ss >> std::ws, rest);
            ok = bot.send_raw(rest);
        } else {
            std::fprintf(stderr, "tolvane-bot: line %d: unknown command %s\n", lineno, cmd.c_str());
            return 2;
        }
        if (!ok) {
            std::fprintf(stderr, "tolvane-bot: line %d: cannot run: %s\n", lineno, line.c_str());
            return 1;
        }
        print_new(bot, printed);
    }
    bot.wait_for("\x01", std::chrono::milliseconds(300));
    print_new(bot, printed);
    return 0;
}

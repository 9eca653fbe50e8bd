/*
 * Turns the server's argument list into an Options value, or into an Error at the first argument
 * it can't accept. A single left-to-right pass compares each argument with the known spellings,
 * and options that take a value pull in the following argument through one shared helper that
 * moves the loop index on. Defaults come from the Options initialisers, so an empty list returns
 * them unchanged. Options aren't checked against each other: --console with --no-console returns
 * both flags set.
 */
#include "server/options.h"

#include <cstdlib>

namespace server {

const char* const kUsage =
    "Usage: tolvane-server [options]\n"
    "\n"
    "  --world DIR      the world directory (created on first start; default worlds/default)\n"
    "  --config FILE    settings file (default: DIR/tolvane.conf)\n"
    "  --singleplayer   run a single-player game\n"
    "  --console        read chat lines from standard input as the administrator;\n"
    "                   standard output carries the chat lines the administrator receives;\n"
    "                   end of input stops the server. On by itself when standard input\n"
    "                   is the terminal the server runs in the foreground of\n"
    "  --no-console     no console, even on a terminal\n"
    "  --port N         network port (overrides the setting \"port\")\n"
    "  --help           show this text\n";

tolvane::Result<Options> parse_options(const std::vector<std::string>& args) {
    using tolvane::Error;
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const char* what) -> tolvane::Result<std::string> {
            // An empty argument counts as missing. Otherwise the next argument is taken whatever
            // it looks like, so "--world --help" names a directory "--help".
            if (i + 1 >= args.size() || args[i + 1].empty()) return Error(a + " needs " + what);
            // The increment changes the caller's loop index, so the value isn't parsed again as an
            // option.
            return args[++i];
        };
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--singleplayer") {
            o.singleplayer = true;
        } else if (a == "--console") {
            o.console = true;
        } else if (a == "--no-console") {
            o.no_console = true;
        } else if (a == "--world") {
            auto v = value("a directory");
            if (!v) return v.error();
            o.world = v.value();
        } else if (a == "--config") {
            auto v = value("a file");
            if (!v) return v.error();
            o.config = v.value();
        } else if (a == "--port") {
            auto v = value("a port number");
            if (!v) return v.error();
            char* end = nullptr;
            long port = std::strtol(v.value().c_str(), &end, 10);
            // strtol leaves end at the first character it didn't convert, so "80x" stops at 'x'
            // and "abc" at 'a'; an empty value was already refused above. Numbers too big for a
            // long are clamped, and the range test then rejects them.
            if (*end != '\0' || port < 1 || port > 65535)
                return Error("--port needs a number from 1 to 65535, not \"" + v.value() + "\"");
            o.port = static_cast<int>(port);
        } else {
            return Error("unknown option \"" + a + "\"");
        }
    }
    return o;
}

}  // namespace server

#pragma once
// Command-line options of tolvane-server.

#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace server {

struct Options {
    std::string world = "worlds/default";
    std::optional<std::string> config;
    bool singleplayer = false;
    bool console = false;
    bool no_console = false;   // not even when standard input is a terminal
    std::optional<int> port;   // kept for the network service
    bool help = false;
};

// Parses argv[1..]; what is wrong on bad input.
tolvane::Result<Options> parse_options(const std::vector<std::string>& args);

extern const char* const kUsage;

}  // namespace server

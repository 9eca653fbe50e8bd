#pragma once
// Which packages a world loads, and in which order.
//
// "world.conf" in the world directory names the world's game and switches
// packages on or off, one "key = value" line each ("#" starts a comment):
//     game = tolvane_game
//     load_package_castle = true
// It is written on the first start with every package of the game enabled.
// A package of the game that the file does not mention is enabled.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/result.h"

namespace engine {

struct WorldConf {
    std::string game;
    std::map<std::string, bool> load_package;   // package name -> enabled
};

// Reads "world.conf"; a malformed line is an error naming the file and line.
tolvane::Result<void> parse_world_conf(const std::string& text, const std::string& file_name, WorldConf& out);
std::string format_world_conf(const WorldConf& conf);
// Reads the file, or writes it with every package enabled when it is missing.
tolvane::Result<void> load_or_create_world_conf(const std::filesystem::path& file, const std::string& game,
                                                const std::vector<tolvane::PackageInfo>& packages, WorldConf& out);

// Puts the enabled packages in load order: every package after the packages
// it depends on (and after its optional dependencies that are enabled), and
// otherwise in order of name, so the order does not depend on how the list
// was built. A dependency that is missing or disabled, or a cycle, is an error
// that names the packages.
tolvane::Result<void> order_packages(const std::vector<tolvane::PackageInfo>& packages,
                                     const std::vector<std::string>& enabled,
                                     std::vector<const tolvane::PackageInfo*>& out);

}  // namespace engine

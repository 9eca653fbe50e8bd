#pragma once
// Schematics: small structures (trees, cacti) that decorations place. They
// are kept as readable text files (docs/world-format.md, "Schematic files"):
//
//     # An example: a post of two nodes.
//     size 1 2 1                       # x y z
//     key T default:tree 255 force     # symbol, node, chance in 255, flags
//     key . -                          # "-": the node there stays as it is
//     layer 0                          # y = 0, then one row per z, one symbol per x
//     T
//     layer 1
//     T
//
// Chances are out of 255 (255: always); "force" replaces any node, otherwise
// only air is replaced. "param2=N" sets the node's param2.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace engine {

struct Schematic {
    struct Key {
        std::string node;   // empty: keep what is there
        std::uint8_t chance = 255;
        bool force = false;
        std::uint8_t param2 = 0;
    };
    int size_x = 0, size_y = 0, size_z = 0;
    std::vector<Key> keys;
    // Index into keys, at (z * size_y + y) * size_x + x.
    std::vector<std::uint16_t> cells;

    const Key& at(int x, int y, int z) const { return keys[cells[(static_cast<std::size_t>(z) * size_y + y) * size_x + x]]; }
};

// Parses a schematic; `error` tells what is wrong and where ("line N: ...").
std::optional<Schematic> parse_schematic(const std::string& text, std::string* error);
// Reads and parses a file; the error names the file.
std::optional<Schematic> load_schematic(const std::filesystem::path& file, std::string* error);

}  // namespace engine

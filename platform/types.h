#pragma once
// Small shared types: positions, nodes, pointed things, privileges, groups.

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace tolvane {

// A position in node units. Node positions hold whole numbers in -32768..32767.
struct Pos {
    double x = 0, y = 0, z = 0;

    friend Pos operator+(Pos a, Pos b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend Pos operator-(Pos a, Pos b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend Pos operator*(Pos a, double k) { return {a.x * k, a.y * k, a.z * k}; }
    friend bool operator==(Pos a, Pos b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
    friend bool operator!=(Pos a, Pos b) { return !(a == b); }
    double length() const { return std::sqrt(x * x + y * y + z * z); }
    // The node that contains this point (nodes are centred on whole numbers).
    Pos rounded() const {
        return {std::floor(x + 0.5), std::floor(y + 0.5), std::floor(z + 0.5)};
    }
};

// The position of a node: whole numbers, -32768..32767 on each axis in the
// map. Made from a point it is the node containing that point (nodes are
// centred on whole numbers), so a Pos may stand wherever a node is meant.
struct NodePos {
    int x = 0, y = 0, z = 0;

    constexpr NodePos() = default;
    constexpr NodePos(int x_, int y_, int z_) : x(x_), y(y_), z(z_) {}
    NodePos(Pos p)   // NOLINT: implicit on purpose, a point names its node
        : x(static_cast<int>(std::floor(p.x + 0.5))),
          y(static_cast<int>(std::floor(p.y + 0.5))),
          z(static_cast<int>(std::floor(p.z + 0.5))) {}
    static NodePos from(Pos p) { return NodePos(p); }
    Pos to_pos() const { return {double(x), double(y), double(z)}; }
    // Inside the map's range of -32768..32767 on each axis.
    bool in_range() const {
        auto ok = [](int v) { return v >= -32768 && v <= 32767; };
        return ok(x) && ok(y) && ok(z);
    }
    friend bool operator==(const NodePos&, const NodePos&) = default;
};

// "(x,y,z)": the position text of log lines and chat replies. Whole numbers
// are written without a fraction.
std::string pos_to_string(Pos p);
// Reads "(x,y,z)" (spaces allowed, parentheses optional); nothing when malformed.
std::optional<Pos> string_to_pos(const std::string& text);

// Escapes text for the form language: "\", "[", "]", ";" and "," get a
// backslash in front, so a form shows and returns the text as it was.
std::string form_escape(const std::string& text);

// A map cell. param1 holds light, param2 orientation, connection or level.
struct Node {
    std::string name = "air";
    std::uint8_t param1 = 0;
    std::uint8_t param2 = 0;
    friend bool operator==(const Node& a, const Node& b) {
        return a.name == b.name && a.param1 == b.param1 && a.param2 == b.param2;
    }
};

// A node as the map stores it: the content id of its name and its params.
// Reading one builds no text; ids turn into names and definitions through
// MapService::content_name and content_def. Ids are given per server run.
using ContentId = std::uint16_t;
struct RawNode {
    ContentId content = 0;   // 0 is "air"
    std::uint8_t param1 = 0;
    std::uint8_t param2 = 0;
    friend bool operator==(const RawNode&, const RawNode&) = default;
};

class Object;
using ObjectRef = std::shared_ptr<Object>;

// What a player aims at.
struct PointedThing {
    enum class Type { nothing, node, object };
    Type type = Type::nothing;
    Pos under;        // for node: the node aimed at
    Pos above;        // for node: the free cell in front of the aimed face
    ObjectRef ref;    // for object

    static PointedThing node(Pos under, Pos above) { return {Type::node, under, above, nullptr}; }
    static PointedThing object(ObjectRef r) { return {Type::object, {}, {}, std::move(r)}; }
};

// Group name to level; absent or 0 means "not in the group".
using Groups = std::map<std::string, int>;

// A set of privilege names.
using PrivSet = std::set<std::string>;

// Levels of the log. "none" is the level-less warning line.
enum class LogLevel { none, error, warning, action, info, verbose, deprecated };

}  // namespace tolvane

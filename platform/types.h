#pragma once
// Small shared types: positions, nodes, pointed things, privileges, groups.

#include <cmath>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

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
// centred on whole numbers), so a Pos may stand wherever a node is meant;
// it reads as the point at the node's centre, so a callback written to take
// a Pos accepts a NodePos. Comparing the two compares the nodes.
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
    operator Pos() const { return to_pos(); }   // NOLINT: implicit on purpose, exact
    // Inside the map's range of -32768..32767 on each axis.
    bool in_range() const {
        auto ok = [](int v) { return v >= -32768 && v <= 32767; };
        return ok(x) && ok(y) && ok(z);
    }
    friend bool operator==(const NodePos&, const NodePos&) = default;
    // Spelled out, or NodePos == Pos could go either way.
    friend bool operator==(const NodePos& a, const Pos& b) { return a == NodePos(b); }
};

// "(x,y,z)": the position text of log lines and chat replies. Whole numbers
// are written without a fraction.
std::string pos_to_string(Pos p);
// Reads "(x,y,z)" (spaces allowed, parentheses optional); nothing when malformed.
std::optional<Pos> string_to_pos(const std::string& text);

// Escapes text for the form language: "\", "[", "]", ";" and "," get a
// backslash in front, so a form shows and returns the text as it was.
std::string form_escape(const std::string& text);

// The name of a node, interned: each distinct text is kept once for the
// whole process in a table that only grows, and a NodeName is a pointer to
// its entry. Copying one, reading it back as text and comparing two are as
// cheap as a pointer, so a node read by name builds no string; only making
// one from text looks the text up (once per distinct name it is stored).
//
// It stands where a std::string name stood: it is made from text implicitly,
// reads as `const std::string&` and `std::string_view`, compares, orders and
// joins (`+`) with text, prints, and offers std::string's reading members.
// Assigning or appending text makes it name that other text.
class NodeName {
public:
    using size_type = std::string::size_type;
    static constexpr size_type npos = std::string::npos;

    NodeName() : entry_(empty_entry()) {}   // ""
    NodeName(const char* text) : entry_(intern(text)) {}          // NOLINT: implicit on purpose
    NodeName(const std::string& text) : entry_(intern(text)) {}   // NOLINT
    NodeName(std::string_view text) : entry_(intern(text)) {}     // NOLINT
    static const NodeName& air();                                  // "air", made once

    const std::string& str() const { return entry_->text; }
    operator const std::string&() const { return entry_->text; }   // NOLINT
    operator std::string_view() const { return entry_->text; }     // NOLINT
    // A dense number for this name, the same for the whole process (from 0,
    // in order of first use): what tables keyed by name may index by.
    std::uint32_t index() const { return entry_->index; }

    // std::string's reading members.
    bool empty() const { return str().empty(); }
    size_type size() const { return str().size(); }
    size_type length() const { return str().length(); }
    const char* c_str() const { return str().c_str(); }
    const char* data() const { return str().data(); }
    // No iterator type of its own: test frameworks then print a name as its
    // text rather than as a list of characters.
    auto begin() const { return str().begin(); }
    auto end() const { return str().end(); }
    auto cbegin() const { return str().cbegin(); }
    auto cend() const { return str().cend(); }
    const char& front() const { return str().front(); }
    const char& back() const { return str().back(); }
    const char& operator[](size_type i) const { return str()[i]; }
#define TOLVANE_NODE_NAME_FORWARD(member)                                              \
    template <class... A>                                                              \
    auto member(A&&... a) const -> decltype(std::declval<const std::string&>().member( \
        std::forward<A>(a)...)) {                                                      \
        return str().member(std::forward<A>(a)...);                                    \
    }
    TOLVANE_NODE_NAME_FORWARD(at)
    TOLVANE_NODE_NAME_FORWARD(find)
    TOLVANE_NODE_NAME_FORWARD(rfind)
    TOLVANE_NODE_NAME_FORWARD(find_first_of)
    TOLVANE_NODE_NAME_FORWARD(find_last_of)
    TOLVANE_NODE_NAME_FORWARD(find_first_not_of)
    TOLVANE_NODE_NAME_FORWARD(find_last_not_of)
    TOLVANE_NODE_NAME_FORWARD(substr)
    TOLVANE_NODE_NAME_FORWARD(compare)
    TOLVANE_NODE_NAME_FORWARD(starts_with)
    TOLVANE_NODE_NAME_FORWARD(ends_with)
    TOLVANE_NODE_NAME_FORWARD(copy)
#undef TOLVANE_NODE_NAME_FORWARD

    NodeName& operator+=(std::string_view more) { return *this = NodeName(str() + std::string(more)); }
    NodeName& operator+=(char c) { return *this = NodeName(str() + c); }
    void clear() { entry_ = empty_entry(); }

    friend bool operator==(const NodeName& a, const NodeName& b) { return a.entry_ == b.entry_; }
    friend bool operator==(const NodeName& a, const char* b) { return a.str() == b; }
    friend bool operator==(const NodeName& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const NodeName& a, std::string_view b) { return a.str() == b; }
    friend std::strong_ordering operator<=>(const NodeName& a, const NodeName& b) {
        return a.entry_ == b.entry_ ? std::strong_ordering::equal : a.str().compare(b.str()) <=> 0;
    }
    friend std::strong_ordering operator<=>(const NodeName& a, const char* b) { return a.str().compare(b) <=> 0; }
    friend std::strong_ordering operator<=>(const NodeName& a, const std::string& b) {
        return a.str().compare(b) <=> 0;
    }
    friend std::strong_ordering operator<=>(const NodeName& a, std::string_view b) {
        return a.str().compare(b) <=> 0;
    }

    friend std::string operator+(const NodeName& a, const NodeName& b) { return a.str() + b.str(); }
    friend std::string operator+(const NodeName& a, const char* b) { return a.str() + b; }
    friend std::string operator+(const NodeName& a, const std::string& b) { return a.str() + b; }
    friend std::string operator+(const NodeName& a, char b) { return a.str() + b; }
    friend std::string operator+(const char* a, const NodeName& b) { return a + b.str(); }
    friend std::string operator+(const std::string& a, const NodeName& b) { return a + b.str(); }
    friend std::string operator+(std::string&& a, const NodeName& b) { return std::move(a) + b.str(); }
    friend std::string operator+(char a, const NodeName& b) { return a + b.str(); }

private:
    struct Entry {
        std::string text;
        std::uint32_t index = 0;
    };
    static const Entry* intern(std::string_view text);   // thread-safe
    static const Entry* empty_entry();

    const Entry* entry_;
};

std::ostream& operator<<(std::ostream& out, const NodeName& name);

// A map cell. param1 holds light, param2 orientation, connection or level.
struct Node {
    NodeName name = NodeName::air();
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
    NodePos under;    // for node: the node aimed at
    NodePos above;    // for node: the free cell in front of the aimed face
    ObjectRef ref;    // for object

    static PointedThing node(NodePos under, NodePos above) { return {Type::node, under, above, nullptr}; }
    static PointedThing object(ObjectRef r) { return {Type::object, {}, {}, std::move(r)}; }
};

// Group name to level; absent or 0 means "not in the group".
using Groups = std::map<std::string, int>;

// A set of privilege names.
using PrivSet = std::set<std::string>;

// Levels of the log. "none" is the level-less warning line.
enum class LogLevel { none, error, warning, action, info, verbose, deprecated };

}  // namespace tolvane

// Equal names are the same entry, so the entry's number is the hash.
template <>
struct std::hash<tolvane::NodeName> {
    std::size_t operator()(const tolvane::NodeName& name) const noexcept { return name.index(); }
};

// Commands that move players and hand out things: teleport, set,
// deleteblocks, mods, give, giveme, spawnentity, pulverize.

#include <cmath>
#include <cstdio>
#include <vector>

#include "builtin/game/chatcommands.h"
#include "builtin/game/core.h"

namespace tolvane {

namespace {

using R = CommandResult;

// Handlers for moving players, changing settings, clearing map areas and handing out or destroying
// items. Each takes the caller's name and the raw parameter text, picks it apart with the small
// parsers at the top where it has several parts, and acts through core.host() and the player
// objects found there. Forms of a command are tried in a fixed order, and text that does not fit
// one falls through to the next. Both give commands end in one shared function.
// register_world_commands enters everything with its usage text and privileges; teleport checks a
// further privilege itself once the caller wants to move somebody else.
bool is_coord_char(char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-'; }

// Three runs of digits, "." and "-", the first two each followed by a comma
// or a space and any number of spaces; the whole text from `from` to the end.
std::optional<Pos> parse_triple(const std::string& s, std::size_t from = 0) {
    double v[3];
    std::size_t i = from;
    for (int k = 0; k < 3; ++k) {
        const std::size_t start = i;
        while (i < s.size() && is_coord_char(s[i])) ++i;
        // An empty run ends the parse, so "1,,2" fails, and so does "1 , 2 3": the space already
        // served as the separator and the comma then stands where a number should start.
        if (i == start) return std::nullopt;
        // Each run must read as a number on its own ("1-2" does not).
        const std::string run = s.substr(start, i - start);
        auto n = parse_number(run);
        if (!n || run.find_first_of("eE+") != std::string::npos) return std::nullopt;
        v[k] = *n;
        if (k < 2) {
            // Exactly one comma or space separates, then further spaces are skipped: "10, 20 30"
            // reads as 10, 20, 30. No separator is taken after the third number.
            if (i >= s.size() || (s[i] != ',' && s[i] != ' ')) return std::nullopt;
            ++i;
            while (i < s.size() && s[i] == ' ') ++i;
        }
    }
    // Anything left over refuses the whole text, even one trailing space.
    if (i != s.size()) return std::nullopt;
    return Pos{v[0], v[1], v[2]};
}

bool has_space(const std::string& s) { return s.find(' ') != std::string::npos; }

// A player must stand where clients can name positions: every coordinate
// from -32767 to 32767. One moved beyond could not send a single move (each
// is refused, and the connection is dropped for them) at this or any later
// login.
constexpr double kMapEdge = 32767;

bool inside_map(Pos p) {
    // The edge itself is allowed: 32767 passes and 32767.5 does not. A coordinate that is not a
    // number fails every comparison and is refused too.
    return std::fabs(p.x) <= kMapEdge && std::fabs(p.y) <= kMapEdge && std::fabs(p.z) <= kMapEdge;
}

R outside_map(Pos p) {
    return R::fail("Cannot teleport to " + pos_to_string(p) + ": outside the map (each coordinate from -32767 to 32767)");
}

// "name" + one or more spaces + the rest; the name has no spaces.
std::optional<std::pair<std::string, std::size_t>> name_then_spaces(const std::string& s) {
    const std::size_t end = s.find(' ');
    // Text that starts with a space has no name, and text without a space has nothing after the
    // name.
    if (end == 0 || end == std::string::npos) return std::nullopt;
    std::size_t rest = end;
    while (rest < s.size() && s[rest] == ' ') ++rest;
    // The second value is an offset into `s`, not a text. It equals s.size() when only spaces
    // follow the name ("bob " gives 4), so callers must check for an empty rest.
    return std::make_pair(s.substr(0, end), rest);
}

// The first side neighbour (+x, -x, +z, -z) that is loaded, registered and
// not walkable; the position itself when there is none.
Pos free_place_near(Core& core, Pos pos) {
    // The order decides which free side wins. Only the node at the target's own height is looked
    // at, not the ground below or the space above it.
    static const Pos tries[] = {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const Pos& d : tries) {
        const Pos p = pos + d;
        auto node = core.host().get_node_or_nil(p);
        if (!node) continue;
        // An unregistered node is passed over here instead of being judged by the node default, as
        // nothing says whether it can be walked into.
        const ItemDef* def = core.registered_nodes.find(node->name);
        if (def && !def->walkable) return p;
    }
    return pos;
}

std::string pos_one_decimal(Pos p) {
    char buf[128];
    // A very large coordinate can need more than 128 characters; snprintf then cuts the text short
    // but still ends it properly.
    std::snprintf(buf, sizeof buf, "(%.1f,%.1f,%.1f)", p.x, p.y, p.z);
    return buf;
}

// Tries four forms in order: a position for the caller, a player to go to, then a named player to
// a position and a named player to another player. The first two need the caller's own object and
// are skipped without it. A form that fits but lies outside the map answers at once.
R teleport(Core& core, const std::string& name, const std::string& param) {
    Host& host = core.host();
    ObjectRef caller = host.get_player_by_name(name);
    if (auto p = parse_triple(param); p && caller) {
        // The check must come before set_pos, because a player placed beyond the edge could not
        // move again.
        if (!inside_map(*p)) return outside_map(*p);
        caller->set_pos(*p);
        return R::ok("Teleporting to " + pos_to_string(*p));
    }
    if (!param.empty() && !has_space(param) && caller) {
        if (ObjectRef target = host.get_player_by_name(param)) {
            const Pos p = free_place_near(core, target->get_pos());
            caller->set_pos(p);
            return R::ok("Teleporting to " + param + " at " + pos_to_string(p));
        }
    }
    // Everything past this point moves a player by name, so the extra privilege is asked for here
    // and not at registration, where it would also bar callers from moving themselves.
    if (!core.check_player_privs(name, {{"bring", true}}).ok)
        return R::fail("You don't have permission to teleport other players (missing bring privilege)");
    if (auto split = name_then_spaces(param)) {
        const auto& [who, rest] = *split;
        // For "bob 1,2,3" the offset is 4 and the triple is read from there. If no player bob
        // exists, control goes on to the two-name form, which finds no such player either and ends
        // in the reply at the bottom.
        if (auto p = parse_triple(param, rest)) {
            if (ObjectRef teleportee = host.get_player_by_name(who)) {
                if (!inside_map(*p)) return outside_map(*p);
                teleportee->set_pos(*p);
                return R::ok("Teleporting " + who + " to " + pos_to_string(*p));
            }
        }
        const std::string to = param.substr(rest);
        // The target must be a single word. An empty rest, left by a name followed only by spaces,
        // is turned away here.
        if (!to.empty() && !has_space(to)) {
            ObjectRef teleportee = host.get_player_by_name(who);
            ObjectRef target = host.get_player_by_name(to);
            if (teleportee && target) {
                const Pos p = free_place_near(core, target->get_pos());
                teleportee->set_pos(p);
                return R::ok("Teleporting " + who + " to " + to + " at " + pos_to_string(p));
            }
        }
    }
    return R::fail("Invalid parameters (\"" + param + "\") or player not found (see /help teleport)");
}

// Tries three forms in order: "-n name value" creates or changes, "name value" changes an existing
// setting, and a single name reads it.
R set_setting(Core& core, const std::string&, const std::string& param) {
    Host& host = core.host();
    // The reply shows the value as stored (the settings file keeps no blanks
    // around a value); a value the store refuses is answered with its reason
    // (a name that is not a plain word, a line break, a value the setting
    // does not take, such as "port = many").
    auto store = [&](const std::string& key, const std::string& value) -> R {
        if (Result<void> set = host.setting_set(key, value); !set)
            return R::fail("Failed to set " + key + ": " + set.error().message);
        return R::ok(key + " = " + host.setting_get(key).value_or(""));
    };
    // "-n name value" anywhere in the parameter.
    for (std::size_t at = param.find("-n "); at != std::string::npos; at = param.find("-n ", at + 1)) {
        const std::size_t ks = at + 3;
        std::size_t ke = ks;
        while (ke < param.size() && param[ke] != ' ') ++ke;
        // For "-n port 30000" the name runs from 3 to 7 and the value starts at 8, after one
        // space, with later spaces kept. Without a name, or with nothing after it, the search
        // moves on to the next "-n ".
        if (ke > ks && ke + 1 < param.size()) return store(param.substr(ks, ke - ks), param.substr(ke + 1));
    }
    if (auto split = split_word_rest(param)) {
        const auto& [key, value] = *split;
        // Without "-n" only an existing setting can change, so a mistyped name gets a hint instead
        // of creating a new entry.
        if (!host.setting_get(key)) return R::fail("Failed. Use '/set -n <name> <value>' to create a new setting.");
        return store(key, value);
    }
    // A single word only reads; spaces around it are ignored. Empty or blank text has no word and
    // reaches the usage reply.
    std::size_t b = param.find_first_not_of(' ');
    if (b != std::string::npos) {
        std::size_t e = param.find(' ', b);
        const std::string key = param.substr(b, e == std::string::npos ? std::string::npos : e - b);
        return R::ok(key + " = " + host.setting_get(key).value_or("<not set>"));
    }
    return R::fail("Invalid parameters (see /help set).");
}

R deleteblocks(Core& core, const std::string& name, const std::string& param) {
    Host& host = core.host();
    Pos p1, p2;
    // "here" uses the caller's position for both corners; any other text must hold two bracketed
    // positions.
    if (param == "here") {
        ObjectRef player = host.get_player_by_name(name);
        if (!player) {
            core.log(LogLevel::error, "player is nil");
            return R::fail("Unable to get current position; player is nil");
        }
        p1 = p2 = player->get_pos();
    } else {
        const std::string bad = "Incorrect area format. Expected: (x1,y1,z1) (x2,y2,z2)";
        // Split at ") (", dropping empty pieces.
        std::vector<std::string> pieces;
        std::size_t start = 0;
        for (;;) {
            // The separator needs exactly one space. "(1,2,3) (4,5,6)" splits into "(1,2,3" and
            // "4,5,6)", while "(1,2,3)(4,5,6)" stays one piece and is refused.
            const std::size_t at = param.find(") (", start);
            const std::string piece = param.substr(start, at == std::string::npos ? std::string::npos : at - start);
            if (!piece.empty()) pieces.push_back(piece);
            if (at == std::string::npos) break;
            // Skips the three characters of the separator.
            start = at + 3;
        }
        if (pieces.size() < 2) return R::fail(bad);
        // The split took the closing bracket of the first position and the opening one of the
        // second; both are put back before parsing.
        auto a = string_to_pos(pieces[0] + ")");
        auto b = string_to_pos("(" + pieces[1]);
        if (!a || !b) return R::fail(bad);
        p1 = *a;
        p2 = *b;
    }
    if (host.delete_area(p1, p2))
        return R::ok("Successfully cleared area ranging from " + pos_one_decimal(p1) + " to " + pos_one_decimal(p2));
    return R::fail("Failed to clear one or more blocks in area");
}

// Shared end of /give and /giveme; `cmd` serves only the log line. The item is checked before the
// receiver, so a wrong item is reported even when the player is unknown too.
R handle_give_command(Core& core, const std::string& cmd, const std::string& giver, const std::string& receiver,
                      const std::string& stackstring) {
    Host& host = core.host();
    // Written before the checks, so refused attempts leave a line as well.
    core.log(LogLevel::action, giver + " invoked " + cmd + ", stackstring=\"" + stackstring + "\"");
    ItemStack stack = ItemStack::parse(stackstring, &host.item_defs());
    if (stack.empty()) return R::fail("Cannot give an empty item");
    if (!core.registered_items.find(stack.name)) return R::fail("Cannot give an unknown item");
    ObjectRef target = host.get_player_by_name(receiver);
    if (!target) return R::fail(receiver + " is not a known player");
    Inventory* inv = target->get_inventory();
    // Without an inventory the whole stack counts as left over, which leads to the "could not be "
    // wording.
    const ItemStack leftover = inv ? inv->add_item("main", stack) : stack;
    std::string partiality;
    // The words depend on what did not fit: of 99 items, none left reads "added", 99 left "could
    // not be added" and 40 left "partially added". Each of these is an ok result.
    if (leftover.empty()) partiality = "";
    else if (leftover.count == stack.count) partiality = "could not be ";
    else partiality = "partially ";
    const std::string quoted = quote_text(stack.to_string());
    // Someone giving to themselves gets just the command reply. Otherwise the receiver is told by
    // chat and the giver by the reply.
    if (giver == receiver) return R::ok(quoted + " " + partiality + "added to inventory.");
    host.chat_send_player(receiver, quoted + " " + partiality + "added to inventory.");
    return R::ok(quoted + " " + partiality + "added to " + receiver + "'s inventory.");
}

R give(Core& core, const std::string& name, const std::string& param) {
    auto split = name_then_spaces(param);
    // The offset test catches a name followed by nothing but spaces.
    if (!split || split->second >= param.size()) return R::fail("Name and ItemString required");
    return handle_give_command(core, "/give", name, split->first, param.substr(split->second));
}

R spawnentity(Core& core, const std::string& name, const std::string& param) {
    if (param.empty()) return R::fail("EntityName required");
    core.log(LogLevel::action, "/spawnentity invoked, entityname=" + quote_text(param));
    ObjectRef player = core.host().get_player_by_name(name);
    if (!player) {
        core.log(LogLevel::error, "Unable to spawn entity, player is nil");
        return R::fail("Unable to spawn entity, player is nil");
    }
    // One node above the player's position.
    core.host().add_entity(player->get_pos() + Pos{0, 1, 0}, param);
    return R::ok(quote_text(param) + " spawned.");
}

R pulverize(Core& core, const std::string& name, const std::string&) {
    ObjectRef player = core.host().get_player_by_name(name);
    if (!player) {
        core.log(LogLevel::error, "Unable to pulverize, no player.");
        return R::fail("Unable to pulverize, no player.");
    }
    if (player->get_wielded_item().empty()) return R::fail("Unable to pulverize, no item in hand.");
    // The whole wielded stack is replaced by an empty one, however many items it holds.
    player->set_wielded_item(ItemStack());
    return R::ok("An item was pulverized.");
}

}  // namespace

void ChatCommands::register_world_commands() {
    Core& core = core_;
    // Each handler is a plain function pointer copied into the closure; the core is held by
    // reference and must outlive the command table.
    auto bind = [&core](R (*fn)(Core&, const std::string&, const std::string&)) {
        return [&core, fn](const std::string& n, const std::string& p) { return fn(core, n, p); };
    };
    register_chatcommand("teleport",
                         {"<X>,<Y>,<Z> | <to_name> | <name> <X>,<Y>,<Z> | <name> <to_name>",
                          "teleport to given position", {{"teleport", true}}, bind(teleport)});
    register_chatcommand("set", {"[-n] <name> <value> | <name>", "set or read server configuration setting",
                                 {{"server", true}}, bind(set_setting)});
    register_chatcommand("deleteblocks", {"[here] [<pos1> <pos2>]", "delete map blocks contained in area pos1 to pos2",
                                          {{"server", true}}, bind(deleteblocks)});
    register_chatcommand("mods", {"", "List mods installed on the server", {},
                                  [&core](const std::string&, const std::string&) {
                                      std::string out;
                                      // The separator goes before each name once `out` has text,
                                      // so none trails at the end; with no mods the reply is
                                      // empty.
                                      for (const auto& m : core.host().get_modnames())
                                          out += (out.empty() ? "" : ", ") + m;
                                      return R::ok(out);
                                  }});
    register_chatcommand("give", {"<name> <ItemString>", "give item to player", {{"give", true}}, bind(give)});
    // Passes the caller as both giver and receiver, which selects the single reply in
    // handle_give_command.
    register_chatcommand("giveme", {"<ItemString>", "give item to yourself", {{"give", true}},
                                    [&core](const std::string& name, const std::string& param) {
                                        if (param.empty()) return R::fail("ItemString required");
                                        return handle_give_command(core, "/giveme", name, name, param);
                                    }});
    register_chatcommand("spawnentity", {"<EntityName>", "Spawn entity at your position",
                                         {{"give", true}, {"interact", true}}, bind(spawnentity)});
    // Needs no privilege, since it touches only what the caller holds.
    register_chatcommand("pulverize", {"", "Destroy item in hand", {}, bind(pulverize)});
}

}  // namespace tolvane

/*
 * Fills the privilege map from a fixed table and checks each name before storing it. start() sends
 * the built-in entries through the same register_privilege that other callers use, so one name
 * rule covers them all. The map is keyed by name, so a later registration replaces both the
 * description and the single-player flag of an earlier one.
 */
#include "builtin/game/privileges.h"

#include "builtin/game/core.h"

namespace tolvane {

namespace {

struct BuiltinPrivilege {
    const char* name;
    const char* description;
    bool give_to_singleplayer;
};

// The privileges the core's commands and rules test.
const BuiltinPrivilege builtin_privileges[] = {
    {"interact", "Can interact with things and modify the world", true},
    {"shout", "Can speak in chat", true},
    {"basic_privs", "Can modify 'shout' and 'interact' privileges", true},
    {"privs", "Can modify privileges", false},
    {"interact_extra", "Can use the extra interactions that packages reserve for trusted players", true},
    {"teleport", "Can teleport self", true},
    {"bring", "Can teleport other players", false},
    {"settime", "Can set the time of day using /time", true},
    {"server", "Can do server maintenance stuff", false},
    {"protection_bypass", "Can bypass node protection in the world", false},
    {"ban", "Can ban and unban players", false},
    {"kick", "Can kick players", false},
    {"give", "Can use /give and /giveme", true},
    {"password", "Can use /setpassword and /clearpassword", false},
    {"fly", "Can fly using the free_move mode", true},
    {"fast", "Can walk fast using the fast_move mode", true},
    {"noclip", "Can fly through walls", false},
    {"rollback", "Can use the rollback functionality", true},
};

// Refuses an empty name and the listed separators, and accepts other characters: "basic_privs"
// passes, "basic privs" does not.
bool valid_privilege_name(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name)
        if (c == ':' || c == ',' || c == '\n' || c == '\r' || c == ' ' || c == '\t') return false;
    return true;
}

}  // namespace

void PrivilegeRegistry::start() {
    for (const auto& p : builtin_privileges) register_privilege(p.name, {p.description, p.give_to_singleplayer});
}

void PrivilegeRegistry::register_privilege(const std::string& name, PrivilegeDef def) {
    // Tested before the map is touched, so a refused name leaves an existing entry as it was.
    if (!valid_privilege_name(name))
        throw RegistrationError("Invalid privilege name \"" + name +
                                "\": it must be non-empty and free of spaces, \":\", \",\" and line breaks");
    privileges_[name] = std::move(def);
}

}  // namespace tolvane

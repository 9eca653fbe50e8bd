// Commands for players, accounts and privileges: me, help, privs, grant,
// revoke, setpassword, clearpassword, auth_reload, msg, last-login, die.

#include <algorithm>
#include <ctime>
#include <vector>

#include "builtin/game/auth.h"
#include "builtin/game/chatcommands.h"
#include "builtin/game/core.h"
#include "builtin/game/privileges.h"

namespace tolvane {

namespace {

using R = CommandResult;

// Implements the account commands as free functions, and register_account_commands() binds them to
// names in the registry. Each operation takes the caller's name and the raw parameter, checks the
// input, then works through the host, the auth handler or the privilege registry, and returns a
// CommandResult that the dispatcher sends to the caller. Privileges listed at registration are
// tested before the operation runs; grant and revoke list none and test the caller here, through
// holds(), because either of two privileges is enough for them.
bool holds(Core& core, const std::string& name, const std::string& priv) {
    return core.check_player_privs(name, {{priv, true}}).ok;
}

std::string join(const PrivSet& privs, const std::string& sep) { return privs_to_string(privs, sep); }

std::string iso_time(std::int64_t t) {
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    // A time whose year does not fit in tm makes gmtime_r fail; the raw number of seconds is
    // returned then. Otherwise the result is in UTC, so 86400 gives "1970-01-02T00:00:00Z".
    if (!gmtime_r(&tt, &tm)) return std::to_string(t);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

const std::string insufficient = "Your privileges are insufficient.";

// Validates the whole request before storing anything, so a refused or misspelt privilege leaves
// the target's set as it was. There are two levels of caller: "privs" may grant any registered
// privilege, while "basic_privs" alone covers just interact and shout.
R grant(Core& core, const std::string& name, const std::string& param) {
    Host& host = core.host();
    if (!holds(core, name, "privs") && !holds(core, name, "basic_privs")) return R::fail(insufficient);
    // A name without a privilege, as in "bob", does not split and ends here as invalid. "bob fly"
    // gives the target "bob" and the text "fly".
    auto split = split_word_rest(param);
    if (!split) return R::fail("Invalid parameters (see /help grant)");
    const auto& [target, privtext] = *split;
    if (core.auth->auth_table().count(target) == 0) return R::fail("Player " + target + " does not exist.");
    PrivSet grantprivs = string_to_privs(privtext, ",");
    if (privtext == "all") {
        // Drops what was parsed from the word "all" itself, which would otherwise be looked up as
        // a privilege name.
        grantprivs.clear();
        for (const auto& [priv, def] : core.privileges->registered()) grantprivs.insert(priv);
    }
    // Starts from the current privileges, because set_player_privs is given the complete set and
    // not just the additions.
    PrivSet privs = host.get_player_privs(target);
    const bool full = holds(core, name, "privs");
    std::string unknown;
    for (const auto& priv : grantprivs) {
        // Tested for every entry, so one privilege beyond the basic two refuses the whole list for
        // a caller without "privs". The same happens with "all" once the loop reaches such a
        // privilege.
        if (priv != "interact" && priv != "shout" && !full) return R::fail(insufficient);
        // Unknown names are collected rather than returned one at a time, so the caller sees them
        // together. Each ends in a line break, and the dispatcher strips the last one.
        if (!core.privileges->is_registered(priv)) unknown += "Unknown privilege: " + priv + "\n";
        privs.insert(priv);
    }
    if (!unknown.empty()) return R::fail(unknown);
    core.auth->set_player_privs(target, privs);
    core.log(LogLevel::action, name + " granted (" + join(grantprivs, ", ") + ") privileges to " + target);
    if (target != name) host.chat_send_player(target, name + " granted you privileges: " + join(grantprivs, " "));
    // Reads the privileges back from the host, so the reply shows what is in force after the
    // change and not the local copy.
    return R::ok("Privileges of " + target + ": " + join(host.get_player_privs(target), " "));
}

// Follows the same steps as grant, but does not ask whether a privilege is registered. A name
// whose registration is gone can therefore still be taken from a player.
R revoke(Core& core, const std::string& name, const std::string& param) {
    Host& host = core.host();
    if (!holds(core, name, "privs") && !holds(core, name, "basic_privs")) return R::fail(insufficient);
    auto split = split_word_rest(param);
    if (!split) return R::fail("Invalid parameters (see /help revoke)");
    const auto& [target, privtext] = *split;
    if (core.auth->auth_table().count(target) == 0) return R::fail("Player " + target + " does not exist.");
    const PrivSet revokeprivs = string_to_privs(privtext, ",");
    const bool full = holds(core, name, "privs");
    // Runs before the target's set is read or changed, so a refusal has no partial effect.
    for (const auto& priv : revokeprivs)
        if (priv != "interact" && priv != "shout" && priv != "interact_extra" && !full) return R::fail(insufficient);
    PrivSet privs = host.get_player_privs(target);
    if (privtext == "all") {
        // "all" removes interact and shout too, along with names that are not registered.
        privs.clear();
    } else {
        // Erasing a privilege the player does not hold does nothing, so revoking twice is
        // harmless.
        for (const auto& priv : revokeprivs) privs.erase(priv);
    }
    core.auth->set_player_privs(target, privs);
    core.log(LogLevel::action, name + " revoked (" + join(revokeprivs, ", ") + ") privileges from " + target);
    if (target != name) host.chat_send_player(target, name + " revoked privileges from you: " + join(revokeprivs, " "));
    return R::ok("Privileges of " + target + ": " + join(host.get_player_privs(target), " "));
}

R setpassword(Core& core, const std::string& name, const std::string& param) {
    Host& host = core.host();
    // A name, then spaces, then the password (the rest, spaces included). A
    // name followed by nothing but spaces clears the password.
    if (param.empty() || param[0] == ' ') return R::fail("Name field required");
    // find() gives npos when there is no space; min() turns that into the full length, so a bare
    // name is taken whole.
    const std::size_t name_end = std::min(param.find(' '), param.size());
    const std::string target = param.substr(0, name_end);
    std::size_t rest = name_end;
    while (rest < param.size() && param[rest] == ' ') ++rest;
    // For "bob  my pass" the target is "bob" and the password "my pass": spaces between the two
    // are skipped, later ones belong to the password.
    const std::string plain = param.substr(rest);
    std::string action;
    if (!plain.empty()) {
        // The hash is made from the name together with the password, and it is the hash that is
        // handed to the auth handler, not the typed text.
        auto hash = host.get_password_hash(target, plain);
        // Returns before any write, so the old password stays in force when no hash can be made.
        if (!hash) return R::fail("Password hashing is not available; the password was not changed.");
        core.auth->set_player_password(target, *hash);
        action = "set";
    } else {
        core.auth->set_player_password(target, "");
        action = "cleared";
    }
    if (target != name) host.chat_send_player(target, "Your password was " + action + " by " + name);
    return R::ok("Password of player \"" + target + "\" " + action);
}

// The whole parameter is the player name, spaces included; nothing is split off or trimmed.
R clearpassword(Core& core, const std::string&, const std::string& param) {
    if (param.empty()) return R::fail("Name field required");
    core.auth->set_player_password(param, "");
    return R::ok("Password of player \"" + param + "\" cleared");
}

R msg(Core& core, const std::string& name, const std::string& param) {
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    std::size_t i = 0;
    while (i < param.size() && !ws(param[i])) ++i;
    // A recipient, exactly one blank, then at least one character.
    if (i == 0 || i + 1 >= param.size()) return R::fail("Invalid usage, see /help msg.");
    // The separator may be any blank, not just a space, and only one is consumed. "bob  hi"
    // therefore sends " hi" with its leading space.
    const std::string to = param.substr(0, i);
    const std::string message = param.substr(i + 1);
    Host& host = core.host();
    // Messages are not kept for later: an absent recipient fails the command before anything is
    // logged or sent.
    if (!host.get_player_by_name(to)) return R::fail("The player " + to + " is not online.");
    // The full text of the private message goes to the action log as well as to the recipient.
    core.log(LogLevel::action, "PM from " + name + " to " + to + ": " + message);
    host.chat_send_player(to, "PM from " + name + ": " + message);
    return R::ok("Message sent.");
}

R last_login(Core& core, const std::string& name, const std::string& param) {
    const std::string target = param.empty() ? name : param;
    const AuthHandler& h = core.auth->get_auth_handler();
    // get_auth is optional in a handler. A handler without it, a player without an entry and an
    // entry without a time all end in the same "unknown" answer.
    if (h.get_auth) {
        auto entry = h.get_auth(target);
        if (entry && entry->last_login) return R::ok("Last login time was " + iso_time(*entry->last_login));
    }
    return R::fail("Last login time is unknown");
}

R help(ChatCommands& cc, const std::string& name, const std::string& param) {
    Core& core = cc.core();
    // Uses the same privilege test as the dispatcher, so the two lists offer what this caller
    // could run.
    auto may_run = [&](const ChatCommandDef& def) { return core.check_player_privs(name, def.privs).ok; };
    if (param.empty()) {
        std::vector<std::string> names;
        for (const auto& [cmd, def] : cc.chatcommands())
            if (may_run(def)) names.push_back(cmd);
        std::sort(names.begin(), names.end());
        std::string list;
        for (const auto& n : names) list += (list.empty() ? "" : " ") + n;
        return R::ok("Available commands: " + list +
                     "\nUse '/help <cmd>' to get more information, or '/help all' to list everything.");
    }
    if (param == "all") {
        std::vector<std::string> lines;
        for (const auto& [cmd, def] : cc.chatcommands())
            if (may_run(def)) lines.push_back(ChatCommands::help_line(cmd, def));
        std::sort(lines.begin(), lines.end());
        std::string out = "Available commands:";
        for (const auto& l : lines) out += "\n" + l;
        return R::ok(out);
    }
    // "all" and "privs" are matched before command names. "/help privs" therefore lists the
    // privileges, and the help line of the privs command is seen through "/help all".
    if (param == "privs") {
        std::vector<std::string> lines;
        for (const auto& [priv, def] : core.privileges->registered()) lines.push_back(priv + ": " + def.description);
        std::sort(lines.begin(), lines.end());
        std::string out = "Available privileges:";
        for (const auto& l : lines) out += "\n" + l;
        return R::ok(out);
    }
    // This form does not apply may_run, so it also describes commands the caller lacks the
    // privileges for.
    const ChatCommandDef* def = cc.find(param);
    if (!def) return R::fail("Command not available: " + param);
    return R::ok(ChatCommands::help_line(param, *def));
}

}  // namespace

void ChatCommands::register_account_commands() {
    // The lambdas below capture this reference. They refer to the Core object itself and not to
    // the local name, so they stay valid after this function returns, for as long as the Core
    // lives.
    Core& core = core_;
    register_chatcommand("me", {"<action>", "chat action (eg. /me orders a pizza)", {{"shout", true}},
                                [&core](const std::string& name, const std::string& param) {
                                    core.host().chat_send_all("* " + name + " " + param);
                                    // No message: the caller already sees the line sent to
                                    // everyone.
                                    return R::none();
                                }});
    // Captures the registry instead of the core, because help has to walk the commands.
    register_chatcommand("help", {"[all/privs/<cmd>]", "Get help for commands or list privileges", {},
                                  [this](const std::string& name, const std::string& param) {
                                      return help(*this, name, param);
                                  }});
    register_chatcommand("privs", {"<name>", "print out privileges of player", {},
                                   [&core](const std::string& name, const std::string& param) {
                                       // Without a parameter the caller's own privileges are
                                       // shown. No privilege is needed to ask about someone else.
                                       const std::string target = param.empty() ? name : param;
                                       return R::ok("Privileges of " + target + ": " +
                                                    join(core.host().get_player_privs(target), " "));
                                   }});
    // The privilege map is empty because its entries are all required together; it cannot express
    // "privs or basic_privs", which grant() tests itself.
    register_chatcommand("grant", {"<name> <privilege>|all", "Give privilege to player", {},
                                   [&core](const std::string& n, const std::string& p) { return grant(core, n, p); }});
    register_chatcommand("revoke", {"<name> <privilege>|all", "Remove privilege from player", {},
                                    [&core](const std::string& n, const std::string& p) { return revoke(core, n, p); }});
    register_chatcommand("setpassword", {"<name> <password>", "set given password", {{"password", true}},
                                         [&core](const std::string& n, const std::string& p) {
                                             return setpassword(core, n, p);
                                         }});
    register_chatcommand("clearpassword", {"<name>", "set empty password", {{"password", true}},
                                           [&core](const std::string& n, const std::string& p) {
                                               return clearpassword(core, n, p);
                                           }});
    register_chatcommand("auth_reload", {"", "reload authentication data", {{"server", true}},
                                         [&core](const std::string&, const std::string&) {
                                             if (core.auth->auth_reload()) return R::ok("Done.");
                                             return R::fail("Failed.");
                                         }});
    register_chatcommand("msg", {"<name> <message>", "Send a private message", {{"shout", true}},
                                 [&core](const std::string& n, const std::string& p) { return msg(core, n, p); }});
    register_chatcommand("last-login", {"[name]", "Get the last login time of a player", {},
                                        [&core](const std::string& n, const std::string& p) {
                                            return last_login(core, n, p);
                                        }});
    register_chatcommand("die", {"", "Kills yourself.", {},
                                 [&core](const std::string& name, const std::string&) {
                                     // A caller without a player object in the world is passed
                                     // over silently.
                                     if (ObjectRef player = core.host().get_player_by_name(name)) player->set_hp(0);
                                     return R::none();
                                 }});
}

}  // namespace tolvane

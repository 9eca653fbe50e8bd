// The command registry and the dispatcher of chat lines.

#include "builtin/game/chatcommands.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "builtin/game/core.h"

namespace tolvane {

// Turns a chat line such as "/msg bob hi" into a call of a registered operation. start() hooks
// dispatch() into chat and then fills commands_. dispatch() splits the line, finds the command,
// tests the caller's privileges, runs the operation and sends its message back to the caller. The
// map is read at the time of each line, so commands registered or replaced later take effect at
// once. The free functions turn parameter text into words and numbers, and numbers back into chat
// text.
std::optional<std::pair<std::string, std::string>> split_word_rest(const std::string& param) {
    std::size_t i = 0;
    const std::size_t n = param.size();
    while (i < n) {
        while (i < n && param[i] == ' ') ++i;
        std::size_t j = i;
        while (j < n && param[j] != ' ') ++j;
        if (j > i && j + 1 < n) return std::make_pair(param.substr(i, j - i), param.substr(j + 1));
        i = j;
    }
    return std::nullopt;
}

std::optional<double> parse_number(const std::string& text) {
    std::size_t b = 0, e = text.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (b < e && blank(text[b])) ++b;
    while (e > b && blank(text[e - 1])) --e;
    // Empty or all-blank text is not a number, so callers can tell it from "0".
    if (b == e) return std::nullopt;
    const std::string t = text.substr(b, e - b);
    // Decimal only: no hexadecimal, no "inf" or "nan".
    for (char c : t)
        if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E')) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    // The end test rejects text that is a number only at its start: "1e" and "1-2" both stop after
    // the 1. The finite test rejects overflow such as "1e999".
    if (end != t.c_str() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::string number_text(double v) {
    // Also catches negative zero, which "%.0f" would print as "-0".
    if (v == 0) return "0";
    char buf[64];
    // 86400 prints as "86400" and 2.5 goes to the other branch as "2.5". From 1e15 up even whole
    // numbers take that branch, so 1e15 prints as "1e+15".
    if (std::fabs(v) < 1e15 && v == std::floor(v)) {
        std::snprintf(buf, sizeof buf, "%.0f", v);
    } else {
        std::snprintf(buf, sizeof buf, "%.14g", v);
    }
    return buf;
}

std::string quote_text(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // The backslash is escaped as well as the quote; otherwise a text ending in one would seem
        // to escape the closing quote.
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

void ChatCommands::start() {
    // The first chat hook: commands run before any package sees the line.
    core_.register_on_chat_message([this](const std::string& name, const std::string& line) -> Value {
        return dispatch(name, line);
    });
    register_account_commands();
    register_world_commands();
    register_server_commands();
    register_rollback_commands();
    register_stat_command();
    register_profiler_commands();
}

void ChatCommands::register_chatcommand(const std::string& cmd, ChatCommandDef def) {
    // The owner is taken from the host at the moment of registration, unless the definition
    // already names one.
    if (def.registered_by.empty()) def.registered_by = core_.host().get_current_modname();
    // Assigns into the existing map node, so a pointer from find() stays valid but then shows the
    // new definition.
    commands_[cmd] = std::move(def);
}

ChatCommandDef* ChatCommands::find(const std::string& cmd) {
    auto it = commands_.find(cmd);
    return it == commands_.end() ? nullptr : &it->second;
}

std::string ChatCommands::help_line(const std::string& cmd, const ChatCommandDef& def) {
    std::string line = cmd;
    if (!def.params.empty()) line += " " + def.params;
    if (!def.description.empty()) line += ": " + def.description;
    return line;
}

const CallbackSite* ChatCommands::command_site(const std::string& cmd, const ChatCommandDef& def) {
    // The owner is part of the key, so a command taken over by another package gets a site of its
    // own. Map nodes do not move, which keeps the returned pointers valid as more sites are added.
    auto key = std::make_pair(def.registered_by, cmd);
    auto it = command_sites_.find(key);
    if (it == command_sites_.end()) it = command_sites_.emplace(key, CallbackSite{def.registered_by, "/" + cmd}).first;
    return &it->second;
}

bool ChatCommands::dispatch(const std::string& name, const std::string& line) {
    // "/" then the name (no spaces), then any spaces, then the parameter.
    if (line.size() < 2 || line[0] != '/' || line[1] == ' ') return false;
    std::size_t end = line.find(' ', 1);
    // "/help" has no space, so end becomes 5, cmd is "help" and param is empty. For "/msg bob hi"
    // end is 4 and param is "bob hi".
    if (end == std::string::npos) end = line.size();
    const std::string cmd = line.substr(1, end - 1);
    std::size_t start = end;
    while (start < line.size() && line[start] == ' ') ++start;
    const std::string param = line.substr(start);

    ChatCommandDef* def = find(cmd);
    if (!def) return false;
    Host& host = core_.host();
    const Core::PrivCheck check = core_.check_player_privs(name, def->privs);
    if (!check.ok) {
        std::string missing;
        for (const auto& p : check.missing) missing += (missing.empty() ? "" : ", ") + p;
        host.chat_send_player(name, "You don't have permission to run this command (missing privileges: " +
                                        missing + ")");
        // A refused command still counts as handled, unlike an unknown name, which returns false
        // above.
        return true;
    }
    if (!def->func) {
        core_.log(LogLevel::error, "Chat command /" + cmd + " has no operation");
        return true;
    }
    // Copy: the command may re-register itself.
    const auto func = def->func;
    CommandResult result;
    try {
        // Without a call timer no site is looked up or created.
        TimedCall measured(core_.call_timer, core_.call_timer ? command_site(cmd, *def) : nullptr);
        result = func(name, param);
    } catch (const std::exception& e) {
        core_.log(LogLevel::error, "Chat command /" + cmd + " by " + name + " failed: " + e.what());
        host.chat_send_player(name, "The command /" + cmd + " failed; the server log has the details.");
        return true;
    }
    // A message ending in a line break ("Unknown privilege: fly" and a line
    // break, one per name) shows no empty line after it.
    if (result.message) {
        std::string text = *result.message;
        while (!text.empty() && text.back() == '\n') text.pop_back();
        host.chat_send_player(name, text);
    }
    return true;
}

}  // namespace tolvane

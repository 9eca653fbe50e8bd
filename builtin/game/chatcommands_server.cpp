// Commands that run the server: status, time, shutdown, ban, unban, kick,
// clearobjects.

#include <cmath>

#include "builtin/game/chatcommands.h"
#include "builtin/game/core.h"

namespace tolvane {

namespace {

using R = CommandResult;

// Handlers for the commands that steer a running server. Those written as free functions share one
// signature (core, caller's name, raw parameter text) and answer with a CommandResult;
// register_server_commands ties them to the core and enters them, beside a few short lambdas, with
// usage text and required privileges. The handlers keep no state: they read and change the server
// through core.host(). Time, ban, unban and kick return a refusal before the action log is
// written, so a logged line there means the step was taken.
bool all_digits(const std::string& s) {
    // Empty text is no number, so "12:" or ":30" fails the clock form below and never reaches
    // std::stod, which throws on empty input.
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Reads the clock without a parameter and sets it with one. The command is registered without
// privileges so that reading stays open; the check for settime therefore has to sit here, between
// the two uses.
R time_command(Core& core, const std::string& name, const std::string& param) {
    Host& host = core.host();
    if (param.empty()) {
        // The time of day is a fraction of a day: 0.5 gives 720 minutes, shown as 12:00. The
        // remainder turns a full 1.0 into 0:00 instead of 24:00.
        const int minutes = static_cast<int>(std::floor(host.get_timeofday() * 1440)) % 1440;
        const int m = minutes % 60;
        return R::ok("Current time is " + std::to_string(minutes / 60) + ":" + (m < 10 ? "0" : "") +
                     std::to_string(m));
    }
    if (!core.check_player_privs(name, {{"settime", true}}).ok)
        return R::fail("You don't have permission to run this command (missing privilege: settime).");
    const std::size_t colon = param.find(':');
    // Only the first colon splits. In "1:2:3" the second part is "2:3", which is not all digits,
    // so the text goes on to the plain number form.
    if (colon != std::string::npos && all_digits(param.substr(0, colon)) && all_digits(param.substr(colon + 1))) {
        // Long digit runs are simply out of range.
        const std::string hs = param.substr(0, colon), ms = param.substr(colon + 1);
        const double hour = std::stod(hs), minute = std::stod(ms);
        // Digits alone cannot be negative, so the upper bounds are enough.
        if (hour > 23) return R::fail("Invalid hour (must be between 0 and 23 inclusive).");
        if (minute > 59) return R::fail("Invalid minute (must be between 0 and 59 inclusive).");
        // 18:30 becomes 1110 / 1440, about 0.771 of a day.
        host.set_timeofday((hour * 60 + minute) / 1440);
        core.log(LogLevel::action, name + " sets time to " + number_text(hour) + ":" + number_text(minute));
        return R::ok("Time of day changed.");
    }
    auto n = parse_number(param);
    if (!n) return R::fail("Invalid time.");
    // The plain form wraps around the day: 30000 becomes 6000, a quarter of a day. fmod keeps the
    // sign of its input, so -6000 stays -6000 until the next line makes it 18000.
    double t = std::fmod(*n, 24000.0);
    if (t < 0) t += 24000.0;
    // A tiny negative remainder plus 24000 can round to exactly 24000; it counts as midnight,
    // keeping the fraction below 1.
    if (t >= 24000.0) t = 0;
    host.set_timeofday(t / 24000.0);
    // The log shows the number as given, before wrapping.
    core.log(LogLevel::action, name + " sets time to " + number_text(*n));
    return R::ok("Time of day changed.");
}

R ban(Core& core, const std::string& name, const std::string& param) {
    Host& host = core.host();
    if (param.empty()) return R::ok("Ban list: " + host.get_ban_list());
    // Looked up first so that an unknown name gets its own answer, apart from a ban the host
    // refuses.
    if (!host.get_player_by_name(param)) return R::fail("No such player.");
    if (!host.ban_player(param)) return R::fail("Failed to ban player.");
    const std::string desc = host.get_ban_description(param);
    core.log(LogLevel::action, name + " bans " + desc + ".");
    return R::ok("Banned " + desc + ".");
}

R unban(Core& core, const std::string& name, const std::string& param) {
    if (!core.host().unban_player_or_ip(param)) return R::fail("Failed to unban player/IP.");
    core.log(LogLevel::action, name + " unbans " + param);
    return R::ok("Unbanned " + param);
}

R kick(Core& core, const std::string& name, const std::string& param) {
    std::string target = param;
    std::optional<std::string> reason;
    // With a split, the first word is the target and the rest the reason. Otherwise the whole text
    // is the target and the reason stays unset, which the host can tell from an empty one.
    if (auto split = split_word_rest(param)) {
        target = split->first;
        reason = split->second;
    }
    // Without a name there is nobody to look for: say how the command goes.
    if (target.find_first_not_of(' ') == std::string::npos) return R::fail("Invalid parameters (see /help kick)");
    if (!core.host().kick_player(target, reason)) return R::fail("Failed to kick player " + target);
    core.log(LogLevel::action, name + " kicked " + target);
    return R::ok("Kicked " + target);
}

}  // namespace

void ChatCommands::register_server_commands() {
    Core& core = core_;
    // Adapts a handler to the two-argument form the command table takes. The closure refers to the
    // Core object itself, not to the local name, so it stays valid after this function returns, as
    // long as the Core lives.
    auto bind = [&core](R (*fn)(Core&, const std::string&, const std::string&)) {
        return [&core, fn](const std::string& n, const std::string& p) { return fn(core, n, p); };
    };
    register_chatcommand("status", {"", "Print server status", {},
                                    [&core](const std::string&, const std::string&) {
                                        return R::ok(core.host().get_server_status());
                                    }});
    register_chatcommand("time", {"<0..23>:<0..59> | <0..24000>", "set time of day", {}, bind(time_command)});
    register_chatcommand("shutdown", {"", "shutdown server", {{"server", true}},
                                      [&core](const std::string& name, const std::string&) {
                                          core.log(LogLevel::action, name + " shuts down server");
                                          core.host().request_shutdown();
                                          core.host().chat_send_all("*** Server shutting down (operator request).");
                                          return R::none();
                                      }});
    register_chatcommand("ban", {"<name>", "Ban IP of player", {{"ban", true}}, bind(ban)});
    register_chatcommand("unban", {"<name/ip>", "remove IP ban", {{"ban", true}}, bind(unban)});
    register_chatcommand("kick", {"<name> [reason]", "kick a player", {{"kick", true}}, bind(kick)});
    register_chatcommand("clearobjects", {"", "clear all objects in world", {{"server", true}},
                                          [&core](const std::string& name, const std::string&) {
                                              Host& host = core.host();
                                              // Logged and announced before the work starts, since
                                              // clearing may take long and players should know why
                                              // the server stalls.
                                              core.log(LogLevel::action, name + " clears all objects.");
                                              host.chat_send_all(
                                                  "Clearing all objects.  This may take long.  You may experience "
                                                  "a timeout.  (by " + name + ")");
                                              if (!host.clear_objects()) {
                                                  // Saying "cleared" here would hide objects that remain.
                                                  core.log(LogLevel::error, "Object clearing failed.");
                                                  host.chat_send_all(
                                                      "*** Clearing objects failed: some objects remain. See the "
                                                      "server log.");
                                                  return R::none();
                                              }
                                              core.log(LogLevel::action, "Object clearing done.");
                                              host.chat_send_all("*** Cleared all objects.");
                                              return R::none();
                                          }});
}

}  // namespace tolvane

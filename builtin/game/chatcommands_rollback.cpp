// rollback_check and rollback, and the punch hook that runs pending checks.

#include <algorithm>

#include "builtin/game/chatcommands.h"
#include "builtin/game/core.h"

namespace tolvane {

namespace {

using R = CommandResult;

// Lets players inspect and undo recorded changes to nodes. rollback_check does no lookup itself:
// it stores a function under the caller's name in rollback_punch_callbacks, and the punch hook at
// the end takes that function out and runs it on the node the player punches next. rollback acts
// at once, through the host. Both commands read their numbers with the small scanners here, which
// share an index that moves along the parameter.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A run of digits starting at `i` (possibly empty); `i` moves past it.
std::string digits_at(const std::string& s, std::size_t& i) {
    const std::size_t start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    // Empty when there is no digit at i, and i then stays where it was.
    return s.substr(start, i - start);
}

void skip_spaces(const std::string& s, std::size_t& i) {
    while (i < s.size() && s[i] == ' ') ++i;
}

// The fallback covers a missing number and also a run of digits too large for a finite double.
double number_or(const std::string& digits, double fallback) {
    if (digits.empty()) return fallback;
    auto n = parse_number(digits);
    return n ? *n : fallback;
}

// Clamps before the cast, because converting a double beyond the range of int is undefined.
// 3000000000 becomes 2147483647.
int clamp_int(double v) { return static_cast<int>(std::clamp(v, 0.0, 2147483647.0)); }

}  // namespace

void ChatCommands::register_rollback_commands() {
    Core& core = core_;
    register_chatcommand(
        "rollback_check",
        {"[<range>] [<seconds>] [limit]",
         "Check who has last touched a node or near it, max. <seconds> ago (default range=0, seconds=86400=24h, "
         "limit=5)",
         {{"rollback", true}},
         [this, &core](const std::string& name, const std::string& param) {
             if (!core.host().setting_get_bool("enable_rollback_recording"))
                 return R::fail("Rollback functions are disabled.");
             double range = 0, seconds = 86400, limit = 5;
             // Text before the first digit is ignored, so "abc 3 60" reads as range 3 and seconds
             // 60. Without any digit the three defaults stand.
             const std::size_t first = std::find_if(param.begin(), param.end(), is_digit) - param.begin();
             if (first < param.size()) {
                 std::size_t i = first;
                 range = number_or(digits_at(param, i), 0);
                 skip_spaces(param, i);
                 // Only spaces are skipped between numbers. "3 7200 10" fills all three, but "3.5"
                 // stops at the point: range is 3 and the other two keep their defaults.
                 seconds = number_or(digits_at(param, i), 86400);
                 skip_spaces(param, i);
                 limit = number_or(digits_at(param, i), 5);
             }
             // A limit of exactly 100 is accepted. A refusal here leaves an earlier pending check
             // in place.
             if (limit > 100) return R::fail("That limit is too high!");
             // The numbers are captured by value, since the punch comes long after this call has
             // returned. A second /rollback_check from the same player replaces the first.
             rollback_punch_callbacks[name] = [&core, range, seconds, limit](Pos pos, const Node&,
                                                                             const std::string& puncher) {
                 Host& host = core.host();
                 host.chat_send_player(puncher, "Checking " + pos_to_string(pos) + "...");
                 auto actions = host.rollback_get_node_actions(pos, clamp_int(range), seconds, clamp_int(limit));
                 // No result at all means that rollback is unavailable; an empty list means that
                 // nothing was recorded there. The two get different answers.
                 if (!actions) {
                     host.chat_send_player(puncher, "Rollback functions are disabled");
                     return;
                 }
                 if (actions->empty()) {
                     host.chat_send_player(puncher, "Nobody has touched the specified location in " +
                                                        number_text(seconds) + " seconds");
                     return;
                 }
                 // Taken once, so the ages in all lines are measured from the same moment.
                 const std::int64_t now = host.time_now();
                 // Walks the list from its last entry to its first.
                 for (auto it = actions->rbegin(); it != actions->rend(); ++it)
                     host.chat_send_player(puncher, pos_to_string(it->pos) + " " + it->actor + " " +
                                                        it->oldnode.name + " -> " + it->newnode.name + " " +
                                                        std::to_string(now - it->time) + " seconds ago.");
             };
             return R::ok("Punch a node (range=" + number_text(range) + ", seconds=" + number_text(seconds) +
                          "s, limit=" + number_text(limit) + ")");
         }});

    register_chatcommand(
        "rollback",
        {"<player name> [<seconds>] | :<actor> [<seconds>]", "revert actions of a player; default for <seconds> is 60",
         {{"rollback", true}},
         [&core](const std::string& name, const std::string& param) {
             Host& host = core.host();
             if (!host.setting_get_bool("enable_rollback_recording")) return R::fail("Rollback functions are disabled.");
             std::string actor, secs;
             std::size_t i = std::string::npos;
             for (std::size_t c = param.find(':'); c != std::string::npos; c = param.find(':', c + 1)) {
                 // A colon counts only with a non-space right after it. ":player:bob 30" matches
                 // at the first colon and gives the actor "player:bob"; in "a: :tnt" the first
                 // colon is passed over and the actor is "tnt".
                 if (c + 1 < param.size() && param[c + 1] != ' ') {
                     i = c + 1;
                     break;
                 }
             }
             if (i != std::string::npos) {
                 // The actor runs to the next space or to the end of the text, and i is left there
                 // for the number that follows.
                 const std::size_t e = std::min(param.find(' ', i), param.size());
                 actor = param.substr(i, e - i);
                 i = e;
             } else {
                 i = param.find_first_not_of(' ');
                 if (i == std::string::npos)
                     return R::fail("Invalid parameters. See /help rollback and /help rollback_check.");
                 const std::size_t e = std::min(param.find(' ', i), param.size());
                 // A plain name is turned into an actor by the prefix, so "bob 30" gives
                 // "player:bob" and 30 seconds.
                 actor = "player:" + param.substr(i, e - i);
                 i = e;
             }
             skip_spaces(param, i);
             // "bob" alone, or "bob x" with something other than digits, falls back to 60 seconds.
             const double seconds = number_or(digits_at(param, i), 60);
             // Sent before the revert, so the caller sees what was understood before the result
             // arrives.
             host.chat_send_player(name, "Reverting actions of " + actor + " since " + number_text(seconds) +
                                             " seconds.");
             const RollbackRevert result = host.rollback_revert_actions_by(actor, seconds);
             std::string response;
             // Up to 100 lines are shown in full; a longer log is replaced by one line, and the
             // outcome still follows.
             if (result.log.size() > 100) {
                 response = "(log is too long to show)\n";
             } else {
                 for (const auto& line : result.log) response += line + "\n";
             }
             response += result.ok ? "Reverting actions succeeded." : "Reverting actions FAILED.";
             return CommandResult{result.ok, response};
         }});

    // Runs a pending check on the player's next node punch; the punch itself
    // goes on as usual.
    core.register_on_punchnode([this](Pos pos, const Node& node, const ObjectRef& puncher, const PointedThing*) {
        // A punch without a puncher cannot belong to a pending check.
        if (!puncher) return;
        const std::string name = puncher->get_player_name();
        auto it = rollback_punch_callbacks.find(name);
        if (it == rollback_punch_callbacks.end()) return;
        // Moved out and erased before the call, so a check runs for one punch only, and the map no
        // longer holds the function while it runs.
        PunchCheck check = std::move(it->second);
        rollback_punch_callbacks.erase(it);
        check(pos, node, name);
    });
}

}  // namespace tolvane

// The statistics command and the profiler commands.

#include "builtin/game/chatcommands.h"
#include "builtin/game/core.h"
#include "builtin/game/stat.h"
#include "builtin/profiler.h"

namespace tolvane {

namespace {
using R = CommandResult;
}  // namespace

// Registers the statistics command and the commands that control the profiler. Both functions are
// called from ChatCommands::start(), and their lambdas keep a reference to the Core and reach the
// statistics and the profiler through it when a command runs. The profiler commands share the
// single core.profiler, which is created here if it is not there yet. Most answers go straight to
// the player through the host, so the operations often return an empty result.
void ChatCommands::register_stat_command() {
    Core& core = core_;
    register_chatcommand("stat", {"[name]", "show in-game action statistics", {},
                                  [&core](const std::string& name, const std::string& param) {
                                      Host& host = core.host();
                                      const std::string target = param.empty() ? name : param;
                                      // Another player must be online to be looked up. The
                                      // caller's own name, used when the parameter is empty, skips
                                      // this test.
                                      if (!param.empty() && !host.get_player_by_name(param))
                                          return R::fail("No such player.");
                                      // Tested at each call, since the statistics object may be
                                      // absent.
                                      if (!core.stat) return R::fail("Statistics are not available.");
                                      // The form opens for the caller, while its content is about
                                      // the target.
                                      host.show_formspec(name, "stat", core.stat->stat_formspec(target));
                                      return R::none();
                                  }});
}

void ChatCommands::register_profiler_commands() {
    Core& core = core_;
    // The profiler itself: the per-package profiling module when it was
    // loaded at start-up, else one made here for the commands.
    const bool mod_profiling = static_cast<bool>(core.profiler);
    // Has to come before the commands are used and before the autostart below, because they
    // dereference the pointer without a test.
    if (!core.profiler) core.profiler = std::make_unique<Profiler>(core);

    register_chatcommand("profiler_start", {"", "start the profiler", {{"server", true}},
                                            [&core](const std::string& name, const std::string&) {
                                                Host& host = core.host();
                                                // Keeps begin() from being called on a run already
                                                // in progress, whose measurements stay as they are.
                                                if (core.profiler->running()) {
                                                    host.chat_send_player(name, "Profiler is already running.");
                                                    return R::none();
                                                }
                                                core.profiler->begin();
                                                host.chat_send_player(name, "Profiler is started.");
                                                return R::none();
                                            }});
    register_chatcommand(
        "profiler_stop", {"", "stop the profiler and write report", {{"server", true}},
                          [&core](const std::string& name, const std::string&) {
                              Host& host = core.host();
                              // Without a run there is nothing to end, and no report is written.
                              if (!core.profiler->running()) {
                                  host.chat_send_player(name, "Profiler has not been started. You can start it using " +
                                                                  host.colorize("00ffff", "/profiler_start"));
                                  return R::none();
                              }
                              // Measuring ends before the report is written.
                              core.profiler->end();
                              // write_report gives back an error text on failure. That goes to the
                              // server log only; the caller is still told that the profiler
                              // stopped, which is true either way.
                              if (auto err = core.profiler->write_report("profile.txt"))
                                  core.log(LogLevel::error, "Profiler report not written: " + *err);
                              host.chat_send_player(name, "Profiler is stopped.");
                              return R::none();
                          }});
    // The command exists only if the profiling module had set core.profiler before this function
    // ran. A profiler created above does not bring it in.
    if (mod_profiling) {
        register_chatcommand("save_mod_profile",
                             {"", "save mod profiling data to logfile (depends on default loglevel)", {{"server", true}},
                              [&core](const std::string&, const std::string&) {
                                  core.profiler->log_report();
                                  return R::none();
                              }});
    }
    // The setting is read once, during registration, so a later change does not start or stop
    // anything in the running server.
    if (core.host().setting_get_bool("profiler_autostart")) {
        core.profiler->begin();
        // Measuring has already begun at this point; only the notice is delayed. The callback does
        // not ask whether the profiler is still running, so the notice appears even after an early
        // /profiler_stop.
        core.after(3.0, [&core] {
            Host& host = core.host();
            host.chat_send_all("The profiler was started. If you don't want this, set " +
                               host.colorize("61ad6d", "profiler_autostart") + " to false in " +
                               host.colorize("61ad6d", "tolvane.conf"));
        });
    }
}

}  // namespace tolvane

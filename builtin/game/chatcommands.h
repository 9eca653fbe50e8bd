#pragma once
// The chat command registry, its dispatcher and the core's own commands.
//
// A chat line "/name parameter" runs the command `name` after the caller's
// privileges were tested. Commands answer every failure with a message of
// their own; nothing a caller types makes a command throw past the dispatcher.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/profiling.h"
#include "platform/types.h"

namespace tolvane {

class Core;

// What a command's operation gives back: an optional success flag and an
// optional message for the caller.
struct CommandResult {
    std::optional<bool> success;
    std::optional<std::string> message;

    static CommandResult ok(std::string message) { return {true, std::move(message)}; }
    static CommandResult fail(std::string message) { return {false, std::move(message)}; }
    static CommandResult none() { return {}; }
};

struct ChatCommandDef {
    using Func = std::function<CommandResult(const std::string& name, const std::string& param)>;
    ChatCommandDef() = default;
    ChatCommandDef(std::string params_, std::string description_, std::map<std::string, bool> privs_, Func func_,
                   std::string registered_by_ = {})
        : params(std::move(params_)), description(std::move(description_)), privs(std::move(privs_)),
          func(std::move(func_)), registered_by(std::move(registered_by_)) {}

    std::string params;                    // synopsis shown by /help
    std::string description;               // one line of help
    std::map<std::string, bool> privs;     // required; names mapped to false are not
    Func func;
    std::string registered_by;             // the package that registered it ("" for the core)
};

class ChatCommands {
public:
    explicit ChatCommands(Core& core) : core_(core) {}
    // Registers the dispatcher (the first chat hook), the core's commands and
    // the rollback punch hook.
    void start();

    // Stores `def` under `cmd`, replacing an earlier command of that name.
    void register_chatcommand(const std::string& cmd, ChatCommandDef def);
    const std::map<std::string, ChatCommandDef>& chatcommands() const { return commands_; }
    ChatCommandDef* find(const std::string& cmd);

    // Runs a chat line; true when it named a registered command (run or refused).
    bool dispatch(const std::string& name, const std::string& line);

    // "{cmd} {params}: {description}", each part only when present.
    static std::string help_line(const std::string& cmd, const ChatCommandDef& def);

    // Pending node checks of /rollback_check, by player name.
    using PunchCheck = std::function<void(Pos pos, const Node& node, const std::string& puncher)>;
    std::map<std::string, PunchCheck> rollback_punch_callbacks;

    Core& core() const { return core_; }

private:
    void register_account_commands();
    void register_world_commands();
    void register_server_commands();
    void register_rollback_commands();
    void register_stat_command();
    void register_profiler_commands();

    // The profiler's name of a command, made the first time it is measured.
    const CallbackSite* command_site(const std::string& cmd, const ChatCommandDef& def);

    Core& core_;
    std::map<std::string, ChatCommandDef> commands_;
    std::map<std::pair<std::string, std::string>, CallbackSite> command_sites_;   // (package, command)
};

// ----- helpers shared by the command files

// The first run of non-space characters followed by a space and at least one
// more character: that run, and everything after that one space.
std::optional<std::pair<std::string, std::string>> split_word_rest(const std::string& param);
// A number as the game's number reader takes it (decimal, optional sign and
// fraction, surrounding blanks); nothing for anything else.
std::optional<double> parse_number(const std::string& text);
// A number as chat text: whole numbers without a fraction, others with up to
// fourteen significant digits.
std::string number_text(double v);
// `text` between double quotes, with quotes and backslashes escaped.
std::string quote_text(const std::string& text);

}  // namespace tolvane

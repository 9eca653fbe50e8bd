#pragma once
// Password hashing, privileges as the game's accounts give them, bans and kicks.

#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace tolvane {

class AccountService {
public:
    // The hash stored for `name` with the plain password `plain`: the empty
    // text for an empty password, otherwise text free of ":" and line breaks.
    // Nothing when hashing failed (no password is then stored).
    virtual std::optional<std::string> get_password_hash(const std::string& name, const std::string& plain) = 0;
    // Whether `plain` is the password whose stored hash is `stored_hash`
    // (salted hashes cannot be compared by hashing again).
    virtual bool check_password(const std::string& name, const std::string& plain, const std::string& stored_hash) = 0;
    // The account data of `name` (or of every player when none) changed.
    virtual void auth_changed(const std::optional<std::string>& name) = 0;
    virtual PrivSet get_player_privs(const std::string& name) const = 0;  // through the game's accounts
    // The players the world database keeps (who have played in this world).
    virtual std::vector<std::string> stored_player_names() = 0;
    virtual std::string get_ban_list() const = 0;                     // every ban, one text
    virtual bool ban_player(const std::string& name) = 0;             // a connected player; false when not
    // The text describing the ban of a name or an address; empty when none.
    virtual std::string get_ban_description(const std::string& name_or_address) const = 0;
    // Lifts the ban of a name or an address; false when there was none.
    virtual bool unban_player_or_ip(const std::string& name_or_address) = 0;
    // Disconnects a connected player, showing the reason; false when not connected.
    virtual bool kick_player(const std::string& name, const std::optional<std::string>& reason) = 0;

protected:
    ~AccountService() = default;
};

}  // namespace tolvane

#pragma once
// Forms from the engine's side: opening a node's stored form, and the
// submissions a player's client sends back. The form language itself is
// written down in docs/forms.md.
//
//     engine::open_node_form(e, "alice", {0, 11, 0});        // shows the sign's form
//     auto r = engine::submit_fields(e, "alice", "nodemeta:0,11,0", {{"text", "hello"}});
//
// A submission reaches the game only for a form the player was shown: a form
// shown under that name (show_formspec), the node form opened last for that
// node, or the player's inventory form (form name ""). Fields the form never
// had are dropped ("quit", "key_enter" and "key_enter_field" always pass);
// a value over kMaxFieldBytes, or a submission over kMaxSubmissionBytes,
// refuses the whole submission, so nothing half-read reaches a callback.

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/types.h"

namespace engine {

class Engine;

constexpr std::size_t kMaxFieldBytes = 64 * 1024;
constexpr std::size_t kMaxSubmissionBytes = 256 * 1024;

// The form name under which a node's form is shown: "nodemeta:x,y,z".
std::string node_form_name(tolvane::Pos pos);

// The node's "formspec" with every "${key}" replaced by the node's metadata
// field `key`, escaped for the form language. Empty when the node has no form
// or is not loaded.
std::string node_form_text(Engine& engine, tolvane::Pos pos);

// Shows the node's form to the player under node_form_name(pos). False when
// the node has no form, is not loaded, or is out of the player's reach.
bool open_node_form(Engine& engine, const std::string& player, tolvane::Pos pos);

struct FormSubmitResult {
    bool ok = false;                 // false: refused, nothing ran
    std::string error;
    std::map<std::string, std::string> fields;   // what reached the game
};

// A submission of the form `formname`. A node form (formname
// "nodemeta:x,y,z", or `node_pos` given) goes to that node's
// on_receive_fields with the form name ""; any other to the form-submission
// hooks (most recent first, until one answers true).
FormSubmitResult submit_fields(Engine& engine, const std::string& player, const std::string& formname,
                               const std::map<std::string, std::string>& fields,
                               std::optional<tolvane::Pos> node_pos = std::nullopt);

// The names of the fields a form can send back: field, pwdfield, textarea,
// button, button_exit, image_button, image_button_exit, item_image_button,
// checkbox, dropdown, textlist, table, tabheader, scrollbar.
std::set<std::string> form_field_names(const std::string& form);

using tolvane::form_escape;

}  // namespace engine

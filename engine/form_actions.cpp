/*
 * Fills in and opens node forms, and takes in what clients submit. Opening records the form text
 * with the engine's content before it is shown; submit_fields later finds the form open for that
 * player, reads the field names out of its text and passes only matching fields to the game. Node
 * forms travel under a name built from the rounded position, which is read back into a position on
 * submission. Permission to submit is checked anew at that time, so having opened a form is not
 * enough.
 */
#include "engine/form_actions.h"

#include <exception>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_content.h"
#include "engine/inventory_actions.h"

namespace engine {

using tolvane::Pos;

namespace {

// One element "name[arg;arg;...]" of a form, its arguments still escaped.
struct Element {
    std::string type;
    std::vector<std::string> args;
};

// Splits a form at its brackets and semicolons: "field[a;b;c]" gives the type "field" and the
// arguments a, b and c. Blanks before the bracket are left out of the type, so elements may stand
// on separate lines.
std::vector<Element> parse_elements(const std::string& form) {
    std::vector<Element> out;
    std::size_t i = 0;
    const std::size_t n = form.size();
    while (i < n) {
        const std::size_t open = form.find('[', i);
        if (open == std::string::npos) break;
        Element e;
        for (std::size_t k = i; k < open; ++k)
            if (form[k] != ' ' && form[k] != '\n' && form[k] != '\r' && form[k] != '\t') e.type += form[k];
        std::string arg;
        std::size_t k = open + 1;
        bool closed = false;
        for (; k < n; ++k) {
            const char c = form[k];
            // Both the backslash and the character after it are kept, so an escaped ";" or "]"
            // does not end the argument; unescape() drops the backslash later.
            if (c == '\\' && k + 1 < n) {
                arg += c;
                arg += form[++k];
            } else if (c == ';') {
                e.args.push_back(arg);
                arg.clear();
            } else if (c == ']') {
                closed = true;
                break;
            } else {
                arg += c;
            }
        }
        // The last argument has no ";" behind it and is added here, so even "name[]" has one
        // argument, an empty one.
        e.args.push_back(arg);
        out.push_back(std::move(e));
        // An element cut off before its "]" is still kept, but the text is used up by then.
        if (!closed) break;
        i = k + 1;
    }
    return out;
}

// Which argument of an element names the field it sends back.
int name_argument(const Element& e) {
    const std::string& t = e.type;
    // Only the form with exactly three arguments starts with the name; otherwise it is the third
    // argument, as for the types below.
    if (t == "field") return e.args.size() == 3 ? 0 : 2;
    if (t == "pwdfield" || t == "textarea" || t == "button" || t == "button_exit" || t == "dropdown" ||
        t == "textlist" || t == "table")
        return 2;
    if (t == "image_button" || t == "image_button_exit" || t == "item_image_button" || t == "scrollbar") return 3;
    if (t == "checkbox" || t == "tabheader") return 1;
    // Elements that send nothing back, which form_field_names skips.
    return -1;
}

// Removes one level of escaping: "a\;b" becomes "a;b". A lone backslash at the very end stays.
std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        out += s[i];
    }
    return out;
}

// Cuts off the fraction, so callers pass rounded coordinates; to_string on the double itself would
// write "11.000000" for 11.
std::string whole(double v) { return std::to_string(static_cast<long long>(v)); }

std::optional<Pos> node_form_pos(const std::string& formname) {
    // The prefix is tested first because parse() also accepts players and detached inventories,
    // which are not node forms.
    if (formname.rfind("nodemeta:", 0) != 0) return std::nullopt;
    auto loc = InventoryLocation::parse(formname);
    if (!loc || loc->type != InventoryLocation::Type::nodemeta) return std::nullopt;
    return loc->pos;
}

FormSubmitResult refused(std::string why) {
    FormSubmitResult r;
    r.error = std::move(why);
    return r;
}

// The last form shown to the player under `formname`.
const std::string* shown_form(Engine& e, const std::string& player, const std::string& formname) {
    const PlayerSession* s = e.session(player);
    if (!s) return nullptr;
    // Searched from the back, so the form added last wins when a name occurs twice.
    for (auto it = s->forms.rbegin(); it != s->forms.rend(); ++it)
        if (it->first == formname) return &it->second;
    return nullptr;
}

bool in_reach(const tolvane::ObjectRef& player, Pos p) {
    return (player->get_pos() - p).length() <= kInventoryReach;
}

}  // namespace

std::set<std::string> form_field_names(const std::string& form) {
    std::set<std::string> names;
    for (const Element& e : parse_elements(form)) {
        const int k = name_argument(e);
        // An element too short to hold its name is passed over rather than read out of range.
        if (k < 0 || k >= static_cast<int>(e.args.size())) continue;
        const std::string name = unescape(e.args[static_cast<std::size_t>(k)]);
        if (!name.empty()) names.insert(name);
    }
    return names;
}

std::string node_form_name(Pos pos) {
    const Pos p = pos.rounded();
    return "nodemeta:" + whole(p.x) + "," + whole(p.y) + "," + whole(p.z);
}

std::string node_form_text(Engine& engine, Pos pos) {
    const Pos p = pos.rounded();
    if (!engine.get_node_or_nil(p)) return {};
    const tolvane::NodeMeta* meta = engine.get_meta(p);
    if (!meta) return {};
    const std::string form = meta->get_string("formspec");
    std::string out;
    out.reserve(form.size());
    for (std::size_t i = 0; i < form.size(); ++i) {
        if (form[i] == '$' && i + 1 < form.size() && form[i + 1] == '{') {
            // For "${text}" at index 0 the brace is found at 6, and 4 characters from index 2 give
            // the key "text". Without a closing brace the "$" is copied as ordinary text.
            const std::size_t end = form.find('}', i + 2);
            if (end != std::string::npos) {
                // Escaping keeps a ";" or "]" inside a metadata value from ending the argument it
                // is put into.
                out += form_escape(meta->get_string(form.substr(i + 2, end - i - 2)));
                i = end;
                continue;
            }
        }
        out += form[i];
    }
    // The node's own lists, named "current_name" or "context" in the stored
    // form, go out under the node's position, the location a client's move
    // names them by.
    const std::string here = node_form_name(p) + ";";
    for (const char* element : {"list[", "listring["})
        for (const char* own : {"current_name;", "context;"}) {
            const std::string from = std::string(element) + own, to = std::string(element) + here;
            // With the node at 0,11,0, "list[context;main;" becomes "list[nodemeta:0,11,0;main;".
            // The search resumes behind the inserted text.
            for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size()))
                out.replace(at, from.size(), to);
        }
    return out;
}

bool open_node_form(Engine& engine, const std::string& player, Pos pos) {
    tolvane::ObjectRef ref = engine.get_player_by_name(player);
    if (!ref) return false;
    const Pos p = pos.rounded();
    if (!in_reach(ref, p)) return false;
    const std::string form = node_form_text(engine, p);
    if (form.empty()) return false;
    // submit_fields looks this record up by the rounded position, so a form shown without it would
    // be refused as not open.
    engine.content().node_form_opened(player, p, form);
    engine.show_formspec(player, node_form_name(p), form);
    return true;
}

FormSubmitResult submit_fields(Engine& engine, const std::string& player, const std::string& formname,
                               const std::map<std::string, std::string>& fields, std::optional<Pos> node_pos) {
    tolvane::ObjectRef ref = engine.get_player_by_name(player);
    if (!ref || !ref->is_valid()) return refused("Not connected");

    // The form name counts towards the total too. Sizes are checked before the form is looked up
    // or parsed, and exactly the limit still passes.
    std::size_t total = formname.size();
    for (const auto& [k, v] : fields) {
        if (v.size() > kMaxFieldBytes || k.size() > kMaxFieldBytes) return refused("Field too long");
        total += k.size() + v.size();
    }
    if (total > kMaxSubmissionBytes) return refused("Submission too long");

    // A position given by the caller wins over one in the form name.
    if (!node_pos) node_pos = node_form_pos(formname);
    const std::string* form = nullptr;
    std::string inventory_form;
    if (node_pos) {
        *node_pos = node_pos->rounded();
        // The node may have been unloaded, or the player may have walked away, since the form was
        // opened; hence the two checks after this one.
        form = engine.content().open_node_form(player, *node_pos);
        if (!form) return refused("Form not open");
        if (!engine.get_node_or_nil(*node_pos)) return refused("Not loaded");
        if (!in_reach(ref, *node_pos)) return refused("Out of reach");
    } else if (formname.empty()) {
        // Kept in a variable of the whole function, because `form` points at it until the names
        // are read.
        inventory_form = ref->get_inventory_formspec();
        form = &inventory_form;
    } else {
        form = shown_form(engine, player, formname);
        if (!form) return refused("Form not shown");
    }

    const std::set<std::string> names = form_field_names(*form);
    FormSubmitResult r;
    // An unknown field is dropped silently and does not refuse the submission.
    for (const auto& [k, v] : fields)
        if (names.count(k) || k == "quit" || k == "key_enter" || k == "key_enter_field") r.fields[k] = v;

    try {
        // A callback that throws is logged and the result is still ok: ok means that the fields
        // were handed to the game, not that the game handled them without error.
        engine.game().receive_fields(ref, formname, r.fields, node_pos);
    } catch (const std::exception& e) {
        engine.log(tolvane::LogLevel::error, "error in a form submission of " + player + ": " + e.what());
    } catch (...) {
        engine.log(tolvane::LogLevel::error, "error in a form submission of " + player);
    }
    r.ok = true;
    return r;
}

}  // namespace engine

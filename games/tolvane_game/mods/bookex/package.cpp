// The book editor: registers "default:book" again with its own use action and
// takes the submitted text into the book held at the moment of submission.
#include "games/tolvane_game/mods/bookex/bookex.h"

#include <memory>

#include "builtin/game/core.h"

namespace tolvane {

namespace {

const char* const kFormName = "default:book";
const char* const kBook = "default:book";

// Tables inside a value are shared when a value is copied; this copies them.
Value deep_copy(const Value& v) {
    if (!v.is_table() || !v.as_table()) return v;
    auto table = make_table();
    for (const Value& item : v.as_table()->list) table->list.push_back(deep_copy(item));
    for (const auto& [key, item] : v.as_table()->fields) table->fields[key] = deep_copy(item);
    return Value(table);
}

void load_bookex(Core& core) {
    auto api = std::make_shared<BookexApi>();
    api->gettext = core.host().get_translator("bookex");
    core.provide_api<BookexApi>(api);

    const ItemDef* registered = core.registered_items.find(kBook);
    if (!registered) throw RegistrationError("bookex: \"default:book\" is not registered");
    // A copy of its own: the typed fields are values, the passed-through ones
    // may hold tables, copied too, so nothing is shared with the registered book.
    ItemDef book = *registered;
    for (auto& [key, value] : book.extra) value = deep_copy(value);
    book.on_use = [&core](ItemStack& stack, const ObjectRef& user, const PointedThing&) -> std::optional<ItemStack> {
        if (user && user->is_player())
            core.host().show_formspec(user->get_player_name(), kFormName, bookex_form(stack.metadata));
        return std::nullopt;
    };
    core.register_craftitem(std::string(":") + kBook, std::move(book));

    core.register_on_player_receive_fields(
        [](const ObjectRef& player, const std::string& formname, const std::map<std::string, std::string>& fields) {
            if (formname != kFormName || fields.empty()) return;
            auto text = fields.find("text");
            if (text == fields.end() || !player) return;
            const ItemStack held = player->get_wielded_item();
            if (held.name != kBook) return;
            player->set_wielded_item(ItemStack(held.name, held.count, held.wear, text->second));
        });
}

}  // namespace

std::string bookex_form(const std::string& text) {
    return "size[8,8]textarea[0.5,0.5;7.5,7;text;Book;" + form_escape(text) + "]button_exit[2.5,7.2;3,1;ok;OK]";
}

PackageInfo bookex_package() {
    return {.name = "bookex", .depends = {"default"}, .load = load_bookex};
}

}  // namespace tolvane

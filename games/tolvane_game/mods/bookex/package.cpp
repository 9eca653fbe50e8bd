// The book editor: registers "default:book" again with its own use action and
// takes the submitted text into the book held at the moment of submission.
#include "games/tolvane_game/mods/bookex/bookex.h"

#include <memory>

#include "builtin/game/core.h"

namespace tolvane {

namespace {

const char* const kFormName = "default:book";
const char* const kBook = "default:book";

void load_bookex(Core& core) {
    auto api = std::make_shared<BookexApi>();
    api->gettext = core.host().get_translator("bookex");
    core.provide_api<BookexApi>(api);

    const ItemDef* registered = core.registered_items.find(kBook);
    if (!registered) throw RegistrationError("bookex: \"default:book\" is not registered");
    ItemDef book = *registered;   // a copy of its own: groups and the rest are values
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
    PackageInfo info;
    info.name = "bookex";
    info.depends = {"default"};
    info.load = load_bookex;
    return info;
}

}  // namespace tolvane

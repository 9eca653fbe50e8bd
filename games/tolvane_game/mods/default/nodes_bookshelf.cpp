// The bookshelf: sixteen slots, each for one book.
#include "builtin/game/core.h"
#include "games/tolvane_game/mods/default/internal.h"

namespace tolvane {

namespace {

// The "books" grid is 8 x 2 and has to match the size set in on_construct. The player's inventory
// is shown in two parts: the first 8 slots as the hotbar, then 8 x 3 starting at index 8. The
// hotbar background is drawn at the same 0,2.85 as the hotbar list, so move them together.
std::string bookshelf_form(const DefaultApi& api) {
    return "size[8,7;]" + api.gui_bg + api.gui_bg_img + api.gui_slots + "list[context;books;0,0.3;8,2;]" +
           "list[current_player;main;0,2.85;8,1;]" + "list[current_player;main;0,4.08;8,3;8]" +
           "listring[context;books]" + "listring[current_player;main]" + api.get_hotbar_bg(0, 2.85);
}

// One book may go onto an empty slot of "books"; anything else is refused.
int book_fits(Core& core, Pos pos, const std::string& list, int index, const std::string& item) {
    if (list != "books" || core.get_item_group(item, "book") == 0) return 0;
    NodeMeta* meta = core.host().get_meta(pos);
    // Demanding an empty slot also rules out stacking a second book onto the first. A node without
    // metadata refuses as well.
    if (!meta || !meta->inventory().get_stack(list, index).empty()) return 0;
    return 1;
}

}  // namespace

void register_bookshelf_node(Core& core) {
    const DefaultApi& api = default_api(core);
    default_pkg::register_nodes(core, {{"bookshelf", {
        .description = "Bookshelf",
        .tiles = {"default_wood.png", "default_wood.png", "default_bookshelf.png"},
        .groups = {{"choppy", 3}, {"oddly_breakable_by_hand", 2}, {"flammable", 3}},
        .is_ground_content = false,
        .sounds = api.node_sound_wood_defaults({}),
        .can_dig = [&core](Pos pos, const ObjectRef&) {
            NodeMeta* meta = core.host().get_meta(pos);
            // Missing metadata counts as empty, so such a shelf can still be dug; otherwise the
            // books must be taken out first.
            return !meta || meta->inventory().is_empty("books");
        },
        .on_construct = [&core](Pos pos) {
            NodeMeta* meta = core.host().get_meta(pos);
            if (!meta) return;
            // Fetches the table again instead of capturing api, so the form uses the style in
            // force when the shelf is built.
            meta->set_string("formspec", bookshelf_form(default_api(core)));
            meta->inventory().set_size("books", 8 * 2);
        },
        .allow_metadata_inventory_move = [&core](Pos pos, const std::string& from_list, int from_index,
                                                 const std::string& to_list, int to_index, int, const ObjectRef&) {
            NodeMeta* meta = core.host().get_meta(pos);
            if (!meta) return 0;
            // A move reports slots, not the item, so the item is read from the source slot before
            // the check. This covers rearranging within the shelf as well: a book from slot 3 may
            // go to slot 7 if that is empty.
            const ItemStack moved = meta->inventory().get_stack(from_list, from_index);
            return book_fits(core, pos, to_list, to_index, moved.name);
        },
        .allow_metadata_inventory_put = [&core](Pos pos, const std::string& list, int index, const ItemStack& stack,
                                                const ObjectRef&) {
            // The result is the number of items let in, so from a stack of 5 books just one goes
            // into the slot.
            return book_fits(core, pos, list, index, stack.name);
        },
        .allow_metadata_inventory_take = [](Pos, const std::string&, int, const ItemStack& stack, const ObjectRef&) {
            // Taking is unrestricted: the whole count is allowed for any player.
            return static_cast<int>(stack.count);
        },
        .on_metadata_inventory_move = default_pkg::log_move(core, "bookshelf"),
        .on_metadata_inventory_put = default_pkg::log_put(core, "bookshelf"),
        .on_metadata_inventory_take = default_pkg::log_take(core, "bookshelf"),
    }}});
}

}  // namespace tolvane

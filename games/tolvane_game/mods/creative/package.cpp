// The creative inventory: its two detached inventories, the pages of the
// inventory form, and the place, dig and hand rules of creative mode.
#include "games/tolvane_game/mods/creative/creative.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>

#include "builtin/game/core.h"
#include "games/tolvane_game/mods/default/default.h"

namespace tolvane {

namespace {

// Sets up the creative item list, the trash slot and the paged inventory form, and in creative
// mode also the hand, the placing rule and the drops. load_creative() wires it together and puts
// off building the list until the first server step. A player's page is kept nowhere but in the
// form text: a button press reads the start index back from it with creative_start_index(), moves
// it with creative_next_start() and writes a new form through set_creative_formspec.
// creative_form() and the reader must therefore agree on how the list element is written.
constexpr int kPage = CreativeInventoryApi::kPageSize;
// creative_form() writes this prefix and creative_start_index() searches for it; sharing it keeps
// the two in step.
const char* const kListElement = "list[detached:creative;main;";

// Asks the setting on each call, so the inventory rules and the paging follow a change while the
// server runs.
bool creative_mode(const Core& core) { return core.host().setting_get_bool("creative_mode"); }

void create_trash(Core& core) {
    DetachedInventoryCallbacks rules;
    rules.allow_put = [&core](const std::string&, int, const ItemStack& stack, const ObjectRef&) {
        return creative_mode(core) ? static_cast<int>(stack.count) : 0;
    };
    // What was put in is destroyed at once.
    rules.on_put = [&core](const std::string& list, int index, const ItemStack&, const ObjectRef&) {
        // Found by name when it is needed, because the inventory does not exist yet when this
        // callback is made.
        if (Inventory* trash = core.host().get_detached_inventory("creative_trash"))
            trash->set_stack(list, index, ItemStack());
    };
    Inventory* trash = core.host().create_detached_inventory("creative_trash", std::move(rules));
    if (trash) trash->set_size("main", 1);
}

void build_creative_list(Core& core, CreativeInventoryApi& api) {
    DetachedInventoryCallbacks rules;
    rules.allow_move = [&core](const std::string&, int, const std::string&, int, int count, const ObjectRef&) {
        return creative_mode(core) ? count : 0;
    };
    // Refused in either mode, so players can't add to the list.
    rules.allow_put = [](const std::string&, int, const ItemStack&, const ObjectRef&) { return 0; };
    // -1: the items are given and the list keeps them, an endless source.
    rules.allow_take = [&core](const std::string&, int, const ItemStack&, const ObjectRef&) {
        return creative_mode(core) ? -1 : 0;
    };
    rules.on_take = [&core](const std::string&, int, const ItemStack& stack, const ObjectRef& player) {
        if (stack.empty()) return;
        const std::string name = player ? player->get_player_name() : std::string();
        core.log(LogLevel::action, name + " takes \"" + stack.name + "\" from creative inventory");
    };
    Inventory* inv = core.host().create_detached_inventory("creative", std::move(rules));
    const std::vector<std::string> names = creative_listed_items(core);
    if (inv) {
        // One slot for each name in sorted order, so a page's start index is also a position in
        // the sorted names. The size is set first to make room for the stacks.
        std::vector<ItemStack> stacks;
        stacks.reserve(names.size());
        for (const std::string& name : names) stacks.emplace_back(name, 1);
        inv->set_size("main", static_cast<int>(stacks.size()));
        inv->set_list("main", stacks);
    }
    // Counted from the names, not from the inventory, so the page count is right even if the
    // inventory could not be created.
    api.creative_inventory_size = static_cast<int>(names.size());
}

// The creative hand: everything diggable by hand in half a second.
void register_creative_hand(Core& core) {
    ItemDef hand;
    hand.type = ItemType::none;
    hand.wield_image = "wieldhand.png";
    hand.wield_scale = {1, 1, 2.5};
    hand.extra["range"] = Value(10.0);
    ToolCapabilities caps;
    caps.full_punch_interval = 0.5;
    caps.max_drop_level = 3;
    // Ratings 1 to 3 all take half a second, and 0 uses means no wear. Other ratings have no time
    // here: "castle:straw" is choppy 4 and is dug through its oddly_breakable_by_hand 3.
    for (const char* group : {"crumbly", "cracky", "snappy", "choppy", "oddly_breakable_by_hand"}) {
        GroupCap cap;
        cap.times = {{1, 0.5}, {2, 0.5}, {3, 0.5}};
        cap.uses = 0;
        cap.maxlevel = 3;
        caps.groupcaps[group] = cap;
    }
    caps.damage_groups = {{"fleshy", 10}};
    hand.tool_capabilities = caps;
    core.register_item(":", std::move(hand));
}

// In creative mode a dug node gives one of each item of its yield, and only
// when the digger has none of it yet.
void install_creative_drops(Core& core) {
    core.handle_node_drops = [&core](Pos, const std::vector<std::string>& drops, const ObjectRef& digger) {
        // When something other than a player digs, the yield is dropped altogether.
        if (!digger || !digger->is_player()) return;
        Inventory* inv = digger->get_inventory();
        if (!inv) return;
        for (const std::string& text : drops) {
            const ItemStack parsed = ItemStack::parse(text, &core.item_definitions);
            if (parsed.name.empty()) continue;
            // The count in the yield is ignored: "default:cobble 3" gives one cobble, and none if
            // the digger already has some. Repeats within one yield are caught too, as each item
            // is looked up after the one before was added.
            const ItemStack one(parsed.name, 1);
            if (!inv->contains_item("main", one)) inv->add_item("main", one);
        }
    };
}

void load_creative(Core& core) {
    auto api = std::make_shared<CreativeInventoryApi>();
    // The callbacks hold this reference, which is good as long as the provided api lives. A shared
    // pointer captured in the api's own function would make the object keep itself alive.
    CreativeInventoryApi& table = *api;
    table.set_creative_formspec = [&core, &table](const ObjectRef& player, int start, double page) {
        if (!player || !player->is_player()) return;
        const DefaultApi& def = default_api(core);
        const std::string style = def.gui_bg + def.gui_bg_img + def.gui_slots;
        // The hotbar background goes at 5, 3.5, the same place where creative_form() puts the
        // first row of "main".
        player->set_inventory_formspec(creative_form(style, def.get_hotbar_bg(5, 3.5), start,
                                                     static_cast<int>(std::floor(page)),
                                                     table.creative_inventory_size));
    };
    core.provide_api<CreativeInventoryApi>(api);

    create_trash(core);
    // Every package has registered its items by the first server step.
    core.after(0, [&core, &table] { build_creative_list(core, table); });

    core.register_on_joinplayer([&core, &table](const ObjectRef& player) {
        if (creative_mode(core)) table.set_creative_formspec(player, 0, 1);
    });
    core.register_on_player_receive_fields(
        [&core, &table](const ObjectRef& player, const std::string&, const std::map<std::string, std::string>& fields) {
            if (!creative_mode(core) || !player) return;
            // A submission with neither button keeps the start index, so the same page is set
            // again.
            const int start = creative_next_start(creative_start_index(player->get_inventory_formspec()),
                                                  fields.count("creative_prev") != 0,
                                                  fields.count("creative_next") != 0, table.creative_inventory_size);
            // Whole division turns the start index into a page number: 0 gives 1, and 48 gives 3.
            table.set_creative_formspec(player, start, start / kPage + 1);
        });

    // Read once: the hand, the place rule and the yield follow the mode the
    // server started in.
    if (creative_mode(core)) {
        register_creative_hand(core);
        // Returning true tells the core that the placed item is not to be taken from the stack.
        core.register_on_placenode(
            [](Pos, const Node&, const ObjectRef&, const Node&, ItemStack&, const PointedThing&) { return Value(true); });
        install_creative_drops(core);
    }
}

}  // namespace

std::string creative_form(const std::string& style, const std::string& hotbar_bg, int start, int page, int size) {
    // Rounds up: 24 items make 1 page and 25 make 2. With size 0, before the list is built, -1 /
    // 24 is 0 and the form shows 1 page.
    const int pages = (size - 1) / kPage + 1;
    std::string f;
    f.reserve(1024 + style.size() + hotbar_bg.size());
    f += "size[13,7.5]";
    f += style;
    f += "list[current_player;main;5,3.5;8,1;]";
    // The final 8 skips the slots already shown in the row above, so the two elements together
    // show "main" without overlap.
    f += "list[current_player;main;5,4.75;8,3;8]";
    f += "list[current_player;craft;8,0;3,3;]";
    f += "list[current_player;craftpreview;12,1;1,1;]";
    f += "image[11,1;1,1;gui_furnace_arrow_bg.png^[transformR270]";
    f += kListElement;
    f += "0.3,0.5;4,6;";
    f += std::to_string(start);
    f += "]";
    f += "label[2,6.55;" + std::to_string(page) + "/" + std::to_string(pages) + "]";
    f += "button[0.3,6.5;1.6,1;creative_prev;<<]";
    f += "button[2.7,6.5;1.6,1;creative_next;>>]";
    // "main" stands after "craft" and, as the ring closes, after the creative list too, so a quick
    // move from either one lands in the player's own slots.
    f += "listring[current_player;main]";
    f += "listring[current_player;craft]";
    f += "listring[current_player;main]";
    f += "listring[detached:creative;main]";
    f += "label[5,1.5;Trash:]";
    f += "list[detached:creative_trash;main;5,2;1,1;]";
    f += hotbar_bg;
    return f;
}

// For "0.3,0.5;4,6;48]" after the prefix, it skips the position and the size and returns 48. An
// element of another shape is passed over and the search goes on to the next one; if none fits,
// the result is 0, the first page.
int creative_start_index(const std::string& form) {
    std::size_t at = form.find(kListElement);
    while (at != std::string::npos) {
        std::size_t i = at + std::string_view(kListElement).size();
        auto skip_numbers = [&] {
            const std::size_t from = i;
            while (i < form.size() && (std::isdigit(static_cast<unsigned char>(form[i])) || form[i] == '.' ||
                                       form[i] == ','))
                ++i;
            return i > from;
        };
        // position ; size ; start ]
        if (skip_numbers() && i < form.size() && form[i] == ';' && (++i, skip_numbers()) && i < form.size() &&
            form[i] == ';') {
            const std::size_t digits = ++i;
            while (i < form.size() && std::isdigit(static_cast<unsigned char>(form[i]))) ++i;
            // Nine digits at most keep the number below the limit of a 32-bit int, so stoi can't
            // throw.
            if (i > digits && i - digits <= 9 && i < form.size() && form[i] == ']')
                return std::stoi(form.substr(digits, i - digits));
        }
        at = form.find(kListElement, at + 1);
    }
    return 0;
}

// A step off either end is undone: with 50 items, next from 48 gives 72 and goes back to 48, and
// previous from 0 gives -24 and returns to 0. Both buttons at once cancel out.
int creative_next_start(int start, bool prev, bool next, int size) {
    if (prev) start -= kPage;
    if (next) start += kPage;
    if (start < 0) start += kPage;
    if (start >= size) start -= kPage;
    // Catches what one step back can't mend: an empty list, or a start far past the end, such as
    // 96 with 50 items, which only comes down to 72.
    if (start < 0 || start >= size) start = 0;
    return start;
}

std::vector<std::string> creative_listed_items(const Core& core) {
    std::vector<std::string> names;
    for (const auto& [name, def] : core.registered_items.entries())
        if (def && def->group("not_in_creative_inventory") == 0 && !def->description.empty()) names.push_back(name);
    // Sorting fixes the order, so pages don't depend on how the registry stores its entries.
    std::sort(names.begin(), names.end());
    return names;
}

// Depends on "default" because the form's style and hotbar background come from its api.
PackageInfo creative_package() {
    return {.name = "creative", .depends = {"default"}, .load = load_creative};
}

}  // namespace tolvane

// The castle's own blocks: wall, rubble and corner, roof slates and hides,
// the wall's stair and slab, the oak and jail doors, the ironbound chest and
// the battleaxe, each followed by its recipes.
#include <string>

#include "games/tolvane_game/mods/castle/internal.h"
#include "games/tolvane_game/mods/default/default.h"
#include "games/tolvane_game/mods/doors/doors.h"
#include "games/tolvane_game/mods/stairs/stairs.h"

namespace tolvane::castle {

namespace {

// Registers the castle's building blocks, doors, chest and battleaxe through one helper per group,
// which register_castle_blocks runs in turn. Most of it is plain definitions; the ironbound chest
// is the part with behaviour. Its callbacks keep the owner's name in the node's metadata and
// compare players against it before they open, dig or move anything. The form, the inventory size
// and the owner check therefore have to stay in step with one another.
std::string whole(double v) { return std::to_string(static_cast<long long>(v)); }

std::string chest_form(Pos pos) {
    const Pos p = pos.rounded();
    // Rounding comes before whole() because the cast there only drops the fraction: 2.7 would
    // become 2 instead of 3. The cast is needed too, since std::to_string on a double would write
    // "3.000000" into the location.
    const std::string at = "nodemeta:" + whole(p.x) + "," + whole(p.y) + "," + whole(p.z);
    // The chest's 8 by 4 list fills rows 0 to 3 and the player's own starts at row 5, leaving a
    // gap of one row. The 8 by 4 must match the size on_construct gives "main".
    return "size[8,9]list[" + at + ";main;0,0;8,4;]list[current_player;main;0,5;8,4;]";
}

// A null player gives an empty name, so the log line and the owner field can be built without a
// check at the caller.
std::string player_name(const ObjectRef& p) { return p ? p->get_player_name() : std::string(); }

// Exactly the owner's name, letter case included; no privilege opens it.
bool has_ironbound_chest_privilege(Core& core, Pos pos, const ObjectRef& player) {
    NodeMeta* meta = core.host().get_meta(pos);
    // Both pointers are tested before either is used, so missing metadata or a null player counts
    // as a refusal.
    return meta && player && player->get_player_name() == meta->get_string("owner");
}

// Allows `amount` to the owner; refuses anybody else with a log line.
int owner_amount(Core& core, Pos pos, const ObjectRef& player, int amount) {
    // The inventory callbacks return this as the number of items allowed, so the answer is all or
    // nothing: an owner putting in a stack of 40 gets 40, anybody else 0.
    if (has_ironbound_chest_privilege(core, pos, player)) return amount;
    NodeMeta* meta = core.host().get_meta(pos);
    // Missing metadata also leads here, since the check above fails without it; the owner is then
    // logged as an empty string.
    core.log(LogLevel::action, player_name(player) + " tried to access a locked chest belonging to " +
                                   (meta ? meta->get_string("owner") : std::string()) + " at " + pos_to_string(pos));
    return 0;
}

void register_wall_and_rubble(Core& core) {
    core.register_node("castle:stonewall", to_item_def({.description = "Castle Wall",
                                                        .tiles = {"castle_stonewall.png"},
                                                        .groups = {{"cracky", 3}},
                                                        .drawtype = DrawType::normal,
                                                        .drop = Drop::string("castle:stonewall")}));
    core.register_node("castle:rubble", to_item_def({.description = "Castle Rubble",
                                                     .tiles = {"castle_rubble.png"},
                                                     .groups = {{"crumbly", 3}, {"falling_node", 1}},
                                                     .drawtype = DrawType::normal}));
    // Both wall and rubble recipes are one column wide, with the first row on top. A wall block
    // breaks down into one rubble, while gravel over desert stone makes two.
    shaped(core, "castle:stonewall", {{"default:cobble"}, {"default:desert_stone"}});
    shaped(core, "castle:rubble", {{"castle:stonewall"}});
    shaped(core, "castle:rubble 2", {{"default:gravel"}, {"default:desert_stone"}});

    // Only the third and sixth tiles differ from the plain wall. They are the right and front
    // sides, which meet at one vertical edge, and facedir lets that edge be turned to face any
    // corner of a building.
    core.register_node("castle:stonewall_corner",
                       to_item_def({.description = "Castle Corner",
                                    .tiles = {"castle_stonewall.png", "castle_stonewall.png",
                                              "castle_corner_stonewall1.png", "castle_stonewall.png",
                                              "castle_stonewall.png", "castle_corner_stonewall2.png"},
                                    .groups = {{"cracky", 3}},
                                    .drawtype = DrawType::normal,
                                    .paramtype2 = ParamType2::facedir}));
    shaped(core, "castle:stonewall_corner", {{"", "castle:stonewall"}, {"castle:stonewall", "default:sandstone"}});
}

void register_slates_and_hides(Core& core) {
    // The slate is a flat sheet: its selection box is 0.0625 high, from -0.5 to -0.4375. Being
    // climbable but not walkable, it lets players pass through it and climb on it.
    core.register_node("castle:roofslate", to_item_def({.description = "Roof Slates",
                                                        .tiles = {"castle_slate.png"},
                                                        .groups = {{"cracky", 3}, {"attached_node", 1}},
                                                        .drawtype = DrawType::raillike,
                                                        .inventory_image = "castle_slate.png",
                                                        .paramtype = ParamType::light,
                                                        .walkable = false,
                                                        .climbable = true,
                                                        .selection_box = fixed({{-0.5, -0.5, -0.5, 0.5, -0.4375, 0.5}})}));
    // Only the type is set, with no boxes of its own, so that the selection can follow the side
    // the hide is mounted on. A fixed box would stay put whichever wall was used.
    NodeBox wallmounted;
    wallmounted.type = "wallmounted";
    core.register_node("castle:hides", to_item_def({.description = "Hides",
                                                    .tiles = {"castle_hide.png"},
                                                    .groups = {{"dig_immediate", 2}},
                                                    .drawtype = DrawType::signlike,
                                                    .inventory_image = "castle_hide.png",
                                                    .paramtype = ParamType::light,
                                                    .paramtype2 = ParamType2::wallmounted,
                                                    .walkable = false,
                                                    .climbable = true,
                                                    .selection_box = wallmounted,
                                                    .legacy_wallmounted = true}));
    shaped(core, "castle:hides", {{"wool:white"}, {"bucket:bucket_water"}});
    // The replacement pair hands back an empty bucket for the full one that goes into the grid.
    shapeless(core, "castle:hides 6", {"wool:white", "bucket:bucket_water"},
              {{"bucket:bucket_water", "bucket:bucket_empty"}});

    // Roof slates from tar or asphalt where a package makes them, else from
    // gravel in the furnace.
    const Host& host = core.host();
    // An empty binder means that none of the three packages is present. building_blocks is asked
    // first and wins if several are; streets and asphalt both lead to the same item name,
    // "streets:asphalt".
    std::string binder;
    if (host.get_modpath("building_blocks"))
        binder = "building_blocks:Tar";
    else if (host.get_modpath("streets") || host.get_modpath("asphalt"))
        binder = "streets:asphalt";
    if (!binder.empty()) {
        // Binder and gravel sit on opposite diagonals, so both layouts are registered and the
        // player may start with either in the top left cell. Two of each make four slates.
        shaped(core, "castle:roofslate 4", {{binder, "default:gravel"}, {"default:gravel", binder}});
        shaped(core, "castle:roofslate 4", {{"default:gravel", binder}, {binder, "default:gravel"}});
    } else {
        // The fallback cooks one gravel into one slate. It sets no cooking time, so the default of
        // CraftDef applies.
        CraftDef cook;
        cook.type = "cooking";
        cook.output = "castle:roofslate";
        cook.items = {"default:gravel"};
        core.register_craft(cook);
    }
}

void register_wall_stairs(Core& core) {
    // The subname ends up in the node names "stairs:stair_stonewall" and "stairs:slab_stonewall"
    // that the recipes below produce, so renaming it means changing them as well.
    if (StairsApi* stairs = core.api<StairsApi>())
        stairs->register_stair_and_slab({
            .subname = "stonewall",
            .recipe_item = "castle:stonewall",
            .groups = {{"cracky", 3}},
            .images = {"castle_stonewall.png"},
            .stair_description = "Castle Wall Stair",
            .slab_description = "Castle Wall Slab",
            .sounds = default_api(core).node_sound_stone_defaults({}),
        });
    const std::string w = "castle:stonewall";
    // Six wall blocks make four stairs. The steps may rise to either side, which takes two
    // recipes, one the mirror image of the other.
    shaped(core, "stairs:stair_stonewall 4", {{w, "", ""}, {w, w, ""}, {w, w, w}});
    shaped(core, "stairs:stair_stonewall 4", {{"", "", w}, {"", w, w}, {w, w, w}});
    shaped(core, "stairs:slab_stonewall 6", {{w, w, w}});
}

void register_doors(Core& core) {
    if (DoorsApi* doors = core.api<DoorsApi>()) {
        // The upper and lower halves have their own first texture and share the second, here
        // door_oak.png. The jail door below follows the same pattern.
        doors->register_door("castle:oak_door", {
                                                    .description = "Oak Door",
                                                    .inventory_image = "castle_oak_door_inv.png",
                                                    .groups = {{"choppy", 2}, {"door", 1}},
                                                    .tiles_bottom = {"castle_oak_door_bottom.png", "door_oak.png"},
                                                    .tiles_top = {"castle_oak_door_top.png", "door_oak.png"},
                                                    .only_placer_can_open = true,
                                                });
        doors->register_door("castle:jail_door", {
                                                     .description = "Jail Door",
                                                     .inventory_image = "castle_jail_door_inv.png",
                                                     .groups = {{"cracky", 2}, {"door", 1}},
                                                     .tiles_bottom = {"castle_jail_door_bottom.png", "door_jail.png"},
                                                     .tiles_top = {"castle_jail_door_top.png", "door_jail.png"},
                                                     .only_placer_can_open = true,
                                                 });
    }
    // The jail door takes the plain "castle:jailbars" item, not one of the numbered shapes,
    // because the shapes drop that item when dug.
    const std::string t = "default:tree", j = "castle:jailbars";
    shaped(core, "castle:oak_door", {{t, t}, {t, t}, {t, t}});
    shaped(core, "castle:jail_door", {{j, j}, {j, j}, {j, j}});
}

void register_ironbound_chest(Core& core) {
    DefaultApi& def = default_api(core);
    // This fills a slot in the default package's table, which other packages can overwrite later.
    // The right-click handler reads the slot at each click, so a replacement takes effect without
    // registering the chest again.
    def.get_ironbound_chest_formspec = chest_form;
    // The four boxes are stacked and grow shallower upwards, with half depths of 0.3125, 0.25,
    // 0.1875 and 0.0625, which gives the lid its rounded look. The callbacks hold core by
    // reference, so it must outlive the node definition.
    core.register_node(
        "castle:ironbound_chest",
        to_item_def({
            .description = "Ironbound Chest",
            .tiles = {"castle_ironbound_chest_top.png", "castle_ironbound_chest_top.png",
                      "castle_ironbound_chest_side.png", "castle_ironbound_chest_side.png",
                      "castle_ironbound_chest_back.png", "castle_ironbound_chest_front.png"},
            .groups = {{"cracky", 2}},
            .drawtype = DrawType::nodebox,
            .paramtype = ParamType::light,
            .paramtype2 = ParamType2::facedir,
            .node_box = fixed({{-0.5, -0.5, -0.3125, 0.5, -0.0625, 0.3125},
                               {-0.5, -0.0625, -0.25, 0.5, 0, 0.25},
                               {-0.5, 0, -0.1875, 0.5, 0.0625, 0.1875},
                               {-0.5, 0.0625, -0.0625, 0.5, 0.125, 0.0625}}),
            .selection_box = fixed({{-0.5, -0.5, -0.4, 0.5, 0.2, 0.4}}),
            .sounds = def.node_sound_wood_defaults({}),
            .can_dig = [&core](Pos pos, const ObjectRef& player) {
                NodeMeta* meta = core.host().get_meta(pos);
                // Even the owner can't dig a chest that still holds items, so its contents are not
                // lost with the node.
                return meta && meta->inventory().is_empty("main") && has_ironbound_chest_privilege(core, pos, player);
            },
            .on_rightclick = [&core](Pos pos, const Node&, const ObjectRef& clicker, ItemStack&,
                                     const PointedThing&) -> std::optional<ItemStack> {
                // Passing this check also proves that clicker is not null, which the call to
                // get_player_name() below relies on. Others see no form, and no log line is
                // written for the click.
                if (has_ironbound_chest_privilege(core, pos, clicker)) {
                    // Through the table's slot: another package may have replaced the form.
                    const auto& form = default_api(core).get_ironbound_chest_formspec;
                    core.host().show_formspec(clicker->get_player_name(), "castle:ironbound_chest",
                                              form ? form(pos) : chest_form(pos));
                }
                return std::nullopt;
            },
            .on_construct = [&core](Pos pos) {
                NodeMeta* meta = core.host().get_meta(pos);
                if (!meta) return;
                meta->set_string("infotext", "Ironbound Chest");
                // The owner is left blank because this callback is told only the position.
                // after_place_node, which does get the placer, runs afterwards and fills in the
                // name and the final infotext.
                meta->set_string("owner", "");
                meta->inventory().set_size("main", 8 * 4);
            },
            .after_place_node = [&core](Pos pos, const ObjectRef& placer, ItemStack&, const PointedThing&) {
                NodeMeta* meta = core.host().get_meta(pos);
                if (!meta) return false;
                const std::string owner = player_name(placer);
                meta->set_string("owner", owner);
                meta->set_string("infotext", "Ironbound Chest (owned by " + owner + ")");
                return false;
            },
            .allow_metadata_inventory_move = [&core](Pos pos, const std::string&, int, const std::string&, int,
                                                     int count, const ObjectRef& player) {
                // Moves within the chest are checked too, using the count being moved; put and
                // take use the size of the stack.
                return owner_amount(core, pos, player, count);
            },
            .allow_metadata_inventory_put = [&core](Pos pos, const std::string&, int, const ItemStack& stack,
                                                    const ObjectRef& player) {
                return owner_amount(core, pos, player, stack.count);
            },
            .allow_metadata_inventory_take = [&core](Pos pos, const std::string&, int, const ItemStack& stack,
                                                     const ObjectRef& player) {
                return owner_amount(core, pos, player, stack.count);
            },
            .on_metadata_inventory_move = log_move(core, "locked chest"),
            .on_metadata_inventory_put = log_put(core, "locked chest"),
            .on_metadata_inventory_take = log_take(core, "locked chest"),
        }));
    // Four wood and two steel ingots, with the steel in the middle column, make one chest.
    const std::string wd = "default:wood", st = "default:steel_ingot";
    shaped(core, "castle:ironbound_chest", {{wd, st, wd}, {wd, st, wd}});
}

void register_battleaxe(Core& core) {
    ItemDef def;
    def.description = "Battleaxe";
    def.inventory_image = "castle_battleaxe.png";
    ToolCapabilities caps;
    caps.full_punch_interval = 2.0;
    caps.max_drop_level = 1;
    // Each pair is a group rating and its digging time, so a node with choppy 2, such as the oak
    // door, has a base time of 0.90. Snappy nodes rated 1 or 3 go faster than choppy ones, at 1.90
    // and 0.30 against 2.10 and 0.50.
    caps.groupcaps["choppy"] = GroupCap{{{1, 2.10}, {2, 0.90}, {3, 0.50}}, 20, 3};
    caps.groupcaps["snappy"] = GroupCap{{{1, 1.90}, {2, 0.90}, {3, 0.30}}, 20, 3};
    caps.damage_groups = {{"fleshy", 7}};
    def.tool_capabilities = caps;
    // The definition is moved into the registry, so def must not be read after this line.
    core.register_tool("castle:battleaxe", std::move(def));
    const std::string st = "default:steel_ingot", sk = "default:stick";
    shaped(core, "castle:battleaxe", {{st, st, st}, {st, sk, st}, {"", sk, ""}});
}

}  // namespace

// The package loader calls this after the other castle families, so the jail bars used in the jail
// door recipe are already registered.
void register_castle_blocks(Core& core) {
    register_wall_and_rubble(core);
    register_slates_and_hides(core);
    register_wall_stairs(core);
    register_doors(core);
    register_ironbound_chest(core);
    register_battleaxe(core);
}

}  // namespace tolvane::castle

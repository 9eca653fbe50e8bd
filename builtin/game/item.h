#pragma once
// Placing, dropping, punching, digging, drops and eating: the default
// operations that definitions call through the core table, and the
// orientation helpers that packages use when they place nodes themselves.

#include <optional>
#include <string>
#include <vector>

#include "builtin/game/core.h"
#include "platform/item_def.h"
#include "platform/item_stack.h"
#include "platform/types.h"

namespace tolvane {

// Installs item_place, item_place_node, item_place_object, item_drop,
// node_punch, node_dig and handle_node_drops into the core's slots.
void start_item_module(Core& core);

// ------------------------------------------------------------ orientation
// The engine's texture text for an inventory cube of three faces; missing
// faces repeat the first. "^" inside a name becomes "&".
std::string inventorycube(const std::string& img1, const std::optional<std::string>& img2 = std::nullopt,
                          const std::optional<std::string>& img3 = std::nullopt);
// A node: `above` or `under`; an object: where it is now (nothing once gone).
std::optional<Pos> get_pointed_thing_position(const PointedThing& pointed, bool above = false);
// Direction to facedir: 0..3 horizontal, or one of the vertical facings with `is6d`.
int dir_to_facedir(Pos dir, bool is6d = false);
// Facedir 0..23 to a unit direction; nothing for any other value.
std::optional<Pos> facedir_to_dir(int facedir);
// Direction to wallmounted 0..5 (0 support above, 1 below, 2 +x, 3 -x, 4 +z, 5 -z).
int dir_to_wallmounted(Pos dir);

// ------------------------------------------------- the default operations
// These are what start_item_module puts into the core's slots. Callers go
// through the slots (core.item_place and so on); these names exist so that a
// replacement can still reach the default it wraps.
Core::PlaceResult default_item_place_node(Core& core, ItemStack& stack, const ObjectRef& placer,
                                          const PointedThing& pointed, std::optional<int> param2);
Core::PlaceResult default_item_place(Core& core, ItemStack& stack, const ObjectRef& placer,
                                     const PointedThing& pointed, std::optional<int> param2);
ItemStack default_item_place_object(Core& core, ItemStack& stack, const ObjectRef& placer,
                                    const PointedThing& pointed);
ItemStack default_item_drop(Core& core, ItemStack& stack, const ObjectRef& dropper, Pos pos);
void default_node_punch(Core& core, Pos pos, const Node& node, const ObjectRef& puncher,
                        const PointedThing* pointed);
void default_handle_node_drops(Core& core, Pos pos, const std::vector<std::string>& drops,
                               const ObjectRef& digger);
void default_node_dig(Core& core, Pos pos, const Node& node, const ObjectRef& digger);

// ------------------------------------------------------------ drops, eating
// The yield of digging `nodename` with the tool `toolname` ("" for the hand).
std::vector<std::string> get_node_drops(Core& core, const std::string& nodename, const std::string& toolname);
// Whether a "tools" list of a drop entry accepts `toolname`.
bool drop_tools_match(const std::vector<std::string>& tools, const std::string& toolname);
// An `on_use` that eats one item: eat hooks first, else hit points and the
// optional replacement item.
OnUse item_eat(Core& core, int hp_change, std::optional<std::string> replace_with_item = std::nullopt);

}  // namespace tolvane

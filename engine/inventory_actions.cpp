/*
 * Moves item stacks between player, node and detached inventories, and runs the crafting grid.
 * move_items turns both ends into a Side and checks the slots; taking from the preview goes on to
 * craft_take, anything else to do_move, which asks the permission callbacks, writes both slots and
 * then notifies the game. A successful move that touches the player's grid ends by refreshing the
 * preview. Game callbacks run under guarded(), so an exception from one is logged and does not
 * reach the caller.
 */
#include "engine/inventory_actions.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>

#include "engine/engine.h"
#include "engine/engine_content.h"
#include "platform/result.h"
#include "platform/timed_item_call.h"

namespace engine {

using tolvane::Error;
using tolvane::Inventory;
using tolvane::ItemStack;
using tolvane::ObjectRef;
using tolvane::Pos;
using tolvane::Result;

// ------------------------------------------------------------------ locations

namespace {

// Accepts an optional sign and digits only, from -32768 to 32767. The limit of seven characters
// keeps stoi from throwing on a number too large for int; "-", "4.5" and an empty text give
// nothing.
std::optional<int> whole_number(const std::string& s) {
    if (s.empty() || s.size() > 7) return std::nullopt;
    std::size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    if (i == s.size()) return std::nullopt;
    for (std::size_t k = i; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9') return std::nullopt;
    const int v = std::stoi(s);
    if (v < -32768 || v > 32767) return std::nullopt;
    return v;
}

// Cuts off any fraction; positions that come from parse() are already whole.
std::string int_text(double v) { return std::to_string(static_cast<long long>(v)); }

}  // namespace

// Gives nothing for a text it does not know, for bad coordinates, and for "context" or
// "current_name" when the caller has no node to relate them to.
std::optional<InventoryLocation> InventoryLocation::parse(const std::string& text, std::optional<Pos> context) {
    InventoryLocation loc;
    // Returned unchanged: a fresh location already stands for the player's own inventory.
    if (text == "current_player") return loc;
    if (text == "context" || text == "current_name") {
        if (!context) return std::nullopt;
        loc.type = Type::nodemeta;
        loc.pos = context->rounded();
        return loc;
    }
    if (text.rfind("nodemeta:", 0) == 0) {
        const std::string rest = text.substr(9);
        const auto c1 = rest.find(',');
        // For "nodemeta:0,11,0" the rest is "0,11,0" with commas at 1 and 4, so y is the 2
        // characters from index 2, "11". A third comma ends up in the z part, where whole_number
        // refuses it.
        const auto c2 = c1 == std::string::npos ? std::string::npos : rest.find(',', c1 + 1);
        if (c2 == std::string::npos) return std::nullopt;
        auto x = whole_number(rest.substr(0, c1));
        auto y = whole_number(rest.substr(c1 + 1, c2 - c1 - 1));
        auto z = whole_number(rest.substr(c2 + 1));
        if (!x || !y || !z) return std::nullopt;
        loc.type = Type::nodemeta;
        loc.pos = {double(*x), double(*y), double(*z)};
        return loc;
    }
    // The bare prefix without a name is refused; whatever follows it, colons included, is the
    // name.
    if (text.rfind("detached:", 0) == 0 && text.size() > 9) {
        loc.type = Type::detached;
        loc.name = text.substr(9);
        return loc;
    }
    return std::nullopt;
}

std::string InventoryLocation::to_string() const {
    switch (type) {
        case Type::current_player: return "current_player";
        case Type::nodemeta: return "nodemeta:" + int_text(pos.x) + "," + int_text(pos.y) + "," + int_text(pos.z);
        case Type::detached: return "detached:" + name;
    }
    return {};
}

// Compares only what the type uses, so a position left in a detached location makes no difference.
bool operator==(const InventoryLocation& a, const InventoryLocation& b) {
    if (a.type != b.type) return false;
    if (a.type == InventoryLocation::Type::nodemeta) return a.pos == b.pos;
    if (a.type == InventoryLocation::Type::detached) return a.name == b.name;
    return true;
}

// ------------------------------------------------------------------- moving

namespace {

// One end of a move: the inventory and whose rules apply to it.
struct Side {
    InventoryLocation loc;
    // Borrowed, like the other pointers here: a Side owns nothing and serves a single move.
    Inventory* inv = nullptr;
    const tolvane::ItemDef* node = nullptr;    // nodemeta: the node's definition
    DetachedInventory* detached = nullptr;
    bool player_own() const { return loc.type == InventoryLocation::Type::current_player; }
};

// Finds the inventory behind a location and checks that this player may get at it. For a node the
// order is loaded, in reach, has metadata, and the first check that fails gives the message.
Result<Side> resolve(Engine& e, const ObjectRef& player, const InventoryLocation& loc) {
    Side side;
    side.loc = loc;
    switch (loc.type) {
        case InventoryLocation::Type::current_player:
            side.inv = player->get_inventory();
            if (!side.inv) return Error("No inventory");
            return side;
        case InventoryLocation::Type::nodemeta: {
            const Pos p = loc.pos.rounded();
            // Rounded in the stored location too, since the node's callbacks are given this
            // position.
            side.loc.pos = p;
            auto node = e.get_node_or_nil(p);
            if (!node) return Error("Not loaded");
            if ((player->get_pos() - p).length() > kInventoryReach) return Error("Out of reach");
            tolvane::NodeMeta* meta = e.get_meta(p);
            if (!meta) return Error("No such inventory");
            side.inv = &meta->inventory();
            side.node = &e.game().node_def(node->name);
            return side;
        }
        case InventoryLocation::Type::detached:
            // An unknown name and an inventory closed to this player give the same answer.
            side.detached = e.content().detached(loc.name);
            if (!side.detached || !side.detached->reached_by(player->get_player_name()))
                return Error("No such inventory");
            side.inv = &side.detached->inventory;
            return side;
    }
    return Error("");
}

// do_move reads and writes its slots without testing them again, so this must hold for both ends
// before it is called.
bool slot_exists(const Side& s, const std::string& list, int index) {
    return s.inv->has_list(list) && index >= 0 && index < s.inv->get_size(list);
}

// What the rules of `s` allow to be taken from it (-1: unlimited).
int allow_take(const Side& s, const std::string& list, int index, const ItemStack& stack, const ObjectRef& player) {
    if (s.node && s.node->allow_metadata_inventory_take)
        return s.node->allow_metadata_inventory_take(s.loc.pos, list, index, stack, player);
    if (s.detached && s.detached->callbacks.allow_take)
        return s.detached->callbacks.allow_take(list, index, stack, player);
    // No rule of its own, as with a player's inventory: the whole stack offered may go.
    return stack.count;
}

// Chooses the rule as allow_take does, but -1 has no special meaning here: do_move takes any
// answer below 1 as a refusal.
int allow_put(const Side& s, const std::string& list, int index, const ItemStack& stack, const ObjectRef& player) {
    if (s.node && s.node->allow_metadata_inventory_put)
        return s.node->allow_metadata_inventory_put(s.loc.pos, list, index, stack, player);
    if (s.detached && s.detached->callbacks.allow_put)
        return s.detached->callbacks.allow_put(list, index, stack, player);
    return stack.count;
}

// Asked instead of allow_take and allow_put when both slots are in one inventory; it is given a
// count, not a stack.
int allow_move(const Side& s, const std::string& from_list, int from_index, const std::string& to_list, int to_index,
               int count, const ObjectRef& player) {
    if (s.node && s.node->allow_metadata_inventory_move)
        return s.node->allow_metadata_inventory_move(s.loc.pos, from_list, from_index, to_list, to_index, count,
                                                     player);
    if (s.detached && s.detached->callbacks.allow_move)
        return s.detached->callbacks.allow_move(from_list, from_index, to_list, to_index, count, player);
    return count;
}

// Told after the lists have changed, so it cannot refuse. The node's callback runs through the
// call timer; that of a detached inventory is called directly.
void notify_take(tolvane::CallTimer* timer, const Side& s, const std::string& list, int index, const ItemStack& stack,
                 const ObjectRef& player) {
    if (s.node && s.node->on_metadata_inventory_take)
        tolvane::timed_item_call(timer, *s.node, tolvane::ItemCallbackSites::on_metadata_inventory_take,
                        [&] { s.node->on_metadata_inventory_take(s.loc.pos, list, index, stack, player); });
    if (s.detached && s.detached->callbacks.on_take) s.detached->callbacks.on_take(list, index, stack, player);
}

void notify_put(tolvane::CallTimer* timer, const Side& s, const std::string& list, int index, const ItemStack& stack,
                const ObjectRef& player) {
    if (s.node && s.node->on_metadata_inventory_put)
        tolvane::timed_item_call(timer, *s.node, tolvane::ItemCallbackSites::on_metadata_inventory_put,
                        [&] { s.node->on_metadata_inventory_put(s.loc.pos, list, index, stack, player); });
    if (s.detached && s.detached->callbacks.on_put) s.detached->callbacks.on_put(list, index, stack, player);
}

void notify_move(tolvane::CallTimer* timer, const Side& s, const std::string& from_list, int from_index,
                 const std::string& to_list, int to_index, int count, const ObjectRef& player) {
    if (s.node && s.node->on_metadata_inventory_move)
        tolvane::timed_item_call(timer, *s.node, tolvane::ItemCallbackSites::on_metadata_inventory_move, [&] {
            s.node->on_metadata_inventory_move(s.loc.pos, from_list, from_index, to_list, to_index, count, player);
        });
    if (s.detached && s.detached->callbacks.on_move)
        s.detached->callbacks.on_move(from_list, from_index, to_list, to_index, count, player);
}

// A list called "craft" in a node or a detached inventory does not feed the player's preview.
bool touches_craft_grid(const Side& s, const std::string& list) { return s.player_own() && list == "craft"; }

InventoryMoveResult move_refused(std::string why) {
    InventoryMoveResult r;
    r.error = std::move(why);
    return r;
}

// Runs a game callback; a fault is logged and counts as a refusal.
template <class F>
bool guarded(Engine& e, const std::string& what, F&& f) {
    // Whatever f changed before it threw stays changed, so callers that need all or nothing must
    // ask before they write.
    try {
        f();
        return true;
    } catch (const std::exception& ex) {
        e.log(tolvane::LogLevel::error, "error in " + what + ": " + ex.what());
    } catch (...) {
        e.log(tolvane::LogLevel::error, "error in " + what);
    }
    return false;
}

// Asks the rules, puts into the target slot what fits, and swaps the two stacks only if nothing
// fitted. A move may be partial: `moved` can be less than the count asked for.
InventoryMoveResult do_move(Engine& e, const ObjectRef& player, const Side& from, const std::string& from_list,
                            int from_index, const Side& to, const std::string& to_list, int to_index, int count) {
    tolvane::CallTimer* const timer = e.call_timer();
    const tolvane::ItemDefs& defs = e.item_defs();
    ItemStack src = from.inv->get_stack(from_list, from_index);
    if (src.empty()) return move_refused("Nothing to move");
    // Asking for 99 from a stack of 40 means 40.
    count = std::min<int>(count, src.count);
    const bool same_inventory = from.inv == to.inv;

    // Ask the rules how much may go.
    int allowed = count;
    bool endless = false;
    if (same_inventory) {
        // A single rule decides here. Its -1 does not mean unlimited and ends as "Not allowed".
        allowed = allow_move(from, from_list, from_index, to_list, to_index, count, player);
    } else {
        const int take = allow_take(from, from_list, from_index, src.peek_item(count), player);
        // The source counts as endless: the full count goes on to the put rule, and the source
        // slot is not reduced afterwards.
        if (take == -1) endless = true;
        else allowed = std::min(allowed, take);
        // The target is asked only about what the source let go: of 10 wanted, take allows 6 and
        // put is asked about 6; if it answers 4, then 4 go.
        if (allowed > 0) allowed = std::min(allowed, allow_put(to, to_list, to_index, src.peek_item(allowed), player));
    }
    if (allowed <= 0) return move_refused("Not allowed");
    // A move rule may answer with more than it was asked about.
    allowed = std::min(allowed, count);

    // The callbacks may have changed the lists: read them again.
    src = from.inv->get_stack(from_list, from_index);
    if (src.empty()) return move_refused("Nothing to move");
    // The stack may have shrunk while the rules ran.
    allowed = std::min<int>(allowed, src.count);
    const ItemStack moving = src.peek_item(allowed);
    ItemStack dst = to.inv->get_stack(to_list, to_index);
    // The merge is tried on a copy, so `dst` still holds the old content should a swap be needed.
    // With 10 moving and room for 4, add_item returns 6 and 4 have arrived.
    ItemStack merged = dst;
    const ItemStack left = merged.add_item(moving, defs);
    const int arrived = moving.count - left.count;

    InventoryMoveResult r;
    if (arrived > 0) {
        // Writing the target before the source is right only because move_items has ruled out that
        // both are the same slot; `src` would otherwise be out of date.
        to.inv->set_stack(to_list, to_index, merged);
        if (!endless) {
            // Only what arrived leaves the source; the rest stays where it was.
            src.take_item(arrived);
            from.inv->set_stack(from_list, from_index, src);
        }
        const ItemStack went = moving.peek_item(arrived);
        if (same_inventory) {
            guarded(e, "an inventory move callback",
                    [&] { notify_move(timer, from, from_list, from_index, to_list, to_index, arrived, player); });
        } else {
            // Take and put are guarded separately, so a fault in the first does not keep the
            // second from running, and neither undoes the move.
            guarded(e, "an inventory take callback",
                    [&] { notify_take(timer, from, from_list, from_index, went, player); });
            guarded(e, "an inventory put callback", [&] { notify_put(timer, to, to_list, to_index, went, player); });
        }
        r.ok = true;
        r.moved = arrived;
        return r;
    }

    // The target holds something else: swap whole stacks when both sides allow it.
    const bool can_merge = dst.empty() || dst.name == moving.name;
    if (can_merge) return move_refused("No room");
    // A swap needs the whole source stack to go, as a remainder would share its slot with the
    // incoming stack: asking for 5 of 20 is refused here. An endless source never gives up its
    // slot.
    if (endless || allowed != src.count) return move_refused("Slot taken");
    if (!same_inventory) {
        // The way back needs permission as well, and for the whole stack. An answer of -1 is not
        // equal to the count and so refuses the swap.
        if (allow_take(to, to_list, to_index, dst, player) != dst.count ||
            allow_put(from, from_list, from_index, dst, player) != dst.count)
            return move_refused("Slot taken");
    }
    from.inv->set_stack(from_list, from_index, dst);
    to.inv->set_stack(to_list, to_index, src);
    if (same_inventory) {
        // Within one inventory a swap is reported as one move, that of the source stack.
        guarded(e, "an inventory move callback",
                [&] { notify_move(timer, from, from_list, from_index, to_list, to_index, src.count, player); });
    } else {
        // Each side hears of one take and one put: first the stack that was asked for, then the
        // one given in exchange.
        guarded(e, "an inventory take callback", [&] { notify_take(timer, from, from_list, from_index, src, player); });
        guarded(e, "an inventory put callback", [&] { notify_put(timer, to, to_list, to_index, src, player); });
        guarded(e, "an inventory take callback", [&] { notify_take(timer, to, to_list, to_index, dst, player); });
        guarded(e, "an inventory put callback", [&] { notify_put(timer, from, from_list, from_index, dst, player); });
    }
    r.ok = true;
    r.moved = src.count;
    return r;
}

}  // namespace

// Entry point for a move a player asks for. It settles who, where and which slots before a
// permission callback is run, and each refusal carries a short message.
InventoryMoveResult move_items(Engine& engine, const std::string& player, const InventoryLocation& from,
                               const std::string& from_list, int from_index, const InventoryLocation& to,
                               const std::string& to_list, int to_index, int count) {
    ObjectRef ref = engine.get_player_by_name(player);
    if (!ref || !ref->is_valid()) return move_refused("Not connected");
    if (count < 1) return move_refused("Nothing to move");

    const auto from_side = resolve(engine, ref, from);
    if (!from_side) return move_refused(from_side.error().message);
    const auto to_side = resolve(engine, ref, to);
    if (!to_side) return move_refused(to_side.error().message);
    const Side& a = from_side.value();
    const Side& b = to_side.value();
    if (!slot_exists(a, from_list, from_index) || !slot_exists(b, to_list, to_index))
        return move_refused("No such slot");
    // Compares the inventories themselves and not their locations, so two ways of naming one
    // inventory are caught too.
    if (a.inv == b.inv && from_list == to_list && from_index == to_index)
        return move_refused("Same slot");
    // These two lists show or hold what crafting yields, so a player cannot put anything into
    // them.
    if (b.player_own() && (to_list == "craftpreview" || to_list == "craftresult"))
        return move_refused("That list only gives");

    // Out of the preview: that is crafting, into the slot aimed at.
    if (a.player_own() && from_list == "craftpreview") {
        if (!b.player_own()) return move_refused("Craft into your own inventory");
        const ItemStack preview = a.inv->get_stack("craftpreview", 0);
        const int per_craft = preview.empty() ? 1 : preview.count;
        // The count is turned into whole crafts: with 4 per craft, 10 items mean 2 crafts, and 3
        // items still mean one craft that yields 4.
        const CraftTakeResult c = craft_take(engine, player, std::max(1, count / per_craft), to_list, to_index);
        InventoryMoveResult r;
        r.ok = c.ok;
        r.moved = c.taken.count;
        r.error = c.error;
        return r;
    }

    InventoryMoveResult r;
    // An exception from a permission callback leaves do_move before it has written a slot; the
    // notifications have guards of their own inside.
    bool fine = guarded(engine, "an inventory permission callback", [&] {
        r = do_move(engine, ref, a, from_list, from_index, b, to_list, to_index, count);
    });
    if (!fine) r = move_refused("Refused");
    // Refreshed only after the move, when the grid has its new content.
    if (r.ok && (touches_craft_grid(a, from_list) || touches_craft_grid(b, to_list)))
        update_craft_preview(engine, player);
    return r;
}

// ----------------------------------------------------------------- crafting

namespace {

// A grid with no width set counts as 3 wide.
int grid_width(const Inventory& inv) {
    const int w = inv.get_width("craft");
    return w > 0 ? w : 3;
}

// Into the player's "main", and at the player's feet what does not fit.
void give_or_drop(Engine& e, const ObjectRef& player, Inventory& inv, const ItemStack& stack) {
    if (stack.empty()) return;
    // Without a "main" list the whole stack is dropped.
    ItemStack left = inv.has_list("main") ? inv.add_item("main", stack) : stack;
    if (!left.empty()) e.add_item(player->get_pos(), left);
}

}  // namespace

// Works out what the grid would make now, stores it in "craftpreview" if the player has that list,
// and returns it either way.
ItemStack update_craft_preview(Engine& engine, const std::string& player) {
    ObjectRef ref = engine.get_player_by_name(player);
    if (!ref) return {};
    Inventory* inv = ref->get_inventory();
    if (!inv || !inv->has_list("craft")) return {};
    ItemStack preview;
    guarded(engine, "a craft prediction", [&] {
        const std::vector<ItemStack> grid = inv->get_list("craft");
        const tolvane::CraftResult res = engine.get_craft_result("normal", grid_width(*inv), grid);
        // The game may change the predicted item. If it throws, `preview` stays empty and an older
        // preview is cleared below.
        if (!res.item.empty()) preview = engine.game().craft_predict(res.item, ref, grid, inv);
    });
    // Written only when it differs, which spares the list a change that changes nothing.
    if (inv->has_list("craftpreview") && !(inv->get_stack("craftpreview", 0) == preview))
        inv->set_stack("craftpreview", 0, preview);
    return preview;
}

// Crafts up to `times` times and stops early when the grid no longer matches a recipe or the
// product has no room. One finished craft is enough for ok. A to_index of -1 means anywhere in
// to_list.
CraftTakeResult craft_take(Engine& engine, const std::string& player, int times, const std::string& to_list,
                           int to_index) {
    CraftTakeResult out;
    ObjectRef ref = engine.get_player_by_name(player);
    if (!ref || !ref->is_valid()) {
        out.error = "Not connected";
        return out;
    }
    Inventory* inv = ref->get_inventory();
    if (!inv || !inv->has_list("craft")) {
        out.error = "No crafting grid";
        return out;
    }
    // The grid and the preview cannot be targets, since both are rewritten here and would lose the
    // product.
    if (!inv->has_list(to_list) || to_list == "craft" || to_list == "craftpreview" || to_index < -1 ||
        to_index >= inv->get_size(to_list)) {
        out.error = "No such slot";
        return out;
    }
    if (times < 1) times = 1;
    const tolvane::ItemDefs& defs = engine.item_defs();
    const int width = grid_width(*inv);

    for (int i = 0; i < times; ++i) {
        // Read afresh in each round, because the round before used up ingredients.
        const std::vector<ItemStack> grid = inv->get_list("craft");
        const tolvane::CraftResult res = engine.get_craft_result("normal", width, grid);
        if (res.item.empty()) {
            // Only a failure in the first round is an error: with 5 asked for and ingredients for
            // 3, the result is ok with 3 crafted.
            if (out.crafted == 0) out.error = "Nothing to craft";
            break;
        }
        // Checked before the ingredients are used up, so a full target costs the player nothing.
        const bool fits = to_index >= 0 ? inv->get_stack(to_list, to_index).item_fits(res.item, defs)
                                        : inv->room_for_item(to_list, res.item);
        if (!fits) {
            if (out.crafted == 0) out.error = "No room";
            break;
        }
        ItemStack product = res.item;
        // The hook may replace the product; if it throws, the plain recipe result is given
        // instead.
        bool fine = guarded(engine, "a craft hook", [&] { product = engine.game().craft(res.item, ref, grid, inv); });
        if (!fine) product = res.item;
        // Written after the hook, which is passed the grid as it was before this craft.
        inv->set_list("craft", res.decremented);

        ItemStack left = product;
        if (to_index >= 0) {
            ItemStack dst = inv->get_stack(to_list, to_index);
            // Room was checked for the recipe's item, but the hook may have made the product
            // larger or different; what does not fit goes on to give_or_drop.
            left = dst.add_item(product, defs);
            inv->set_stack(to_list, to_index, dst);
        } else {
            left = inv->add_item(to_list, product);
        }
        give_or_drop(engine, ref, *inv, left);
        // What the recipe gives back goes to "main" or to the player's feet, never into the target
        // slot by choice.
        for (const ItemStack& r : res.replacements) give_or_drop(engine, ref, *inv, r);

        // Adds up products named like the first one; others are handed out but not counted here.
        if (out.taken.empty()) out.taken = product;
        else if (out.taken.name == product.name) out.taken.count = static_cast<std::uint16_t>(out.taken.count + product.count);
        ++out.crafted;
    }
    out.ok = out.crafted > 0;
    // Done even when nothing was crafted, so the preview matches the grid again.
    update_craft_preview(engine, player);
    return out;
}

}  // namespace engine

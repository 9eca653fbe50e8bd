#pragma once
// "creative": in creative mode ("creative_mode" true) the player's inventory
// form pages through every obtainable item, 24 a page, beside the player's
// own lists, the craft grid and a trash slot. Placing uses nothing up,
// digging gives at most one of each item, and the hand digs everything fast.
//
// Detached inventories: "creative" (list "main", one of each listed item, an
// endless source in creative mode) and "creative_trash" (one slot that
// destroys what is put in).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/object.h"
#include "platform/package.h"

namespace tolvane {

class Core;

struct CreativeInventoryApi {
    static constexpr std::string_view package = "creative";
    static constexpr int kPageSize = 24;   // 4 columns by 6 rows

    // Items in the creative list; 0 until the list is built (the first step).
    int creative_inventory_size = 0;
    // Sets the player's inventory form to the page starting at `start_index`,
    // labelled with `page_number` rounded down.
    std::function<void(const ObjectRef& player, int start_index, double page_number)> set_creative_formspec;
};

// The creative form for a page, with `size` items listed in all.
std::string creative_form(const std::string& style, const std::string& hotbar_bg, int start_index, int page_number,
                          int size);
// The start index the creative form text shows: the last parameter of its
// list element of "detached:creative" "main"; 0 when there is none.
int creative_start_index(const std::string& form);
// The start index after a submission: one page back or forward, kept within
// the list (0 when nothing fits).
int creative_next_start(int start, bool prev, bool next, int size);
// Names of the items the creative list offers, sorted: described, and not in
// the group "not_in_creative_inventory".
std::vector<std::string> creative_listed_items(const Core& core);

// The package record for the game's package list.
PackageInfo creative_package();

}  // namespace tolvane

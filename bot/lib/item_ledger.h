#pragma once
// The load driver's item check (bot/load_main.cpp, docs/performance.md "Load
// test"): each bot keeps, from what the server sends it, where its items
// are: in its inventory, as nodes at the places where it builds, or lying
// in the world as dropped items. At the end of a run the bots' ledgers are
// summed: what the server gave them must equal what they hold plus what
// they placed, with no dropped item left lying (the bots pick up what they
// drop). Only the server's own messages are believed, never what a bot
// meant to do. A changed node reaches a client in its block sent again (or
// as "node"), so the ledger reads the blocks that hold its spots.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/messages.h"

namespace bot {

// How many of `name` one item string ("default:dirt 5", "default:dirt" for
// one, "" for an empty slot) holds: 0 for another item.
int count_in_item_string(std::string_view item, std::string_view name);
// The same over every slot of every list.
int count_in_lists(const std::map<std::string, std::vector<std::string>>& lists, std::string_view name);

class ItemLedger {
public:
    // Watches `item` in the bot's own inventory, at the nodes `spots` (empty
    // at the start: a new world) and as dropped items. A spot holding one of
    // `placed_as` counts as the item placed: nodes the world turns it into
    // where it stands (dirt that grass grew over), which dig back to it.
    ItemLedger(std::string item, std::vector<protocol::Int3> spots, std::vector<std::string> placed_as = {});

    // One message from the server; the others are passed over.
    void read(const protocol::ToClient& message);

    // Whether the message of this kind (protocol::peek_kind) is one `read`
    // uses, so that a bot decodes no others.
    static bool wants(std::string_view kind);
    // The map blocks that hold the spots (block positions, 16 nodes a side).
    const std::vector<protocol::Int3>& spot_blocks() const { return spot_blocks_; }

    // The count when the bot's inventory first held the item: what it was
    // given. None while it never did.
    const std::optional<int>& given() const { return given_; }
    // In the bot's inventory as last sent.
    int held() const { return held_; }
    // Spots that hold the item as a node (or one of `placed_as`).
    int placed() const;
    // The dropped items of the item in view, by object id, where each first
    // came into view.
    const std::map<std::uint32_t, protocol::Vec3>& lying() const { return lying_; }

private:
    bool counts_as_placed(std::string_view node) const;
    std::string item_;
    std::vector<std::string> placed_as_;
    std::vector<protocol::Int3> spots_;
    std::vector<bool> spot_holds_;
    std::vector<protocol::Int3> spot_blocks_;
    std::optional<int> given_;
    int held_ = 0;
    std::map<std::uint32_t, protocol::Vec3> lying_;
};

// The sum of every bot's ledger at the end of a run.
struct ItemTotals {
    long given = 0, held = 0, placed = 0;
    long lying_stacks = 0;    // dropped items still in the world (any bot saw them), each counted once
    long bots_gone = 0;       // bots whose connection ended before the tally: their ledgers are stale
    long bots_without = 0;    // bots that were never given the item

    // Whether the sum proves anything: every bot was there to the end and no
    // stack of unknown size lies about.
    bool known() const { return bots_gone == 0 && lying_stacks == 0; }
    long lost() const { return given - held - placed; }
};

struct LedgerOfBot {
    const ItemLedger* ledger;
    bool gone;   // its connection ended before the tally
};
ItemTotals sum_ledgers(const std::vector<LedgerOfBot>& bots);

// The table row's text: "0 (given 49500: held 49403, placed 97)", or why
// nothing can be said ("not known: 2 bots gone").
std::string describe_items_lost(const ItemTotals& t);

}  // namespace bot

/*
 * Works out from decoded server messages where the pieces of one item are, and sums that over many
 * bots. `read` takes one message at a time: an inventory replaces the held count, a node or block
 * updates the marks of the watched spots, and object messages add or remove dropped stacks.
 * `wants` lists the same five kinds, so a kind added to one must be added to the other.
 * sum_ledgers adds the ledgers up, and describe_items_lost turns the totals into text.
 */
#include "bot/lib/item_ledger.h"

#include <zstd.h>

#include <algorithm>
#include <charconv>
#include <utility>
#include <variant>

namespace bot {

namespace to_client = protocol::to_client;

int count_in_item_string(std::string_view item, std::string_view name) {
    const auto space = item.find(' ');
    // An empty name would otherwise match an empty slot.
    if (item.substr(0, space) != name || name.empty()) return 0;
    if (space == std::string_view::npos) return 1;
    // The count, then perhaps the wear and the metadata.
    std::string_view rest = item.substr(space + 1);
    rest = rest.substr(0, rest.find(' '));
    int count = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), count);
    // The whole field must be a number that fits an int: "default:dirt 5 100" gives 5, while
    // "default:dirt 5x" or an overflowing count gives 0.
    if (ec != std::errc() || end != rest.data() + rest.size() || count < 0) return 0;
    return count;
}

int count_in_lists(const std::map<std::string, std::vector<std::string>>& lists, std::string_view name) {
    int total = 0;
    for (const auto& [list, slots] : lists)
        for (const std::string& s : slots) total += count_in_item_string(s, name);
    return total;
}

namespace {

constexpr int kBlockSize = 16;
constexpr std::size_t kNodesPerBlock = kBlockSize * kBlockSize * kBlockSize;

// Rounds towards minus infinity, where plain division rounds towards zero and would put -1 in
// block 0. With d = 16, -1 gives -(16 / 16) = -1 and -17 gives -(32 / 16) = -2.
int floor_div(int v, int d) { return v >= 0 ? v / d : -((-v + d - 1) / d); }

protocol::Int3 block_of(const protocol::Int3& p) {
    return {floor_div(p.x, kBlockSize), floor_div(p.y, kBlockSize), floor_div(p.z, kBlockSize)};
}

}  // namespace

// spot_holds_ takes its size from the member spots_, which is declared earlier and so already
// filled; the parameter has been moved from by then.
ItemLedger::ItemLedger(std::string item, std::vector<protocol::Int3> spots, std::vector<std::string> placed_as)
    : item_(std::move(item)),
      placed_as_(std::move(placed_as)),
      spots_(std::move(spots)),
      spot_holds_(spots_.size(), false) {
    for (const protocol::Int3& s : spots_)
        if (std::find(spot_blocks_.begin(), spot_blocks_.end(), block_of(s)) == spot_blocks_.end())
            spot_blocks_.push_back(block_of(s));
}

bool ItemLedger::wants(std::string_view kind) {
    return kind == to_client::Inventory::t || kind == to_client::Node::t || kind == to_client::Block::t ||
           kind == to_client::ObjectAdd::t || kind == to_client::ObjectRemove::t;
}

bool ItemLedger::counts_as_placed(std::string_view node) const {
    return node == item_ || std::find(placed_as_.begin(), placed_as_.end(), node) != placed_as_.end();
}

void ItemLedger::read(const protocol::ToClient& message) {
    if (const auto* inv = std::get_if<to_client::Inventory>(&message)) {
        if (inv->loc) return;   // a chest's or a form's, not the bot's own
        held_ = count_in_lists(inv->lists, item_);
        // Set once, at the first count above zero; later inventories change held_ alone.
        if (!given_ && held_ > 0) given_ = held_;
    } else if (const auto* node = std::get_if<to_client::Node>(&message)) {
        for (std::size_t i = 0; i < spots_.size(); ++i)
            if (spots_[i] == node->pos) spot_holds_[i] = counts_as_placed(node->name);
    } else if (const auto* block = std::get_if<to_client::Block>(&message)) {
        if (std::find(spot_blocks_.begin(), spot_blocks_.end(), block->pos) == spot_blocks_.end()) return;
        // Each node: a u16 index into `names` (little-endian), param1, param2;
        // x fastest, then y, then z.
        std::string raw(kNodesPerBlock * 4, '\0');
        const std::string& packed = block->data.bytes;
        const std::size_t n = ZSTD_decompress(raw.data(), raw.size(), packed.data(), packed.size());
        // A full block is 4096 * 4 = 16384 bytes. Longer content does not fit the buffer and is an
        // error, shorter content fails the size test, and either way the marks keep their values.
        if (ZSTD_isError(n) || n != raw.size()) return;   // not a block: nothing learnt
        for (std::size_t i = 0; i < spots_.size(); ++i) {
            const protocol::Int3& p = spots_[i];
            if (!(block_of(p) == block->pos)) continue;
            // Offsets run from 0 to 15 for negative positions too: x = -1 lies in block -1, at -1
            // + 16 = 15. Offsets x 1, y 2, z 3 give ((3 * 16 + 2) * 16 + 1) * 4 = 3204.
            const auto lx = static_cast<std::size_t>(p.x - block->pos.x * kBlockSize);
            const auto ly = static_cast<std::size_t>(p.y - block->pos.y * kBlockSize);
            const auto lz = static_cast<std::size_t>(p.z - block->pos.z * kBlockSize);
            const std::size_t at = ((lz * kBlockSize + ly) * kBlockSize + lx) * 4;
            const std::size_t index = static_cast<unsigned char>(raw[at]) |
                                      (static_cast<std::size_t>(static_cast<unsigned char>(raw[at + 1])) << 8);
            spot_holds_[i] = index < block->names.size() && counts_as_placed(block->names[index]);
        }
    } else if (const auto* add = std::get_if<to_client::ObjectAdd>(&message)) {
        // A dropped item shows what it carries as its texture.
        const auto& textures = add->properties.textures;
        if (add->kind == "__builtin:item" && !textures.empty() && textures.front() == item_)
            lying_.emplace(add->id, add->pos);
    } else if (const auto* remove = std::get_if<to_client::ObjectRemove>(&message)) {
        lying_.erase(remove->id);
    }
}

int ItemLedger::placed() const {
    int n = 0;
    for (bool b : spot_holds_) n += b ? 1 : 0;
    return n;
}

ItemTotals sum_ledgers(const std::vector<LedgerOfBot>& bots) {
    ItemTotals t;
    std::set<std::uint32_t> lying;
    for (const LedgerOfBot& b : bots) {
        // A gone bot adds nothing but this count, and its ledger pointer is not read.
        if (b.gone) {
            ++t.bots_gone;
            continue;
        }
        const ItemLedger& l = *b.ledger;
        if (l.given()) t.given += *l.given();
        else ++t.bots_without;
        t.held += l.held();
        // Added without comparing positions, so a spot watched by two bots would count twice.
        t.placed += l.placed();
        for (const auto& [id, pos] : l.lying()) lying.insert(id);
    }
    t.lying_stacks = static_cast<long>(lying.size());
    return t;
}

std::string describe_items_lost(const ItemTotals& t) {
    if (t.bots_gone > 0) return "not known: " + std::to_string(t.bots_gone) + " bots gone";
    const std::string sums = "given " + std::to_string(t.given) + ": held " + std::to_string(t.held) +
                             ", placed " + std::to_string(t.placed);
    if (t.lying_stacks > 0)
        return "not known: " + std::to_string(t.lying_stacks) + " dropped stacks left lying (" + sums + ")";
    // Negative when more was found than given: given 10, held 12, placed 0 starts with "-2".
    return std::to_string(t.lost()) + " (" + sums + ")";
}

}  // namespace bot

/*
 * Sends a client its inventory form and the detached inventories it may reach, each only when its
 * revision differs from the one noted in the client's mirror. A detached inventory's message is
 * encoded once per revision and kept with the inventory, and the clients' messages share that
 * text. Before sends run on several lanes, encode_detached_inventories() must have run on the game
 * thread, so that the lanes find every text current and write none.
 */
#include "engine/net/inventory_sync.h"

#include <memory>
#include <string>
#include <utility>

#include "engine/engine_content.h"
#include "engine/objects/server_object.h"
#include "protocol/codec.h"

namespace engine::net {

namespace to_client = protocol::to_client;

namespace {

// One encoded message sent to many clients without a copy each.
class SharedString final : public SharedText {
public:
    explicit SharedString(std::shared_ptr<const std::string> text) : text_(std::move(text)) {}
    const std::string& text() const override { return *text_; }

private:
    // Shared ownership keeps an older text alive in an outbox after the inventory has been encoded
    // anew.
    std::shared_ptr<const std::string> text_;
};

std::shared_ptr<const std::string> encode(const DetachedInventory& detached) {
    to_client::DetachedInventory message;
    message.name = detached.name;
    for (const auto& [list_name, list] : detached.inventory.lists()) {
        auto& slots = message.lists[list_name];
        slots.reserve(list.slots.size());
        // An empty slot is sent as an empty string, not left out, so that later stacks keep their
        // positions.
        for (const auto& s : list.slots) slots.push_back(s.empty() ? std::string() : s.to_string());
    }
    return std::make_shared<const std::string>(protocol::encode(message));
}

}  // namespace

void send_inventory_form(Client& c) {
    const auto* player = dynamic_cast<const engine::objects::ServerObject*>(c.player.get());
    // A client without a player, or whose player is not a ServerObject, is sent nothing.
    if (!player || player->inventory_formspec_revision() == c.mirror.inventory_form_revision) return;
    c.mirror.inventory_form_revision = player->inventory_formspec_revision();
    c.send(protocol::encode(to_client::InventoryForm{player->inventory_formspec()}));
}

void send_detached_inventories(const ContentServices& content, Client& c) {
    for (const auto& [name, detached] : content.detached_all()) {
        if (!detached || !detached->reached_by(c.name)) continue;
        const std::uint64_t revision = detached->inventory.revision();
        // A new entry counts as unsent whatever its revision; `fresh` covers even a revision equal
        // to the placeholder.
        auto [sent, fresh] = c.mirror.detached_revisions.try_emplace(name, ~0ull);
        if (!fresh && sent->second == revision) continue;
        sent->second = revision;
        if (!detached->encoded || detached->encoded_revision != revision) {
            // Only on the game thread: on a lane encode_detached_inventories() did it.
            detached->encoded = encode(*detached);
            detached->encoded_revision = revision;
        }
        c.send(std::shared_ptr<const SharedText>(std::make_shared<SharedString>(detached->encoded)));
    }
}

void encode_detached_inventories(const ContentServices& content) {
    for (const auto& [name, detached] : content.detached_all()) {
        if (!detached) continue;
        const std::uint64_t revision = detached->inventory.revision();
        if (detached->encoded && detached->encoded_revision == revision) continue;
        detached->encoded = encode(*detached);
        detached->encoded_revision = revision;
    }
}

}  // namespace engine::net

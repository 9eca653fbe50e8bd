#pragma once
// What a client needs to draw its inventory forms: the player's inventory
// form and the detached inventories the player may reach. Each goes out at
// login and again whenever it changed, once a step at most.

#include "engine/net/client.h"

namespace engine {
class ContentServices;
}

namespace engine::net {

// "inventory_form" when the player's inventory form changed since last sent.
void send_inventory_form(Client& c);
// "detached_inventory" for each detached inventory of everybody or of this
// player that changed since last sent to this client.
void send_detached_inventories(const ContentServices& content, Client& c);
// Writes the shared text of every detached inventory that changed since it
// was last written, so that sends on several lanes only read them.
void encode_detached_inventories(const ContentServices& content);

}  // namespace engine::net

#pragma once
// The limits and distances of the server's side of network clients.

#include <cstddef>

namespace engine::net {

struct NetGameConfig {
    int block_send_radius = 2;          // blocks around the player's block
    int blocks_per_step = 8;            // per client and step
    int blocks_per_step_total = 0;      // all clients together per step, shared evenly; 0: no cap
    double object_view_range = 48;      // nodes
    double reach = 10;                  // nodes from the player's eyes
    double max_speed = 20;              // nodes per second, with lag margin
    int max_bad_messages = 10;
    std::size_t max_chat_length = 500;
};

}  // namespace engine::net

#pragma once
// The limits and distances of the server's side of network clients.

#include <cstddef>

#include "engine/net/movement.h"

namespace engine::net {

struct NetGameConfig {
    int block_send_radius = 2;          // blocks around the player's block
    int blocks_per_step = 8;            // per client and step
    int blocks_per_step_total = 0;      // all clients together per step, shared evenly; 0: no cap
    double object_view_range = 48;      // nodes
    // Objects within this many nodes of the player have every move sent;
    // beyond, a move goes every 2nd step, and every 4th past twice the
    // distance (the last position always arrives). 0: every move, any distance.
    double object_full_rate_range = 24;
    // Bytes a client is sent a second before the moves of objects beyond
    // object_full_rate_range wait (engine/net/byte_budget.h); 0: no budget.
    double client_bytes_per_second = 0;
    double reach = 10;                  // nodes from the player's eyes
    MovementLimits movement;            // engine/net/movement.h
    int max_bad_messages = 10;
    std::size_t max_chat_length = 500;
    // Logins: new accounts a minute (in all; from one address, a shared one
    // counting only in all), password hashing threads, logins waiting for one.
    std::size_t new_accounts_per_minute = 60;
    std::size_t new_accounts_per_address_per_minute = 5;
    int password_hash_threads = 2;
    std::size_t max_pending_logins = 64;
    // Lanes the per-client work of a step's updates is shared out over
    // (engine/net/step_workers.h): the game thread and step_workers - 1
    // threads, every step. 1: every client on the game thread. 0:
    // default_step_workers() lanes, used in the steps where that work is
    // worth sharing out (it took 3 ms or more on one lane the step
    // before, until below half of that; waking the threads costs more than
    // a hundred clients' updates).
    int step_workers = 0;
};

}  // namespace engine::net

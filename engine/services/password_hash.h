#pragma once
// Password hashes for "auth.txt": Argon2id from libsodium, salted per hash,
// in libsodium's text form "$argon2id$v=19$m=...,t=...,p=1$salt$hash" (no ":"
// and no line break, so it can stand in the account file unencoded).
//
// The empty password has the empty hash: an account without a password.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace engine {

struct PasswordCost {
    std::uint64_t opslimit;   // passes over memory
    std::size_t memlimit;     // bytes
};

// libsodium's interactive cost: the default.
PasswordCost default_password_cost();
// From the settings "password_hash_opslimit" and "password_hash_memlimit"
// (absent or unreadable: the default; below libsodium's minimum: the minimum).
PasswordCost password_cost_from(const std::optional<std::string>& opslimit, const std::optional<std::string>& memlimit);
// The lowest cost libsodium accepts (tests).
PasswordCost minimum_password_cost();

// The stored hash of `plain`: "" for "", else an Argon2id string. Nothing when
// hashing failed (out of memory).
std::optional<std::string> hash_password(const std::string& plain, PasswordCost cost);
// Whether `plain` matches the stored hash ("" matches only "").
bool verify_password(const std::string& stored, const std::string& plain);

}  // namespace engine

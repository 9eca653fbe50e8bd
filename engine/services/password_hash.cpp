/*
 * Turns passwords into self-describing Argon2id strings and checks them again, with libsodium
 * doing the work. password_cost_from turns two optional setting texts into a cost inside
 * libsodium's limits, which hash_password then uses. verify_password needs no cost, because the
 * stored string carries it.
 */
#include "engine/services/password_hash.h"

#include <sodium.h>

#include <charconv>
#include <vector>

namespace engine {

namespace {

// sodium_init gives 0 the first time and 1 when already initialised, so both count as ready. The
// static runs it once.
bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The whole text must be digits: "3x", "-1" and numbers past 64 bits give nothing, not a partial
// value.
std::optional<std::uint64_t> read_unsigned(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
    if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return v;
}

}  // namespace

PasswordCost default_password_cost() {
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

PasswordCost minimum_password_cost() { return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}; }

PasswordCost password_cost_from(const std::optional<std::string>& opslimit,
                                const std::optional<std::string>& memlimit) {
    PasswordCost cost = default_password_cost();
    // Each setting replaces its default on its own, so one unreadable text leaves the other in
    // force.
    if (auto ops = read_unsigned(opslimit)) cost.opslimit = *ops;
    if (auto mem = read_unsigned(memlimit)) cost.memlimit = static_cast<std::size_t>(*mem);
    const PasswordCost lo = minimum_password_cost();
    if (cost.opslimit < lo.opslimit) cost.opslimit = lo.opslimit;
    if (cost.memlimit < lo.memlimit) cost.memlimit = lo.memlimit;
    if (cost.opslimit > crypto_pwhash_OPSLIMIT_MAX) cost.opslimit = crypto_pwhash_OPSLIMIT_MAX;
    if (cost.memlimit > crypto_pwhash_MEMLIMIT_MAX) cost.memlimit = crypto_pwhash_MEMLIMIT_MAX;
    return cost;
}

std::optional<std::string> hash_password(const std::string& plain, PasswordCost cost) {
    if (plain.empty()) return std::string();
    if (!sodium_ready()) return std::nullopt;
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, plain.data(), plain.size(), cost.opslimit, cost.memlimit) != 0) return std::nullopt;
    return std::string(out);
}

bool verify_password(const std::string& stored, const std::string& plain) {
    // An account without a password is settled here, since an empty string is no Argon2id hash to
    // verify.
    if (stored.empty()) return plain.empty();
    if (plain.empty() || !sodium_ready()) return false;
    // The stored text must be NUL-terminated for libsodium.
    std::vector<char> z(stored.begin(), stored.end());
    z.push_back('\0');
    return crypto_pwhash_str_verify(z.data(), plain.data(), plain.size()) == 0;
}

}  // namespace engine

#pragma once
// `env`: the core in method form, kept for older packages that wrote
// `env:get_node(pos)` where current ones write `tolvane.get_node(pos)`.
//
// C++ has no table of operations by name, so the core keeps a small one (the
// operations an older package can reach through `env`, each taking and giving
// plain values; see Core::env_operation). A read of a key that `env` does not
// hold yet logs the deprecation warning (once per run), then stores and returns
// a method that drops its first argument (the `env` table itself) and calls
// the core operation with the rest. Keys naming no core operation give null and
// store nothing.

#include <functional>
#include <map>
#include <string>

#include "platform/value.h"

namespace tolvane {

class Core;

class EnvTable {
public:
    // An operation in method form: args[0] is the `env` table and is ignored.
    using Method = std::function<Values(const Values& args)>;

    explicit EnvTable(Core& core) : core_(core) {}

    // The stored method for `key`, created on the first read; null when the
    // core holds no operation of that name.
    const Method* lookup(const std::string& key);
    const Method* operator[](const std::string& key) { return lookup(key); }

    bool holds(const std::string& key) const { return methods_.count(key) != 0; }

private:
    Core& core_;
    std::map<std::string, Method> methods_;
    bool warned_ = false;
};

}  // namespace tolvane

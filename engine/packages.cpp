/*
 * Reads and writes a world's package switches and works out the order in which the enabled
 * packages load. The settings pass through a WorldConf: an existing file is parsed into it, and a
 * missing one is created from the game's package list. Ordering is a separate step that takes the
 * enabled names and walks their dependencies depth first. These functions fill their output
 * argument only on success, so after an error the caller's old value still stands.
 */
#include "engine/packages.h"

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>

#include "engine/file_util.h"
#include "engine/settings.h"

namespace engine {

using tolvane::Error;
using tolvane::Result;

namespace {
const std::string kLoadPrefix = "load_package_";
}

Result<void> parse_world_conf(const std::string& text, const std::string& file_name, WorldConf& out) {
    WorldConf conf;
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        ++number;
        const std::string t = trim(raw);
        // A "#" counts as a comment only at the start of a line; after a value it is part of the
        // value.
        if (t.empty() || t[0] == '#') continue;
        auto where = [&] { return file_name + ":" + std::to_string(number) + ": "; };
        // The first "=" splits the line, so a value may hold more of them: "game = a=b" gives the
        // value "a=b".
        auto eq = t.find('=');
        if (eq == std::string::npos)
            return Error(where() + "malformed line (expected \"key = value\"): " + t);
        const std::string key = trim(t.substr(0, eq));
        const std::string value = trim(t.substr(eq + 1));
        if (key == "game") {
            conf.game = value;
        } else if (key.rfind(kLoadPrefix, 0) == 0 && key.size() > kLoadPrefix.size()) {
            auto flag = parse_bool(value);
            if (!flag) return Error(where() + "expected true or false: " + t);
            // The name is what follows the prefix, so "load_package_castle" sets "castle". A
            // repeated key overwrites the earlier one, and the bare prefix is refused below as an
            // unknown key.
            conf.load_package[key.substr(kLoadPrefix.size())] = *flag;
        } else if (key == "backend" || key == "pgsql_connection") {
            // The world database's keys, read by the storage (world_config.cpp).
        } else {
            return Error(where() + "unknown key \"" + key + "\"");
        }
    }
    out = std::move(conf);
    return {};
}

std::string format_world_conf(const WorldConf& conf) {
    std::string out = "# Which game this world plays and which of its packages load.\n";
    out += "game = " + conf.game + "\n";
    for (const auto& [name, on] : conf.load_package)
        out += kLoadPrefix + name + " = " + (on ? "true" : "false") + "\n";
    return out;
}

Result<void> load_or_create_world_conf(const std::filesystem::path& file, const std::string& game,
                                       const std::vector<tolvane::PackageInfo>& packages, WorldConf& out) {
    if (auto text = read_file(file)) return parse_world_conf(*text, file.string(), out);
    std::error_code ec;
    // A file that exists but could not be read is an error, so that the defaults below do not
    // replace the operator's settings.
    if (std::filesystem::exists(file, ec)) return Error("cannot read " + file.string());
    WorldConf conf;
    conf.game = game;
    for (const auto& p : packages) conf.load_package[p.name] = true;
    Result<void> s = write_file_atomic(file, format_world_conf(conf));
    if (!s.ok()) return s;
    out = std::move(conf);
    return {};
}

// The result points into `packages`, so that vector must outlive it and must not be reallocated
// meanwhile.
Result<void> order_packages(const std::vector<tolvane::PackageInfo>& packages, const std::vector<std::string>& enabled,
                            std::vector<const tolvane::PackageInfo*>& out) {
    std::map<std::string, const tolvane::PackageInfo*> present;
    for (const auto& p : packages) {
        if (!present.emplace(p.name, &p).second)
            return Error("two packages are named \"" + p.name + "\"");
    }
    std::set<std::string> on;
    for (const auto& name : enabled) {
        if (!present.count(name)) return Error("package \"" + name + "\" is not present");
        on.insert(name);
    }

    enum class Mark { none, visiting, done };
    std::map<std::string, Mark> mark;
    std::vector<std::string> path;
    std::vector<const tolvane::PackageInfo*> order;

    // Appends a package after its dependencies have been appended. With a, b and c enabled and a
    // depending on c, visiting a first appends c, then a; b follows, and the later visit to c
    // returns at once. It is a std::function so that the lambda can call itself.
    std::function<Result<void>(const std::string&)> visit = [&](const std::string& name) -> Result<void> {
        Mark& m = mark[name];
        if (m == Mark::done) return {};
        if (m == Mark::visiting) {
            // `path` holds the packages still being visited, so the cycle starts where this name
            // first stands in it: with path a, b, c and name b the message shows b -> c -> b,
            // without a.
            auto from = std::find(path.begin(), path.end(), name);
            std::string cycle;
            for (auto it = from; it != path.end(); ++it) cycle += "\"" + *it + "\" -> ";
            return Error("packages depend on each other in a cycle: " + cycle + "\"" + name + "\"");
        }
        m = Mark::visiting;
        path.push_back(name);
        const tolvane::PackageInfo* p = present.at(name);
        std::vector<std::string> deps = p->depends;
        // Sorted by name, so the order in which a package lists its dependencies does not affect
        // the result.
        std::sort(deps.begin(), deps.end());
        for (const auto& dep : deps) {
            if (!present.count(dep))
                return Error("package \"" + name + "\" depends on \"" + dep + "\", which is not present");
            if (!on.count(dep))
                return Error("package \"" + name + "\" depends on \"" + dep + "\", which is not enabled");
            Result<void> s = visit(dep);
            if (!s.ok()) return s;
        }
        std::vector<std::string> opt = p->optional_depends;
        std::sort(opt.begin(), opt.end());
        for (const auto& dep : opt) {
            // `on` holds only names found in `present`, so this test also skips missing packages
            // and keeps present.at() from throwing. An enabled optional dependency can still close
            // a cycle, which is an error.
            if (!on.count(dep)) continue;
            Result<void> s = visit(dep);
            if (!s.ok()) return s;
        }
        path.pop_back();
        mark[name] = Mark::done;
        order.push_back(p);
        return {};
    };

    for (const auto& name : on) {   // std::set: by name
        Result<void> s = visit(name);
        if (!s.ok()) return s;
    }
    out = std::move(order);
    return {};
}

}  // namespace engine

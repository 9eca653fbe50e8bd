// Where registered callbacks come from, for the profiler's report: the
// package that was loading when a callback was registered, what kind of
// callback it is, its number among that package's callbacks of the kind and
// the source place of the registration.

#include <cstring>

#include "builtin/game/core.h"

namespace tolvane {

namespace {

// The registering file relative to the package directory or the core rules
// layer, which is what a package author recognises.
std::string short_file(const char* file) {
    if (!file) return "?";
    const std::string f = file;
    for (const char* root : {"/mods/", "/builtin/"}) {
        const std::size_t at = f.rfind(root);
        if (at != std::string::npos) return f.substr(at + (std::strcmp(root, "/mods/") == 0 ? 6 : 1));
    }
    const std::size_t slash = f.find_last_of('/');
    return slash == std::string::npos ? f : f.substr(slash + 1);
}

std::string joined_names(const std::vector<std::string>& names) {
    constexpr std::size_t most = 48;
    std::string out;
    for (const auto& n : names) {
        if (!out.empty()) out += ',';
        out += n;
        if (out.size() > most) return out.substr(0, most) + "...";
    }
    return out;
}

}  // namespace

std::shared_ptr<const CallbackSite> Core::make_callback_site(const std::string& kind, CallPlace where,
                                                             const std::string& detail) {
    std::string package = host_.get_current_modname();
    const int number = ++callback_counts_[package + '\n' + kind];
    std::string label = kind + " #" + std::to_string(number);
    if (!detail.empty()) label += " " + detail;
    if (where.file) label += " (" + short_file(where.file) + ":" + std::to_string(where.line) + ")";
    return std::make_shared<const CallbackSite>(CallbackSite{std::move(package), std::move(label)});
}

void Core::register_abm(AbmDef abm, CallPlace where) {
    abm.site = make_callback_site("abm", where, abm.nodenames.empty() ? "" : "on " + joined_names(abm.nodenames));
    registered_abms.push_back(std::move(abm));
}

const CallbackSite* Core::timer_site() {
    // Only while measuring: otherwise scheduling a timer costs this one test.
    if (!call_timer) return nullptr;
    const CallbackSite* running = call_timer->current();
    if (!running || running->package.empty()) return nullptr;   // the core's: core_timer_site_
    auto it = timer_sites_.find(running->package);
    if (it == timer_sites_.end())
        it = timer_sites_.emplace(running->package, CallbackSite{running->package, "timer"}).first;
    return &it->second;
}

}  // namespace tolvane

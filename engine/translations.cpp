// Translations of package texts: "{package dir}/locale/{domain}.{language}.tr",
// one "text=translation" a line. Read when a package asks for its translator
// (at load), never while the game runs.
#include <fstream>
#include <map>
#include <memory>

#include "engine/engine.h"

namespace engine {

namespace {

// "\=" stands for a "=" inside the text, "\n" for a line break.
std::string unescape_tr(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char c = s[++i];
            out += c == 'n' ? '\n' : c;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::size_t unescaped_equals(const std::string& line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\') ++i;
        else if (line[i] == '=') return i;
    }
    return std::string::npos;
}

}  // namespace

tolvane::Translator Engine::get_translator(const std::string& textdomain) const {
    const std::string language = settings_.get("language").value_or("");
    const std::optional<std::string> dir = get_modpath(textdomain);
    auto table = std::make_shared<std::map<std::string, std::string>>();
    if (!language.empty() && dir) {
        std::ifstream in(std::filesystem::path(*dir) / "locale" / (textdomain + "." + language + ".tr"));
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line[0] == '#') continue;
            const std::size_t eq = unescaped_equals(line);
            if (eq == std::string::npos || eq + 1 == line.size()) continue;
            (*table)[unescape_tr(line.substr(0, eq))] = unescape_tr(line.substr(eq + 1));
        }
    }
    if (table->empty()) return [](const std::string& text) { return text; };
    return [table](const std::string& text) {
        auto it = table->find(text);
        return it == table->end() ? text : it->second;
    };
}

}  // namespace engine

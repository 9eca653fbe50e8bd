#pragma once
// Texts shown to players in the server's language.

#include <functional>
#include <string>

namespace tolvane {

// Gives the text to show for a text written in a package's source.
using Translator = std::function<std::string(const std::string& text)>;

class TranslationService {
public:
    // The translator of `textdomain` (a package name) for the language of the
    // setting "language". The default language (the setting empty or absent)
    // and texts without a translation come back unchanged. Translations are
    // read once, here, from "{package dir}/locale/{textdomain}.{language}.tr"
    // (lines "text=translation", "#" comments; see docs/packages.md).
    virtual Translator get_translator(const std::string& textdomain) const = 0;

protected:
    ~TranslationService() = default;
};

}  // namespace tolvane

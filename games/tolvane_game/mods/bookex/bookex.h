#pragma once
// "bookex": the blank book "default:book" as a plain notebook. Using it opens
// one text field; the text submitted is kept as the book stack's metadata
// text, exactly as typed. The written book of the base package is untouched.

#include <string>
#include <string_view>

#include "platform/package.h"
#include "platform/translation_service.h"

namespace tolvane {

struct BookexApi {
    static constexpr std::string_view package = "bookex";
    // The package's texts in the server's language.
    Translator gettext;
};

// The editor's form, holding `text`.
std::string bookex_form(const std::string& text);

// The package record for the game's package list.
PackageInfo bookex_package();

}  // namespace tolvane

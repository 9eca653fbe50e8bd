#pragma once
// The written book's record, kept in the item stack's metadata text.

#include <optional>
#include <string>

namespace tolvane::default_pkg {

struct BookRecord {
    std::string title;
    std::string text;    // line breaks included
    std::string owner;   // the player who last saved the book
};

// The record as metadata text, and back; nothing for text that is not one.
std::string write_book_record(const BookRecord& record);
std::optional<BookRecord> read_book_record(const std::string& metadata);

// The two forms shown under the form name "default:book".
std::string book_edit_form(const std::string& gui_bg, const BookRecord& record);
std::string book_reading_form(const std::string& gui_bg, const BookRecord& record);

}  // namespace tolvane::default_pkg

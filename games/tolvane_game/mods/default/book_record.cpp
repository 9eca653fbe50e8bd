// The book record in the stack's metadata, written with the value serializer.
#include "games/tolvane_game/mods/default/book.h"

#include "platform/serialize.h"

namespace tolvane::default_pkg {

std::string write_book_record(const BookRecord& r) {
    auto t = make_table();
    t->set("title", r.title);
    t->set("text", r.text);
    t->set("owner", r.owner);
    return serialize(Value(t));
}

std::optional<BookRecord> read_book_record(const std::string& metadata) {
    if (metadata.empty()) return std::nullopt;
    const Value v = deserialize(metadata);
    if (!v.is_table()) return std::nullopt;
    BookRecord r;
    r.title = v["title"].as_string();
    r.text = v["text"].as_string();
    r.owner = v["owner"].as_string();
    return r;
}

}  // namespace tolvane::default_pkg

// The writable book: the author edits title and text, everybody else reads.
#include "games/tolvane_game/mods/default/book.h"

#include "builtin/game/core.h"
#include "games/tolvane_game/mods/default/internal.h"

namespace tolvane {

namespace default_pkg {

namespace {

// Shows a book to the player who uses it and stores what its owner saves. book_use reads the
// record from the used stack and picks the edit or the reading form by comparing owner and user.
// The form's fields come back through the handler set up in register_book, which passes them to
// save_book. Nothing is carried over between the two steps: save_book works on whatever book the
// player wields when the fields arrive.
const char* const book_form_name = "default:book";

// Each line of the text becomes one row of the table.
std::string table_rows(const std::string& text) {
    std::string rows;
    // Escaping runs first, so the commas put in for line breaks stay bare and separate rows: "a",
    // a line break and "b" become "a,b".
    for (char c : form_escape(text)) rows += c == '\n' ? ',' : c;
    return rows;
}

std::string field_or_empty(const std::map<std::string, std::string>& fields, const std::string& key) {
    auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
}

}  // namespace

std::string book_edit_form(const std::string& gui_bg, const BookRecord& record) {
    return "size[8,8]" + gui_bg + "field[0.5,1;7.5,0;title;Title:;" + form_escape(record.title) + "]" +
           "textarea[0.5,1.5;7.5,7;text;Contents:;" + form_escape(record.text) + "]" +
           "button_exit[2.5,7.5;3,1;save;Save]";
}

std::string book_reading_form(const std::string& gui_bg, const BookRecord& record) {
    return "size[8,8]" + gui_bg + "label[0.5,0.5;" + form_escape(record.title) + "]" + "label[0.5,1;by " +
           form_escape(record.owner) + "]" + "tableoptions[background=#00000000;highlight=#00000000;border=false]" +
           "table[0.5,1.5;7.5,6.5;text;" + table_rows(record.text) + ";1]";
}

OnUse book_use(Core& core) {
    return [&core](ItemStack& stack, const ObjectRef& user, const PointedThing&) -> std::optional<ItemStack> {
        const std::string name = player_name(user);
        if (name.empty()) return std::nullopt;
        BookRecord record;
        if (auto stored = read_book_record(stack.metadata)) record = *stored;
        // A blank book, or one without a readable record, counts as the user's own, so the edit
        // form opens. Only this local record changes; the stack gets an owner when the form is
        // saved.
        if (record.owner.empty()) record.owner = name;
        const std::string& bg = default_api(core).gui_bg;
        core.host().show_formspec(name, book_form_name,
                                  record.owner == name ? book_edit_form(bg, record) : book_reading_form(bg, record));
        return std::nullopt;
    };
}

}  // namespace default_pkg

namespace {

// Saving the edit form: a blank book becomes a written one (split off a
// stack of several), a written one is rewritten, always by its author.
void save_book(Core& core, const ObjectRef& player, const std::map<std::string, std::string>& fields) {
    using namespace default_pkg;
    const std::string title = field_or_empty(fields, "title");
    const std::string text = field_or_empty(fields, "text");
    // Closing the form without Save, or saving with an empty title or text, leaves the book as it
    // was.
    if (!fields.count("save") || title.empty() || text.empty()) return;

    const std::string name = player_name(player);
    ItemStack stack = player->get_wielded_item();
    if (stack.name != "default:book" && stack.name != "default:book_written") return;

    BookRecord record;
    std::optional<ItemStack> new_stack;
    if (stack.name == "default:book_written") {
        if (auto stored = read_book_record(stack.metadata)) record = *stored;
        // A written book with no stored owner passes, and whoever saves it becomes its owner
        // below.
        if (!record.owner.empty() && record.owner != name) return;
    } else if (stack.count == 1) {
        stack.name = "default:book_written";
    } else {
        // Metadata belongs to the whole stack, so one book is split off: from 5 blank books, 4
        // stay in hand and 1 is written.
        stack.take_item(1);
        new_stack = ItemStack("default:book_written", 1);
    }

    record.title = title;
    record.text = text;
    record.owner = name;
    const std::string data = write_book_record(record);

    if (new_stack) {
        new_stack->metadata = data;
        Inventory* inv = player->get_inventory();
        // With no room in "main", the written book is dropped at the player's position instead of
        // being lost.
        if (inv && inv->room_for_item("main", *new_stack))
            inv->add_item("main", *new_stack);
        else
            core.host().add_item(player->get_pos(), *new_stack);
    } else {
        stack.metadata = data;
    }
    // The edits were made on a local stack; this puts the renamed, rewritten or reduced one back
    // in the hand.
    player->set_wielded_item(stack);
}

}  // namespace

void register_book(Core& core) {
    core.register_on_player_receive_fields(
        [&core](const ObjectRef& player, const std::string& formname, const std::map<std::string, std::string>& fields) {
            if (formname != default_pkg::book_form_name || !player) return;
            save_book(core, player, fields);
        });
}

}  // namespace tolvane

// Package texts in the server's language: the default language gives texts
// unchanged; another reads the package's locale file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "builtin/game/core_game.h"
#include "engine/engine.h"

namespace {

class TranslationTest : public ::testing::Test {
protected:
    TranslationTest() {
        // The process id in the name keeps test processes running at the same time out of each
        // other's files; a directory left behind under the same id is removed next.
        root_ = std::filesystem::temp_directory_path() / ("tolvane-translation-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "game" / "mods" / "notes" / "locale");
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before an engine starts. Its lines cover a comment, a CRLF ending, an escaped equals
        // sign, a line without a separator and escaped newlines.
        std::ofstream(root_ / "game" / "mods" / "notes" / "locale" / "notes.de.tr")
            << "# the notebook\nBook=Buch\nOK=In Ordnung\r\na\\=b=a ist b\nbroken line\nTwo\\nlines=Zwei\\nZeilen\n";
    }
    ~TranslationTest() override {
        // The engine goes first, so that it does not shut down over a directory already deleted.
        engine_.reset();
        std::filesystem::remove_all(root_);
    }
    // The reference returned is valid until the next call or the end of the test, as either
    // destroys the engine. An empty `language` leaves the setting out altogether.
    engine::Engine& start(const std::string& language) {
        engine::EngineOptions o;
        o.make_game = tolvane::make_core_game;
        o.world_dir = root_ / "world";
        o.game_dir = root_ / "game";
        o.packages = {{"notes", {}, {}, [](tolvane::Core&) {}}};
        o.enabled_packages = {"notes"};
        o.settings = {{"mg_name", "empty"}};
        if (!language.empty()) o.settings.push_back({"language", language});
        o.log_to_stderr = false;
        engine_ = std::make_unique<engine::Engine>(std::move(o));
        EXPECT_TRUE(engine_->start().ok());
        return *engine_;
    }
    std::filesystem::path root_;
    std::unique_ptr<engine::Engine> engine_;
};

TEST_F(TranslationTest, TheDefaultLanguageGivesEveryTextUnchanged) {
    const tolvane::Translator t = start("").get_translator("notes");
    // The German file has entries for "Book", "OK" and "a=b", so getting them back unchanged shows
    // that it was not applied.
    for (const char* text : {"Book", "OK", "", "a=b"}) EXPECT_EQ(t(text), text);
}

TEST_F(TranslationTest, ALanguageReadsThePackagesFile) {
    engine::Engine& e = start("de");
    const tolvane::Translator t = e.get_translator("notes");
    struct Case {
        const char* text;
        const char* shown;
    };
    // "OK" must come back without the carriage return of its line. The line a\=b=a ist b is split
    // at the second equals sign, since the first is escaped, which gives the key "a=b". Texts with
    // no usable entry come back as they are.
    const Case cases[] = {{"Book", "Buch"},       {"OK", "In Ordnung"},          {"a=b", "a ist b"},
                          {"Two\nlines", "Zwei\nZeilen"}, {"Missing", "Missing"}, {"broken line", "broken line"}};
    for (const Case& c : cases) EXPECT_EQ(t(c.text), c.shown) << c.text;
    // A package without a file, and one that is not there at all.
    EXPECT_EQ(e.get_translator("absent")("Book"), "Book");
}

}  // namespace

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/file_util.h"
#include "engine/settings.h"

namespace {

struct ParseCase {
    const char* text;
    bool ok;
    const char* error_part;   // expected in the message when not ok
};

TEST(SettingsTest, ParsesKeyValueLinesAndReportsMalformedLineWithFileAndNumber) {
    const ParseCase cases[] = {
        {"a = 1\n# comment\n\n  b=two words  \n", true, ""},
        {"a = 1\nno equals sign here\n", false, "tolvane.conf:2: malformed line"},
        {"a = 1\n= value\n", false, "tolvane.conf:2:"},
        {"bad key = 1\n", false, "tolvane.conf:1:"},
        {"a = \n", true, ""},
        {"url = http://x/?q=1\n", true, ""},
    };
    for (const auto& c : cases) {
        engine::Settings s;
        tolvane::Result<void> st = s.parse(c.text, "tolvane.conf");
        EXPECT_EQ(st.ok(), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_NE(st.error().message.find(c.error_part), std::string::npos) << st.error().message;
        }
    }
    engine::Settings s;
    ASSERT_TRUE(s.parse("a = 1\n  b=two words  \nurl = http://x/?q=1\n", "f").ok());
    EXPECT_EQ(s.get("b"), "two words");
    EXPECT_EQ(s.get("url"), "http://x/?q=1");
}

TEST(SettingsTest, LookupPrefersOverridesThenFileThenDefaults) {
    engine::Settings s;
    ASSERT_TRUE(s.parse("creative_mode = true\n", "f").ok());
    EXPECT_TRUE(s.get_bool("creative_mode"));
    EXPECT_EQ(s.get("default_privs"), "interact, shout");   // documented default
    EXPECT_EQ(s.get("dedicated_server_step"), "0.05");
    EXPECT_FALSE(s.get("name"));                            // absent: no administrator
    EXPECT_FALSE(s.get("hud_hunger_enable"));               // absence has a meaning
    s.set_override("creative_mode", "false");
    EXPECT_FALSE(s.get_bool("creative_mode", true));
    EXPECT_EQ(s.get_number("dedicated_server_step"), 0.05);
    EXPECT_FALSE(s.get_number("default_privs"));
}

TEST(SettingsTest, EveryDefaultHasAValidKeyAndAMeaning) {
    for (const auto& d : engine::Settings::defaults()) {
        EXPECT_TRUE(engine::Settings::valid_key(d.key)) << d.key;
        EXPECT_NE(std::string(d.meaning), "") << d.key;
    }
}

TEST(SettingsTest, SaveWritesChangedValuesBackKeepingCommentsAndOverridesOut) {
    auto dir = std::filesystem::temp_directory_path() / ("tolvane-settings-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "tolvane.conf";
    {
        std::ofstream out(file);
        out << "# my server\nname = alice\nenable_damage = true\n";
    }
    engine::Settings s;
    ASSERT_TRUE(s.load(file).ok());
    s.set_override("creative_mode", "true");
    EXPECT_TRUE(s.set("enable_damage", "false"));
    EXPECT_TRUE(s.set("new_key", "42"));
    EXPECT_FALSE(s.set("bad key", "x"));
    EXPECT_FALSE(s.set("key", "two\nlines"));
    ASSERT_TRUE(s.save().ok());
    EXPECT_EQ(engine::read_file(file).value_or(""), "# my server\nname = alice\nenable_damage = false\nnew_key = 42\n");

    engine::Settings again;
    ASSERT_TRUE(again.load(file).ok());
    EXPECT_EQ(again.get("new_key"), "42");
    EXPECT_FALSE(again.get_bool("enable_damage", true));
    std::filesystem::remove_all(dir);
}

TEST(SettingsTest, MissingFileIsEmptyAndNothingIsWrittenWithoutChanges) {
    auto file = std::filesystem::temp_directory_path() / "tolvane-no-such-dir-xyz" / "tolvane.conf";
    engine::Settings s;
    ASSERT_TRUE(s.load(file).ok());
    EXPECT_FALSE(s.dirty());
    EXPECT_TRUE(s.save().ok());
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(SettingsTest, BoolsAcceptTheUsualSpellings) {
    for (const char* t : {"true", "1", "yes", "on", " TRUE "}) EXPECT_EQ(engine::parse_bool(t), true) << t;
    for (const char* f : {"false", "0", "no", "off"}) EXPECT_EQ(engine::parse_bool(f), false) << f;
    for (const char* x : {"", "maybe", "2"}) EXPECT_FALSE(engine::parse_bool(x)) << x;
}

}  // namespace

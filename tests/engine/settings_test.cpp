#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>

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
    ASSERT_TRUE(s.set_override("creative_mode", "false").ok());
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
    ASSERT_TRUE(s.set_override("creative_mode", "true").ok());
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

TEST(SettingsTest, ValuesAreCheckedAgainstTheTableWhenReadAndWhenSet) {
    struct Case {
        const char* key;
        const char* value;
        const char* complaint;   // nullptr: taken
    } cases[] = {
        {"port", "0", nullptr},
        {"port", " 65535 ", nullptr},
        {"port", "65536", "the setting \"port\" must be from 0 to 65535, not 65536"},
        {"port", "-1", "must be from 0 to 65535, not -1"},
        {"port", "1e3", nullptr},
        {"port", "0x10", nullptr},
        {"port", "12.5", "is not a whole number: \"12.5\" (expected a whole number from 0 to 65535)"},
        {"port", "", "is not a number: \"\""},
        {"dedicated_server_step", "nan", "is not a number"},
        {"dedicated_server_step", "inf", "is not a number"},
        {"dedicated_server_step", "0", "must be from 0.001 to 10, not 0"},
        {"server_map_save_interval", "1e9", "must be from 0.05 to 3600, not 1e9"},
        {"creative_mode", "On", nullptr},
        {"creative_mode", "maybe", "is not true or false: \"maybe\""},
        {"hud_hunger_enable", "", "is not true or false"},
        {"mg_name", "empty", nullptr},
        {"mg_name", "flat|empty", "is not known"},
        {"debug_log_level", "loud", "(expected one of: none, error, warning, action, info, verbose, deprecated)"},
        {"static_spawnpoint", "(1,2,3)", nullptr},
        {"static_spawnpoint", "here", "is not a position"},
        {"default_privs", "anything at all", nullptr},
        {"a_key_of_some_package", "any text", nullptr},
        {"motd", "two\nlines", "takes one line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        const tolvane::Result<void> checked = engine::Settings::check(c.key, c.value);
        engine::Settings set;
        const tolvane::Result<void> stored = set.set(c.key, c.value);
        EXPECT_EQ(stored.ok(), checked.ok());
        if (!c.complaint) {
            EXPECT_TRUE(checked.ok()) << checked.error().message;
            continue;
        }
        ASSERT_FALSE(checked.ok());
        EXPECT_NE(checked.error().message.find(c.complaint), std::string::npos) << checked.error().message;
        if (stored.ok()) continue;
        // Refused values are not kept; the default still answers.
        EXPECT_NE(set.get(c.key), std::optional<std::string>(c.value));
        // In a file the same value stops the read, naming the file and line.
        if (std::string(c.value).find('\n') != std::string::npos) continue;
        engine::Settings file;
        const tolvane::Result<void> read =
            file.parse(std::string("# server\n") + c.key + " = " + c.value + "\n", "tolvane.conf");
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().message.rfind("tolvane.conf:2: the setting \"" + std::string(c.key) + "\"", 0), 0u)
            << read.error().message;
    }
}

TEST(SettingsTest, EveryDefaultSuitsItsOwnKey) {
    for (const auto& d : engine::Settings::defaults()) {
        if (!d.value) continue;
        const tolvane::Result<void> checked = engine::Settings::check(d.key, d.value);
        EXPECT_TRUE(checked.ok()) << d.key << ": " << checked.error().message;
    }
}

// Settings left at their defaults are found by key in an index of the table:
// every key finds its own row and reads as its default.
TEST(SettingsTest, EveryKeyOfTheTableFindsItsOwnRow) {
    const engine::Settings s;
    for (const auto& d : engine::Settings::defaults()) {
        EXPECT_EQ(engine::Settings::find(d.key), &d) << d.key;
        if (d.value) {
            EXPECT_EQ(s.get(d.key), std::string(d.value)) << d.key;
        } else {
            EXPECT_FALSE(s.get(d.key)) << d.key;
        }
    }
    for (const char* unknown : {"", "no_such_setting", "time_speed ", "Time_speed"}) {
        EXPECT_EQ(engine::Settings::find(unknown), nullptr) << unknown;
        EXPECT_FALSE(s.get(unknown)) << unknown;
    }
}

// Who keeps values read from the settings (the server step does) reads them
// again when the revision differs: every change of a value gives a new one,
// a refused change none, and no two settings objects share one unless one is
// a copy of the other as it was.
TEST(SettingsTest, TheRevisionChangesWithEveryChangeOfAValue) {
    struct Case {
        const char* what;
        std::function<bool(engine::Settings&)> change;   // true: a change was made
        bool changes;
    };
    const auto missing = std::filesystem::temp_directory_path() / "tolvane-settings-none" / "tolvane.conf";
    const Case cases[] = {
        {"set", [](engine::Settings& s) { return s.set("time_speed", "0").ok(); }, true},
        {"set to the same value", [](engine::Settings& s) { return s.set("time_speed", "72").ok(); }, true},
        {"override", [](engine::Settings& s) { return s.set_override("liquid_update", "1").ok(); }, true},
        {"parse", [](engine::Settings& s) { return s.parse("enable_damage = false\n", "t.conf").ok(); }, true},
        {"load a missing file", [&](engine::Settings& s) { return s.load(missing).ok(); }, true},
        {"refused set", [](engine::Settings& s) { return s.set("time_speed", "fast").ok(); }, false},
        {"refused parse", [](engine::Settings& s) { return s.parse("no equals\n", "t.conf").ok(); }, false},
        {"reads",
         [](engine::Settings& s) {
             (void)s.get_number("time_speed");
             (void)s.get_bool("enable_damage");
             return false;
         },
         false},
    };
    for (const Case& c : cases) {
        engine::Settings s;
        const std::uint64_t before = s.revision();
        EXPECT_EQ(c.change(s), c.changes) << c.what;
        EXPECT_EQ(s.revision() != before, c.changes) << c.what;
    }
    engine::Settings a, b;
    EXPECT_NE(a.revision(), b.revision());
    engine::Settings copy = a;
    EXPECT_EQ(copy.revision(), a.revision());
    ASSERT_TRUE(copy.set("time_speed", "1").ok());
    a = b;   // a now holds what b holds; it must not pass for the changed copy
    EXPECT_NE(copy.revision(), a.revision());
    EXPECT_EQ(a.revision(), b.revision());
}

// A key the table does not know is kept (packages read their own), but one
// a letter or two from a setting of the table is most likely that setting
// misspelt, and the operator hears of it with the file and the line.
TEST(SettingsTest, AKeyNearASettingIsNamedWithTheSettingItWasMeantToBe) {
    struct Case {
        const char* key;
        const char* meant;   // nullptr: no warning
    } cases[] = {
        {"prot", "port"},                       // two letters swapped
        {"Port", "port"},
        {"view_rang", "view_range"},            // a letter short
        {"creative_mdoe", "creative_mode"},
        {"max_conections", "max_connections"},
        {"port", nullptr},                      // a setting of the table
        {"castle_crossbow", nullptr},           // a package's own
        {"my_package_speed", nullptr},
        {"fps", nullptr},                       // short keys need to be one letter off
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        engine::Settings s;
        ASSERT_TRUE(s.parse("# settings\n" + std::string(c.key) + " = 5\n", "tolvane.conf").ok());
        EXPECT_EQ(s.get(c.key), "5");   // kept whatever it is
        if (!c.meant) {
            EXPECT_TRUE(s.warnings().empty()) << s.warnings().front();
            continue;
        }
        ASSERT_EQ(s.warnings().size(), 1u);
        EXPECT_EQ(s.warnings()[0], "tolvane.conf:2: \"" + std::string(c.key) +
                                       "\" is no setting of this server: did you mean \"" + c.meant +
                                       "\"? (kept as it is, for a package that reads its own)");
    }
}

TEST(SettingsTest, BoolsAcceptTheUsualSpellings) {
    for (const char* t : {"true", "1", "yes", "on", " TRUE "}) EXPECT_EQ(engine::parse_bool(t), true) << t;
    for (const char* f : {"false", "0", "no", "off"}) EXPECT_EQ(engine::parse_bool(f), false) << f;
    for (const char* x : {"", "maybe", "2"}) EXPECT_FALSE(engine::parse_bool(x)) << x;
}

}  // namespace

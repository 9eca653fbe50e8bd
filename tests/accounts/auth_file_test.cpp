// The account file's text form, the name encoding, the privilege text and
// the safe replacement of the file.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "builtin/game/auth.h"
#include "tests/support/files.h"

using namespace tolvane;

namespace {

using test::read_file;
using test::TempDir;

}  // namespace

// Encoding works byte by byte: the two UTF-8 bytes of "é", c3 a9, become %C3%A9 with upper-case
// hex digits. Each space gives its own plus, so "a b  c" becomes "a+b++c", and a real plus has to
// become %2B to stay distinct.
TEST(NameEncoding, EncodesReservedBytesAndSpaces) {
    struct Case {
        std::string name, encoded;
    } cases[] = {
        {"Jo Ann", "Jo+Ann"},   {"a:b", "a%3Ab"},   {"50%", "50%25"},      {"x+y", "x%2By"},
        {"line\nfeed", "line%0Afeed"}, {"plain_Name-9", "plain_Name-9"}, {"", ""},
        {"\xc3\xa9t\xc3\xa9", "%C3%A9t%C3%A9"}, {"a b  c", "a+b++c"},
    };
    for (const auto& c : cases) EXPECT_EQ(uri_encode(c.name), c.encoded) << c.name;
}

TEST(AuthFile, EveryAwkwardNameSurvivesAWriteAndARead) {
    // Names such as "%2B" and "%%41" already look like escapes and must come back unchanged, not
    // decoded once too often. The name with a NUL byte needs its length of 8, since a plain C
    // string would end after "nul".
    const std::string names[] = {
        "Jo Ann", "a:b", "50%", "x+y", "%2B", "+", "%", "%%41", "line\nfeed", "cr\rhere", " lead", "trail ",
        "%3a", "%aB", "\xc3\xa9t\xc3\xa9", std::string("nul\0byte", 8), "a,b", "tab\tname", "::", "%zz",
    };
    AuthTable table;
    std::int64_t t = 1450000000;
    // Each account gets its own login time, so two entries swapped on the way would make the
    // tables differ.
    for (const auto& n : names) table[n] = AuthEntry{"$argon2id$v=19$m=8,t=1,p=1$abc$def", {"interact", "shout"}, t++};
    table["nopass"] = AuthEntry{"", {}, std::nullopt};

    const std::string text = serialize_auth_file(table);
    // One line per account, each ending with a single line feed.
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), table.size());
    AuthFileParse back = parse_auth_file(text);
    ASSERT_TRUE(back.table) << back.error;
    EXPECT_EQ(*back.table, table);
}

TEST(AuthFile, ReadsLinesAsWritten) {
    // The input mixes blank lines, an empty privilege field, a login time that is no number, and a
    // privilege list with empty and padded items.
    AuthFileParse p = parse_auth_file("\nJo+Ann::interact,shout:1450000000\n\nbob::\ncarol:x:interact:soon\n"
                                      "d%3aave:h:,, a ,:12\nd%3Aave:h2::\n");
    ASSERT_TRUE(p.table) << p.error;
    const AuthTable& t = *p.table;
    EXPECT_EQ(t.at("Jo Ann"), (AuthEntry{"", {"interact", "shout"}, 1450000000}));
    EXPECT_EQ(t.at("bob"), (AuthEntry{"", {}, std::nullopt}));
    EXPECT_EQ(t.at("carol").last_login, std::nullopt);
    // Both spellings of %3A decode to ":"; the later line wins.
    EXPECT_EQ(t.at("d:ave"), (AuthEntry{"h2", {}, std::nullopt}));
    // The blank lines add no account, and the two spellings of "d:ave" share one entry.
    EXPECT_EQ(t.size(), 4u);
}

TEST(AuthFile, MixedCaseEscapesAndPlusAreNotConfused) {
    // An escape with mixed-case digits, %aB, stays literal text. In "a%2Bb+c" the plus sign made
    // from %2B must not then turn into a space, so the name is "a+b c" and not "a b c".
    AuthFileParse p = parse_auth_file("%aB:::\n%2B::\na%2Bb+c::\n");
    ASSERT_TRUE(p.table);
    EXPECT_EQ(p.table->count("%aB"), 1u);
    EXPECT_EQ(p.table->count("+"), 1u);
    EXPECT_EQ(p.table->count("a+b c"), 1u);
}

TEST(AuthFile, ShortOrNamelessLineIsRefusedWithTheLineQuoted) {
    // A line needs at least three fields and a name: "bob:" has only two, "::interact:1" has an
    // empty name. One bad line refuses the whole table, even after a good one. The quoted line has
    // its quotes, backslashes and control bytes escaped.
    struct Case {
        std::string text, error;
    } cases[] = {
        {"bob:\n", "Invalid line in auth.txt: \"bob:\""},
        {"good::\nbob\n", "Invalid line in auth.txt: \"bob\""},
        {"::interact:1\n", "Invalid line in auth.txt: \"::interact:1\""},
        {"a\"b\\c\x01:\n", "Invalid line in auth.txt: \"a\\\"b\\\\c\\x01:\""},
    };
    for (const auto& c : cases) {
        AuthFileParse p = parse_auth_file(c.text);
        EXPECT_FALSE(p.table) << c.text;
        EXPECT_EQ(p.error, c.error);
    }
}

TEST(PrivilegeText, SplitsTrimsAndJoins) {
    EXPECT_EQ(string_to_privs("interact, shout"), (PrivSet{"interact", "shout"}));
    EXPECT_EQ(string_to_privs("interact,,shout"), (PrivSet{"interact", "shout"}));
    EXPECT_EQ(string_to_privs(""), PrivSet{});
    EXPECT_EQ(string_to_privs("a b;c", ";"), (PrivSet{"a b", "c"}));
    // A value that is not a string gives no set at all, unlike the empty string, which gives an
    // empty set.
    EXPECT_EQ(string_to_privs(Value(12)), std::nullopt);
    EXPECT_EQ(privs_to_string(PrivSet{"b", "a"}), "a,b");
    EXPECT_EQ(privs_to_string(PrivSet{}), "");
    // In the map form only names marked true are joined, so "b" is left out.
    EXPECT_EQ(privs_to_string(std::map<std::string, bool>{{"a", true}, {"b", false}, {"c", true}}, " "), "a c");
}

TEST(SafeWrite, ReplacesTheFileAndLeavesNoTemporaryFile) {
    TempDir dir;
    const auto file = dir.path() / "auth.txt";
    // The temporary stream closes at the end of the statement, so the old content is on file
    // before the replacement starts.
    std::ofstream(file) << "old::\n";
    EXPECT_EQ(write_file_safely(file.string(), "new::\n"), std::nullopt);
    EXPECT_EQ(read_file(file), "new::\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(SafeWrite, AWriteThatFailsMidwayLeavesTheOldFileWhole) {
    TempDir dir;
    const auto file = dir.path() / "auth.txt";
    const std::string old_content = "alice::interact:1\nbob::shout:2\n";
    std::ofstream(file) << old_content;

    // A file size limit makes the write fail part of the way through, as a
    // full disk would.
    struct sigaction ignore{}, previous{};
    // The default action of SIGXFSZ ends the process; with the signal ignored, the write past the
    // limit returns an error instead.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit old_limit{};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    // Only the soft limit is lowered, because an unprivileged process could not raise a lowered
    // hard limit again. The 100000 bytes written below go well past 4096.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    auto err = write_file_safely(file.string(), std::string(100000, 'x'));
    // The limit covers the whole process, so it is lifted before any check can return early or
    // print, and before the signal gets its old action back.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    sigaction(SIGXFSZ, &previous, nullptr);

    ASSERT_NE(err, std::nullopt);
    EXPECT_EQ(read_file(file), old_content);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "temporary file left behind";
}

TEST(SafeWrite, AnUnwritableDirectoryLeavesTheOldFileWhole) {
    TempDir dir;
    // The parent directory is never created, so the write must report an error and leave no file
    // at the path.
    const auto file = dir.path() / "missing-dir" / "auth.txt";
    auto err = write_file_safely(file.string(), "x::\n");
    ASSERT_NE(err, std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(file));
}

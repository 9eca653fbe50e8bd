// The schema has three readers that must agree: the C++ codec (whose lists
// of fields are the schema), protocol/schema.json (for the browser client)
// and docs/protocol.md (for people).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "protocol/schema.h"
#include "tests/support/files.h"

namespace {

using json = nlohmann::json;

// Without the variable the path is the current directory, so the tests then have to be started
// from the top of the source tree.
std::filesystem::path source_dir() {
    const char* dir = std::getenv("TOLVANE_SOURCE_DIR");
    return dir ? dir : ".";
}

TEST(SchemaTest, SchemaJsonIsTheSchemaInCode) {
    const std::string file = test::read_file(source_dir() / "protocol" / "schema.json");
    ASSERT_FALSE(file.empty()) << "no protocol/schema.json under " << source_dir();
    // Parsing with exceptions off turns a broken file into a discarded value, which fails the
    // comparison instead of throwing. Parsed values are compared, so layout and key order in the
    // file do not matter.
    EXPECT_EQ(json::parse(file, nullptr, false), json::parse(protocol::schema_json()))
        << "protocol/schema.json is out of date; write it again with\n"
           "    build/bin/tolvane-protocol-schema > protocol/schema.json";
}

// The message tables of docs/protocol.md: kind -> the field names in its
// "Fields" column (backquoted words outside parentheses), by direction.
std::map<std::string, std::map<std::string, std::set<std::string>>> documented_messages(const std::string& doc) {
    std::map<std::string, std::map<std::string, std::set<std::string>>> out;
    std::istringstream in(doc);
    std::string line, direction;
    const std::regex row(R"(^\| `([a-z_]+)` \|([^|]*)\|)");
    const std::regex parens(R"(\([^()]*\))");
    const std::regex name(R"(`([a-z_0-9]+)`)");
    while (std::getline(in, line)) {
        // Any other "## " heading clears the direction, so tables in those sections are ignored. A
        // "### " heading does not match and keeps the current one.
        if (line.rfind("## ", 0) == 0)
            direction = line == "## Client to server" ? "to_server" : line == "## Server to client" ? "to_client"
                        : line == "## HUD elements"   ? "hud_def"
                                                      : "";
        std::smatch m;
        if (direction.empty() || !std::regex_search(line, m, row) || m[1] == "t") continue;   // not the header
        if (direction == "hud_def") {
            out[direction][m[1]];   // one row a field
            continue;
        }
        std::string fields = m[2];
        // The pattern matches only innermost parentheses, so it is applied until nothing changes:
        // "a (b (c))" becomes "a (b )" and then "a ".
        for (std::string before; before != fields;) {
            before = fields;
            fields = std::regex_replace(fields, parens, "");
        }
        // Taking the reference creates the entry, so a message with no fields is still recorded,
        // with an empty set.
        auto& names = out[direction][m[1]];
        for (auto it = std::sregex_iterator(fields.begin(), fields.end(), name); it != std::sregex_iterator(); ++it)
            names.insert((*it)[1]);
    }
    return out;
}

TEST(SchemaTest, TheProtocolDocumentNamesEveryMessageAndField) {
    const std::string doc = test::read_file(source_dir() / "docs" / "protocol.md");
    ASSERT_FALSE(doc.empty());
    auto documented = documented_messages(doc);
    const json schema = json::parse(protocol::schema_json());
    std::map<std::string, std::map<std::string, std::set<std::string>>> in_code;
    for (const json& m : schema["messages"]) {
        auto& names = in_code[m["direction"].get<std::string>()][m["t"].get<std::string>()];
        for (const json& f : m["fields"]) names.insert(f["name"].get<std::string>());
    }
    // Each HUD field becomes a key with an empty set, the same shape the document's reader gives
    // its one-row-a-field table.
    for (const json& f : schema["records"]["hud_def"]["fields"]) in_code["hud_def"][f["name"].get<std::string>()];
    // Whole maps are compared, so a name missing on either side fails. If a section heading is
    // renamed, its documented map is empty and fails here too.
    EXPECT_EQ(documented["to_server"], in_code["to_server"]);
    EXPECT_EQ(documented["to_client"], in_code["to_client"]);
    EXPECT_EQ(documented["hud_def"], in_code["hud_def"]);
}

}  // namespace

// The world commands through the dispatcher of a real engine: teleport, set,
// deleteblocks, mods, give, giveme, spawnentity, pulverize.

#include <fstream>
#include <sstream>

#include "tests/accounts/command_world.h"
#include "tests/support/files.h"

using namespace test;
using tolvane::ItemStack;
using tolvane::LogLevel;
using tolvane::Pos;

namespace {

// The comparison is exact on purpose: the fractions used in this file, such as 0.25 and 0.5, have
// exact binary forms. The command line is passed as the reason, so a failure tells which case it
// was.
void expect_at(const tolvane::ObjectRef& o, Pos p, const std::string& why) {
    const Pos at = o->get_pos();
    EXPECT_TRUE(at.x == p.x && at.y == p.y && at.z == p.z)
        << why << ": at " << tolvane::pos_to_string(at) << ", expected " << tolvane::pos_to_string(p);
}

}  // namespace

TEST(TeleportCommand, MovesTheCallerOrOthersByTheFirstFormThatFits) {
    // Coordinates are tried first, then a player's name, then the forms that move someone else.
    // "1-2,3,4" and "ghost" fit neither of the first two, so without "bring" they are answered
    // with the missing privilege, and only a caller who has it hears that the parameters are
    // wrong. The bounds are inclusive: 32767 is accepted, while -32767.5 is already outside.
    struct Case {
        tolvane::PrivSet privs;
        std::string line, reply;
        std::string moved;   // who moves: "alice", "bob" or "" (nobody)
        // Read only when someone moves; the refused cases leave it empty.
        Pos to;
    } cases[] = {
        {{"teleport"}, "/teleport 10, 20,30", "Teleporting to (10,20,30)", "alice", {10, 20, 30}},
        {{"teleport"}, "/teleport 10 20 30", "Teleporting to (10,20,30)", "alice", {10, 20, 30}},
        {{"teleport"}, "/teleport -1.5,2,.25", "Teleporting to (-1.5,2,0.25)", "alice", {-1.5, 2, 0.25}},
        // Next to bob at (5.5,0,5): the +x side is free; the fraction stays.
        {{"teleport"}, "/teleport bob", "Teleporting to bob at (6.5,0,5)", "alice", {6.5, 0, 5}},
        {{"teleport"}, "/teleport 1-2,3,4",
         "You don't have permission to teleport other players (missing bring privilege)", "", {}},
        {{"teleport"}, "/teleport ghost",
         "You don't have permission to teleport other players (missing bring privilege)", "", {}},
        {{"teleport"}, "/teleport bob 1,2,3",
         "You don't have permission to teleport other players (missing bring privilege)", "", {}},
        {{"teleport", "bring"}, "/teleport bob   1,2,3", "Teleporting bob to (1,2,3)", "bob", {1, 2, 3}},
        {{"teleport", "bring"}, "/teleport bob carol", "Teleporting bob to carol at (-19,4,0)", "bob", {-19, 4, 0}},
        {{"teleport", "bring"}, "/teleport ghost 1,2,3",
         "Invalid parameters (\"ghost 1,2,3\") or player not found (see /help teleport)", "", {}},
        {{"teleport", "bring"}, "/teleport bob ghost",
         "Invalid parameters (\"bob ghost\") or player not found (see /help teleport)", "", {}},
        {{"teleport", "bring"}, "/teleport 1,2", "Invalid parameters (\"1,2\") or player not found (see /help teleport)",
         "", {}},
        {{"bring"}, "/teleport 1,2,3", "You don't have permission to run this command (missing privileges: teleport)",
         "", {}},
        // Beyond the map a client cannot name its position: nobody is moved there.
        {{"teleport"}, "/teleport 32767,-32767,0.5", "Teleporting to (32767,-32767,0.5)", "alice",
         {32767, -32767, 0.5}},
        {{"teleport"}, "/teleport 40000 1 0",
         "Cannot teleport to (40000,1,0): outside the map (each coordinate from -32767 to 32767)", "", {}},
        {{"teleport"}, "/teleport 0,-32767.5,0",
         "Cannot teleport to (0,-32767.5,0): outside the map (each coordinate from -32767 to 32767)", "", {}},
        {{"teleport"}, "/teleport 0,0,99999999999999999999",
         "Cannot teleport to (0,0,1e+20): outside the map (each coordinate from -32767 to 32767)", "", {}},
        {{"teleport", "bring"}, "/teleport bob 0,0,-40000",
         "Cannot teleport to (0,0,-40000): outside the map (each coordinate from -32767 to 32767)", "", {}},
    };
    for (const auto& c : cases) {
        CommandWorld w;
        auto alice = w.join("alice", c.privs, {0, 0, 0});
        auto bob = w.join("bob", {}, {5.5, 0, 5});
        // carol's +x side is free, so a player sent to her arrives at x = -20 + 1 = -19.
        w.join("carol", {}, {-20, 4, 0});
        EXPECT_EQ(w.reply(alice, c.line), c.reply) << c.line;
        // Both positions are checked in every case, so a command that moves the wrong player, or
        // moves someone despite a refusal, is caught.
        if (c.moved == "alice") expect_at(alice, c.to, c.line);
        else expect_at(alice, {0, 0, 0}, c.line);
        if (c.moved == "bob") expect_at(bob, c.to, c.line);
        else expect_at(bob, {5.5, 0, 5}, c.line);
    }
}

TEST(TeleportCommand, AFreePlaceIsASideNeighbourThatIsLoadedAndNotWalkable) {
    CommandWorld w;
    auto alice = w.join("alice", {"teleport"});
    // bob stands at the low-x edge of a block, so his -x neighbour lies in another block.
    w.join("bob", {}, {16, 0, 5});
    // The sides are tried in the order +x, -x, +z, and the first two are spoiled in different
    // ways. The -z side is still open at this point, so the answer also shows that +z comes before
    // it.
    w.w.set_node({17, 0, 5}, "default:stone");      // +x: walkable
    // A block begins at x = 16, so unloading the one that holds x = 15 leaves bob's own block in
    // memory.
    w.w.unload({15, 0, 5});                          // -x: not loaded
    // This node is not plain air: what counts is that it is not walkable, not that the place is
    // empty.
    w.w.set_node({16, 0, 6}, "cmdtest:air_like");   // +z: free
    EXPECT_EQ(w.reply(alice, "/teleport bob"), "Teleporting to bob at (16,0,6)");
    expect_at(alice, {16, 0, 6}, "+z");

    // Walled in on every side: the player's own position.
    w.w.set_node({16, 0, 6}, "default:stone");
    // With +z turned to stone just above, this closes the last open side; the -x neighbour is
    // still unloaded and so remains unusable.
    w.w.set_node({16, 0, 4}, "default:stone");
    EXPECT_EQ(w.reply(alice, "/teleport bob"), "Teleporting to bob at (16,0,5)");
    expect_at(alice, {16, 0, 5}, "walled in");
}

// The cases share one world and build on each other, so their order matters. "newkey" is created,
// read and then changed, and the refused "/set time_speed fast" finds the 0 that an earlier case
// stored.
TEST(SetCommand, ReadsCreatesAndChangesSettings) {
    CommandWorld w;
    auto admin = w.w.add_player("admin");
    // Blanks around a value are dropped while those inside it stay: "other  words" keeps both of
    // its blanks, and "  two words  " is stored as "two words".
    struct Case {
        std::string line, reply;
        std::string key;
        // Nothing here means that the setting must not exist after the command, which is different
        // from an empty value.
        std::optional<std::string> value_after;
    } cases[] = {
        {"/set -n newkey some value", "newkey = some value", "newkey", "some value"},
        {"/set newkey", "newkey = some value", "newkey", "some value"},
        {"/set newkey other  words", "newkey = other  words", "newkey", "other  words"},
        {"/set missing x", "Failed. Use '/set -n <name> <value>' to create a new setting.", "missing", std::nullopt},
        {"/set missing", "missing = <not set>", "missing", std::nullopt},
        // Trailing blanks are a value: the name then has to exist.
        {"/set missing   ", "Failed. Use '/set -n <name> <value>' to create a new setting.", "missing", std::nullopt},
        {"/set default_privs", "default_privs = interact, shout", "default_privs", "interact, shout"},
        {"/set time_speed 0", "time_speed = 0", "time_speed", "0"},
        {"/set", "Invalid parameters (see /help set).", "", std::nullopt},
        {"/set    ", "Invalid parameters (see /help set).", "", std::nullopt},
        // The reply shows the value as stored: without the blanks around it.
        {"/set -n padded   two words  ", "padded = two words", "padded", "two words"},
        {"/set padded  again ", "padded = again", "padded", "again"},
        // Refused, saying why: a name the settings file could not hold, a
        // value the setting does not take; the old value stays.
        {"/set -n a=b c", "Failed to set a=b: \"a=b\" is not a setting name (letters, digits and _ . - : only)",
         "a=b", std::nullopt},
        {"/set time_speed fast",
         "Failed to set time_speed: the setting \"time_speed\" is not a number: \"fast\" (expected a number from 0 "
         "to 86400)",
         "time_speed", "0"},
        {"/set creative_mode maybe",
         "Failed to set creative_mode: the setting \"creative_mode\" is not true or false: \"maybe\" (expected true "
         "or false (or yes/no, on/off, 1/0))",
         "creative_mode", "false"},
        {"/set port 310044", "Failed to set port: the setting \"port\" must be from 0 to 65535, not 310044", "port",
         "30000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(w.reply(admin, c.line), c.reply) << c.line;
        // Cases without a key only test the reply. For a refused value this check matters most:
        // "port" must still be 30000 after 310044 was turned down.
        if (!c.key.empty()) { EXPECT_EQ(w.host().setting_get(c.key), c.value_after) << c.line; }
    }
    auto bob = w.join("bob", {"shout"});
    EXPECT_EQ(w.reply(bob, "/set -n x y"),
              "You don't have permission to run this command (missing privileges: server)");
    // The refused command must not have created the setting on its way to the refusal.
    EXPECT_EQ(w.host().setting_get("x"), std::nullopt);
}

TEST(SetCommand, ChangedSettingsAreWrittenBackOnShutdown) {
    CommandWorld w;
    auto admin = w.w.add_player("admin");
    const auto conf = w.w.world_dir() / "tolvane.conf";
    w.reply(admin, "/set -n motd Welcome to the keep");
    // "-n" is accepted for a setting that already exists, too; it then simply changes the value.
    w.reply(admin, "/set -n time_speed 36");
    // Until shutdown the change lives in memory only, unlike the ban list, which is written with
    // each change.
    EXPECT_EQ(read_file(conf).find("motd"), std::string::npos) << "written before shutdown";
    w.engine().shutdown();
    const std::string text = read_file(conf);
    EXPECT_NE(text.find("motd = Welcome to the keep"), std::string::npos) << text;
    EXPECT_NE(text.find("time_speed = 36"), std::string::npos) << text;
    // Settings given on the command line (here: by the test) are not written.
    EXPECT_EQ(text.find("password_hash_memlimit"), std::string::npos) << text;
}

TEST(DeleteBlocksCommand, ClearsTheBlocksOfABoxOrAnswersTheFormat) {
    CommandWorld w;
    // The admin's position is what "here" stands for, so it has to be the place of the second
    // stone.
    auto admin = w.w.add_player("admin", {40, 2, 40});
    w.w.set_node({1, 2, 3}, "default:stone");
    w.w.set_node({40, 2, 40}, "default:stone");
    // This node lies outside both boxes and shows that the clearing is confined to them.
    w.w.set_node({100, 2, 100}, "default:stone");
    // Two corners in brackets with a blank between them are required: one corner alone, a letter
    // in place of a number, or "(1,2,3)(4,5,6)" without the blank all get the format message.
    struct Case {
        std::string line, reply;
    } cases[] = {
        {"/deleteblocks (1,2,3)", "Incorrect area format. Expected: (x1,y1,z1) (x2,y2,z2)"},
        {"/deleteblocks", "Incorrect area format. Expected: (x1,y1,z1) (x2,y2,z2)"},
        {"/deleteblocks (1,2,3) (a,5,6)", "Incorrect area format. Expected: (x1,y1,z1) (x2,y2,z2)"},
        {"/deleteblocks (1,2,3)(4,5,6)", "Incorrect area format. Expected: (x1,y1,z1) (x2,y2,z2)"},
        {"/deleteblocks (1,2,3) (4,5,6)", "Successfully cleared area ranging from (1.0,2.0,3.0) to (4.0,5.0,6.0)"},
        {"/deleteblocks here", "Successfully cleared area ranging from (40.0,2.0,40.0) to (40.0,2.0,40.0)"},
    };
    for (const auto& c : cases) EXPECT_EQ(w.reply(admin, c.line), c.reply) << c.line;
    // The blocks come back as the map generator makes them (all air here);
    // a block outside both boxes keeps its node.
    EXPECT_EQ(w.w.node({1, 2, 3}).name, "air");
    // "here" gives a box with two equal corners, a single point, and that is enough to clear the
    // block around it.
    EXPECT_EQ(w.w.node({40, 2, 40}).name, "air");
    EXPECT_EQ(w.w.node({100, 2, 100}).name, "default:stone");
}

TEST(DeleteBlocksCommand, AHugeBoxIsDoneQuickly) {
    // Only the blocks that exist are visited, not every block the box could hold.
    CommandWorld w;
    auto admin = w.w.add_player("admin");
    w.w.set_node({1, 2, 3}, "default:stone");
    // The box is 65536 nodes long on each side, about 2.8 * 10^14 positions, so visiting them one
    // by one would never finish in a test. The corner at -32768 is accepted here although the
    // teleport command stops at -32767.
    EXPECT_EQ(w.reply(admin, "/deleteblocks (-32768,-32768,-32768) (32767,32767,32767)"),
              "Successfully cleared area ranging from (-32768.0,-32768.0,-32768.0) to (32767.0,32767.0,32767.0)");
    EXPECT_EQ(w.w.node({1, 2, 3}).name, "air");
}

TEST(ModsCommand, ListsTheLoadedPackagesInLoadOrder) {
    CommandWorld w;
    auto bob = w.join("bob", {});
    std::string expected;
    // The expected text is built from the host's own list, so the test does not have to change
    // when a package is added; order and separator are still checked in full.
    for (const auto& name : w.host().get_modnames()) expected += (expected.empty() ? "" : ", ") + name;
    EXPECT_EQ(w.reply(bob, "/mods"), expected);
    // The comma in the searched text shows that another package follows "cmdtest". The two checks
    // here also keep the comparison above from passing on two empty texts.
    EXPECT_NE(expected.find("cmdtest, "), std::string::npos);
    EXPECT_NE(expected.find("default"), std::string::npos);
}

TEST(GiveCommands, AddToTheInventoryAndSayHowMuchFitted) {
    struct Case {
        std::string line;
        // 0 leaves no room at all. The loop below fills the slots from the front, and the free
        // ones are at the end.
        int free_slots;       // bob's "main" is filled with dirt except this many slots
        std::string reply;
        // bob is told only when an actual item was tried on his inventory, whether it fitted or
        // not. When the command fails earlier, over a missing or unknown item, he hears nothing.
        Lines bob_told;
        int stone_given;
    } cases[] = {
        {"/give bob default:stone 20", 32, "\"default:stone 20\" added to bob's inventory.",
         {"\"default:stone 20\" added to inventory."}, 20},
        {"/give bob default:stone", 32, "\"default:stone\" added to bob's inventory.",
         {"\"default:stone\" added to inventory."}, 1},
        {"/give bob default:stone 20", 0, "\"default:stone 20\" could not be added to bob's inventory.",
         {"\"default:stone 20\" could not be added to inventory."}, 0},
        {"/give bob   default:stone 20", 32, "\"default:stone 20\" added to bob's inventory.",
         {"\"default:stone 20\" added to inventory."}, 20},
        {"/give bob", 32, "Name and ItemString required", {}, 0},
        {"/give bob ", 32, "Name and ItemString required", {}, 0},
        {"/give", 32, "Name and ItemString required", {}, 0},
        {"/give ghost default:stone", 32, "ghost is not a known player", {}, 0},
        {"/give bob default:nosuch", 32, "Cannot give an unknown item", {}, 0},
        {"/give bob nosuch", 32, "Cannot give an unknown item", {}, 0},
    };
    for (const auto& c : cases) {
        CommandWorld w;
        auto admin = w.w.add_player("admin");
        auto bob = w.join("bob", {});
        tolvane::Inventory& inv = w.w.inventory(bob);
        // The count is the size less the free slots, so with 32 free a list of 32 slots gets no
        // dirt. Full stacks of another item leave no place where stone could be merged in.
        for (int i = 0; i < inv.get_size("main") - c.free_slots; ++i)
            inv.set_stack("main", i, ItemStack::parse("default:dirt 99", &w.engine().items()));
        w.mark("bob");
        EXPECT_EQ(w.reply(admin, c.line), c.reply) << c.line;
        EXPECT_EQ(w.since_mark("bob"), c.bob_told) << c.line;
        // The stone is summed over all slots, so the test does not depend on which slot the
        // command chose.
        int stone = 0;
        for (const auto& s : inv.get_list("main"))
            if (s.name == "default:stone") stone += s.count;
        EXPECT_EQ(stone, c.stone_given) << c.line;
    }
}

TEST(GiveCommands, PartlyFittingStacksAreNamedSo) {
    CommandWorld w;
    auto admin = w.w.add_player("admin");
    auto bob = w.join("bob", {});
    tolvane::Inventory& inv = w.w.inventory(bob);
    // Only the first slot can take stone, and a stack ends at 99: of the 10 offered, 99 - 95 = 4
    // fit and the other 6 do not.
    for (int i = 0; i < inv.get_size("main"); ++i)
        inv.set_stack("main", i, ItemStack::parse(i == 0 ? "default:stone 95" : "default:dirt 99", &w.engine().items()));
    EXPECT_EQ(w.reply(admin, "/give bob default:stone 10"), "\"default:stone 10\" partially added to bob's inventory.");
    EXPECT_EQ(inv.get_stack("main", 0).count, 99);
    // The log names the stack that was asked for, not the part that fitted.
    EXPECT_TRUE(w.w.logged(LogLevel::action, "admin invoked /give, stackstring=\"default:stone 10\""));
}

TEST(GiveCommands, GivemeGivesToTheCaller) {
    CommandWorld w;
    auto bob = w.join("bob", {"give"});
    // Only the first case gives anything. A count of 0 is refused as an empty item, with a text
    // different from that for an unknown one.
    struct Case {
        std::string line, reply;
    } cases[] = {
        {"/giveme default:stone 5", "\"default:stone 5\" added to inventory."},
        {"/giveme", "ItemString required"},
        {"/giveme default:nosuch 3", "Cannot give an unknown item"},
        {"/giveme default:stone 0", "Cannot give an empty item"},
    };
    for (const auto& c : cases) EXPECT_EQ(w.reply(bob, c.line), c.reply) << c.line;
    // The cases share bob's inventory, so this also shows that the refused commands after the
    // first did not take the stone away.
    EXPECT_TRUE(w.w.inventory(bob).contains_item("main", ItemStack::parse("default:stone 5", &w.engine().items())));
    EXPECT_TRUE(w.w.logged(LogLevel::action, "bob invoked /giveme, stackstring=\"default:stone 5\""));
    auto eve = w.join("eve", {});
    EXPECT_EQ(w.reply(eve, "/giveme default:stone"),
              "You don't have permission to run this command (missing privileges: give)");
}

TEST(SpawnEntityCommand, AddsTheEntityAboveTheCaller) {
    CommandWorld w;
    // bob stands at y = 7, and the entity is expected one node higher, at y = 8.
    auto bob = w.join("bob", {"give", "interact"}, {3, 7, 3});
    EXPECT_EQ(w.reply(bob, "/spawnentity cmdtest:marker"), "\"cmdtest:marker\" spawned.");
    EXPECT_TRUE(w.w.logged(LogLevel::action, "/spawnentity invoked, entityname=\"cmdtest:marker\""));
    int markers = 0;
    // The tiny radius checks the place itself, not just that a marker exists somewhere near.
    for (const auto& o : w.w.objects_near({3, 8, 3}, 0.01))
        if (!o->is_player()) ++markers;
    EXPECT_EQ(markers, 1);
    EXPECT_EQ(w.reply(bob, "/spawnentity"), "EntityName required");
    // The host's answer is not examined: an unknown kind still gets the reply.
    EXPECT_EQ(w.reply(bob, "/spawnentity nosuch:thing"), "\"nosuch:thing\" spawned.");
}

TEST(PulverizeCommand, DestroysTheWieldedStack) {
    CommandWorld w;
    auto bob = w.join("bob", {});
    // A stack of many items shows that the command destroys all 42 and not just one. bob has no
    // privileges, and the command needs none.
    w.w.wield(bob, "default:stone 42");
    EXPECT_EQ(w.reply(bob, "/pulverize"), "An item was pulverized.");
    EXPECT_TRUE(w.w.wielded(bob).empty());
    // The hand is empty after the first call, so the same command now takes the refusing path.
    EXPECT_EQ(w.reply(bob, "/pulverize"), "Unable to pulverize, no item in hand.");
}

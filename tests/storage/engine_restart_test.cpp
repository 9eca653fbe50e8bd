// The real engine on a world directory that outlives it: what players built,
// what lies in containers, objects in flight or on the ground and the players
// themselves come back after a restart, on both database back ends.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "builtin/game/falling.h"
#include "builtin/game/core_game.h"
#include "engine/engine.h"
#include "engine/engine_content.h"
#include "engine/storage/block_codec.h"
#include "engine/storage/world_database.h"
#include "engine/storage/world_store.h"
#include "games/tolvane_game/game.h"
#include "platform/serialize.h"
#include "tests/storage/storage_fixture.h"
#include "tests/support/files.h"

namespace engine::storage {
namespace {

using namespace tolvane;   // these tests drive the whole engine and game

using Settings = std::vector<std::pair<std::string, std::string>>;

// The fixed seed and the flat world make two engines on one directory comparable. `extra` is
// appended after the two defaults. Log lines are kept in memory instead of going to stderr, and
// `captured()` searches them there.
std::unique_ptr<engine::Engine> make_engine(const std::string& dir, const Settings& extra = {}) {
    engine::EngineOptions o;
    o.make_game = tolvane::make_core_game;
    o.world_dir = dir;
    o.packages = tolvane_game_packages();
    o.settings = {{"mg_name", "flat"}, {"enable_rollback_recording", "true"}};
    for (const auto& s : extra) o.settings.push_back(s);
    o.log_to_stderr = false;
    o.capture_log = true;
    o.random_seed = 3;
    return std::make_unique<engine::Engine>(std::move(o));
}

// Walks the log lines kept so far. The level must match exactly and `part` may stand anywhere in
// the text, so a message logged at another level does not count.
bool captured(engine::Engine& e, LogLevel level, const std::string& part) {
    for (const auto& [lv, text] : e.logger().captured())
        if (lv == level && text.find(part) != std::string::npos) return true;
    return false;
}

// A player's state as the test compares it.
struct PlayerState {
    Pos pos;
    double pitch = 0, yaw = 0;
    int hp = 0, breath = 0, wield = 0;
    // Keyed by list name, one string per slot in slot order, so a stack that moved to another slot
    // makes two states unequal.
    std::map<std::string, std::vector<std::string>> lists;
    // Member-wise and exact, doubles included: a position or look angle must come back bit for
    // bit, not merely close.
    friend bool operator==(const PlayerState&, const PlayerState&) = default;
};

PlayerState state_of(const ObjectRef& p) {
    // Aggregate initialisation fills the members in declaration order. Pitch and yaw are both
    // doubles, as are hp, breath and wield all ints, so reordering the members without this line
    // would compile and mix them up.
    PlayerState s{p->get_pos(), p->get_look_pitch(), p->get_look_yaw(), p->get_hp(), p->get_breath(),
                  p->get_wield_index(), {}};
    // Empty slots are recorded too, so an index in the vector is the slot number. A list without
    // slots gets no entry at all.
    for (const auto& [name, list] : p->get_inventory()->lists())
        for (const auto& stack : list.slots) s.lists[name].push_back(stack.to_string());
    return s;
}

// GoogleTest finds this by argument-dependent lookup and prints both states when an `EXPECT_EQ` on
// them fails.
std::ostream& operator<<(std::ostream& os, const PlayerState& s) {
    os << "pos " << pos_to_string(s.pos) << " look " << s.pitch << "/" << s.yaw << " hp " << s.hp << " breath "
       << s.breath << " wield " << s.wield;
    for (const auto& [name, items] : s.lists) {
        os << " " << name << "[";
        for (const auto& i : items) os << i << ";";
        os << "]";
    }
    return os;
}

// Node names, params, metadata fields and inventories of a box.
std::vector<std::string> snapshot(engine::Engine& e, Pos a, Pos b) {
    std::vector<std::string> out;
    // Both corners are included and x runs fastest, so two snapshots of one box compare line by
    // line. From `kLow` to `kHigh` that is 24 x 4 x 7 = 672 lines.
    for (double z = a.z; z <= b.z; ++z)
        for (double y = a.y; y <= b.y; ++y)
            for (double x = a.x; x <= b.x; ++x) {
                const Pos p{x, y, z};
                const Node n = e.get_node(p);
                std::string line = pos_to_string(p) + " " + n.name + " " + std::to_string(n.param1) + " " +
                                   std::to_string(n.param2);
                // A node without metadata gives null here and its line ends after param2, so
                // metadata that appears or vanishes over a restart shows up as a difference.
                if (NodeMeta* m = e.map().meta(engine::NodePos::from(p), false)) {
                    for (const auto& [k, v] : m->fields()) line += " " + k + "=" + v;
                    for (const auto& [name, list] : m->inventory().lists()) {
                        line += " " + name + ":" + std::to_string(list.width) + "[";
                        for (const auto& s : list.slots) line += s.to_string() + ";";
                        line += "]";
                    }
                }
                out.push_back(line);
            }
    return out;
}

// Kind, position and saved data of the objects around a point.
std::vector<std::string> objects_near(engine::Engine& e, Pos c, double r) {
    std::vector<std::string> out;
    // Objects are found by radius, but their saved form is only available per block. Each one is
    // therefore matched with the record of its block that has exactly the same position.
    for (const auto& o : e.objects().objects_inside_radius(c, r)) {
        if (o->is_player()) continue;
        for (const auto& rec : e.objects().stored_objects_in_block(block_of(o->get_pos())))
            if (rec.pos == o->get_pos()) out.push_back(rec.kind + " " + pos_to_string(rec.pos) + " " + rec.staticdata);
    }
    // The order in which objects are found need not be the same in a restarted engine; sorting
    // makes the two lists comparable.
    std::sort(out.begin(), out.end());
    return out;
}

// Fixture for the tests that run on each back end. The engine is started on `dir_`, and tests that
// look behind its back open the same database through `config()`.
class EngineRestartTest : public testing::BackendTest {
protected:
    void SetUp() override {
        testing::BackendTest::SetUp();
        // A skip in the base class only returns from the base's `SetUp`, so it has to be asked for
        // here before anything is written for a back end that will not run.
        if (IsSkipped()) return;
        write_world_conf_for_backend();
    }
    // Uses `EXPECT` because `ASSERT` needs a function returning void. The engine is handed back
    // even when its start failed, with the failure already recorded. The error is only read in
    // that case, since GoogleTest evaluates the message on failure alone.
    std::unique_ptr<engine::Engine> start(const Settings& extra = {}) {
        auto e = make_engine(dir_.path(), extra);
        const tolvane::Result<void> s = e->start();
        EXPECT_TRUE(s.ok()) << s.error().message;
        return e;
    }
};

// The box compared before and after the restart. It spans x = -3 to 20 and so reaches into three
// blocks along x, and it starts at y = 1, above the stone the chest is placed on.
const Pos kLow{-3, 1, -3}, kHigh{20, 4, 3};
const Pos kChest{2, 1, 0};

TEST_P(EngineRestartTest, PlacedNodesContainersObjectsAndPlayersComeBackIdentical) {
    std::vector<std::string> world_before, objects_before;
    PlayerState alice_before;
    {
        auto e = start();
        auto alice = e->connect_player("alice").player;
        ASSERT_TRUE(alice);
        // Built by hand and by the player, across a block border (x = 15/16).
        for (int x = 0; x < 20; ++x) e->set_node({x, 1, 2}, Node{"default:cobble", 0, 0});
        e->set_node({5, 2, 2}, Node{"default:torch", 0, 3});
        e->set_node({2, 0, 0}, Node{"default:stone", 0, 0});
        alice->set_wielded_item(ItemStack("default:chest", 1));
        // The player points at the stone from above: the first position is the node pointed at,
        // the second is where the chest goes, one node higher.
        e->player_place("alice", PointedThing::node({2, 0, 0}, kChest));
        ASSERT_EQ(e->get_node(kChest).name, "default:chest");
        NodeMeta* chest = e->get_meta(kChest);
        // Slots far apart, with gaps between them, so that slots shifted or closed up on the way
        // through the database would be noticed.
        chest->inventory().set_stack("main", 0, ItemStack::parse("default:cobble 99"));
        chest->inventory().set_stack("main", 7, ItemStack::parse("default:pick_steel 1 1200"));
        chest->inventory().set_stack("main", 31, ItemStack::parse("default:dirt 5"));
        e->set_node({4, 1, 0}, Node{"default:furnace", 0, 1});
        NodeMeta* furnace = e->get_meta({4, 1, 0});
        furnace->inventory().set_size("src", 1);
        furnace->inventory().set_stack("src", 0, ItemStack::parse("default:iron_lump 3"));
        furnace->set_float("fuel_time", 12.5);
        furnace->set_string("infotext", "Furnace active");

        // A dropped item on the ground and a node in mid-fall.
        ASSERT_TRUE(e->add_item({8, 1, -1}, ItemStack::parse("default:dirt 7")));
        // No step runs between this and the snapshots, so the sand is still in the air at y = 4
        // when it is recorded.
        ASSERT_TRUE(spawn_falling_node(tolvane::core_of(e->game()), {10, 4, -1}, FallingNode{Node{"default:sand", 0, 0}, {}}));

        // A player with every slot used, looking somewhere, hurt and out of breath.
        Inventory* inv = alice->get_inventory();
        // Three kinds of stack by turns, with numbers that differ from slot to slot: slot 0 holds
        // "default:stone 1", slot 1 "default:axe_steel 1 100", slot 2 "default:torch 9", slot 3
        // "default:stone 4". Swapped slots would therefore differ.
        for (int i = 0; i < inv->get_size("main"); ++i)
            inv->set_stack("main", i, ItemStack::parse(i % 3 == 0 ? "default:stone " + std::to_string(i + 1)
                                                                  : i % 3 == 1 ? "default:axe_steel 1 " + std::to_string(100 * i)
                                                                               : "default:torch 9"));
        inv->set_stack("craft", 4, ItemStack::parse("default:stick 2"));
        // These values and the look angles below are sums of powers of two, which doubles hold
        // exactly, so the exact comparison is fair.
        alice->set_pos({12.25, 1.5, -2.75});
        e->objects().get_player("alice")->set_look(0.5, 2.25);
        alice->set_hp(13);
        alice->set_breath(7);
        e->objects().get_player("alice")->set_wield_index(4);

        world_before = snapshot(*e, kLow, kHigh);
        // The item is about 2.4 nodes from this point and the sand about 2.2, so both lie inside
        // the radius of 8. Alice, some 3.6 away, does too, and is left out by `objects_near`.
        objects_before = objects_near(*e, {10, 2, 0}, 8);
        ASSERT_EQ(objects_before.size(), 2u);
        alice_before = state_of(alice);
        // The state has been recorded by now. The shutdown and the end of this scope let go of the
        // world before the next engine starts on the same directory.
        e->shutdown();
    }
    auto e = start();
    EXPECT_EQ(snapshot(*e, kLow, kHigh), world_before);
    // A step of zero length lets no game time pass. A longer one would age the item and move the
    // sand, and the records would no longer equal those taken before.
    e->step(0.0);   // stored objects become active at the next step
    EXPECT_EQ(objects_near(*e, {10, 2, 0}, 8), objects_before);
    auto alice = e->connect_player("alice").player;
    ASSERT_TRUE(alice);
    EXPECT_EQ(state_of(alice), alice_before);
}

TEST_P(EngineRestartTest, KeyValuesStatisticsAndTheRollbackLogSurvive) {
    {
        auto e = start();
        auto alice = e->connect_player("alice").player;
        ASSERT_TRUE(alice);
        EXPECT_TRUE(e->storage_put("castle:gate", "open"));
        EXPECT_TRUE(e->storage_put("gone", "soon"));
        // Removing tells whether the key was there: true for one just stored, false for one that
        // never was.
        EXPECT_TRUE(e->storage_remove("gone"));
        EXPECT_FALSE(e->storage_remove("never"));
        e->handle_chat_message("alice", "hello");
        // The support is set by the engine itself and not by alice, so it counts neither in her
        // placing statistics nor as one of her actions at the cobble's position.
        e->set_node({1, 0, 1}, Node{"default:stone", 0, 0});
        alice->set_wielded_item(ItemStack("default:cobble", 5));
        e->player_place("alice", PointedThing::node({1, 0, 1}, {1, 1, 1}));
        ASSERT_EQ(e->get_node({1, 1, 1}).name, "default:cobble");
        EXPECT_EQ(e->stat_get("player|place|alice"), 1);
        EXPECT_EQ(e->stat_get("player|chat|alice"), 1);
        EXPECT_EQ(e->stat_get("total|join"), 1);
        e->shutdown();
    }
    auto e = start();
    EXPECT_EQ(e->storage_get("castle:gate"), "open");
    EXPECT_EQ(e->storage_get("gone"), std::nullopt);
    EXPECT_EQ(e->stat_get("player|place|alice"), 1);
    EXPECT_EQ(e->stat_get("total|chat"), 1);
    ASSERT_TRUE(e->connect_player("alice").player);
    // One join before the restart and one after it: the counter goes on from the saved value
    // instead of starting at 1 again.
    EXPECT_EQ(e->stat_get("player|join|alice"), 2);

    // The position checked is the cobble's, where the player's one placing must be the one action
    // on record, with both the old and the new node.
    auto actions = e->rollback_get_node_actions({1, 1, 1}, 0, 3600, 10);
    ASSERT_TRUE(actions);
    ASSERT_EQ(actions->size(), 1u);
    EXPECT_EQ((*actions)[0].actor, "player:alice");
    EXPECT_EQ((*actions)[0].oldnode.name, "air");
    EXPECT_EQ((*actions)[0].newnode.name, "default:cobble");
    // The revert works from actions recorded before the restart. The log says the position held
    // air, so air is put back.
    auto reverted = e->rollback_revert_actions_by("player:alice", 3600);
    EXPECT_TRUE(reverted.ok);
    EXPECT_EQ(e->get_node({1, 1, 1}).name, "air");
}

TEST_P(EngineRestartTest, UnloadedBlocksReloadFromTheDatabaseAndObjectsCountTheirTimeAway) {
    auto e = start({{"server_unload_unused_data_timeout", "2"}});
    const Pos far{200, 5, 200};
    const BlockPos bp = block_of(far);
    e->set_node(far, Node{"default:mese", 0, 0});
    e->get_meta(far)->set_string("infotext", "kept");
    // At most 50 x 0.1 = 5 seconds, well over the timeout of 2, and the loop ends as soon as the
    // block is gone.
    for (int i = 0; i < 50 && e->map().get_block(bp); ++i) e->step(0.1);
    ASSERT_FALSE(e->map().get_block(bp)) << "a block nobody uses is unloaded";
    // Reading the node brings the block back into memory from the database. A block generated
    // afresh would have neither the mese nor its text.
    EXPECT_EQ(e->get_node(far).name, "default:mese");
    EXPECT_EQ(e->get_meta(far)->get_string("infotext"), "kept");

    // A force-loaded block stays, used or not.
    const BlockPos kept{-20, 0, -20};
    // Loads the block first so that there is something to keep: -320 / 16 = -20. The 5 seconds
    // below pass the timeout of 2.
    e->get_node({-320, 0, -320});
    e->content().abm_runner().set_forceloaded(kept, true);
    for (int i = 0; i < 50; ++i) e->step(0.1);
    EXPECT_TRUE(e->map().get_block(kept));

    // An object goes to sleep with its block and wakes older by the time away.
    const Pos ground{-300, 1, -300};
    ASSERT_TRUE(e->add_item(ground, ItemStack::parse("default:dirt 2")));
    e->step(0.1);
    // Only a tenth of a second has passed since the item was added, far less than the timeout, so
    // the unloading is asked for here rather than waited for.
    e->unload_unused_blocks(true);
    EXPECT_TRUE(e->get_objects_inside_radius(ground, 3).empty());
    // 100 x 0.1 = 10 seconds pass while the item exists only in the database. With the 0.1 it
    // spent awake its age should be just over 10, hence the bounds of 10 and 11 below.
    for (int i = 0; i < 100; ++i) e->step(0.1);
    EXPECT_EQ(e->get_node(ground).name, "air");   // loads the block again
    e->step(0.0);
    auto found = e->get_objects_inside_radius(ground, 3);
    ASSERT_EQ(found.size(), 1u);
    // Looked up by the position the item has now, which need not be the one it was added at.
    auto records = e->objects().stored_objects_in_block(block_of(found[0]->get_pos()));
    ASSERT_EQ(records.size(), 1u);
    const Value data = deserialize(records[0].staticdata);
    EXPECT_EQ(data["itemstring"].as_string(), "default:dirt 2");
    EXPECT_GE(data["age"].as_number(), 10.0);
    EXPECT_LT(data["age"].as_number(), 11.0);
}

TEST_P(EngineRestartTest, AFurnaceMidBurnGoesOnBurningAfterARestart) {
    const Pos at{3, 1, 3};
    std::vector<std::string> before;
    {
        auto e = start();
        ASSERT_TRUE(e->connect_player("alice").player);   // block modifiers run near players
        e->set_node(at, Node{"default:furnace", 0, 0});
        Inventory& inv = e->get_meta(at)->inventory();
        inv.set_stack("fuel", 0, ItemStack::parse("default:coal_lump 5"));
        inv.set_stack("src", 0, ItemStack::parse("default:iron_lump 3"));
        // Four seconds: enough for the furnace to light, and short enough that fuel time is left
        // to be saved, which the next two checks make sure of.
        for (int i = 0; i < 40; ++i) e->step(0.1);
        ASSERT_EQ(e->get_node(at).name, "default:furnace_active");
        ASSERT_GT(e->get_meta(at)->get_float("fuel_time"), 0);
        before = snapshot(*e, at, at);
        e->shutdown();
    }
    auto e = start();
    // Compared before anyone joins and before any step, so the furnace cannot have burned further
    // since the shutdown.
    EXPECT_EQ(snapshot(*e, at, at), before);
    ASSERT_TRUE(e->connect_player("alice").player);
    // 30 more seconds, after which something must lie in the output slot and the furnace must
    // still be lit from its remaining fuel.
    for (int i = 0; i < 300; ++i) e->step(0.1);
    EXPECT_EQ(e->get_node(at).name, "default:furnace_active");
    EXPECT_FALSE(e->get_meta(at)->inventory().get_stack("dst", 0).empty()) << "smelting went on";
}

TEST_P(EngineRestartTest, DeletedBlocksLeaveMemoryAndDatabase) {
    {
        auto e = start();
        e->set_node({3, 3, 3}, Node{"default:mese", 0, 0});
        // x = 40 is in block 2 (32 to 47), outside the deleted area of 0 to 15. It shows that only
        // the named area goes.
        e->set_node({40, 3, 3}, Node{"default:mese", 0, 0});
        // Puts both blocks into the database first. Without this the deletion might only have to
        // drop a block from memory.
        ASSERT_TRUE(e->save_world());
        ASSERT_TRUE(e->delete_area({0, 0, 0}, {15, 15, 15}));
        EXPECT_EQ(e->get_node({3, 3, 3}).name, "air") << "generated afresh";
        e->shutdown();
    }
    auto e = start();
    auto db = e->world_store();
    ASSERT_TRUE(db);
    // Had the database row outlived the deletion, the mese would be back after this restart.
    EXPECT_EQ(e->get_node({3, 3, 3}).name, "air");
    EXPECT_EQ(e->get_node({40, 3, 3}).name, "default:mese");
    e->shutdown();
}

TEST_P(EngineRestartTest, ADamagedBlockIsReportedKeptAsItIsAndStaysNotLoaded) {
    const BlockPos bad{1, 0, 1};
    {
        auto e = start();
        e->set_node({20, 2, 20}, Node{"default:mese", 0, 0});
        e->shutdown();
    }
    std::string damaged;
    {
        // Opened only after the engine has shut down, and closed at the end of this scope before
        // the next one starts, so the change is made to a world at rest.
        auto db = open_database(config());
        ASSERT_TRUE(db) << db.error().message;
        auto blob = db.value()->load_block(bad);
        ASSERT_TRUE(blob && blob.value());
        damaged = *blob.value();
        // Flips some bits of one byte in the middle. The mask is not zero, so the byte is sure to
        // change while the length stays the same.
        damaged[damaged.size() / 2] ^= 0x5a;
        WriteBatch batch;
        batch.blocks.emplace_back(bad, damaged);
        ASSERT_TRUE(db.value()->write(batch));
    }
    {
        auto e = start();
        // The damaged block counts as not loaded: reading gives nothing instead of fresh terrain,
        // and writing is refused. Otherwise the next save would replace the stored bytes.
        EXPECT_FALSE(e->get_node_or_nil({20, 2, 20}));
        EXPECT_FALSE(e->set_node({20, 2, 20}, Node{"default:dirt", 0, 0}));
        EXPECT_TRUE(captured(*e, LogLevel::error, "Map block (1,0,1) is damaged"));
        // One damaged block does not make saving the rest of the world fail.
        EXPECT_TRUE(e->save_world());
        e->shutdown();
    }
    auto db = open_database(config());
    ASSERT_TRUE(db);
    auto blob = db.value()->load_block(bad);
    ASSERT_TRUE(blob && blob.value());
    EXPECT_EQ(*blob.value(), damaged) << "the damaged block is left for the operator";
}

TEST_P(EngineRestartTest, ABlockWhereOnlyRestingItemsAgeIsNotRewrittenAndStillAgesThemRight) {
    auto e = start();
    const Pos ground{40, 1, 40};
    const BlockPos bp = block_of(ground);
    ASSERT_TRUE(e->add_item(ground, ItemStack::parse("default:dirt 3")));
    // Two seconds for the item to come to rest and fall asleep. They also count in the ages
    // expected below.
    for (int i = 0; i < 20; ++i) e->step(0.1);
    auto items = e->get_objects_inside_radius(ground, 2);
    ASSERT_EQ(items.size(), 1u);
    ASSERT_TRUE(items[0]->is_asleep());
    auto db = open_database(config());
    ASSERT_TRUE(db);
    // Forces a save, waits for it and reads the block over a second connection, so the bytes seen
    // are those the database holds and not the engine's own copy. An empty string stands for a
    // block that could not be read.
    auto stored = [&] {
        EXPECT_TRUE(e->world_store()->save_and_wait());
        auto r = db.value()->load_block(bp);
        EXPECT_TRUE(r && r.value());
        return r && r.value() ? *r.value() : std::string();
    };
    // What the stored block says of the item, as it would come back after a
    // crash now: its saved age plus the game time since the block's save.
    auto age_after_crash = [&](const std::string& blob) {
        const auto decoded = decode_block(blob);
        // -1 lies far from the expected ages of 5 and 8, so a block that does not decode, or does
        // not hold exactly one object, fails the check.
        if (!decoded || decoded.value().objects.size() != 1) return -1.0;
        const BlockData& d = decoded.value();
        return deserialize(d.objects[0].staticdata)["age"].as_number() + (e->game_time() - double(d.timestamp));
    };

    const std::string first = stored();
    for (int i = 0; i < 30; ++i) e->step(0.1);
    // The whole stored block is compared byte for byte, timestamp included, so even a rewrite with
    // the same nodes would show if game time had moved on by a second.
    EXPECT_EQ(stored(), first) << "only its age went on: the block is not written again";
    // Ages are read in whole seconds of the block's timestamp.
    EXPECT_NEAR(age_after_crash(first), 5.0, 1.01);

    // Something else in the block changes (too far away to wake the item):
    // the block is written with the item's age as of now.
    e->set_node(Pos{ground.x + 5, ground.y, ground.z + 5}, Node{"default:mese", 0, 0});
    for (int i = 0; i < 30; ++i) e->step(0.1);
    ASSERT_TRUE(items[0]->is_asleep());
    const std::string second = stored();
    EXPECT_NE(second, first);
    // 2 + 3 + 3 = 8 seconds since the item was dropped, now reckoned from the newer record.
    EXPECT_NEAR(age_after_crash(second), 8.0, 1.01);
}

TEST_P(EngineRestartTest, AnObjectMovingInsideItsBlockComesBackWhereItWasAtTheBlocksLastSave) {
    auto e = start();
    const Pos start_at{40.3, 12, 40.3};
    const BlockPos bp = block_of(start_at);
    // An arrow drifting slowly: its saved data (none) stays the same as it
    // moves, unlike a dropped item's, whose age goes on.
    ObjectRef arrow = e->add_entity(start_at, "throwing:arrow_entity");
    ASSERT_TRUE(arrow);
    arrow->set_velocity({1, 0, 0.5});
    // With no acceleration the arrow flies level and does not fall: each call of `drifting` moves
    // it 0.3 in x and 0.15 in z.
    arrow->set_acceleration({0, 0, 0});
    auto db = open_database(config());
    ASSERT_TRUE(db);
    // Where the stored block puts its objects: what a crash now would bring back.
    auto stored = [&](BlockPos b) {
        std::vector<Pos> out;
        EXPECT_TRUE(e->world_store()->save_and_wait());
        auto r = db.value()->load_block(b);
        if (!r || !r.value()) return out;
        const auto decoded = decode_block(*r.value());
        EXPECT_TRUE(decoded);
        if (decoded)
            for (const auto& rec : decoded.value().objects) out.push_back(rec.pos);
        return out;
    };
    // Three steps of 0.1. An `ASSERT` in here leaves only the lambda, not the test.
    auto drifting = [&] {
        const BlockPos before = block_of(arrow->get_pos());
        for (int i = 0; i < 3; ++i) e->step(0.1);
        ASSERT_TRUE(arrow->is_valid());
        ASSERT_EQ(block_of(arrow->get_pos()), before) << "the test keeps it inside its block";
    };
    using Positions = std::vector<Pos>;

    drifting();
    const Pos first = arrow->get_pos();
    EXPECT_EQ(stored(bp), Positions{first}) << "a new object: its block is written";
    drifting();
    ASSERT_NE(arrow->get_pos(), first);
    EXPECT_EQ(stored(bp), Positions{first}) << "it only moved inside its block: the block is not written again";

    // The block is written for another reason: the record is taken afresh.
    e->set_node(Pos{start_at.x + 6, 1, start_at.z + 6}, Node{"default:mese", 0, 0});
    EXPECT_EQ(stored(bp), Positions{arrow->get_pos()});

    // Crossing a block face changes both blocks' objects: both are written.
    const Pos across{48.2, 12, 40.3};
    ASSERT_NE(block_of(across), bp);
    arrow->set_pos(across);
    drifting();
    EXPECT_EQ(stored(bp), Positions{});
    EXPECT_EQ(stored(block_of(across)), Positions{arrow->get_pos()});

    // Shutting down takes every record as of then.
    drifting();
    const Pos at_shutdown = arrow->get_pos();
    e->shutdown();
    // Destroys the old engine first. `e = start()` alone would build and start the new one while
    // the old object still existed.
    e.reset();
    e = start();
    EXPECT_EQ(e->get_node(at_shutdown).name, "air");   // loads its block
    e->step(0.0);                                       // its objects become active at the next step
    // The tiny radius finds the arrow only if it is back at the place it had at shutdown. The step
    // of zero length has not moved it.
    const auto back = e->get_objects_inside_radius(at_shutdown, 0.01);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0]->get_pos(), at_shutdown);
}

TEST_P(EngineRestartTest, ABlockLoadedAgainAndLeftAloneIsNotWrittenBack) {
    auto e = start();
    const Pos far{200, 5, 200};
    const BlockPos bp = block_of(far);
    e->set_node(far, Node{"default:torch", 0, 1});   // a light source, so loading indexes it
    auto db = open_database(config());
    ASSERT_TRUE(db);
    // The timestamp stored with the block serves as the mark of a write: a later write carries a
    // later game time. -1 means that the block is absent or does not decode.
    auto stored_timestamp = [&] {
        EXPECT_TRUE(e->world_store()->save_and_wait());
        auto r = db.value()->load_block(bp);
        if (!r || !r.value()) return std::int64_t{-1};
        auto decoded = decode_block(*r.value());
        return decoded ? decoded.value().timestamp : std::int64_t{-1};
    };
    for (int i = 0; i < 20; ++i) e->step(0.1);
    e->unload_unused_blocks(true);
    ASSERT_FALSE(e->map().get_block(bp));
    const std::int64_t unloaded_at = stored_timestamp();
    ASSERT_GE(unloaded_at, 0);
    // Three seconds go by unloaded and three more loaded, so a needless write would be stamped
    // about 6 seconds later than the first.
    for (int i = 0; i < 30; ++i) e->step(0.1);
    EXPECT_EQ(e->get_node(far).name, "default:torch");   // loads it again
    for (int i = 0; i < 30; ++i) e->step(0.1);
    EXPECT_EQ(stored_timestamp(), unloaded_at) << "nothing changed in the block: it is not written again";
    // The counterpart: a real change must move the timestamp, which shows that the probe above
    // does notice a write.
    e->set_node(far, Node{"air", 0, 0});
    EXPECT_GT(stored_timestamp(), unloaded_at);
}

TEST_P(EngineRestartTest, SavesReachTheDatabaseAtTheInterval) {
    auto e = start({{"server_map_save_interval", "1"}});
    e->set_node({5, 5, 5}, Node{"default:mese", 0, 0});
    auto db = open_database(config());
    ASSERT_TRUE(db);
    // 25 x 0.05 = 1.25 seconds of game time, just past the interval of 1, so a periodic save falls
    // due without one being asked for.
    for (int i = 0; i < 25; ++i) e->step(0.05);
    // Written by the save thread; give it a moment.
    std::optional<std::string> blob;
    for (int i = 0; i < 200 && !blob; ++i) {
        auto r = db.value()->load_block({0, 0, 0});
        if (r && r.value()) {
            auto decoded = decode_block(*r.value());
            // A stored block is not enough; it must hold the mese, or the wait goes on. The
            // polling lasts about 2 seconds at most.
            if (decoded && decoded.value().name_at(node_index(5, 5, 5)) == "default:mese") blob = *r.value();
        }
        if (!blob) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(blob) << "the change was not saved within the interval";
}

// The clock file is written by the save thread once a round is committed,
// so a periodic save costs the step no file write; when it cannot be
// written the log says so and the map is saved all the same.
TEST_P(EngineRestartTest, TheWorldsClockIsWrittenAfterEachSaveAndAFailedWriteIsLogged) {
    auto e = start({{"server_map_save_interval", "1"}});
    const std::filesystem::path meta = std::filesystem::path(dir_.path()) / "env_meta.txt";
    // Removed while the engine runs, so a file found later can only come from a save made after
    // this point.
    std::filesystem::remove(meta);
    for (int i = 0; i < 25; ++i) e->step(0.05);
    std::string text;
    for (int i = 0; i < 200 && text.empty(); ++i) {
        text = test::read_file(meta);
        if (text.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    double game_time = -1;
    // `sscanf` returns the number of values it read, so 1 means the text begins with a readable
    // game time. At least 1 second must have passed for a save to fall due.
    ASSERT_EQ(std::sscanf(text.c_str(), "game_time = %lf", &game_time), 1) << text;
    EXPECT_GE(game_time, 1.0);

    // A directory where the file goes: the rename cannot replace it.
    std::filesystem::remove(meta);
    // The directory is given an entry of its own because a file cannot be renamed over it, whereas
    // the bare file name would simply be free again.
    std::filesystem::create_directories(meta / "in the way");
    e->set_node({6, 5, 5}, Node{"default:mese", 0, 0});
    bool logged = false;
    for (int i = 0; i < 400 && !logged; ++i) {
        e->step(0.05);
        logged = captured(*e, LogLevel::error, "env_meta.txt was not written");
        if (!logged) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(logged);
    // The failed clock write comes after its round was committed, so the map is read once here,
    // without polling.
    auto db = open_database(config());
    ASSERT_TRUE(db);
    auto r = db.value()->load_block({0, 0, 0});
    ASSERT_TRUE(r && r.value());
    auto decoded = decode_block(*r.value());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded.value().name_at(node_index(6, 5, 5)), "default:mese") << "the map was saved all the same";
    std::filesystem::remove_all(meta);
}

// A clock file that does not read starts the clock anew, and the log says
// which part was lost; a whole file is taken up without a word.
TEST_P(EngineRestartTest, AClockFileThatDoesNotReadIsNamedInTheLog) {
    const std::filesystem::path meta = std::filesystem::path(dir_.path()) / "env_meta.txt";
    // What the clock file holds, which of its two values is reported lost, and what the engine
    // starts with. The values are judged separately: a time of day of 7 falls back to 0.5 while
    // the game time of 500 beside it is kept, and the other way round for -3.
    struct Case {
        const char* file;
        bool game_time_lost, time_of_day_lost;
        double game_time, time_of_day;
    } cases[] = {
        {"game_time = 500.000\ntime_of_day = 0.250000\n", false, false, 500, 0.25},
        {"garbage!!\n", true, true, 0, 0.5},
        {"game_time = 500.000\ntime_of_day = 7\n", false, true, 500, 0.5},
        {"game_time = -3\ntime_of_day = 0.250000\n", true, false, 0, 0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The temporary stream is closed at the end of this statement, so the engine finds the
        // whole text. Truncating also replaces whatever the previous case left.
        std::ofstream(meta, std::ios::trunc) << c.file;
        auto e = start();
        // Compared with the flag instead of expected to be true, so a warning about a value that
        // did read fails as well.
        EXPECT_EQ(captured(*e, LogLevel::warning, "env_meta.txt holds no readable \"game_time = N\""), c.game_time_lost);
        EXPECT_EQ(captured(*e, LogLevel::warning, "env_meta.txt holds no readable \"time_of_day = F\""),
                  c.time_of_day_lost);
        EXPECT_DOUBLE_EQ(e->game_time(), c.game_time);
        EXPECT_DOUBLE_EQ(e->get_timeofday(), c.time_of_day);
        e->shutdown();
    }
}

// What a saved player cannot come back with is said, not lost unseen: a
// position outside the map (where no client could make a move) becomes the
// spawn point, and a slot whose text reads as no item is named.
TEST_P(EngineRestartTest, ASavedPlayerOutsideTheMapOrWithAnUnreadableItemIsNamedInTheLog) {
    // The saved position, where the player must stand after joining, and whether the log must say
    // that the two differ. The last case, 1e20, is beyond even a 64-bit integer.
    struct Case {
        Pos saved;
        Pos joins_at;
        bool moved;   // the position warning
    } cases[] = {
        {{12, 3, -4}, {12, 3, -4}, false},
        {{40000, 3, 0}, {0, 1, 0}, true},
        {{0, -32768, 0}, {0, 1, 0}, true},
        {{5, 1e20, 5}, {0, 1, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(tolvane::pos_to_string(c.saved));
        {
            auto db = open_database(config());
            ASSERT_TRUE(db);
            engine::storage::PlayerRecord rec;
            rec.name = "alice";
            rec.pos = c.saved;
            // One good slot, one unreadable and one empty. The slot named in the warning counts
            // from 0, so the unreadable one is main[1]; the good one beside it must come through
            // untouched.
            rec.inventory["main"].items = {"default:stone 5", "@@garbage 1 2 3 4", ""};
            engine::storage::WriteBatch w;
            // Replaces alice's row from the previous case, which ended with her saved by a running
            // engine.
            w.players = {rec};
            ASSERT_TRUE(db.value()->write(w));
        }
        auto e = start({{"accept_empty_account_file", "true"}});   // alice's row alone, as a test writes it
        auto alice = e->connect_player("alice").player;
        ASSERT_TRUE(alice);
        EXPECT_EQ(alice->get_pos(), c.joins_at);
        EXPECT_EQ(captured(*e, LogLevel::warning, "Player alice was saved at " + tolvane::pos_to_string(c.saved) +
                                                      ", outside the map, where no client can move; placed at the "
                                                      "spawn point (0,1,0)"),
                  c.moved);
        EXPECT_TRUE(captured(*e, LogLevel::warning,
                             "Player alice: the slot main[1] held \"@@garbage 1 2 3 4\", which reads as no item"));
        EXPECT_EQ(alice->get_inventory()->get_stack("main", 0).to_string(), "default:stone 5");
        e->shutdown();
    }
}

TEST_P(EngineRestartTest, ConnectedPlayersAreSavedAtTheIntervalAndTheirTravelCounted) {
    auto e = start({{"server_map_save_interval", "0.2"}});
    auto alice = e->connect_player("alice").player;
    ASSERT_TRUE(alice);
    // Lets the engine see the player where she joined, so the move below is measured from there.
    e->step(0.05);
    alice->set_pos({3, 0, 4});
    e->step(0.05);
    // A move of 3 in x and 4 in z: 9 + 16 = 25, whose root is 5.
    EXPECT_DOUBLE_EQ(e->stat_get("player|move|alice"), 5.0);
    // 6 x 0.05 = 0.3 seconds, past the interval of 0.2, with alice connected throughout.
    for (int i = 0; i < 6; ++i) e->step(0.05);
    auto db = open_database(config());
    ASSERT_TRUE(db);
    // Written by the save thread; give it a moment.
    auto rec = db.value()->load_player("alice");
    for (int i = 0; i < 200 && !(rec && rec.value()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        rec = db.value()->load_player("alice");
    }
    ASSERT_TRUE(rec && rec.value()) << "a connected player is saved without leaving";
    EXPECT_EQ(rec.value()->pos, (Pos{3, 0, 4}));
    // The list is saved with an entry for every slot, empty ones included, so its size survives
    // too.
    EXPECT_EQ(rec.value()->inventory.at("main").items.size(), 32u);
}

INSTANTIATE_TEST_SUITE_P(Backends, EngineRestartTest,
                         ::testing::Values(testing::Backend::sqlite, testing::Backend::postgres),
                         testing::backend_label);

TEST(EngineOpenTest, ASecondServerOnTheSameWorldIsRefused) {
    testing::TempDir dir;
    auto first = make_engine(dir.path());
    ASSERT_TRUE(first->start().ok());
    auto second = make_engine(dir.path());
    const tolvane::Result<void> s = second->start();
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().message.find("already in use by another server"), std::string::npos) << s.error().message;
    // The refused start must not have disturbed the first server, which goes on reading and
    // writing its world.
    first->set_node({1, 1, 1}, Node{"default:mese", 0, 0});
    EXPECT_EQ(first->get_node({1, 1, 1}).name, "default:mese");
}

TEST(EngineOpenTest, AnUnopenableDatabaseStopsStartUpWithTheReasonAndNoPassword) {
    testing::TempDir dir;
    {
        std::ofstream conf(dir.path() + "/world.conf");
        // libpq takes a host that begins with a slash as a directory of Unix sockets. This one
        // does not exist, so connecting fails without touching the network.
        conf << "backend = postgresql\npgsql_connection = host=" << dir.path()
             << "/no-server user=castle password=hunter2 connect_timeout=2\n";
    }
    auto e = make_engine(dir.path());
    const tolvane::Result<void> s = e->start();
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().message.find("the world cannot be opened"), std::string::npos) << s.error().message;
    EXPECT_EQ(s.error().message.find("hunter2"), std::string::npos) << s.error().message;
    // The error text is not the only way out for the password, so every captured log line is
    // searched too, whatever its level.
    for (const auto& [level, line] : e->logger().captured()) EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
}

// A server killed while it plays and saves opens again with a whole map.
TEST(EngineCrashTest, KilledWhilePlayingTheWorldReopensWithWholeBlocks) {
    testing::TempDir dir;
    bool saw_a_round = false;
    // Four rounds on the same directory: each child goes on with the world its killed predecessor
    // left, and is given a little longer than the one before.
    for (int kill = 0; kill < 4; ++kill) {
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        // The engine of the previous pass is already gone here, so the child inherits no
        // half-copied threads or open database connections from it.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipe_fds[0]);
            auto e = make_engine(dir.path(), {{"server_map_save_interval", "0.05"}});
            // `_exit` leaves at once, without running the parent's test clean-up in the child. The
            // code 3 shows up in the message below if the server could not start.
            if (!e->start().ok()) _exit(3);
            for (int round = 1;; ++round) {
                // Every round writes the same round number across three blocks.
                for (int x = 0; x < 48; x += 3) {
                    e->set_node({x, 2, 0}, Node{"default:mese", 0, 0});
                    e->get_meta({x, 2, 0})->set_int("round", round);
                }
                e->step(0.05);
                // Ten steps of 0.05 with a save interval of 0.05: by now saves have fallen due,
                // and one byte tells the parent.
                if (round == 10) {
                    const char byte = 1;
                    if (::write(pipe_fds[1], &byte, 1) < 0) {
                        // Nobody listens; play on until killed.
                    }
                }
            }
        }
        ::close(pipe_fds[1]);
        if (kill == 0) {
            // Start-up on a loaded machine can take longer than any fixed
            // wait: the first kill comes only once saves are under way.
            pollfd playing{pipe_fds[0], POLLIN, 0};
            // The parent has closed its own writing end, so a child that dies early ends this wait
            // too. That case is caught below, where the child must have ended by a signal.
            EXPECT_EQ(::poll(&playing, 1, 60000), 1) << "the server did not start playing within a minute";
        }
        // 700, 850, 1000 and 1150 milliseconds, so the kills fall at different points of playing
        // and saving.
        std::this_thread::sleep_for(std::chrono::milliseconds(700 + 150 * kill));
        ::kill(child, SIGKILL);
        ::close(pipe_fds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        // The child never leaves its loop by itself, so anything but death by signal means that
        // the server failed before it was killed.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the server stopped by itself with " << WEXITSTATUS(status);

        auto e = make_engine(dir.path());
        const tolvane::Result<void> s = e->start();
        ASSERT_TRUE(s.ok()) << "after kill " << kill << ": " << s.error().message;
        long long first = -1;
        for (int x = 0; x < 48; x += 3) {
            auto n = e->get_node_or_nil({x, 2, 0});
            // A block that came back damaged would give nothing here, while one never saved is
            // generated and gives air.
            ASSERT_TRUE(n) << "block of x=" << x << " after kill " << kill;
            if (n->name == "air") continue;   // killed before the first save
            const long long round = e->get_meta({x, 2, 0})->get_int("round");
            // The first node found sets the number the rest must have. If x = 0 says 12, then x =
            // 33, two blocks on, must say 12 as well.
            if (first < 0) first = round;
            saw_a_round = true;
            EXPECT_EQ(round, first) << "one save round is all there or not at all (x=" << x << ")";
        }
        e->shutdown();
    }
    // Without this the test would pass if each kill came before the first save and only air was
    // ever found.
    EXPECT_TRUE(saw_a_round) << "no save round was ever committed";
}

}  // namespace
}  // namespace engine::storage

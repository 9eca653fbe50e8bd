// The codec reads client messages as the server always has (the same
// refusals with the same reasons) and writes every message as
// docs/protocol.md says; whatever one side writes, the other reads back.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "protocol/codec.h"

namespace {

using protocol::Fault;
namespace tc = protocol::to_client;
namespace ts = protocol::to_server;

// Each row is decoded alone, and its fault tells how far the text got: not_json when it does not
// parse, not_a_message when it is no object or has no text under "t", unknown_kind when "t" names
// nothing a client may send, and bad_field when the kind is known but a field does not fit.
TEST(CodecTest, ClientMessagesThatDoNotFitAreRefusedWithTheirReasons) {
    struct Case {
        const char* text;
        Fault fault;
        // Compared word for word. In these rows a required field that is missing or of the wrong
        // type gets the reason of its own kind ("move needs pos"), while an optional one of the
        // wrong type mostly gets "Malformed message".
        const char* reason;   // bad_field only
    };
    // A null is not the same as an absent field: "count":null in a drop is refused, though a drop
    // without count is accepted. A non-object where controls or pointed belong counts as absent,
    // but a wrong type inside such an object is a fault, as {"up":1} shows.
    const std::vector<Case> cases = {
        {"{not json", Fault::not_json, ""},
        {"[1,2]", Fault::not_a_message, ""},
        {R"({"t":5})", Fault::not_a_message, ""},
        {R"({"name":"a"})", Fault::not_a_message, ""},
        {R"({"t":"fly"})", Fault::unknown_kind, ""},
        {R"({"t":"object_add"})", Fault::unknown_kind, ""},   // a server message
        {R"({"t":"login","name":"a"})", Fault::bad_field, "login needs name and password"},
        {R"({"t":"login","name":5,"password":""})", Fault::bad_field, "login needs name and password"},
        {R"({"t":"login","name":"a","password":"","version":"1"})", Fault::bad_field, "Malformed message"},
        {R"({"t":"move"})", Fault::bad_field, "move needs pos"},
        {R"({"t":"move","pos":[1,2]})", Fault::bad_field, "move needs pos"},
        {R"({"t":"move","pos":[1,"2",3]})", Fault::bad_field, "move needs pos"},
        {R"({"t":"move","pos":[40000,0,0]})", Fault::bad_field, "move needs pos"},
        {R"({"t":"move","pos":[0,0,0],"pitch":"up"})", Fault::bad_field, "Malformed message"},
        {R"({"t":"move","pos":[0,0,0],"controls":{"up":1}})", Fault::bad_field, "Malformed message"},
        {R"({"t":"move","pos":[0,0,0],"controls":5})", Fault::none, ""},   // not an object: no controls
        {R"({"t":"wield","index":"2"})", Fault::bad_field, "Malformed message"},
        {R"({"t":"dig_start","pos":null})", Fault::bad_field, "dig_start needs pos"},
        {R"({"t":"dig"})", Fault::bad_field, "dig needs pos"},
        {R"({"t":"place","above":[0,0,0]})", Fault::bad_field, "place needs a position"},
        {R"({"t":"place","under":[0,0,0]})", Fault::bad_field, "place needs above"},
        {R"({"t":"punch_node"})", Fault::bad_field, "punch_node needs a position"},
        {R"({"t":"punch_object","id":"x"})", Fault::bad_field, "Malformed message"},
        {R"({"t":"use","pointed":{"type":"node","under":[0,0,0]}})", Fault::bad_field,
         "pointed node needs under and above"},
        {R"({"t":"use","pointed":{"type":7}})", Fault::bad_field, "Malformed message"},
        {R"({"t":"use","pointed":"somewhere"})", Fault::none, ""},   // not an object: pointing at nothing
        {R"({"t":"use"})", Fault::none, ""},
        {R"({"t":"drop","count":null})", Fault::bad_field, "Malformed message"},
        {R"({"t":"inv_move","to":{"loc":"current_player","list":"main","index":0},"count":1})", Fault::bad_field,
         "inv_move needs from and to"},
        {R"({"t":"inv_move","from":{"loc":"","list":"main","index":0},"to":{"loc":5},"count":1})",
         Fault::bad_field, "inv_move needs from and to"},   // the first fault counts
        {R"({"t":"inv_move","from":{"loc":"current_player","list":"main","index":-1},)"
         R"("to":{"loc":"current_player","list":"main","index":0}})",
         Fault::bad_field, "inv_move needs from and to"},
        {R"({"t":"inv_move","from":{"loc":"current_player","list":"main","index":0},)"
         R"("to":{"loc":"current_player","list":"main","index":1}})",
         Fault::none, ""},   // no count: the server refuses moving nothing
        {R"({"t":"chat"})", Fault::bad_field, "chat needs text"},
        {R"({"t":"chat","text":["hi"]})", Fault::bad_field, "chat needs text"},
        {R"({"t":"fields","fields":{}})", Fault::bad_field, "fields needs form and fields"},
        {R"({"t":"fields","form":"f","fields":[]})", Fault::bad_field, "fields needs form and fields"},
        {R"({"t":"fields","form":"f","fields":{"a":"1","b":2}})", Fault::bad_field, "field values are text"},
        {R"({"t":"fields","form":"f","fields":{},"pos":"here"})", Fault::bad_field, "fields pos is not a position"},
        {R"({"t":"respawn","extra":[1,2,3]})", Fault::none, ""},   // unknown fields are ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto d = protocol::decode_to_server(c.text);
        EXPECT_EQ(d.fault, c.fault);
        // For the other faults the row's empty reason is only a filler and is not compared, so
        // whatever the codec puts there cannot fail the test.
        if (c.fault == Fault::bad_field) {
            EXPECT_EQ(d.reason, c.reason);
        }
        // Once "t" names a known kind, the kind and its index must be set even if a field is
        // refused afterwards, so a caller can still tell which message was bad. Nothing is asked
        // of them for the three earlier faults.
        if (c.fault == Fault::bad_field || c.fault == Fault::none) {
            // A failed ASSERT returns from the whole test, so the rows after this one would not
            // run.
            ASSERT_TRUE(d.kind_index.has_value());
            EXPECT_EQ(protocol::to_server_kind(d.kind), d.kind_index);
        }
    }
}

TEST(CodecTest, AbsentFieldsTakeTheDefaultsOfTheProtocol) {
    // This lambda returns a value, so it can only use EXPECT: the ASSERT macros need a function
    // returning void. After a failure the message is still handed back, and the std::get of a
    // caller throws if it holds another kind.
    auto decoded = [](const char* text) {
        auto d = protocol::decode_to_server(text);
        EXPECT_EQ(d.fault, Fault::none) << text << ": " << d.reason;
        return d.message;
    };
    // Only sneak is given, so this one message covers both a missing pitch and a controls object
    // with names left out. The whole numbers 2 and -3 must read as coordinates just as 1.5 does.
    const auto move = std::get<ts::Move>(decoded(R"({"t":"move","pos":[1.5,2,-3],"controls":{"sneak":true}})"));
    EXPECT_EQ(move.pos, (protocol::Position{1.5, 2, -3}));
    EXPECT_EQ(move.pitch, 0);
    EXPECT_TRUE(move.controls.sneak);
    EXPECT_FALSE(move.controls.up);
    // The default is -1 and not 0, because 0 would be an index a client could have meant.
    EXPECT_EQ(std::get<ts::Wield>(decoded(R"({"t":"wield"})")).index, -1);
    // An absent count stays empty instead of becoming a number, so the reader can tell "no count
    // given" from any count. Craft, below, differs: there an absent count is 1.
    EXPECT_EQ(std::get<ts::Drop>(decoded(R"({"t":"drop"})")).count, std::nullopt);
    EXPECT_EQ(std::get<ts::Drop>(decoded(R"({"t":"drop","count":2})")).count, 2);
    EXPECT_EQ(std::get<ts::Craft>(decoded(R"({"t":"craft"})")).count, 1);
    EXPECT_EQ(std::get<ts::PunchObject>(decoded(R"({"t":"punch_object"})")).id, 0u);
    EXPECT_EQ(std::get<ts::Login>(decoded(R"({"t":"login","name":"a","password":"b"})")).version, 0);
    // The id alone does not decide what is pointed at: without a type the object reads as
    // "nothing", even with "id":3 present.
    EXPECT_EQ(std::get<ts::Use>(decoded(R"({"t":"use","pointed":{"id":3}})")).pointed.type, "nothing");
    EXPECT_EQ(std::get<ts::Fields>(decoded(R"({"t":"fields","form":"f","fields":{}})")).pos, std::nullopt);
}

// A move (a client's most frequent message) is read straight from its text
// when it has the plain shape; every other shape must read as the schema
// says all the same: the same values, the same defaults, the same faults.
TEST(CodecTest, AMoveReadsAsTheSchemaSaysWhateverItsShape) {
    // Rows that expect a fault leave the move empty, since it is compared only when the fault is
    // none. Several rows share one expected move, which is how different spellings of the same
    // message are shown to read alike.
    struct Case {
        std::string text;
        Fault fault;
        ts::Move move;   // fault none: what it reads as
    };
    // Expected from three texts: the plain order, the reversed order with an explicit "dig":false,
    // and one full of blanks, tabs and line ends.
    ts::Move walk;
    walk.pos = {1.5, 2, -3};
    walk.pitch = 0.25;
    walk.yaw = -1;
    walk.controls.up = true;
    walk.controls.sneak = true;
    ts::Move at_origin;   // everything else left as it is by default
    // The text is [-0,-0.0,1e-7]. The first has no fraction or exponent, so it is read as an
    // integer and loses its sign, while the second is a floating number and keeps it: x is 0 and y
    // is -0.0.
    ts::Move negative_zero;
    negative_zero.pos = {0, -0.0, 1e-7};
    // 1E2 is 100 and 2.5e-2 is 0.025. A coordinate of -32767 is still a position, and pitch has no
    // such limit, so 1e300 is accepted there.
    ts::Move exponent;
    exponent.pos = {100, 0.025, -32767};
    exponent.pitch = 1e300;
    ts::Move last_pos;   // a name given twice: the last counts
    last_pos.pos = {4, 5, 6};
    ts::Move escaped;   // an escape that spells a known name is that name
    escaped.pos = {7, 8, 9};
    // Shared by two rows, one with an unknown field beside controls and one with an unknown name
    // inside it. Neither may disturb the dig that is set.
    ts::Move only_dig;
    only_dig.controls.dig = true;
    // Two kinds of too large are kept apart. 1e400 overflows a double and makes the text not_json,
    // while 99999999999999999999 is a readable number that is merely no coordinate, which is
    // bad_field. The broken spellings (01, 1., a lone minus, a trailing comma, text after the end)
    // must be refused as not_json, so a quick reader may not be more lenient than the full parser.
    const std::vector<Case> cases = {
        {R"({"t":"move","pos":[1.5,2,-3],"pitch":0.25,"yaw":-1,"controls":{"up":true,"sneak":true}})", Fault::none,
         walk},
        {R"({"controls":{"sneak":true,"up":true,"dig":false},"yaw":-1,"pitch":0.25,"pos":[1.5,2,-3],"t":"move"})",
         Fault::none, walk},
        {" {\n\t\"t\" : \"move\" ,\r\n \"pos\" : [ 1.5 , 2 , -3 ] , \"pitch\":0.25,\"yaw\":-1,"
         "\"controls\" : { \"up\" : true , \"sneak\" : true } } \n",
         Fault::none, walk},
        {R"({"t":"move","pos":[0,0,0]})", Fault::none, at_origin},
        {R"({"t":"move","pos":[0,0,0],"controls":{}})", Fault::none, at_origin},
        {R"({"t":"move","pos":[-0,-0.0,1e-7]})", Fault::none, negative_zero},   // "-0" is the whole number 0
        {R"({"t":"move","pos":[1E2,2.5e-2,-32767],"pitch":1e300})", Fault::none, exponent},
        {R"({"t":"move","pos":[1,2,3],"pos":[4,5,6]})", Fault::none, last_pos},
        {R"({"t":"move","p\u006fs":[7,8,9]})", Fault::none, escaped},
        {R"({"t":"move","pos":[0,0,0],"controls":{"dig":true},"extra":{"a":[1]}})", Fault::none, only_dig},
        {R"({"t":"move","pos":[0,0,0],"controls":{"dig":true,"fly":true}})", Fault::none, only_dig},
        {R"({"t":"move","pos":[0,0,0],"controls":[true]})", Fault::none, at_origin},   // not an object: none
        {R"({"t":"move","pos":[0,0,0],"pitch":1e400})", Fault::not_json, {}},   // no number at all
        {R"({"t":"move","pos":[0,0,0],"yaw":-})", Fault::not_json, {}},
        {R"({"t":"move","pos":[0,0,0],"yaw":01})", Fault::not_json, {}},
        {R"({"t":"move","pos":[0,0,0],"yaw":1.})", Fault::not_json, {}},
        {R"({"t":"move","pos":[0,0,0]} x)", Fault::not_json, {}},
        {R"({"t":"move","pos":[0,0,0],})", Fault::not_json, {}},
        {R"({"t":"move","pos":[0,0,0],"controls":{"up":tru}})", Fault::not_json, {}},
        {R"({"t":"move","pos":[0,0,0],"controls":{"up":null}})", Fault::bad_field, {}},
        {R"({"t":"move","pos":[0,0,32767.5]})", Fault::bad_field, {}},
        {R"({"t":"move","pos":[0,0,99999999999999999999]})", Fault::bad_field, {}},
        {R"({"t":"move","pos":[0,0]})", Fault::bad_field, {}},
        {R"({"t":"move","pos":[0,0,0,0]})", Fault::bad_field, {}},
        {R"({"pos":[0,0,0]})", Fault::not_a_message, {}},
        {R"({"t":"mov","pos":[0,0,0]})", Fault::unknown_kind, {}},
        {R"({"t":"move","t":"chat","pos":[0,0,0]})", Fault::bad_field, {}},   // the last "t" counts: a chat
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto d = protocol::decode_to_server(c.text);
        EXPECT_EQ(d.fault, c.fault) << d.reason;
        // This looks at the expected fault, not the decoded one. If a good row is wrongly refused,
        // the checks below still run, which is why the message is fetched with get_if and tested
        // for null.
        if (c.fault != Fault::none) continue;
        EXPECT_EQ(d.kind, "move");
        EXPECT_EQ(d.kind_index, protocol::to_server_kind("move"));
        const auto* m = std::get_if<ts::Move>(&d.message);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(*m, c.move);
        // -0.0 == 0.0 holds for doubles, so the comparison above cannot see a lost or added sign.
        // In the row [-0,-0.0,1e-7] these two lines are what tells x, which must be positive, from
        // y, which must be negative.
        EXPECT_EQ(std::signbit(m->pos.x), std::signbit(c.move.pos.x));
        EXPECT_EQ(std::signbit(m->pos.y), std::signbit(c.move.pos.y));
    }
    // What the bots and the server's own encoder write reads back exactly.
    for (const double v : {0.1, -123.456789, 1.0 / 3, 5e-324, 32767.0, -32766.999999999996, 1e-12}) {
        ts::Move m;
        // Both signs of each value are used. At v = 32767 the position is {32767, -32767, 4681},
        // so both ends of the allowed range are written and read. At v = 5e-324, the smallest
        // double above zero, v / 7 rounds to 0.
        m.pos = {v, -v, v / 7};
        m.pitch = v;
        // Yaw may leave the range of a coordinate: for v = 32767 it is -98301 and must still be
        // accepted.
        m.yaw = -v * 3;
        m.controls.left = true;
        m.controls.place = true;
        // The wrapping in ToServer picks the encoder for a whole client message, the one that
        // writes "t" as well.
        const std::string text = protocol::encode(protocol::ToServer{m});
        SCOPED_TRACE(text);
        const auto d = protocol::decode_to_server(text);
        ASSERT_EQ(d.fault, Fault::none) << d.reason;
        // Equality is exact, with no tolerance, so the encoder must write enough digits for each
        // double to come back as the same double. A value such as 1.0 / 3 would fail if it were
        // shortened.
        EXPECT_EQ(std::get<ts::Move>(d.message), m);
    }
}

// The texts the server wrote before the codec existed: the wire stays as it was.
TEST(CodecTest, ServerMessagesAreWrittenAsBefore) {
    // The yaw is left unset on purpose: the expected text still holds "yaw":0.0, so a field at its
    // default is written here and not dropped.
    tc::ObjectAdd add;
    add.id = 7;
    add.kind = "player";
    add.name = "alice";
    add.pos = {4, 0, 0.5};
    add.properties = {"cube", {1, 1, 1}, {"a.png"}, {-0.5, -0.5, -0.5, 0.5, 0.5, 0.5}, true, "", "Alice"};
    // Object moves have a text form of their own: "t" comes first and whole coordinates are
    // written bare, 3 where object_add would write 3.0. The empty list is tested too, as it must
    // still give "moves":[].
    tc::ObjectMoves moves{{{5, {3, 0, 0.5}, {0, -1, 0}, 1.25}, {6, {-3, 2, 1}, {0, 0, 0}, 0}}};
    // Apart from object_moves, the keys come out in alphabetical order, so the lists given as
    // main, craft are written craft, main. An empty optional is left out (no "pos" in the first
    // sound), but an empty HUD value is written as null. A value held as a double keeps its ".0"
    // while an integer does not: 7.0 against 2.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {protocol::encode(tc::Error{"Out of reach", "dig"}), R"({"about":"dig","reason":"Out of reach","t":"error"})"},
        {protocol::encode(tc::LoginOk{"alice", 1, {0, 1, 0}, 1}),
         R"({"id":1,"name":"alice","pos":[0.0,1.0,0.0],"t":"login_ok","version":1})"},
        {protocol::encode(tc::HudChange{3, "number", {7.0}}),
         R"({"id":3,"stat":"number","t":"hud_change","value":7.0})"},
        {protocol::encode(tc::HudChange{3, "item", {2}}), R"({"id":3,"stat":"item","t":"hud_change","value":2})"},
        {protocol::encode(tc::HudChange{3, "size", {}}), R"({"id":3,"stat":"size","t":"hud_change","value":null})"},
        {protocol::encode(tc::Sound{4, "fire", 1.0, std::nullopt, false}),
         R"({"gain":1.0,"handle":4,"loop":false,"name":"fire","t":"sound"})"},
        {protocol::encode(tc::Sound{4, "fire", 0.5, protocol::Vec3{1, 0, 0}, true}),
         R"({"gain":0.5,"handle":4,"loop":true,"name":"fire","pos":[1.0,0.0,0.0],"t":"sound"})"},
        {protocol::encode(tc::Block{{1, -1, 2}, {"air", "default:stone"}, {"\x01\x02\x03\x04"}}),
         R"({"data":"AQIDBA==","names":["air","default:stone"],"pos":[1,-1,2],"t":"block"})"},
        {protocol::encode(tc::Inventory{{{"main", {"default:dirt 5", ""}}, {"craft", {}}}, std::nullopt}),
         R"({"lists":{"craft":[],"main":["default:dirt 5",""]},"t":"inventory"})"},
        {protocol::encode(add),
         R"({"id":7,"kind":"player","name":"alice","pos":[4.0,0.0,0.5],"properties":{"collisionbox":)"
         R"([-0.5,-0.5,-0.5,0.5,0.5,0.5],"is_visible":true,"mesh":"","nametag":"Alice","textures":["a.png"],)"
         R"("visual":"cube","visual_size":[1.0,1.0,1.0]},"t":"object_add","yaw":0.0})"},
        {protocol::encode(moves),
         R"({"t":"object_moves","moves":[{"id":5,"pos":[3,0,0.5],"vel":[0,-1,0],"yaw":1.25},)"
         R"({"id":6,"pos":[-3,2,1],"vel":[0,0,0],"yaw":0}]})"},
        {protocol::encode(tc::ObjectMoves{}), R"({"t":"object_moves","moves":[]})"},
    };
    // These are compared as text, not as parsed JSON, so a change in key order, spacing or number
    // format fails even if the meaning is the same.
    for (const auto& [written, before] : cases) EXPECT_EQ(written, before);
}

// The bot reads only the kind of each message as it arrives.
TEST(CodecTest, PeekingFindsTheKindATextClaims) {
    // Only a "t" at the top level of an object counts, so those inside "a" and "b" are passed over
    // to reach "hp". The unfinished chat gives its kind although it would not decode: a kind found
    // here does not promise a well-formed message. Where no text kind is found, the result is
    // empty.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"t":"chat","text":"x"})", "chat"},
        {R"({"about":"dig","reason":"Out of reach","t":"error"})", "error"},
        {R"({"a":{"t":"inner"},"b":[{"t":"listed"}],"t":"hp","hp":3})", "hp"},
        {R"({"t":"chat","text":)", "chat"},   // what follows "t" is not read
        {R"({"t":5})", ""},
        {R"({"t":{"name":"chat"}})", ""},
        {R"({"t":["chat"]})", ""},
        {R"([{"t":"chat"}])", ""},
        {R"({"text":"no kind"})", ""},
        {R"("t")", ""},
        {"{not json", ""},
        {"", ""},
    };
    for (const auto& [text, kind] : cases) EXPECT_EQ(protocol::peek_kind(text), kind) << text;
}

// Encodes each message, decodes the text and compares. The decoder comes as a function pointer of
// the same Variant, so a list of client messages cannot be paired with the decoder of the other
// direction.
template <class Variant>
void expect_read_back(const std::vector<Variant>& messages,
                      protocol::Decoded<Variant> (*decode)(std::string_view)) {
    for (const Variant& m : messages) {
        const std::string text = protocol::encode(m);
        SCOPED_TRACE(text);
        const auto d = decode(text);
        // This returns from the helper only: the remaining messages of the list are skipped, but
        // the calling test goes on to its next list.
        ASSERT_EQ(d.fault, Fault::none) << d.reason;
        EXPECT_EQ(d.kind, protocol::kind_of(m));
        // Ties the quick look to the full decoder: for whatever the encoder writes, both must name
        // the same kind.
        EXPECT_EQ(protocol::peek_kind(text), d.kind);
        EXPECT_TRUE(d.message == m);
    }
}

TEST(CodecTest, WhatOneSideWritesTheOtherReadsBack) {
    tc::ItemDef stone;
    stone.name = "default:stone";
    stone.type = "node";
    stone.description = "Stone";
    stone.tiles = {"default_stone.png"};
    stone.drawtype = "normal";
    stone.groups = {{"cracky", 3}, {"stone", 1}};
    // A door's boxes, turned by facedir, and a wallmounted sign's.
    tc::ItemDef door = stone;
    door.name = "doors:door_wood";
    door.drawtype = "nodebox";
    door.paramtype = "light";
    door.paramtype2 = "facedir";
    // The two boxes of the door cover both ways a node box is filled: here a list with one box and
    // no optional boxes, below an empty list with all three optional ones set. The box spans -0.5
    // to 1.5 in y and -0.5 to -0.375 in z, so it is 2 high and 0.125 thick.
    door.node_box = tc::NodeBox{"fixed", {{-0.5, -0.5, -0.5, 0.5, 1.5, -0.375}}, std::nullopt, std::nullopt, std::nullopt};
    door.selection_box = tc::NodeBox{"wallmounted", {}, protocol::Box{-0.4, 0.45, -0.4, 0.4, 0.5, 0.4},
                                     protocol::Box{-0.4, -0.5, -0.4, 0.4, -0.45, 0.4},
                                     protocol::Box{-0.5, -0.4, -0.4, -0.45, 0.4, 0.4}};
    door.climbable = true;
    tc::ItemDef pick;
    pick.name = "default:pick_steel";
    pick.type = "tool";
    // The times are keyed by text ("1", "2", "3") because the names in a JSON object are strings.
    pick.tool_capabilities = tc::ToolCapabilities{0.9, 1, {{"cracky", {{{"1", 4.0}, {"2", 1.6}, {"3", 0.8}}, 20, 2}}},
                                                  {{"fleshy", 4}}};
    tc::HudDef bar;
    bar.type = "statbar";
    bar.position = {0.5, 0.9};
    bar.offset = {-175, 2};
    bar.size = protocol::Vec2{24, 24};
    bar.text = "hud_heart_fg.png";
    bar.number = 20;
    tc::ObjectAdd add;
    // The largest 32-bit unsigned value, which would not survive a trip through a signed 32-bit
    // integer.
    add.id = 4294967295u;
    add.kind = "__builtin:item";
    // 1e6 would be refused as a coordinate in a client's move, but a server's object position has
    // to carry it.
    add.pos = {1e6, -0.0, 1.0 / 3};
    add.properties.textures = {"x.png", "y.png"};
    // The rows are picked for their edges: an item with nothing set, inventories with and without
    // a location, quotes, a line break and non-ASCII text, and a HUD value of each shape from text
    // to empty. The block bytes are built with an explicit length of 3, since a plain literal
    // would end at its leading zero byte. A new kind of message needs a row here to be covered.
    const std::vector<protocol::ToClient> to_client = {
        tc::LoginOk{"alice", 12, {0.5, 1, -2}, 1},
        tc::LoginFailed{"Wrong password"},
        tc::Disconnect{"Kicked: «flooding»"},
        tc::Error{"Movement refused", "move"},
        tc::ItemDefs{{stone, door, pick, tc::ItemDef{}}},
        tc::Block{{-1, 0, 2047}, {"air"}, {std::string("\0\xff\x10", 3)}},
        tc::Node{{1, 2, 3}, "default:dirt", 15, 255},
        add,
        tc::ObjectMoves{{{1, {0.1, 0.2, 0.3}, {-9.81, 0, 0}, 3.14159}, {2, {}, {}, -1}}},
        tc::ObjectRemove{3},
        tc::Inventory{{{"main", {"default:pick_wood 1 65535", ""}}}, std::nullopt},
        tc::Inventory{{{"main", {"default:cobble 5"}}}, "nodemeta:3,0,-2"},
        tc::Inventory{{{"main", {"default:book 5 0 \"a;b \\\"c\\\"\""}}}, std::nullopt},
        tc::DetachedInventory{"creative", {{"main", {"default:stone", "xpanes:pane", ""}}}},
        tc::InventoryForm{"size[13,7.5]list[detached:creative;main;0.3,0.5;4,6;24]"},
        tc::Hp{20},
        tc::Breath{-1},
        tc::HudAdd{1, bar},
        tc::HudChange{1, "text", {std::string("hud_air_fg.png")}},
        tc::HudChange{1, "position", {protocol::Vec2{0.25, 1}}},
        tc::HudChange{1, "world_pos", {protocol::Vec3{1, 2, 3}}},
        tc::HudChange{1, "direction", {3}},
        tc::HudChange{1, "size", {}},
        tc::HudRemove{1},
        tc::HudFlags{{true, false, true, false, true}},
        tc::HudHotbar{"hud_hotbar.png", ""},
        tc::Form{"nodemeta:3,0,0", "size[8,9]list[current_player;main;0,5;8,4;]"},
        tc::Chat{"<alice> \"quoted\"\nline"},
        tc::Sound{7, "fire_crackle", 0.75, protocol::Vec3{1, 0, 0}, true},
        tc::Sound{8, "click", 1, std::nullopt, false},
        tc::SoundStop{7},
        tc::Time{0.2503},
        tc::PlayerPosition{{0, 1, 0}},
    };
    expect_read_back(to_client, protocol::decode_to_client);

    // Optional parts appear both set and unset: a use on a node, on an object and on nothing, a
    // drop with and without a count, fields with and without a position. The controls of the move
    // are given by place, so reordering those members changes which flags are set without an error
    // from the compiler.
    const std::vector<protocol::ToServer> to_server = {
        ts::Login{"alice", "pw", 1},
        ts::Move{{1.5, -2, 3}, 0.25, 1.5, {true, false, false, true, false, false, true, false, false}},
        ts::Wield{3},
        ts::DigStart{{2, 0, 0}},
        ts::Dig{{2, 0, 0}},
        ts::Place{{3, -1, 0}, {3, 0, 0}},
        ts::PunchNode{{0, -1, 0}},
        ts::PunchObject{12},
        ts::Use{{"node", protocol::Position{1, 2, 3}, protocol::Position{1, 3, 3}, 0}},
        ts::Use{{"object", std::nullopt, std::nullopt, 9}},
        ts::Use{},
        ts::Drop{std::nullopt},
        ts::Drop{2},
        ts::InvMove{{"current_player", "main", 1}, {"nodemeta:3,0,0", "main", 0}, 5},
        ts::Craft{4},
        ts::Chat{"/ping hello"},
        ts::Fields{"sign", {{"text", "hello"}, {"quit", "true"}}, protocol::Position{0, 11, 0}},
        ts::Fields{"sign", {}, std::nullopt},
        ts::Respawn{},
    };
    expect_read_back(to_server, protocol::decode_to_server);
}

}  // namespace

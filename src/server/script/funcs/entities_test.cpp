// The game entity side through the host: entity fields, connect and disconnect, and the basic entity
// methods.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/game/connect.h"
#include "server/game/entity.h"
#include "server/game/testing/players.h"
#include "server/core/ui.h"
#include "server/script/args.h"
#include "server/script/funcs/funcs.h"
#include "server/script/testing/script_runner.h"
#include "testkit/content/registry_filler.h"

namespace server::script {
namespace {

using game::testing::place_entity;
using game::testing::place_player;
using gsc::Value;
using testing::ScriptRunner;

// Small functions that each use one field or method on `self`, so a test can run them on an entity
// of its choice. method picks a builtin without arguments by its name. onDisconnect copies what
// watch has heard so far, which shows whether the event came before the callback.
constexpr std::string_view kScript = R"(
setHealth(v) { self.health = v; return self.health; }
setOrigin(v) { self.origin = v; }
setClassname() { self.classname = "other"; }
readClassname() { return self.classname; }
ownField() { self.mine = 7; return self.mine; }
isBot() { return self.pers["isBot"]; }
persSize() { return self.pers.size; }
watch(event) { self waittill(event, a, b); level.heard = event + " " + a + " " + b; }
onConnect() { level.connected = self getentitynumber(); }
onDisconnect() { level.order = level.heard; }
method(name) {
  if (name == "getorigin") return self getorigin();
  if (name == "delete") return self delete();
  if (name == "solid") return self solid();
  if (name == "notsolid") return self notsolid();
  if (name == "show") return self show();
  if (name == "hide") return self hide();
  if (name == "number") return self getentitynumber();
}
showTo(player) { self showtoplayer(player); }
contents(c) { self setcontents(c); }
alive(e) { return isdefined(e); }
setModel(name) { self setmodel(name); }
setNoModel() { self setmodel(); }
logString(text) { self logstring(text); }
)";

// Runs kScript with its connect and disconnect handlers registered. The tests change the game side
// through ctx() and entity(), and reach the script side through call_on.
struct EntityFixture : ::testing::Test {
  EntityFixture() : run(kScript) {
    run.state.game.callbacks.player_connect = run.function("onConnect");
    run.state.game.callbacks.player_disconnect = run.function("onDisconnect");
  }
  game::GameContext ctx() { return game_context(*run.host, run.vm()); }
  gsc::ObjectHandle object(std::uint16_t n) { return gsc::vm::entity_object(run.vm(), n, 0); }
  Value entity_value(std::uint16_t n) { return game::entity_value(run.vm(), n); }
  // Runs a script function with entity n as `self`. The result is empty when the script fails, and
  // last_error() then has the reason.
  std::optional<Value> call_on(std::uint16_t n, std::string_view function, std::vector<Value> args = {}) {
    return run.call(function, std::move(args), object(n));
  }
  // A field never set reads as "undefined", which lets a test state that an event has not been
  // heard yet.
  std::string level_text(std::string_view name) {
    const auto v = gsc::value::get_field(*run.vm().level, name);
    if (!v) return "undefined";
    return v->kind() == gsc::ValueKind::String ? std::string(v->text().view()) : value_to_text(*v);
  }
  // Errors pile up over a test, so the newest is the one that the last failed call caused.
  std::string last_error() { return run.errors.empty() ? std::string() : run.errors.back(); }
  GameEntity& entity(std::uint16_t n) { return run.server().level.entities[n]; }

  ScriptRunner run;
};

// Names such as health, origin and classname are read from and written to the game entity, each
// with its own rule for what it accepts. Other names are ordinary script fields.
TEST_F(EntityFixture, FieldsAreServedByTheEntity) {
  const std::uint16_t crate = place_entity(run.fixture, {1, 2, 3});
  // The float loses its fraction on the way in, so 3.9 is stored as 3 and the script reads back 3
  // as well.
  EXPECT_EQ(call_on(crate, "setHealth", {Value::make_float(3.9f)})->as_int(), 3);
  EXPECT_EQ(entity(crate).health, 3);
  // A value of the wrong type fails the assignment, and the message names the type given. A struct
  // is called "object" there.
  EXPECT_FALSE(call_on(crate, "setOrigin", {Value::make_int(1)}));
  EXPECT_EQ(last_error(), "type int is not a vector");
  EXPECT_FALSE(call_on(crate, "setOrigin", {gsc::value::new_struct()}));
  EXPECT_EQ(last_error(), "type object is not a vector");
  EXPECT_FALSE(call_on(crate, "setClassname"));
  EXPECT_EQ(last_error(), "field 'classname' is read-only");
  EXPECT_EQ(call_on(crate, "readClassname")->text().view(), "script_model");
  EXPECT_EQ(call_on(crate, "ownField")->as_int(), 7) << "other names stay on the script object";

  // Empties the record of earlier game calls, so the comparison below proves that the assignment
  // links the entity exactly once.
  run.fixture.game->calls.clear();
  ASSERT_TRUE(call_on(crate, "setOrigin", {Value::make_vector(5, 6, 7)}));
  EXPECT_EQ(entity(crate).origin, (Vec3{5, 6, 7}));
  EXPECT_TRUE(entity(crate).teleport_toggle);
  EXPECT_EQ(run.fixture.game->calls, std::vector<std::string>{fmt::format("link {}", crate)});
  EXPECT_EQ(run.fixture.game->linked[crate].origin, (Vec3{5, 6, 7}));
}

// The number passed to connect is where the search for a free slot starts. The bot starting at 3
// gets 3 and the human starting at 0 gets 0. The second bot also starts at 0, finds it taken and
// gets 1.
TEST_F(EntityFixture, ConnectTakesTheFirstFreeSlotFromTheFirstSlot) {
  auto c = ctx();
  const auto bot = client::connect(c, true, "bot0", 3, std::nullopt);
  ASSERT_TRUE(bot.taken);
  EXPECT_EQ(bot.client, 3);
  EXPECT_EQ(entity(3).kind, EntityKind::Player);
  EXPECT_EQ(entity(3).maxs, client::kPlayerMaxs);
  // The high water mark counts slots, so using number 3 takes it to at least 4.
  EXPECT_GE(run.server().level.entity_high_water, 4u);
  // Read before the pending calls run, which shows that connect itself fills pers and does not
  // leave it to the script's callback.
  EXPECT_EQ(call_on(3, "isBot")->as_int(), 1);
  run_pending_calls(*run.host, run.vm());
  EXPECT_EQ(level_text("connected"), "3");

  const auto human = client::connect(c, false, "human", 0, std::nullopt);
  EXPECT_EQ(human.client, 0);
  EXPECT_EQ(call_on(0, "persSize")->as_int(), 0) << "a human's pers is empty";

  Value carried = gsc::value::new_array();
  // One entry under key 0. If isBot were added to a carried array, the size below would be 2.
  gsc::value::array_set(gsc::value::make_unique_array(carried), gsc::ArrayKey::from_int(0), Value::make_int(9));
  const auto kept = client::connect(c, true, "bot1", 0, carried);
  EXPECT_EQ(kept.client, 1);
  EXPECT_EQ(call_on(1, "persSize")->as_int(), 1) << "a carried pers is kept, without isBot";

  // With two client slots, both taken by now, there is no place left and the connect is turned
  // down.
  run.server().level.client_count = 2;
  EXPECT_FALSE(client::connect(c, false, "late", 0, std::nullopt).taken);
}

// Leaving happens in two steps. disconnect notifies the scripts and queues the callback, and
// finish_disconnects later frees the entity, the client and what hung on them.
TEST_F(EntityFixture, DisconnectNotifiesFirstAndFinishesLater) {
  place_player(run.fixture, 2, {});
  place_player(run.fixture, 4, {});
  run.server().level.clients[4].session_state = GameClient::kSpectator;
  run.server().level.clients[4].followed_client = 2;
  // Client 4 follows the leaving player in the archive, two seconds back, while client 5 follows
  // live. Only the live follower is released at the end.
  run.server().level.clients[4].archive_time = 2.0f;
  place_player(run.fixture, 5, {});
  run.server().level.clients[5].followed_client = 2;
  run.server().ui.hud_elems.resize(2);
  HudElem& hud = run.server().ui.hud_elems[1];
  hud.in_use = true;
  hud.scope = 1;
  hud.owner_client = 2;
  // The watcher must be waiting before the player leaves, or it would miss the event.
  call_on(2, "watch", {gsc::value::new_string("menuresponse")});

  auto c = ctx();
  // A client that sends this response itself gets nowhere, so scripts hear it only when the
  // server's own disconnect raises it.
  EXPECT_FALSE(client::menu_response(c, 2, "disconnect", "-1")) << "a forged leave is refused";
  EXPECT_EQ(level_text("heard"), "undefined");
  client::disconnect(c, 2);
  EXPECT_EQ(level_text("heard"), "menuresponse disconnect -1");
  EXPECT_EQ(run.server().level.pending_disconnects, std::vector<std::uint16_t>{2});
  EXPECT_TRUE(entity(2).in_use()) << "the entity stays until the finish";
  run_pending_calls(*run.host, run.vm());
  // onDisconnect stored what had been heard when it ran. Had the callback come first, this would
  // be "undefined".
  EXPECT_EQ(level_text("order"), "menuresponse disconnect -1") << "the notify came before the callback";

  // Frees the slot, the client and the HUD element owned by client 2, and empties the pending
  // list.
  client::finish_disconnects(c);
  EXPECT_FALSE(entity(2).in_use());
  EXPECT_EQ(run.server().level.clients[2].connection_state, GameClient::kFree);
  EXPECT_FALSE(run.server().ui.hud_elems[1].in_use);
  EXPECT_EQ(run.server().level.clients[4].followed_client, 2) << "an archived follower keeps following";
  EXPECT_EQ(run.server().level.clients[5].followed_client, -1);
  EXPECT_TRUE(run.server().level.pending_disconnects.empty());

  // The slot is free already, so a second disconnect queues nothing and cannot be finished twice.
  client::disconnect(c, 2);
  EXPECT_TRUE(run.server().level.pending_disconnects.empty()) << "nobody in game there";
}

// The blocker is an entity of its own, owned by the player and with the player's box, that lives
// for a limited time.
TEST_F(EntityFixture, MantleBlockerCopiesTheShapeAndExpires) {
  place_player(run.fixture, 0, {});
  run.server().level.level_time = 1000;
  auto c = ctx();
  client::place_mantle_blocker(c, 0, {1, 2, 3}, 300);
  // The test has no number for the new entity, so it searches by class name.
  const auto it = std::ranges::find_if(run.server().level.entities,
                                       [](const GameEntity& e) { return e.classname == "player_mantle_block"; });
  ASSERT_NE(it, run.server().level.entities.end());
  EXPECT_EQ(it->contents, client::kMantleBlockerContents);
  EXPECT_EQ(it->owner, 0);
  EXPECT_EQ(it->maxs, client::kPlayerMaxs);
  // The entity expires at 1800: the level time of 1000, the 300 passed in, and 500 more.
  EXPECT_EQ(it->free_time, 1000 + 300 + 500);
}

// Uses three classes, because solid treats them differently: a script model changes, a script
// origin only prints, and info_null is an error.
TEST_F(EntityFixture, BasicMethods) {
  place_player(run.fixture, 0, {});
  place_player(run.fixture, 1, {});
  const std::uint16_t model = place_entity(run.fixture, {4, 5, 6});
  const std::uint16_t origin = place_entity(run.fixture, {}, 0, "script_origin");
  const std::uint16_t other = place_entity(run.fixture, {}, 0, "info_null");

  EXPECT_EQ(call_on(model, "method", {gsc::value::new_string("getorigin")})->as_vector().z, 6.0f);
  EXPECT_EQ(call_on(model, "method", {gsc::value::new_string("number")})->as_int(), model);

  ASSERT_TRUE(call_on(model, "showTo", {entity_value(0)}));
  ASSERT_TRUE(call_on(model, "showTo", {entity_value(1)}));
  // Bit 0 for player 0 and bit 1 for player 1 make 3, so the second call adds to the first.
  EXPECT_EQ(entity(model).show_to_mask, 3u);
  // A script origin is a valid entity but not a player, so it passes the parameter check and is
  // refused after it.
  EXPECT_FALSE(call_on(model, "showTo", {entity_value(origin)}));
  EXPECT_EQ(last_error(), "showToClient error: param must be a client entity");
  call_on(model, "method", {gsc::value::new_string("hide")});
  EXPECT_TRUE(entity(model).hidden);
  // hide drops the two players named above as well as hiding the model.
  EXPECT_EQ(entity(model).show_to_mask, 0u);
  call_on(model, "method", {gsc::value::new_string("show")});
  EXPECT_FALSE(entity(model).hidden);

  call_on(model, "method", {gsc::value::new_string("solid")});
  EXPECT_EQ(entity(model).contents, 0x2080u);
  call_on(model, "method", {gsc::value::new_string("notsolid")});
  EXPECT_EQ(entity(model).contents, 0u);
  call_on(model, "contents", {Value::make_int(17)});
  // Checks the world's linked record and not the entity, which proves that setcontents links again
  // after storing.
  EXPECT_EQ(run.fixture.game->linked[model].contents, 17u);
  EXPECT_TRUE(call_on(origin, "method", {gsc::value::new_string("solid")}));
  // The message is printed with a newline at its end, and the console lines are kept without it.
  EXPECT_EQ(run.console().back(),
            fmt::format("cannot use the solid/notsolid commands on a script_origin entity( number {} )", origin));
  EXPECT_FALSE(call_on(other, "method", {gsc::value::new_string("solid")}));
  EXPECT_EQ(last_error(),
            fmt::format("entity {} is not a script_brushmodel, script_model, script_origin, or light", other));

  EXPECT_FALSE(call_on(0, "method", {gsc::value::new_string("delete")}));
  EXPECT_EQ(last_error(), "Cannot delete a client entity");
  // Taken before the delete, so that the script can be asked about a value it held while the
  // entity was alive.
  const Value held = entity_value(model);
  ASSERT_TRUE(call_on(model, "method", {gsc::value::new_string("delete")}));
  EXPECT_FALSE(entity(model).in_use());
  EXPECT_EQ(run.call("alive", {held})->as_int(), 0);
  // The slot is no longer in use, so self_entity stops the call before any origin is read.
  EXPECT_FALSE(call_on(model, "method", {gsc::value::new_string("getorigin")}));
  EXPECT_EQ(last_error(), "not an entity");
}

// Only body_mp_a is in the registry. Both names must end up on the entity and in the config
// strings, and the unknown one differs only by its console message.
TEST_F(EntityFixture, SetModelStoresAndRegistersTheNameFoundOrNot) {
  testkit::RegistryFiller(run.registry, content::zone_tag::kCommon).model("body_mp_a", {"tag_origin"});
  const std::uint16_t model = place_entity(run.fixture, {});

  ASSERT_TRUE(call_on(model, "setModel", {gsc::value::new_string("body_mp_a")}));
  EXPECT_EQ(entity(model).model, "body_mp_a");
  EXPECT_TRUE(run.console().empty());
  ASSERT_TRUE(call_on(model, "setModel", {gsc::value::new_string("no_model")}));
  EXPECT_EQ(entity(model).model, "no_model");
  EXPECT_EQ(run.console(), std::vector<std::string>{"setmodel: model 'no_model' not found"});
  // The two names take neighbouring config strings in the order they were first set.
  EXPECT_EQ(netsv::config_string(run.server(), 831), "body_mp_a");
  EXPECT_EQ(netsv::config_string(run.server(), 832), "no_model");

  EXPECT_FALSE(call_on(model, "setNoModel"));
  // Messages count parameters from 1, so the missing argument 0 is called parameter 1.
  EXPECT_EQ(last_error(), "parameter 1 does not exist");
  // Nothing is in use at 1021 and the model name is valid, so it is the check on `self` that
  // fails.
  EXPECT_FALSE(call_on(1021, "setModel", {gsc::value::new_string("body_mp_a")}));
  EXPECT_EQ(last_error(), "not an entity");
}

// One logged line can raise more than one counter: the text names a hardpoint, and that hardpoint
// is an airstrike, so both go up by 1.
TEST_F(EntityFixture, TheLogStringMethodCountsAsTheFunctionDoes) {
  const std::uint16_t model = place_entity(run.fixture, {});
  ASSERT_TRUE(call_on(model, "logString", {gsc::value::new_string("hardpoint: airstrike_mp")}));
  EXPECT_EQ(run.server().level.counters.hardpoints, 1);
  EXPECT_EQ(run.server().level.counters.airstrikes, 1);
}

}  // namespace
}  // namespace server::script

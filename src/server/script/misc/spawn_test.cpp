// Entity spawning and lookup builtins, called as the VM calls them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/core/cvar.h"
#include "server/game/testing/players.h"
#include "server/game/turret.h"
#include "server/script/misc/misc.h"
#include "server/script/testing/script_runner.h"
#include "testkit/weapon/weapon_records.h"

namespace server::script {
namespace {

using game::testing::place_entity;
using game::testing::place_player;
using gsc::Value;
using testing::ScriptRunner;
using testing::str;
using testing::num;
using testing::integer;
using testing::vec;

// Drives the spawn and lookup handlers through a script runner and checks the entity slots, script
// fields and error texts they leave. The fixture loads one turret weapon and fills the world's
// slot; players and other entities are placed by the tests that need them. numbers turns a result
// into entity numbers, which entity and field use to look at the level's slot and at the script
// object. Tests of refused calls compare the number of entities in use, so a leftover would show.
// The script function watch serves the test client case, where it records that the begin arrived.
struct SpawnFixture : ::testing::Test {
  SpawnFixture() : run("watch() { self waittill(\"begin\"); level.began = self getentitynumber(); }") {
    game::testing::use_weapons(run.fixture, {testkit::turret("turret_mp")});
    auto& entities = run.server().level.entities;
    // The world has a fixed slot, so the array must reach that far before it can be filled; the
    // slots below it hold default entities.
    entities.resize(kWorldEntity + 1);
    entities[kWorldEntity] = game::new_entity(EntityKind::World, "worldspawn");
  }
  gsc::HostResult call(FunctionHandler handler, std::vector<Value> args) {
    return handler(*run.host, run.vm(), {"function", args});
  }
  std::string error(FunctionHandler handler, std::vector<Value> args) {
    const auto result = call(handler, std::move(args));
    // An unexpected success yields "no error", which then fails the comparison with the expected
    // text.
    return result ? "no error" : result.error();
  }
  // The entity numbers an entity or array result names, in key order.
  static std::vector<std::uint16_t> numbers(const gsc::HostResult& result) {
    std::vector<std::uint16_t> out;
    // A failed call gives an empty list, so tests assert the size before they index it.
    if (!result) return out;
    if (result->kind() == gsc::ValueKind::Object) return {result->object().number};
    if (result->kind() != gsc::ValueKind::Array) return out;
    for (const auto& entry : result->array().items()) out.push_back(entry.value.object().number);
    return out;
  }
  std::size_t entities_in_use() {
    return std::ranges::count_if(run.server().level.entities, [](const GameEntity& e) { return e.in_use(); });
  }
  // Looks the slot up again on each use, because a spawn may grow the array and leave an older
  // reference dangling.
  GameEntity& entity(std::uint16_t n) { return run.server().level.entities[n]; }
  float field(std::uint16_t n, std::string_view name) {
    const auto v = gsc::value::get_field(*gsc::vm::entity_object(run.vm(), n, 0), name);
    // -999 stands for a field that was never set, which keeps it apart from a stored 0.
    return v ? v->as_float() : -999.0f;
  }
  ScriptRunner run;
};

TEST_F(SpawnFixture, ClassnamesDecideTheKind) {
  const auto model = numbers(call(misc::spawn, {str("script_model"), vec(1, 2, 3), integer(4)}));
  ASSERT_EQ(model.size(), 1u);
  EXPECT_EQ(entity(model[0]).kind, EntityKind::General);
  EXPECT_EQ(entity(model[0]).origin, (Vec3{1, 2, 3}));
  EXPECT_EQ(entity(model[0]).spawnflags, 4);
  const auto item = numbers(call(misc::spawn, {str("weapon_m16_mp"), vec(0, 0, 0)}));
  ASSERT_EQ(item.size(), 1u);
  EXPECT_EQ(entity(item[0]).kind, EntityKind::Item);
  // Counted after the two good spawns, so the check at the end covers just the four refused ones.
  const std::size_t before = entities_in_use();
  EXPECT_EQ(error(misc::spawn, {str("script_brushmodel"), vec(0, 0, 0)}),
            "script_brushmodel cannot be spawned dynamically");
  // Classnames are matched with their case, unlike the keys of a lookup.
  EXPECT_EQ(error(misc::spawn, {str("Script_Model"), vec(0, 0, 0)}), "Script_Model cannot be spawned dynamically");
  EXPECT_EQ(error(misc::spawn, {str("script_model"), integer(0)}), "type int is not a vector");
  // The flags are fine and the size is not; the error must come before an entity is created.
  EXPECT_EQ(error(misc::spawn, {str("trigger_radius"), vec(0, 0, 0), integer(0), str("wide")}),
            "type string is not a float");
  EXPECT_EQ(entities_in_use(), before);
}

TEST_F(SpawnFixture, RadiusTriggersTakeTheirSize) {
  const auto sized = numbers(call(misc::spawn, {str("trigger_radius"), vec(0, 0, 0), integer(0), num(128), num(64)}));
  ASSERT_EQ(sized.size(), 1u);
  EXPECT_EQ(entity(sized[0]).kind, EntityKind::Trigger);
  // The radius spreads to both sides in x and y, and the height goes up from the origin: 128 and
  // 64 give -128 to 128 across and 0 to 64 in z.
  EXPECT_EQ(entity(sized[0]).mins, (Vec3{-128, -128, 0}));
  EXPECT_EQ(entity(sized[0]).maxs, (Vec3{128, 128, 64}));
  EXPECT_EQ(field(sized[0], "radius"), 128.0f);
  EXPECT_EQ(field(sized[0], "height"), 64.0f);

  const auto radius_only = numbers(call(misc::spawn, {str("trigger_radius"), vec(0, 0, 0), integer(0), num(32)}));
  ASSERT_EQ(radius_only.size(), 1u);
  EXPECT_EQ(field(radius_only[0], "radius"), 32.0f);
  EXPECT_EQ(field(radius_only[0], "height"), -999.0f);
  // One size is not enough for a shape, so the box stays empty although the radius field was
  // stored.
  EXPECT_EQ(entity(radius_only[0]).maxs, (Vec3{0, 0, 0}));

  const float inf = std::numeric_limits<float>::infinity();
  // Neither a negative nor an infinite size spans anything, so the box collapses to a point, while
  // the fields below still hold what the script passed.
  const auto bad = numbers(call(misc::spawn, {str("trigger_radius"), vec(0, 0, 0), integer(0), num(-5), num(inf)}));
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_EQ(entity(bad[0]).mins, (Vec3{0, 0, 0}));
  EXPECT_EQ(entity(bad[0]).maxs, (Vec3{0, 0, 0}));
  EXPECT_EQ(field(bad[0], "radius"), -5.0f);
  EXPECT_EQ(field(bad[0], "height"), inf);
}

TEST_F(SpawnFixture, LookupsByKey) {
  place_player(run.fixture, 0, {});
  const std::uint16_t foo = place_entity(run.fixture, {});
  entity(foo).targetname = "foo";
  const std::uint16_t other = place_entity(run.fixture, {}, 100, "script_origin");
  entity(other).target = "foo";

  // The key may be written in any case; the next check shows that the value may not.
  EXPECT_EQ(numbers(call(misc::getent, {str("foo"), str("TARGETNAME")})), std::vector<std::uint16_t>{foo});
  EXPECT_EQ(call(misc::getent, {str("Foo"), str("targetname")})->kind(), gsc::ValueKind::Undefined);
  // The fixture does have a world entity, so this proves that the lookup skips it.
  EXPECT_EQ(call(misc::getent, {str("worldspawn"), str("classname")})->kind(), gsc::ValueKind::Undefined);
  EXPECT_EQ(call(misc::getent, {str("foo"), str("model")})->kind(), gsc::ValueKind::Undefined);
  EXPECT_EQ(numbers(call(misc::getentarray, {str("foo"), str("model")})).size(), 0u);
  // numbers is empty for undefined too, so the kind has to be checked to show that an array came
  // back.
  EXPECT_EQ(call(misc::getentarray, {str("foo"), str("model")})->kind(), gsc::ValueKind::Array);
  EXPECT_EQ(numbers(call(misc::getent, {str("foo"), str("target")})), std::vector<std::uint16_t>{other});
  // The message counts parameters from 1, so the missing key is parameter 2.
  EXPECT_EQ(error(misc::getentarray, {str("foo")}), "parameter 2 does not exist");

  // From here two entities share the targetname: getent refuses, and getentarray lists both in
  // slot order.
  entity(other).targetname = "foo";
  EXPECT_EQ(error(misc::getent, {str("foo"), str("targetname")}), "getent used with more than one entity");
  EXPECT_EQ(numbers(call(misc::getentarray, {str("foo"), str("targetname")})), (std::vector<std::uint16_t>{foo, other}));
  // Called without arguments, the listing does include the player in slot 0 and the world.
  EXPECT_EQ(numbers(call(misc::getentarray, {})), (std::vector<std::uint16_t>{0, foo, other, kWorldEntity}));
}

TEST_F(SpawnFixture, PlanesBelongToAPlayer) {
  place_player(run.fixture, 1, {});
  const std::uint16_t crate = place_entity(run.fixture, {});
  // The crate is an entity in use, so it is refused for its kind and not for an empty slot.
  EXPECT_EQ(error(misc::spawnplane, {game::entity_value(run.vm(), crate), str("script_model"), vec(0, 0, 0)}),
            "Owner entity is not a player");
  // script_origin is fine for spawn, but a plane has to be a script_model.
  EXPECT_EQ(error(misc::spawnplane, {game::entity_value(run.vm(), 1), str("script_origin"), vec(0, 0, 0)}),
            "spawnPlane only spawns a script_model");
  const auto plane = numbers(call(misc::spawnplane, {game::entity_value(run.vm(), 1), str("script_model"), vec(5, 6, 7)}));
  ASSERT_EQ(plane.size(), 1u);
  EXPECT_EQ(entity(plane[0]).spawn_owner, 1);
  EXPECT_EQ(entity(plane[0]).owner, std::nullopt) << "traces through the plane do not pass its player";
  EXPECT_EQ(entity(plane[0]).origin, (Vec3{5, 6, 7}));
}

TEST_F(SpawnFixture, TurretsAreLimitedAndMustBePrecached) {
  // While precaching is open the weapon need not be listed, so the loop can reach the limit
  // without registering it.
  run.server().level.precache_open = 1;
  for (int i = 0; i < 32; ++i) {
    ASSERT_TRUE(call(misc::spawnturret, {str("misc_turret"), vec(0, 0, 0), str("turret_mp")}).has_value());
  }
  const std::size_t full = entities_in_use();
  // The 33rd turret is refused by the count, and the number of entities shows that nothing was
  // placed for it.
  EXPECT_EQ(error(misc::spawnturret, {str("misc_turret"), vec(0, 0, 0), str("turret_mp")}),
            "spawn_turret: max number of turrets (32) exceeded");
  EXPECT_EQ(entities_in_use(), full);
}

TEST_F(SpawnFixture, AFailedTurretLeavesNoEntity) {
  const std::size_t before = entities_in_use();
  run.server().level.precache_open = 1;
  // An open precache does not excuse an unknown weapon; the spawn hook still rejects it.
  EXPECT_EQ(error(misc::spawnturret, {str("misc_turret"), vec(0, 0, 0), str("unknown_mp")}),
            "bad weaponinfo 'unknown_mp' specified for turret");
  run.server().level.precache_open = 0;
  // Here the hook accepts the weapon and the precache check fails afterwards, so the entity
  // already exists and has to be freed.
  EXPECT_EQ(error(misc::spawnturret, {str("misc_turret"), vec(0, 0, 0), str("turret_mp")}),
            "turret 'turret_mp' not precached");
  EXPECT_EQ(entities_in_use(), before);
  // Registered in upper case and found in lower case: the precache lookup ignores case.
  precache::find_or_add(run.server().level.precached_items, "TURRET_MP");
  // The classname plays no part in whether a turret can be spawned.
  const auto turret = numbers(call(misc::spawnturret, {str("any_class"), vec(0, 0, 0), str("turret_mp")}));
  ASSERT_EQ(turret.size(), 1u);
  EXPECT_EQ(entities_in_use(), before + 1);
  ASSERT_NE(entity(turret[0]).turret, nullptr);
  EXPECT_EQ(run.server().weapons.def(entity(turret[0]).turret->weapon).name, "turret_mp");
  // "none" is rejected with the same error as an unknown weapon name.
  EXPECT_EQ(error(misc::spawnturret, {str("misc_turret"), vec(0, 0, 0), str("none")}),
            "bad weaponinfo 'none' specified for turret");
}

TEST_F(SpawnFixture, TestClientsTakeUnreservedSlots) {
  // Two slots are reserved for private clients, so the bot must land in slot 2 or later.
  cvar::set(run.server().cvars, "sv_privateClients", "2");
  // The bot's name is built from this counter, so bot0 is expected below.
  run.server().bot_names = 0;
  const auto bot = call(misc::addtestclient, {integer(99)});  // extra arguments are ignored
  ASSERT_EQ(numbers(bot).size(), 1u);
  const std::uint16_t slot = numbers(bot)[0];
  EXPECT_GE(slot, 2);
  EXPECT_EQ(run.server().level.clients[slot].name, "bot0");
  EXPECT_EQ(run.server().bot_names, 1u);
  // The begin comes with the next pending run, once the script could wait for it.
  run.call("watch", {}, gsc::vm::entity_object(run.vm(), slot, 0));
  // watch is already waiting when the queued begin runs; it then stores the entity number in
  // level.began.
  run_pending_calls(*run.host, run.vm());
  EXPECT_EQ(gsc::value::get_field(*run.vm().level, "began")->as_int(), slot);
  EXPECT_EQ(run.server().level.clients[slot].connection_state, GameClient::kInGame);

  for (auto& client : run.server().level.clients) {
    // With every free client marked as connecting, no slot is left for another bot.
    if (client.connection_state == GameClient::kFree) client.connection_state = GameClient::kConnecting;
  }
  EXPECT_EQ(call(misc::addtestclient, {})->kind(), gsc::ValueKind::Undefined);
  // The failed attempt used up no name.
  EXPECT_EQ(run.server().bot_names, 1u);
  // The first bot left the list when its begin ran, and the failed call added nothing.
  EXPECT_TRUE(run.state.clients_to_begin.empty());
}

}  // namespace
}  // namespace server::script

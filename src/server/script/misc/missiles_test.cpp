// Attractor and missile builtins called as the VM calls them: the slot table, the error texts (kept byte
// for byte), guidance targets, detonation with and without a player, grenade touches and stable missiles.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/game/players_for_tests.h"
#include "server/missile/missile.h"
#include "server/script/misc/misc.h"
#include "server/script/script_runner_for_tests.h"
#include "testkit/weapon/weapon_records.h"

namespace server::script {
namespace {

using game::testing::place_player;
using gsc::Value;
using testing::integer;
using testing::num;
using testing::ScriptRunner;
using testing::vec;

struct MissileBuiltins : ::testing::Test {
  MissileBuiltins() : run("main() {}") {
    place_player(run.fixture, 0, {.team = GameClient::kTeamAllies});
    game::testing::use_weapons(run.fixture, {testkit::grenade(), testkit::rocket()});
  }
  std::string function(FunctionHandler handler, std::vector<Value> args) {
    const auto result = handler(*run.host, run.vm(), {"function", args});
    if (!result) return result.error();
    return result->kind() == gsc::ValueKind::Int ? std::to_string(result->as_int()) : "ok";
  }
  std::string method(MethodHandler handler, std::uint16_t self, std::vector<Value> args) {
    const auto result = handler(*run.host, run.vm(), self, 0, {"method", args});
    return result ? "ok" : result.error();
  }
  Value entity(std::uint16_t n) { return game::entity_value(run.vm(), n); }
  std::uint16_t spawn(std::string_view classname) {
    const auto n = game::spawn_entity(run.server().level, game::new_entity(EntityKind::General, classname));
    EXPECT_TRUE(n.has_value());
    return n.value_or(0);
  }
  std::uint16_t missile(std::uint16_t weapon) {
    game::GameContext ctx = game_context(*run.host, run.vm());
    const auto& table = run.server().weapons;
    const auto n = weapon == 1 ? missile::launch_grenade(ctx, table, {.client = 0, .weapon = 1, .fuse_ms = 10000})
                               : missile::launch_rocket(ctx, table, {.owner = 0, .weapon = weapon, .direction = {1, 0, 0}});
    EXPECT_TRUE(n.has_value());
    return n.value_or(0);
  }
  ScriptRunner run;
};

TEST_F(MissileBuiltins, TheTableHolds32AndReusesTheLowestFreeSlot) {
  const std::uint16_t flare = spawn("script_model");
  for (int slot = 0; slot < 32; ++slot) {
    const bool bound = slot % 2 == 0;
    EXPECT_EQ(function(bound ? misc::missile_createattractorent : misc::missile_createrepulsororigin,
                       {bound ? entity(flare) : vec(1, 2, 3), num(100), num(500)}),
              std::to_string(slot));
  }
  EXPECT_EQ(function(misc::missile_createrepulsorent, {entity(flare), num(1), num(1)}),
            "Ran out of attractor/repulsors.  Max allowed: 32");
  EXPECT_EQ(function(misc::missile_deleteattractor, {integer(5)}), "ok");
  EXPECT_EQ(function(misc::missile_createattractororigin, {vec(0, 0, 0), num(-5), num(10)}), "5");
  const AttractorSlot& five = run.server().level.attractors[5];
  EXPECT_EQ(five.tag, 0);
  EXPECT_TRUE(five.attracts);
  EXPECT_EQ(five.strength, -5.0f);
  EXPECT_NE(run.server().level.entities[flare].flags & missile::kAttractorFlag, 0u);
  EXPECT_EQ(run.server().level.attractors[1].tag, 0);
  EXPECT_FALSE(run.server().level.attractors[1].attracts);
}

TEST_F(MissileBuiltins, AttractorArgumentsAreChecked) {
  struct Case {
    FunctionHandler handler;
    std::vector<Value> args;
    std::string text;
  };
  const Case cases[] = {
      {misc::missile_createattractororigin, {vec(0, 0, 0), num(1), num(0)}, "parameter 3: maxDist must be greater than zero"},
      {misc::missile_createattractororigin, {vec(0, 0, 0), num(1), num(-2)}, "parameter 3: maxDist must be greater than zero"},
      {misc::missile_createattractorent, {vec(0, 0, 0), num(1), num(5)}, "type vector is not an entity"},
      {misc::missile_createrepulsororigin, {vec(0, 0, 0), integer(1)}, "parameter 3 does not exist"},
      {misc::missile_deleteattractor, {integer(32)}, "parameter 1: Invalid attractor or repulsor"},
      {misc::missile_deleteattractor, {integer(-1)}, "parameter 1: Invalid attractor or repulsor"},
      {misc::missile_deleteattractor, {integer(31)}, "ok"},  // free already: still fine
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(function(c.handler, c.args), c.text);
  }
  for (const AttractorSlot& slot : run.server().level.attractors) EXPECT_EQ(slot.tag, 2) << "nothing was taken";
}

TEST_F(MissileBuiltins, MissileTargetsAreForRockets) {
  const std::uint16_t target = spawn("script_model");
  const std::uint16_t rocket = missile(2);
  const std::uint16_t grenade = missile(1);
  EXPECT_EQ(method(misc::missile_settarget, rocket, {entity(target), vec(0, 0, 64)}), "ok");
  const MissileRecord& r = *run.server().level.entities[rocket].missile;
  EXPECT_EQ(r.guidance_target, target);
  EXPECT_EQ(r.guidance_offset, (Vec3{0, 0, 64}));
  EXPECT_EQ(method(misc::missile_settarget, rocket, {Value()}), "ok");
  EXPECT_FALSE(r.guidance_target);
  EXPECT_EQ(r.guidance_offset, (Vec3{}));
  EXPECT_EQ(method(misc::missile_settarget, grenade, {Value()}), fmt::format("Entity {} is not a rocket\n", grenade));
  EXPECT_EQ(method(misc::missile_settarget, 900, {Value()}), "not an entity");
}

TEST_F(MissileBuiltins, DetonateCreditsAPlayerOrTheWorld) {
  const std::uint16_t rocket = missile(2);
  EXPECT_EQ(method(misc::detonate, rocket, {}), "entity is not a grenade");
  const std::uint16_t box = spawn("script_model");
  struct Case {
    std::vector<Value> args;
    std::string text;
    std::optional<std::uint16_t> owner;  // none: exploded
  };
  const std::uint16_t first = missile(1);
  EXPECT_EQ(method(misc::detonate, first, {entity(box)}), "parameter 1: Entity is not a player");
  EXPECT_EQ(run.server().level.entities[first].missile->owner, 0) << "nothing changed";
  EXPECT_EQ(method(misc::detonate, first, {}), "ok");
  EXPECT_FALSE(run.server().level.entities[first].in_use());

  // The explosion credits the owner given: watched through the missile's record before it goes.
  run.state.pending_calls.push_back({.arguments = {}, .self = std::nullopt, .function = run.function("main")});
  const std::uint16_t second = missile(1);
  std::weak_ptr<MissileRecord> record = run.server().level.entities[second].missile;
  const std::shared_ptr<MissileRecord> held = record.lock();
  EXPECT_EQ(method(misc::detonate, second, {Value()}), "ok");
  EXPECT_EQ(held->owner, kWorldEntity);
  EXPECT_EQ(run.state.entities_to_free, std::vector<std::uint16_t>{second});
}

TEST_F(MissileBuiltins, GrenadeTouchesAndStableMissilesSetFlags) {
  const std::uint16_t trigger = spawn("trigger_damage");
  const std::uint16_t other = spawn("trigger_multiple");
  const std::uint32_t& flags = run.server().level.entities[trigger].flags;
  EXPECT_EQ(method(misc::enablegrenadetouchdamage, trigger, {}), "ok");
  EXPECT_EQ(flags, missile::kGrenadeTouchFlag);
  EXPECT_EQ(method(misc::disablegrenadetouchdamage, trigger, {}), "ok");
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(method(misc::enablegrenadetouchdamage, other, {}), "Currently on supported on damage triggers");
  EXPECT_EQ(method(misc::setstablemissile, other, {integer(7)}), "ok");
  EXPECT_EQ(run.server().level.entities[other].flags, missile::kStableMissileFlag);
  EXPECT_EQ(method(misc::setstablemissile, other, {integer(0)}), "ok");
  EXPECT_EQ(run.server().level.entities[other].flags, 0u);
  EXPECT_EQ(method(misc::setstablemissile, other, {num(1)}), "type float is not an int");
}

}  // namespace
}  // namespace server::script

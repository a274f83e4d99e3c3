// The helicopter and vehicle methods, called as the VM calls them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/script/misc/misc.h"
#include "server/script/vehicle/vehicle.h"
#include "server/game/vehicle/testing/helicopter.h"

namespace server::script::vehicle {
namespace {

using game::testing::HelicopterBench;
using gsc::Value;
using testing::integer;
using testing::num;
using testing::str;
using testing::vec;

// Googletest builds a new fixture for each test, so each starts with its own helicopter and none
// of the settings of the test before.
struct MethodBench : ::testing::Test {
  MethodBench() : bench(kScript) { heli = bench.spawn(); }

  // Calls a handler directly, with kind 0 for a plain entity as self. The argument vector is this
  // function's own copy and lives until the handler has returned.
  gsc::HostResult call(MethodHandler handler, std::uint16_t self, std::vector<Value> args) {
    return handler(*bench.run.host, bench.run.vm(), self, 0, {"method", args});
  }
  // Gives a success a text of its own, so a call that should have failed shows up as a readable
  // mismatch instead of reading the error of a good result.
  std::string error(MethodHandler handler, std::uint16_t self, std::vector<Value> args) {
    const auto result = call(handler, self, std::move(args));
    return result ? "no error" : result.error();
  }
  Value entity(std::uint16_t n) { return game::entity_value(bench.run.vm(), n); }
  // Asks the bench again on each use, so the tests see what the last call stored. It needs a
  // helicopter that still has its state, so it is no use after freehelicopter.
  VehicleState& s() { return bench.state(heli); }

  // A thread that sleeps until "goal" and then sets a goal from inside the wake-up; level.regoaled
  // shows that it got past that call.
  static constexpr std::string_view kScript = R"(
regoal() { self waittill("goal"); self setvehgoalpos((0, 0, 300), 1); level.regoaled = 1; }
)";

  HelicopterBench bench;
  std::uint16_t heli = 0;
};

TEST_F(MethodBench, SetSpeedStoresUnitsAndGuardsTheAccelerations) {
  // The new helicopter has no positive acceleration and none is given, so the call fails after
  // storing the speed: 60 times 17.6 is 1056, and both rates fall back to one mile per hour, 17.6.
  EXPECT_EQ(error(setspeed, heli, {num(60)}), "Acceleration/deceleration must be > 0");
  EXPECT_FLOAT_EQ(s().speed, 1056.0f) << "the speed stays set";
  EXPECT_FLOAT_EQ(s().accel, 17.6f);
  EXPECT_FLOAT_EQ(s().decel, 17.6f);

  // 30 mph is 528, below the new speed of 1056, so it is not cut; the deceleration is half of it,
  // 264.
  ASSERT_TRUE(call(setspeed, heli, {num(60), num(30)}));
  EXPECT_FLOAT_EQ(s().speed, 1056.0f);
  EXPECT_FLOAT_EQ(s().accel, 528.0f);
  EXPECT_FLOAT_EQ(s().decel, 264.0f);

  // 100 mph would be 1760, but the helicopter is slower than the new 176, so the acceleration is
  // cut to 176 and the default deceleration follows as 88.
  ASSERT_TRUE(call(setspeed, heli, {num(10), num(100)}));
  EXPECT_FLOAT_EQ(s().accel, 176.0f) << "speeding up takes no acceleration beyond the new speed";
  EXPECT_FLOAT_EQ(s().decel, 88.0f);

  // Now faster than the 176 asked for, so the cut does not apply. The deceleration is 88 again,
  // but this time from the given 5 mph, which also shows that integers are taken as floats.
  s().current_speed = 500.0f;
  ASSERT_TRUE(call(setspeed, heli, {num(10), num(100), integer(5)}));
  EXPECT_FLOAT_EQ(s().accel, 1760.0f) << "slowing down keeps it";
  EXPECT_FLOAT_EQ(s().decel, 88.0f);

  // The second argument is unreadable too, so this text proves that the sign of the speed is
  // checked first.
  EXPECT_EQ(error(setspeed, heli, {num(-1), str("x")}), "Cannot set negative speed on vehicle");
  EXPECT_EQ(error(setspeed, heli, {num(10), str("x")}), "type string is not a float");
}

TEST_F(MethodBench, GoalsNeedSpeedsFirst) {
  // No setspeed has run yet, so the goal is refused and the flight mode must still be Idle.
  EXPECT_EQ(error(setvehgoalpos, heli, {vec(100, 0, 300), integer(1)}),
            "Speed and acceleration must not be zero before setting goal pos");
  EXPECT_EQ(s().flight_mode, FlightMode::Idle);
  ASSERT_TRUE(call(setspeed, heli, {num(60), num(30)}));
  ASSERT_TRUE(call(setvehgoalpos, heli, {vec(100, 0, 300), integer(1)}));
  EXPECT_EQ(s().goal_position, (Vec3{100, 0, 300}));
  EXPECT_TRUE(s().stop_at_goal);
  EXPECT_EQ(s().flight_mode, FlightMode::ToGoal);
  // Leaving the flag out has to turn stopping off again, not keep the true from the call before.
  ASSERT_TRUE(call(setvehgoalpos, heli, {vec(1, 2, 3)}));
  EXPECT_FALSE(s().stop_at_goal);

  // Written by hand because no think step runs here and setspeed changes only the target. 176
  // divided by 17.6 is the 10 expected below.
  s().current_speed = 176.0f;
  EXPECT_FLOAT_EQ(call(getspeedmph, heli, {})->as_float(), 10.0f);
  EXPECT_FLOAT_EQ(call(getspeed, heli, {})->as_float(), 176.0f);
  // 5 mph is stored as an acceleration of 88; the negative call after it must be refused.
  ASSERT_TRUE(call(resumespeed, heli, {num(5)}));
  EXPECT_FLOAT_EQ(s().accel, 88.0f);
  EXPECT_EQ(error(resumespeed, heli, {num(-5)}), "Cannot set negative acceleration on vehicle");
}

TEST_F(MethodBench, YawHoverAndTiltSettings) {
  // With two arguments the yaw deceleration copies the acceleration, and the overshoot keeps the
  // value the helicopter was spawned with.
  ASSERT_TRUE(call(setyawspeed, heli, {num(90), num(45)}));
  EXPECT_EQ(s().yaw_decel, 45.0f);
  EXPECT_FLOAT_EQ(s().overshoot, 0.1f) << "kept when not given";
  EXPECT_EQ(error(setyawspeed, heli, {num(90), num(45), num(45), num(1.5f)}), "Overshoot must be in 0 to 1 range");
  EXPECT_EQ(error(setyawspeed, heli, {num(-1), num(45)}), "Cannot set negative yaw speed on vehicle");
  EXPECT_EQ(error(setyawspeed, heli, {num(1), num(-45)}), "Cannot set negative yaw acceleration on vehicle");
  // The deceleration has no sign check, so -2 is expected back unchanged, while speed,
  // acceleration and overshoot all lie in their allowed ranges.
  ASSERT_TRUE(call(setyawspeed, heli, {num(30), num(10), num(-2), num(0.5f)}));
  EXPECT_EQ((std::array{s().yaw_speed, s().yaw_accel, s().yaw_decel, s().overshoot}), (std::array{30.0f, 10.0f, -2.0f, 0.5f}));

  // Each call has one negative value, so each of the two checks is reached on its own.
  EXPECT_EQ(error(setmaxpitchroll, heli, {num(-1), num(5)}), "Cannot set negative max pitch");
  EXPECT_EQ(error(setmaxpitchroll, heli, {num(1), num(-5)}), "Cannot set negative max roll");
  ASSERT_TRUE(call(setmaxpitchroll, heli, {num(10), num(20)}));
  EXPECT_EQ(s().max_roll, 20.0f);

  // Only the radius is given, so 14.08 and 8.8 are the values the helicopter came with. The next
  // call replaces all three and shows that they are stored without scaling.
  ASSERT_TRUE(call(sethoverparams, heli, {num(50)}));
  EXPECT_EQ((std::array{s().hover_radius, s().hover_speed, s().hover_accel}), (std::array{50.0f, 14.08f, 8.8f}));
  ASSERT_TRUE(call(sethoverparams, heli, {num(0), num(2), num(-3)}));
  EXPECT_EQ((std::array{s().hover_radius, s().hover_speed, s().hover_accel}), (std::array{0.0f, 2.0f, -3.0f}));
  ASSERT_TRUE(call(setairresistance, heli, {num(0)}));
  EXPECT_EQ(s().air_resistance, 0.0f);
  ASSERT_TRUE(call(setturningability, heli, {num(0.25f)}));
  EXPECT_EQ(s().turning_ability, 0.25f);
  // An integer argument is accepted where a float is read, and the distance is not scaled.
  ASSERT_TRUE(call(setneargoalnotifydist, heli, {integer(500)}));
  EXPECT_EQ(s().near_goal_notify_distance, 500.0f);

  // Different values for the two yaws, so a setter that wrote the other one's field would be
  // noticed.
  ASSERT_TRUE(call(setgoalyaw, heli, {num(45)}));
  ASSERT_TRUE(call(settargetyaw, heli, {num(30)}));
  EXPECT_EQ(s().goal_yaw, 45.0f);
  EXPECT_EQ(s().target_yaw, 30.0f);
  ASSERT_TRUE(call(cleargoalyaw, heli, {}));
  ASSERT_TRUE(call(cleartargetyaw, heli, {}));
  // True only if both optionals are empty.
  EXPECT_FALSE(s().goal_yaw || s().target_yaw);
}

TEST_F(MethodBench, TargetsTeamsWeaponsAndStages) {
  const std::uint16_t crate = game::testing::place_entity(bench.run.fixture, {400, 0, 0});
  // The offset belongs to the entity target and must be stored with it, not as a point of its own.
  ASSERT_TRUE(call(setturrettargetent, heli, {entity(crate), vec(1, 2, 3)}));
  EXPECT_EQ(s().turret_target, (TurretTarget{TurretEntityTarget{.entity = crate, .offset = {1, 2, 3}}}));
  ASSERT_TRUE(call(setturrettargetent, heli, {Value()}));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(s().turret_target)) << "undefined clears";
  // A point replaces whatever kind of target was there, and the clear after it has something to
  // remove.
  ASSERT_TRUE(call(setturrettargetvec, heli, {vec(5, 6, 7)}));
  EXPECT_EQ(s().turret_target, (TurretTarget{Vec3{5, 6, 7}}));
  ASSERT_TRUE(call(clearturrettarget, heli, {}));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(s().turret_target));

  ASSERT_TRUE(call(setlookatent, heli, {entity(crate)}));
  EXPECT_EQ(s().look_at_entity, crate);
  // Two ways to the same text: a value that is no entity, and an entity object whose number is not
  // in use.
  EXPECT_EQ(error(setlookatent, heli, {integer(3)}), "Invalid entity");
  EXPECT_EQ(error(setlookatent, heli, {entity(900)}), "Invalid entity");
  ASSERT_TRUE(call(clearlookatent, heli, {}));
  EXPECT_FALSE(s().look_at_entity);

  // Mixed case on purpose, since the method folds the name before comparing. Ending with "none"
  // shows that a set team can be taken back to 0.
  for (const auto& [name, team] : {std::pair{"AXIS", 1}, std::pair{"Allies", 2}, std::pair{"none", 0}}) {
    ASSERT_TRUE(call(setvehicleteam, heli, {str(name)})) << name;
    EXPECT_EQ(s().team, team);
  }
  EXPECT_EQ(error(setvehicleteam, heli, {str("spectator")}),
            "setVehicleTeam: invalid team used must be 'axis', 'allies', or 'none'\n");

  // The name is in capitals while the expected index is looked up from the bench's own constant,
  // so both must lead to the same table entry.
  ASSERT_TRUE(call(setvehweapon, heli, {str("HIND_FFAR_MP")}));
  EXPECT_EQ(s().weapon, sim::weapon::weapon_table::weapon_index(bench.run.server().weapons, game::testing::kRocket));
  ASSERT_TRUE(call(setvehweapon, heli, {str("none")}));
  EXPECT_EQ(s().weapon, 0);

  // A lambda, so the counter is read afresh at each check.
  const auto crashes = [&] { return bench.level().counters.heli_crashes; };
  // 5 is held at 3, which gives the next call a nonzero stage to fall from; that fall to 0 is the
  // one crash counted.
  ASSERT_TRUE(call(setdamagestage, heli, {integer(5)}));
  EXPECT_EQ(s().damage_stage, 3);
  ASSERT_TRUE(call(setdamagestage, heli, {integer(0)}));
  EXPECT_EQ(crashes(), 1u);
  // The stage is already 0, so going lower counts no second crash, and the negative number is
  // stored as 0.
  ASSERT_TRUE(call(setdamagestage, heli, {integer(-2)}));
  EXPECT_EQ(crashes(), 1u) << "already down";
  EXPECT_EQ(s().damage_stage, 0);

  // Done last, because the steering methods refuse the helicopter from here on.
  bench.level().entities[heli].health = 0;
  EXPECT_EQ(error(setturrettargetvec, heli, {vec(0, 0, 0)}), "Vehicle must have health to control the turret");
  // An undefined target would only clear, yet it is refused too: this method checks health before
  // it looks at its arguments.
  EXPECT_EQ(error(setturrettargetent, heli, {Value()}), "Vehicle must have health to control the turret");
  EXPECT_EQ(error(setlookatent, heli, {entity(crate)}), "Vehicle must have health to control");
}

TEST_F(MethodBench, FireWeaponReturnsTheRocket) {
  // A second helicopter of a type that fires rockets; the fixture's own one fires bullets, so the
  // test covers both kinds of result.
  const std::uint16_t hind = bench.spawn(game::testing::kRocketVehicle);
  const std::uint16_t crate = game::testing::place_entity(bench.run.fixture, {800, 0, 280});
  const auto rocket = call(fireweapon, hind, {str("tag_flash"), entity(crate), vec(0, 0, 5)});
  ASSERT_TRUE(rocket) << rocket.error();
  // Asserted rather than expected, because the next line reads the value as an object.
  ASSERT_EQ(rocket->kind(), gsc::ValueKind::Object);
  EXPECT_EQ(bench.level().entities[rocket->object().number].classname, "rocket");
  const auto bullets = call(fireweapon, heli, {});
  ASSERT_TRUE(bullets) << bullets.error();
  // Bullets leave no entity behind, so the script gets undefined.
  EXPECT_TRUE(bullets->is_undefined());
  // The argument itself is a good string; the refusal comes from the firing code, whose text the
  // method passes on. The integer after it fails earlier, while the argument is read.
  EXPECT_EQ(error(fireweapon, heli, {str("tag_rotor")}), "vehicle has no tag 'tag_rotor'");
  EXPECT_EQ(error(fireweapon, heli, {integer(1)}), "type int is not a string");
}

TEST_F(MethodBench, OnlyHelicoptersAnswer) {
  // Two kinds of wrong self: a live entity without vehicle state, and a number that has been
  // freed.
  const std::uint16_t crate = game::testing::place_entity(bench.run.fixture, {400, 0, 0});
  const std::uint16_t gone = game::testing::place_entity(bench.run.fixture, {0, 400, 0});
  game::free_entity(bench.level(), *bench.run.fixture.game, gone);
  // One row for each method. The arguments are valid ones, so that the checks made before the
  // vehicle lookup pass and the text compared is the one about self.
  struct Case {
    std::string_view name;
    MethodHandler handler;
    std::vector<Value> args;
    // Methods that check health first see a freed entity as one without health, so their rows
    // replace this text.
    std::string_view freed = "not an entity";
  };
  const Case cases[] = {
      {"freehelicopter", freehelicopter, {}},
      {"setspeed", setspeed, {num(10)}},
      {"getspeed", getspeed, {}},
      {"getspeedmph", getspeedmph, {}},
      {"resumespeed", resumespeed, {num(1)}},
      {"setyawspeed", setyawspeed, {num(1), num(1)}},
      {"setmaxpitchroll", setmaxpitchroll, {num(1), num(1)}},
      {"setturningability", setturningability, {num(1)}},
      {"setairresistance", setairresistance, {num(1)}},
      {"sethoverparams", sethoverparams, {num(1)}},
      {"setneargoalnotifydist", setneargoalnotifydist, {num(1)}},
      {"setvehgoalpos", setvehgoalpos, {vec(0, 0, 0)}},
      {"setgoalyaw", setgoalyaw, {num(1)}},
      {"cleargoalyaw", cleargoalyaw, {}},
      {"settargetyaw", settargetyaw, {num(1)}},
      {"cleartargetyaw", cleartargetyaw, {}},
      {"setlookatent", setlookatent, {entity(heli)}, "Vehicle must have health to control"},
      {"clearlookatent", clearlookatent, {}},
      {"setvehweapon", setvehweapon, {str("none")}},
      {"fireweapon", fireweapon, {}},
      {"setturrettargetvec", setturrettargetvec, {vec(0, 0, 0)}, "Vehicle must have health to control the turret"},
      {"setturrettargetent", setturrettargetent, {Value()}, "Vehicle must have health to control the turret"},
      {"clearturrettarget", clearturrettarget, {}},
      {"setvehicleteam", setvehicleteam, {str("axis")}},
      {"setdamagestage", setdamagestage, {integer(1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The crate has health, so even the steering methods get past their health check and reach the
    // vehicle check.
    EXPECT_EQ(error(c.handler, crate, c.args), "entity is not a helicopter");
    EXPECT_EQ(error(c.handler, gone, c.args), c.freed);
  }

  // Comes after the loop, as it takes the vehicle state away. The failing getspeed shows that the
  // entity is now treated like the crate.
  ASSERT_TRUE(call(freehelicopter, heli, {}));
  EXPECT_TRUE(bench.level().entities[heli].in_use()) << "the entity stays, a plain one";
  EXPECT_FALSE(bench.level().entities[heli].is_helicopter);
  EXPECT_EQ(error(getspeed, heli, {}), "entity is not a helicopter");
}

TEST_F(MethodBench, AScriptWokenByGoalFindsTheHelicopter) {
  ASSERT_TRUE(call(setspeed, heli, {num(60), num(30)}));
  ASSERT_TRUE(call(setvehgoalpos, heli, {vec(0, 0, 300), integer(1)}));  // where it is: at once
  // The thread has to be waiting before the think step below, or the "goal" raised there would
  // pass it by.
  bench.run.call("regoal", {}, gsc::vm::entity_object(bench.run.vm(), heli, 0));
  ASSERT_TRUE(call(sethoverparams, heli, {num(30)}));
  bench.think(heli);
  // The message reads the first error only when the check fails, and then the list is not empty.
  EXPECT_TRUE(bench.run.errors.empty()) << bench.run.errors.front();
  EXPECT_EQ(gsc::value::get_field(*bench.run.vm().level, "regoaled")->as_int(), 1);
  // Arrival handling that wrote its own mode after waking the script would overwrite the goal the
  // script had just set, and this would fail.
  EXPECT_EQ(s().flight_mode, FlightMode::ToGoal) << "the woken script's goal stands";
}

TEST_F(MethodBench, SpawnHelicopterBuiltin) {
  // The spawn call is a plain function without self, so the fixture's call helper does not fit it.
  const auto spawn = [&](std::vector<Value> args) {
    return misc::spawnhelicopter(*bench.run.host, bench.run.vm(), {"spawnhelicopter", args});
  };
  const std::uint16_t crate = game::testing::place_entity(bench.run.fixture, {400, 0, 0});
  // The vehicle name here is a good one, so the error must come from the owner, a live entity that
  // is no player.
  const auto not_player = spawn({entity(crate), vec(0, 0, 0), vec(0, 0, 0), str("cobra_mp"), str("m")});
  ASSERT_FALSE(not_player);
  EXPECT_EQ(not_player.error(), "Owner entity is not a player");
  // Entity 0 is accepted as the owner, which leaves the unknown vehicle name as the cause of the
  // error.
  const auto unknown = spawn({entity(0), vec(0, 0, 0), vec(0, 0, 0), str("nope_mp"), str("m")});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Can't find info for script vehicle [nope_mp]");
  const auto made = spawn({entity(0), vec(1, 2, 3), vec(0, 45, 0), str("cobra_mp"), str(game::testing::kHeliModel)});
  ASSERT_TRUE(made) << made.error();
  // A reference into the level's list, reached through the object the builtin returned, so the
  // checks below look at the entity the script would get.
  const GameEntity& e = bench.level().entities[made->object().number];
  EXPECT_EQ(e.classname, "script_vehicle");
  EXPECT_EQ(e.health, 99999);
  EXPECT_EQ(e.contents, 0x2080u);
  EXPECT_EQ(e.maxs, (Vec3{50, 50, 50}));
  EXPECT_EQ(e.origin, (Vec3{1, 2, 3}));
  EXPECT_TRUE(e.vehicle);
}

}  // namespace
}  // namespace server::script::vehicle

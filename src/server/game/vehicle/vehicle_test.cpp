/*
 * Drives the helicopter rules through a bench that spawns vehicles on a scripted level, runs their
 * thinks and logs the notifies a test asks to watch. The spawn tests check the entity and its
 * vehicle record, and the think tests follow flight and turret over 50 ms steps. The fire tests
 * shoot from a model tag and read the outcome from entities, counters and recorded events. Many
 * tests write straight into the vehicle record to set up a state, then let one think or shot act
 * on it, so a log is taken before each step whose notifies matter.
 */
#include "server/game/vehicle/vehicle.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "server/game/missile/missile.h"
#include "server/game/tempev/testing/recorder.h"
#include "server/game/vehicle/testing/helicopter.h"

namespace server::game {
namespace {

using testing::HelicopterBench;

// A point straight ahead of the barrel at rest, turned by `yaw` degrees about it.
Vec3 ahead_of_barrel(float yaw, float range = 300.0f) {
  // Degrees to radians. Yaw 0 lies along +x and positive yaw turns toward +y, so 90 gives a point
  // `range` units to the +y side. The height is the barrel's own, which keeps the pitch to the
  // point at 0. It fits only a helicopter at kSpawnPoint with zero angles.
  const float r = yaw * 0.017453292f;
  return {testing::kSpawnPoint[0] + testing::kBarrelOffset[0] + range * std::cos(r),
          testing::kSpawnPoint[1] + range * std::sin(r), testing::kSpawnPoint[2] + testing::kBarrelOffset[2]};
}

// The expected health, contents and think delay are written as plain numbers rather than through
// the header's constants, so changing a constant fails here too.
TEST(HelicopterSpawn, BuildsTheVehicleEntity) {
  HelicopterBench bench;
  const std::uint16_t n = bench.spawn(testing::kGunVehicle, testing::kHeliModel, {10, 20, 300}, {0, 90, 0});
  const GameEntity& e = bench.level().entities[n];
  EXPECT_EQ(e.classname, "script_vehicle");
  EXPECT_EQ(e.kind, EntityKind::General);
  EXPECT_EQ(e.model, testing::kHeliModel);
  EXPECT_EQ(e.origin, (Vec3{10, 20, 300}));
  EXPECT_EQ(e.angles, (Vec3{0, 90, 0}));
  EXPECT_EQ(e.health, 99999);
  EXPECT_EQ(e.takes_damage, 1);
  EXPECT_EQ(e.contents, 0x2080u);
  EXPECT_EQ(e.mins, (Vec3{-50, -50, -50}));
  EXPECT_EQ(e.maxs, (Vec3{50, 50, 50}));
  EXPECT_TRUE(e.is_helicopter);
  EXPECT_TRUE(bench.run.testing_game().linked.contains(n));
  const VehicleState& s = bench.state(n);
  EXPECT_EQ(s.def->name, testing::kGunVehicle);
  // At 17.6 units per second to the mile per hour, 176 is an acceleration of 10 miles per hour
  // each second.
  EXPECT_EQ(s.def->accel, 176.0f);
  EXPECT_EQ(s.weapon, sim::weapon::weapon_table::weapon_index(bench.run.server().weapons, testing::kGun));
  // The comparison above would also hold if both sides were 0, the index the fire refuses as an
  // invalid weapon.
  EXPECT_NE(s.weapon, 0);
  EXPECT_EQ(s.owner, 0);
  EXPECT_EQ(s.angles, (Vec3{0, 90, 0}));
  // The first think is due one interval after the spawn, so a think in the spawning frame does
  // nothing.
  EXPECT_EQ(s.next_think, bench.level().level_time + 50);
  EXPECT_EQ(s.vehicle_type, 3);
  EXPECT_EQ(s.damage_stage, 3);
  EXPECT_FALSE(s.pitch_unclamped || s.yaw_unclamped);
}

// Each refusal must come before an entity is taken; the high-water mark is the witness.
TEST(HelicopterSpawn, RefusalsChangeNothing) {
  HelicopterBench bench;
  const std::uint16_t crate = testing::place_entity(bench.run.fixture, {0, 0, 0});
  // A proper header with a negative rate: -1 becomes -17.6 units, which parses but fails the test
  // for an acceleration above 0.
  bench.run.fixture.content->zone_files["vehicles/broken_mp"] = "VEHICLEFILE\\accel\\-1";
  struct Case {
    std::uint16_t owner;
    std::string_view vehicle;
    std::string error;
  };
  // The crate is in use without being a player, and slot 5 is a player's slot without one. The
  // last two cases name owner 0, a valid player, so only the definition can refuse them.
  const Case cases[] = {
      {crate, testing::kGunVehicle, "Owner entity is not a player"},
      {5, testing::kGunVehicle, "Owner entity is not a player"},  // a free player slot
      {0, "nope_mp", "Can't find info for script vehicle [nope_mp]"},
      {0, "broken_mp", "vehicles/broken_mp: no acceleration"},
  };
  // Read after the crate is placed, since the crate takes an entity of its own.
  const std::uint64_t before = bench.level().entity_high_water;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const auto n = spawn_helicopter(bench.run.server(), {.owner = c.owner, .vehicle = c.vehicle, .model = testing::kHeliModel});
    ASSERT_FALSE(n.has_value());
    EXPECT_EQ(n.error(), c.error);
  }
  EXPECT_EQ(bench.level().entity_high_water, before);

  // Reversed arcs spawn, their axes unclamped.
  const std::uint16_t bent = bench.spawn(testing::kReversedVehicle);
  // Reversed arcs leave no range to hold the turret in, so the spawn accepts them and marks both
  // axes free instead of refusing the definition.
  EXPECT_TRUE(bench.state(bent).pitch_unclamped);
  EXPECT_TRUE(bench.state(bent).yaw_unclamped);
}

// The origins and angles use fractions such as 0.25 and 0.75 that a float holds exactly, so their
// shortest form is predictable.
TEST(HelicopterStatus, OneRowPerLiveHelicopterFromTheFirstNumber) {
  HelicopterBench bench;
  const std::uint16_t moving = bench.spawn(testing::kGunVehicle, testing::kHeliModel, {1.5f, -2, 300}, {0, 90.25f, 0});
  const std::uint16_t hovering = bench.spawn(testing::kGunVehicle, testing::kHeliModel, {0, 0, 500});
  const std::uint16_t stopped = bench.spawn(testing::kGunVehicle, testing::kHeliModel, {-8, 8, 1000.75f});
  VehicleState& m = bench.state(moving);
  // 176 / 17.6 prints as 10.0 mph. The row takes its speed from this field; the velocity is left
  // alone here.
  m.current_speed = 176.0f;
  m.flight_mode = FlightMode::ToGoal;
  m.damage_stage = 2;
  bench.state(hovering).flight_mode = FlightMode::Hover;
  bench.state(hovering).current_speed = 17.6f * 12;
  const auto& entities = bench.level().entities;
  // The third helicopter is untouched since its spawn, so its row shows the starting state: no
  // speed, stage 3 and Stop.
  EXPECT_EQ(netsv::devheli_rows(entities, 0),
            (std::vector<std::string>{
                fmt::format("heli {}: origin 1.5 -2 300, 10.0 mph, angles 0 90.25 0, stage 2, Move\n", moving),
                fmt::format("heli {}: origin 0 0 500, 12.0 mph, angles 0 0 0, stage 3, Hover\n", hovering),
                fmt::format("heli {}: origin -8 8 1000.75, 0.0 mph, angles 0 0 0, stage 3, Stop\n", stopped)}));
  // Slots before the first number and helicopters no longer in use are passed over.
  bench.level().entities[hovering].state = GameEntity::kFree;
  // The moving one is skipped by its number and the hovering one by its free state, which leaves
  // one row.
  EXPECT_EQ(netsv::devheli_rows(entities, static_cast<std::uint16_t>(moving + 1)),
            (std::vector<std::string>{fmt::format("heli {}: origin -8 8 1000.75, 0.0 mph, angles 0 0 0, stage 3, Stop\n", stopped)}));
  EXPECT_TRUE(netsv::devheli_rows({}, 0).empty());
}

TEST(HelicopterThink, ThinksEveryFiftyMillisecondsAndFlies) {
  HelicopterBench bench;
  const std::uint16_t n = bench.spawn();
  VehicleState& s = bench.state(n);
  testing::set_course(s, {500, 0, 300}, 880.0f, 176.0f, 88.0f, false);
  auto c = bench.ctx();
  // Level time has not moved since the spawn, so the think is still 50 ms away and the course just
  // set must have no effect yet.
  vehicle_think(c, n);  // before its first think time
  EXPECT_EQ(bench.level().entities[n].origin, testing::kSpawnPoint);
  bench.think(n);
  const GameEntity& e = bench.level().entities[n];
  EXPECT_GT(e.origin[0], testing::kSpawnPoint[0]);
  EXPECT_EQ(e.angles, s.angles);
  // The think must link the entity again after moving it, or the game would keep the link made at
  // the old origin.
  EXPECT_EQ(bench.run.testing_game().linked.at(n).origin, e.origin);
  EXPECT_EQ(s.next_think, bench.level().level_time + 50);
}

// A step whose result is not finite is dropped whole: the entity keeps its last good origin and
// angles, and the record notes that it has warned.
TEST(HelicopterThink, NeverWritesANonFinitePlace) {
  HelicopterBench bench;
  const std::uint16_t n = bench.spawn();
  VehicleState& s = bench.state(n);
  testing::set_course(s, {500, 300, 300}, 880.0f, 176.0f, 176.0f, false);
  // Five thinks of real flight first, so that the place held later is one reached in flight.
  bench.think(n, 5);
  const Vec3 origin = bench.level().entities[n].origin;
  const Vec3 angles = bench.level().entities[n].angles;
  // NaN spreads through arithmetic and never equals itself, so the comparisons below would fail if
  // it reached the entity.
  s.velocity[0] = std::numeric_limits<float>::quiet_NaN();  // a state the step cannot fly with
  bench.think(n, 3);
  EXPECT_EQ(bench.level().entities[n].origin, origin);
  EXPECT_EQ(bench.level().entities[n].angles, angles);
  EXPECT_TRUE(s.warned_non_finite);
  s.velocity = {};
  bench.think(n);
  EXPECT_NE(bench.level().entities[n].origin, origin) << "flies on once it can";
}

// The turret's aim and its sight are reported separately, each by its own notify in every think.
TEST(HelicopterThink, SettlesOnTargetWithSightOrWithout) {
  HelicopterBench bench;
  const std::uint16_t heli = bench.spawn();
  const std::uint16_t seen = testing::place_entity(bench.run.fixture, ahead_of_barrel(0.0f));
  // On the same line as the first entity but 800 units out instead of 300, so both need the same
  // aim and differ only in sight.
  const std::uint16_t hidden = testing::place_entity(bench.run.fixture, ahead_of_barrel(0.0f, 800.0f));
  bench.watch(heli, {"turret_on_target", "turret_not_on_target", "turret_no_vis", "turret_on_vistarget",
                     "turret_rotate_stopped"});
  struct Case {
    TurretTarget target;
    std::string log;
  };
  // The bare point gets turret_no_vis although an entity at that very spot is seen: only an entity
  // target can count as visible. The last case aims 2 units higher at 300 units, about 0.4
  // degrees, which is on target from the first think and raises no stop.
  const Case cases[] = {
      {TurretEntityTarget{.entity = seen, .offset = {}}, "turret_on_target turret_on_vistarget "},
      {TurretEntityTarget{.entity = hidden, .offset = {}}, "turret_on_target turret_no_vis "},  // behind the wall
      {ahead_of_barrel(0.0f), "turret_on_target turret_no_vis "},                               // a point
      {TurretEntityTarget{.entity = seen, .offset = {0, 0, 2}}, "turret_on_target turret_on_vistarget "},
  };
  for (const Case& c : cases) {
    bench.state(heli).turret_target = c.target;
    bench.take_log();
    // The second think shows that the notifies repeat while the turret rests on its target, not
    // just on arrival.
    for (int think = 0; think < 2; ++think) {
      SCOPED_TRACE(c.log);
      bench.think(heli);
      EXPECT_EQ(bench.take_log(), c.log) << "every think";
    }
  }
  // A dead vehicle or a missing target entity aims at nothing.
  bench.state(heli).turret_target = TurretEntityTarget{.entity = 900, .offset = {}};
  bench.think(heli);
  EXPECT_EQ(bench.take_log(), "");
  // A target that gave notifies above, so the silence that follows can come only from the lost
  // health.
  bench.state(heli).turret_target = ahead_of_barrel(0.0f);
  bench.level().entities[heli].health = 0;
  bench.think(heli);
  EXPECT_EQ(bench.take_log(), "");
}

// At 90 degrees per second a 50 ms think turns the barrel 4.5 degrees, so 45 degrees take ten
// thinks.
TEST(HelicopterThink, TurnsAtItsRateAndReportsTheStop) {
  HelicopterBench bench;
  const std::uint16_t heli = bench.spawn();
  bench.watch(heli, {"turret_on_target", "turret_not_on_target", "turret_rotate_stopped"});
  VehicleState& s = bench.state(heli);
  s.turret_target = ahead_of_barrel(45.0f);
  std::vector<std::string> logs;
  for (int think = 1; think <= 13; ++think) {
    bench.think(heli);
    logs.push_back(bench.take_log());
    if (think <= 10) {
      EXPECT_NEAR(s.turret_yaw, 4.5f * static_cast<float>(think), 1e-3f) << think;
    }
  }
  EXPECT_NEAR(s.turret_pitch, 0.0f, 1e-3f);
  // The tenth think brings the yaw to 45 and still reports turret_not_on_target; the report
  // changes one think later. `logs` counts from 0, so logs[10] belongs to think 11.
  for (int think = 1; think <= 10; ++think) EXPECT_EQ(logs[think - 1], "turret_not_on_target ") << think;
  EXPECT_EQ(logs[10], "turret_on_target ");
  // The stop is raised once, in the first think after the turret is on target, and ahead of that
  // think's aim notify. Scripts that wait for it depend on its not repeating.
  EXPECT_EQ(logs[11], "turret_rotate_stopped turret_on_target ");
  EXPECT_EQ(logs[12], "turret_on_target ");
}

// Right is negative yaw while the arc is stored as a positive number, so an arc of 60 to the right
// stops the turret at -60.
TEST(HelicopterThink, ArcsPinTheTurretUnlessReversed) {
  HelicopterBench bench;
  const std::uint16_t heli = bench.spawn();
  const std::uint16_t bent = bench.spawn(testing::kReversedVehicle, testing::kHeliModel, testing::kSpawnPoint);
  bench.watch(heli, {"turret_not_on_target", "turret_no_vis", "turret_rotate_stopped"});
  bench.state(heli).turret_target = ahead_of_barrel(-90.0f);
  bench.state(bent).turret_target = ahead_of_barrel(-90.0f);
  // More than enough: at 4.5 degrees a think, -60 is reached in the fourteenth.
  bench.think(heli, 30);
  bench.think(bent, 30);
  // Compared exactly, because a pinned yaw is set to the limit itself and not summed up from
  // steps.
  EXPECT_EQ(bench.state(heli).turret_yaw, -60.0f) << "held at minus arc right";
  EXPECT_EQ(bench.state(heli).turret_rotation, 0);
  bench.take_log();
  bench.think(heli, 3);
  // The target stays out of reach, so every think repeats that it is missed and unseen, but a
  // turret held at its limit raises no further stop.
  EXPECT_EQ(bench.take_log(), "turret_not_on_target turret_no_vis turret_not_on_target turret_no_vis "
                              "turret_not_on_target turret_no_vis ");
  EXPECT_NEAR(bench.state(bent).turret_yaw, -90.0f, 1e-3f) << "a reversed range leaves the axis free";
}

// The three weapons of the bench, a wall and a crate to hit.
struct FireBench : ::testing::Test {
  FireBench() {
    heli = bench.spawn();
    crate = testing::place_entity(bench.run.fixture, ahead_of_barrel(0.0f, 200.0f), 500);
    const Vec3& o = bench.level().entities[crate].origin;
    // The box is what a trace meets, 16 units on a side, and it carries the crate's number so that
    // a hit is charged to the crate.
    bench.scene.boxes.push_back({.mins = {o[0] - 8, o[1] - 8, o[2] - 8}, .maxs = {o[0] + 8, o[1] + 8, o[2] + 8},
                                 .surface = testing::kWood, .entity = crate});
  }
  // Without a tag the shot leaves from tag_flash. The result has two levels: the outer one holds
  // success or the error text, the inner one the rocket's number, empty for bullets.
  std::expected<std::optional<std::uint16_t>, std::string> fire(std::uint16_t n,
                                                                std::optional<std::string_view> tag = std::nullopt,
                                                                std::optional<VehicleShotTarget> target = std::nullopt) {
    auto c = bench.ctx();
    return vehicle_fire_weapon(c, n, tag, target);
  }
  HelicopterBench bench;
  std::uint16_t heli = 0;
  std::uint16_t crate = 0;
};

TEST_F(FireBench, BulletsHitWithTheVehicleAsAttacker) {
  bench.watch(heli, {"weapon_fired"});
  tempev::testing::Recorder events(bench.level().temp_events);
  const auto fired = fire(heli);
  ASSERT_TRUE(fired.has_value()) << fired.error();
  EXPECT_FALSE(fired->has_value()) << "bullets launch nothing";
  EXPECT_LT(bench.level().entities[crate].health, 500);
  EXPECT_EQ(bench.level().counters.heli_shots, 1u);
  // Copied before the second shot, so that the last state belongs to the shot at the crate.
  const std::vector<net::EntityState> raised = events.states();

  // Turned 30 degrees toward a player: the damage is the helicopter's.
  const float r = 30.0f * 0.017453292f;
  const Vec3& o = bench.level().entities[heli].origin;
  // The player stands 200 units from the flash at 30 degrees. The flash itself does not swing with
  // the turret, so its resting offset is used. The origin is 30 units lower, so that a level shot
  // passes above it and through the body.
  testing::place_player(bench.run.fixture, 1,
                        {.origin = {o[0] + testing::kFlashOffset[0] + 200.0f * std::cos(r), o[1] + 200.0f * std::sin(r),
                                    o[2] + testing::kFlashOffset[2] - 30.0f}});
  // No think runs in between, so the yaw set by hand still stands when the shot is fired.
  bench.state(heli).turret_yaw = 30.0f;
  ASSERT_TRUE(fire(heli).has_value());
  EXPECT_EQ(bench.level().counters.vehicle_damage, 1u);
  EXPECT_EQ(bench.level().counters.heli_shots, 2u);
  ASSERT_FALSE(raised.empty());
  const net::EntityState& shot = raised.back();
  EXPECT_EQ(shot.event, 135);
  EXPECT_EQ(shot.weapon, bench.state(heli).weapon);
  EXPECT_EQ(shot.other_num, heli);
  EXPECT_EQ(bench.take_log(), "weapon_fired weapon_fired ");
}

TEST_F(FireBench, RocketsLaunchAlongTheTurretAndHome) {
  const std::uint16_t hind = bench.spawn(testing::kRocketVehicle);
  bench.state(hind).turret_yaw = 90.0f;
  const auto fired = fire(hind, "TAG_FLASH", VehicleShotTarget{.entity = crate, .offset = {0, 0, 10}});
  ASSERT_TRUE(fired.has_value()) << fired.error();
  ASSERT_TRUE(fired->has_value());
  const std::uint16_t rocket = **fired;
  const GameEntity& r = bench.level().entities[rocket];
  ASSERT_TRUE(r.missile);
  EXPECT_EQ(r.classname, "rocket");
  // The missile belongs to the helicopter, not to the player who owns the helicopter.
  EXPECT_EQ(r.missile->owner, hind);
  const Vec3 muzzle = {testing::kSpawnPoint[0] + testing::kFlashOffset[0], testing::kSpawnPoint[1],
                       testing::kSpawnPoint[2] + testing::kFlashOffset[2]};
  // The turret is turned by 90 degrees, yet the rocket starts at the flash's resting place: the
  // tag gives the position and the turret the direction.
  for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(r.origin[axis], muzzle[axis], 1e-3f);
  EXPECT_NEAR(r.angles[1], 90.0f, 1e-3f) << "along the turret, not the tag";
  EXPECT_EQ(r.missile->guidance_target, crate);
  EXPECT_EQ(r.missile->guidance_offset, (Vec3{0, 0, 10}));

  const auto unguided = fire(hind);
  ASSERT_TRUE(unguided.has_value() && unguided->has_value());
  EXPECT_FALSE(bench.level().entities[**unguided].missile->guidance_target) << "no target given, none set";
}

TEST_F(FireBench, RocketsSpreadInsideTheWeaponsConeAroundTheTurret) {
  const std::uint16_t tight = bench.spawn(testing::kRocketVehicle);
  const std::uint16_t loose = bench.spawn(testing::kSpreadVehicle);
  // The angle between the launch velocity and +x, which is the turret's direction while helicopter
  // and turret are both at yaw 0.
  const auto off_axis = [&](std::uint16_t v) {
    const auto fired = fire(v);
    EXPECT_TRUE(fired.has_value() && fired->has_value());
    const Vec3& d = bench.level().entities[**fired].missile->pos.delta;
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Rounding can push the ratio just above 1, where acos gives NaN, so it is capped.
    return std::acos(std::min(1.0f, d[0] / length)) * 57.29578f;
  };
  float widest = 0.0f;
  for (int shot = 0; shot < 40; ++shot) {
    // Not compared with 0, because acos is coarse near 1: the next float below 1 already reads as
    // about 0.02 degrees.
    EXPECT_LT(off_axis(tight), 0.1f) << "a weapon without spread fires straight along the turret";
    const float angle = off_axis(loose);
    EXPECT_LE(angle, testing::kRocketSpread + 0.1f);
    widest = std::max(widest, angle);
  }
  // The upper bound alone would also pass if the spread were never applied; over 40 shots the
  // widest has to use more than half of the cone.
  EXPECT_GT(widest, testing::kRocketSpread / 2) << "the shots use the cone";
}

TEST_F(FireBench, TagsAreFoundOnAttachedModelsToo) {
  const std::uint16_t plain = bench.spawn(testing::kGunVehicle, testing::kPlainModel);
  // Refused before the pod is attached, which proves that the later success comes from the
  // attached model's tag.
  ASSERT_FALSE(fire(plain).has_value()) << "no flash of its own";
  bench.level().entities[plain].attachments.push_back({.model = std::string(testing::kPodModel), .tag = "tag_origin"});
  bench.watch(plain, {"weapon_fired"});
  tempev::testing::Recorder events(bench.level().temp_events);
  ASSERT_TRUE(fire(plain).has_value());
  const std::vector<net::EntityState> raised = events.states();
  const auto shot_event = std::ranges::find(raised, std::uint8_t{135}, &net::EntityState::event);
  // Stops the test here, as reading through the end iterator below would be undefined.
  ASSERT_NE(shot_event, raised.end());
  const net::EntityState& shot = *shot_event;
  const Vec3 muzzle = {testing::kSpawnPoint[0] + testing::kPodFlashOffset[0],
                       testing::kSpawnPoint[1] + testing::kPodFlashOffset[1],
                       testing::kSpawnPoint[2] + testing::kPodFlashOffset[2]};
  for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(shot.origin[axis], muzzle[axis], 0.2f) << "from the pod's flash";
  EXPECT_EQ(bench.take_log(), "weapon_fired ");
}

// Each vehicle is broken in one way only, so the text names the check that refused it. The tag
// appears in lower case in the error, however the caller wrote it.
TEST_F(FireBench, RefusalsNameTheirCause) {
  const std::uint16_t lobber = bench.spawn(testing::kGrenadeVehicle);
  const std::uint16_t plain = bench.spawn(testing::kGunVehicle, testing::kPlainModel);
  const std::uint16_t dead = bench.spawn();
  bench.level().entities[dead].health = 0;
  const std::uint16_t unarmed = bench.spawn();
  bench.state(unarmed).weapon = 0;
  struct Case {
    std::uint16_t entity;
    std::optional<std::string_view> tag;
    std::string error;
  };
  const Case cases[] = {
      {crate, std::nullopt, "not a vehicle"},
      {dead, std::nullopt, "Vehicle must have health to control the turret"},
      {unarmed, std::nullopt, "Invalid weapon specified for vehicle"},
      {plain, std::nullopt, "vehicle has no tag 'tag_flash'"},
      {heli, "Tag_Rotor", "vehicle has no tag 'tag_rotor'"},
      {lobber, std::nullopt, "Vehicles only support bullet and projectile weapons"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const auto fired = fire(c.entity, c.tag);
    ASSERT_FALSE(fired.has_value());
    EXPECT_EQ(fired.error(), c.error);
  }
  // Six refusals leave the counter at 0, so it counts shots that were really fired.
  EXPECT_EQ(bench.level().counters.heli_shots, 0u);
  EXPECT_TRUE(fire(heli, "TAG_BARREL").has_value()) << "tags are found in any case";
}

}  // namespace
}  // namespace server::game

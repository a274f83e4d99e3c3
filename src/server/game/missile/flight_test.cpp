// Missiles flown frame by frame on the missile range: the motor, settling and falling, wobble and
// attractors, the top attack, and what they do where they strike.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/core/cvar.h"
#include "server/game/missile/missile.h"
#include "server/game/missile/testing/range.h"
#include "testkit/weapon/weapon_records.h"

namespace server::missile {
namespace {

namespace roles = assets::zone::weapon_roles;
using game::testing::place_player;
using script::testing::str;
using sim::world::TrajectoryKind;
using testing::place_box;
using testing::plain_rocket;
using testing::RangeFixture;
using testing::timed_grenade;

// Checks the motor branch of fly frame by frame, then a rocket without motor time, which should
// keep its launch velocity.
TEST_F(RangeFixture, TheMotorBringsARocketUpToItsSpeed) {
  testkit::WeaponRecord motor = plain_rocket(1000);
  roles::projectile_acceleration(motor.numbers()) = 1.0f;  // a second to full speed
  const std::uint16_t n = rocket(motor, {-900, 0, 100}, {1, 0, 0});
  // 1000 units a second over one second, in frames of 50 ms, adds 50 a frame.
  const float expected[] = {50, 100, 150};
  for (const float speed : expected) {
    stepper.step();
    EXPECT_FLOAT_EQ(record_of(n).pos.delta[0], speed);
  }
  stepper.steps(17);
  EXPECT_FLOAT_EQ(record_of(n).pos.delta[0], 1000.0f) << "20 frames of 50 ms: one second";
  stepper.steps(3);
  EXPECT_FLOAT_EQ(record_of(n).pos.delta[0], 1000.0f) << "and no faster";

  const std::uint16_t coasting = rocket(plain_rocket(600), {-900, 200, 100}, {1, 0, 0});
  stepper.steps(3);
  EXPECT_EQ(record_of(coasting).pos.delta, (Vec3{600, 0, 0})) << "no motor time: the launch velocity";
  // Three frames are 0.15 seconds, so the rocket has covered 90 units.
  EXPECT_FLOAT_EQ(level().entities[coasting].origin[0], -900.0f + 600.0f * 0.15f);
}

// Covers both sides of the support check in fly: a grenade on an entity is probed each frame, one
// on the world is left alone.
TEST_F(RangeFixture, AGrenadeFallsOnceItsPlatformLeaves) {
  const std::uint16_t platform = place_box(run, {0, 0, 100}, testkit::kPlatformMins, testkit::kPlatformMaxs);
  const std::uint16_t n = grenade(timed_grenade(), {0, 0, 110}, {0, 0, 0});
  stepper.steps(10);
  ASSERT_EQ(record_of(n).pos.kind, TrajectoryKind::Stationary);
  EXPECT_EQ(record_of(n).rest_entity, platform);
  const float resting = level().entities[n].origin[2];
  // The settling keeps a missile 1.5 units off what it touches, here a surface at height 100.
  EXPECT_NEAR(resting, 101.5f, 0.01f);
  stepper.steps(5);
  EXPECT_EQ(level().entities[n].origin[2], resting) << "still supported";

  // Nothing tells the grenade that its platform moved; its own probe has to find out.
  level().entities[platform].origin = {500, 0, 100};
  stepper.step();
  // In the frame that finds no support the fall merely begins, so the kind is checked before the
  // height.
  EXPECT_EQ(record_of(n).pos.kind, TrajectoryKind::Gravity);
  stepper.steps(20);
  EXPECT_EQ(record_of(n).rest_entity, kWorldEntity);
  EXPECT_NEAR(level().entities[n].origin[2], 1.5f, 0.2f) << "on the floor, off it by the clip map's epsilon";
  EXPECT_EQ(record_of(n).pos.kind, TrajectoryKind::Stationary);
  stepper.steps(5);
  EXPECT_EQ(record_of(n).pos.kind, TrajectoryKind::Stationary) << "the world is never re-checked";
}

TEST_F(RangeFixture, AGrenadeBouncesRestsAndExplodes) {
  testkit::WeaponRecord w = timed_grenade();
  for (std::size_t s = 0; s < 29; ++s) {
    // The bounce tables hold floats as raw 32-bit words, one for each surface; filling all 29
    // makes the bounce the same wherever the grenade lands.
    roles::bounce_parallel(w.numbers())[s] = std::bit_cast<std::uint32_t>(0.5f);
    roles::bounce_perpendicular(w.numbers())[s] = std::bit_cast<std::uint32_t>(0.3f);
  }
  const std::uint16_t n = grenade(w, {-900, 600, 64}, {300, 0, 200}, 3000);
  note(n, "death");
  note(n, "explode");
  ASSERT_TRUE(stepper.until_gone(n));
  const std::vector<std::uint8_t> events = stepper.events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front(), tempev::kMissileBounce);
  EXPECT_EQ(events.back(), tempev::kExplosion);
  // The explosion is told to scripts first, and the death follows while the entity still exists.
  EXPECT_EQ(stepper.notes(), (std::vector<std::string>{"explode", "death"}));
  // The grenade comes to rest long before this, and must keep running its fuse while it lies
  // still.
  EXPECT_EQ(stepper.frames.back().time, 5000 + 3000) << "the fuse, not the rest";
  ASSERT_EQ(run.state.pending_calls.size(), 0u);
}

// Two equal rockets differ only in the stable flag, so any difference in flight comes from
// wobble_and_attract being skipped.
TEST_F(RangeFixture, StableRocketsNeitherWobbleNorFeelAttractors) {
  testkit::WeaponRecord shaky = plain_rocket(600);
  roles::wobble_strength(shaky.numbers()) = 40.0f;
  roles::wobble_period(shaky.numbers()) = 0.1f;
  roles::owner_flag_switch(shaky.numbers()) = 1.0f;  // the flag comes from the shooter, who has none
  level().attractors[0] = {.tag = 0, .origin = {0, 300, 100}, .strength = 5000, .max_dist = 3000, .attracts = true};
  const std::uint16_t wild = rocket(shaky, {-900, 0, 100}, {1, 0, 0});
  const std::uint16_t steady = rocket(shaky, {-900, -200, 100}, {1, 0, 0});
  level().entities[steady].flags |= kStableMissileFlag;
  stepper.steps(10);
  // Compared exactly: the stable rocket must not be disturbed at all, not even by rounding.
  EXPECT_EQ(level().entities[steady].origin[1], -200.0f);
  EXPECT_EQ(level().entities[steady].origin[2], 100.0f);
  EXPECT_EQ(level().entities[steady].flags & kWobblingFlag, 0u);
  EXPECT_NE(level().entities[wild].flags & kWobblingFlag, 0u);
  EXPECT_NE(level().entities[wild].origin[1], 0.0f);
}

// The repulsor lies exactly on the course, where there is no side to push to, and the rule is to
// push up. At 900 units its strength is (1 - 900/1500) * 2000 = 800, and 0.05 of that turns the
// velocity up by about 40.
TEST_F(RangeFixture, ARepulsorAheadDeflectsARocketUpward) {
  testkit::WeaponRecord w = plain_rocket(600);
  roles::owner_flag_switch(w.numbers()) = 1.0f;
  level().attractors[3] = {.tag = 0, .origin = {0, 0, 100}, .strength = 2000, .max_dist = 1500, .attracts = false};
  const std::uint16_t n = rocket(w, {-900, 0, 100}, {1, 0, 0});
  stepper.steps(5);
  EXPECT_GT(record_of(n).pos.delta[2], 0.0f);
  EXPECT_GT(level().entities[n].origin[2], 100.0f);
  // Exactly zero: the push has no sideways part.
  EXPECT_EQ(level().entities[n].origin[1], 0.0f);
  EXPECT_NEAR(sim::length(record_of(n).pos.delta), 600.0f, 0.01f) << "turned, not sped up";
}

// Flies a guided rocket until the dive starts and checks the order of the stages and the place
// where the dive began.
TEST_F(RangeFixture, TopAttackClimbsThenDives) {
  testkit::WeaponRecord javelin = plain_rocket(400);
  roles::projectile_acceleration(javelin.numbers()) = 0.5f;
  roles::guidance_kind(javelin.numbers()) = 3;
  roles::top_attack_climb_delay(javelin.numbers()) = 100;
  const std::uint16_t target = place_box(run, {1500, 0, 0}, {-16, -16, 0}, {16, 16, 32}, 100);
  const std::uint16_t n = rocket(javelin, {-900, 0, 50}, {1, 0, 1});
  record_of(n).guidance_target = target;
  std::vector<std::uint8_t> stages;
  float highest = 0.0f;
  // At most 400 frames of 50 ms, or 20 seconds, so a missile that never dives fails the stage
  // check instead of hanging the test.
  for (int frame = 0; frame < 400 && level().entities[n].in_use(); ++frame) {
    stepper.step();
    if (!level().entities[n].in_use()) break;
    const MissileRecord& r = record_of(n);
    for (float c : level().entities[n].origin) ASSERT_FALSE(std::isnan(c));
    // Notes a stage only when it changes, so a skipped stage or a step back would show in the
    // list.
    if (stages.empty() || stages.back() != r.top_attack_stage) stages.push_back(r.top_attack_stage);
    highest = std::max(highest, level().entities[n].origin[2]);
    if (r.top_attack_stage == 2) {
      const Vec3& at = level().entities[n].origin;
      // The missile decides on the dive before it moves, and its position is read here after the
      // move, so the quotient below may be a little off the limit; the 0.5 allows for that.
      const float horizontal = std::hypot(1500.0f - at[0], at[1]);
      const float below = at[2] - 16.0f;
      // Inside 85 degrees of straight down, or closer than 400 units.
      EXPECT_TRUE(horizontal < 400.0f || horizontal / below < std::tan(85.0f * 3.14159265f / 180.0f) + 0.5f)
          << horizontal << " " << below;
      break;
    }
  }
  EXPECT_EQ(stages, (std::vector<std::uint8_t>{0, 1, 2}));
  EXPECT_GT(highest, 100.0f);
}

// A hit on the sky ends the missile in move before impact is reached, so there is a death but no
// explosion event.
TEST_F(RangeFixture, ASkyShotDiesWithoutAnExplosion) {
  const std::uint16_t n = rocket(plain_rocket(1000), {0, 0, 900}, {0, 0, 1});
  note_missile(n);
  ASSERT_TRUE(stepper.until_gone(n));
  EXPECT_EQ(stepper.notes(), std::vector<std::string>{"death"});
  EXPECT_TRUE(stepper.events().empty());
}

// The block's face is 884 units from the muzzle, well short of 5000. impact_explode is set to show
// that the arming test comes first.
TEST_F(RangeFixture, ShortOfItsArmingDistanceARocketIsADud) {
  testkit::WeaponRecord w = plain_rocket(1000);
  roles::arming_distance(w.numbers()) = 5000;
  roles::direct_hit_damage(w.numbers()) = 40;
  roles::impact_explode(w.numbers()) = 1;
  const std::uint16_t block = place_box(run, {0, 0, 0}, {-16, -64, 0}, {16, 64, 200}, 100);
  const std::uint16_t n = rocket(w, {-900, 0, 100}, {1, 0, 0});
  note_missile(n);
  ASSERT_TRUE(stepper.until_gone(n));
  EXPECT_EQ(stepper.events(), std::vector<std::uint8_t>{tempev::kDud});
  EXPECT_EQ(stepper.notes(), std::vector<std::string>{"death"}) << "no projectile_impact: no splash";
  // 100 less the 40 of the direct hit, which is dealt before the dud ends.
  EXPECT_EQ(level().entities[block].health, 60) << "the direct hit still counts";
  // The damage triggers are told even for a dud, once, at the point of impact.
  ASSERT_EQ(range.triggers.notes.size(), 1u);
  EXPECT_EQ(range.triggers.notes[0].means_of_death, 15) << "MOD_IMPACT";
}

// Tries the bounce rule on both sides of its limits. 500 is not below the bounce speed and
// explodes; 480 is and bounces. At 50 degrees the cosine is 0.643, under the 0.707 needed, so even
// 1000 glances off.
TEST_F(RangeFixture, RocketsExplodeHeadOnAndBounceOffGlancingOrSlow) {
  struct Case {
    std::int32_t speed;
    Vec3 direction;
    bool explodes;
  };
  const float c50 = std::cos(50.0f * 3.14159265f / 180.0f);
  const float s50 = std::sin(50.0f * 3.14159265f / 180.0f);
  const Case cases[] = {
      {600, {1, 0, 0}, true},
      {500, {1, 0, 0}, true},
      {480, {1, 0, 0}, false},
      {1000, {c50, s50, 0}, false},  // 50 degrees from the wall's normal
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    stepper.frames.clear();
    const std::uint16_t n = rocket(plain_rocket(c.speed), {1700, 0, 100}, c.direction);
    bool exploded = false;
    // The loop ends on an explosion, on a missile that is gone, on one that came back, or after 40
    // frames.
    for (int frame = 0; frame < 40 && !exploded; ++frame) {
      stepper.step();
      const auto& events = stepper.frames.back().events;
      exploded = std::ranges::find(events, tempev::kExplosion) != events.end();
      if (!level().entities[n].in_use()) break;
      // The slowest case covers 24 units a frame and would be at 1940 after ten frames, so a later
      // position below 1900 means it has turned round.
      if (level().entities[n].origin[0] < 1900.0f && stepper.frames.size() > 10) break;  // came back off the wall
    }
    EXPECT_EQ(exploded, c.explodes);
    if (level().entities[n].in_use()) {
      EXPECT_FALSE(c.explodes);
      EXPECT_LT(level().entities[n].origin[0], testkit::kRangeWallX);
      // A rocket that bounced is still alive; it is removed so that it cannot disturb the next
      // case.
      game::free_entity(level(), run.testing_game(), n);
    }
  }
}

// The pane has 20 health and the hit does 30, so this also covers a pane that is broken by the
// very damage the move deals.
TEST_F(RangeFixture, ARocketBreaksAPaneAndFliesOnInTheSameFrame) {
  testkit::WeaponRecord w = plain_rocket(1000);
  roles::direct_hit_damage(w.numbers()) = 30;
  const std::uint16_t pane = place_box(run, {testkit::kPaneX, 0, 0}, testkit::kPaneMins, testkit::kPaneMaxs, 20);
  // Marks the box as glass in the range's traces; otherwise the rocket would treat it as an
  // ordinary impact.
  range.surfaces[pane] = kGlassSurface;
  note(pane, "damage", true);
  const std::uint16_t n = rocket(w, {900, 0, 64}, {1, 0, 0});
  // At 50 units a frame, three frames would bring the rocket from 900 to 1050 if nothing held it
  // up.
  stepper.step();
  stepper.step();
  stepper.step();
  ASSERT_TRUE(level().entities[n].in_use());
  EXPECT_GT(level().entities[n].origin[0], testkit::kPaneX) << "through the pane";
  ASSERT_FALSE(stepper.notes().empty());
  EXPECT_TRUE(stepper.notes()[0].starts_with("damage 30 ")) << stepper.notes()[0];
  EXPECT_NE(stepper.notes()[0].find("MOD_IMPACT"), std::string::npos);
  // The move clears the contents to trace past the pane and has to restore them afterwards.
  EXPECT_EQ(level().entities[pane].contents, game::testing::kSolid) << "the pane's contents come back";
}

// Falling at 600, the rocket passes the 30 units a second needed for water to count. The first
// trace stops at the surface and sends one bounce event, the second goes on; once in the water it
// sends no more.
TEST_F(RangeFixture, WaterStopsAFallingRocketAndItGoesOnThrough) {
  const std::uint16_t n = rocket(plain_rocket(600), {-512, 0, 400}, {0, 0, -1});
  note_missile(n);
  ASSERT_TRUE(stepper.until_gone(n));
  const std::vector<std::uint8_t> events = stepper.events();
  EXPECT_EQ(events, (std::vector<std::uint8_t>{tempev::kMissileBounce, tempev::kExplosion}));
  const auto& splash = level().temp_events.slots[0].state;
  EXPECT_EQ(splash.event, tempev::kMissileBounce);
  EXPECT_EQ(stepper.notes().back(), "death");
}

// Covers the end of run_missile: when the missile's entity is gone, its record must not be
// attached to the number again.
TEST_F(RangeFixture, AMissileFreedDuringItsRunIsNotPutBack) {
  testkit::WeaponRecord w = plain_rocket(1000);
  roles::direct_hit_damage(w.numbers()) = 10;
  const std::uint16_t block = place_box(run, {0, 0, 0}, {-16, -64, 0}, {16, 64, 200}, 100);
  const std::uint16_t n = rocket(w, {-900, 0, 100}, {1, 0, 0});
  run.call("killer", {game::entity_value(run.vm(), n)}, gsc::vm::entity_object(run.vm(), block, 0));
  ASSERT_TRUE(stepper.until_gone(n, 60));
  EXPECT_FALSE(level().entities[n].missile);
  // 100 less the 10 of the direct hit, so the damage did land.
  EXPECT_EQ(level().entities[block].health, 90);
  EXPECT_TRUE(run.errors.empty()) << run.errors.front();
}

// The grenade lies 10 units under the pool's surface, between the two depths tried: 5 hides its
// explosion and 20 shows it.
TEST_F(RangeFixture, ExplosionsUnderWaterShowOnlyWhenNearTheSurface) {
  struct Case {
    std::string_view depth;
    std::vector<std::uint8_t> events;
  };
  const Case cases[] = {{"5", {}}, {"20", {tempev::kExplosion}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    cvar::set(run.server().cvars, "missileWaterMaxDepth", c.depth);
    const std::uint16_t n = grenade(timed_grenade(), {-512, 0, testkit::kPoolMax[2] - 10}, {0, 0, 0}, 10);
    // Held in place, the grenade takes the short path through move, where no trace is made and
    // only the fuse runs.
    record_of(n).pos = sim::world::stationary_trajectory(level().entities[n].origin);
    stepper.frames.clear();
    ASSERT_TRUE(stepper.until_gone(n, 5));
    EXPECT_EQ(stepper.events(), c.events);
  }
  const net::EntityState& shown = level().temp_events.slots[0].state;
  EXPECT_EQ(shown.event, tempev::kExplosion);
}

}  // namespace
}  // namespace server::missile

namespace server::missile {
namespace {

// The flag says whether the velocity should differ at all, not by how much.
struct PullCase {
  std::string_view name;
  AttractorSlot slot;
  bool changes;
};

// One case for each reason a slot is passed over, and one that does pull. Out of reach is close:
// the point is exactly 1000 units away with a reach of 999.
TEST_F(RangeFixture, AttractorsPullOnlyFromAheadAndWithinReach) {
  const Vec3 v{600, 0, 0};
  const PullCase cases[] = {
      {"straight ahead", {.tag = 0, .origin = {300, 0, 0}, .strength = 500, .max_dist = 1000, .attracts = true}, false},
      {"behind", {.tag = 0, .origin = {-300, 50, 0}, .strength = 500, .max_dist = 1000, .attracts = true}, false},
      {"out of reach", {.tag = 0, .origin = {600, 800, 0}, .strength = 500, .max_dist = 999, .attracts = true}, false},
      {"free slot", {.tag = 2, .origin = {300, 50, 0}, .strength = 500, .max_dist = 1000, .attracts = true}, false},
      {"aside", {.tag = 0, .origin = {300, 50, 0}, .strength = 500, .max_dist = 1000, .attracts = true}, true},
  };
  for (const PullCase& c : cases) {
    SCOPED_TRACE(c.name);
    level().attractors = {};
    level().attractors[7] = c.slot;
    // An exact comparison works because apply_attractors returns the given velocity itself when
    // nothing acts.
    EXPECT_EQ(apply_attractors(run.server(), {0, 0, 0}, v, 600) != v, c.changes);
  }
}

TEST_F(RangeFixture, AttractorStrengthFallsOffWithDistance) {
  // At half its reach a point pulls with half its strength: the same as half the strength from afar.
  level().attractors = {};
  // The point is 500 units away, a 300-400-500 triangle, so half of the 1000 reach leaves half the
  // strength.
  level().attractors[0] = {.tag = 0, .origin = {400, 300, 0}, .strength = 100, .max_dist = 1000, .attracts = true};
  const Vec3 near = apply_attractors(run.server(), {0, 0, 0}, {600, 0, 0}, 600);
  // With a reach this large the falloff is practically nil and the strength of 50 acts in full,
  // matching the 100 at half reach.
  level().attractors[0] = {.tag = 0, .origin = {400, 300, 0}, .strength = 50, .max_dist = 1e30f, .attracts = true};
  const Vec3 far = apply_attractors(run.server(), {0, 0, 0}, {600, 0, 0}, 600);
  EXPECT_GT(near[1], 0.0f) << "toward the point";
  EXPECT_NEAR(near[1], far[1], 1e-3f);
  // The pull turns the velocity but the result is scaled back to the given speed.
  EXPECT_NEAR(sim::length(near), 600.0f, 1e-3f);
}

// A point on or above the course lifts the missile, and one to the side pushes it to the other
// side with no lift.
TEST_F(RangeFixture, RepulsorsPushAwayOrUp) {
  struct Case {
    std::string_view name;
    Vec3 point;
    Vec3 sign;  // of the change in velocity
  };
  const Case cases[] = {
      {"straight ahead", {300, 0, 0}, {0, 0, 1}},
      {"above the path", {300, 0, 40}, {0, 0, 1}},
      {"to the left", {300, 40, 0}, {0, -1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    level().attractors = {};
    level().attractors[0] = {.tag = 0, .origin = c.point, .strength = 500, .max_dist = 1000, .attracts = false};
    const Vec3 v = apply_attractors(run.server(), {0, 0, 0}, {600, 0, 0}, 600);
    // Starts at the second axis, since the forward part shrinks in every case when the turned
    // velocity is scaled back to 600.
    for (int axis = 1; axis < 3; ++axis) {
      const float side = v[axis] > 0.0f ? 1.0f : v[axis] < 0.0f ? -1.0f : 0.0f;
      EXPECT_EQ(side, c.sign[axis]) << axis;
    }
  }
}

// The entity and the stored point lie on opposite sides of the course, so the sign of the sideways
// velocity tells which of them was used.
TEST_F(RangeFixture, AnAttractorBoundToAGoneEntityStaysWhereItWasPlaced) {
  const std::uint16_t flare = place_box(run, {300, 80, 0}, {-1, -1, -1}, {1, 1, 1});
  level().attractors = {};
  level().attractors[0] = {.tag = 1, .entity = flare, .origin = {300, -80, 0}, .strength = 500, .max_dist = 1000,
                           .attracts = true};
  EXPECT_GT(apply_attractors(run.server(), {0, 0, 0}, {600, 0, 0}, 600)[1], 0.0f) << "toward the entity";
  level().entities[flare].state = GameEntity::kFree;
  EXPECT_LT(apply_attractors(run.server(), {0, 0, 0}, {600, 0, 0}, 600)[1], 0.0f) << "toward the stored point";
}

// Checks the radius rule by hand-worked cases. With the target behind, the limit is 360 + 60 =
// 420: a radius of 100 gives no turn, one of 1000 the full turn to the target's side.
TEST(HomingSteer, TurnsOnlyWhereTheCircleCanBeFlown) {
  struct Case {
    std::string_view name;
    float along;
    float cross;
    float accel;  // along the lateral axis
  };
  // Speed 600 at most 1000 a second squared: the tightest circle is 360 units.
  const Case cases[] = {
      {"dead ahead", 500, 0, 0},
      {"ahead, too tight", 100, 100, 0},                  // R = 100
      {"ahead, gently", 2000, 100, 2 * 600 * 600 / 20050.0f},  // R = 20050
      {"ahead, hard", 800, 400, 1000},                   // R = 1000: 720, within the limit... see below
      {"behind, close", -100, 100, 0},                   // R = 100 < 420
      {"behind, far, right", -1000, 1000, 1000},
      {"behind, far, left", -1000, -1000, -1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float r = (c.along * c.along + c.cross * c.cross) / (2 * c.cross);
    float expected = c.accel;
    // The table's 1000 is replaced for this case: the radius is 1000 and 2 * 600 * 600 / 1000 =
    // 720, below the cap.
    if (c.name == "ahead, hard") expected = std::min(2 * 600.0f * 600.0f / r, 1000.0f);
    // The lateral axis points along -y, the right of a missile heading along +x, so a positive
    // acceleration shows up as a negative second component.
    const auto a = homing_steer(600, 1000, {0, -1}, c.along, c.cross, 600);
    EXPECT_FLOAT_EQ(a[0], 0.0f);
    EXPECT_NEAR(a[1], -expected, 1e-2f);
  }
}

}  // namespace
}  // namespace server::missile

// A grenade's bounce and rest, and how missiles explode: effects under water, smoke, duds, an owner gone,
// projectiles that explode only at rest, detonation and the deferred free.
#include <bit>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/core/cvar.h"
#include "server/game/missile/missile.h"
#include "server/game/missile/testing/range.h"

namespace server::missile {
namespace {

namespace roles = assets::zone::weapon_roles;
using sim::world::TrajectoryKind;
using testing::place_box;
using testing::plain_rocket;
using testing::RangeFixture;
using testing::timed_grenade;

// A grenade that keeps its speed on every bounce.
testkit::WeaponRecord lively_grenade(std::uint32_t stickiness = 0) {
  testkit::WeaponRecord w = timed_grenade();
  for (std::size_t s = 0; s < 29; ++s) {
    // With both factors at 1 the damping formula gives 1 for any angle of impact, so the reflected
    // speeds in these tests equal the incoming ones.
    roles::bounce_parallel(w.numbers())[s] = std::bit_cast<std::uint32_t>(1.0f);
    roles::bounce_perpendicular(w.numbers())[s] = std::bit_cast<std::uint32_t>(1.0f);
  }
  roles::stickiness(w.numbers()) = stickiness;
  return w;
}

// Calls grenade_think directly with a made-up trace, so that normal, speed and struck entity are
// exact and do not depend on a simulated flight.
struct BounceFixture : RangeFixture {
  // A grenade moving at `velocity` now, struck at the end of this frame's move.
  std::uint16_t moving_grenade(const testkit::WeaponRecord& w, const Vec3& velocity) {
    const std::uint16_t n = grenade(w, {0, 600, 200}, {0, 0, 0});
    MissileRecord& r = record_of(n);
    // The trajectory starts at the very time of the impact, so gravity has had no time to act and
    // the velocity at the hit is exactly the one passed in.
    r.pos = {.time = level().level_time, .duration = 0, .base = {0, 600, 200}, .delta = velocity,
             .kind = TrajectoryKind::Gravity};
    return n;
  }
  // Only the normal and the struck entity are set; the other trace fields keep their defaults.
  // Without a third argument the grenade hits the world.
  void think(std::uint16_t n, const Vec3& normal, std::uint16_t hit = kWorldEntity) {
    game::GameTrace t;
    t.normal = normal;
    t.entity = hit;
    auto c = ctx();
    grenade_think(c, n, record_of(n), t);
  }
};

TEST_F(BounceFixture, SlowGrenadesComeToRestOnFloors) {
  struct Case {
    float speed;
    std::uint32_t stickiness;
    bool rests;
  };
  // Without stickiness the limit is a speed of 20, so 15 rests and 25 bounces. Stickiness 2 and 3
  // rest on a floor at 25, and 1 does so even at 500.
  const Case cases[] = {{15, 0, true}, {25, 0, false}, {25, 2, true}, {25, 3, true}, {500, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.speed) + " sticky " + std::to_string(c.stickiness));
    const std::uint16_t n = moving_grenade(lively_grenade(c.stickiness), {0, 0, -c.speed});
    think(n, {0, 0, 1});
    EXPECT_EQ(record_of(n).pos.kind == TrajectoryKind::Stationary, c.rests);
    // The bouncing case is included on purpose: grenade_think notes the floor before it decides
    // about rest.
    EXPECT_EQ(record_of(n).rest_entity.has_value(), true) << "a floor is rested on either way";
    if (!c.rests) {
      EXPECT_FLOAT_EQ(record_of(n).pos.delta[2], c.speed) << "reflected";
    }
  }
}

TEST_F(BounceFixture, PlayersAndMissilesAreNeverStuckTo) {
  const std::uint16_t other = grenade(timed_grenade(), {0, -600, 300}, {0, 0, 0});
  struct Case {
    std::uint16_t hit;
    std::uint32_t stickiness;
  };
  // Entity 0 is paired with stickiness 1 only, since a grenade without stickiness may rest on it.
  // The other missile is refused with either value.
  for (const Case& c : {Case{0, 1}, Case{other, 0}, Case{other, 1}}) {
    SCOPED_TRACE(c.hit);
    // At a speed of 5 on a floor the grenade would come to rest, so only the kind of entity it
    // hits can prevent that here.
    const std::uint16_t n = moving_grenade(lively_grenade(c.stickiness), {0, 0, -5});
    think(n, {0, 0, 1}, c.hit);
    EXPECT_NE(record_of(n).pos.kind, TrajectoryKind::Stationary);
    EXPECT_FALSE(record_of(n).rest_entity);
  }
}

TEST_F(BounceFixture, ABounceEventNeedsAChangeAbove100OutOfWater) {
  struct Case {
    float speed;
    Vec3 at;
    std::size_t events;
  };
  const Case cases[] = {
      {50.0f, {0, 600, 200}, 0},     // reversed: a change of exactly 100
      {50.25f, {0, 600, 200}, 1},    // 100.5
      {50.25f, {-512, 0, 64}, 0},    // in the pool
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    tempev::testing::Recorder events(level().temp_events);
    const std::uint16_t n = moving_grenade(lively_grenade(), {-c.speed, 0, 0});
    // The water check looks at the entity's origin and not at the trajectory's base, so moving the
    // origin is enough to put the hit in the pool.
    level().entities[n].origin = c.at;
    // A wall's normal has no upward part, so a grenade without stickiness cannot rest here and
    // each case reaches the bounce event's test.
    think(n, {1, 0, 0});
    EXPECT_EQ(events.codes().size(), c.events);
    EXPECT_EQ(level().entities[n].origin[0], c.at[0] + 0.1f) << "off the wall";
  }
}

TEST_F(BounceFixture, AGrenadeAtRestWarnsPlayersInItsRadius) {
  game::testing::place_player(run.fixture, 1, {.origin = {0, 700, 0}, .team = GameClient::kTeamAxis});
  game::testing::place_player(run.fixture, 2, {.origin = {0, 900, 0}, .team = GameClient::kTeamAxis});
  note(1, "grenadedanger", true);
  // Both players wait for the notify, so a single line in the console shows that distance, not a
  // missing listener, kept the second one out.
  note(2, "grenadedanger", true);
  const std::uint16_t n = moving_grenade(lively_grenade(), {0, 0, -5});
  // The warning measures from the entity's origin. From here the players are about 100 and 300
  // away, and the grenade's radius has to lie between the two.
  level().entities[n].origin = {0, 600, 2};
  think(n, {0, 0, 1});
  const std::vector<std::string> lines = run.console();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().substr(0, 14), "grenadedanger ");
  EXPECT_NE(lines.back().find("frag_grenade_mp"), std::string::npos);
  EXPECT_EQ(std::ranges::count_if(lines, [](const std::string& l) { return l.starts_with("grenadedanger"); }), 1)
      << "the second player is 300 away";
}

TEST_F(RangeFixture, AnExplodingRocketWhoseOwnerIsGoneHurtsNobody) {
  const std::uint16_t block = place_box(run, {0, 300, 0}, {-16, -16, 0}, {16, 16, 64}, 200);
  for (const bool owner_gone : {false, true}) {
    SCOPED_TRACE(owner_gone);
    const std::uint16_t n = rocket(plain_rocket(600), {0, 250, 32}, {1, 0, 0});
    // Entity number 200 is not in use, so the owner is set but not live, which is enough to skip
    // the radius damage.
    if (owner_gone) record_of(n).owner = 200;
    note(n, "explode");
    note(n, "death");
    // Read anew in each round, since the first explosion has already lowered it.
    const std::int32_t health = level().entities[block].health;
    auto c = ctx();
    detonate(c, n);
    EXPECT_FALSE(level().entities[n].in_use());
    EXPECT_EQ(level().entities[block].health < health, !owner_gone);
  }
  const std::vector<std::string> lines = run.console();
  // Both rounds count: the notifies are sent with or without a live owner.
  EXPECT_EQ(std::ranges::count(lines, std::string("explode")), 2);
  EXPECT_EQ(std::ranges::count(lines, std::string("death")), 2);
}

TEST_F(RangeFixture, ExplosionKindsShowSmokeOrADud) {
  testkit::WeaponRecord smoke = plain_rocket(600);
  smoke.numbers().proj_explosion = 5;
  // Kind 5 alone is not enough; without this switch the rocket would send an ordinary explosion
  // event and leave no entity.
  roles::smoke_switch(smoke.numbers()) = 1;
  const std::uint16_t n = rocket(smoke, {100.7f, -20.2f, 30}, {1, 0, 0});
  auto c = ctx();
  tempev::testing::Recorder events(level().temp_events);
  detonate(c, n);
  // The smoke entity stands in for the explosion event, so nothing is recorded.
  EXPECT_TRUE(events.codes().empty());
  const auto cloud = std::ranges::find_if(level().entities, [](const GameEntity& e) { return e.classname == "smoke"; });
  ASSERT_NE(cloud, level().entities.end());
  // The fractions are cut towards zero: 100.7 becomes 100 and -20.2 becomes -20, not -21.
  EXPECT_EQ(cloud->origin, (Vec3{100, -20, 30}));
  EXPECT_EQ(cloud->free_time, level().level_time + 61001);
  ASSERT_TRUE(cloud->explosion);
  EXPECT_EQ(cloud->explosion->owner, 0);
  EXPECT_EQ(cloud->explosion->weapon, 1);

  testkit::WeaponRecord dud = plain_rocket(600);
  dud.numbers().proj_explosion = 4;
  const std::uint16_t m = rocket(dud, {100, 100, 30}, {1, 0, 0});
  events.mark();
  detonate(c, m);
  // The order matters: the dud event comes in addition to the explosion and after it.
  EXPECT_EQ(events.codes(), (std::vector<std::uint8_t>{tempev::kExplosion, tempev::kDud}));
}

TEST_F(RangeFixture, ProjectilesThatExplodeAtRestWaitForIt) {
  testkit::WeaponRecord w = plain_rocket(600);
  roles::projectile_body(w.numbers()) = 2;
  const std::uint16_t n = rocket(w, {0, 0, 100}, {1, 0, 0});
  note(n, "death");
  note(n, "explode");
  auto c = ctx();
  // Calling explode() and not detonate() leaves the record in its entity, where the next line can
  // read it.
  explode(c, n, record_of(n));
  EXPECT_EQ(record_of(n).explode_time, level().level_time) << "tried again";
  // The flight must last longer than the limit, hence the one millisecond above 60 seconds.
  level().level_time += 60001;
  explode(c, n, record_of(n));
  EXPECT_FALSE(level().entities[n].in_use());
  EXPECT_EQ(run.console(), std::vector<std::string>{"death"}) << "no explosion after 60 s in flight";
}

TEST_F(RangeFixture, WhileCallsArePendingTheMissileIsFreedAfterThem) {
  const std::uint16_t n = rocket(plain_rocket(600), {0, 0, 100}, {1, 0, 0});
  // One queued call is enough to make explode() put the missile on the list of entities to free
  // and not release it at once.
  run.state.pending_calls.push_back({.arguments = {}, .self = std::nullopt, .function = run.function("unused")});
  auto c = ctx();
  detonate(c, n);
  EXPECT_TRUE(level().entities[n].in_use());
  // detonate() took the record out before the explosion and would normally return it, but an
  // entity that waits to be freed does not get it back.
  EXPECT_FALSE(level().entities[n].missile) << "dropped, and not put back";
  EXPECT_EQ(run.state.entities_to_free, std::vector<std::uint16_t>{n});
  // Running the queue also works off the list, so the entity goes only after the call that might
  // have named it.
  script::run_pending_calls(*run.host, run.vm());
  EXPECT_FALSE(level().entities[n].in_use());
}

TEST_F(RangeFixture, TumblingGrenadesSpinFromTheLevelsRandomSource) {
  testkit::WeaponRecord w = timed_grenade();
  roles::tumble(w.numbers()) = 1;
  use(w);
  auto c = ctx();
  const std::uint64_t seed = level().random_state;
  const auto n = launch_grenade(c, weapons, {.client = 0, .weapon = 1, .velocity = {100, 0, 0}, .tumble = true});
  ASSERT_TRUE(n.has_value());
  const MissileRecord& r = record_of(*n);
  EXPECT_EQ(r.apos.kind, TrajectoryKind::Linear);
  // A level pitch of 0 less 120 is -120, which wraps to 240.
  EXPECT_EQ(r.apos.base, (Vec3{240, 0, 0})) << "level pitch less 120, wrapped";
  // The spin may go either way, so the bounds are checked on its size: 320 to 800 for pitch and
  // 180 to 540 for roll.
  EXPECT_GE(std::fabs(r.apos.delta[0]), 320.0f);
  EXPECT_LE(std::fabs(r.apos.delta[0]), 800.0f);
  EXPECT_GE(std::fabs(r.apos.delta[2]), 180.0f);
  EXPECT_LE(std::fabs(r.apos.delta[2]), 540.0f);
  EXPECT_NE(level().random_state, seed);

  const std::uint64_t before = level().random_state;
  const auto still = launch_grenade(c, weapons, {.client = 0, .weapon = 1, .velocity = {100, 0, 0}, .tumble = false});
  ASSERT_TRUE(still.has_value());
  EXPECT_EQ(record_of(*still).apos.kind, TrajectoryKind::Stationary);
  // A throw without tumbling must leave the random state alone, or it would shift the numbers that
  // later draws get.
  EXPECT_EQ(level().random_state, before) << "no draws without tumbling";
}

TEST_F(RangeFixture, ARocketFromAVehicleTakesItsDriversTeam) {
  game::testing::place_player(run.fixture, 1, {.origin = {0, 700, 0}, .team = GameClient::kTeamAxis});
  const std::uint16_t vehicle = place_box(run, {0, 0, 300}, {-64, -64, -32}, {64, 64, 32});
  // The team is looked up through this entry: client 1 drives the vehicle and is on the axis team.
  // The rocket's owner remains the vehicle itself.
  range.triggers.vehicle_drivers[vehicle] = 1;
  use(plain_rocket(600));
  auto c = ctx();
  const auto n = launch_rocket(c, weapons, {.owner = vehicle, .weapon = 1, .start = {0, 0, 250}, .direction = {1, 0, 0}});
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(record_of(*n).team, GameClient::kTeamAxis);
  EXPECT_EQ(record_of(*n).owner, vehicle);
}

}  // namespace
}  // namespace server::missile

/*
 * Checks the state that launches leave behind, along with the steering, tracing and precache
 * helpers, without running a missile frame. The fixture joins a script runner, a box room and one
 * player in client slot 0. Its rocket and grenade helpers build a table around one weapon record,
 * launch weapon 1 from it and return the entity number, through which record_of reads the missile
 * record. Expected times are the fixture's level time of 5000 plus an offset.
 */
#include "server/game/missile/missile.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/game/testing/players.h"
#include "server/game/testing/scene.h"
#include "server/script/testing/script_runner.h"
#include "server/core/ui.h"
#include "testkit/weapon/weapon_records.h"

namespace server::missile {
namespace {

namespace roles = assets::zone::weapon_roles;
using game::testing::place_player;

// The thread has to be waiting before the grenade is thrown, because a notify reaches only threads
// already waiting for it.
constexpr std::string_view kScript = R"(
watch() { self waittill("grenade_fire", grenade, name); level.thrown = name; }
)";

struct MissileFixture : ::testing::Test {
  MissileFixture() : run(kScript) {
    scene.install(run.testing_game());
    level().level_time = 5000;
    place_player(run.fixture, 0, {.team = GameClient::kTeamAllies});
  }
  LevelState& level() { return run.server().level; }
  // Made anew on each call; the helpers keep it in a local because the launch functions take a
  // non-const reference.
  game::GameContext ctx() { return script::game_context(*run.host, run.vm()); }
  sim::weapon::WeaponTable table(const testkit::WeaponRecord& record) {
    auto t = sim::weapon::weapon_table::build_from_list(std::vector{record.shared()});
    EXPECT_TRUE(t.has_value());
    return std::move(*t);
  }
  // The reference points into the shared record, not the entity, so it holds while other missiles
  // are launched, as long as the entity keeps its record.
  const MissileRecord& record_of(std::uint16_t n) {
    EXPECT_TRUE(level().entities[n].missile);
    return *level().entities[n].missile;
  }
  std::uint16_t rocket(const testkit::WeaponRecord& weapon, const Vec3& direction) {
    auto c = ctx();
    // The table is a temporary that is gone after this statement. The record can still be read
    // because the launch copied the weapon definition into it.
    const auto n = launch_rocket(c, table(weapon), {.owner = 0, .weapon = 1, .start = {1, 2, 3}, .direction = direction});
    EXPECT_TRUE(n.has_value()) << n.error();
    return n.value_or(0);
  }
  std::uint16_t grenade(testkit::WeaponRecord weapon, std::int32_t fuse, const Vec3& velocity = {100, 0, 100}) {
    auto c = ctx();
    // Inherited velocity and tumble keep their defaults, so these launches draw no random numbers.
    const auto n = launch_grenade(c, table(weapon), {.client = 0, .weapon = 1, .velocity = velocity, .fuse_ms = fuse});
    EXPECT_TRUE(n.has_value()) << n.error();
    return n.value_or(0);
  }

  // Declared before the scene, so it is constructed first and destroyed last.
  script::testing::ScriptRunner run;
  game::testing::Scene scene = game::testing::box_room();
};

TEST(Steer, OffsetsByProjectileSpeed) {
  EXPECT_EQ(steer_offset(600), 50);
  EXPECT_EQ(steer_offset(1800), 20);
  // 85 - 35 * 900 / 600 is 32.5, truncated to 32. At 600 the result is exactly 50, and at 1800 it
  // is -20, raised to 20.
  EXPECT_EQ(steer_offset(900), 32);
  EXPECT_EQ(steer_offset(NAN), 20) << "NaN converts as 0, and the clamp holds it";
}

TEST_F(MissileFixture, RocketsFlyLinearlyWithTruncatedDeltas) {
  struct Case {
    Vec3 direction;
    std::int32_t speed;
    Vec3 delta;
  };
  // (1, 2, 2) has length 3, so 300 splits into 100, 200 and 200. For (1, 1, 0), 100 / sqrt(2) is
  // 70.7, which shows the truncation.
  for (const Case& c : {Case{{1, 2, 2}, 300, {100, 200, 200}}, Case{{1, 1, 0}, 100, {70, 70, 0}}}) {
    const std::uint16_t n = rocket(testkit::rocket().projectile_speed(c.speed), c.direction);
    const MissileRecord& r = record_of(n);
    EXPECT_EQ(r.pos.kind, sim::world::TrajectoryKind::Linear);
    EXPECT_EQ(r.pos.delta, c.delta);
    EXPECT_EQ(r.pos.base, (Vec3{1, 2, 3}));
    EXPECT_EQ(r.is_rocket, 1);
    EXPECT_EQ(r.team, GameClient::kTeamAllies);
    EXPECT_EQ(level().entities[n].classname, "rocket");
    EXPECT_NE(level().entities[n].flags & kRocketOwnerFlag, 0u) << "the owner-flag switch is 0";
  }
}

TEST_F(MissileFixture, RocketLifetimesAndSteering) {
  testkit::WeaponRecord weapon = testkit::rocket().projectile_speed(600);
  // 90 seconds is beyond the longest flight, so the cap of 60000 ms decides the explosion time.
  roles::projectile_lifetime(weapon.numbers()) = 90.0f;
  roles::activation_distance(weapon.numbers()) = 150.0f;
  const MissileRecord& r = record_of(rocket(weapon, {1, 0, 0}));
  EXPECT_EQ(r.explode_time, 5000 + 60000);
  EXPECT_EQ(r.steer_time, 5050);
  EXPECT_EQ(r.activation_delay, 250);

  // The motor leaves the delta at zero, and guidance kind 3 then turns the frozen position
  // trajectory into a gravity one.
  roles::projectile_acceleration(weapon.numbers()) = 10.0f;
  roles::guidance_kind(weapon.numbers()) = 3;
  const MissileRecord& guided = record_of(rocket(weapon, {1, 0, 0}));
  EXPECT_EQ(guided.pos.kind, sim::world::TrajectoryKind::Gravity);
  EXPECT_EQ(guided.apos.kind, sim::world::TrajectoryKind::Frozen);
  EXPECT_EQ(guided.pos.delta, (Vec3{}));

  auto c = ctx();
  // The table holds no weapon 2. Start and direction can be left out because the lookup fails
  // before they are used.
  const auto bad = launch_rocket(c, table(weapon), {.owner = 0, .weapon = 2});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "unknown weapon 2");
}

TEST_F(MissileFixture, GrenadeFuses) {
  testkit::WeaponRecord timed = testkit::grenade();
  roles::cookable(timed.numbers()) = 1;
  timed.numbers().timed_detonation = 1;
  struct Case {
    testkit::WeaponRecord weapon;
    std::int32_t fuse;
    std::int32_t explode_time;
  };
  // In order, the cases reach the negative fuse, the replacement of 0 by the unfused time, the cap
  // (95000 cut to 65000) and the weapon's own fuse time.
  const Case cases[] = {
      {testkit::grenade(), -5, 4999},       // at once: the runner's next pass
      {testkit::grenade(), 0, 5000 + 30000},  // no timed detonation: 30 s until it rests
      {timed, 90000, 5000 + 60000},           // never beyond 60 s
      {timed, 0, 5000 + 3500},                // the weapon's own fuse
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fuse);
    EXPECT_EQ(record_of(grenade(c.weapon, c.fuse)).explode_time, c.explode_time);
  }
}

TEST_F(MissileFixture, AGrenadeFallsAndTellsItsThrower) {
  // Client 0 is the self of the watching thread and also the grenade's owner, so the notify
  // arrives there.
  run.call("watch", {}, gsc::vm::entity_object(run.vm(), 0, 0));
  const std::uint16_t n = grenade(testkit::grenade(), 0, {300.7f, 0, 400.2f});
  const MissileRecord& r = record_of(n);
  EXPECT_EQ(r.pos.kind, sim::world::TrajectoryKind::Gravity);
  EXPECT_EQ(r.pos.delta, (Vec3{300, 0, 400}));
  EXPECT_EQ(r.steer_time, 5000 + 50) << "500 units a second: 55 ms, held to 50";
  EXPECT_EQ(r.bounces, 1);
  EXPECT_EQ(level().entities[n].contents, 0x2100u);
  EXPECT_EQ(level().entities[n].maxs[0], 1.5f);
  const auto thrown = gsc::value::get_field(*run.vm().level, "thrown");
  // The field exists only if the notify was sent, and its text shows that the weapon name is the
  // second argument, after the grenade.
  ASSERT_TRUE(thrown && thrown->kind() == gsc::ValueKind::String);
  EXPECT_EQ(thrown->text().view(), "frag_grenade_mp");
}

TEST(LimitSpeed, ClimbsThenHoldsTheTarget) {
  // One record serves all the checks, and their order matters: the climb has to end before the
  // later calls can reach the other branch.
  MissileRecord r;
  roles::guidance_kind(r.weapon_def.params) = 2;
  roles::climb_acceleration_limit(r.weapon_def.params) = 400.0f;
  roles::projectile_speeds(r.weapon_def.params)[0] = 1000;
  EXPECT_EQ(limit_speed(r, {0, 0, 100}, 500), 0.0f) << "no horizontal distance";
  // tau = 1000 / 1000 = 1 s; target = min(250, (200 + 100) * 0.9) = 250; from 0 the pull is capped at 1000.
  EXPECT_EQ(limit_speed(r, {1000, 0, 100}, 500), 1000.0f);
  // Raising the vertical speed to the target of 250 meets the end condition, which compares with
  // >=.
  r.pos.delta[2] = 250.0f;
  EXPECT_EQ(limit_speed(r, {1000, 0, 100}, 500), 0.0f);
  EXPECT_EQ(r.pos.duration, 1) << "the climb is over";
  // Then toward the target: (|500 * 1| * 100 / 1000 - 250) * 20, held to -400.
  EXPECT_EQ(limit_speed(r, {1000, 0, 100}, 500), -400.0f);
  EXPECT_EQ(limit_speed(r, {-1000, 0, 100}, 500), 0.0f) << "behind";
  // The limit becomes 0, so the same pull that was held to -400 is now clamped to nothing.
  roles::climb_acceleration_limit(r.weapon_def.params) = -5.0f;
  EXPECT_EQ(limit_speed(r, {1000, 0, 100}, 500), 0.0f) << "a negative limit counts as 0";
}

TEST_F(MissileFixture, ImpactTracesInSolidFaceBack) {
  scene.boxes.push_back({.mins = {-100, -100, 200}, .maxs = {100, 100, 300}});
  // The move begins and ends inside the box, so the trace is all solid. It goes up, hence the
  // normal points down.
  const game::GameTrace inside = trace_impact(ctx(), kClipMask, 100, {0, 0, 250}, {0, 0, 260});
  EXPECT_EQ(inside.fraction, 0.0f);
  EXPECT_EQ(inside.normal, (Vec3{0, 0, -1}));
  const game::GameTrace hit = trace_impact(ctx(), kClipMask, 100, {0, 0, 100}, {0, 0, 300});
  // The box begins at 200, halfway from 100 to 300.
  EXPECT_EQ(hit.fraction, 0.5f);
}

TEST_F(MissileFixture, RegisteringModelsSkipsBrushModels) {
  game::register_model(run.server(), "*12");
  game::register_model(run.server(), "projectile_rocket");
  const auto& models = run.server().ui.precache[static_cast<std::size_t>(PrecacheKind::Models)];
  // A single entry shows that the brush model was skipped and the named one registered.
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0], "projectile_rocket");
}

}  // namespace
}  // namespace server::missile

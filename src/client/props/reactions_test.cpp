// How the props react to explosions, physics pushes and jolts, and bullet shots.
#include <gtest/gtest.h>

#include <cmath>

#include "client/props/props.h"
#include "client/props/radius.h"
#include "client/props/testing/room.h"
#include "testkit/clipmap/props.h"
#include "testkit/weapon/weapon_records.h"

namespace props {
namespace {

namespace roles = assets::zone::weapon_roles;
using fx::operator+;
using fx::operator-;
using fx::operator*;
using net::tempev::PhysicsRequest;

constexpr std::uint16_t kRifle = 1, kGrenade = 2;
constexpr std::int32_t kRifleDamage = 40;

WeaponLookup weapons() {
  testkit::WeaponRecord rifle = testkit::rifle();
  rifle.numbers().damage = kRifleDamage;
  testkit::WeaponRecord grenade = testkit::grenade();
  // Impact type 6 makes the inner radius 0, so both push and damage fall off from the centre to
  // 400.
  grenade.impact(6);
  roles::explosion_radius(grenade.numbers()) = 400;
  roles::explosion_inner_damage(grenade.numbers()) = 100;
  roles::explosion_outer_damage(grenade.numbers()) = 10;
  return [r = rifle.shared(), g = grenade.shared()](std::uint16_t i) -> std::shared_ptr<const assets::zone::ZoneWeaponDef> {
    return i == kRifle ? r : i == kGrenade ? g : nullptr;
  };
}

events::EntityEvent explosion_at(const Vec3& at) {
  events::Explosion e;
  e.hit.position = at;
  e.hit.weapon = kGrenade;
  return e;
}

// The request's origin is also handed over as the event's position, which is the field the
// reactions measure from.
events::EntityEvent physics(const PhysicsRequest& request) { return events::Physics{request.origin, request}; }

events::EntityEvent shot(const Vec3& from, const Vec3& angles, std::uint16_t weapon = kRifle) {
  events::WeaponFire e;
  e.position = from;
  e.angles = angles;
  e.weapon = weapon;
  // An arbitrary shooter number that the shot test expects to find again in the recorded hit.
  e.shooter = 7;
  return e;
}

// `count` destructible crates of health 1000 in a row along +x from x = 40, 10 apart.
Props row_of_crates(std::size_t count, const Vec3& start = {40, 0, 0}) {
  std::vector<assets::zone::DynamicEntityDef> defs;
  const auto model = testkit::prop_model({.mins = {-2, -2, 0}, .maxs = {2, 2, 4}});
  for (std::size_t i = 0; i < count; ++i) {
    defs.push_back(testkit::prop_def(model, start + Vec3{10.0f * static_cast<float>(i), 0, 0},
                                     {.health = 1000, .kind = 2}));
  }
  return spawn_dynents(testkit::prop_lists(std::move(defs)));
}

TEST(RadiusPush, OnlyTheTwentyNearestArePushedAndDamaged) {
  testing::FixedTraces world;
  // The crates' near faces stand at 38, 48 and so on up to 278 from the blast. All 25 are within
  // its radius of 400, so only the limit of twenty can leave the last five out.
  Props props = row_of_crates(25);
  step(props, explosion_at({0, 0, 2}), weapons(), world);
  for (std::size_t i = 0; i < 25; ++i) {
    SCOPED_TRACE(i);
    const bool reached = i < 20;
    EXPECT_EQ(props.props[i].body.has_value(), reached);
    EXPECT_EQ(props.props[i].health < 1000, reached);
  }
  // The falloff over the whole radius: nearer props take more.
  EXPECT_GT(1000 - props.props[0].health, 1000 - props.props[19].health);
  EXPECT_GT(props.props[0].body->velocity[0], 0);
  EXPECT_EQ(props.activations, 20u);
  // A radius push asks the world nothing, so walls do not shield props from it.
  EXPECT_TRUE(world.calls.empty());
}

TEST(RadiusPush, AWeakPushWithoutDirectionDoesNothing) {
  testing::FixedTraces world;
  Props props = row_of_crates(1);
  // Force 0.003: G = 37.5, under 40.
  step(props, physics({.kind = PhysicsRequest::kExplode, .range_a = 300, .range_b = 300, .origin = {0, 0, 2},
                       .magnitude = 0.003f}),
       weapons(), world);
  // The check on the force comes before ensure_body, so a push that is too weak does not even
  // create a body.
  EXPECT_FALSE(props.props[0].body);
  EXPECT_EQ(props.props[0].health, 1000);
  // A jolt carries its own direction and pushes along it whatever its strength.
  step(props, physics({.kind = PhysicsRequest::kJolt, .range_a = 300, .range_b = 300, .origin = {0, 0, 2},
                       .vector = {0, 0, 1e-4f}}),
       weapons(), world);
  // The jolt's force is 1, so G is far above 40 before the preset's scale, and the short vector
  // brings the impulse down to 12500 * 0.0001 = 1.25 upwards.
  ASSERT_TRUE(props.props[0].body);
  EXPECT_NEAR(props.props[0].body->velocity[0], 0, 1e-3f);
  EXPECT_GT(props.props[0].body->velocity[2], 0);
  EXPECT_EQ(props.activations, 1u);
}

TEST(RadiusPush, ADestroyingBlastCountsNoActivation) {
  testing::FixedTraces world;
  auto lists = testkit::prop_lists({testkit::prop_def(testkit::prop_model(), {50, 0, 0}, {.health = 5, .kind = 2})});
  Props props = spawn_dynents(lists);
  // Any prop in reach takes at least the outer damage of 10, which is more than this one's health
  // of 5.
  step(props, explosion_at({0, 0, 2}), weapons(), world);
  EXPECT_TRUE(props.props[0].destroyed);
  EXPECT_FALSE(props.props[0].body);
  // The push creates a body and the damage drops it again within the same step. The counts before
  // and after are both 0, so the counter does not move.
  EXPECT_EQ(props.activations, 0u);
}

TEST(Jolt, LiftsByHorizontalDistanceStraightUpByMass) {
  testing::FixedTraces world;
  const auto light = testkit::prop_model({.preset = testkit::prop_preset({.mass = 5})});
  const auto heavy = testkit::prop_model({.preset = testkit::prop_preset({.mass = 50})});
  // The heights of 900 here and -500 for the event would put this prop far out of reach if the
  // distance were not taken across x and y only.
  auto lists = testkit::prop_lists({testkit::prop_def(light, {150, 0, 0}), testkit::prop_def(heavy, {0, 150, 900}),
                                    testkit::prop_def(light, {0, -260, 0})});
  Props props = spawn_dynents(lists);
  // Radius 200 with no inner radius; the mean strength is 4; the event's height does not count.
  step(props, physics({.kind = PhysicsRequest::kJitter, .range_a = 200, .range_b = 0, .origin = {0, 0, -500},
                       .vector = {3, 5, 0}}),
       weapons(), world);
  ASSERT_TRUE(props.props[0].body);
  ASSERT_TRUE(props.props[1].body);
  EXPECT_FALSE(props.props[2].body);  // 244 away across the floor
  // Both stand 134 from the centre (their boxes reach 16 towards it): the same falloff, and an impulse by
  // mass gives both the same lift.
  const float lift = 4 * 120 * (1 - 134.0f / 200);
  for (std::size_t i : {0u, 1u}) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(props.props[i].body->velocity[0], 0, 1e-4f);
    EXPECT_NEAR(props.props[i].body->velocity[1], 0, 1e-4f);
    EXPECT_NEAR(props.props[i].body->velocity[2], lift, 1e-2f);
  }
  // A jolt does not call damage, so the health stays as it was at the spawn.
  EXPECT_EQ(props.props[0].health, 0);
  EXPECT_EQ(props.activations, 2u);
}

TEST(Shots, HitTheNearestBoxAlongTheShot) {
  testing::FixedTraces world;
  // All three crates lie on the line of fire, with near faces at 98, 108 and 118; only the first
  // may be hit.
  Props props = row_of_crates(3, {100, 0, 0});
  step(props, shot({0, 0, 2}, {0, 0, 0}), weapons(), world);
  ASSERT_EQ(props.surface_hits.size(), 1u);
  const auto& hit = std::get<events::BulletImpact>(props.surface_hits[0]);
  EXPECT_EQ(hit.source, events::kPropImpact);
  EXPECT_NEAR(hit.hit.position[0], 98, 1e-3f);
  // The forward field of a recorded hit holds the normal of the face, here pointing back at the
  // shooter, and not the direction of the shot.
  EXPECT_EQ(hit.hit.forward, (Vec3{-1, 0, 0}));
  EXPECT_EQ(hit.hit.parameter, 21);  // the crate's wood
  EXPECT_EQ(hit.hit.weapon, kRifle);
  EXPECT_EQ(hit.hit.other, 7);
  EXPECT_FALSE(hit.flag0);
  EXPECT_EQ(props.props[0].health, 1000 - kRifleDamage);
  EXPECT_EQ(props.props[1].health, 1000);
  ASSERT_TRUE(props.props[0].body);
  EXPECT_GT(props.props[0].body->velocity[0], 0);
  // One world trace, up to a unit short of the hit.
  ASSERT_EQ(world.calls.size(), 1u);
  // The hit is at 98, and the check for obstacles stops one unit before it.
  EXPECT_NEAR(world.calls[0].end[0], 97, 1e-3f);
  EXPECT_EQ(world.calls[0].mask, 1);
}

TEST(Shots, FromInsideABoxHitAtTheStartFacingBack) {
  testing::FixedTraces world;
  // The crate spans -2 to 2 across and 0 to 4 in height, so the shot starts inside it and crosses
  // no entry face. The distance stays 0 and the reversed shot direction serves as the normal.
  Props props = row_of_crates(1, {0, 0, 0});
  step(props, shot({0, 0, 2}, {-30, 45, 0}), weapons(), world);
  ASSERT_EQ(props.surface_hits.size(), 1u);
  const auto& hit = std::get<events::BulletImpact>(props.surface_hits[0]);
  // Exact equality holds because the point is the start plus 0 times the direction.
  EXPECT_EQ(hit.hit.position, (Vec3{0, 0, 2}));
  // Pitch −30 looks up: forward (cos 30° cos 45°, cos 30° sin 45°, sin 30°).
  const Vec3 forward{0.6123724f, 0.6123724f, 0.5f};
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(hit.hit.forward[i], -forward[i], 1e-3f);
}

TEST(Shots, MissWhatIsOutOfRangeBehindAWallOrNotABullet) {
  struct Case {
    std::string_view name;
    Vec3 prop;
    std::uint16_t weapon;
    bool hit;
  };
  // The near faces of the first two are at 3898 and 4998, on either side of the range of 4000. The
  // last two stand well in reach and fail on the weapon: one is not of the bullet type, the other
  // is unknown to the lookup.
  const Case cases[] = {
      {"in reach", {3900, 0, 0}, kRifle, true},
      {"5,000 away", {5000, 0, 0}, kRifle, false},
      {"a grenade", {100, 0, 0}, kGrenade, false},
      {"an unknown weapon", {100, 0, 0}, 9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh FixedTraces answers with its default result, which leaves the path clear, so the
    // outcome depends on the prop and the weapon alone.
    testing::FixedTraces world;
    Props props = row_of_crates(1, c.prop);
    step(props, shot({0, 0, 2}, {0, 0, 0}, c.weapon), weapons(), world);
    EXPECT_EQ(props.surface_hits.size(), c.hit ? 1u : 0u);
    EXPECT_EQ(props.props[0].body.has_value(), c.hit);
  }
  // The room's wall stands between the shot and a prop outside it.
  const sim::world::World room = testing::box_room_world();
  Props outside = row_of_crates(1, {700, 0, 0});
  step(outside, shot({0, 0, 50}, {0, 0, 0}), weapons(), room);
  EXPECT_TRUE(outside.surface_hits.empty());
  EXPECT_FALSE(outside.props[0].body);
  EXPECT_EQ(outside.props[0].health, 1000);
  // Placed at height 48, this crate spans 48 to 52 and the level shot at 50 passes through it.
  Props inside = row_of_crates(1, {300, 0, 48});
  step(inside, shot({0, 0, 50}, {0, 0, 0}), weapons(), room);
  EXPECT_EQ(inside.surface_hits.size(), 1u);
}

TEST(Shots, ATurnedPropIsHitOnItsTurnedBox) {
  testing::FixedTraces world;
  // A long thin box along the model's y, turned a quarter about z so it lies along world −x.
  const auto model = testkit::prop_model({.mins = {-2, 0, 0}, .maxs = {2, 60, 4}});
  const float s = std::sqrt(0.5f);
  // The quaternion (0, 0, s, s) turns the model's +y onto world -x, so its 60 units of length
  // reach from x = 100 back to x = 40.
  auto lists = testkit::prop_lists({testkit::prop_def(model, {100, 0, 0}, {.quat = {0, 0, s, s}})});
  Props props = spawn_dynents(lists);
  const Bounds box = world_bounds(props.props[0]);
  EXPECT_NEAR(box.min[0], 40, 1e-3f);
  EXPECT_NEAR(box.max[0], 100, 1e-3f);
  // The shot runs against the model's y and enters by the high face at y = 60, 40 units from the
  // start. slab_test gets face 1 there, and the negated y turns it into the world normal -x.
  step(props, shot({0, 0, 2}, {0, 0, 0}), weapons(), world);
  ASSERT_EQ(props.surface_hits.size(), 1u);
  const auto& hit = std::get<events::BulletImpact>(props.surface_hits[0]);
  EXPECT_NEAR(hit.hit.position[0], 40, 1e-3f);
  EXPECT_NEAR(hit.hit.forward[0], -1, 1e-5f);
}

}  // namespace
}  // namespace props

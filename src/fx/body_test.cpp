// Rigid bodies: hulls from bounds and geometry, frames, settling and sleep, impact reports, restitution,
// the lift of hits without a normal, and the two pushes.
#include "fx/body.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "fx/testing/world.h"

namespace fx {
namespace {

namespace z = assets::zone;
using testing::FakeWorld;

z::PhysPreset preset(float mass, float bounce = 0, float friction = 0.5f) {
  z::PhysPreset p;
  p.mass = mass;
  p.bounce = bounce;
  p.friction = friction;
  return p;
}

// A 16-unit cube whose underside is `gap` above the floor.
RigidBody cube(float mass, float gap, float bounce = 0, const Vec3& velocity = {}) {
  const BodyHull hull = hull_from_bounds({-8, -8, 0}, {8, 8, 16}, nullptr);
  return body_from_frame(preset(mass, bounce), hull, {0, 0, gap}, kWorldAxes, velocity);
}

void expect_near(const Vec3& a, const Vec3& b, float tolerance = 1e-4f) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "component " << i;
}

TEST(RigidBody, ABodyOnTheFloorSleepsAfterNineTenthsOfASecondAndThenCostsNothing) {
  FakeWorld world;
  RigidBody body = cube(10, 0.05f);
  int steps = 0;
  while (!body.asleep && steps < 600) {
    step_body(body, 1.0f / 60, world.body_trace());
    ++steps;
    if (steps == 53) {
      EXPECT_FALSE(body.asleep);
    }
  }
  EXPECT_LE(steps, 55);
  EXPECT_EQ(body.velocity, (Vec3{}));
  EXPECT_EQ(body.angular_velocity, (Vec3{}));
  EXPECT_NEAR(body.position[2], 8, 0.1);  // the centre of mass, resting on the floor
  const RigidBody settled = body;
  const std::size_t traces = world.traces;
  for (int i = 0; i < 30; ++i) step_body(body, 1.0f / 60, world.body_trace());
  EXPECT_EQ(world.traces, traces);
  EXPECT_EQ(body.position, settled.position);
  EXPECT_EQ(body.orientation, settled.orientation);
}

TEST(RigidBody, ImpactsNeedAnApproachAbove30AndAStrengthOf250) {
  struct Case {
    float mass, approach;
    bool impact;
    float strength;
  };
  const Case cases[] = {{10, 40, true, 400}, {10, 25, false, 0}, {1, 100, false, 0}, {3, 100, true, 300}};
  constexpr float kDt = 0.01f;  // gravity adds 8 units/s
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mass " << c.mass << " at " << c.approach);
    FakeWorld world;
    RigidBody body = cube(c.mass, 0.1f, 0, {0, 0, -(c.approach - 8)});
    step_body(body, kDt, world.body_trace());
    ASSERT_EQ(body.contacts.size(), 4u);  // the four lower corners
    EXPECT_EQ(body.impact, c.impact);
    if (!c.impact) continue;
    EXPECT_NEAR(body.impact_strength, c.strength, 1e-2);
    expect_near(body.impact_position, {0, 0, 0});  // the mean of the corners' targets on the floor
    EXPECT_EQ(body.impact_normal, (Vec3{0, 0, 1}));
  }
}

TEST(RigidBody, OnlyContactsFasterThan30Bounce) {
  struct Case {
    float approach, bounce, rebound;
  };
  const Case cases[] = {{25, 0.5f, 0}, {29, 1, 0}, {40, 0.5f, 20}, {60, 0, 0}, {60, 1, 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.approach << " bounce " << c.bounce);
    // One point at the centre of mass: the contact's speed is the body's.
    FakeWorld world;
    RigidBody point = cube(5, 0.1f, c.bounce, {0, 0, -(c.approach - 8)});
    point.points = std::make_shared<const std::vector<Vec3>>(1, Vec3{});
    point.position[2] = 0.1f;
    step_body(point, 0.01f, world.body_trace());
    ASSERT_EQ(point.contacts.size(), 1u);
    EXPECT_NEAR(point.velocity[2], c.rebound, 1e-3);
    EXPECT_EQ(point.angular_velocity, (Vec3{}));
    // Four corners at once: four passes leave the corners close to the same speed.
    RigidBody box = cube(5, 0.1f, c.bounce, {0, 0, -(c.approach - 8)});
    step_body(box, 0.01f, world.body_trace());
    ASSERT_EQ(box.contacts.size(), 4u);
    for (const ContactRow& row : box.contacts) {
      EXPECT_NEAR(dot(row.normal, box.velocity + cross(box.angular_velocity, row.r)), c.rebound, 0.01f * c.approach);
    }
  }
}

TEST(RigidBody, FrictionTakesAtMostItsShareOfTheNormalImpulse) {
  struct Case {
    float friction, along;
  };
  // Landing at 40 units/s with 100 across: the normal impulse is 40 per unit mass, friction takes
  // friction x 40 of the sliding speed, never more than all of it.
  const Case cases[] = {{0, 100}, {0.5f, 80}, {1, 60}, {2.5f, 0}, {5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.friction);
    FakeWorld world;
    RigidBody body = body_from_frame(preset(3, 0, c.friction), hull_from_bounds({-1, -1, -1}, {1, 1, 1}, nullptr),
                                     {0, 0, 0.1f}, kWorldAxes, {100, 0, -32});
    body.points = std::make_shared<const std::vector<Vec3>>(1, Vec3{});
    step_body(body, 0.01f, world.body_trace());
    ASSERT_EQ(body.contacts.size(), 1u);
    EXPECT_NEAR(body.velocity[0], c.along, 1e-3);
    EXPECT_NEAR(body.velocity[2], 0, 1e-4);
  }
}

TEST(RigidBody, ABodyDroppedOnABoxRestsOnItsTop) {
  FakeWorld world;
  world.boxes.push_back({{-20, -20, 0}, {20, 20, 30}});
  RigidBody body = cube(2, 40);
  for (int i = 0; i < 240 && !body.asleep; ++i) step_body(body, 1.0f / 60, world.body_trace());
  EXPECT_TRUE(body.asleep);
  EXPECT_NEAR(body.position[2], 30 + 8, 0.2);
  expect_near(body_axes(body)[2], {0, 0, 1}, 1e-3f);
}

TEST(RigidBody, AHitWithoutNormalLiftsToTheFirstFreeHeight) {
  struct Case {
    std::size_t blocked;
    float lift;
  };
  const Case cases[] = {{0, 2}, {1, 4}, {3, 16}, {5, 64}, {6, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocked);
    FakeWorld world;
    world.floor_z = std::nullopt;
    RigidBody body = cube(1, 100);
    body.points = std::make_shared<const std::vector<Vec3>>(1, Vec3{});
    const float dt = 0.01f;
    world.scripted.push_back({true, 0.5f, {0, 0, 0}});
    for (std::size_t i = 0; i < c.blocked; ++i) world.scripted.push_back({true, 0, {0, 0, 1}});
    const Vec3 end = body.position + Vec3{0, 0, -kGravity * dt * dt};
    step_body(body, dt, world.body_trace());
    EXPECT_EQ(world.traces, 1 + std::min<std::size_t>(c.blocked + 1, 6));
    ASSERT_EQ(body.contacts.size(), 1u);
    EXPECT_EQ(body.contacts[0].normal, (Vec3{0, 0, 1}));
    EXPECT_NEAR(body.contacts[0].target[2], end[2] + c.lift, 1e-3);
    EXPECT_NEAR(body.position[2], end[2] + c.lift + 0.05f, 1e-3);  // pushed out to the skin above it
  }
}

TEST(BodyHull, FlatBoundsBecomeAHundredUnitCube) {
  const BodyHull hull = hull_from_bounds({0, 0, 0}, {10, 10, 0}, nullptr);
  ASSERT_EQ(hull.points->size(), 8u);
  EXPECT_EQ(hull.center_of_mass, (Vec3{0, 0, 0}));
  EXPECT_EQ((*hull.points)[0], (Vec3{-50, -50, -50}));
  EXPECT_EQ((*hull.points)[1], (Vec3{50, -50, -50}));  // x varies fastest
  EXPECT_EQ((*hull.points)[7], (Vec3{50, 50, 50}));
  const float moment = (100.0f * 100 + 100.0f * 100) / 12;
  EXPECT_EQ(hull.moments, (Vec3{moment, moment, moment}));

  const BodyHull box = hull_from_bounds({0, 0, 0}, {2, 4, 6}, nullptr);
  EXPECT_EQ(box.center_of_mass, (Vec3{1, 2, 3}));
  EXPECT_EQ((*box.points)[0], (Vec3{-1, -2, -3}));
  EXPECT_EQ(box.products, (Vec3{}));
}

TEST(BodyHull, GeometryGivesBrushBoxAndCylinderPoints) {
  const auto list_of = [](std::vector<z::PhysGeom> geoms) {
    auto list = std::make_shared<z::PhysGeomList>();
    list->geoms = std::make_shared<const std::vector<z::PhysGeom>>(std::move(geoms));
    list->center_of_mass = {1, 0, 0};
    list->moments_of_inertia = {3, 4, 5};
    return list;
  };
  const std::array<Vec3, 3> identity{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}};
  z::PhysGeom cylinder{.brush = nullptr,
                       .kind = 0, .orientation = identity, .offset = {1, 0, 0}, .half_lengths = {5, 2, 0}};
  z::PhysGeom tall = cylinder;
  tall.half_lengths[2] = 99;  // not used
  const auto a = hull_from_bounds({-1, -1, -1}, {1, 1, 1}, list_of({cylinder}).get());
  const auto b = hull_from_bounds({-1, -1, -1}, {1, 1, 1}, list_of({tall}).get());
  ASSERT_EQ(a.points->size(), 32u);
  EXPECT_EQ(*a.points, *b.points);
  EXPECT_EQ(a.moments, (Vec3{3, 4, 5}));
  // Relative to the centre of mass (1, 0, 0): the first circle at x -5, the second at +5, radius 2.
  for (std::size_t k = 0; k < 32; ++k) {
    const Vec3& p = (*a.points)[k];
    EXPECT_FLOAT_EQ(p[0], k < 16 ? -5 : 5);
    EXPECT_NEAR(std::hypot(p[1], p[2]), 2, 1e-5);
  }
  expect_near((*a.points)[4], {-5, 0, 2});  // a quarter of the way round

  auto brush = std::make_shared<z::Brush>();
  brush->mins = {0, 0, 0};
  brush->maxs = {2, 2, 2};
  const z::PhysGeom with_brush{.brush = brush, .kind = 1, .orientation = identity};
  // A box turned a quarter about z: its x half length lies along y.
  const z::PhysGeom turned{.brush = nullptr,
                           .kind = 1,
                           .orientation = {Vec3{0, 1, 0}, Vec3{-1, 0, 0}, Vec3{0, 0, 1}},
                           .offset = {1, 0, 0},
                           .half_lengths = {3, 1, 1}};
  const auto both = hull_from_bounds({-1, -1, -1}, {1, 1, 1}, list_of({with_brush, turned}).get());
  ASSERT_EQ(both.points->size(), 16u);
  EXPECT_EQ((*both.points)[7], (Vec3{1, 2, 2}));
  expect_near((*both.points)[8], {1, -3, -1});  // (-3, -1, -1) turned, offset, less the centre
  // An empty list is no list.
  EXPECT_EQ(hull_from_bounds({0, 0, 0}, {2, 2, 2}, list_of({}).get()).points->size(), 8u);
}

TEST(BodyHull, NewMassPropertiesKeepThePointsWhereTheyWere) {
  const BodyHull hull = hull_from_bounds({0, 0, 0}, {2, 2, 2}, nullptr);
  const BodyHull moved = hull_with_mass(hull, {0, 0, 0}, {1, 1, 1}, {0.5f, 0, 0});
  EXPECT_EQ((*moved.points)[0], (Vec3{0, 0, 0}));
  EXPECT_EQ((*moved.points)[7], (Vec3{2, 2, 2}));
  EXPECT_EQ(moved.products, (Vec3{0.5f, 0, 0}));
  EXPECT_EQ((*hull.points)[0], (Vec3{-1, -1, -1}));  // the old hull's shared points stay
}

TEST(BodyFromFrame, MassOrientationAndInertia) {
  const BodyHull hull = hull_from_bounds({0, 0, 0}, {2, 2, 2}, nullptr);
  for (const float mass : {0.0f, -5.0f}) EXPECT_EQ(body_from_frame(preset(mass), hull, {}, kWorldAxes, {}).mass, 1);
  const RigidBody plain = body_from_frame(preset(3), hull, {10, 0, 0}, kWorldAxes, {1, 2, 3});
  EXPECT_EQ(plain.mass, 3);
  EXPECT_EQ(plain.orientation, (Quat{0, 0, 0, 1}));
  EXPECT_EQ(plain.position, (Vec3{11, 1, 1}));
  EXPECT_EQ(body_point_to_world(plain), (Vec3{10, 0, 0}));
  EXPECT_EQ(plain.velocity, (Vec3{1, 2, 3}));
  EXPECT_FLOAT_EQ(plain.inertia[0][0], 3 * 8.0f / 12);
  EXPECT_FLOAT_EQ(plain.inverse_inertia[0][0], 12.0f / 24);

  // Every branch of the conversion gives back the axes it was given.
  const float r = 1.0f / std::sqrt(2.0f);
  const Axes frames[] = {
      {Vec3{0, 1, 0}, Vec3{-1, 0, 0}, Vec3{0, 0, 1}},   // m8 > 0, m0 + m4 <= 0
      {Vec3{1, 0, 0}, Vec3{0, -1, 0}, Vec3{0, 0, -1}},  // m8 <= 0, m4 <= m0
      {Vec3{-1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, -1}},  // m8 <= 0, m4 > m0
      {Vec3{r, r, 0}, Vec3{-r, r, 0}, Vec3{0, 0, 1}},   // m8 > 0, m0 + m4 > 0
      {Vec3{-1, 0, 0}, Vec3{0, -1, 0}, Vec3{0, 0, 1}},
  };
  for (const Axes& axes : frames) {
    const RigidBody body = body_from_frame(preset(2), hull, {0, 0, 0}, axes, {});
    const Axes back = body_axes(body);
    for (int a = 0; a < 3; ++a) expect_near(back[a], axes[a], 1e-5f);
    expect_near(body_point_to_world(body), {0, 0, 0});
  }

  // Moments that are not positive become 100; a singular inertia falls back to the diagonal's reciprocals.
  BodyHull odd = hull;
  odd.moments = {0, -1, 2};
  odd.products = {2, 0, 0};
  const RigidBody singular = body_from_frame(preset(1), odd, {}, kWorldAxes, {});
  EXPECT_FLOAT_EQ(singular.inertia[0][0], 100);
  EXPECT_FLOAT_EQ(singular.inertia[1][1], 100);
  EXPECT_FLOAT_EQ(singular.inertia[0][1], 2);
  BodyHull flat = hull;
  flat.moments = {1, 1, 1};
  flat.products = {1, 1, 1};  // every row the same: determinant 0
  const RigidBody fallback = body_from_frame(preset(1), flat, {}, kWorldAxes, {});
  EXPECT_EQ(fallback.inverse_inertia, (Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}));
}

TEST(BodyContact, AFastEnoughPointIsLeftAloneAndAsleep) {
  RigidBody body = cube(4, 0);
  body.asleep = true;
  body.rest_time = 1;
  body.velocity = {50, 0, 0};
  body_contact(body, body.position, {1, 0, 0}, 30, 1, 0, 0);
  EXPECT_TRUE(body.asleep);
  EXPECT_EQ(body.velocity, (Vec3{50, 0, 0}));
  EXPECT_EQ(body.rest_time, 1);

  // Slower than asked: pushed along the direction (lifted) and woken.
  body_contact(body, body.position, {1, 0, -1}, 200, 1, 1, 0);
  EXPECT_FALSE(body.asleep);
  EXPECT_EQ(body.rest_time, 0);
  EXPECT_GT(body.velocity[0], 50);
  EXPECT_FLOAT_EQ(body.velocity[2], 0);  // (1, 0, -1 + 1): straight along x
  expect_near(body.angular_velocity, {0, 0, 0});  // at the centre: no turn

  // A direction that cancels out pushes up.
  RigidBody still = cube(4, 0);
  body_contact(still, still.position, {0, 0, -1}, 10, 1, 1, 0);
  EXPECT_GT(still.velocity[2], 0);
}

TEST(BodyImpulse, AtTheCentreItMovesOffItItAlsoTurns) {
  RigidBody body = cube(2, 0);
  body.asleep = true;
  body_impulse(body, body.position, {4, 0, 0});
  EXPECT_FALSE(body.asleep);
  EXPECT_EQ(body.velocity, (Vec3{2, 0, 0}));
  EXPECT_EQ(body.angular_velocity, (Vec3{}));
  body_impulse(body, body.position + Vec3{0, 1, 0}, {4, 0, 0});
  EXPECT_EQ(body.velocity, (Vec3{4, 0, 0}));
  EXPECT_LT(body.angular_velocity[2], 0);  // pushed +x at +y turns clockwise about z
}

}  // namespace
}  // namespace fx

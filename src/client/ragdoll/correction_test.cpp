#include <gtest/gtest.h>

#include <cmath>

#include "client/ragdoll/ragdoll.h"

namespace ragdoll {
namespace {

// A body a quarter turn about x, off the origin, with unequal moments, so a swapped axis or a rotation
// the wrong way round changes the result.
RagdollBody turned_body() {
  RagdollBody body;
  const float h = std::sqrt(0.5f);
  body.orientation = {h, 0, 0, h};
  body.position = {1, 2, 3};
  body.inv_mass = 0.5f;
  body.inv_inertia = {1, 2, 4};
  return body;
}

void expect_near(const Quat& got, const Quat& want, float within = 1e-6f) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], within) << "component " << i;
}

TEST(RagdollCorrection, CasesThatMoveOnlyOneOfCentreAndOrientation) {
  struct Case {
    const char* what;
    float inv_mass;
    Vec3 inv_inertia;
    Vec3 r, p;
    bool centre_moves, turns;
  };
  const Case cases[] = {
      {"zero correction", 0.5f, {1, 2, 4}, {1, 0, 0}, {0, 0, 0}, false, false},
      {"along r", 0.5f, {1, 2, 4}, {0, 2, 0}, {0, -3, 0}, true, false},
      {"inverse mass 0", 0, {1, 2, 4}, {1, 0, 0}, {0, 1, 0}, false, true},
      {"zero moments", 0.5f, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RagdollBody body = turned_body();
    body.inv_mass = c.inv_mass;
    body.inv_inertia = c.inv_inertia;
    const Quat before = body.orientation;
    apply_correction(body, c.r, c.p);
    const Vec3 moved = c.centre_moves ? sim::add_scaled(Vec3{1, 2, 3}, c.inv_mass, c.p) : Vec3{1, 2, 3};
    EXPECT_EQ(body.position, moved);
    if (c.turns) {
      EXPECT_GT(std::abs(sim::skel::quat_dot(body.orientation, before)), 0.0f);
      EXPECT_LT(std::abs(sim::skel::quat_dot(body.orientation, before)), 0.9999f);
    } else {
      expect_near(body.orientation, before);
    }
  }
}

TEST(RagdollCorrection, TurnsAboutTheMomentInWorldAxes) {
  RagdollBody body;
  body.inv_mass = 1;
  body.inv_inertia = {1, 1, 1};
  apply_correction(body, {1, 0, 0}, {0, 1, 0});
  EXPECT_EQ(body.position, (Vec3{0, 1, 0}));
  expect_near(body.orientation, {0, 0, std::sin(0.5f), std::cos(0.5f)});

  // Turned a quarter about x, the body's own y axis is world z: a world-z moment meets the moment of
  // inertia about its y axis (inverse 2), so it turns 2 radians about world z.
  RagdollBody turned = turned_body();
  apply_correction(turned, {1, 0, 0}, {0, 1, 0});
  const float h = std::sqrt(0.5f);
  const Quat about_z{0, 0, std::sin(1.0f), std::cos(1.0f)};
  expect_near(turned.orientation, sim::skel::quat_multiply(about_z, Quat{h, 0, 0, h}));
}

TEST(RagdollCorrection, TheResultIsRenormalised) {
  RagdollBody body;
  body.orientation = {0, 0, 0, 2};  // a long quaternion comes back to unit length
  apply_correction(body, {0, 0, 0}, {0, 0, 0});
  expect_near(body.orientation, {0, 0, 0, 1});
}

}  // namespace
}  // namespace ragdoll

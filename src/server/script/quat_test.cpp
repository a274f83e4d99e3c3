#include "server/script/quat.h"

#include <cmath>

#include <gtest/gtest.h>

namespace server::script {
namespace {

void expect_near(const Quat& got, const Quat& want) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << i;
}

TEST(QuatSlerp, EndsMiddleAndTheShorterArc) {
  const Quat identity = {0, 0, 0, 1};
  const float h = std::sqrt(0.5f);
  const Quat quarter = {0, 0, h, h};  // 90 degrees about z
  expect_near(quat_slerp(identity, quarter, 0.0f), identity);
  expect_near(quat_slerp(identity, quarter, 1.0f), quarter);
  // Halfway: 45 degrees about z.
  expect_near(quat_slerp(identity, quarter, 0.5f), {0, 0, std::sin(0.3926991f), std::cos(0.3926991f)});
  // The same rotation written negated is reached without the long way round.
  const Quat negated = {0, 0, -h, -h};
  expect_near(quat_slerp(identity, negated, 0.5f), {0, 0, std::sin(0.3926991f), std::cos(0.3926991f)});
  // Nearly equal rotations blend linearly and stay unit length.
  const Quat close = {0, 0, 0.1f, 0.995f};
  const Quat mid = quat_slerp(identity, close, 0.5f);
  EXPECT_NEAR(mid[0] * mid[0] + mid[1] * mid[1] + mid[2] * mid[2] + mid[3] * mid[3], 1.0f, 1e-6f);
  // A zero result is left as it is.
  const Quat zero = quat_slerp({0, 0, 0, 0}, {0, 0, 0, 0}, 0.5f);
  expect_near(zero, {0, 0, 0, 0});
}

}  // namespace
}  // namespace server::script

namespace server::script {
namespace {

TEST(DirectionToQuat, TurnsTheXAxisOntoTheDirection) {
  const float h = std::sqrt(0.5f);
  expect_near(direction_to_quat({1, 0, 0}), {0, 0, 0, 1});
  expect_near(direction_to_quat({0, 5, 0}), {0, 0, h, h});
  // Every branch of the conversion: the rotated x axis is the unit direction, and the result is a unit.
  const std::array<float, 3> directions[] = {{1, 0, 0},  {-1, 0, 0}, {0, -1, 0}, {0, 0, 1},  {0, 0, -1},
                                             {1, 1, 1},  {-3, 1, 2}, {-1, -1, -0.2f}, {0.2f, -4, 0.5f}};
  for (const auto& d : directions) {
    SCOPED_TRACE(::testing::Message() << d[0] << " " << d[1] << " " << d[2]);
    const Quat q = direction_to_quat(d);
    EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0f, 1e-5f);
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const auto x = sim::skel::quat_rotate(q, {1, 0, 0});
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], d[i] / length, 1e-5f) << i;
    // No roll: the rotated y axis stays level.
    EXPECT_NEAR(sim::skel::quat_rotate(q, {0, 1, 0})[2], 0.0f, 1e-5f);
  }
}

}  // namespace
}  // namespace server::script

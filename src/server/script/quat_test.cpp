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

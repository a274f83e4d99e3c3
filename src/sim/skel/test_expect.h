// Expectations the skeleton's tests share: vectors within a tolerance relative to their size (f32 keeps
// about seven digits whatever the magnitude), quaternion components as they are, and rotations, for which
// q and -q are the same.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "sim/skel/math.h"

namespace sim::skel::test {

inline void expect_vec(const Vec3& got, const Vec3& want, float tolerance = 1e-5f) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(got[i], want[i], tolerance * std::max(1.0f, std::fabs(want[i]))) << "component " << i;
  }
}

inline void expect_quat(const Quat& got, const Quat& want, float tolerance = 1e-6f) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "component " << i;
}

inline void expect_rotation(const Quat& got, const Quat& want, float tolerance = 1e-5f) {
  const float sign = quat_dot(got, want) < 0 ? -1.0f : 1.0f;
  expect_quat({sign * got[0], sign * got[1], sign * got[2], sign * got[3]}, want, tolerance);
}

}  // namespace sim::skel::test

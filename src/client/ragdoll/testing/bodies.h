// Ragdoll bodies for the tests: an upright capsule along z whose axis points stand at given heights, and the
// same capsule turned about x.
#pragma once

#include <cmath>

#include "client/ragdoll/floor_lift.h"

namespace ragdoll::testing {

// A capsule of this radius whose axis runs from `bottom` to `top` in world z, at (x, y).
inline Body upright(float radius, float bottom, float top, float x = 0, float y = 0) {
  const float half = (top - bottom) / 2;
  return Body{.position = {x, y, bottom + half}, .radius = radius, .points = {{{0, 0, -half}, {0, 0, 0}, {0, 0, half}}}};
}

// The same capsule with its own frame turned by `degrees` about the x axis: its points are given along its
// own y axis, so a quarter turn stands it upright.
inline Body turned_about_x(float radius, float centre_z, float half_length, float degrees) {
  const float half_angle = degrees * 3.14159265358979f / 360.0f;
  return Body{.orientation = {std::sin(half_angle), 0, 0, std::cos(half_angle)},
              .position = {0, 0, centre_z},
              .radius = radius,
              .points = {{{0, -half_length, 0}, {0, 0, 0}, {0, half_length, 0}}}};
}

}  // namespace ragdoll::testing

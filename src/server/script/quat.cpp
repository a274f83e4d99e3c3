/*
 * Turns a direction into a quaternion in x, y, z, w order. The direction gives pitch and yaw, roll
 * is zero, and the resulting axes form a rotation matrix, which one of four formulas converts so
 * that the divisor s stays well above zero.
 */
#include "server/script/quat.h"

#include <cmath>

namespace server::script {

Quat direction_to_quat(const std::array<float, 3>& direction) {
  const float pitch = sim::skel::vector_pitch(direction);
  const float yaw = sim::skel::vector_yaw(direction);
  const sim::skel::Axes axes = sim::skel::angle_vectors({pitch, yaw, 0.0f});
  const std::array<float, 3> left = {-axes.right[0], -axes.right[1], -axes.right[2]};
  // The columns are forward, left and up: m[row][column].
  const float m[3][3] = {{axes.forward[0], left[0], axes.up[0]},
                         {axes.forward[1], left[1], axes.up[1]},
                         {axes.forward[2], left[2], axes.up[2]}};
  const float trace = m[0][0] + m[1][1] + m[2][2];
  if (trace > 0.0f) {
    const float s = 2.0f * std::sqrt(trace + 1.0f);
    return {(m[2][1] - m[1][2]) / s, (m[0][2] - m[2][0]) / s, (m[1][0] - m[0][1]) / s, s / 4.0f};
  }
  // The largest diagonal entry picks the formula. A half turn about up has the diagonal -1, -1, 1,
  // so the last one applies, with s = 4 and z = 1.
  if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
    const float s = 2.0f * std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]);
    return {s / 4.0f, (m[0][1] + m[1][0]) / s, (m[0][2] + m[2][0]) / s, (m[2][1] - m[1][2]) / s};
  }
  if (m[1][1] > m[2][2]) {
    const float s = 2.0f * std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]);
    return {(m[0][1] + m[1][0]) / s, s / 4.0f, (m[1][2] + m[2][1]) / s, (m[0][2] - m[2][0]) / s};
  }
  const float s = 2.0f * std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]);
  return {(m[0][2] + m[2][0]) / s, (m[1][2] + m[2][1]) / s, s / 4.0f, (m[1][0] - m[0][1]) / s};
}

}  // namespace server::script

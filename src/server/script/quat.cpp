#include "server/script/quat.h"

#include <cmath>

namespace server::script {

Quat quat_slerp(const Quat& a, const Quat& b, float t) {
  const float c = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  const float cos_theta = std::fabs(c);
  float wa = 1.0f - t;
  float wb = t;
  if (cos_theta <= 0.95f) {
    const float theta = std::acos(cos_theta);
    const float sin_theta = std::sin(theta);
    wa = std::sin((1.0f - t) * theta) / sin_theta;
    wb = std::sin(t * theta) / sin_theta;
  }
  if (c < 0.0f) wb = -wb;
  Quat r;
  for (int i = 0; i < 4; ++i) r[i] = wa * a[i] + wb * b[i];
  const float length = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
  if (length != 0.0f) {
    for (float& x : r) x /= length;
  }
  return r;
}

}  // namespace server::script

#include "client/netplay/kick.h"

#include <algorithm>
#include <cmath>

namespace netplay {
namespace {

void step_axis(float& angle, float& velocity, float s, float centring) {
  if (angle == 0 && velocity == 0) return;
  if (angle > 0) {
    velocity -= s * centring;
  } else if (angle < 0) {
    velocity += s * centring;
  }
  float d = s * velocity;
  if ((angle > 0 && d < 0) || (angle < 0 && d > 0)) d *= kKickReturnShare;
  const float next = angle + d;
  if ((angle > 0 && next < 0) || (angle < 0 && next > 0) || next == 0) {
    angle = 0;
    velocity = 0;
  } else if (std::fabs(next) > kKickLimit) {
    angle = std::copysign(kKickLimit, next);
    velocity = 0;
  } else {
    angle = next;
  }
}

}  // namespace

int advance_kick(Kick& kick, float dt, float centring) {
  int steps = 0;
  // A count bound keeps a huge or NaN dt from spinning: a frame longer than a second is a stall.
  for (float left = dt; left > 0 && steps < 200; ++steps) {
    const float s = std::min(left, kKickSubStep);
    for (std::size_t i = 0; i < 3; ++i) step_axis(kick.angles[i], kick.velocity[i], s, centring);
    left -= s;
  }
  return steps;
}

float landing_dip_factor(std::int32_t elapsed_ms) {
  const float e = static_cast<float>(elapsed_ms);
  if (elapsed_ms < 100) {
    const float f = e / 100;
    return f * (2 - std::fabs(f));
  }
  const float g = 1 - (e - 100) / 400;
  if (g <= 0) return 0;
  // The way out mirrors the way in: half way out shows the same dip as half way in.
  return g * (2 - std::fabs(g));
}

float step_smoothing_offset(float height, std::int32_t elapsed_ms) {
  if (elapsed_ms < 0 || elapsed_ms >= 100) return 0;
  return height * (1 - static_cast<float>(elapsed_ms) / 100);
}

}  // namespace netplay

/*
 * Packs the direction a hit came from into two bytes, unpacks it again, and starts a view kick
 * from it. damage_kick compares the hit count in the player state with the one the view holds. A
 * new count with an amount has its direction decoded, and dot products with the view axes split
 * the kick angle into pitch and yaw. Bytes of 255 in both places mean no direction, when packing
 * and when unpacking.
 */
#include "sim/pm/damage_kick.h"

#include <algorithm>
#include <cmath>

#include "sim/skel/math.h"

namespace sim::pm {
namespace {

constexpr double kToDegrees = 180.0 / skel::kPi;

// Degrees of a whole turn in 256 steps; NaN and anything below a step give 0, and the top step is 255.
std::uint8_t angle_byte(double degrees) {
  const double steps = std::trunc(degrees / 360.0 * 256.0);
  if (!(steps >= 1)) return 0;
  // A pitch a hair below 0 can become exactly 360 after the wrap, which is 256 steps and would not
  // fit the byte.
  if (steps > 254) return 255;
  return static_cast<std::uint8_t>(steps);
}

// The decoder divides by 255 where the encoder multiplies by 256: both ends of the wire keep that pair.
float byte_angle(std::uint8_t byte) { return static_cast<float>(byte) / 255.0f * 360.0f; }

}  // namespace

float damage_kick_angle(std::int32_t amount) { return std::clamp(static_cast<float>(amount) * 0.2f, 5.0f, 90.0f); }

DamageDirection encode_damage_direction(const std::optional<Vec3>& direction) {
  if (!direction) return {};
  const auto [x, y, z] = *direction;
  double pitch;
  double yaw;
  if (x == 0 && y == 0) {
    pitch = z > 0 ? 270 : 90;
    yaw = 0;
  } else {
    const double flat = std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y);
    // Pitch grows downward, hence the minus: (1, 0, 1) gives -45, then 315, then byte 224.
    pitch = -skel::atan2(z, flat) * kToDegrees;
    if (pitch < 0) pitch += 360;
    yaw = skel::atan2(y, x) * kToDegrees;
    if (yaw < 0) yaw += 360;
  }
  return {angle_byte(pitch), angle_byte(yaw)};
}

std::optional<Vec3> damage_direction(DamageDirection bytes) {
  if (bytes.pitch == 255 && bytes.yaw == 255) return std::nullopt;
  return skel::angle_vectors({byte_angle(bytes.pitch), byte_angle(bytes.yaw), 0}).forward;
}

void damage_kick(WeaponViewState& view, const state::PlayerState& ps) {
  const auto viewed = static_cast<std::int16_t>(ps.client_num);
  if (viewed != view.client_num) {
    view = WeaponViewState{};
    view.client_num = viewed;
    view.damage_seen = true;
    view.last_damage_count = ps.damage_event;
    return;
  }
  const bool had_seen = view.damage_seen;
  const std::uint8_t old_count = view.last_damage_count;
  view.damage_seen = true;
  // Taken ahead of the early return, so a count that came without an amount is used up too.
  view.last_damage_count = ps.damage_event;
  // Only the latest of several hits between two updates kicks.
  if (!had_seen || old_count == ps.damage_event || ps.damage_amount == 0) return;

  const auto amount = static_cast<std::int32_t>(std::min<std::uint32_t>(ps.damage_amount, 0x7FFFFFFF));
  const float angle = damage_kick_angle(amount);
  const std::optional<Vec3> dir = damage_direction(damage_direction_of(ps));
  if (!dir) {
    view.kick_pitch = -angle;
    view.kick_yaw = 0;
  } else {
    const skel::Axes axes = skel::angle_vectors({ps.view_angles[0], ps.view_angles[1], ps.view_angles[2]});
    // An amount of 100 gives 20 degrees: a source dead ahead pitches by +20, one to the right yaws
    // by -20.
    view.kick_pitch = angle * dot(axes.forward, *dir);
    view.kick_yaw = -angle * dot(axes.right, *dir);
  }
  view.kick_start = std::max(ps.command_time, 1);
}

}  // namespace sim::pm

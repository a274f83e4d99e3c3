/*
 * Computes a player's eye position from the player state. The speed, horizontal or climbing,
 * scales the stance's bob amplitudes; the resulting sway and lift are added to the origin and eye
 * height, then the lean is applied, and last the height is held above a minimum.
 */
#include "sim/skel/view.h"

#include <cmath>

namespace sim::skel {
namespace {

constexpr float kTwoPi = static_cast<float>(2 * kPi);
constexpr float kHalfPi = static_cast<float>(kPi / 2);
constexpr std::int32_t kLadderJumpGraceMs = 500;
constexpr std::int32_t kProneEyeHeight = 11;
constexpr std::int32_t kDuckedEyeHeight = 40;
constexpr float kLeanRoll = 16;
constexpr float kLeanDistance = 20;
constexpr float kLowestEye = 8;

// A maximum that is not a number leaves the amplitude as it is.
float capped(float amplitude, float max) { return max < amplitude ? max : amplitude; }

}  // namespace

float xy_speed(const state::PlayerState& ps, std::int32_t time_ms) {
  if ((ps.move_flags & kMoveFlagLadder) == 0) {
    return std::sqrt(ps.velocity[0] * ps.velocity[0] + ps.velocity[1] * ps.velocity[1]);
  }
  // Differences of times wrap like the clocks do.
  const auto since_jump = static_cast<std::int32_t>(static_cast<std::uint32_t>(time_ms) -
                                                    static_cast<std::uint32_t>(ps.jump_time));
  return since_jump < kLadderJumpGraceMs ? 0.0f : ps.velocity[2];
}

Vec3 view_origin(const state::PlayerState& ps, std::int32_t time_ms, const BobTable& bob) {
  const float speed = xy_speed(ps, time_ms);
  // The order decides: the prone and ducked target heights are tested before the sprint flag, so a
  // prone player keeps the prone bob even with that flag set.
  const std::array<float, 2>& amplitude = ps.view_height_target == kProneEyeHeight    ? bob.prone
                                          : ps.view_height_target == kDuckedEyeHeight   ? bob.ducked
                                          : (ps.move_flags & kMoveFlagSprinting) != 0   ? bob.sprinting
                                                                                         : bob.standing;
  const float cycle = static_cast<float>(ps.bob_cycle) / 255.0f * kTwoPi + kTwoPi;
  const float side = std::sin(cycle) * capped(speed * amplitude[0], bob.max);
  // The lift runs at two and four times the rate of the sideways sway. At cycle 0 it is 0.2 * 0.75
  // = 0.15 of the capped amplitude.
  const float lift = (std::sin(4 * cycle + kHalfPi) * 0.2f + std::sin(2 * cycle)) * 0.75f *
                     capped(amplitude[1] * speed, bob.max);
  const Vec3 right = angle_vectors({ps.view_angles[0], ps.view_angles[1], ps.view_angles[2]}).right;
  Vec3 eye{ps.origin[0] + right[0] * side, ps.origin[1] + right[1] * side,
           ps.origin[2] + ps.view_height + lift + right[2] * side};
  // Leaning also lowers the eye, so the minimum height has to be applied after it.
  eye = apply_lean(eye, ps.view_angles[1], ps.lean, kLeanRoll, kLeanDistance);
  const float lowest = ps.origin[2] + kLowestEye;
  if (eye[2] < lowest) eye[2] = lowest;
  return eye;
}

}  // namespace sim::skel

/*
 * Works out how far the eye is moved from its resting place, and the kick of a shot.
 * apply_landing_events turns landing events into a dip, stored in the caller's LandingDip, and
 * then calls view_bob, which reads that dip on later frames too. view_bob adds walking bob, step
 * smoothing and lean to it. fire_kick stands apart and shares no state with the rest.
 */
#include "client/netplay/view.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sim/pm/sway.h"
#include "sim/skel/math.h"
#include "sim/skel/view.h"
#include "sim/weapon/kick.h"

namespace netplay {
namespace {

constexpr float kLeanRoll = 16;
constexpr float kLeanDistance = 20;
constexpr float kLowestEye = 8;
constexpr float kTwoPi = 2 * std::numbers::pi_v<float>;
constexpr float kHalfPi = std::numbers::pi_v<float> / 2;

bool view_locked(const sim::state::PlayerState& ps) {
  return (ps.player_flags & kViewLockFlags) != 0 || ps.move_type == 5 || ps.move_type == 7 || ps.move_type == 8;
}

// NaN as the largest bob leaves the amplitude unclamped.
float capped(float amplitude, float max) { return max < amplitude ? max : amplitude; }

sim::skel::BobTable bob_table(const sim::pm::MoveParams& p) {
  return {.standing = {p.bg_bobAmplitudeStanding.x, p.bg_bobAmplitudeStanding.y},
          .ducked = {p.bg_bobAmplitudeDucked.x, p.bg_bobAmplitudeDucked.y},
          .prone = {p.bg_bobAmplitudeProne.x, p.bg_bobAmplitudeProne.y},
          .sprinting = {p.bg_bobAmplitudeSprinting.x, p.bg_bobAmplitudeSprinting.y},
          .max = p.bg_bobMax};
}

}  // namespace

// Codes 78 to 105 carry the dip itself in parm, uncapped. Codes 107 to 134 carry a percentage
// between the two fall damage heights: a minimum of 38 with parm 0 gives height 38, and (38 - 12)
// / 26 * 4 + 4 = 8. Other codes are no landing.
std::optional<float> landing_dip(std::uint8_t code, std::uint8_t parm, const sim::pm::MoveParams& params) {
  if (code >= 78 && code <= 105) return static_cast<float>(parm);
  if (code < 107 || code > 134) return std::nullopt;
  const float low = params.bg_fallDamageMinHeight;
  const float height = low + static_cast<float>(parm) * 0.01f * (params.bg_fallDamageMaxHeight - low);
  // Written as a negation so that a NaN height is refused as well.
  if (!(height > 12)) return std::nullopt;
  const float raw = (height - 12) / 26 * 4 + 4;
  if (std::isnan(raw)) return std::nullopt;
  const float dip = std::min(std::trunc(raw), kMaxLandingDip);
  if (!(dip > 0)) return std::nullopt;
  return dip;
}

ViewOffset apply_landing_events(LandingDip& dip, const ViewInput& input) {
  // Landings that arrive while the view is locked are dropped, not kept for later.
  if (view_locked(input.player)) return {};
  for (const net::view::PlayerEvent& e : input.events) {
    if (const auto d = landing_dip(e.code, e.parm, input.params)) {
      ++dip.landings;
      dip.active = true;
      dip.start_time = input.time;
      // Negative because the eye goes down. With several landings in one batch each is counted,
      // but the last sets the amount.
      dip.amount = -*d;
    }
  }
  return view_bob(dip, input);
}

ViewOffset view_bob(const LandingDip& dip, const ViewInput& input) {
  const sim::state::PlayerState& ps = input.player;
  if (view_locked(ps)) return {};
  const sim::skel::BobTable bob = bob_table(input.params);
  const float speed = sim::skel::xy_speed(ps, input.time);
  ViewOffset out;
  if (input.weapon_view) out.weapon_bob = sim::pm::bob_offset(ps, speed, *input.weapon_view, bob);

  const std::int32_t elapsed = input.time - dip.start_time;
  // The eye sinks for 150 ms and rises for 300. An amount of -8 gives -4 at 75 ms, -8 at 150 and
  // -4 again at 300. At 0 ms, the call that starts the dip, there is no offset yet.
  if (dip.active && elapsed >= 1 && elapsed <= 449) {
    const float e = static_cast<float>(elapsed);
    out.landing_dip = elapsed < 150 ? dip.amount * e / 150 : dip.amount * (1 - (e - 150) / 300);
  }

  const float c = static_cast<float>(ps.bob_cycle) / 255.0f * kTwoPi + kTwoPi;
  // Crouched and prone target heights are tested first, so the sprint flag counts only when
  // neither applies.
  const std::array<float, 2>& amplitude = ps.view_height_target == 40   ? bob.ducked
                                          : ps.view_height_target == 11 ? bob.prone
                                          : (ps.move_flags & sim::skel::kMoveFlagSprinting) != 0 ? bob.sprinting
                                                                                                 : bob.standing;
  // The vertical wave runs twice for each sideways one. At cycle 0 it is not zero: 0.2 * 0.75 =
  // 0.15 of the amplitude.
  const float vertical = (std::sin(2 * c) + 0.2f * std::sin(4 * c + kHalfPi)) * 0.75f * capped(amplitude[1] * speed, bob.max);
  const float horizontal = std::sin(c) * capped(amplitude[0] * speed, bob.max);
  out.bob = std::hypot(horizontal, vertical);

  const float yaw = input.base_yaw + out.weapon_bob[1];
  const Vec3 right = sim::skel::angle_vectors({input.base_pitch + out.weapon_bob[0], yaw, out.weapon_bob[2]}).right;
  const Vec3 eye{right[0] * horizontal, right[1] * horizontal,
                 vertical - input.step_offset + right[2] * horizontal + out.landing_dip};
  out.eye = sim::skel::apply_lean(eye, yaw, ps.lean, kLeanRoll, kLeanDistance);
  const float moved = std::hypot(out.eye[0] - eye[0], out.eye[1] - eye[1]);
  // hypot loses the direction, so the sign is taken from the lean.
  out.lean_distance = ps.lean < 0 ? -moved : moved;
  // Has to follow the dip and lean, which can both lower the eye. At a view height of 11 the
  // offset stops at -3, keeping the eye 8 above the player's origin.
  out.eye[2] = std::max(out.eye[2], kLowestEye - ps.view_height);
  out.step = -input.step_offset;
  return out;
}

std::array<float, 4> kick_numbers(Random& random) {
  std::array<float, 4> numbers{};
  // The shift leaves 24 bits of a 64-bit draw, which a float holds exactly, so the result lies
  // from 0 up to but not including 1.
  for (float& n : numbers) n = static_cast<float>(random.next() >> 40) * 0x1p-24f;
  return numbers;
}

std::array<float, 5> fire_kick(const sim::weapon::WeaponDef& weapon, const sim::state::PlayerState& ps, Random& random) {
  // Four numbers are drawn for each shot, however many view_kick uses, so the random sequence
  // advances evenly.
  sim::weapon::KickRandom numbers{.values = kick_numbers(random), .count = 4, .position = 0};
  return sim::weapon::view_kick(weapon, ps.ads_fraction, ps.kick_scale_switch, numbers);
}

}  // namespace netplay

// Leaning: the lean buttons tilt the eye sideways up to a limit, and a probe from the eye keeps the leaned
// eye out of walls by cutting the lean to what the free space allows.
#include <algorithm>
#include <cmath>

#include "sim/pm/detail/step.h"
#include "sim/pm/phases.h"
#include "sim/skel/math.h"

namespace sim::pm {
namespace {

using detail::has;

constexpr std::uint32_t kLeanLeft = 0x40;
constexpr std::uint32_t kLeanRight = 0x80;
constexpr float kMostLean = 0.5f;
constexpr float kMostProneLean = 0.25f;
constexpr float kLeanOutMs = 350;
constexpr float kLeanBackMs = 280;
constexpr float kEyeProbeReach = 20;
constexpr float kEyeProbeRoll = 16;
constexpr std::uint32_t kEyeProbeMask = 0x2810011;

// The side asked for: 1 right, -1 left, 0 when both buttons cancel out or the player may not lean.
// Frozen players are let off the need for ground.
int lean_direction(const MoveContext& context) {
  const PlayerState& ps = context.player_state;
  const std::uint32_t buttons = context.cmd.buttons;
  if (!has(buttons, kLeanLeft | kLeanRight) || has(ps.move_flags, MoveFlags::LADDER)) return 0;
  if (ps.move_type > static_cast<std::uint8_t>(MoveType::Downed)) return 0;
  if (ps.move_type != static_cast<std::uint8_t>(MoveType::Frozen) && ps.ground_entity == cm::kNoEntity) return 0;
  return (has(buttons, kLeanRight) ? 1 : 0) - (has(buttons, kLeanLeft) ? 1 : 0);
}

}  // namespace

// Returns the side asked for, not the lean reached: it can be 0 while a lean is still coming back,
// or 1 while a wall holds the lean short.
int update_lean(MoveContext& context, const cm::TraceWorld& world, float msec) {
  PlayerState& ps = context.player_state;
  const int direction = lean_direction(context);
  const float most = ps.view_height_target == kProneHeight ? kMostProneLean : kMostLean;
  if (detail::is_mounted(ps) || direction == 0) {
    // The full way back takes 280 ms, so 140 ms from 0.5 leaves 0.25.
    const float back = msec / kLeanBackMs * most;
    if (ps.lean > 0) {
      ps.lean = ps.lean - back > 0 ? ps.lean - back : 0;
    } else if (ps.lean < 0) {
      ps.lean = ps.lean + back < 0 ? ps.lean + back : 0;
    }
    if (ps.lean == 0) return direction;
  } else {
    const float out = msec / kLeanOutMs * most;
    ps.lean = direction < 0 ? std::max(ps.lean - out, -most) : std::min(ps.lean + out, most);
  }
  if (ps.lean == 0) return direction;

  const float side = ps.lean > 0 ? 1.0f : -1.0f;
  const Vec3 right = skel::angle_vectors({0, ps.view_angles[1], kEyeProbeRoll * side}).right;
  const Vec3 eye{ps.origin[0], ps.origin[1], ps.origin[2] + ps.view_height};
  // Runs the full reach however small the lean, so the fraction measures free space alone.
  const cm::Trace probe = world.trace_box(eye, add_scaled(eye, kEyeProbeReach * side, right), {-8, -8, -8}, {8, 8, 8},
                                          ps.client_num, kEyeProbeMask);
  // Solves fraction = lean * (2 - lean) for the lean. A clear probe allows 1 and a blocked one 0;
  // a lean of 0.5 is cut once the fraction drops below 0.75.
  const float allowed = 1 - std::sqrt(1 - probe.fraction);
  if (std::fabs(ps.lean) > allowed) ps.lean = std::copysign(allowed, ps.lean);
  return direction;
}

}  // namespace sim::pm

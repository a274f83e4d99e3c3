// The view angles of a sub-step: the command's angles plus the player's delta angles, the pitch held
// inside the tunables' limits by moving the delta, so the view stops where the limit is however far the
// mouse goes on.
#include <cmath>

#include "sim/pm/detail/step.h"
#include "sim/pm/phases.h"

namespace sim::pm {
namespace {

// 16-bit angle units of the command to degrees; the factor is exact in binary.
constexpr float kDegreesPerUnit = 360.0f / 65536.0f;

float wrap360(float a) { return a - std::floor(a / 360.0f) * 360.0f; }

}  // namespace

void update_view_angles(MoveContext& context, const cm::TraceWorld&, std::int32_t) {
  PlayerState& ps = context.player_state;
  // Still players hold their view; the dead keep theirs.
  if (ps.move_type == static_cast<std::uint8_t>(MoveType::Still) ||
      ps.move_type >= static_cast<std::uint8_t>(MoveType::Dead)) {
    return;
  }
  const MoveParams& params = *context.params;
  for (int i = 0; i < 3; ++i) {
    const float commanded = static_cast<float>(context.cmd.angles[i] & 0xFFFF) * kDegreesPerUnit;
    float angle = detail::wrap180(commanded + ps.delta_angles[i]);
    if (i == 0) {
      const float held = angle > params.player_view_pitch_down  ? params.player_view_pitch_down
                         : angle < -params.player_view_pitch_up ? -params.player_view_pitch_up
                                                                : angle;
      ps.delta_angles[0] += held - angle;
      angle = held;
    }
    ps.view_angles[i] = wrap360(angle);
  }
}

}  // namespace sim::pm

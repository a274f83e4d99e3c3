/*
 * Builds the target boxes of a frame, chooses the depth of field and turns angles step by step.
 * The functions share no state: collect_targets makes its list afresh from the entities, and
 * step_angles is plain arithmetic on its arguments. In auto_dof, forced values end the work at
 * once; otherwise a trace may set the focus distance, a search may add target distances, and
 * tune_dof gets both.
 */
#include "client/netplay/targets.h"

#include <cmath>

namespace netplay {
namespace {

constexpr std::uint32_t kDeadFlag = 0x4;        // first flags word
constexpr std::uint32_t kProneFlag = 0x1;       // movement flags
constexpr std::uint32_t kCrouchedFlag = 0x2;
constexpr std::uint32_t kNoTargetsFlag = 0x2;   // player state flags
constexpr std::uint8_t kZoomedMoveType = 7;
constexpr std::uint8_t kBrushTargetKind = 1;
constexpr float kDegreesPerRadian = 57.29578f;

// Prone is tested first, so a word with both bits set gives 30.
float box_height(std::uint32_t move_flags) {
  if ((move_flags & kProneFlag) != 0) return 30;
  if ((move_flags & kCrouchedFlag) != 0) return 50;
  return 70;
}

bool gathers_no_targets(std::uint8_t move_type) {
  switch (move_type) {
    case 2: case 3: case 4: case 5: case 7: case 8: return true;
    default: return false;
  }
}

}  // namespace

std::vector<AimTarget> collect_targets(std::span<const net::EntityState> entities, std::uint8_t local_team,
                                       const net::ui::GameState& game_state,
                                       std::span<const assets::zone::ClipSubModel> inline_models) {
  std::vector<AimTarget> out;
  for (const net::EntityState& e : entities) {
    if (e.type != net::entity_type::kPlayer || (e.flags & kDeadFlag) != 0) continue;
    // Team 0 means no teams, so nobody is left out. With teams, a player whose client info cannot
    // be read is kept as a target.
    if (local_team != 0) {
      // A player's entity number is its client number.
      const auto info = e.number < net::ui::kClientLimit ? net::ui::client_info(game_state, e.number) : std::nullopt;
      if (info && info->team == local_team) continue;
    }
    const float h = box_height(e.move_word);
    const Vec3 origin{e.origin[0], e.origin[1], e.origin[2]};
    // The box is relative to the origin while the aim point is in world space, three quarters up:
    // 52.5 above the origin for a standing height of 70.
    out.push_back({origin, {-10, -10, 0}, {10, 10, h}, {origin[0], origin[1], origin[2] + 0.75f * h}, e.number});
  }
  // A second pass keeps players ahead of brush models even where the entities interleave.
  for (const net::EntityState& e : entities) {
    if (e.type != net::entity_type::kBrushMover || e.move_type != kBrushTargetKind) continue;
    if (e.model >= inline_models.size()) continue;
    const auto mins = inline_models[e.model].mins();
    const auto maxs = inline_models[e.model].maxs();
    const Vec3 origin{e.origin[0], e.origin[1], e.origin[2]};
    Vec3 aim{};
    for (std::size_t i = 0; i < 3; ++i) aim[i] = (mins[i] + maxs[i]) * 0.5f + origin[i];
    out.push_back({origin, {mins[0], mins[1], mins[2]}, {maxs[0], maxs[1], maxs[2]}, aim, e.number});
  }
  return out;
}

DofResult auto_dof(const sim::cm::TraceWorld& world, DofSteps& steps, const DofInput& in) {
  const std::uint64_t extra = in.extra.value_or(0);
  // The four distances decide; blur values alone force nothing.
  if (in.forced[0] != 0 || in.forced[1] != 0 || in.forced[2] != 0 || in.forced[3] != 0) {
    return {DepthOfField{.near_start = in.forced[0],
                         .near_end = in.forced[1],
                         .far_start = in.forced[2],
                         .far_end = in.forced[3],
                         .near_blur = in.forced[4],
                         .far_blur = in.forced[5]},
            extra};
  }
  // The player is read only from here on, so it may be null just when values are forced.
  const sim::state::PlayerState& ps = *in.player;
  const bool zoomed = ps.move_type >= kZoomedMoveType;
  float focus = kFocusRange;
  std::vector<float> distances;
  if (ps.ads_fraction != 0 || zoomed) {
    // The cosine shortens the horizontal part, so the ray is 8192 long at any elevation.
    const float ce = std::cos(in.elevation);
    const Vec3 end{in.view_origin[0] + kFocusRange * ce * std::cos(in.yaw),
                   in.view_origin[1] + kFocusRange * ce * std::sin(in.yaw),
                   in.view_origin[2] + kFocusRange * std::sin(in.elevation)};
    const Vec3 point{0, 0, 0};
    // A fraction of 0.25 gives a focus of 2048. Without a trace the focus stays at the full range.
    focus = kFocusRange *
            world.trace_box(in.view_origin, end, point, point, ps.client_num, kFocusMask).fraction;
    if ((ps.player_flags & kNoTargetsFlag) == 0 && !gathers_no_targets(ps.move_type)) {
      // The search takes pitch in degrees with down positive, hence the changed sign.
      const auto targets = steps.find_targets(
          in.now, in.local_client, in.view_origin, {ps.origin[0], ps.origin[1], ps.origin[2]},
          {-in.elevation * kDegreesPerRadian, in.yaw * kDegreesPerRadian});
      distances.reserve(targets.size());
      for (const InViewTarget& t : targets) distances.push_back(std::sqrt(t.distance_squared));
    }
  }
  return {steps.tune_dof(focus, distances, in.frame_time, zoomed), extra};
}

}  // namespace netplay

namespace automelee {

std::array<float, 2> step_angles(std::array<std::size_t, 2> axes, std::array<float, 2> target,
                                 std::array<float, 2> current, float frame_time) {
  std::array<float, 2> out = current;
  for (const std::size_t axis : axes) {
    if (axis >= 2) continue;
    const float from = current[axis];
    // The remainder rather than steps of 360, so that a huge or infinite angle cannot keep the loop going.
    float d = std::fmod(target[axis] - from, 360.0f);
    // An infinite angle makes the remainder NaN; the axis then keeps its current value.
    if (!std::isfinite(d)) continue;
    // The remainder lies within ±360, so one correction finds the short way: 350 against 10 gives
    // 340, then −20.
    if (d > 180.0f) d -= 360.0f;
    if (d < -180.0f) d += 360.0f;
    const float s = 40.0f * d * frame_time;
    // A step longer than the difference lands on the target instead of overshooting. The result is
    // not wrapped: 350 turned fully towards 10 ends at 370.
    if (std::fabs(d) <= 0.001f || std::fabs(d) < std::fabs(s)) {
      out[axis] = from + d;
    } else {
      out[axis] = from + s;
    }
  }
  return out;
}

}  // namespace automelee

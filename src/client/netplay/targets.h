// What the view may focus on or steer towards: the target boxes of the frame's players and movable brush
// models, the depth-of-field step that focuses on the nearest surface along the view and on the targets
// in sight, and the melee steering's per-frame turn.
//
//   const auto boxes = netplay::collect_targets(states, local_team, game_state, collision.sub_models);
//   netplay.dof = netplay::auto_dof(netplay.entity_world.world, steps, input).dof;
//   angles = automelee::step_angles({0, 1}, target, angles, frame_time);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "assets/zone/clipmap.h"
#include "client/netplay/netplay.h"
#include "net/entity_state.h"
#include "net/game_state.h"
#include "sim/cm/trace_world.h"
#include "sim/state/player_state.h"

namespace netplay {

struct AimTarget {
  Vec3 origin{};
  Vec3 mins{};
  Vec3 maxs{};
  Vec3 aim_point{};
  std::uint16_t entity = 0;
  bool operator==(const AimTarget&) const = default;
};

// One target of the target search as the view sees it.
struct InViewTarget {
  std::array<float, 4> bounds{};  // screen space
  Vec3 aim_point{};
  float distance_squared = 0;  // to the view
  float depth = 0;
  std::uint16_t entity = 0;
  bool operator==(const InViewTarget&) const = default;
};

// Players first (team mates left out when there are teams), then brush models, each in entity order.
std::vector<AimTarget> collect_targets(std::span<const net::EntityState> entities, std::uint8_t local_team,
                                       const net::ui::GameState& game_state,
                                       std::span<const assets::zone::ClipSubModel> inline_models);

struct DofInput {
  std::int32_t now = 0;
  std::array<float, 6> forced{};  // the snapshot's: near start, near end, far start, far end, near and far blur
  const sim::state::PlayerState* player = nullptr;
  std::uint16_t local_client = 0;
  float frame_time = 0;
  Vec3 view_origin{};
  float yaw = 0;  // radians
  float elevation = 0;
  std::optional<std::uint64_t> extra;
};

struct DofResult {
  DepthOfField dof;
  std::uint64_t extra = 0;
};

// The target search and the smoothing of the focus, which belong to their own modules.
class DofSteps {
 public:
  virtual ~DofSteps() = default;
  virtual std::span<const InViewTarget> find_targets(std::int32_t now, std::uint16_t local_client,
                                                     const Vec3& view_origin, const Vec3& player_origin,
                                                     const std::array<float, 2>& angles) = 0;  // pitch, yaw in degrees
  virtual DepthOfField tune_dof(float focus, std::span<const float> target_distances, float frame_time,
                                bool zoomed) = 0;
};

inline constexpr float kFocusRange = 8192.0f;
inline constexpr std::int32_t kFocusMask = 0x806C31;

DofResult auto_dof(const sim::cm::TraceWorld& world, DofSteps& steps, const DofInput& input);

}  // namespace netplay

namespace automelee {

// One frame's turn of the two angles named by `axes` towards the target, at 40 × the difference a second.
std::array<float, 2> step_angles(std::array<std::size_t, 2> axes, std::array<float, 2> target,
                                 std::array<float, 2> current, float frame_time);

}  // namespace automelee

// The melee help: the entities the view sees, projected onto the screen and sorted by how near their boxes
// lie to the screen centre; the lunge the player's command asks for while the melee button is held; and the
// view's turn toward the target locked when the swing began, while the weapon is in its melee state.
//
//   const auto targets = automelee::collect_targets(view, candidates);   // then drop those out of sight
//   const auto [distance, yaw] = automelee::charge_target(targets, eye, melee_range);
//   const auto [pitch_change, yaw_change] = automelee::steer(lock, in_melee, targets, eye, {pitch, yaw}, dt);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "sim/cm/vec3.h"
#include "sim/skel/math.h"

namespace automelee {

using sim::Vec3;

// One entity offered to the target list; the box is relative to the origin.
struct MeleeCandidate {
  Vec3 origin{};
  Vec3 mins{};
  Vec3 maxs{};
  Vec3 aim_point{};  // world position to turn toward
  std::uint16_t entity = 0;
};

// A point at depth d lies on the screen's right edge when its sideways offset is d × scale x, on the bottom
// edge when its downward offset is d × scale y.
struct MeleeView {
  std::array<float, 2> projection_scales{1, 1};
  Vec3 eye{};
  Vec3 player_origin{};  // distances are measured from here
  Vec3 angles{};         // pitch (down positive), yaw, roll; degrees
};

// One record of the target list. The box is in screen units (x right, y down, the edges at -1 and 1) and
// always clipped to the screen.
struct MeleeTarget {
  float min_x = 0;
  float min_y = 0;
  float max_x = 0;
  float max_y = 0;
  Vec3 aim_point{};
  float distance_squared = 0;  // from the player origin to the entity's origin
  float centre_offset = 0;     // squared distance of the box centre from the screen centre
  std::uint16_t entity = 0;
  bool operator==(const MeleeTarget&) const = default;
};

// Kept by the client from frame to frame; the default is idle.
struct MeleeLock {
  std::optional<std::uint16_t> entity;
  std::array<float, 2> angles{};  // pitch, yaw: what the steering last produced
  bool press_seen = false;        // this swing has had its one chance to lock
  bool operator==(const MeleeLock&) const = default;
};

struct Charge {
  std::uint8_t distance = 0;
  float yaw = 0;  // degrees, 0 to 360
  bool operator==(const Charge&) const = default;
};

struct AngleChange {
  float pitch = 0;
  float yaw = 0;
  bool operator==(const AngleChange&) const = default;
};

inline constexpr float kCentralRangeSquared = 16384.0f;  // 128 units
inline constexpr float kTurnRate = 40.0f;                // of the remaining difference, a second

// The candidate's box on the screen, or none when no part of it lies in front of the eye and on screen.
std::optional<MeleeTarget> project_entity(const MeleeView& view, const MeleeCandidate& candidate);

// The view's forward, right and up axes from its (pitch, yaw, roll).
sim::skel::Axes view_axes(const MeleeView& view);

// The same projection through axes the caller computed once for the view (view_axes), for a list of
// candidates.
std::optional<MeleeTarget> project_entity(const MeleeView& view, const sim::skel::Axes& axes,
                                          const MeleeCandidate& candidate);

// Within 128 units and overlapping the middle half of the screen on both axes; NaN never is.
bool in_central_half(const MeleeTarget& target);

// The projected candidates sorted by centre offset, smallest first; equal offsets keep candidate order.
std::vector<MeleeTarget> collect_targets(const MeleeView& view, std::span<const MeleeCandidate> candidates);

// The lunge toward the first target in the central half; none (0, 0) when there is none or it is already
// within reach.
Charge charge_target(std::span<const MeleeTarget> targets, const Vec3& eye, float melee_range);

// Each angle moved toward its target the shorter way round, by 40 × t of the difference, landing on it when
// the step would pass it or the difference is at most 0.001 degrees.
std::array<float, 2> rate_limit_angles(std::array<float, 2> target, std::array<float, 2> remembered, float frame_time);

// The view's turn this frame. The first active frame of a swing locks the first target in the central half;
// the lock follows its own remembered angles, so a mouse turn during the swing does not disturb it.
AngleChange steer(MeleeLock& lock, bool active, std::span<const MeleeTarget> targets, const Vec3& eye,
                  std::array<float, 2> view_angles, float frame_time);

}  // namespace automelee

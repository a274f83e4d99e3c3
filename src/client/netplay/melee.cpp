#include "client/netplay/melee.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "sim/skel/math.h"

namespace automelee {
namespace {

constexpr float kRadiansToDegrees = 57.29578f;
constexpr float kTurnFraction = 0.0027777778f;  // 1/360
constexpr float kLandingDifference = 0.001f;

// Lets an angle that is far off by whole turns come back without thousands of steps; the steps of 360 then
// finish the job exactly as they would have.
constexpr float kLongWayRound = 360.0f * 64;

float turn_toward(float from, float target, float frame_time) {
  // A target that is no number (a damaged entity position) leaves the view where it is.
  if (!std::isfinite(target) || !std::isfinite(from)) return from;
  float b = target;
  if (std::fabs(b - from) > kLongWayRound) b = from + std::fmod(b - from, 360.0f);
  while (b - from > 180.0f) b -= 360.0f;
  while (b - from < -180.0f) b += 360.0f;
  const float d = b - from;
  if (std::fabs(d) <= kLandingDifference) return b;
  const float step = d * kTurnRate * frame_time;
  if (std::fabs(d) < std::fabs(step)) return b;
  return from + step;
}

// (new − old) wrapped into [−180, 180).
float wrapped_change(float now, float before) {
  const float q = (now - before) * kTurnFraction;
  return (q - std::floor(q + 0.5f)) * 360.0f;
}

const MeleeTarget* first_central(std::span<const MeleeTarget> targets) {
  const auto found = std::ranges::find_if(targets, in_central_half);
  return found != targets.end() ? &*found : nullptr;
}

void unlock(MeleeLock& lock) { lock.entity.reset(); }

// An unsigned key in the float's total order (negative NaNs, −∞, …, −0, +0, …, +∞, positive NaNs).
std::uint32_t total_order_key(float f) {
  const auto bits = std::bit_cast<std::uint32_t>(f);
  return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

}  // namespace

sim::skel::Axes view_axes(const MeleeView& view) {
  return sim::skel::angle_vectors({view.angles[0], view.angles[1], view.angles[2]});
}

std::optional<MeleeTarget> project_entity(const MeleeView& view, const MeleeCandidate& candidate) {
  return project_entity(view, view_axes(view), candidate);
}

std::optional<MeleeTarget> project_entity(const MeleeView& view, const sim::skel::Axes& axes,
                                          const MeleeCandidate& candidate) {
  // The corners' offsets first, then their screen positions in a loop of their own that the compiler can
  // run four lanes at a time: the divisions are the projection's cost. Corners behind the eye are divided
  // too and then passed over; each lane is the same operation, so the result is the same as one by one.
  constexpr int kCorners = 8;
  std::array<float, kCorners> depth{}, across{}, down{}, x{}, y{};
  for (int corner = 0; corner < kCorners; ++corner) {
    const Vec3 point{candidate.origin[0] + ((corner & 1) ? candidate.maxs[0] : candidate.mins[0]),
                     candidate.origin[1] + ((corner & 2) ? candidate.maxs[1] : candidate.mins[1]),
                     candidate.origin[2] + ((corner & 4) ? candidate.maxs[2] : candidate.mins[2])};
    const Vec3 d = sim::sub(point, view.eye);
    depth[corner] = sim::dot(d, axes.forward);
    across[corner] = sim::dot(d, axes.right);
    down[corner] = -sim::dot(d, axes.up);
  }
  for (int corner = 0; corner < kCorners; ++corner) {
    x[corner] = across[corner] / (depth[corner] * view.projection_scales[0]);
    y[corner] = down[corner] / (depth[corner] * view.projection_scales[1]);
  }
  constexpr float kInf = std::numeric_limits<float>::infinity();
  float min_x = kInf, min_y = kInf, max_x = -kInf, max_y = -kInf, max_depth = -kInf;
  bool any_in_front = false;
  for (int corner = 0; corner < kCorners; ++corner) {
    if (depth[corner] <= 0) continue;
    any_in_front = true;
    // Comparisons with NaN fail, so a corner that projects to no number moves no bound.
    if (x[corner] < min_x) min_x = x[corner];
    if (x[corner] > max_x) max_x = x[corner];
    if (y[corner] < min_y) min_y = y[corner];
    if (y[corner] > max_y) max_y = y[corner];
    if (depth[corner] > max_depth) max_depth = depth[corner];
  }
  // Every corner in front within one unit of the eye counts as no corner in front (1 − 1/depth < 0 exactly
  // when depth < 1: for a depth above 0, 1/depth rounds above 1 only then).
  if (!any_in_front || !(max_depth >= 1)) return std::nullopt;
  if (max_x < -1 || min_x > 1 || max_y < -1 || min_y > 1) return std::nullopt;
  MeleeTarget target;
  target.min_x = std::clamp(min_x, -1.0f, 1.0f);
  target.min_y = std::clamp(min_y, -1.0f, 1.0f);
  target.max_x = std::clamp(max_x, -1.0f, 1.0f);
  target.max_y = std::clamp(max_y, -1.0f, 1.0f);
  target.aim_point = candidate.aim_point;
  target.distance_squared = sim::length_squared(sim::sub(candidate.origin, view.player_origin));
  const float cx = (target.min_x + target.max_x) / 2;
  const float cy = (target.min_y + target.max_y) / 2;
  target.centre_offset = cx * cx + cy * cy;
  target.entity = candidate.entity;
  return target;
}

bool in_central_half(const MeleeTarget& t) {
  return t.distance_squared <= kCentralRangeSquared && t.min_x <= 0.5f && t.max_x >= -0.5f && t.min_y <= 0.5f &&
         t.max_y >= -0.5f;
}

std::vector<MeleeTarget> collect_targets(const MeleeView& view, std::span<const MeleeCandidate> candidates) {
  std::vector<MeleeTarget> targets;
  targets.reserve(candidates.size());
  const sim::skel::Axes axes = view_axes(view);
  for (const MeleeCandidate& candidate : candidates) {
    if (auto target = project_entity(view, axes, candidate)) targets.push_back(*target);
  }
  // One record needs no order.
  if (targets.size() < 2) return targets;
  if (targets.size() >= (std::size_t{1} << 31)) std::abort();  // the key holds a place in 31 bits
  // Sorted as one 64-bit key a record, the offset's total order above its place in the list: unique keys, so
  // any sort gives the stable order, and moving keys is cheaper than moving records. The one scratch buffer.
  std::vector<std::uint64_t> keys(targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) keys[i] = (std::uint64_t{total_order_key(targets[i].centre_offset)} << 32) | i;
  std::ranges::sort(keys);
  // The records moved to their places in place, one cycle of the order at a time; a done place is marked by
  // the top bit of its key's place part.
  constexpr std::uint64_t kPlaced = std::uint64_t{1} << 31;
  const auto source = [&](std::size_t place) { return static_cast<std::size_t>(keys[place] & (kPlaced - 1)); };
  for (std::size_t start = 0; start < keys.size(); ++start) {
    if ((keys[start] & kPlaced) == kPlaced) continue;
    const MeleeTarget first = targets[start];
    std::size_t place = start;
    for (;;) {
      const std::size_t from = source(place);
      keys[place] |= kPlaced;
      if (from == start) {
        targets[place] = first;
        break;
      }
      targets[place] = targets[from];
      place = from;
    }
  }
  return targets;
}

Charge charge_target(std::span<const MeleeTarget> targets, const Vec3& eye, float melee_range) {
  const MeleeTarget* target = first_central(targets);
  // Only the first counts: one already within reach needs no lunge, and none further down is taken instead.
  if (target == nullptr || target->distance_squared < melee_range * melee_range) return {};
  const float distance = std::clamp(std::sqrt(target->distance_squared), 0.0f, 255.0f);
  const Vec3 flat{target->aim_point[0] - eye[0], target->aim_point[1] - eye[1], 0};
  return {static_cast<std::uint8_t>(distance), sim::skel::vector_yaw(flat)};
}

std::array<float, 2> rate_limit_angles(std::array<float, 2> target, std::array<float, 2> remembered, float frame_time) {
  return {turn_toward(remembered[0], target[0], frame_time), turn_toward(remembered[1], target[1], frame_time)};
}

AngleChange steer(MeleeLock& lock, bool active, std::span<const MeleeTarget> targets, const Vec3& eye,
                  std::array<float, 2> view_angles, float frame_time) {
  if (!active) {
    lock = {};
    return {};
  }
  if (!lock.press_seen) {
    lock.press_seen = true;
    if (const MeleeTarget* target = first_central(targets)) {
      lock.entity = target->entity;
      lock.angles = view_angles;
    }
  }
  if (!lock.entity || targets.empty()) {
    unlock(lock);
    return {};
  }
  const auto found = std::ranges::find(targets, *lock.entity, &MeleeTarget::entity);
  if (found == targets.end()) {
    unlock(lock);
    return {};
  }
  const Vec3 d = sim::sub(found->aim_point, eye);
  const std::array<float, 2> wanted{-std::atan2(d[2], std::hypot(d[0], d[1])) * kRadiansToDegrees,
                                    std::atan2(d[1], d[0]) * kRadiansToDegrees};
  const std::array<float, 2> turned = rate_limit_angles(wanted, lock.angles, frame_time);
  const AngleChange change{wrapped_change(turned[0], lock.angles[0]), wrapped_change(turned[1], lock.angles[1])};
  lock.angles = turned;
  return change;
}

}  // namespace automelee

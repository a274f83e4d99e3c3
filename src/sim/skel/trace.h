// Traces against posed models and the ground probe. Hit detection against characters runs a line through
// the hit boxes of their posed bones rather than their collision box; every bone has a hit class whose
// priority, from a table the caller gives, decides which bone a line reports: a head box further along the
// line beats a torso box nearer its start. Priority 0: never hit; 1: the class of the parent (of the bone
// repeated, for a shared bone); 2 and more: hit, higher winning, the nearer entry among equals.
//
//   sim::skel::Pose pose;
//   sim::skel::rig::compute_pose(rig, layers, {}, {}, pose);  // zero root placement: the model's frame
//   if (auto hit = sim::skel::skel_trace::trace_posed_model(rig, pose, origin, angles, start, end, kPriorities, 1))
//     damage_bone(hit->bone, hit->hit_class);
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "sim/cm/trace_world.h"
#include "sim/skel/rig.h"

namespace sim::skel {

inline constexpr std::size_t kHitClasses = 20;
using HitPriorities = std::array<std::uint8_t, kHitClasses>;

struct PosedHit {
  std::uint8_t bone = kNoBone;  // rig index
  float fraction = 1;
  Vec3 normal{};
  std::uint8_t hit_class = 0;
};

namespace skel_trace {

// The content mask of ground probes: what a player stands on.
inline constexpr std::int32_t kGroundMask = 0x810011;
inline constexpr float kGroundProbe = 60;

// A line from start to end (world space) against the model posed at origin with angles; only entries
// before max_fraction count.
std::optional<PosedHit> trace_posed_model(const Rig& rig, const Pose& pose, const Vec3& origin, const Angles& angles,
                                          const Vec3& start, const Vec3& end, const HitPriorities& priorities,
                                          float max_fraction);

// The same in the model's own frame.
std::optional<PosedHit> trace_bones(const Rig& rig, const Pose& pose, const Vec3& start, const Vec3& end,
                                    const HitPriorities& priorities, float max_fraction);

// The ground under a point within 60 units, or the point lowered by the fallback drop when there is none.
Vec3 find_ground(const cm::TraceWorld& world, const Vec3& position, float fallback_drop, std::uint16_t pass_entity);

}  // namespace skel_trace
}  // namespace sim::skel

/*
 * Traces a line against the hit boxes of a posed rig and probes for the ground below a point.
 * trace_posed_model moves the line into the model's frame and hands it to trace_bones, which turns
 * it into each candidate bone's frame for clip_box. A higher hit priority beats a nearer hit;
 * distance decides only between equals. Fractions survive these rigid moves unchanged, so only the
 * normal has to be turned back.
 */
#include "sim/skel/trace.h"

#include <cmath>

namespace sim::skel::skel_trace {
namespace {

// A priority of 1 makes a bone take its parent's class, or its target's when shared. Bones left at
// 0 or 1 after that cannot be hit.
constexpr std::uint8_t kInherit = 1;
constexpr std::uint8_t kFirstHittable = 2;

std::uint8_t priority_of(const HitPriorities& priorities, std::uint8_t hit_class) {
  return hit_class < kHitClasses ? priorities[hit_class] : 0;
}

struct BoxEntry {
  float fraction = 0;
  int axis = 0;
  float side = 0;
};

enum class BoxResult : std::uint8_t { Miss, Entered, StartsInside };

// Clips the segment (bone space) against the box slab by slab, keeping the latest entry and earliest exit.
BoxResult clip_box(const Vec3& start, const Vec3& end, const assets::zone::BoneInfo& info, float exit,
                   BoxEntry& entry, bool& end_inside) {
  // `exit` comes in as the caller's limit, so an entry at or past it is a miss. For a line from -4
  // to 6 and a low face at 0, the entry is -4 / -10 = 0.4.
  bool entered = false;
  float enter = 0;
  end_inside = true;
  for (int a = 0; a < 3; ++a) {
    const float s = start[a], e = end[a];
    const float lo = info.bounds[0][a], hi = info.bounds[1][a];
    if (e < lo || e > hi) end_inside = false;
    if (s < lo) {
      if (e < lo) return BoxResult::Miss;
      const float f = (s - lo) / (s - e);
      if (!entered || f > enter) entry = {f, a, -1}, enter = f, entered = true;
    } else if (e < lo) {
      const float f = (s - lo) / (s - e);
      if (f < exit) exit = f;
    }
    if (s > hi) {
      if (e > hi) return BoxResult::Miss;
      const float f = (s - hi) / (s - e);
      if (!entered || f > enter) entry = {f, a, 1}, enter = f, entered = true;
    } else if (e > hi) {
      const float f = (s - hi) / (s - e);
      if (f < exit) exit = f;
    }
    // No entry before the exit means the line leaves one slab before it has entered another.
    if (entered && !(enter < exit)) return BoxResult::Miss;
  }
  return entered ? BoxResult::Entered : BoxResult::StartsInside;
}

}  // namespace

std::optional<PosedHit> trace_bones(const Rig& rig, const Pose& pose, const Vec3& start, const Vec3& end,
                                    const HitPriorities& priorities, float max_fraction) {
  const Vec3 delta = sub(end, start);
  const float delta_sq = length_squared(delta);
  // A line without length would divide by zero below.
  if (delta_sq == 0) return std::nullopt;
  const std::size_t count = pose.count < rig.bones.size() ? pose.count : rig.bones.size();
  std::uint8_t best_priority = kFirstHittable;
  float best_fraction = max_fraction;
  std::optional<PosedHit> best;
  BoxEntry best_entry;
  std::array<std::uint8_t, kMaxBones> classes{};
  for (std::size_t b = 0; b < count && b < kMaxBones; ++b) {
    const RigBone& bone = rig.bones[b];
    const assets::zone::XModel& model = *rig.models[bone.part];
    const auto& part_classes = *model.part_classification;
    std::uint8_t hit_class = bone.model_bone < part_classes.size() ? part_classes[bone.model_bone] : 0;
    if (priority_of(priorities, hit_class) == kInherit) {
      if (bone.kind == BoneKind::Shared) {
        hit_class = classes[bone.shared_target];
      } else {
        hit_class = bone.parent != kNoBone ? classes[bone.parent] : 0;
      }
    }
    // Stored before any skip, since later bones may inherit from one that cannot be hit itself.
    // Parents and shared targets come earlier in the list, so their entries are already filled.
    classes[b] = hit_class;
    const std::uint8_t priority = priority_of(priorities, hit_class);
    if (priority < best_priority) continue;
    const auto& infos = *model.bone_info;
    if (bone.model_bone >= infos.size()) continue;
    const assets::zone::BoneInfo& info = infos[bone.model_bone];
    if (info.radius_squared == 0) continue;
    const BoneTransform& world = pose.bones[b];

    // The bounding sphere first: cheap, and most bones are missed there.
    const Vec3 centre = add(quat_rotate(world.quat, info.offset), world.trans);
    // t0 is where the endless line passes closest to the centre; t holds it to the segment, so g
    // is positive only if the segment reaches into the sphere.
    const float t0 = -dot(sub(start, centre), delta) / delta_sq;
    const float t = t0 < 0 ? 0.0f : t0 > 1 ? 1.0f : t0;
    const float g = info.radius_squared - length_squared(sub(add_scaled(start, t, delta), centre));
    if (!(g > 0)) continue;
    const bool ties = priority == best_priority;
    // Half the chord over the length, taken off t0, estimates the entry: t0 0.5, g 100 and a
    // length of 100 give 0.4. A higher priority skips this test because it wins from farther away
    // too.
    if (ties && !(t0 - std::sqrt(g / delta_sq) < best_fraction)) continue;

    const Vec3 local_start = quat_unrotate(world.quat, sub(start, world.trans));
    const Vec3 local_end = quat_unrotate(world.quat, sub(end, world.trans));
    BoxEntry entry;
    bool end_inside = false;
    const BoxResult result = clip_box(local_start, local_end, info, ties ? best_fraction : max_fraction, entry, end_inside);
    if (result == BoxResult::Miss) continue;
    if (result == BoxResult::StartsInside) {
      // A line inside a box that heads for the model's centre line is a shot from within the body.
      if (end_inside && start[0] * delta[0] + start[1] * delta[1] < 0) {
        // Returned at once, ahead of better or nearer bones. The strict comparison rules out a
        // start on the centre line, so the vector to normalise is not zero.
        return PosedHit{static_cast<std::uint8_t>(b), 0, normalized(Vec3{start[0], start[1], 0}), hit_class};
      }
      continue;
    }
    if (priority > best_priority || entry.fraction < best_fraction) {
      best_priority = priority;
      best_fraction = entry.fraction;
      best_entry = entry;
      best = PosedHit{static_cast<std::uint8_t>(b), entry.fraction, {}, hit_class};
    }
  }
  // The struck face's normal is the bone's own axis, negated for a low face. It is worked out
  // once, for the winner.
  if (best) best->normal = scale(quat_axes(pose.bones[best->bone].quat)[best_entry.axis], best_entry.side);
  return best;
}

std::optional<PosedHit> trace_posed_model(const Rig& rig, const Pose& pose, const Vec3& origin, const Angles& angles,
                                          const Vec3& start, const Vec3& end, const HitPriorities& priorities,
                                          float max_fraction) {
  const Axes axes = angle_vectors(angles);
  // The model's y axis points left, hence the negated right vector here and the subtraction when
  // the normal is turned back.
  const auto to_model = [&](const Vec3& p) {
    const Vec3 v = sub(p, origin);
    return Vec3{dot(axes.forward, v), -dot(axes.right, v), dot(axes.up, v)};
  };
  auto hit = trace_bones(rig, pose, to_model(start), to_model(end), priorities, max_fraction);
  if (hit) {
    const Vec3 n = hit->normal;
    hit->normal = add(sub(scale(axes.forward, n[0]), scale(axes.right, n[1])), scale(axes.up, n[2]));
  }
  return hit;
}

Vec3 find_ground(const cm::TraceWorld& world, const Vec3& position, float fallback_drop, std::uint16_t pass_entity) {
  Vec3 ground{position[0], position[1], position[2] - fallback_drop};
  const Vec3 below{position[0], position[1], position[2] - kGroundProbe};
  const cm::Trace trace = world.trace_box(position, below, {}, {}, pass_entity, kGroundMask);
  // A fraction of 0.25 lowers z by a quarter of kGroundProbe. At 1 nothing was hit and the
  // fallback drop stands.
  if (trace.fraction < 1) ground[2] = position[2] - kGroundProbe * trace.fraction;
  return ground;
}

}  // namespace sim::skel::skel_trace

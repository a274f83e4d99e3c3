/*
 * Checks the line traces against posed bones and the ground probe with geometry that can be worked
 * out by hand. The bone tests run lines through cubes under a small priority table and compare
 * bone, entry fraction, normal and class, first in the model's frame and then with the model
 * placed in the world. The probe runs against a flat floor that keeps the arguments of its last
 * call, so they must be checked before the next probe.
 */
#include "sim/skel/trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/skel/test_skel.h"
#include "sim/skel/test_expect.h"

namespace sim::skel {
namespace {

using test::expect_vec;

using W = testkit::ZoneWriter;

// In the table below torso and limb tie at 2, the head wins with 3, and the inheriting class has
// 1, which hands the choice to the parent. Entries left out are 0.
constexpr std::uint8_t kTorso = 1, kHead = 2, kInheriting = 3, kLimb = 4;
// Class 0 is never hit; the inheriting class takes its parent's.
constexpr HitPriorities kPriorities = {0, 2, 3, 1, 2};

// The parent is given as a count of bones back, not an index: the arm, bone 4, passes 3 and hangs
// from the torso, bone 1. The squared radius reaches the cube's corners: 300 for a half-width of
// 10.
W::Bone box_bone(std::uint8_t back, Vec3 trans, std::uint8_t hit_class, float half) {
  return {.parent = back, .trans = {trans[0], trans[1], trans[2], 0}, .part_classification = hit_class,
          .bounds_min = {-half, -half, -half}, .bounds_max = {half, half, half}, .radius_squared = 3 * half * half};
}

// A torso box around (0, 0, 40); a head box behind it along +x at (20, 0, 40) and a jaw below that
// inheriting the head's class; an arm box at (0, 20, 40). The root has no box.
struct Target {
  Rig rig;
  Pose pose;
};
const Target& target() {
  static const Target t = [] {
    const auto model = test::load_model("soldier", {{}, box_bone(1, {0, 0, 40}, kTorso, 10),
                                                    box_bone(1, {20, 0, 0}, kHead, 5),
                                                    box_bone(1, {0, 0, -20}, kInheriting, 5),
                                                    box_bone(3, {0, 20, 0}, kLimb, 5)});
    Target out;
    out.rig = *rig::build(std::vector{RigPart{model, {"tag_origin", "torso", "head", "jaw", "arm"}, {}}});
    rig::compute_base_pose(out.rig, {}, {}, out.pose);
    return out;
  }();
  return t;
}

TEST(TraceBones, PrioritiesDecideWhichBoneIsHit) {
  struct Case {
    const char* what;
    Vec3 start, end;
    float max_fraction;
    std::optional<std::uint8_t> bone;
    float fraction;
    Vec3 normal;
    std::uint8_t hit_class;
  };
  // The long lines cover 200 units, so a face met after d units gives d / 200. From x = -100 the
  // torso's face at -10 gives 90 / 200 = 0.45 and the head's at 15 gives 115 / 200 = 0.575; from y
  // = 100 the arm's face at 25 gives 0.375.
  const Case cases[] = {
      {"through the torso into the head: the head, at its entry", {-100, 0, 40}, {100, 0, 40}, 1, 2, 0.575f,
       {-1, 0, 0}, kHead},
      {"torso then arm, equal priority: the nearer", {0, -100, 40}, {0, 100, 40}, 1, 1, 0.45f, {0, -1, 0}, kTorso},
      {"arm then torso, equal priority: the nearer", {0, 100, 40}, {0, -100, 40}, 1, 4, 0.375f, {0, 1, 0}, kLimb},
      {"the jaw counts as head", {-100, 0, 20}, {100, 0, 20}, 1, 3, 0.575f, {-1, 0, 0}, kHead},
      {"the head lies past the largest fraction: the torso", {-100, 0, 40}, {100, 0, 40}, 0.5f, 1, 0.45f,
       {-1, 0, 0}, kTorso},
      {"nothing before the largest fraction", {-100, 0, 40}, {100, 0, 40}, 0.4f, std::nullopt, 0, {}, 0},
      {"wholly inside, toward the centre line: at once", {2, 0, 40}, {1, 0, 40}, 1, 1, 0, {1, 0, 0}, kTorso},
      {"inside, leaving the box: not that bone", {0, 2, 40}, {0, -50, 40}, 1, std::nullopt, 0, {}, 0},
      {"inside, away from the centre line", {2, 0, 40}, {3, 0, 40}, 1, std::nullopt, 0, {}, 0},
      {"a zero-length line", {0, 0, 40}, {0, 0, 40}, 1, std::nullopt, 0, {}, 0},
      {"passing beside every box", {-100, 50, 40}, {100, 50, 40}, 1, std::nullopt, 0, {}, 0},
  };
  const Target& t = target();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto hit = skel_trace::trace_bones(t.rig, t.pose, c.start, c.end, kPriorities, c.max_fraction);
    ASSERT_EQ(hit.has_value(), c.bone.has_value());
    if (!hit) continue;
    EXPECT_EQ(hit->bone, *c.bone);
    EXPECT_NEAR(hit->fraction, c.fraction, 1e-6f);
    expect_vec(hit->normal, c.normal);
    EXPECT_EQ(hit->hit_class, c.hit_class);
  }
}

// The line crosses both boxes, so a miss can come only from their classes. The table has 20
// entries, and class 25 must not index past its end.
TEST(TraceBones, ClassesPastTheTableAreNeverHit) {
  const auto model = test::load_model("odd", {{}, box_bone(1, {0, 0, 0}, 25, 10), box_bone(1, {20, 0, 0}, kInheriting, 5)});
  const auto rig = rig::build(std::vector{RigPart{model, {"root", "big", "small"}, {}}});
  ASSERT_TRUE(rig.has_value());
  Pose pose;
  rig::compute_base_pose(*rig, {}, {}, pose);
  // The big box has class 25: priority 0. Its child inherits that class and so is not hit either.
  EXPECT_FALSE(skel_trace::trace_bones(*rig, pose, {-100, 0, 0}, {100, 0, 0}, kPriorities, 1).has_value());
}

// Relative to the model's origin the line runs from (0, -100, 40) to (0, 100, 40); turned back by
// the yaw it is (-100, 0, 40) to (100, 0, 40), which enters the head at 0.575. The model's -x
// normal returns as the world's -y.
TEST(TracePosedModel, TurnsTheLineIntoTheModelAndTheNormalBack) {
  const Target& t = target();
  // Turned a quarter to the left, the model's +x looks along the world's +y.
  const auto hit = skel_trace::trace_posed_model(t.rig, t.pose, {100, 0, 0}, {0, 90, 0}, {100, -100, 40},
                                                 {100, 100, 40}, kPriorities, 1);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->bone, 2);
  EXPECT_NEAR(hit->fraction, 0.575f, 1e-5f);
  expect_vec(hit->normal, {0, -1, 0});
}

// A floor at z = 0 that records what it was asked.
class Floor final : public cm::TraceWorld {
 public:
  cm::Trace trace_box(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs,
                      std::uint16_t pass_entity, std::int32_t mask) const override {
    last_mins = mins, last_maxs = maxs, last_pass = pass_entity, last_mask = mask;
    cm::Trace trace;
    // The share of the way at which z reaches 0: from 30 down to -30 it is 30 / 60 = 0.5.
    // Requiring the ends to straddle the floor keeps the divisor above zero.
    if (start[2] >= 0 && end[2] < 0) trace.fraction = start[2] / (start[2] - end[2]);
    return trace;
  }
  std::int32_t point_contents(const Vec3&, std::uint16_t, std::int32_t) const override { return 0; }

  // Mutable because trace_box is const. The extents start at 1, so the zeros expected later must
  // come from a call.
  mutable Vec3 last_mins{1, 1, 1}, last_maxs{1, 1, 1};
  mutable std::uint16_t last_pass = 0;
  mutable std::int32_t last_mask = 0;
};

TEST(FindGround, DropsOntoTheFloorWithinReach) {
  const Floor floor;
  expect_vec(skel_trace::find_ground(floor, {5, 6, 30}, 12, 7), {5, 6, 0});
  EXPECT_EQ(floor.last_mask, 0x810011);
  EXPECT_EQ(floor.last_pass, 7);
  EXPECT_EQ(floor.last_mins, (Vec3{0, 0, 0}));
  EXPECT_EQ(floor.last_maxs, (Vec3{0, 0, 0}));
  // 70 units up the floor is out of reach: the fallback drop.
  expect_vec(skel_trace::find_ground(floor, {5, 6, 70}, 12, 7), {5, 6, 58});
}

}  // namespace
}  // namespace sim::skel

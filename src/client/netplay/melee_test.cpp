#include "client/netplay/melee.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace automelee {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A view from the origin along +x: screen x grows toward -y, screen y toward -z.
MeleeView straight_ahead(std::array<float, 2> scales = {1, 1}) {
  return {.projection_scales = scales, .eye = {0, 0, 0}, .player_origin = {0, 0, 0}, .angles = {0, 0, 0}};
}

MeleeCandidate cube(Vec3 origin, float half, std::uint16_t entity = 1) {
  return {.origin = origin, .mins = {-half, -half, -half}, .maxs = {half, half, half}, .aim_point = origin, .entity = entity};
}

MeleeTarget box(float min_x, float max_x, float distance_squared = 100, std::uint16_t entity = 1) {
  return {.min_x = min_x, .min_y = -0.1f, .max_x = max_x, .max_y = 0.1f, .distance_squared = distance_squared,
          .entity = entity};
}

TEST(MeleeProjection, CornersAndClipping) {
  struct Case {
    const char* what;
    MeleeCandidate candidate;
    std::array<float, 2> scales;
    std::optional<std::array<float, 4>> bounds;  // min x, min y, max x, max y
  };
  const Case cases[] = {
      {"ahead: the nearest face sets the extent", cube({100, 0, 0}, 10), {1, 1},
       std::array{-10.0f / 90, -10.0f / 90, 10.0f / 90, 10.0f / 90}},
      {"the scale divides", cube({100, 0, 0}, 10), {2, 4},
       std::array{-10.0f / 180, -10.0f / 360, 10.0f / 180, 10.0f / 360}},
      {"left of centre is negative x", cube({100, 100, 0}, 10), {1, 1},
       std::array{-1.0f, -10.0f / 90, -90.0f / 110, 10.0f / 90}},
      {"across the right edge: clipped to 1", cube({100, -100, 0}, 10), {1, 1},
       std::array{90.0f / 110, -10.0f / 90, 1.0f, 10.0f / 90}},
      {"above the top edge: clipped to -1", cube({100, 0, 100}, 10), {1, 1},
       std::array{-10.0f / 90, -1.0f, 10.0f / 90, -90.0f / 110}},
      {"around the eye: the whole screen", cube({0, 0, 0}, 10), {1, 1}, std::array{-1.0f, -1.0f, 1.0f, 1.0f}},
      {"wholly behind", cube({-100, 0, 0}, 10), {1, 1}, std::nullopt},
      {"within a unit of the eye", cube({0.5f, 0, 0}, 0.2f), {1, 1}, std::nullopt},
      {"wholly right of the screen", cube({100, -150, 0}, 10), {1, 1}, std::nullopt},
      {"wholly below the screen", cube({100, 0, -150}, 10), {1, 1}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto target = project_entity(straight_ahead(c.scales), c.candidate);
    ASSERT_EQ(target.has_value(), c.bounds.has_value());
    if (!target) continue;
    EXPECT_FLOAT_EQ(target->min_x, (*c.bounds)[0]);
    EXPECT_FLOAT_EQ(target->min_y, (*c.bounds)[1]);
    EXPECT_FLOAT_EQ(target->max_x, (*c.bounds)[2]);
    EXPECT_FLOAT_EQ(target->max_y, (*c.bounds)[3]);
    const float cx = ((*c.bounds)[0] + (*c.bounds)[2]) / 2;
    const float cy = ((*c.bounds)[1] + (*c.bounds)[3]) / 2;
    EXPECT_FLOAT_EQ(target->centre_offset, cx * cx + cy * cy);
  }
}

TEST(MeleeProjection, DistanceFromThePlayerAndTheViewsTurn) {
  MeleeView view = straight_ahead();
  view.player_origin = {0, 0, -60};
  view.angles = {0, 90, 0};  // looking along +y, so -x lies to the left
  MeleeCandidate c = cube({-30, 100, 0}, 5, 9);
  c.aim_point = {1, 2, 3};
  const auto target = project_entity(view, c);
  ASSERT_TRUE(target);
  EXPECT_FLOAT_EQ(target->distance_squared, 30 * 30 + 100 * 100 + 60 * 60);
  EXPECT_LT(target->max_x, 0);  // left of centre
  EXPECT_EQ(target->aim_point, (Vec3{1, 2, 3}));
  EXPECT_EQ(target->entity, 9);
}

TEST(MeleeTargets, SortedByCentreOffsetKeepingCandidateOrderOnTies) {
  const std::vector<MeleeCandidate> candidates{
      cube({100, -30, 0}, 5, 1),  // right of centre
      cube({-100, 0, 0}, 5, 2),   // behind: dropped
      cube({100, 0, 0}, 5, 3),    // centred
      cube({100, 30, 0}, 5, 4),   // left, as far off as 1
      cube({300, 0, 0}, 5, 5),    // centred, further
  };
  const std::vector<MeleeTarget> targets = collect_targets(straight_ahead(), candidates);
  std::vector<std::uint16_t> order;
  for (const MeleeTarget& t : targets) order.push_back(t.entity);
  EXPECT_EQ(order, (std::vector<std::uint16_t>{3, 5, 1, 4}));
  EXPECT_TRUE(collect_targets(straight_ahead(), {}).empty());
}

TEST(MeleeTargets, EveryListLengthSortsStablyByOffset) {
  // Many equal offsets (seven places repeated, mirrored places giving the same offset), over lengths on
  // both sides of 20 records and well past them.
  for (const std::size_t count : {2u, 20u, 21u, 200u}) {
    SCOPED_TRACE(count);
    std::vector<MeleeCandidate> candidates;
    for (std::size_t i = 0; i < count; ++i) {
      const float side = static_cast<float>(static_cast<int>(i % 7) - 3) * 10;
      candidates.push_back(cube({100, side, 0}, 5, static_cast<std::uint16_t>(i)));
    }
    std::vector<MeleeTarget> expected;
    for (const MeleeCandidate& c : candidates) {
      if (auto t = project_entity(straight_ahead(), c)) expected.push_back(*t);
    }
    std::ranges::stable_sort(expected, {}, &MeleeTarget::centre_offset);
    EXPECT_EQ(collect_targets(straight_ahead(), candidates), expected);
  }
}

TEST(MeleeTargets, CentralHalfEdges) {
  struct Case {
    const char* what;
    MeleeTarget target;
    bool central;
  };
  const Case cases[] = {
      {"at 128 units", box(-0.1f, 0.1f, 16384), true},
      {"just beyond", box(-0.1f, 0.1f, 16384.01f), false},
      {"min x on the line", box(0.5f, 0.9f), true},
      {"min x past it", box(0.51f, 0.9f), false},
      {"max x on the left line", box(-0.9f, -0.5f), true},
      {"max x past it", box(-0.9f, -0.51f), false},
      {"no distance", box(-0.1f, 0.1f, kNaN), false},
      {"no box", box(kNaN, 0.1f), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(in_central_half(c.target), c.central);
  }
}

TEST(MeleeCharge, FirstCentralTargetOnly) {
  auto at = [](float distance_squared, Vec3 aim, std::uint16_t entity = 1) {
    MeleeTarget t = box(-0.1f, 0.1f, distance_squared, entity);
    t.aim_point = aim;
    return t;
  };
  struct Case {
    const char* what;
    std::vector<MeleeTarget> targets;
    Charge charge;
  };
  const Case cases[] = {
      {"none", {}, {}},
      {"already within reach: the next is not used", {at(4095, {0, 50, 0}), at(10000, {0, 100, 0})}, {}},
      {"at reach", {at(4096, {0, 50, 0})}, {64, 90}},
      {"behind along -y", {at(10000, {0, -100, 5})}, {100, 270}},
      {"truncated", {at(5000, {70, 0, 0})}, {70, 0}},
      {"off the middle: skipped", {box(0.6f, 0.9f, 9000), at(8100, {0, 90, 0})}, {90, 90}},
      {"too far for the middle", {at(16385, {0, 128, 0})}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Charge charge = charge_target(c.targets, {0, 0, 40}, 64);
    EXPECT_EQ(charge.distance, c.charge.distance);
    EXPECT_FLOAT_EQ(charge.yaw, c.charge.yaw);
  }
}

TEST(MeleeSteering, RateLimitedTurnTheShorterWay) {
  struct Case {
    const char* what;
    float target, remembered, frame_time, expected;
  };
  const Case cases[] = {
      {"10 ms: 40 % of the way", 20, 10, 0.01f, 14},
      {"30 ms: lands", 20, 10, 0.03f, 20},
      {"25 ms: a whole step lands", 20, 10, 0.025f, 20},
      {"through zero, not 180", 350, 10, 0.01f, 2},
      {"lands on the target a turn away", 350, 10, 0.05f, -10},
      {"a thousandth of a degree lands", 10.001f, 10, 0.001f, 10.001f},
      {"many turns away", 20 + 360 * 100, 10, 0.01f, 14},
      {"no number leaves it", kNaN, 10, 0.01f, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto turned = rate_limit_angles({c.target, 0}, {c.remembered, 0}, c.frame_time);
    EXPECT_NEAR(turned[0], c.expected, 1e-3f);
    EXPECT_EQ(turned[1], 0);
  }
}

// Targets straight ahead of an eye at the origin looking along +x, at entity numbers of the caller's choice.
MeleeTarget ahead(std::uint16_t entity, Vec3 aim, bool central = true) {
  MeleeTarget t = central ? box(-0.1f, 0.1f, 2500, entity) : box(0.7f, 0.9f, 2500, entity);
  t.aim_point = aim;
  return t;
}

TEST(MeleeSteering, LocksOnceASwingAndFollowsItsOwnAngles) {
  MeleeLock lock;
  const Vec3 eye{0, 0, 0};
  // The target 45 degrees to the left and level: yaw goes 0 → 45 at 40 % a frame of 10 ms.
  const std::vector<MeleeTarget> targets{ahead(7, {50, 50, 0}), ahead(8, {50, -50, 0})};
  AngleChange change = steer(lock, true, targets, eye, {0, 0}, 0.01f);
  EXPECT_EQ(lock.entity, std::optional<std::uint16_t>(7));
  EXPECT_TRUE(lock.press_seen);
  EXPECT_NEAR(change.yaw, 18, 1e-4f);
  EXPECT_NEAR(change.pitch, 0, 1e-4f);
  // The mouse turned the view meanwhile: the steering goes on from its own angles.
  change = steer(lock, true, targets, eye, {30, -90}, 0.01f);
  EXPECT_NEAR(change.yaw, 0.4f * 27, 1e-4f);
  EXPECT_NEAR(lock.angles[1], 18 + 0.4f * 27, 1e-4f);
  // A target above the eye turns the pitch up (negative).
  MeleeLock above;
  const std::vector<MeleeTarget> high{ahead(3, {50, 0, 50})};
  change = steer(above, true, high, eye, {0, 0}, 0.05f);
  EXPECT_NEAR(change.pitch, -45, 1e-3f);
}

TEST(MeleeSteering, LockConditions) {
  const Vec3 eye{};
  const std::vector<MeleeTarget> none;
  const std::vector<MeleeTarget> off_middle{ahead(7, {50, 50, 0}, false)};
  const std::vector<MeleeTarget> centred{ahead(7, {50, 50, 0})};
  const std::vector<MeleeTarget> other{ahead(8, {50, 50, 0})};

  // Nothing central at the swing's start: nothing all swing long, even once the target comes to the middle.
  MeleeLock lock;
  EXPECT_EQ(steer(lock, true, off_middle, eye, {0, 0}, 0.01f), AngleChange{});
  EXPECT_EQ(steer(lock, true, centred, eye, {0, 0}, 0.01f), AngleChange{});
  EXPECT_FALSE(lock.entity);
  EXPECT_TRUE(lock.press_seen);

  // The weapon left its melee state: idle, and the next swing may lock.
  EXPECT_EQ(steer(lock, false, centred, eye, {0, 0}, 0.01f), AngleChange{});
  EXPECT_EQ(lock, MeleeLock{});
  EXPECT_NE(steer(lock, true, centred, eye, {0, 0}, 0.01f), AngleChange{});
  EXPECT_EQ(lock.entity, std::optional<std::uint16_t>(7));

  // The locked target leaves the list: no turn from then on, the angles and the press kept.
  const auto angles = lock.angles;
  EXPECT_EQ(steer(lock, true, other, eye, {0, 0}, 0.01f), AngleChange{});
  EXPECT_FALSE(lock.entity);
  EXPECT_EQ(lock.angles, angles);
  EXPECT_EQ(steer(lock, true, centred, eye, {0, 0}, 0.01f), AngleChange{});

  // An empty list unlocks too.
  MeleeLock locked;
  steer(locked, true, centred, eye, {0, 0}, 0.01f);
  EXPECT_EQ(steer(locked, true, none, eye, {0, 0}, 0.01f), AngleChange{});
  EXPECT_FALSE(locked.entity);
}

TEST(MeleeSteering, TurnsThroughTheBackAndLandsOnLongFrames) {
  // Remembered yaw 170, target yaw -170: 20 degrees on through 180, a positive change.
  MeleeLock lock{.entity = 4, .angles = {0, 170}, .press_seen = true};
  const Vec3 eye{};
  const float yaw = -170 * 3.14159265f / 180;
  const std::vector<MeleeTarget> behind{ahead(4, {100 * std::cos(yaw), 100 * std::sin(yaw), 0})};
  AngleChange change = steer(lock, true, behind, eye, {0, 0}, 0.01f);
  EXPECT_NEAR(change.yaw, 8, 1e-3f);
  EXPECT_GT(change.yaw, 0);
  // 25 ms or more: the rest of the way at once.
  change = steer(lock, true, behind, eye, {0, 0}, 0.025f);
  EXPECT_NEAR(change.yaw, 12, 1e-3f);
  EXPECT_NEAR(steer(lock, true, behind, eye, {0, 0}, 0.025f).yaw, 0, 1e-3f);
}

}  // namespace
}  // namespace automelee

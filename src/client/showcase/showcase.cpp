/*
 * Finds a place for the model showcase and computes where each model stands, how it is animated
 * and which weapon phase is due. find_spot tries samples of the camera path in order and accepts
 * the first whose ground, light and stage points pass. placement then lays out rows from that spot
 * with the same spacing that stage_depth used, so the depth checked is the depth filled. The
 * animation and weapon functions keep no state: callers own the clock and pass in a phase or time.
 */
#include "client/showcase/showcase.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "client/models/showcase.h"
#include "logging/log.h"

namespace showcase {
namespace {

constexpr float kEyeAbove = 60;
constexpr float kProbeAbove = 40;
// Reaches just past the outer columns, which stand 3 * 48 = 144 units from the middle.
constexpr float kSideReach = 150;
constexpr float kFlatTolerance = 6;
constexpr int kHalvingSteps = 24;

// The camera point is inside a wall when even a hair-short line from it is blocked.
bool inside_wall(const SightTest& blocked, float x, float y, float z) {
  return blocked({x, y, z + kProbeAbove}, {x, y, z + kProbeAbove - 0.01f});
}

// Tests one point of the stage, `d` units ahead of the camera. (c, s) is the view direction and
// (-s, c) points sideways, so the second and third sight lines run from the eye to the two ends of
// a row at that depth.
bool stage_point_fits(const SightTest& blocked, const LightGridTest& lit, float x, float y, float ground, float eye,
                      float c, float s, float d) {
  const float px = x + c * d;
  const float py = y + s * d;
  if (!lit({px, py, ground + 36})) return false;
  const Vec3 from{x, y, eye};
  if (blocked(from, {px, py, eye}) || blocked(from, {px - s * kSideReach, py + c * kSideReach, eye}) ||
      blocked(from, {px + s * kSideReach, py - c * kSideReach, eye})) {
    return false;
  }
  if (blocked({px, py, eye + kProbeAbove}, {px, py, eye + kProbeAbove - 0.01f})) return false;
  // From 100 units above the ground to 40 below it is the 140 units searched next. ground_below
  // needs this hit, because it cannot report that there is no ground.
  if (!blocked({px, py, eye + kProbeAbove}, {px, py, ground - kProbeAbove})) return false;
  const float under = ground_below(blocked, px, py, eye + kProbeAbove, 140);
  return std::abs(under - ground) < kFlatTolerance;
}

sim::playeranim::AnimInput base_input() {
  sim::playeranim::AnimInput in{};
  in.weapon_anim_type = kPoseWeaponAnimType;
  in.move_angle = kForwardMoveAngle;
  return in;
}

}  // namespace

float stage_depth(std::size_t model_count) {
  // Rounds up to whole rows: 7 models need one and 8 need two, giving 230. The test for more than
  // one row keeps the unsigned `rows - 1` from wrapping when there are no models.
  const std::size_t rows = (model_count + kColumns - 1) / kColumns;
  return static_cast<float>(rows > 1 ? rows - 1 : 0) * kRowSpacing + kFirstRow;
}

// The full drop must already be blocked, or the result is simply `top - range`. With top 100,
// range 440 and a floor at 17, drops of 220 and 110 are blocked and 55 is not, and the halving
// closes in on 83. Returning the blocked end puts the result at the surface or a hair below it.
float ground_below(const SightTest& blocked, float x, float y, float top, float range) {
  float low = 0;       // not blocked down to here
  float high = range;  // blocked by here
  for (int i = 0; i < kHalvingSteps; ++i) {
    const float mid = (low + high) / 2;
    if (blocked({x, y, top}, {x, y, top - mid})) {
      high = mid;
    } else {
      low = mid;
    }
  }
  return top - high;
}

std::expected<Spot, std::string> find_spot(const flythrough::FlyPath& path, const SightTest& blocked,
                                           const LightGridTest& lit, std::size_t model_count) {
  const float duration = path.lengths.empty() ? 48.0f : path.lengths.back() / flythrough::kSpeed;
  const float depth = stage_depth(model_count);
  for (int i = 0; i < kSamples; ++i) {
    const flythrough::FlyCamera camera = flythrough::camera_at(path, static_cast<float>(i) * duration / kSamples);
    const auto [x, y, z] = camera.position;
    const float c = std::cos(camera.yaw);
    const float s = std::sin(camera.yaw);
    // Must come before the ground search: inside a wall every downward line is blocked at once,
    // and the ground would seem to lie at the probe's own height.
    if (inside_wall(blocked, x, y, z)) continue;
    // This line is 440 units long, the same range that ground_below searches next.
    if (!blocked({x, y, z + kProbeAbove}, {x, y, z - 400})) continue;
    const float ground = ground_below(blocked, x, y, z + kProbeAbove, 440);
    const float eye = ground + kEyeAbove;
    if (!lit({x, y, eye})) continue;
    const bool stage_fits = std::ranges::all_of(std::array{depth / 4, depth / 2, depth}, [&](float d) {
      return stage_point_fits(blocked, lit, x, y, ground, eye, c, s, d);
    });
    if (stage_fits) return Spot{.anchor = {x, y, ground}, .yaw = camera.yaw};
  }
  logging::error(kTarget, std::string(kNoSpot), {{"count", std::to_string(model_count)}});
  return std::unexpected(std::string(kNoSpot));
}

Placement placement(std::size_t k, const Spot& spot) {
  // The cast to int comes before the subtraction, since an unsigned 0 - 3 would wrap; columns run
  // from -3 to 3.
  const float column = static_cast<float>(static_cast<int>(k % kColumns) - 3);
  const float r = static_cast<float>(k / kColumns) * kRowSpacing + kFirstRow;
  const float o = column * kColumnSpacing;
  const float c = std::cos(spot.yaw);
  const float s = std::sin(spot.yaw);
  const float yaw_degrees = spot.yaw * 180.0f / std::numbers::pi_v<float>;
  // Moves `r` along the view and `o` sideways: with yaw 0, model 0 stands at (190, -144) from the
  // anchor. The 180 degrees turn a model back towards the camera.
  return {.position = {spot.anchor[0] + c * r - s * o, spot.anchor[1] + s * r + c * o, spot.anchor[2]},
          .yaw_degrees = column * 6 + 180 + yaw_degrees};
}

sim::playeranim::AnimInput jump_state(float phase) {
  sim::playeranim::AnimInput in = base_input();
  in.moving = true;
  in.speed = 190;
  // The later phase is tested first because it also satisfies the 0.5 test.
  if (phase >= 1.1f) {
    in.event_sequence = 2;
    // All four slots hold the same event, so the result does not depend on which slot a reader of
    // the sequence picks.
    in.events = {82, 82, 82, 82};
  } else if (phase >= 0.5f) {
    in.in_air = true;
    in.event_sequence = 1;
    in.events = {76, 76, 76, 76};
  }
  return in;
}

sim::playeranim::AnimInput stance_state(float phase) {
  sim::playeranim::AnimInput in = stance_change_pose(phase);
  in.move_angle = kForwardMoveAngle;
  return in;
}

AnimState anim_state(std::size_t k) {
  sim::playeranim::AnimInput in = base_input();
  switch (k % 9) {
    case 0: return {"stand idle", in};
    case 1: in.speed = 190, in.moving = true; return {"run", in};
    case 2: in.stance = 1; return {"crouch idle", in};
    case 3: in.stance = 2; return {"prone idle", in};
    case 4: in.speed = 280, in.moving = true, in.sprint = true; return {"sprint", in};
    case 5: in.speed = 80, in.moving = true, in.walk = true, in.stance = 1; return {"crouch walk", in};
    case 6: in.dead = true; return {"death", in};
    case 7: return {"jump", jump_state(0), true};
    default: return {"stance change", stance_state(0), true};
  }
}

// The minimums also keep the durations above zero; a shot of 0 ms would make weapon_cycle take a
// remainder by zero.
std::int32_t shot_time_ms(std::int32_t record_ms) { return std::max(record_ms, kShortestShotMs); }
std::int32_t reload_time_ms(std::int32_t record_ms) { return std::max(record_ms, kShortestReloadMs); }

// The time returned counts down to the end of the current shot or reload. With shots of 100 ms and
// a reload of 2000 ms the cycle lasts 3.3 s, and 1.05 s is halfway through the first shot, with 50
// ms left.
WeaponPhase weapon_cycle(float seconds, std::int32_t shot_ms, std::int32_t reload_ms) {
  const float a = static_cast<float>(shot_ms) / 1000.0f;
  const float b = static_cast<float>(reload_ms) / 1000.0f;
  const float u = std::fmod(seconds, 1 + 3 * a + b);
  const auto to_ms = [](float time) -> std::int32_t {
    if (std::isnan(time)) return 0;
    const float ms = time * 1000.0f;
    // Converting an out-of-range float or a NaN to an integer is undefined, so both are handled
    // before the cast.
    if (ms >= static_cast<float>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    if (ms <= static_cast<float>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(ms);
  };
  if (u < 1) return {0, 0};
  if (u < 1 + 3 * a) return {5, to_ms(a - std::fmod(u - 1, a))};
  return {7, to_ms(b - (u - 1 - 3 * a))};
}

}  // namespace showcase

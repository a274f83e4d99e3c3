// The model showcase: for --show-models, rows of seven player models stand on flat, open, lit ground in
// front of the flythrough camera, each in one of nine animation states, while the showcase weapon's view
// model cycles through idle, three shots and a reload. This part finds the spot (a sample of the flythrough
// path whose ground, eye line and stage checks pass), lays the rows out and drives the two event states and
// the weapon cycle; the world is reached only through a sight test and a light-grid test. Client only.
//
//   auto spot = showcase::find_spot(path, sight_blocked, has_light, model_count);
//   const showcase::Placement p = showcase::placement(k, *spot);
//   const showcase::WeaponPhase w = showcase::weapon_cycle(seconds, shot_ms, reload_ms);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "client/flythrough/path.h"
#include "sim/playeranim/choice.h"

namespace showcase {

using Vec3 = std::array<float, 3>;

inline constexpr std::string_view kTarget = "orvik::showcase";
inline constexpr std::string_view kNoSpot = "no clear spot for the stage on the flythrough path";
inline constexpr std::string_view kWeaponName = "m16_gl_mp";
inline constexpr std::size_t kColumns = 7;
inline constexpr float kFirstRow = 190;
inline constexpr float kRowSpacing = 40;
inline constexpr float kColumnSpacing = 48;
inline constexpr int kSamples = 192;
inline constexpr std::uint32_t kSightMask = 0x2001;
inline constexpr std::int32_t kShortestShotMs = 50;
inline constexpr std::int32_t kShortestReloadMs = 500;
// The animation input's move angle of a straight run ahead (its 0 would be a strafe to the left): the
// moving states run and crawl towards the camera, as the driver's clip lists expect.
inline constexpr float kForwardMoveAngle = 90;

// True when the world blocks the line (a sight trace with mask 0x2001).
using SightTest = std::function<bool(const Vec3& from, const Vec3& to)>;
// True when the map's light grid has data at the point.
using LightGridTest = std::function<bool(const Vec3& point)>;

// The distance of the last row: 190 units, 40 more per further row.
float stage_depth(std::size_t model_count);

struct Spot {
  Vec3 anchor{};  // the camera's position with z on the ground below it
  float yaw = 0;  // radians
};
// The first of 192 samples of the path that passes every test; "no clear spot ..." (logged) when none does.
std::expected<Spot, std::string> find_spot(const flythrough::FlyPath& path, const SightTest& blocked,
                                           const LightGridTest& lit, std::size_t model_count);
// The highest blocked point below `top`, found by halving over a drop of `range` in 24 steps; the smallest
// blocked drop, so `top - drop`.
float ground_below(const SightTest& blocked, float x, float y, float top, float range);

// Where model k stands: rows of seven facing the camera, fanned 6° a column.
struct Placement {
  Vec3 position{};
  float yaw_degrees = 0;
};
Placement placement(std::size_t k, const Spot& spot);

// The nine animation states by model index mod 9.
struct AnimState {
  std::string_view name;
  sim::playeranim::AnimInput input;
  bool driven = false;  // jump and stance change recompute their input from the event phase
};
AnimState anim_state(std::size_t k);
sim::playeranim::AnimInput jump_state(float phase);
sim::playeranim::AnimInput stance_state(float phase);

// The weapon's phase at a time of the cycle: 1 s idle (state 0), three shots (state 5), a reload (state 7).
struct WeaponPhase {
  std::uint8_t state = 0;
  std::int32_t time_ms = 0;
  bool operator==(const WeaponPhase&) const = default;
};
// The record's per-state times raised to their minimums.
std::int32_t shot_time_ms(std::int32_t record_ms);
std::int32_t reload_time_ms(std::int32_t record_ms);
WeaponPhase weapon_cycle(float seconds, std::int32_t shot_ms, std::int32_t reload_ms);

}  // namespace showcase

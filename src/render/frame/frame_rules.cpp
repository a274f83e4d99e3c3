/*
 * Pure decisions for the frame, with no device calls: what colour to clear to, how times and steps
 * are bounded, and which draws stay in which list. The draw-list rules work on flags_of, so a draw
 * without a prepared material counts as having no flags. split_post_scene hands over to
 * drop_distortion when distortion is off, and both keep the order of the draws that remain.
 */
#include "render/frame/frame_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace render::renderer {
namespace {

std::uint16_t flags_of(const DrawRecord& draw) { return draw.prepared ? draw.prepared->technique_flags : 0; }

// r_clearColor2 while bit 9 of the scene milliseconds is set: a 1,024 ms period.
Vec3 blinking(const RenderSettings& settings, float time) {
  // Worked out in double, then cut to whole milliseconds: 0.6 s gives 600, which has the 512 bit
  // set and picks clear_color2. Negative and NaN times fail the test below and count as 0, so they
  // give clear_color.
  const double ms = static_cast<double>(time) * 1000.0;
  std::uint64_t whole = 0;
  // The bound lies just under 2^64, since casting a larger double to a 64-bit integer is
  // undefined.
  if (ms > 0) whole = ms >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(ms);
  return (whole & (1u << 9)) != 0 ? settings.clear_color2 : settings.clear_color;
}

}  // namespace

Vec3 clear_colour(const RenderSettings& settings, float time) {
  switch (settings.clear_mode) {
    case 0:
      return {0, 0, 0};
    case 1:
      return settings.developer == 1 ? blinking(settings, time) : Vec3{0, 0, 0};
    case 3:
      return settings.clear_color;
    case 4:
      if (settings.fog_allowed != 0 && settings.fog.enabled != 0) return settings.fog.color;
      return blinking(settings, time);
    default:
      return blinking(settings, time);
  }
}

std::int32_t scene_time_ms(float time) {
  if (std::isnan(time)) return 0;
  const double ms = static_cast<double>(time) * 1000.0;
  // Both ends are caught before the cast, which is undefined for values outside the range of
  // int32.
  if (ms >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  if (ms <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(ms);
}

cull::Plane far_plane(const Vec3& origin, const Vec3& forward, float zfar) {
  // Points inside give a value of zero or more. With forward (0,1,0), origin y 50 and zfar 500 the
  // last term is 550, so y 549 gives 1 and y 551 gives -1.
  const float ahead = forward[0] * origin[0] + forward[1] * origin[1] + forward[2] * origin[2];
  return {-forward[0], -forward[1], -forward[2], zfar + ahead};
}

float frame_step(float time, std::optional<float> previous) {
  if (!previous) return 0;
  const float dt = time - *previous;
  // NaN is caught first because clamp would hand it back. A clock running backwards gives 0.
  return std::isnan(dt) ? 0.0f : std::clamp(dt, 0.0f, 0.1f);
}

void split_post_scene(std::vector<DrawRecord>& scene, std::vector<DrawRecord>& post_scene, bool distortion) {
  // Cleared before the early returns, so the last frame's draws never survive here.
  post_scene.clear();
  const bool any = std::any_of(scene.begin(), scene.end(),
                               [](const DrawRecord& d) { return (flags_of(d) & kDistortionFlag) != 0; });
  if (!any) return;
  if (!distortion) {
    drop_distortion(scene, false);
    return;
  }
  // Compacts in place: kept is the next free position and never passes the draw being read. Once
  // one flagged draw exists, unflagged draws of the slot move too.
  std::size_t kept = 0;
  for (auto& draw : scene) {
    if (draw.is_sky == 0 && draw.prepared && draw.prepared->technique_slot == kPostSceneSlot) {
      post_scene.push_back(std::move(draw));
      post_scene.back().is_sky = 0;
    } else {
      // Until the first draw leaves, source and destination are the same element, and the test
      // avoids moving a draw onto itself.
      if (&scene[kept] != &draw) scene[kept] = std::move(draw);
      ++kept;
    }
  }
  scene.resize(kept);
}

void drop_distortion(std::vector<DrawRecord>& draws, bool distortion) {
  if (distortion) return;
  std::erase_if(draws, [](const DrawRecord& d) { return (flags_of(d) & kDistortionFlag) != 0; });
}

bool reads_float_z(std::span<const std::span<const DrawRecord>> lists) {
  for (const auto list : lists)
    for (const auto& draw : list)
      if ((flags_of(draw) & kFloatZFlag) != 0) return true;
  return false;
}

}  // namespace render::renderer

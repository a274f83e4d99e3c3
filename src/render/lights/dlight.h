// Dynamic lights: the omni and spot lights the client hands the renderer each frame. Here a spot's cone is
// made from its settings, the lights a frame draws are chosen (at most 4 of the first 32), a light's screen
// rectangle is found, lights are tested against boxes and spheres, a spot's shadow projection is built and
// the set of shadowed spots fades in and out from frame to frame. Nothing here allocates once its output
// lists have grown.
//
//   const auto picked = render::dlight::select(lights, eye, planes, settings.dynamic_light_limit);
//   if (const auto rect = render::dlight::scissor_rect(view_projection, centre, light.radius, w, h)) ...
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "render/cull/cull.h"
#include "render/cull/matrix.h"

namespace render::dlight {

using Vec3 = std::array<float, 3>;

enum class LightKind : std::uint32_t { Omni = 0, Spot = 1, None = 2 };

struct DynamicLight {
  LightKind kind = LightKind::Omni;
  Vec3 axis{};          // spot: from the lit area back toward the light, unit length
  float cos_inner = 0;  // spot
  float cos_outer = 0;  // spot
  float apex_back = 0;  // spot: from the given position back to the cone's apex
  Vec3 origin{};        // omni: the position; spot: the apex
  Vec3 color{};
  float radius = 0;
};

// The display settings a spot's cone is made from.
struct SpotSettings {
  float start_radius = 36.0f;
  float end_radius = 196.0f;
  float inner_fraction = 0.7f;
  float brightness = 14.0f;
};

// The most lights a frame considers, and the most it draws.
inline constexpr std::size_t kConsideredLights = 32;
inline constexpr std::size_t kDrawnLights = 4;
// The most spot shadows that fade at once.
inline constexpr std::size_t kFadingShadows = 4;

// None for a radius ≤ 0, a direction of zero or non-finite length, or a cone that does not open.
std::optional<DynamicLight> make_spot(const Vec3& position, const Vec3& direction, float radius, const Vec3& color,
                                      const SpotSettings& settings);

// The light's cube (origin ± radius) is not wholly outside any plane.
bool inside_planes(const DynamicLight& light, std::span<const cull::Plane> planes);
// Indices in [begin, end) of the lights inside every plane, in order.
void visible_lights(std::size_t begin, std::size_t end, std::span<const DynamicLight> lights,
                    std::span<const cull::Plane> planes, std::vector<std::size_t>& out);

// Spots before omnis, then nearest relative to radius; at most min(limit, 4) of the first 32.
void select(std::span<const DynamicLight> lights, const Vec3& camera, std::span<const cull::Plane> planes,
            std::uint64_t limit, std::vector<std::size_t>& out);
std::vector<std::size_t> select(std::span<const DynamicLight> lights, const Vec3& camera,
                                std::span<const cull::Plane> planes, std::uint64_t limit);

struct PixelRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PixelRect&) const = default;
};
// `centre` is relative to the eye, `view_projection` camera-relative. A cube reaching behind the camera
// gets the whole viewport; one wholly off screen gets none.
std::optional<PixelRect> scissor_rect(const Mat4& view_projection, const Vec3& centre, float radius,
                                      std::uint32_t width, std::uint32_t height);

bool touches_box(const DynamicLight& light, const Vec3& box_min, const Vec3& box_max);
bool touches_sphere(const DynamicLight& light, const Vec3& centre, float radius);

// World point → clip: depth 0 at apex_back + 1 ahead of the apex, 1 at `far_distance`.
Mat4 spot_view_projection(const Vec3& apex, const Vec3& axis, float cos_outer, float far_distance, float apex_back);

struct ShadowFade {
  std::uint32_t light = 0;
  float fade = 0;  // 0..1
  bool operator==(const ShadowFade&) const = default;
};
// Candidates of this frame fade in, others out; those faded below 0.01 leave; new candidates join while
// fewer than min(limit, 4) fade, at full strength unless they were candidates last frame too.
void update_shadow_fades(std::vector<ShadowFade>& fades, std::span<const std::uint32_t> candidates,
                         std::span<const std::uint32_t> last_candidates, float elapsed, float fade_time,
                         std::uint64_t limit);

}  // namespace render::dlight

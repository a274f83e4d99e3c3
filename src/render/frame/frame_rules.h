// The per-frame render's small rules, kept apart from the GPU so they can be read and tested on their own:
// the scene pass's clear colour, the scene time in whole milliseconds, the far plane of the view distance,
// the frame step the shadow fades advance by, which draws leave the scene pass for the post-scene pass, and
// whether the frame needs float depth.
//
//   const auto colour = render::renderer::clear_colour(renderer.settings, scene.time);
//   render::renderer::split_post_scene(scene_list, post_scene_list, settings.post_scene_split != 0);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "render/cull/cull.h"
#include "render/renderer/draws.h"
#include "render/renderer/frame.h"

namespace render::renderer {

// Technique flag bits the frame looks at.
inline constexpr std::uint16_t kDistortionFlag = 0x1;
inline constexpr std::uint16_t kFloatZFlag = 0x20;
// The technique slot of the post-scene (emissive) pass.
inline constexpr std::size_t kPostSceneSlot = 5;

// The scene pass's clear colour (alpha is always 1) by the clear mode.
Vec3 clear_colour(const RenderSettings& settings, float time);
// time × 1000 as whole milliseconds, saturating at the top of i32; NaN gives 0.
std::int32_t scene_time_ms(float time);
// The point lies at most `zfar` ahead of `origin` along `forward`.
cull::Plane far_plane(const Vec3& origin, const Vec3& forward, float zfar);
// Seconds since the previous frame held to 0..0.1; 0 on the first frame.
float frame_step(float time, std::optional<float> previous);

// With distortion on, draws of the post-scene slot that are not sky move, in order, to `post_scene`; off,
// every distortion draw leaves the list. A list without a distortion draw stays as it is.
void split_post_scene(std::vector<DrawRecord>& scene, std::vector<DrawRecord>& post_scene, bool distortion);
// The view-model list keeps its distortion draws only with distortion on.
void drop_distortion(std::vector<DrawRecord>& draws, bool distortion);

// Whether a draw of these lists reads float depth for feathering.
bool reads_float_z(std::span<const std::span<const DrawRecord>> lists);

}  // namespace render::renderer

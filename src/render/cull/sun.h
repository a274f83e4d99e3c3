// The sun's shadow cascades of one frame: two orthographic views along the sun, each 1,024 texels across,
// the near one 256 world units wide (four texels a unit), the far one 1,024 (one a unit), snapped to the
// texel grid so that shadows do not crawl as the camera moves, with the depth range of the world's box.
// The shadow atlas holds cascade 0, the near one, in its rows 0 to 1,023 and the far one below it; the
// lookup matrix gives a world point's place in the near cascade's part. Computed once a frame, without side
// effects.
//
//   const sun::SunShadowSetup setup = sun::shadow_projection(view_inputs);
//   for (const sun::ShadowCascade& cascade : setup.cascades) render_cascade(cascade.clip);
#pragma once

#include <array>
#include <cstddef>

#include "render/cull/matrix.h"

namespace sun {

using Vec3 = std::array<float, 3>;
using Vec4 = std::array<float, 4>;

inline constexpr std::size_t kNearCascade = 0;
inline constexpr std::size_t kFarCascade = 1;
inline constexpr float kCascadeTexels = 1024;

struct ShadowInputs {
  float tan_x = 0;  // tangent of half the horizontal field of view
  float tan_y = 0;  // tan_x divided by the aspect ratio (width over height)
  Vec3 eye{};
  Vec3 forward{};  // unit length
  float near_distance = 0;
  Vec3 sun{};  // the frame's sun direction L
  Vec3 world_mins{};
  Vec3 world_maxs{};
};

struct ShadowCascade {
  render::Mat4 clip{};  // world point to the cascade's clip space
  // (zs / 8, 2, 0, 0) for depth shadow maps, then (2 zs, 0, 0, 0) for float colour ones.
  std::array<float, 8> depth_terms{};
  float width = 0;  // world units across: 256 near, 1,024 far

  Vec4 depth_params() const { return {depth_terms[0], depth_terms[1], depth_terms[2], depth_terms[3]}; }
  Vec4 colour_params() const { return {depth_terms[4], depth_terms[5], depth_terms[6], depth_terms[7]}; }
};

struct SunShadowSetup {
  render::Mat4 lookup{};  // world point to (u, v, depth, view ratio) in the near cascade's part of the atlas
  std::array<ShadowCascade, 2> cascades{};  // kNearCascade, kFarCascade
  // (offset u, offset v, 0, 0.25, 16, 32, 0, 0): near-cascade coordinates to far-cascade ones; its halves
  // are the shadow constants 32 and 33.
  std::array<float, 8> far_from_near{};
  Vec3 light_dir{};    // s
  Vec3 light_right{};  // r
  Vec3 light_up{};     // v

  Vec4 constant32() const { return {far_from_near[0], far_from_near[1], far_from_near[2], far_from_near[3]}; }
  Vec4 constant33() const { return {far_from_near[4], far_from_near[5], far_from_near[6], far_from_near[7]}; }
};

SunShadowSetup shadow_projection(const ShadowInputs& inputs);

}  // namespace sun

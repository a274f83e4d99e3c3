// The constant blocks of a frame's views: the camera's basis and projection, the main view's code
// constants, the view-model view's block, the template the shadow and cookie views start from, and the sun
// the light tweaks give. Draws are camera-relative: positions are taken relative to the eye, so the view
// matrix has no translation; view space is x right, y up, z forward, and depth runs from 0 at the near plane
// toward 0.99999 at infinity with no far plane.
//
//   const auto block = render::renderer::main_view_constants(scene, settings, inputs);
#pragma once

#include <array>
#include <cstdint>

#include "assets/zone/gfx_world.h"
#include "render/material/constants.h"
#include "render/renderer/frame.h"

namespace render::renderer {

using material::FrameConstants;
using Vec4 = std::array<float, 4>;

// The f32 nearest 0.99999.
inline constexpr float kDepthRange = 0.99999f;

struct ViewBasis {
  Vec3 forward{};
  Vec3 right{};
  Vec3 up{};
};
ViewBasis view_basis(float yaw, float pitch, float roll);
// Camera-relative vector → (v · right, v · up, v · forward).
Mat4 view_matrix(const ViewBasis& basis);
// The near plane as the projection takes it: 0.01 when not above 0.01.
float effective_near(float znear);
// sx = 1 / tan(fov_x / 2), sy = aspect / tan(fov_x / 2).
Mat4 projection_matrix(float fov_x, float aspect, float znear);
float aspect_of(const RenderSettings& settings, std::uint32_t width, std::uint32_t height);

// What the main view takes from the world and the frame besides the camera.
struct MainViewInputs {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  Vec3 sun_direction{};
  Vec3 sun_color{};
  std::uint32_t lighting_rows = 1;  // rows per slice of the model lighting texture
  std::array<float, 16> outdoor_lookup = kIdentity;
};

FrameConstants main_view_constants(const FrameScene& scene, const RenderSettings& settings,
                                   const MainViewInputs& inputs);
// The main block with the view-model field of view and near plane in its projection.
FrameConstants view_model_constants(const FrameConstants& main, const FrameScene& scene,
                                    const RenderSettings& settings, std::uint32_t width, std::uint32_t height);
// A shadow or cookie view of light matrix `light`: the eye folded into the view, everything else reset.
FrameConstants shadow_view_template(const Mat4& light, const Vec3& eye);

struct Sun {
  Vec3 direction{};
  Vec3 color{};
};
Sun sun_from_tweaks(const LightTweaks& tweaks, const assets::zone::SunLightParams& record, const Sun& fallback);

}  // namespace render::renderer

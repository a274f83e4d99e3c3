// What one frame of the scene is drawn from: the camera the caller hands over, the models the client lists
// for it, the settings block the client rewrites from its console variables, and the statistics the frame
// gives back. Plain values; dynamic meshes are the skinning module's `DynamicMesh`, and what the effect layer
// draws comes with the camera (`EffectDraws`, effect_draws.h).
//
//   render::renderer::FrameScene scene{.origin = eye, .yaw = yaw, .fov_x = fov, .effects = &effect_draws};
//   renderer.models.push_back(player_body);
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assets/zone/xmodel.h"
#include "sim/skel/rig.h"

namespace render::renderer {

using Vec3 = std::array<float, 3>;

struct EffectDraws;

// Radians; world axes X forward, Y left, Z up.
struct FrameScene {
  Vec3 origin{};
  float yaw = 0;    // about +Z, from +X toward +Y
  float pitch = 0;  // positive looks up
  float roll = 0;
  float fov_x = 0;  // full horizontal angle
  float time = 0;   // seconds
  // The effect layer's draws of this frame, the caller's; none draws no effects.
  const EffectDraws* effects = nullptr;
  // 0: the frame is one submit. Otherwise the passes ahead of the scene are one submit and the scene's draws
  // go in submits of at most this many, each waited for on the calling thread before the next is recorded,
  // the rest of the frame in the last: a frame drawn off the main thread then never holds the one queue the
  // window's presents wait on for longer than a piece of it.
  std::uint32_t draws_per_submit = 0;
};

inline constexpr std::uint64_t kLastLod = 3;

struct ModelDraw {
  std::uint8_t forced_lod = 0;
  std::uint64_t forced_lod_index = 0;  // above kLastLod counts as kLastLod
  std::vector<sim::skel::BoneTransform> pose{};  // in the model's bone order
  std::shared_ptr<const assets::zone::XModel> model{};
  std::array<std::uint32_t, 4> hidden_parts{};
  Vec3 origin{};
  Vec3 angles{};  // degrees: pitch, yaw, roll
  float scale = 1;
  Vec3 lighting_origin{};
  std::uint8_t view_model = 0;
  std::uint8_t cookie = 0;
};

struct SunDirectionTweak {
  float pitch = 0;  // degrees
  float yaw = 0;
};
// Present only while cheats are on.
struct LightTweaks {
  std::optional<float> sun_light{};
  std::optional<float> ambient{};
  std::optional<Vec3> sun_color{};
  std::optional<SunDirectionTweak> sun_direction{};
  bool any() const { return sun_light || ambient || sun_color || sun_direction; }
};

struct DofSettings {
  std::uint8_t enabled = 0;
  float view_model_start = 0;
  float view_model_end = 0;
  float near_start = 0;
  float near_end = 0;
  float far_start = 0;
  float far_end = 0;
  float near_blur = 0;
  float far_blur = 0;
};

struct FogSettings {
  std::uint8_t enabled = 0;
  float start = 0;
  float halfway = 0;
  Vec3 color{};
};

// Written by the client; the defaults are those a new renderer starts with.
struct RenderSettings {
  std::optional<float> aspect_override{};
  LightTweaks light_tweaks{};
  std::uint64_t dynamic_light_limit = 4;
  float spot_start_radius = 36.0f;
  float spot_end_radius = 196.0f;
  float spot_fov_inner_fraction = 0.7f;
  float spot_brightness = 14.0f;
  std::uint64_t cookie_count = 24;
  std::uint64_t spot_shadow_limit = 4;
  float lod_scale_rigid = 1.0f;
  float lod_scale_skinned = 1.0f;
  float lod_bias_rigid = 0;
  float lod_bias_skinned = 0;
  DofSettings dof_tweak{};
  Vec3 clear_color{};
  Vec3 clear_color2{};
  std::uint8_t clear_mode = 1;  // 0..4
  std::uint8_t developer = 0;
  float dof_bias = 0.5f;
  std::uint32_t sample_count = 1;
  float spot_shadow_fade_time = 1.0f;
  float znear = 4.0f;
  float znear_view_model = 0.1f;
  float zfar = 0;
  float outdoor_away_bias = 32.0f;
  float outdoor_down_bias = 0;
  float outdoor_feather = 8.0f;
  std::uint8_t fog_allowed = 1;
  std::uint8_t lights_allowed = 1;
  std::uint8_t light_grid_flag = 0;
  std::uint8_t specular = 1;
  std::uint8_t dof_enable = 1;
  std::uint8_t glow_allowed = 1;
  std::uint8_t shadow_cookies = 1;
  std::uint8_t spot_shadows = 1;
  std::uint8_t dynamic_spot_shadows = 1;
  std::uint8_t post_scene_split = 1;
  std::uint8_t sun = 1;
  std::uint8_t float_z_feather = 1;
  std::uint8_t water_animation = 1;
  std::uint8_t fullbright = 0;
  std::uint8_t outdoor = 1;
  std::uint8_t shadow_mode = 1;  // 0 none, 1 depth maps, 2 depth and float colour
  FogSettings fog{};
  DofSettings look_dof{};
  float blur = 0;
  std::optional<float> view_model_fov{};  // radians
};

// The near planes the console variables give: cheats let them through held to their ranges.
float near_plane(float r_znear, bool cheats);
float view_model_near_plane(float r_znear_depthhack, bool cheats);
float far_clip(float r_zfar, bool cheats);
// The shadow mode chosen at start, held at 0 while sm_enable is off.
std::uint8_t shadow_mode(std::uint8_t chosen, bool sm_enable);

inline constexpr std::size_t kPhaseCount = 10;

struct FrameStats {
  std::optional<double> gpu_ms{};
  std::vector<std::string> late_work{};
  std::uint64_t cells_visited = 0;
  std::uint64_t visible_surfaces = 0;
  std::uint64_t static_models_drawn = 0;
  std::uint64_t brush_models_drawn = 0;  // in the scene pass
  std::uint64_t scene_draws = 0;
  std::uint64_t shadow_draws = 0;
  std::uint64_t scissored_lights = 0;
  std::uint64_t light_draws = 0;
  std::uint64_t post_lights = 0;  // the client's post lights that went into the scene, each with its material
  std::uint64_t faded_mesh_draws = 0;
  std::uint64_t cookies_drawn = 0;
  std::uint64_t skipped_draws = 0;
  std::array<float, kPhaseCount> phase_ms{};
  std::uint64_t late_pipeline_builds = 0;
  double late_pipeline_ms = 0;
  std::uint64_t late_preparations = 0;
  double late_preparation_ms = 0;
  double cpu_ms = 0;
  std::uint64_t submits = 0;
  std::uint64_t frame_number = 0;
  std::uint8_t float_z_prepared = 0;
  std::uint8_t post_scene_ran = 0;
  // A world surface or static model was drawn in the scene pass.
  std::uint8_t world_drawn = 0;
};

}  // namespace render::renderer

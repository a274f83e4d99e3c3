// One frame of the loaded world drawn from a camera into a colour target: the frame's targets kept at the
// right size, the constant blocks of every view, the frame's CPU-built geometry, the sun's cascades, the spot,
// light and cookie views, the draw lists and the post chain's plan, then every pass recorded into one command
// encoder and submitted once. Nothing fails: a draw that cannot be made is dropped and counted, and the frame
// goes on. The post chain sits above the renderer, so it is held beside it in the frame's own state and
// handed in with it. The effect draws that come with the scene are drawn with the client's lists: batches
// and clouds as dynamic meshes, models beside the client's, lights among the dynamic lights.
//
//   auto state = render::renderer::new_frame_state(renderer, world.code_materials);
//   const auto stats = render::renderer::render_frame(renderer, state, scene, view, format, width, height);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "assets/zone/material.h"
#include "render/frame/frame_targets.h"
#include "render/frame/shadow_lists.h"
#include "render/frame/views.h"
#include "render/lights/dlight.h"
#include "render/post/chain.h"
#include "render/post/record.h"
#include "render/renderer/effect_draws.h"
#include "render/renderer/renderer.h"

namespace render::renderer {

// Phase marks of `FrameStats::phase_ms`, in the order the frame takes them.
enum class Phase : std::uint8_t {
  Setup = 0,
  Dynamic = 1,
  SunShadow = 2,
  SpotShadow = 3,
  SceneDraws = 4,
  Lights = 5,
  FloatZ = 6,
  ConstantUpload = 7,
  Encoding = 8,
  Submission = 9,
};

// One render pass the frame recorded, as a test or a profiler reads it back.
struct RecordedPass {
  std::string label{};
  bool timed = false;  // it took a timed entry
  bool operator==(const RecordedPass&) const = default;
};

// A scissored light of the frame: its lit lists and rectangle on screen.
struct ScissoredLight {
  LightLists lists{};
  dlight::PixelRect rect{};
};

// A spot shadow the frame draws: its atlas slot and casters.
struct SpotDraws {
  std::uint32_t slot = 0;
  std::vector<DrawRecord> draws{};
};

// What the frame keeps beside the renderer from frame to frame: its targets, the post chain, the world spots'
// fading choice, the time of the previous frame, and the storage of the frame's lists.
struct FrameState {
  FrameTargets targets{};
  post::PostChain post{};
  SpotShadowState spots{};
  std::optional<float> previous_time{};
  // The passes of the last frame, in recording order, the post chain's among them.
  std::vector<RecordedPass> passes{};
  std::vector<post::RecordedStage> post_recorded{};
  std::vector<cull::Plane> planes{};  // the main view's

  // Storage kept between frames.
  std::vector<DrawRecord> scene{};
  std::vector<DrawRecord> post_scene{};
  std::vector<DrawRecord> view_models{};
  std::vector<DrawRecord> float_z{};
  std::array<CascadeView, 2> cascades{};
  std::vector<SpotDraws> spot_draws{};
  std::vector<ScissoredLight> lights{};
  std::vector<CookieLists> cookies{};
  std::vector<ChosenSpot> chosen{};
  std::vector<DynamicLightView> light_views{};
  std::vector<CookieView> cookie_views{};
  PlanScratch plan_scratch{};
  material::Deferred deferred{};  // the draws the material cache put off
  DynamicMesh sun_sprite{};       // the sun's quad, made again each frame it shows
  std::map<std::uint8_t, SpotEntry> spot_entries{};  // light index → the world spot's lookup and fade
  ListScratch list_scratch{};
  std::map<std::uint8_t, material::FrameConstants> light_blocks{};
  std::map<std::uint8_t, material::FrameConstants> view_model_light_blocks{};
  std::vector<post::PostPass> first_post{};
  std::vector<post::PostPass> second_post{};
  // The effect layer's batches as meshes, kept with their storage between frames.
  std::vector<DynamicMesh> effect_meshes{};
  cull::CullScratch cull_scratch{};
  cull::VisibleSet seen{};
};

// The frame state of a renderer, its post chain over the map's code materials.
FrameState new_frame_state(const Renderer& renderer,
                           std::span<const std::shared_ptr<const assets::zone::Material>> code_materials);

// Draws the frame into `target` (width × height, `format`) and returns its statistics; the caller draws the
// 2D overlay and presents afterwards.
FrameStats render_frame(Renderer& renderer, FrameState& state, const FrameScene& scene,
                        const gpuapi::TextureView& target, gpuapi::TextureFormat format, std::uint32_t width,
                        std::uint32_t height);

}  // namespace render::renderer

// The effect layer's last step of a frame: the effect pool's draw lists, the flying tracers and the decals
// turned into what the scene renderer draws. Sprites, trails and decals become batches of world-space
// triangles per material; clouds become cloud batches (at most 256, those that sort last); effect models
// become model draws with angles in degrees, lit where they stand; lights pass through. Decals are projected
// onto the render world once, the first frame their element draws, and the result is kept until the element
// is gone.
//
//   effects::EffectDraws draws;                                     // kept by the caller across frames
//   effects::collect_draws(state, view_origin, yaw, pitch, roll, draws);
//   scene.effects = &draws;                                         // the renderer draws them with the frame
//
// Each list is sorted once (stably: by sort order, then farthest first). Main thread only; nothing fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "assets/zone/material.h"
#include "client/effects/state.h"
#include "fx/draw.h"
#include "render/renderer/effect_draws.h"
#include "render/renderer/frame.h"
#include "render/skin/dynamic.h"

namespace effects {

inline constexpr std::size_t kMaxCloudBatches = 256;
inline constexpr float kRadiansToDegrees = 57.29578f;

// The records are the renderer's, which draws them with the frame (`FrameScene::effects`).
using render::renderer::BatchKind;
using render::renderer::CloudParameters;
using render::renderer::DrawBatch;
using render::renderer::DrawCounts;
using render::renderer::EffectDraws;
using render::renderer::EffectLight;

// Angles in radians, as the player's view takes them. `out` is refilled; its storage is reused.
void collect_draws(ClientEffects& state, const fx::Vec3& view_origin, float yaw, float pitch, float roll,
                   EffectDraws& out);
EffectDraws collect_draws(ClientEffects& state, const fx::Vec3& view_origin, float yaw, float pitch, float roll);

// What the draw count callback raises.
struct DrawCountContext {
  std::map<std::string, std::uint64_t, std::less<>>* effect_draws = nullptr;
  std::map<std::string, std::uint64_t, std::less<>>* map_effect_draws = nullptr;
  const std::unordered_map<std::uint16_t, PersistentSmoke>* persistent_smoke = nullptr;
  std::uint64_t* persistent_smoke_draws = nullptr;
};
// The callback of fx::build_draws: counts an effect's new draws under its name.
void count_draws(void* context, const char* name, std::size_t name_length, std::size_t added);

// Where each tracer's beam is at `now`: near end, far end.
void tracer_segments(const std::deque<Tracer>& tracers, std::int32_t now, std::vector<look::TracerSegment>& out);

// A trail's vertices as world vertices, picked in the order of its indices, appended to `out`.
void gather_trail_vertices(const fx::FxTrailDraw& trail, std::vector<render::DynamicVertex>& out);

// An effect light as the renderer takes it.
EffectLight effect_light(const fx::FxLightDraw& light);

// A model's angles in degrees (pitch, yaw, roll) from its forward and up axes.
fx::Vec3 model_angles(const fx::Vec3& forward, const fx::Vec3& up);

}  // namespace effects

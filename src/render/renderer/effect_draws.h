// What the effect layer hands a frame beside its camera: batches of world-space triangles per material
// (sprites, trail ribbons, tracer beams, decals), point-sprite clouds, effect models and effect lights. The
// layout is the renderer's; the client's effect layer fills it once per rendered frame and keeps it across
// frames so its storage is reused. The frame draws the batches as dynamic meshes, the clouds through the
// renderer's one point-cloud template, the models beside the client's and the lights among the client's.
//
//   effects::collect_draws(state, eye, yaw, pitch, roll, draws);
//   const render::renderer::FrameScene scene{.origin = eye, .yaw = yaw, .fov_x = fov, .effects = &draws};
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "assets/zone/material.h"
#include "render/renderer/frame.h"
#include "render/skin/dynamic.h"

namespace render::renderer {

enum class BatchKind : std::uint8_t { Geometry, Cloud };

// A cloud: its two radii (width, height), centre, axis rows, the scale applied to them, the point it is
// stretched toward and its colour.
struct CloudParameters {
  std::array<float, 2> size{};
  Vec3 position{};
  std::array<Vec3, 3> axes{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}};
  float scale = 0;
  Vec3 tail{};
  std::uint32_t color = 0;  // RGBA, red in the lowest byte
};

// One draw: a triangle list of world vertices (six a quad), or a cloud without vertices.
struct DrawBatch {
  std::shared_ptr<const assets::zone::Material> material{};
  std::vector<DynamicVertex> vertices{};
  bool decal = false;
  BatchKind kind = BatchKind::Geometry;
  CloudParameters cloud{};
};

struct DrawCounts {
  std::uint64_t sprites = 0;
  std::uint64_t decal_batches = 0;
  std::uint64_t cloud_batches = 0;
  std::uint64_t trail_batches = 0;
  std::uint64_t tracer_segments = 0;
  std::uint64_t unused_a = 0;
  std::uint64_t unused_b = 0;
};

enum class EffectLightKind : std::uint32_t { Omni = 0, Spot = 1 };

struct EffectLight {
  EffectLightKind kind = EffectLightKind::Omni;
  Vec3 direction{};  // spot lights only
  Vec3 position{};
  float radius = 0;
  std::array<std::uint8_t, 3> color{};  // red, green, blue
};

// Batches in the order sprites, trails, clouds, the tracer beams, decals. Models carry no pose.
struct EffectDraws {
  std::vector<DrawBatch> batches{};
  std::vector<ModelDraw> models{};
  std::vector<EffectLight> lights{};
  DrawCounts counts{};
};

}  // namespace render::renderer

/*
 * Each frame runs through collect_draws: it takes back the vertex lists of the last frame, has the
 * effect pool fill the scratch lists while count_draws tallies them by name, then appends batches
 * in a fixed sequence: sprites, trails, clouds, tracer beams, decals. Models and lights go to
 * lists of their own. The scratch in the state links the steps, holding the spare vertex lists,
 * the sort order and the draw lists. The call also changes the state: it stores the camera, drops
 * finished tracers, raises counters and prunes the decal cache.
 */
#include "client/effects/draws.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>

#include "client/effects/draw_order.h"
#include "client/effects/update.h"
#include "fx/place.h"
#include "render/frame/client_geometry.h"
#include "sim/orient/orient.h"
#include "util/ascii.h"

namespace effects {
namespace {

using fx::operator*;

// Shifts rather than a memory copy, so the result does not depend on the machine's byte order:
// 0x80332211 gives 0x11, 0x22, 0x33, 0x80.
std::array<std::uint8_t, 4> colour_bytes(std::uint32_t packed) {
  // Packed red in the lowest byte: the bytes in memory order are red, green, blue, alpha.
  return {static_cast<std::uint8_t>(packed), static_cast<std::uint8_t>(packed >> 8),
          static_cast<std::uint8_t>(packed >> 16), static_cast<std::uint8_t>(packed >> 24)};
}

// Last frame's batches give their vertex lists back, the last first, so each position takes its own again.
void recycle(EffectDraws& out, DrawScratch& scratch) {
  for (auto it = out.batches.rbegin(); it != out.batches.rend(); ++it) {
    // Batches without storage, such as clouds, are passed over; a spare without capacity would
    // save the batch that took it no allocation.
    if (it->vertices.capacity() == 0) continue;
    // Clearing keeps the capacity, and the list must be empty because push_sprite and
    // gather_trail_vertices append.
    it->vertices.clear();
    scratch.spare.push_back(std::move(it->vertices));
  }
  out.batches.clear();
}

// Callers use the returned reference only until the next add_batch, so nothing here relies on
// batches staying in place as the list grows.
DrawBatch& add_batch(EffectDraws& out, DrawScratch& scratch, const fx::MaterialRef& material,
                     BatchKind kind = BatchKind::Geometry) {
  DrawBatch& batch = out.batches.emplace_back();
  batch.material = material;
  batch.kind = kind;
  // A cloud batch has no use for vertices, so it leaves the spare for the next geometry batch.
  if (kind == BatchKind::Geometry && !scratch.spare.empty()) {
    batch.vertices = std::move(scratch.spare.back());
    scratch.spare.pop_back();
  }
  return batch;
}

// The sprite's two triangles (corners 0 1 2 and 0 2 3) written where they go, as the renderer's world quads
// are: building four vertices to copy six of them doubled the stores of the busiest list of the frame.
void push_sprite(std::vector<render::DynamicVertex>& vertices, const fx::FxSpriteDraw& sprite) {
  static constexpr std::array<std::size_t, 6> kCorners{0, 1, 2, 0, 2, 3};
  const std::size_t at = vertices.size();
  vertices.resize(at + kCorners.size());
  // Taken after the resize, which may move the storage. With 12 vertices already there, `at` is 12
  // and this sprite fills 12 to 17.
  render::DynamicVertex* out = vertices.data() + at;
  const std::array<std::uint8_t, 4> color = colour_bytes(sprite.color);
  for (std::size_t k = 0; k < kCorners.size(); ++k) {
    out[k] = {.uv = sprite.tex_coords[kCorners[k]],
              .position = sprite.corners[kCorners[k]],
              .color = color,
              .normal = sprite.normal,
              .tangent = sprite.tangent};
  }
}

fx::FxCamera view_camera(const ClientEffects& state, const fx::Vec3& origin, float yaw, float pitch, float roll) {
  const sim::orient::Axes axes =
      sim::orient::axes_from_angles({pitch * kRadiansToDegrees, yaw * kRadiansToDegrees, roll * kRadiansToDegrees});
  fx::FxCamera camera{.kind = fx::CameraKind::Position, .planes = {}, .position = origin,
                      .axes = {axes.forward, axes.left, axes.up}};
  if (state.camera.known) {
    // The field of view is the whole horizontal angle in radians, so half of it gives the side
    // slope: a quarter turn at aspect 16/9 gives 1 across and 0.5625 upwards. Until the camera is
    // known the planes stay empty and the kind stays Position.
    const float tx = std::tan(state.camera.fov / 2);
    camera.kind = fx::CameraKind::Frustum;
    camera.planes = fx::frustum_planes(origin, camera.axes, tx, tx / state.camera.aspect);
  }
  return camera;
}

void add_decals(ClientEffects& state, EffectDraws& out) {
  DrawScratch& scratch = state.draw_scratch;
  scratch.seen_decals.clear();
  for (const fx::FxDecalDraw& draw : scratch.lists.decals) {
    // Noted before the check for vertices, so a decal that projected to nothing keeps its empty
    // entry and is not projected again each frame.
    scratch.seen_decals.push_back(draw.serial);
    auto it = state.decal_cache.find(draw.serial);
    if (it == state.decal_cache.end()) {
      decal::DecalBatch projected =
          state.render_world ? decal::project(*state.render_world, draw, scratch.decal)
                             : decal::DecalBatch{.material = draw.second_material ? draw.second_material : draw.material,
                                                 .vertices = {}};
      it = state.decal_cache.emplace(draw.serial, std::move(projected)).first;
      ++scratch.projections;
    }
    const decal::DecalBatch& cached = it->second;
    if (cached.vertices.empty()) continue;
    DrawBatch& batch = add_batch(out, scratch, cached.material);
    batch.decal = true;
    // Copied, not moved: the cache needs its vertices for the next frame, while the batch's own
    // list goes through recycle.
    batch.vertices.assign(cached.vertices.begin(), cached.vertices.end());
    ++out.counts.decal_batches;
  }
  // The binary search below needs sorted serials. Entries whose serial did not draw this frame are
  // dropped.
  std::ranges::sort(scratch.seen_decals);
  std::erase_if(state.decal_cache, [&](const auto& entry) {
    return !std::ranges::binary_search(scratch.seen_decals, entry.first);
  });
}

}  // namespace

// The context must be a DrawCountContext with its pointers set, as they are followed unchecked.
// The name is read by its length and needs no terminator.
void count_draws(void* context, const char* name, std::size_t name_length, std::size_t added) {
  DrawCountContext& c = *static_cast<DrawCountContext*>(context);
  const std::string_view effect(name, name_length);
  auto it = c.effect_draws->find(effect);
  if (it == c.effect_draws->end()) it = c.effect_draws->emplace(std::string(effect), 0).first;
  it->second += added;
  // Only names already in this map are raised; unlike the map above, it gains none here.
  if (const auto mapped = c.map_effect_draws->find(effect); mapped != c.map_effect_draws->end()) {
    mapped->second += added;
  }
  for (const auto& [number, smoke] : *c.persistent_smoke) {
    if (smoke.def && smoke.def->name && util::iequals(*smoke.def->name, effect)) {
      *c.persistent_smoke_draws += added;
      // Stopping at the first match counts the draws once, even when several smokes share one
      // effect.
      break;
    }
  }
}

void tracer_segments(const std::deque<Tracer>& tracers, std::int32_t now, std::vector<look::TracerSegment>& out) {
  out.clear();
  for (const Tracer& tracer : tracers) {
    const auto [near, far] = tracer_segment(tracer, now);
    out.push_back({near, far});
  }
}

// Flattens the indexed mesh: indices 0 1 2 0 2 3 over four vertices append six. Each index must
// lie below the vertex count, which is not checked here.
void gather_trail_vertices(const fx::FxTrailDraw& trail, std::vector<render::DynamicVertex>& out) {
  out.reserve(out.size() + trail.indices.size());
  for (const std::uint32_t index : trail.indices) {
    const fx::FxTrailVertex& v = trail.vertices[index];
    out.push_back({.uv = v.tex_coord, .position = v.position, .color = colour_bytes(v.color), .normal = v.normal,
                   .tangent = v.tangent});
  }
}

EffectLight effect_light(const fx::FxLightDraw& light) {
  return {.kind = light.kind == fx::LightKind::Spot ? render::renderer::EffectLightKind::Spot
                                                     : render::renderer::EffectLightKind::Omni,
          .direction = light.direction,
          .position = light.position,
          .radius = light.radius,
          .color = light.color};
}

fx::Vec3 model_angles(const fx::Vec3& f, const fx::Vec3& u) {
  // Rounding can push a unit axis just past 1, where asin gives NaN, hence the clamp. Pitch is
  // negative when facing up.
  const float pitch = -std::asin(std::clamp(f[2], -1.0f, 1.0f));
  const float yaw = std::atan2(f[1], f[0]);
  // The left axis the model would have without roll, always level. For f = (0, 0, 1) the fallback
  // (0, 1, 0) gives up = (-1, 0, 0), so roll stays defined.
  const fx::Vec3 left = fx::normalise_or({-f[1], f[0], 0}, {0, 1, 0});
  const fx::Vec3 up = fx::cross(f, left);
  const float roll = std::atan2(-fx::dot(left, u), fx::dot(up, u));
  return {pitch * kRadiansToDegrees, yaw * kRadiansToDegrees, roll * kRadiansToDegrees};
}

void collect_draws(ClientEffects& state, const fx::Vec3& view_origin, float yaw, float pitch, float roll,
                   EffectDraws& out) {
  DrawScratch& scratch = state.draw_scratch;
  recycle(out, scratch);
  out.models.clear();
  out.lights.clear();
  out.counts = {};

  const fx::FxCamera camera = view_camera(state, view_origin, yaw, pitch, roll);
  state.system.camera = camera;
  // Restarts at zero each call, whereas the counts by effect name keep adding up over the frames.
  state.persistent_smoke_draws = 0;
  DrawCountContext context{&state.effect_draw_counts, &state.map_effect_draws, &state.persistent_smoke,
                           &state.persistent_smoke_draws};
  fx::FxDrawLists& lists = scratch.lists;
  // Cleared at the start and not at the end, so the lists can still be read after the call.
  lists.clear();
  fx::build_draws(state.system, camera, lists, &context, count_draws);

  // Finished tracers go first, so the segments and their count cover only those still flying.
  std::erase_if(state.tracers, [&](const Tracer& t) { return tracer_finished(t, state.now); });
  tracer_segments(state.tracers, state.now, scratch.segments);
  out.counts.tracer_segments = scratch.segments.size();

  sort_order<fx::FxSpriteDraw>(lists.sprites, scratch.order_keys, scratch.order);
  DrawBatch* current = nullptr;
  for (const std::uint32_t i : scratch.order) {
    const fx::FxSpriteDraw& sprite = lists.sprites[i];
    // Only neighbours in the sorted order share a batch. Merging all sprites of a material would
    // break the farthest-first order between materials.
    if (current == nullptr || current->material.get() != sprite.material.get()) {
      current = &add_batch(out, scratch, sprite.material.shared());
    }
    push_sprite(current->vertices, sprite);
  }
  out.counts.sprites = lists.sprites.size();

  // Each sort overwrites the same order and keys, so one list must be fully drawn before the next
  // is sorted.
  sort_order<fx::FxTrailDraw>(lists.trails, scratch.order_keys, scratch.order);
  for (const std::uint32_t i : scratch.order) {
    const fx::FxTrailDraw& trail = lists.trails[i];
    gather_trail_vertices(trail, add_batch(out, scratch, trail.material.shared()).vertices);
  }
  out.counts.trail_batches = lists.trails.size();

  sort_order<fx::FxCloudDraw>(lists.clouds, scratch.order_keys, scratch.order);
  // With 300 clouds this is 44, which keeps the last 256. The comparison also stops the unsigned
  // subtraction from wrapping below the limit.
  const std::size_t first_cloud = scratch.order.size() > kMaxCloudBatches ? scratch.order.size() - kMaxCloudBatches : 0;
  for (std::size_t k = first_cloud; k < scratch.order.size(); ++k) {
    const fx::FxCloudDraw& cloud = lists.clouds[scratch.order[k]];
    add_batch(out, scratch, cloud.material.shared(), BatchKind::Cloud).cloud = {
        cloud.size, cloud.position, cloud.axes, cloud.scale, cloud.tail, cloud.color};
  }
  out.counts.cloud_batches = scratch.order.size() - first_cloud;

  if (state.tracer_material) {
    DrawBatch& beams = add_batch(out, scratch, state.tracer_material);
    const look::TracerSettings settings{.scale = state.tracer.scale,
                                        .min_distance = state.tracer.scale_min_dist,
                                        .distance_range = state.tracer.scale_dist_range};
    look::append_tracer_quads(scratch.segments, view_origin, settings, beams.vertices);
    if (beams.vertices.empty()) {
      // The list is saved before pop_back destroys the batch, or its capacity would be lost.
      if (beams.vertices.capacity() != 0) scratch.spare.push_back(std::move(beams.vertices));
      out.batches.pop_back();
    }
  }

  // With marks off the cache is not pruned either, so its entries wait until marks are on again.
  if (state.marks) add_decals(state, out);

  for (const fx::FxModelDraw& model : lists.models) {
    render::renderer::ModelDraw& draw = out.models.emplace_back();
    draw.model = model.model;
    draw.origin = model.position;
    draw.angles = model_angles(model.axes[0], model.axes[2]);
    draw.scale = model.scale;
    draw.lighting_origin = model.position;
  }
  for (const fx::FxLightDraw& light : lists.lights) out.lights.push_back(effect_light(light));
}

EffectDraws collect_draws(ClientEffects& state, const fx::Vec3& view_origin, float yaw, float pitch, float roll) {
  // Starts empty, so recycle finds nothing to take back, and spares used here leave the scratch
  // with the result.
  EffectDraws out;
  collect_draws(state, view_origin, yaw, pitch, roll, out);
  return out;
}

}  // namespace effects

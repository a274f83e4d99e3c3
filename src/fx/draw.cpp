#include "fx/draw.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <variant>

#include "fx/detail/look_lanes.h"
#include "fx/detail/vis.h"
#include "fx/elem_flags.h"
#include "logging/log.h"
#include "fx/spawn.h"
#include "util/saturate.h"

namespace fx {
namespace {

namespace z = assets::zone;

constexpr std::string_view kTarget = "fx";
constexpr float kOldest = 0.999999f;

using namespace elem_type;

std::uint32_t flags_of(const FxElemDef& def) { return static_cast<std::uint32_t>(def.flags); }

template <class T>
const T* pick(const z::SharedArray<T>& list, const FxElem& e) {
  if (!list || list->empty()) return nullptr;
  // One entry is the one every random picks (the choice below is held to the last entry).
  if (list->size() == 1) return list->data();
  const float n = static_cast<float>(list->size());
  const std::int32_t at = std::max(util::saturating_int(n * e.random[21]), 0);
  return &(*list)[std::min<std::size_t>(list->size() - 1, static_cast<std::size_t>(at))];
}

std::uint8_t channel(std::uint32_t packed, int k) { return static_cast<std::uint8_t>(packed >> (8 * k)); }

std::uint32_t with_channel(std::uint32_t packed, int k, std::uint32_t value) {
  return (packed & ~(0xFFu << (8 * k))) | (value << (8 * k));
}

float ramp(const z::Range<float>& range, float r) {
  const float x = r - range.base;
  if (x < 0) return 1;
  if (x < range.amplitude) return 1 - x / range.amplitude;
  return 0;
}

// The element's axes turned by its spawn angles and their spin over `age_msec`.
Axes turned_axes(const FxElemDef& d, const FxElem& e, float age_msec) {
  float c[3], s[3];
  for (std::size_t k = 0; k < 3; ++k) {
    const float angle = at(d.spawn_angles[k], e.random[12 + k]) + at(d.angular_velocity[k], e.random[3 + k]) * age_msec;
    c[k] = std::cos(angle);
    s[k] = std::sin(angle);
  }
  const Axes m{Vec3{c[0] * c[1], c[0] * s[1], -s[0]},
               Vec3{s[2] * s[0] * c[1] - c[2] * s[1], s[2] * s[0] * s[1] + c[2] * c[1], s[2] * c[0]},
               Vec3{c[2] * s[0] * c[1] + s[2] * s[1], c[2] * s[0] * s[1] - s[2] * c[1], c[2] * c[0]}};
  Axes out{};
  for (std::size_t j = 0; j < 3; ++j) out[j] = m[j][0] * e.axes[0] + m[j][1] * e.axes[1] + m[j][2] * e.axes[2];
  return out;
}

using detail::F4;
using detail::I4;

// A point or direction in the first three lanes, the fourth zero.
F4 lanes(const Vec3& v) { return F4{v[0], v[1], v[2], 0}; }

// The camera as the sprites use it, worked out once a frame: the four side planes one in each lane, and
// the camera-facing sprite axes.
struct CameraLanes {
  explicit CameraLanes(const FxCamera& camera)
      : frustum(camera.kind == CameraKind::Frustum),
        position(lanes(camera.position)),
        forward(lanes(camera.axes[0])),
        facing{lanes(-camera.axes[1]), lanes(camera.axes[2]), lanes(-camera.axes[0])} {
    for (std::size_t k = 0; k < 4; ++k) {
      const FxPlane& p = camera.planes[k];
      normal_x[k] = p.normal[0];
      normal_y[k] = p.normal[1];
      normal_z[k] = p.normal[2];
      dist[k] = p.dist;
    }
  }
  bool frustum;
  F4 normal_x{}, normal_y{}, normal_z{}, dist{};
  F4 position, forward;
  std::array<F4, 3> facing;
};

// Whether the sphere lies wholly behind a side plane: the four planes side by side, each lane the sum
// a single plane's dot product gives.
bool outside_frustum(const CameraLanes& camera, const Vec3& point, float radius) {
  if (!camera.frustum) return false;
  const F4 side = camera.normal_x * point[0] + camera.normal_y * point[1] + camera.normal_z * point[2] - camera.dist;
  return detail::any_lane(side <= -radius);
}

void warn_missing(std::string_view key, std::string_view text) {
  static logging::dedup::DedupSite site;
  logging::warn(site, key, kTarget, text);
}

// The quad written where it is kept: a record built elsewhere and copied in is read back in wide loads
// before its narrow stores have landed, which stalls every sprite. Its vectors are worked out three lanes
// at a time, each lane what the plain expression gives, and each stored as four words: the fourth lands
// on the next field, which is written after it.
void write_sprite_quad(FxSpriteDraw& sprite, MaterialHandle material, const FxVis& vis, float cr, float sr,
                       F4 centre, const std::array<F4, 3>& abc, F4 rect, const CameraLanes& camera,
                       std::uint8_t sort_order) {
  static_assert(offsetof(FxSpriteDraw, corners) == 8 && offsetof(FxSpriteDraw, tex_coords) == 56 &&
                    offsetof(FxSpriteDraw, color) == 88 && offsetof(FxSpriteDraw, normal) == 92 &&
                    offsetof(FxSpriteDraw, tangent) == 104 && offsetof(FxSpriteDraw, depth) == 116,
                "each vector of a sprite record is followed by one written after it");
  const F4 tangent = cr * abc[0] + sr * abc[1];
  const F4 right = vis.width * tangent;
  const F4 up = vis.height * (sr * abc[0] - cr * abc[1]);
  unsigned char* const out = reinterpret_cast<unsigned char*>(&sprite);
  const auto put = [&](std::size_t at, const F4& value) { std::memcpy(out + at, &value, sizeof value); };
  sprite.material = material;
  const std::size_t corners = offsetof(FxSpriteDraw, corners);
  put(corners, centre - right + up);
  put(corners + sizeof(Vec3), centre - right - up);
  put(corners + 2 * sizeof(Vec3), centre + right - up);
  put(corners + 3 * sizeof(Vec3), centre + right + up);
  // The four corners' texture coordinates are the frame's values moved into place.
  put(offsetof(FxSpriteDraw, tex_coords), __builtin_shufflevector(rect, rect, 0, 3, 0, 1));
  put(offsetof(FxSpriteDraw, tex_coords) + sizeof(F4), __builtin_shufflevector(rect, rect, 2, 1, 2, 3));
  sprite.color = vis.color;
  put(offsetof(FxSpriteDraw, normal), abc[2]);
  put(offsetof(FxSpriteDraw, tangent), tangent);
  const F4 along = (centre - camera.position) * camera.forward;
  sprite.depth = along[0] + along[1] + along[2];
  sprite.sort_order = sort_order;
}

struct ElemContext {
  FxSystem& system;
  const FxEffect& effect;
  const FxCamera& camera;
  const CameraLanes& lanes;
  FxDrawLists& lists;
  std::array<std::int32_t, 3> tint{};
  // What the elements drawn with one definition share, worked out when an element of another one comes up:
  // the definition whose key colours lists.key_colors holds, its atlas grid, whether it fades with
  // distance, its materials (the only one of a one-entry list, which every element picks) and whether it
  // is a model element with no models.
  const FxElemDef* looks_of = nullptr;
  detail::AtlasGrid grid{};
  bool fades = false;
  const z::FxMaterials* materials = nullptr;
  const MaterialRef* only_material = nullptr;
  bool lacks_models = false;
};

void take_looks(ElemContext& c, const FxElemDef& d) {
  detail::widen_key_colors(d, c.lists.key_colors);
  c.grid = detail::atlas_grid(d);
  c.fades = d.fade_in_range.amplitude != 0 || d.fade_out_range.amplitude != 0;
  c.materials = std::get_if<z::FxMaterials>(&d.visuals);
  c.only_material =
      c.materials && c.materials->list && c.materials->list->size() == 1 ? c.materials->list->data() : nullptr;
  const auto* models = std::get_if<z::FxModels>(&d.visuals);
  c.lacks_models = models && (!models->list || models->list->empty());
  c.looks_of = &d;
}

// The entry of the definition's materials an element uses.
const MaterialRef* pick_material(const ElemContext& c, const FxElem& e) {
  return c.only_material ? c.only_material : pick(c.materials->list, e);
}

// Elements of one definition are drawn a batch at a time, one stage after another over the whole batch:
// each stage's loop is short and free of the definition's branches (taken once for the batch), so the
// processor runs one element's long chain of loads, blends and roundings beside the next one's instead of
// waiting on each in turn. Every element still goes through exactly the operations it would alone.
constexpr std::size_t kBatch = 32;
static_assert(kBatch <= 256, "a batch's places fit in a byte");

struct Batch {
  std::size_t count = 0;
  std::array<const FxElem*, kBatch> elems;
  std::array<std::int64_t, kBatch> age_msec;
  std::array<float, kBatch> age;
  std::array<FxVis, kBatch> vis;
};

// The sprites of a batch, in element order. `type` is the definition's, so the choice of axes is made once.
// The batch's drawn sprites are picked first and their rotations' sines and cosines taken in a run of their
// own, so that no quad waits on its library call.
template <std::uint8_t type>
void draw_sprites(ElemContext& c, const FxElemDef& d, const Batch& b) {
  const FxCamera& camera = c.camera;
  std::array<std::uint8_t, kBatch> drawn;
  std::array<const MaterialRef*, kBatch> materials;
  std::size_t count = 0;
  for (std::size_t i = 0; i < b.count; ++i) {
    const FxElem& e = *b.elems[i];
    const FxVis& vis = b.vis[i];
    if (channel(vis.color, 3) == 0) continue;
    if (outside_frustum(c.lanes, e.origin, std::max(vis.width, vis.height))) continue;
    const MaterialRef* material = pick_material(c, e);
    if (!material || !*material) {
      warn_missing("no-sprite-material", "sprite element skipped: its material did not resolve");
      continue;
    }
    drawn[count] = static_cast<std::uint8_t>(i);
    materials[count++] = material;
  }
  // Sprites that do not turn share one rotation, nearly always zero: the same bits give the same sine
  // and cosine, taken once for a run of them.
  std::array<float, kBatch> cosines, sines;
  std::uint32_t last_rotation = 0;
  float cosine = 1, sine = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const float rotation = b.vis[drawn[k]].rotation;
    const auto bits = std::bit_cast<std::uint32_t>(rotation);
    if (k == 0 || bits != last_rotation) {
      last_rotation = bits;
      cosine = std::cos(rotation);
      sine = std::sin(rotation);
    }
    cosines[k] = cosine;
    sines[k] = sine;
  }
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t i = drawn[k];
    const FxElem& e = *b.elems[i];
    const FxVis& vis = b.vis[i];
    F4 centre = lanes(e.origin);
    // Camera-facing sprites, most of them, read the frame's axes where they are.
    std::array<F4, 3> own;
    const std::array<F4, 3>* abc = &c.lanes.facing;
    if constexpr (type == kOrientedSprite) {
      own = {lanes(e.axes[1]), lanes(e.axes[2]), lanes(e.axes[0])};
      abc = &own;
    } else if constexpr (type == kTail) {
      const Vec3 along = normalise_or(vel_at(d, e, b.age[i]) + e.velocity, {0, 0, 1});
      const Vec3 start = e.origin - vis.height * along;
      const Vec3 across = normalise_or(cross(along, camera.position - start), {1, 0, 0});
      centre = lanes(start);
      own = {lanes(across), lanes(along), lanes(cross(across, along))};
      abc = &own;
    }
    const F4 frame = detail::frame_in(c.grid, e, b.age[i], static_cast<std::int32_t>(b.age_msec[i]));
    // Grown unset: the quad writes every field.
    write_sprite_quad(c.lists.sprites.emplace_back(), MaterialHandle(*materials[k]), vis, cosines[k], sines[k], centre,
                      *abc, frame, c.lanes, d.sort_order);
  }
}

// What an element of any other kind draws.
void draw_other(ElemContext& c, const FxElemDef& d, const FxElem& e, const FxVis& vis, float age,
                std::int64_t age_msec) {
  const FxCamera& camera = c.camera;
  const z::FxMaterials* materials = c.materials;
  const std::uint32_t alpha = channel(vis.color, 3);
  switch (d.elem_type) {
    case kCloud: {
      if (!materials || vis.scale == 0 || alpha == 0) return;
      if (outside_frustum(c.lanes, e.origin, std::max(vis.width, vis.height) + vis.scale)) return;
      const MaterialRef* material = pick_material(c, e);
      if (!material || !*material) {
        warn_missing("no-cloud-material", "cloud element skipped: its material did not resolve");
        return;
      }
      const Vec3 motion = vel_at(d, e, age) + e.velocity;
      c.lists.clouds.push_back({MaterialHandle(*material), {vis.width, vis.height}, e.origin,
                                turned_axes(d, e, static_cast<float>(age_msec)), vis.scale,
                                e.origin - normalise_or(motion, {0, 0, 0}), vis.color,
                                dot(e.origin - camera.position, camera.axes[0]), d.sort_order});
      return;
    }
    case kModel: {
      const auto* models = std::get_if<z::FxModels>(&d.visuals);
      if (!models || vis.scale == 0) return;
      const ModelRef* model = pick(models->list, e);
      if (!model || !*model) {
        static logging::dedup::DedupSite site;
        const std::string_view name = c.effect.def->name ? std::string_view(*c.effect.def->name) : "?";
        const std::uint64_t visual = static_cast<std::uint64_t>(model - models->list->data());
        logging::warn(site, name, kTarget, "model element skipped: its model did not resolve",
                      {{"effect", name}, {"element", e.def_index}, {"visual", visual}});
        return;
      }
      if (e.body) {
        c.lists.models.push_back({*model, body_point_to_world(*e.body), body_axes(*e.body), vis.scale});
      } else {
        c.lists.models.push_back({*model, e.origin, turned_axes(d, e, static_cast<float>(age_msec)), vis.scale});
      }
      return;
    }
    case kOmniLight:
    case kSpotLight: {
      if (outside_frustum(c.lanes, e.origin, vis.width)) return;
      FxLightDraw light{LightKind::Omni, {}, e.origin, vis.width,
                        {channel(vis.color, 0), channel(vis.color, 1), channel(vis.color, 2)}};
      if (d.elem_type == kSpotLight) {
        light.kind = LightKind::Spot;
        light.direction = e.body ? body_axes(*e.body)[0] : turned_axes(d, e, static_cast<float>(age_msec))[0];
      }
      c.lists.lights.push_back(light);
      return;
    }
    case kDecal: {
      const auto* decals = std::get_if<z::FxDecals>(&d.visuals);
      if (!decals) return;
      const z::DecalMaterials* pair = pick(decals->list, e);
      if (!pair || !pair->materials[0]) {
        warn_missing("no-decal-material", "decal element skipped: its material did not resolve");
        return;
      }
      const Vec3& f = c.effect.placement.axes[0];
      const Vec3 ref = std::fabs(f[2]) >= 0.999f ? Vec3{0, 1, 0} : Vec3{0, 0, 1};
      const Vec3 t = normalise(cross(ref, f));
      const Vec3 tangent = std::cos(vis.rotation) * cross(f, t) + std::sin(vis.rotation) * t;
      c.lists.decals.push_back({pair->materials[0], e.serial, pair->materials[1], {vis.width, vis.height}, e.origin,
                                f, tangent, vis.color});
      return;
    }
    default:
      return;
  }
}

// A batch of elements of definition `d`, all to be drawn, in element order.
void draw_batch(ElemContext& c, const FxElemDef& d, Batch& b) {
  if (&d != c.looks_of) take_looks(c, d);
  if (c.lacks_models) return;
  const std::int32_t now = c.system.now_msec;
  std::size_t i = 0;
  for (; i + 4 <= b.count; i += 4) {
    const detail::AgeLanes four = detail::ages_in_lanes(now, &b.elems[i]);
    std::memcpy(&b.age[i], &four.held, sizeof four.held);
  }
  for (; i < b.count; ++i) {
    const FxElem& e = *b.elems[i];
    b.age[i] = std::clamp(static_cast<float>(std::int64_t{now} - e.birth_msec) / e.life_msec, 0.0f, kOldest);
  }
  for (i = 0; i < b.count; ++i) b.age_msec[i] = std::int64_t{now} - b.elems[i]->birth_msec;
  detail::looks_at(d, b.elems.data(), b.age.data(), b.count, c.lists.key_colors.data(), b.vis.data());
  if (d.lighting_frac != 0) {
    for (std::size_t i = 0; i < b.count; ++i) {
      FxVis& vis = b.vis[i];
      for (int k = 0; k < 3; ++k) {
        const std::int64_t x = channel(vis.color, k);
        const std::int64_t factor = 255 + c.tint[static_cast<std::size_t>(k)] * std::int64_t{d.lighting_frac} / 255;
        vis.color =
            with_channel(vis.color, k, static_cast<std::uint32_t>(std::clamp<std::int64_t>(x * factor / 255, 0, 255)));
      }
    }
  }
  if (c.fades) {
    for (std::size_t i = 0; i < b.count; ++i) {
      const float r = length(c.camera.position - b.elems[i]->origin);
      const float p = d.fade_in_range.amplitude == 0 ? 1.0f : ramp(d.fade_in_range, r);
      const float q = d.fade_out_range.amplitude == 0 ? 1.0f : 1.0f - ramp(d.fade_out_range, r);
      const float f = std::isnan(q) ? p : std::min(p, q);
      const auto fade = static_cast<std::uint32_t>(std::clamp(util::saturating_int(f * 255.0f + 0.5f), 0, 255));
      FxVis& vis = b.vis[i];
      vis.color = with_channel(vis.color, 3, (channel(vis.color, 3) * fade) >> 8);
    }
  } else {
    for (std::size_t i = 0; i < b.count; ++i) {
      FxVis& vis = b.vis[i];
      vis.color = with_channel(vis.color, 3, (channel(vis.color, 3) * 255u) >> 8);
    }
  }
  if (flags_of(d) & elem_flag::kSightBlocking) {
    auto& blockers = c.system.scratch.blockers;
    for (std::size_t i = 0; i < b.count && blockers.size() < kMaxSightBlockers; ++i) {
      const FxVis& vis = b.vis[i];
      blockers.push_back({b.elems[i]->origin, vis.width, 1.0f - static_cast<float>(channel(vis.color, 3)) / 255.0f});
    }
  }
  switch (d.elem_type) {
    case kCameraSprite:
      return draw_sprites<kCameraSprite>(c, d, b);
    case kOrientedSprite:
      return draw_sprites<kOrientedSprite>(c, d, b);
    case kTail:
      return draw_sprites<kTail>(c, d, b);
    default:
      for (std::size_t i = 0; i < b.count; ++i) draw_other(c, d, *b.elems[i], b.vis[i], b.age[i], b.age_msec[i]);
      return;
  }
}

}  // namespace

void FxDrawLists::clear() {
  sprites.clear();
  clouds.clear();
  decals.clear();
  models.clear();
  lights.clear();
  trails.clear();
  trail_vertices.clear();
  trail_indices.clear();
  ribbon.clear();
  ribbon_shape.clear();
  key_colors.clear();
}

FxVis vis_state(const FxElemDef& d, const FxElem& e, float age) { return detail::vis_at(d, e, age); }

Vec3 vel_at(const FxElemDef& d, const FxElem& e, float age) { return detail::velocity_at(d, e, age); }

FxSpriteDraw sprite_quad(MaterialHandle material, const FxVis& vis, const Vec3& centre, const Axes& abc,
                         const std::array<float, 4>& frame, const FxCamera& camera, std::uint8_t sort_order) {
  FxSpriteDraw sprite;
  write_sprite_quad(sprite, material, vis, std::cos(vis.rotation), std::sin(vis.rotation), lanes(centre),
                    {lanes(abc[0]), lanes(abc[1]), lanes(abc[2])}, F4{frame[0], frame[1], frame[2], frame[3]},
                    CameraLanes(camera), sort_order);
  return sprite;
}

std::array<float, 4> atlas_frame(const FxElemDef& d, const FxElem& e, float age, std::int32_t age_msec) {
  return detail::frame_at(d, e, age, age_msec);
}

void build_draws(FxSystem& system, const FxCamera& camera, FxDrawLists& lists, void* context,
                 DrawCountCallback callback) {
  system.scratch.blockers.clear();
  const CameraLanes camera_lanes(camera);
  for (const FxEffect& effect : system.effects) {
    const std::size_t before =
        lists.sprites.size() + lists.clouds.size() + lists.models.size() + lists.trails.size();
    build_trails(system, effect, camera, lists);
    const std::uint32_t light = effect.light_color.value_or(kNeutralLight);
    ElemContext c{system, effect, camera, camera_lanes, lists, {}};
    for (int k = 0; k < 3; ++k) c.tint[static_cast<std::size_t>(k)] = 2 * std::int32_t{channel(light, k)} - 255;
    const auto& defs = *effect.def->elems;
    Batch batch;
    std::uint64_t batch_def = 0;
    for (const FxElem& e : effect.elements) {
      if (e.dead || e.is_trail_segment || !e.started || e.birth_msec > system.now_msec || e.def_index >= defs.size()) {
        continue;
      }
      if (batch.count == kBatch || (batch.count != 0 && e.def_index != batch_def)) {
        draw_batch(c, defs[batch_def], batch);
        batch.count = 0;
      }
      batch_def = e.def_index;
      batch.elems[batch.count++] = &e;
    }
    if (batch.count != 0) draw_batch(c, defs[batch_def], batch);
    const std::size_t after = lists.sprites.size() + lists.clouds.size() + lists.models.size() + lists.trails.size();
    if (after > before && callback) {
      const std::string_view name = effect.name ? std::string_view(*effect.name) : std::string_view();
      callback(context, name.data(), name.size(), after - before);
    }
  }
  std::swap(system.sight_blockers, system.scratch.blockers);
  for (FxTrailDraw& trail : lists.trails) {
    trail.vertices = std::span<const FxTrailVertex>(lists.trail_vertices).subspan(trail.first_vertex, trail.vertex_count);
    trail.indices = std::span<const std::uint32_t>(lists.trail_indices).subspan(trail.first_index, trail.index_count);
  }
}

}  // namespace fx

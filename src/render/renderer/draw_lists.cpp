/*
 * Builds the lists of draws for one view and encodes them into a render pass. world_draws handles
 * placed brush models, world surfaces and static models, skinned_draws the animated ones, and
 * dynamic_mesh_draws the meshes made for the frame. They share a path: choose techniques, prepare
 * the material, stage constants, fetch the pipeline, bind textures, then append a DrawRecord. The
 * renderer's caches, staging list and scratch vectors are shared state, so the builders change the
 * renderer as they go. record_draws only reads the finished records, whose bank offsets must by
 * then point at uploaded constants.
 */
#include "render/renderer/draw_lists.h"

#include <optional>

#include "render/material/pipeline.h"
#include "render/skin/skin.h"

namespace render::renderer {
namespace {

using material::ProvidedTexture;
using material::VertexKind;

constexpr std::uint8_t kModelLightingSampler = 0xE2;
constexpr std::uint8_t kWorldSampler = 0x72;
// Bytes of one world vertex, used to turn a base vertex into a byte offset: base vertex 100 lies
// at 4400.
constexpr std::size_t kWorldVertexSize = 44;

// The numbers by which materials ask for renderer textures. The gaps are deliberate to keep: a
// number not listed here falls to the default case and gets no texture from this provider.
enum CodeSampler : std::uint32_t {
  kBlack = 0,
  kWhite = 1,
  kIdentityNormalMap = 2,
  kModelLighting = 3,
  kLightmapPrimary = 4,
  kLightmapSecondary = 5,
  kShadowCookie = 6,
  kShadowmapSun = 7,
  kShadowmapSpot = 8,
  kResolvedPostSun = 10,
  kSky = 14,
  kLightAttenuation = 15,
  kOutdoor = 17,
  kFloatZ = 18,
  kReflectionProbe = 26,
};

// Needs a loaded record, as it reads through the pointer at once. The callers below test theirs
// first.
ProvidedTexture provided(const texture::SharedTexture& record, std::uint8_t mode, std::uint8_t state) {
  return {.view = record->view, .kind = record->kind, .sampler_mode = mode, .sampler_state = state};
}

// The renderer's code textures for one draw's lightmap, probe and light.
class CodeTextures final : public material::CodeSamplerProvider {
 public:
  // Keeps a reference to the renderer and is meant to live for a single bind_textures call. The
  // three indices are not checked here but where a texture is asked for.
  CodeTextures(Renderer& renderer, std::uint8_t lightmap, std::uint8_t probe, std::uint16_t light)
      : r_(renderer), lightmap_(lightmap), probe_(probe), light_(light) {}

  std::optional<ProvidedTexture> code_sampler(std::uint32_t number) const override {
    const auto& gfx = r_.geometry.gfx_world;
    switch (number) {
      case kBlack: return solid({0, 0, 0, 255});
      case kWhite: return solid({255, 255, 255, 255});
      // An unsigned-byte normal map stores 0 as about 128 and 1 as 255, so this colour is the
      // normal (0, 0, 1), which leaves the surface direction as it is.
      case kIdentityNormalMap: return solid({128, 128, 255, 255});
      case kModelLighting:
        if (!r_.geometry.lighting_texture) return std::nullopt;
        return ProvidedTexture{.view = r_.geometry.lighting_texture->view,
                               .kind = texture::TextureKind::Volume,
                               .sampler_state = kModelLightingSampler};
      case kLightmapPrimary:
      case kLightmapSecondary: {
        // The index comes from the surface, or is 0 for models, so it can lie outside a world that
        // has few lightmaps or none.
        if (!gfx || lightmap_ >= gfx->lightmaps.size()) return std::nullopt;
        const auto& pair = gfx->lightmaps[lightmap_];
        return image(number == kLightmapPrimary ? pair.primary : pair.secondary, kWorldSampler);
      }
      case kShadowCookie:
        if (!r_.shadow_cookies) return std::nullopt;
        return ProvidedTexture{.view = r_.shadow_cookies, .sampler_state = kWorldSampler};
      case kShadowmapSun:
      case kShadowmapSpot: return shadow_map(number == kShadowmapSun ? r_.sun_shadow : r_.spot_shadow);
      case kResolvedPostSun: {
        if (r_.post_textures == nullptr) return std::nullopt;
        auto view = r_.post_textures->scene_copy();
        if (!view) return std::nullopt;
        return ProvidedTexture{.view = std::move(view), .sampler_state = kWorldSampler};
      }
      case kFloatZ: {
        // Float depth is not filterable: read it raw.
        if (r_.post_textures == nullptr) return std::nullopt;
        auto view = r_.post_textures->float_z();
        if (!view) return std::nullopt;
        return ProvidedTexture{.view = std::move(view), .sampler_mode = material::kSamplerShadowRaw};
      }
      case kSky:
        if (!gfx) return std::nullopt;
        return image(gfx->sky_image, gfx->sky_sampler);
      case kLightAttenuation: {
        // This value marks a light pass and is not an index, so it has to be tested before light_
        // is used on the light list.
        if (light_ == kDynamicLightAttenuation) {
          if (!r_.light_attenuation.image) return std::nullopt;
          return provided(r_.light_attenuation.image, material::kSamplerFromState, r_.light_attenuation.sampler_state);
        }
        // The range test comes first because the two after it index the list. A light that is off,
        // or has no attenuation image, gives no texture.
        if (light_ >= r_.lights.size() || r_.lights[light_].state == kLightOff || !r_.lights[light_].attenuation)
          return std::nullopt;
        const auto& record = r_.lights[light_];
        return provided(record.attenuation, material::kSamplerFromState, record.sampler_state);
      }
      case kOutdoor:
        // With the setting off, plain white takes the image's place, so a shader that multiplies
        // by it is unaffected. This answer needs no world.
        if (!r_.settings.outdoor) return solid({255, 255, 255, 255});
        if (!gfx) return std::nullopt;
        return image(gfx->outdoor_image, kWorldSampler);
      case kReflectionProbe:
        if (!gfx || probe_ >= gfx->reflection_probes.size()) return std::nullopt;
        return image(gfx->reflection_probes[probe_].image, kWorldSampler);
      default: return std::nullopt;
    }
  }

 private:
  std::optional<ProvidedTexture> solid(std::array<std::uint8_t, 4> rgba) const {
    const auto record = texture::solid(r_.textures, *r_.gpu, texture::TextureKind::D2, texture::rgba_word(rgba));
    if (!record) return std::nullopt;
    return provided(record, material::kSamplerFromState, material::kDefaultSamplerState);
  }
  std::optional<ProvidedTexture> image(const std::shared_ptr<const assets::zone::GfxImage>& source,
                                       std::uint8_t state) const {
    if (!source) return std::nullopt;
    const auto record = texture::load_image(r_.textures, *r_.gpu, *source);
    if (!record) return std::nullopt;
    return provided(record, material::kSamplerFromState, state);
  }
  // Shadow maps are compared in the depth mode, read as floats in the colour mode; without a map the
  // stand-ins read as fully lit.
  std::optional<ProvidedTexture> shadow_map(const std::optional<ShadowTarget>& target) const {
    const bool colour = r_.settings.shadow_mode == 2;
    if (target && target->mode == 1 && !colour)
      return ProvidedTexture{.view = target->depth_view, .sampler_mode = material::kSamplerShadowCompare};
    if (target && target->mode == 2 && colour)
      return ProvidedTexture{.view = target->color_view, .sampler_mode = material::kSamplerShadowRaw};
    if (colour) return ProvidedTexture{.view = r_.shadow_stand_in, .sampler_mode = material::kSamplerShadowRaw};
    return ProvidedTexture{.view = r_.shadow_depth_stand_in, .sampler_mode = material::kSamplerShadowCompare};
  }

  Renderer& r_;
  std::uint8_t lightmap_;
  std::uint8_t probe_;
  std::uint16_t light_;
};

// Looks at the first choice alone. For a list {4, 0} and a set that has only slot 0, the answer is
// false even though a later choice exists.
bool first_slot_has_passes(const assets::zone::TechniqueSet* set, std::span<const std::size_t> list) {
  if (!set || list.empty() || list[0] >= set->techniques.size()) return false;
  const auto& technique = set->techniques[list[0]];
  return technique && !technique->passes.empty();
}

// Gathers the settings that steer technique choice. Without a world the sun's light index falls
// back to 0.
TechniqueChoice choice_of(const Renderer& r, const ListRequest& request) {
  return {.fullbright = r.settings.fullbright != 0,
          .sun_shadows = request.sun_shadows,
          .lights_allowed = r.settings.lights_allowed != 0,
          .shadow_mode = r.settings.shadow_mode,
          .sun_light = static_cast<std::uint8_t>(r.geometry.gfx_world ? r.geometry.gfx_world->sun_light_index : 0)};
}

// A light with constants of its own uses them, and any other light shares the request's. The
// request's frame is dereferenced unchecked, which is why each list builder returns early when it
// is null.
const material::FrameConstants& frame_for(const ListRequest& request, std::uint8_t light) {
  if (request.light_frames) {
    const auto found = request.light_frames->find(light);
    if (found != request.light_frames->end()) return found->second;
  }
  return *request.frame;
}

}  // namespace

// Returns the texture group for a material and its lightmap, probe and light, making it on first
// use. Draws that agree on all four get the same group, which lets record_draws skip binding it
// again.
gpuapi::BindGroup pass_texture_bind_group(Renderer& renderer, const material::PreparedMaterial& prepared,
                                          std::uint8_t lightmap, std::uint8_t probe, std::uint16_t light) {
  // A new generation of the texture cache drops every group at once. This has to happen before the
  // lookup, or a group made from older textures could be returned.
  if (renderer.textures.generation != renderer.textures_seen) {
    renderer.pass_bind_groups.clear();
    renderer.textures_seen = renderer.textures.generation;
  }
  const auto key = std::tuple{prepared.serial, light, lightmap, probe};
  if (const auto found = renderer.pass_bind_groups.find(key); found != renderer.pass_bind_groups.end())
    return found->second;
  const CodeTextures provider(renderer, lightmap, probe, light);
  auto group = material::bind_textures(renderer.materials->textures, *renderer.gpu, renderer.textures,
                                       prepared.textures, prepared.texture_layout, provider);
  // Only a usable group is kept, so a failed one is tried again on the next request.
  if (group) renderer.pass_bind_groups.emplace(key, group);
  return group;
}

// Appends one item for each surface of the placed model, all with the same matrix. It does not
// clear `out`, so a caller that reuses the list must do that.
void brush_surface_items(const BrushModelDraw& entry, const assets::zone::GfxWorld& world, std::vector<SurfaceItem>& out) {
  if (entry.brush_model >= world.brush_models.size()) return;
  const auto& model = world.brush_models[entry.brush_model];
  if (model.surface_count == 0) return;
  SurfaceItem item;
  // Three axis rows turned by the angles, then the origin.
  item.object.world = render::placement_matrix(entry.origin, entry.angles, 1.0f);
  item.object.c53 = {0, 0, 0.5f, 1.0f};
  // The end is computed in 64 bits so that first plus count cannot wrap. A model with first
  // surface 10 and count 3 gives 10, 11 and 12.
  for (std::uint64_t s = model.first_surface; s < std::uint64_t{model.first_surface} + model.surface_count; ++s) {
    item.surface = static_cast<std::uint32_t>(s);
    out.push_back(item);
  }
}

// Returns a new vector for callers without one to reuse. The overload below does the work.
std::vector<DrawRecord> world_draws(Renderer& r, const ListRequest& request, std::span<const std::uint32_t> surfaces,
                                    std::span<const std::uint32_t> static_models, ListCounters& counters) {
  std::vector<DrawRecord> out;
  world_draws(out, r, request, surfaces, static_models, counters);
  return out;
}

// Replaces the content of `out` with the sorted draws of the world for one view. The counters are
// added to and never reset here.
void world_draws(std::vector<DrawRecord>& out, Renderer& r, const ListRequest& request,
                 std::span<const std::uint32_t> surfaces, std::span<const std::uint32_t> static_models,
                 ListCounters& counters) {
  out.clear();
  if (!r.geometry.gfx_world || !request.frame) return;
  // Room for one record a surface and one a static model. Brush models and models with several
  // surfaces can need more, in which case the vector grows.
  out.reserve(surfaces.size() + static_models.size());
  const assets::zone::GfxWorld& gfx = *r.geometry.gfx_world;
  const TechniqueChoice choice = choice_of(r, request);
  const bool hardware_shadow = r.settings.shadow_mode == 1;
  const bool scene = request.kind == ViewKind::Scene;
  const bool light_pass = request.kind == ViewKind::OmniLight || request.kind == ViewKind::SpotLight;
  auto& banks = r.bank_scratch;
  // The bank cache starts empty for each list, so offsets remembered while building another list
  // are not handed out again.
  banks.clear();

  // The technique of a material in this view, prepared for the vertex kind: none when the view does not draw
  // it, null when its preparation found no usable technique.
  using Prepared = std::shared_ptr<const material::PreparedMaterial>;
  // Two kinds of "no" are kept apart: an empty optional means the view does not want the material,
  // a null pointer inside it means that no technique could be prepared. Only the second counts as
  // skipped.
  const auto prepare = [&](const std::shared_ptr<const assets::zone::Material>& material, std::uint8_t light,
                           VertexKind kind) -> std::optional<Prepared> {
    if (!draws_in_view(*material, request.kind) || r.awaiting_translation.contains(material.get())) return std::nullopt;
    const auto list = technique_preference(request.kind, choice, r.lights, light, r.spot_entries.contains(light) || request.shadow);
    // Outside the normal scene, a material whose first choice is missing is not drawn at all. In
    // the normal scene this test is left out, so later choices in the list can still serve.
    if (!scene || choice.fullbright) {
      const auto set = material::resolve(*r.materials, material->technique_set, hardware_shadow);
      if (!first_slot_has_passes(set.get(), list)) return std::nullopt;
    }
    return material::prepare(*r.materials, *r.gpu, r.textures, material, list, kind, hardware_shadow, true);
  };

  // World surfaces are stored in place and share these default constants, while brush models bring
  // a matrix of their own.
  const material::ObjectConstants identity{};
  // Whether the surface gave a record.
  const auto surface_draw = [&](std::uint32_t index, const material::ObjectConstants& object) {
    // The index is checked against both the world's count and the list itself, since either could
    // be the smaller.
    if (index >= gfx.surface_count || index >= gfx.static_vis.draw_surfaces.size()) return false;
    const auto& surface = gfx.static_vis.draw_surfaces[index];
    if (!surface.material) return false;
    // Only the scene uses the surface's own light. The other views pass 0, so that a surface's
    // light does not affect their choice of technique.
    const std::uint8_t light = scene ? surface.primary_light_index : 0;
    const auto attempt = prepare(surface.material, light, VertexKind::World);
    if (!attempt) return false;
    if (!*attempt) {
      if (scene) ++counters.skipped;
      return false;
    }
    const Prepared& prepared = *attempt;
    const auto [vs, ps] = draw_constants(r.constant_staging, *prepared, frame_for(request, light), object, banks, light);
    const auto pipeline = material::get_pipeline(*r.materials, *r.gpu, prepared, request.target);
    if (!pipeline) return false;
    DrawRecord record;
    record.sort_key = surface.material->sort_key;
    record.order_key = index;
    record.prepared = prepared;
    record.pipeline = *pipeline;
    // A light pass takes its attenuation from the dynamic light, whatever light the surface
    // belongs to.
    record.textures = pass_texture_bind_group(r, *prepared, surface.lightmap_index, surface.reflection_probe_index,
                                              light_pass ? kDynamicLightAttenuation : light);
    record.geometry = r.geometry.world_buffers;
    record.vs_bank = vs;
    record.ps_bank = ps;
    record.first_index = surface.base_index;
    record.index_count = 3u * surface.tri_count;
    // Where the device allows it, the base vertex goes into the draw call and all surfaces share
    // one buffer binding. Otherwise it becomes a byte offset, and record_draws binds the buffer
    // again whenever that offset changes. Exactly one of the two is set.
    if (r.gpu->first_instance_draws) {
      record.base_vertex = static_cast<std::int32_t>(surface.base_vertex);
    } else {
      record.vertex_offset = std::uint64_t{surface.base_vertex} * kWorldVertexSize;
    }
    record.is_sky = scene && surface.material->name && is_sky_material(*surface.material->name);
    out.push_back(std::move(record));
    return true;
  };
  // The placed brush models first, then the visible surfaces where the world holds them. The scene counts
  // each placed model that gave a record.
  auto& items = r.brush_item_scratch;
  for (const auto& entry : r.brush_models) {
    // The scratch list is reused from model to model, and brush_surface_items appends to it.
    items.clear();
    brush_surface_items(entry, gfx, items);
    bool drawn = false;
    // The call has to stand to the left of the ||. The other way round, the first surface that
    // gave a record would keep the rest of the model from being drawn.
    for (const auto& item : items) drawn = surface_draw(item.surface, item.object) || drawn;
    if (drawn && scene) ++counters.brush_models_drawn;
  }
  for (const std::uint32_t index : surfaces) surface_draw(index, identity);

  const auto rows = r.geometry.lighting.rows_per_layer;
  for (const std::uint32_t index : static_models) {
    if (index >= gfx.static_vis.static_model_draws.size()) continue;
    const auto& model = gfx.static_vis.static_model_draws[index];
    // No level of detail for this distance means that the model is not drawn in this view.
    const auto lod = static_model_lod(model, request.view_origin, r.lod_factors);
    if (!lod) continue;
    const std::uint8_t light = scene ? model.primary_light_index : 0;
    // A row count of 0 is replaced by 1, so the position in the lighting texture is never worked
    // out from an empty layer.
    const auto uv = static_model_lighting(index, rows == 0 ? 1 : rows);
    material::ObjectConstants object;
    // Each scaled axis fills the first three elements of a row of four: axis 1, component 2 lands
    // in element 6. The origin follows in elements 12 to 14, and the remaining elements keep their
    // defaults.
    for (std::size_t axis = 0; axis < 3; ++axis)
      for (std::size_t k = 0; k < 3; ++k) object.world[4 * axis + k] = model.axis[axis][k] * model.scale;
    object.world[12] = model.origin[0];
    object.world[13] = model.origin[1];
    object.world[14] = model.origin[2];
    object.c53 = {uv[0], uv[1], 0.5f, 1.0f};
    const auto& info = model.model->lod_info[*lod];
    bool drawn = false;
    // The chosen level owns a consecutive range of the model's surfaces. The same number indexes
    // both the material and the surface list, so it is checked against both.
    for (std::size_t s = info.surf_index; s < std::size_t{info.surf_index} + info.surf_count; ++s) {
      if (s >= model.model->materials->size() || s >= model.model->surfs->size()) continue;
      const auto& material = (*model.model->materials)[s];
      if (!material) continue;
      const auto attempt = prepare(material, light, VertexKind::Model);
      // Both kinds of "no" are passed over here without touching the skipped counter, which covers
      // world and brush surfaces only.
      if (!attempt || !*attempt) continue;
      const Prepared& prepared = *attempt;
      const auto buffers = model_surface_buffers(r.geometry, *r.gpu, model.model, s);
      if (!buffers) continue;
      const auto [vs, ps] = draw_constants(r.constant_staging, *prepared, frame_for(request, light), object, banks, light);
      const auto pipeline = material::get_pipeline(*r.materials, *r.gpu, prepared, request.target);
      if (!pipeline) continue;
      DrawRecord record;
      record.sort_key = material->sort_key;
      // The added bits keep a static model's key apart from that of a world surface with the same
      // index.
      record.order_key = index | kStaticModelOrder;
      record.prepared = prepared;
      record.pipeline = *pipeline;
      record.textures = pass_texture_bind_group(r, *prepared, 0, model.reflection_probe_index,
                                                light_pass ? kDynamicLightAttenuation : light);
      record.geometry = buffers;
      record.vs_bank = vs;
      record.ps_bank = ps;
      record.index_count = 3u * (*model.model->surfs)[s].tri_count;
      out.push_back(std::move(record));
      drawn = true;
    }
    // Counts models and not surfaces: one with three drawn surfaces adds 1.
    if (drawn) ++counters.static_models_drawn;
  }
  // Sorting comes last, when brush, world and model records are all in the list. It is also why
  // the order in which they were added does not decide the drawing order.
  sort_draws(out);
}

// Appends to `out` without clearing or sorting it, unlike world_draws. The flag splits the work in
// two: one call takes the ordinary models, another the view models.
void skinned_draws(std::vector<DrawRecord>& out, Renderer& r, const ListRequest& request,
                   std::span<const SkinnedSurface> surfaces, std::span<const ModelDraw> models, bool view_models) {
  if (!request.frame) return;
  TechniqueChoice choice = choice_of(r, request);
  // The view-model list never takes the sun-shadow techniques.
  if (view_models) choice.sun_shadows = false;
  const bool hardware_shadow = r.settings.shadow_mode == 1;
  const bool scene = request.kind == ViewKind::Scene;
  const bool light_pass = request.kind == ViewKind::OmniLight || request.kind == ViewKind::SpotLight;
  auto& banks = r.bank_scratch;
  banks.clear();
  std::uint32_t counter = 0;
  for (const SkinnedSurface& surface : surfaces) {
    if (surface.model >= models.size()) continue;
    const ModelDraw& draw = models[surface.model];
    // A surface whose model belongs to the other list is passed over, so calling once with each
    // flag value covers every surface once.
    if ((draw.view_model != 0) != view_models || !draw.model) continue;
    const auto& model = draw.model;
    if (surface.surface >= model->materials->size() || surface.surface >= model->surfs->size()) continue;
    const auto& material = (*model->materials)[surface.surface];
    if (!material || !draws_in_view(*material, request.kind) || r.awaiting_translation.contains(material.get())) continue;
    const std::uint8_t light = scene ? surface.primary_light : 0;
    const auto list = technique_preference(request.kind, choice, r.lights, light, r.spot_entries.contains(light) || request.shadow);
    const auto set = material::resolve(*r.materials, material->technique_set, hardware_shadow);
    // The same rule as in world_draws: a missing first choice rules the material out, except in
    // the scene without fullbright, where a later choice may serve.
    if (!first_slot_has_passes(set.get(), list) && !(scene && !choice.fullbright)) continue;
    const auto prepared = material::prepare(*r.materials, *r.gpu, r.textures, material, list, VertexKind::Model,
                                            hardware_shadow, true);
    if (!prepared) continue;
    const auto buffers = model_surface_buffers(r.geometry, *r.gpu, model, surface.surface);
    if (!buffers) continue;
    material::ObjectConstants object;
    object.world = surface.placement;
    object.c53 = surface.lighting;
    const auto [vs, ps] = draw_constants(r.constant_staging, *prepared, frame_for(request, light), object, banks, light);
    const auto pipeline = material::get_pipeline(*r.materials, *r.gpu, prepared, request.target);
    if (!pipeline) continue;
    // The probe is picked at the model's lighting origin, so all surfaces of one model get the
    // same reflection. Without a world it is 0.
    const std::uint8_t probe = r.geometry.gfx_world ? reflection_probe_at(*r.geometry.gfx_world, draw.lighting_origin) : 0;
    DrawRecord record;
    // The vertices come from the frame's skinned buffer, in the byte range given here. `geometry`
    // supplies only the indices.
    record.source = VertexSource::SkinnedVertices;
    record.range_start = surface.start;
    record.range_length = surface.length;
    record.sort_key = material->sort_key;
    // The counter moves only when a record is made: the first three records get 0, 1 and 2, each
    // with the skinned bits added, however many surfaces were dropped in between.
    record.order_key = counter++ | kSkinnedOrder;
    record.prepared = prepared;
    record.pipeline = *pipeline;
    record.textures = pass_texture_bind_group(r, *prepared, 0, probe, light_pass ? kDynamicLightAttenuation : light);
    record.geometry = buffers;
    record.vs_bank = vs;
    record.ps_bank = ps;
    record.index_count = 3u * (*model->surfs)[surface.surface].tri_count;
    out.push_back(std::move(record));
  }
}

// Appends a record for each usable draw and returns the sum of the fade flags of the meshes behind
// them. A mesh drawn twice counts twice, a dropped draw not at all.
std::uint64_t dynamic_mesh_draws(std::vector<DrawRecord>& out, Renderer& r, const ListRequest& request,
                                 std::span<const DynamicDraw> draws, std::span<const DynamicMesh> meshes) {
  if (!request.frame) return 0;
  constexpr std::array<std::size_t, 1> kFullbright{4};
  const bool hardware_shadow = r.settings.shadow_mode == 1;
  const std::uint8_t sun = r.geometry.gfx_world ? static_cast<std::uint8_t>(r.geometry.gfx_world->sun_light_index) : 0;
  auto& banks = r.bank_scratch;
  banks.clear();
  std::uint64_t faded = 0;
  for (std::size_t k = 0; k < draws.size(); ++k) {
    const DynamicDraw& draw = draws[k];
    if (draw.mesh >= meshes.size()) continue;
    const DynamicMesh& mesh = meshes[draw.mesh];
    const auto& material = mesh.material;
    if (!material || material->camera_region == 3 || r.awaiting_translation.contains(material.get())) continue;
    std::span<const std::size_t> list;
    // Fullbright has a single choice, slot 4, so a material without passes there is dropped and no
    // other technique takes its place.
    if (r.settings.fullbright) {
      const auto set = material::resolve(*r.materials, material->technique_set, hardware_shadow);
      if (!first_slot_has_passes(set.get(), kFullbright)) continue;
      list = kFullbright;
    } else {
      const std::uint8_t p = draw.primary_light;
      TechniqueChoice choice = choice_of(r, request);
      choice.sun_light = sun;
      // The techniques are those of the scene view whatever kind the request names, and the draw's
      // own light is used without the scene test the other builders make.
      list = technique_preference(ViewKind::Scene, choice, r.lights, p, r.spot_entries.contains(p));
    }
    const VertexKind kind = mesh.point_cloud ? VertexKind::Cloud : VertexKind::Model;
    const auto prepared = material::prepare(*r.materials, *r.gpu, r.textures, material, list, kind, hardware_shadow, true);
    if (!prepared) continue;
    material::ObjectConstants object;
    object.world = draw.matrix;
    object.c53 = draw.lighting;
    // Three axis components and the cloud's alpha share one four-float constant.
    object.c55 = {draw.cloud_axes_a[0], draw.cloud_axes_a[1], draw.cloud_axes_a[2], draw.cloud_alpha};
    object.c56 = draw.fade[0];
    object.c57 = draw.fade[1];
    object.c17 = draw.cloud_axes_b;
    const auto [vs, ps] = draw_constants(r.constant_staging, *prepared, frame_for(request, draw.primary_light), object, banks,
                                         draw.primary_light);
    const auto pipeline = material::get_pipeline(*r.materials, *r.gpu, prepared, request.target);
    if (!pipeline) continue;
    // Only meshes of lighting kind 1 look up a probe at their lighting origin. The others use
    // probe 0, as does every mesh when there is no world.
    const std::uint8_t probe =
        mesh.lighting_kind == 1 && r.geometry.gfx_world ? reflection_probe_at(*r.geometry.gfx_world, mesh.lighting_origin) : 0;
    DrawRecord record;
    record.source = VertexSource::SkinnedVertices;
    record.range_start = draw.start;
    record.range_length = draw.length;
    record.sort_key = material->sort_key;
    // The key is the draw's place in the input, so dropped draws leave gaps but the relative order
    // is kept.
    record.order_key = static_cast<std::uint32_t>(k) | kSkinnedOrder;
    record.prepared = prepared;
    record.pipeline = *pipeline;
    record.textures = pass_texture_bind_group(r, *prepared, 0, probe, draw.primary_light);
    record.geometry = r.dynamic_geometry;
    record.vs_bank = vs;
    record.ps_bank = ps;
    // One index is drawn for each vertex of the range, so the count is taken as it is and not
    // multiplied by three.
    record.index_count = draw.vertex_count;
    out.push_back(std::move(record));
    faded += mesh.fade_flag;
  }
  return faded;
}

// Encodes the records in the order given and leaves out state that the previous record already
// set. It starts by assuming nothing is bound, so it can be called on a pass with any earlier
// state, apart from the viewport.
void record_draws(gpuapi::RenderPass& pass, std::span<const DrawRecord> draws, const gpuapi::BindGroup& vs_constants,
                  const gpuapi::BindGroup& ps_constants, const gpuapi::Buffer& skinned_vertices, const Viewport& viewport) {
  if (draws.empty()) return;
  const auto w = static_cast<float>(viewport.width), h = static_cast<float>(viewport.height);
  std::optional<bool> sky;
  const DrawRecord* previous = nullptr;
  const DrawRecord* previous_geometry = nullptr;
  for (const DrawRecord& record : draws) {
    // An unset `sky` differs from both true and false, so the first record always enters. For
    // world, sky, world the first sets nothing, the second sets the depth range to 1..1 and the
    // third returns it to 0..1.
    if (viewport.scene && sky != (record.is_sky != 0)) {
      // Sky draws at the far plane whatever its vertices say.
      if (record.is_sky)
        pass.set_viewport(0, 0, w, h, 1.0f, 1.0f);
      else if (sky)
        pass.set_viewport(0, 0, w, h, 0.0f, 1.0f);
      sky = record.is_sky != 0;
    }
    if (!previous || !(previous->pipeline == record.pipeline)) pass.set_pipeline(record.pipeline);
    const std::array<std::uint32_t, 1> vs_offset{record.vs_bank}, ps_offset{record.ps_bank};
    // The constant groups are set for every draw, since the offsets that select the draw's
    // constants travel with them.
    pass.set_bind_group(0, vs_constants, vs_offset);
    pass.set_bind_group(1, ps_constants, ps_offset);
    if (!previous || !(previous->textures == record.textures)) pass.set_bind_group(2, record.textures);
    if (record.source == VertexSource::SkinnedVertices) {
      pass.set_vertex_buffer(0, skinned_vertices, record.range_start, record.range_length);
      pass.set_index_buffer(record.geometry->indices, gpuapi::IndexFormat::Uint16);
      // The skinned buffer now occupies slot 0, so the next record with static vertices must bind
      // its own buffers, even if they are the ones used before.
      previous_geometry = nullptr;
    } else if (!previous_geometry || previous_geometry->geometry != record.geometry ||
               previous_geometry->vertex_offset != record.vertex_offset) {
      pass.set_vertex_buffer(0, record.geometry->vertices, record.vertex_offset);
      pass.set_index_buffer(record.geometry->indices, gpuapi::IndexFormat::Uint16);
      previous_geometry = &record;
    }
    pass.draw_indexed(record.index_count, 1, record.first_index, record.base_vertex);
    previous = &record;
  }
}

}  // namespace render::renderer

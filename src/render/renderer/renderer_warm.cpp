/*
 * Decides which pipelines to build ahead of drawing, and either collects them as jobs or lists the
 * shader translations they still lack. Both uses share visit_group, which picks a material's
 * technique slots and targets for one group and hands them to a ListVisit callback.
 * collect_warm_jobs walks the renderer's materials in one go, while warm_queued_pipelines works
 * through renderer.warm_queue within a time budget. warm_queued_pipelines_ahead puts a translation
 * step in front: the queue is only worked once nothing in it needs translating.
 */
#include "render/renderer/renderer.h"

#include <functional>
#include <set>

namespace render::renderer {
namespace {

using material::Target;
using material::VertexKind;
using Material = std::shared_ptr<const assets::zone::Material>;

constexpr std::array<std::size_t, 5> kLitSun{9, 8, 7, 5, 4};
constexpr std::array<std::size_t, 4> kLit{8, 7, 5, 4};
constexpr std::array<std::size_t, 3> kUnlit{7, 5, 4};
constexpr std::array<std::size_t, 4> kSpotLit{10, 7, 5, 4};
constexpr std::array<std::size_t, 4> kOmniLit{12, 7, 5, 4};
constexpr std::array<std::size_t, 5> kSpotShadowLit{11, 10, 7, 5, 4};

// A null set, a slot past the end, a null technique and an empty pass list all give false, so
// callers can pass a resolved set and a fixed slot number without checking either first.
bool has_passes(const assets::zone::TechniqueSet* set, std::size_t slot) {
  if (!set || slot >= set->techniques.size()) return false;
  const auto& technique = set->techniques[slot];
  return technique && !technique->passes.empty();
}

// What a warm-up does with each technique list it takes: prepares it, or lists what preparing it would need.
using ListVisit = std::function<void(const Material&, std::span<const std::size_t>, VertexKind, const Target&)>;

// The returned callback holds r and jobs by reference and must not outlive them. A null result
// from prepare adds no job, so jobs can end up shorter than the number of lists visited.
ListVisit prepare_into(Renderer& r, bool hardware_shadow, WarmJobs& jobs) {
  return [&r, hardware_shadow, &jobs](const Material& material, std::span<const std::size_t> list, VertexKind kind,
                                      const Target& target) {
    auto prepared = material::prepare(*r.materials, *r.gpu, r.textures, material, list, kind, hardware_shadow, false);
    if (prepared) jobs.emplace_back(std::move(prepared), target);
  };
}

// The one-element list lives on this stack frame, so a visit must use its span during the call and
// not store it.
void add_single(const ListVisit& visit, const Material& material, std::size_t slot, VertexKind kind, const Target& target) {
  const std::array<std::size_t, 1> list{slot};
  visit(material, list, kind, target);
}

struct Keys {
  Target scene;
  Target float_z;
  bool hardware_shadow = false;
};
// Listing translations and preparing pipelines both take their keys from here, so for the same
// surface format and settings they agree on the hardware_shadow flag. Only the scene target
// follows the surface format and its sample count; float_z is fixed at one sample.
Keys keys_of(Renderer& r, gpuapi::TextureFormat format) {
  return {.scene = {.color = format, .depth = gpuapi::TextureFormat::Depth32Float, .samples = sample_count(r, format)},
          .float_z = {.color = gpuapi::TextureFormat::R32Float, .depth = gpuapi::TextureFormat::Depth32Float, .samples = 1},
          .hardware_shadow = r.settings.shadow_mode == 1};
}

void visit_lit_lists(const ListVisit& visit, const Material& material, const Target& target) {
  // The effects' meshes draw with model vertices.
  for (const VertexKind kind : {VertexKind::World, VertexKind::Model}) {
    visit(material, kLitSun, kind, target);
    visit(material, kLit, kind, target);
    visit(material, kUnlit, kind, target);
  }
}

void visit_group(const Renderer& renderer, const ListVisit& visit, const Material& material, std::uint8_t group,
                 VertexKind kind, const Target& scene_key, const Target& float_z_key, bool hardware_shadow) {
  // A queued request may carry a null material; it is passed over.
  if (!material) return;
  // Handled before the technique set is resolved, because these lists need no slot check. The kind
  // argument is ignored here: visit_lit_lists goes through both World and Model itself.
  if (group == kWarmLitLists) {
    visit_lit_lists(visit, material, scene_key);
    return;
  }
  // The slot checks below look at the resolved set, which depends on hardware_shadow, and not at
  // the material's own technique_set directly.
  const auto set = material::resolve(*renderer.materials, material->technique_set, hardware_shadow);
  switch (group) {
    case kWarmBase: {
      if (has_passes(set.get(), 1)) add_single(visit, material, 1, kind, float_z_key);
      // The arrays differ in length, so each is wrapped in a span to give the loop one element
      // type. These lists are visited without a has_passes check, unlike the single slots around
      // them.
      for (const std::span<const std::size_t> list : {std::span<const std::size_t>(kLitSun), std::span<const std::size_t>(kLit),
                                                      std::span<const std::size_t>(kUnlit), std::span<const std::size_t>(kSpotLit),
                                                      std::span<const std::size_t>(kOmniLit)})
        visit(material, list, kind, scene_key);
      const std::uint8_t mode = renderer.settings.shadow_mode;
      // Mode 2 takes slot 3 and writes an R32Float colour target beside depth. Mode 1 takes slot 2
      // with depth alone. In mode 0 the slot is computed but never visited.
      const std::size_t slot = mode == 2 ? 3 : 2;
      if (mode != 0 && has_passes(set.get(), slot)) {
        const Target shadow_key{
            .color = mode == 2 ? std::optional(gpuapi::TextureFormat::R32Float) : std::nullopt,
            .depth = gpuapi::TextureFormat::Depth32Float,
            .samples = 1};
        add_single(visit, material, slot, kind, shadow_key);
      }
      break;
    }
    case kWarmSpotShadows: visit(material, kSpotShadowLit, kind, scene_key); break;
    case kWarmCookies: {
      const Target cookie_key{.color = gpuapi::TextureFormat::Rgba8Unorm, .depth = gpuapi::TextureFormat::Depth32Float, .samples = 1};
      // Slot 30 is taken for Model vertices only and goes to the cookie target, while slot 31 is
      // taken for whichever kind was asked for and goes to the scene target.
      if (kind == VertexKind::Model && has_passes(set.get(), 30)) add_single(visit, material, 30, kind, cookie_key);
      if (has_passes(set.get(), 31)) add_single(visit, material, 31, kind, scene_key);
      break;
    }
    case kWarmDynamicLights:
      if (has_passes(set.get(), 22)) add_single(visit, material, 22, kind, scene_key);
      break;
    default: break;
  }
}

}  // namespace

// The sun counts as present only when a world is loaded and has a sun_light_def; the null check on
// gfx_world has to come first.
std::vector<std::uint8_t> warm_groups(const Renderer& renderer) {
  const bool sun = renderer.geometry.gfx_world && renderer.geometry.gfx_world->sun_light_def;
  return warm_groups(renderer.settings, renderer.lights, sun);
}

void warm_lit_lists(Renderer& renderer, const Material& material, const Target& target, bool hardware_shadow,
                    WarmJobs& jobs) {
  visit_lit_lists(prepare_into(renderer, hardware_shadow, jobs), material, target);
}

void warm_group(Renderer& renderer, const Material& material, std::uint8_t group, VertexKind kind,
                const Target& scene_key, const Target& float_z_key, bool hardware_shadow, WarmJobs& jobs) {
  visit_group(renderer, prepare_into(renderer, hardware_shadow, jobs), material, group, kind, scene_key, float_z_key,
              hardware_shadow);
}

// Reads the queue without removing anything, and appends to out without clearing it. When
// materials is given, it gains the raw, non-owning pointer of each material whose visit made out
// grow.
void queued_translations(Renderer& renderer, gpuapi::TextureFormat surface_format, std::vector<material::ShaderJob>& out,
                         std::set<const assets::zone::Material*>* materials) {
  const Keys keys = keys_of(renderer, surface_format);
  const ListVisit missing = [&](const Material& material, std::span<const std::size_t> list, VertexKind kind, const Target&) {
    const std::size_t before = out.size();
    material::missing_translations(*renderer.materials, material, list, kind, keys.hardware_shadow, out);
    if (materials != nullptr && out.size() != before) materials->insert(material.get());
  };
  for (const WarmRequest& request : renderer.warm_queue) {
    // Requests behind a stop marker are not looked at, so their translations are not listed yet.
    if (request.group == kWarmStop) break;
    visit_group(renderer, missing, request.material, request.group, static_cast<VertexKind>(request.vertex_kind),
                keys.scene, keys.float_z, keys.hardware_shadow);
  }
}

WarmJobs collect_warm_jobs(Renderer& renderer, gpuapi::TextureFormat surface_format) {
  const Keys keys = keys_of(renderer, surface_format);
  std::vector<Material> materials;
  std::set<const assets::zone::Material*> seen;
  // Drops null materials and repeats, compared by address, and keeps the order of first
  // appearance. A material shared by the world and a model is thus warmed once by the loops over
  // this list.
  const auto add = [&](const Material& material) {
    if (material && seen.insert(material.get()).second) materials.push_back(material);
  };
  for (const auto& material : world_materials(renderer.geometry)) add(material);
  for (const auto& material : renderer.model_materials) add(material);
  add(renderer.sun_flare.sprite_material);

  WarmJobs jobs;
  for (const auto& material : materials)
    for (const auto kind : {VertexKind::World, VertexKind::Model})
      warm_group(renderer, material, kWarmBase, kind, keys.scene, keys.float_z, keys.hardware_shadow, jobs);
  // Cloud materials get only the lit and unlit lists with Cloud vertices, and bypass visit_group,
  // so no shadow or float_z work is added for them.
  for (const auto& material : renderer.cloud_materials) {
    if (!material) continue;
    const ListVisit prepare = prepare_into(renderer, keys.hardware_shadow, jobs);
    prepare(material, kLit, VertexKind::Cloud, keys.scene);
    prepare(material, kUnlit, VertexKind::Cloud, keys.scene);
  }
  for (const auto& material : renderer.mesh_materials)
    if (material) warm_lit_lists(renderer, material, keys.scene, keys.hardware_shadow, jobs);
  const auto groups = warm_groups(renderer);
  // Starts at 1, with the base group already run over the same materials above. Base jobs
  // therefore come before those of the other groups in the returned list.
  for (std::size_t g = 1; g < groups.size(); ++g)
    for (const auto& material : materials)
      for (const auto kind : {VertexKind::World, VertexKind::Model})
        warm_group(renderer, material, groups[g], kind, keys.scene, keys.float_z, keys.hardware_shadow, jobs);
  // Requests still waiting are discarded, not run, so a later warm_queued_pipelines call does not
  // go over them again.
  renderer.warm_queue.clear();
  // Prepared here, whatever the translator still makes.
  renderer.awaiting_translation.clear();
  return jobs;
}

// Returns the number of jobs handed to the workers, which says nothing of how many builds
// succeeded.
std::size_t warm_pipelines(Renderer& renderer, gpuapi::TextureFormat surface_format,
                           const std::function<void(std::size_t, std::size_t)>& progress) {
  const WarmJobs jobs = collect_warm_jobs(renderer, surface_format);
  run_warm_workers(jobs, warm_worker_count(available_processors()), *renderer.materials, *renderer.gpu, progress);
  return jobs.size();
}

std::size_t warm_all_pipelines(Renderer& renderer, gpuapi::TextureFormat surface_format) {
  return warm_pipelines(renderer, surface_format, [](std::size_t, std::size_t) {});
}

std::size_t warm_queued_pipelines(Renderer& renderer, gpuapi::TextureFormat surface_format,
                                  std::chrono::nanoseconds budget, const platform::Clock& clock) {
  const Keys keys = keys_of(renderer, surface_format);
  WarmJobs jobs;
  // The budget covers only this step, which prepares jobs from the queue. The builds below are
  // started after it and are not measured against it.
  const std::size_t left = work_warm_queue(renderer.warm_queue, budget, clock, [&](const WarmRequest& request) {
    warm_group(renderer, request.material, request.group, static_cast<VertexKind>(request.vertex_kind), keys.scene,
               keys.float_z, keys.hardware_shadow, jobs);
  });
  if (!material::builders_running(*renderer.materials)) {
    // No background builders to hand the builds to (they run during a load): built here, as the full
    // warm-up builds them.
    run_warm_workers(jobs, warm_worker_count(available_processors()), *renderer.materials, *renderer.gpu,
                     [](std::size_t, std::size_t) {});
    return left;
  }
  for (const auto& [prepared, target] : jobs) material::request_pipeline(*renderer.materials, prepared, target, false);
  return left;
}

std::size_t warm_queued_pipelines_ahead(Renderer& renderer, ShaderTranslator& translator,
                                        gpuapi::TextureFormat surface_format, std::chrono::nanoseconds budget,
                                        const platform::Clock& clock) {
  // Finished translations must be taken in before the queue is listed, or they would be counted as
  // missing and started again.
  translator.take(*renderer.materials);
  // While the translator works, the queue and awaiting_translation stay as they are, and the whole
  // queue is reported as left.
  if (translator.busy()) return renderer.warm_queue.size();
  std::vector<material::ShaderJob> jobs;
  renderer.awaiting_translation.clear();
  queued_translations(renderer, surface_format, jobs, &renderer.awaiting_translation);
  // The queue is left untouched here, so the same requests are listed again on a later call. Once
  // that listing comes back empty, awaiting_translation is empty too and the pipelines can be
  // prepared.
  if (!jobs.empty()) {
    translator.start(std::move(jobs));
    return renderer.warm_queue.size();
  }
  return warm_queued_pipelines(renderer, surface_format, budget, clock);
}

}  // namespace render::renderer

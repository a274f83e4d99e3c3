// Warm-up registration: before a material is drawn for the first time its GPU pipelines are prepared a
// little each frame from the renderer's warm-up queue. The model loader, the tracer materials and the sun
// shader put work into that queue through these calls, which never queue one material twice: a material
// registered pass by pass, or a handle registered whole, is remembered for the renderer's life. Identity is
// the shared object a handle points at; each call builds one hash set of what is already registered and
// drops it on return, so registering a whole map is linear in its materials. Only the client uses it.
//
//   renderer::warm_model_materials(renderer, models);   // (material, kind, 0) and (material, kind, 1) per kind
//   renderer::warm_handle(renderer, tracer_material);   // (material, 255): the whole material
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "assets/zone/material.h"

namespace renderer {

using MaterialHandle = std::shared_ptr<const assets::zone::Material>;

// The pass kind of a job that prepares its whole material (its variant is not used), and the kind the warm
// step also takes as the end of the queue.
inline constexpr std::uint8_t kWholeMaterial = 255;
inline constexpr std::uint8_t kEndMark = 254;

struct WarmJob {
  MaterialHandle material;
  std::uint8_t pass_kind = 0;
  std::uint8_t variant = 0;  // 0 or 1
};

// What the registration reads and changes of the renderer.
struct WarmRegistry {
  // The renderer's current pass kinds: always 0 first, then those its settings turn on.
  std::vector<std::uint8_t> pass_kinds{0};
  std::vector<MaterialHandle> warmed_materials;  // registered pass by pass
  std::vector<MaterialHandle> queued_handles;    // registered whole
  std::vector<std::shared_ptr<const void>> kept_handles;
  std::deque<WarmJob> warm_queue;  // the warm step takes jobs from the front
};

// A loaded model's materials, in its order; a null handle is a surface without a material.
struct ModelMaterials {
  std::vector<MaterialHandle> materials;
};

// Each material not yet warmed queues (material, kind, 0) and (material, kind, 1) for every pass kind in
// order, the first model that names it deciding where.
void warm_model_materials(WarmRegistry& renderer, std::span<const ModelMaterials> models);
// Each handle not yet queued whole queues (handle, 255); a handle that was is released. Null does nothing.
void warm_handles(WarmRegistry& renderer, std::vector<MaterialHandle> handles);
void warm_handle(WarmRegistry& renderer, MaterialHandle handle);
// As warm_handle, taking a reference only when it queues.
void warm_handle_ref(WarmRegistry& renderer, const MaterialHandle& handle);
// The kept list becomes `handles`; the old list's handles are released.
void set_kept(WarmRegistry& renderer, std::vector<std::shared_ptr<const void>> handles);

}  // namespace renderer

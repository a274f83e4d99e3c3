/*
 * Appends warm-up jobs to the registry's queue, testing each material against a set of raw
 * pointers built from the registry's own lists. Pass-by-pass registration reads and extends
 * warmed_materials, whole registration queued_handles, so neither blocks the other. Each list must
 * grow together with the queue, since the next call knows only what the lists hold.
 */
#include "client/render/warm.h"

#include <unordered_set>
#include <utility>

namespace renderer {
namespace {

using TargetSet = std::unordered_set<const void*>;

// Raw addresses are enough as keys: the handles in the list keep their objects alive, so no
// address can be reused by another material.
TargetSet targets_of(const std::vector<MaterialHandle>& handles) {
  TargetSet set;
  set.reserve(handles.size());
  for (const MaterialHandle& handle : handles) set.insert(handle.get());
  return set;
}

// Queues the handle whole unless the set holds it; `handle` is moved from only when it is queued.
void queue_whole(WarmRegistry& renderer, TargetSet& queued, MaterialHandle&& handle) {
  // The insert is both test and record, so a repeat later in the same call fails too.
  if (!handle || !queued.insert(handle.get()).second) return;
  // The job copies the handle before the next line moves it away; the other order would queue a
  // null material.
  renderer.warm_queue.push_back({handle, kWholeMaterial, 0});
  renderer.queued_handles.push_back(std::move(handle));
}

}  // namespace

void warm_model_materials(WarmRegistry& renderer, std::span<const ModelMaterials> models) {
  TargetSet warmed = targets_of(renderer.warmed_materials);
  for (const ModelMaterials& model : models) {
    for (const MaterialHandle& material : model.materials) {
      if (!material || !warmed.insert(material.get()).second) continue;
      for (const std::uint8_t kind : renderer.pass_kinds) {
        renderer.warm_queue.push_back({material, kind, 0});
        renderer.warm_queue.push_back({material, kind, 1});
      }
      renderer.warmed_materials.push_back(material);
    }
  }
}

void warm_handles(WarmRegistry& renderer, std::vector<MaterialHandle> handles) {
  TargetSet queued = targets_of(renderer.queued_handles);
  for (MaterialHandle& handle : handles) queue_whole(renderer, queued, std::move(handle));
  // What was not queued goes with `handles`.
}

void warm_handle(WarmRegistry& renderer, MaterialHandle handle) {
  if (!handle) return;
  TargetSet queued = targets_of(renderer.queued_handles);
  queue_whole(renderer, queued, std::move(handle));
}

void warm_handle_ref(WarmRegistry& renderer, const MaterialHandle& handle) {
  if (!handle) return;
  TargetSet queued = targets_of(renderer.queued_handles);
  // Looking first spares a repeat the copy made below.
  if (queued.contains(handle.get())) return;
  queue_whole(renderer, queued, MaterialHandle(handle));
}

void set_kept(WarmRegistry& renderer, std::vector<std::shared_ptr<const void>> handles) {
  renderer.kept_handles = std::move(handles);
}

}  // namespace renderer

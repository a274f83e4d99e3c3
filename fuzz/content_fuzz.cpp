// Zones handed off into a content registry. The first byte picks the mode:
//   bit 0  a client's registry (it keeps effects, impact tables and its animations); else a server's
//   bit 1  the rest is a whole file; else it is the inflated body, wrapped here as a file
// The rest of the input is decoded twice, as the common zone and as the map zone, and every derived record
// is then read as the game code reads it: deltas sampled and turned into relative motion, the mantle table,
// notes, bone poses, name lists, the material fall-back.
#include <cstdint>
#include <span>
#include <vector>

#include "assets/zone/source.h"
#include "content/registry.h"
#include "content/zones.h"
#include "sim/delta/delta.h"
#include "zone_body.h"

namespace {

namespace zone = assets::zone;

void hand_off(content::ContentRegistry& registry, std::span<const std::uint8_t> file, content::ZoneTag tag) {
  auto loaded = zone::load_fastfile(zone::MemorySource::borrow(file));
  if (!loaded) return;
  content::HandOff into{tag == content::zone_tag::kMap ? &registry.map : &registry.common, tag,
                        loaded->script_strings, registry.client_assets};
  const content::ContentFilter filter(registry);
  (void)content::decode_zone(std::move(*loaded), filter, registry.db, into);
}

void read_back(content::ContentRegistry& registry) {
  for (const auto* index : {&registry.common, &registry.map}) {
    for (const auto& [name, entry] : index->anim_deltas) {
      for (const float at : {0.0f, 0.25f, 0.5f, 0.999f, 1.0f, -1.0f, 2.0f}) {
        (void)sim::delta::relative_delta(*entry.payload, at, 1.0f - at);
      }
    }
    for (const auto& [name, entry] : index->anim_infos) {
      (void)content::left_hand_anim(*entry.payload, 0.5f);
    }
    for (const auto& [name, entry] : index->model_tags) {
      (void)content::find_bone_pose(*entry.payload, "tag_aim");
    }
    for (const auto& [name, entry] : index->weapon_pairs) {
      for (const auto& [key, value] : *entry.payload) (void)(key->size() + value->size());
    }
  }
  (void)content::anim_lookup(registry);
  (void)content::asset_query(registry, "missing_material");
  (void)content::iter_weapon_names(registry);
  (void)content::find_xmodels_matching(registry, "body_");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const fuzz::FastfileInput input(data, size, 2);
  const std::uint8_t mode = input.mode();
  const std::span<const std::uint8_t> file = input.file();
  content::ContentRegistry registry = content::new_registry();
  registry.client_assets = (mode & 1) != 0;
  hand_off(registry, file, content::zone_tag::kCommon);
  hand_off(registry, file, content::zone_tag::kMap);
  content::merge_assets(registry.map, registry.common);
  read_back(registry);
  return 0;
}

/*
 * Answers lookups by name over the loaded zones and holds some rules for reading what they return,
 * such as bone poses and notetracks. Most finders go through find_in, which asks the map index and
 * then the common one, so a mod's entries are seen only once merged into either. Effects and
 * materials come from the asset database instead. asset_query is the one function here that writes
 * to the registry.
 */
#include "content/registry.h"

#include <algorithm>

#include "assets/zone/zone_error.h"

namespace content {
namespace {

namespace zone = assets::zone;

// Turns a pointer into the index into a value the caller owns. A missing name gives a default P,
// which for shared pointers is null, so it looks the same as an entry whose payload is null.
template <class P>
P copy_found(const P* found) {
  return found ? *found : P{};
}

std::string_view without_markers(std::string_view name) {
  while (name.starts_with(',')) name.remove_prefix(1);
  return name;
}

// Leaving out common names that the map also has keeps each name single. Within either half the
// order is that of the hash map, so callers cannot rely on it.
template <class P>
std::vector<std::string> map_then_common_names(const NameMap<P>& map, const NameMap<P>& common) {
  std::vector<std::string> names;
  names.reserve(map.size() + common.size());
  for (const auto& [name, entry] : map) names.push_back(name);
  for (const auto& [name, entry] : common) {
    if (!map.contains(name)) names.push_back(name);
  }
  return names;
}

}  // namespace

ContentRegistry new_registry() { return ContentRegistry{}; }

ZoneIndex new_asset_tables() { return ZoneIndex{}; }

std::string fold_name(std::string_view name) { return util::to_lower(name); }

bool find_id_in(const ContentRegistry& registry, NameMap<NameOnly> ZoneIndex::*slot, std::string_view name) {
  const HashedName hashed = hashed_name(name);
  return (registry.map.*slot).contains(hashed) || (registry.common.*slot).contains(hashed);
}

std::shared_ptr<const zone::Clipmap> find_clip_map(const ContentRegistry& registry) {
  // A filled map cell wins even if its payload is null; the common cell counts only when the map
  // has none.
  if (registry.map.clip_map) return registry.map.clip_map->payload;
  if (registry.common.clip_map) return registry.common.clip_map->payload;
  return nullptr;
}

SharedText find_rawfile_text(const ContentRegistry& registry, std::string_view name) {
  return copy_found(find_in(registry, &ZoneIndex::raw_files, name));
}
std::shared_ptr<const zone::StringTable> find_string_table(const ContentRegistry& registry, std::string_view name) {
  return copy_found(find_in(registry, &ZoneIndex::string_tables, name));
}
std::shared_ptr<const zone::ZoneWeaponDef> find_weapon(const ContentRegistry& registry, std::string_view name) {
  return copy_found(find_in(registry, &ZoneIndex::weapons, name));
}
std::shared_ptr<const zone::XModel> find_xmodel(const ContentRegistry& registry, std::string_view name) {
  return copy_found(find_in(registry, &ZoneIndex::models, name));
}
std::shared_ptr<const ModelTags> find_slot4_asset(const ContentRegistry& registry, std::string_view name) {
  return copy_found(find_in(registry, &ZoneIndex::model_tags, name));
}
std::shared_ptr<const AnimInfo> find_slot5_asset(const ContentRegistry& registry, std::string_view name) {
  return copy_found(find_in(registry, &ZoneIndex::anim_infos, name));
}
std::shared_ptr<const NamedAnim> find_slot6_asset(const ContentRegistry& registry, std::string_view name) {
  return copy_found(find_in(registry, &ZoneIndex::anims, name));
}
SharedNames find_slot7_info(const ContentRegistry& registry, std::string_view name) {
  return copy_found(find_in(registry, &ZoneIndex::model_bone_names, name));
}
SharedNames find_slot8_info(const ContentRegistry& registry, std::string_view name) {
  return copy_found(find_in(registry, &ZoneIndex::weapon_names, name));
}
SharedNamePairs find_slot9_info(const ContentRegistry& registry, std::string_view name) {
  return copy_found(find_in(registry, &ZoneIndex::weapon_pairs, name));
}

SharedText nth_entry_by_name(const ContentRegistry& registry, std::span<const std::string_view> models,
                             std::uint16_t index) {
  if (index == 0) return nullptr;
  // From here k is a zero-based offset into the bones still ahead. With models of 3 and 5 bones,
  // index 5 gives k = 4; the first model takes off 3, and k = 1 picks the second bone of the
  // second model.
  std::size_t k = index - 1u;
  for (const std::string_view model : models) {
    const SharedNames names = find_slot7_info(registry, model);
    if (!names) continue;
    if (k < names->size()) return (*names)[k];
    k -= names->size();
  }
  return nullptr;
}
std::shared_ptr<const sim::delta::AnimDelta> find_anim_delta(const ContentRegistry& registry, std::string_view name) {
  return copy_found(find_in(registry, &ZoneIndex::anim_deltas, name));
}

std::vector<std::string> iter_weapon_names(const ContentRegistry& registry) {
  return map_then_common_names(registry.map.weapons, registry.common.weapons);
}

std::vector<std::string> iter_slot12_names(const ContentRegistry& registry) {
  return map_then_common_names(registry.map.effects, registry.common.effects);
}

// Stored keys are folded to lower case and the prefix is not, so a prefix with capitals matches
// nothing.
std::vector<std::string> find_xmodels_matching(const ContentRegistry& registry, std::string_view prefix) {
  std::vector<std::string> names;
  for (const auto* index : {&registry.common, &registry.map}) {
    for (const auto& [name, entry] : index->models) {
      if (name.starts_with(prefix)) names.push_back(name);
    }
  }
  // std::unique removes only neighbouring duplicates, so a model found in both indexes has to be
  // sorted together first.
  std::ranges::sort(names);
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

bool find_fx(const ContentRegistry& registry, std::string_view name) {
  return zone::db::find_provided(registry.db, zone::DbTable::Effects, name) != nullptr;
}

bool find_precache_name(const ContentRegistry& registry, std::string_view name) {
  return zone::db::find_provided(registry.db, zone::DbTable::Materials, name) != nullptr;
}

std::shared_ptr<const zone::Material> zone_lookup(const ContentRegistry& registry, std::string_view name) {
  return zone::db::find_asset(registry.db, name);
}

std::expected<std::shared_ptr<const zone::Material>, std::string> asset_query(ContentRegistry& registry,
                                                                               std::string_view name) {
  constexpr std::string_view kDefault = "$default";
  // An empty name asks for the default itself. Leading commas go before the key is made, so ",foo"
  // and "foo" share one entry.
  const std::string_view requested = without_markers(name.empty() ? kDefault : name);
  const std::string key = fold_name(requested);
  auto& materials = registry.db.table(zone::DbTable::Materials);
  // An entry whose provider list is empty counts as missing and goes on to the default.
  if (const auto it = materials.find(key); it != materials.end() && !it->second.empty()) {
    return std::static_pointer_cast<const zone::Material>(it->second.back().record);
  }
  const auto fallback = materials.find(std::string(kDefault));
  if (fallback == materials.end() || fallback->second.empty()) {
    return std::unexpected(zone::ZoneError::missing_default(zone::AssetType::Material, kDefault, requested).text());
  }
  const auto& source = *std::static_pointer_cast<const zone::Material>(fallback->second.front().record);
  // The copy keeps the spelling of this request while its key is folded, so a later query that
  // differs only in case gets the first caller's spelling.
  auto copy = zone::db::rename_material(source, std::make_shared<const std::string>(requested));
  materials[key] = {zone::AssetProvider{std::nullopt, copy}};
  return copy;
}

// Builds the rotation from a quaternion, with `trans_weight` as the factor that is 2 for a unit
// quaternion. The rows are the images of the axes: for quat (0, 0, √½, √½) and s = 2 the first row
// is (0, 1, 0), so x turns onto y. Swapping the signs of the w terms would invert the rotation.
BasePose base_pose(const zone::BaseMat& mat) {
  const float x = mat.quat[0], y = mat.quat[1], z = mat.quat[2], w = mat.quat[3];
  const float s = mat.trans_weight;
  return BasePose{{
      1 - s * (y * y + z * z), s * (x * y + z * w), s * (x * z - y * w),  //
      s * (x * y - z * w), 1 - s * (x * x + z * z), s * (y * z + x * w),  //
      s * (x * z + y * w), s * (y * z - x * w), 1 - s * (x * x + y * y),  //
      mat.trans[0], mat.trans[1], mat.trans[2],
  }};
}

std::optional<BasePose> find_bone_pose(const ModelTags& tags, std::string_view name) {
  for (std::size_t i = 0; i < tags.names.size(); ++i) {
    if (tags.names[i] && util::iequals(*tags.names[i], name)) {
      // The first bone of that name decides: if it has no pose the answer is none, even if a later
      // bone shares the name.
      if (i >= tags.poses.size()) return std::nullopt;
      return tags.poses[i];
    }
  }
  return std::nullopt;
}

bool left_hand_anim(const AnimInfo& info, float time) {
  constexpr std::string_view kGunHand = "anim_gunhand";
  // Walks backwards, so the last listed gun-hand note that is already due decides; this relies on
  // the notes being listed in time order. With a left note at 0.2 and a right one at 0.6, time 0.5
  // gives true, 0.7 false, and 0.1 false because no note is due yet. A null name becomes an empty
  // view and fails the prefix test.
  for (auto it = info.notetracks.rbegin(); it != info.notetracks.rend(); ++it) {
    const std::string_view note = it->name ? std::string_view(*it->name) : std::string_view();
    if (note.starts_with(kGunHand) && it->time <= time) return note.find("left") != std::string_view::npos;
  }
  return false;
}

std::optional<sim::delta::MantleTable> anim_lookup(const ContentRegistry& registry) {
  // The loader asks for each animation by name through this callback, which answers null for one
  // the registry lacks.
  return sim::delta::load_mantle_deltas([&](std::string_view name) -> std::shared_ptr<const zone::XAnimParts> {
    const auto named = find_slot6_asset(registry, name);
    return named ? named->anim : nullptr;
  });
}

bool register_name(NameList& list, std::string_view name, std::uint32_t value) {
  if (name.size() > NameList::kMaxNameBytes) {
    // `name[cut]` is the first byte to be dropped; if it is a continuation byte, the cut lies
    // inside a character. With 30 ASCII letters and a two-byte character, the cut starts at 31,
    // finds the second byte and moves to 30, dropping the character whole.
    std::size_t cut = NameList::kMaxNameBytes;
    // Back to the start of the character the cut would split.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name = name.substr(0, cut);
  }
  // The comparison uses the shortened name, so two long names with the same first 31 bytes are one
  // entry. A repeat returns true but keeps the value stored first.
  for (const auto& [stored, stored_value] : list.entries) {
    if (util::iequals(stored, name)) return true;
  }
  // Tested after the search, so a name already listed still succeeds when the list is full.
  if (list.entries.size() >= NameList::kMaxNames) return false;
  list.entries.emplace_back(std::string(name), value);
  return true;
}

bool keep_anim_name(std::string_view name, bool client_assets) {
  // With three-byte prefixes below, this demands at least one character after "pb_" or "pt_".
  if (name.size() < 4) return false;
  if (util::istarts_with(name, "pb_")) return true;
  for (const std::string_view mantle : sim::delta::kMantleAnims) {
    if (util::iequals(name, mantle)) return true;
  }
  // Without client assets only the "pb_" and mantle animations are kept; the names below are for a
  // client alone.
  if (!client_assets) return false;
  if (util::istarts_with(name, "pt_") || util::iequals(name, "bh_rotors")) return true;
  // The prefix is ten bytes long, so eleven requires something after it.
  return name.size() >= 11 && util::istarts_with(name, "viewmodel_");
}

}  // namespace content

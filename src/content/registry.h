// The content registry: what the loaded zones provide, by asset name, for the game logic of the server and
// the client. Three zone indexes hold it: the common zones, the running map's zone and the mod zone, whose
// entries are merged into the other two as they load, so a lookup asks the map index and then the common
// index. Each index is fifteen name maps and two single cells; keys are names folded to ASCII lower case
// and every entry carries the tag of the zone that provided it, which decides which of two entries of one
// name stays. Payloads are shared records: a caller keeps what it took after the index is rebuilt.
// Lookups fold nothing and allocate nothing.
//
//   content::ContentRegistry registry = content::new_registry();   // a client's; the server's sets
//   registry.client_assets = false;                                 // client_assets false
//   if (auto weapon = content::find_weapon(registry, "Rifle_MP")) ...
//
// The zone loads that fill it are zones.h, the game file system they read game_files.h; the server's content
// seam over them (RegistryContent) lives in the server core.
//
// Shared by client and server; depends on no server module.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "assets/zone/clipmap.h"
#include "assets/zone/db.h"
#include "assets/zone/effect.h"
#include "assets/zone/material.h"
#include "assets/zone/stringtable.h"
#include "assets/zone/weapon_def.h"
#include "assets/zone/xanim.h"
#include "assets/zone/xmodel.h"
#include "sim/delta/delta.h"
#include "sim/skel/rig.h"
#include "util/ascii.h"

namespace content {

using assets::zone::SharedText;

// Where an entry came from; a higher tag wins over a lower one.
using ZoneTag = std::uint8_t;
namespace zone_tag {
inline constexpr ZoneTag kLocalizedCodePostGfx = 0;
inline constexpr ZoneTag kLocalizedCommon = 1;
inline constexpr ZoneTag kCodePostGfx = 2;
inline constexpr ZoneTag kCommon = 4;
inline constexpr ZoneTag kMap = 8;
inline constexpr ZoneTag kMod = 16;
}  // namespace zone_tag

// A bone's rest transform: a 3 × 3 rotation in row order, then the translation.
struct BasePose {
  std::array<float, 12> m{};
  bool operator==(const BasePose&) const = default;
};

struct ModelTags {
  std::vector<SharedText> names;  // bones 0 to num_bones - 1
  std::vector<BasePose> poses;    // at most num_bones
  // Built only for a model with a "tag_aim" bone whose rig builds.
  std::shared_ptr<const sim::skel::Rig> rig;
};

struct Notetrack {
  SharedText name;
  float time = 0;
};

struct AnimInfo {
  std::vector<Notetrack> notetracks;
  float length = 0;  // seconds
  std::uint8_t looping = 0;
};

struct NamedAnim {
  std::shared_ptr<const assets::zone::XAnimParts> anim;
  std::vector<SharedText> part_names;
};

using SharedNames = sim::delta::SharedNames;
using SharedNamePairs = std::shared_ptr<const std::vector<std::pair<SharedText, SharedText>>>;

template <class P>
struct Tagged {
  ZoneTag tag = 0;
  P payload;
};

// A name hashed once for the probes of both indexes.
struct HashedName {
  std::string_view text;
  std::size_t hash;
};
inline HashedName hashed_name(std::string_view name) { return {name, util::IHash{}(name)}; }

// Keys are stored folded; the case-blind hash and comparison let a lookup probe with the name as given.
struct NameHash : util::IHash {
  using util::IHash::operator();
  std::size_t operator()(const HashedName& name) const { return name.hash; }
};
struct NameEqual : util::IEqual {
  using util::IEqual::operator();
  bool operator()(const HashedName& a, std::string_view b) const { return util::iequals(a.text, b); }
  bool operator()(std::string_view a, const HashedName& b) const { return util::iequals(a, b.text); }
};

template <class P>
using NameMap = std::unordered_map<std::string, Tagged<P>, NameHash, NameEqual>;

struct NameOnly {};

struct ZoneIndex {
  NameMap<SharedText> raw_files;                                                   // 0
  NameMap<std::shared_ptr<const assets::zone::StringTable>> string_tables;          // 1
  NameMap<std::shared_ptr<const assets::zone::ZoneWeaponDef>> weapons;              // 2
  NameMap<std::shared_ptr<const assets::zone::XModel>> models;                     // 3
  NameMap<std::shared_ptr<const ModelTags>> model_tags;                            // 4
  NameMap<std::shared_ptr<const AnimInfo>> anim_infos;                             // 5
  NameMap<std::shared_ptr<const NamedAnim>> anims;                                 // 6
  NameMap<SharedNames> model_bone_names;                                           // 7
  NameMap<SharedNames> weapon_names;                                               // 8
  NameMap<SharedNamePairs> weapon_pairs;                                           // 9
  NameMap<std::shared_ptr<const sim::delta::AnimDelta>> anim_deltas;                    // 10
  NameMap<SharedText> localized;                                                   // 11
  NameMap<std::shared_ptr<const assets::zone::FxEffectDef>> effects;               // 12
  NameMap<NameOnly> sound_names;                                                   // 13
  NameMap<NameOnly> menu_names;                                                    // 14
  std::optional<Tagged<std::shared_ptr<const assets::zone::Clipmap>>> clip_map;
  std::optional<Tagged<std::shared_ptr<const assets::zone::ImpactFx>>> impact_fx;
};

// Calls f(target map, source map) for the fifteen maps in slot order, then f(target cell, source cell) for
// the two cells: the one list every walk over an index's slots uses.
template <class F>
void for_each_slot(ZoneIndex& into, const ZoneIndex& from, F&& f) {
  f(into.raw_files, from.raw_files);
  f(into.string_tables, from.string_tables);
  f(into.weapons, from.weapons);
  f(into.models, from.models);
  f(into.model_tags, from.model_tags);
  f(into.anim_infos, from.anim_infos);
  f(into.anims, from.anims);
  f(into.model_bone_names, from.model_bone_names);
  f(into.weapon_names, from.weapon_names);
  f(into.weapon_pairs, from.weapon_pairs);
  f(into.anim_deltas, from.anim_deltas);
  f(into.localized, from.localized);
  f(into.effects, from.effects);
  f(into.sound_names, from.sound_names);
  f(into.menu_names, from.menu_names);
  f(into.clip_map, from.clip_map);
  f(into.impact_fx, from.impact_fx);
}

// One successful zone read: the name as asked for and the time from opening to the end of the hand-off.
struct LoadedZoneInfo {
  std::string name;
  std::chrono::nanoseconds load_time{};
};

struct ContentRegistry {
  std::vector<LoadedZoneInfo> zones;
  std::optional<std::string> map_name;
  assets::zone::AssetDb db;
  ZoneIndex common;
  ZoneIndex map;
  ZoneIndex mod_zone;
  // Also keep what only a client draws (effects, impact effects, images, bulk data, torso and view-model
  // animations).
  bool client_assets = true;
};

ContentRegistry new_registry();
ZoneIndex new_asset_tables();

std::string fold_name(std::string_view name);

// The insert rule: the new entry replaces a stored one unless the stored tag is higher.
template <class P>
void insert_tagged(NameMap<P>& map, ZoneTag tag, std::string_view name, P payload) {
  if (auto it = map.find(name); it != map.end()) {
    if (it->second.tag > tag) return;
    it->second = Tagged<P>{tag, std::move(payload)};
    return;
  }
  map.emplace(fold_name(name), Tagged<P>{tag, std::move(payload)});
}
// The cells follow the same rule.
template <class P>
void insert_tagged(std::optional<Tagged<P>>& cell, ZoneTag tag, P payload) {
  if (cell && cell->tag > tag) return;
  cell = Tagged<P>{tag, std::move(payload)};
}

// One map: the payload, or null. The pointer lives as long as the entry.
template <class P>
const P* find_asset(const NameMap<P>& map, const HashedName& name) {
  const auto it = map.find(name);
  return it == map.end() ? nullptr : &it->second.payload;
}
template <class P>
const P* find_asset(const NameMap<P>& map, std::string_view name) {
  return find_asset(map, hashed_name(name));
}
template <class P>
const P* find_asset_info(const NameMap<P>& map, std::string_view name) {
  return find_asset(map, name);
}
inline bool find_asset_id(const NameMap<NameOnly>& map, std::string_view name) { return map.contains(name); }

// Map index first, then the common index.
template <class P>
const P* find_in(const ContentRegistry& registry, NameMap<P> ZoneIndex::*slot, std::string_view name) {
  const HashedName hashed = hashed_name(name);
  if (const P* hit = find_asset(registry.map.*slot, hashed)) return hit;
  return find_asset(registry.common.*slot, hashed);
}
// A names-only slot (sounds, menus), map index first.
bool find_id_in(const ContentRegistry& registry, NameMap<NameOnly> ZoneIndex::*slot, std::string_view name);
// The clip map cell, map index first.
std::shared_ptr<const assets::zone::Clipmap> find_clip_map(const ContentRegistry& registry);

SharedText find_rawfile_text(const ContentRegistry& registry, std::string_view name);
std::shared_ptr<const assets::zone::StringTable> find_string_table(const ContentRegistry& registry,
                                                                   std::string_view name);
std::shared_ptr<const assets::zone::ZoneWeaponDef> find_weapon(const ContentRegistry& registry, std::string_view name);
std::shared_ptr<const assets::zone::XModel> find_xmodel(const ContentRegistry& registry, std::string_view name);
std::shared_ptr<const ModelTags> find_slot4_asset(const ContentRegistry& registry, std::string_view name);
std::shared_ptr<const AnimInfo> find_slot5_asset(const ContentRegistry& registry, std::string_view name);
std::shared_ptr<const NamedAnim> find_slot6_asset(const ContentRegistry& registry, std::string_view name);
SharedNames find_slot7_info(const ContentRegistry& registry, std::string_view name);
SharedNames find_slot8_info(const ContentRegistry& registry, std::string_view name);
SharedNamePairs find_slot9_info(const ContentRegistry& registry, std::string_view name);
std::shared_ptr<const sim::delta::AnimDelta> find_anim_delta(const ContentRegistry& registry, std::string_view name);
// The bone a tag index names: indices count from 1 over the bones of the models in order, a model without
// bone names adding none; none for 0 or past the last bone. The server numbers an attachment's tag this
// way and the client reads it back over the same models, so both take the rule from here.
SharedText nth_entry_by_name(const ContentRegistry& registry, std::span<const std::string_view> models,
                             std::uint16_t index);

// The folded names of the asset database's image table, in no particular order.
inline auto iter_image_names(const ContentRegistry& registry) {
  return registry.db.table(assets::zone::DbTable::Images) | std::views::keys;
}
// The map index's names, then the common index's that the map index lacks.
std::vector<std::string> iter_weapon_names(const ContentRegistry& registry);
std::vector<std::string> iter_slot12_names(const ContentRegistry& registry);
// Model names of both indexes starting with the prefix byte for byte, in byte order, each once.
std::vector<std::string> find_xmodels_matching(const ContentRegistry& registry, std::string_view prefix);

// Whether a zone provides the effect (leading commas dropped, case ignored); a copy made from the default
// does not count.
bool find_fx(const ContentRegistry& registry, std::string_view name);
bool find_precache_name(const ContentRegistry& registry, std::string_view name);
std::shared_ptr<const assets::zone::Material> zone_lookup(const ContentRegistry& registry, std::string_view name);
// The material, or a copy of "$default" under the name, filed so that the next query finds the same copy.
std::expected<std::shared_ptr<const assets::zone::Material>, std::string> asset_query(ContentRegistry& registry,
                                                                                       std::string_view name);

std::optional<BasePose> find_bone_pose(const ModelTags& tags, std::string_view name);
BasePose base_pose(const assets::zone::BaseMat& mat);
bool left_hand_anim(const AnimInfo& info, float time);
std::optional<sim::delta::MantleTable> anim_lookup(const ContentRegistry& registry);

// A bounded list of names with a value each (the script print channels).
struct NameList {
  static constexpr std::size_t kMaxNames = 256;
  static constexpr std::size_t kMaxNameBytes = 31;
  std::vector<std::pair<std::string, std::uint32_t>> entries;
};
bool register_name(NameList& list, std::string_view name, std::uint32_t value);

bool keep_anim_name(std::string_view name, bool client_assets);

}  // namespace content

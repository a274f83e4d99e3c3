/*
 * Finds zone files, decodes them and files each asset under its name in the index that belongs to
 * the zone's tag. load_zone locates a file, read_zone opens it and builds a HandOff, and
 * decode_zone passes the decoded assets one by one to take_zone_asset, which picks the slots. The
 * base zones share one index, while the map and the mod have their own. The mod's entries are then
 * merged into the common and map indexes, so base zones come first, then the mod, then a map. A
 * failed mod or map load is wiped from both its index and the database.
 */
#include "content/zones.h"

#include <bit>
#include <chrono>

#include <fmt/format.h>

#include "assets/vfs/game_folders.h"
#include "assets/zone/font.h"
#include "assets/zone/menu.h"
#include "assets/zone/rawfile.h"
#include "assets/zone/sound.h"
#include "assets/zone/source.h"
#include "logging/log.h"

namespace content {
namespace {

namespace zone = assets::zone;
using zone::AssetType;
using zone::ZoneAssetKind;

constexpr std::string_view kTarget = "assets::zone";

// Kinds only a renderer, a mixer or the menus' painter read.
bool render_only(AssetType type) {
  switch (type) {
    case AssetType::TechniqueSet:
    case AssetType::SoundCurve:
    case AssetType::LoadedSound:
    case AssetType::GfxWorld:
    case AssetType::LightDef:
    case AssetType::Font:
    case AssetType::Menu:
    case AssetType::SndDriverGlobals:
      return true;
    // A kind not listed above counts as needed, so a newly added asset type is decoded unless it
    // is put in this list.
    default:
      return false;
  }
}

// Guards both the dereference of a name and its use as a key: a null or empty name keeps the asset
// out of the index.
bool named(const SharedText& name) { return name && !name->empty(); }

ZoneIndex& target_index(ContentRegistry& registry, ZoneTag tag) {
  if (tag == zone_tag::kMod) return registry.mod_zone;
  if (tag == zone_tag::kMap) return registry.map;
  // The four base zones all end up here, so when two of them hold the same name it is the tag, not
  // the index, that settles it.
  return registry.common;
}

// The index array is fixed in size and ends early at its first zero: {5, 9, 0, 7} yields the names
// for 5 and 9, and the 7 is not read.
SharedNames weapon_names(const zone::ZoneWeaponDef& weapon, std::span<const SharedText> strings) {
  const auto& indices = weapon.numbers.u16_0x0d8;
  std::size_t count = 0;
  while (count < indices.size() && indices[count] != 0) ++count;
  return sim::delta::intern_names(std::span(indices).first(count), strings);
}

SharedNamePairs weapon_pairs(const zone::ZoneWeaponDef& weapon, std::span<const SharedText> strings) {
  const auto& keys = weapon.numbers.u16_0x0e8;
  const auto& values = weapon.numbers.u16_0x108;
  std::vector<std::pair<SharedText, SharedText>> pairs;
  for (std::size_t i = 0; i < keys.size() && keys[i] != 0; ++i) {
    // A zero key ends the list, but a zero value just drops that pair. Keys {3, 4, 0} with values
    // {0, 8, 6} give the single pair 4 and 8.
    if (values[i] == 0) continue;
    const std::array<std::uint16_t, 2> both{keys[i], values[i]};
    auto names = sim::delta::names_of(both, strings);
    pairs.emplace_back(std::move(names[0]), std::move(names[1]));
  }
  return std::make_shared<const std::vector<std::pair<SharedText, SharedText>>>(std::move(pairs));
}

void take_anim(HandOff& hand_off, const std::shared_ptr<const zone::XAnimParts>& anim) {
  if (!named(anim->name)) return;
  ZoneIndex& index = *hand_off.target;
  const std::string_view name = *anim->name;
  // Not every anim yields a delta. One without still gets its info entry below.
  if (auto delta = sim::delta::copy_anim_delta(*anim)) {
    insert_tagged(index.anim_deltas, hand_off.tag, name,
                  std::shared_ptr<const sim::delta::AnimDelta>(std::make_shared<const sim::delta::AnimDelta>(std::move(*delta))));
  }
  insert_tagged(index.anim_infos, hand_off.tag, name,
                std::shared_ptr<const AnimInfo>(std::make_shared<const AnimInfo>(anim_info(*anim, hand_off.script_strings))));
  // The name filter applies to the full record alone, which keeps the whole decoded anim alive.
  // Delta and info are small extracts and are stored whatever the name.
  if (keep_anim_name(name, hand_off.client_assets)) {
    auto record = std::make_shared<const NamedAnim>(NamedAnim{anim, names_from_indices(anim->names, hand_off.script_strings)});
    insert_tagged(index.anims, hand_off.tag, name, std::shared_ptr<const NamedAnim>(std::move(record)));
  }
}

// All three entries go in under the same name and tag, so a later zone replaces or loses to them
// together and bone names, tags and model stay in step.
void take_model(HandOff& hand_off, const std::shared_ptr<const zone::XModel>& model) {
  if (!named(model->name)) return;
  ZoneIndex& index = *hand_off.target;
  const std::string_view name = *model->name;
  insert_tagged(index.model_bone_names, hand_off.tag, name,
                sim::delta::intern_names(*model->bone_names, hand_off.script_strings));
  insert_tagged(index.model_tags, hand_off.tag, name,
                std::shared_ptr<const ModelTags>(std::make_shared<const ModelTags>(model_tags(model, hand_off.script_strings))));
  insert_tagged(index.models, hand_off.tag, name, model);
}

// The two name lists are resolved now, while the zone's script strings are at hand, because the
// weapon itself holds just indices into that zone's table.
void take_weapon(HandOff& hand_off, const std::shared_ptr<const zone::ZoneWeaponDef>& weapon) {
  if (!named(weapon->refs.name)) return;
  ZoneIndex& index = *hand_off.target;
  const std::string_view name = *weapon->refs.name;
  insert_tagged(index.weapon_names, hand_off.tag, name, weapon_names(*weapon, hand_off.script_strings));
  insert_tagged(index.weapon_pairs, hand_off.tag, name, weapon_pairs(*weapon, hand_off.script_strings));
  insert_tagged(index.weapons, hand_off.tag, name, weapon);
}

void take_raw_file(HandOff& hand_off, const zone::RawFile& file) {
  if (!named(file.name)) return;
  // A view into the zone's buffer. It is copied into a string of its own on insertion, so the
  // indexed text does not depend on the asset.
  std::string_view bytes(reinterpret_cast<const char*>(file.data.data()), file.data.size());
  // The zone stores the byte after the file too, normally its terminating zero.
  if (bytes.ends_with('\0')) bytes.remove_suffix(1);
  insert_tagged(hand_off.target->raw_files, hand_off.tag, *file.name,
                SharedText(std::make_shared<const std::string>(bytes)));
}

}  // namespace

bool ContentFilter::wants(AssetType type) const {
  // Effects and the two kinds below are settled before the general rule, which would otherwise let
  // them all through.
  if (type == AssetType::Fx) return true;
  if (type == AssetType::ImpactFx) return keep_data_;
  if (type == AssetType::Image) return keep_images_;
  return !render_only(type);
}

bool ContentFilter::wants_nested(AssetType type) const {
  // A sound listed by the zone itself is wanted, since its name is indexed, but one reached
  // through another asset is not.
  if (type == AssetType::Sound) return false;
  return wants(type);
}

ModelTags model_tags(const std::shared_ptr<const zone::XModel>& model, std::span<const SharedText> strings) {
  ModelTags tags;
  const std::size_t bones = model->num_bones;
  const auto& indices = *model->bone_names;
  // The bone count and the index list may differ in length, so the shorter one limits the read.
  // With 5 bones and 3 indices, 3 names are resolved and the last 2 keep the empty string set
  // below.
  const auto names = sim::delta::names_of(std::span(indices).first(std::min(bones, indices.size())), strings);
  // One shared empty string fills the unnamed slots, so the loops below can dereference them
  // without a null check.
  static const SharedText empty = std::make_shared<const std::string>();
  tags.names.assign(bones, empty);
  std::copy(names.begin(), names.end(), tags.names.begin());
  const auto& mats = *model->base_mat;
  // Poses line up with names by bone index, but there may be fewer of them when the model has
  // fewer matrices than bones.
  for (std::size_t i = 0; i < mats.size() && i < bones; ++i) tags.poses.push_back(base_pose(mats[i]));
  const bool has_aim = std::ranges::any_of(tags.names, [](const SharedText& n) { return util::iequals(*n, "tag_aim"); });
  if (has_aim) {
    sim::skel::RigPart part{model, {}, std::nullopt};
    for (const SharedText& n : tags.names) part.bone_names.push_back(*n);
    // A failed build leaves the rig null, the same as for a model without tag_aim, so users of the
    // rig must test it.
    if (auto rig = sim::skel::rig::build(std::span(&part, 1))) {
      tags.rig = std::make_shared<const sim::skel::Rig>(std::move(*rig));
    }
  }
  return tags;
}

AnimInfo anim_info(const zone::XAnimParts& anim, std::span<const SharedText> strings) {
  AnimInfo info;
  for (const zone::AnimNotify& note : anim.notify) {
    // Notes whose index lies outside the string table, or points at an empty slot in it, are left
    // out and do not fail the anim.
    if (note.name >= strings.size() || strings[note.name] == nullptr) continue;
    // The field holds the bits of a float in an integer, so it is reinterpreted and not converted:
    // 0x3F000000 becomes 0.5.
    info.notetracks.push_back({strings[note.name], std::bit_cast<float>(note.time)});
  }
  // Frame count divided by the first rate value: 60 frames at a rate of 30 give a length of 2.
  info.length = static_cast<float>(anim.num_frames) / anim.rate_values[0];
  info.looping = anim.looping ? 1 : 0;
  return info;
}

void take_zone_asset(HandOff& hand_off, const zone::ZoneAsset& asset) {
  ZoneIndex& index = *hand_off.target;
  const ZoneTag tag = hand_off.tag;
  switch (asset.kind) {
    case ZoneAssetKind::XAnimParts:
      take_anim(hand_off, asset.get<zone::XAnimParts>());
      break;
    case ZoneAssetKind::XModel:
      take_model(hand_off, asset.get<zone::XModel>());
      break;
    case ZoneAssetKind::Sound:
      // Just the name is kept, which is enough to answer whether a sound exists.
      if (const auto sound = asset.get<zone::Sound>(); named(sound->name)) {
        insert_tagged(index.sound_names, tag, *sound->name, NameOnly{});
      }
      break;
    case ZoneAssetKind::Clipmap:
      // A single cell and not a name map: a clipmap with a lower tag does not displace the one
      // already there.
      insert_tagged(index.clip_map, tag, asset.get<zone::Clipmap>());
      break;
    case ZoneAssetKind::MenuList:
      for (const auto& menu : asset.get<zone::MenuList>()->menus) {
        // Entries of the list may be null, so the pointer is tested before its name. Each menu is
        // indexed by its own name, not the list's.
        if (menu && named(menu->window.name)) insert_tagged(index.menu_names, tag, *menu->window.name, NameOnly{});
      }
      break;
    case ZoneAssetKind::Localize:
      // These are null checks only, so an empty translation is still stored.
      if (const auto localize = asset.get<zone::Localize>(); localize->key && localize->text) {
        insert_tagged(index.localized, tag, *localize->key, localize->text);
      }
      break;
    case ZoneAssetKind::ZoneWeaponDef:
      take_weapon(hand_off, asset.get<zone::ZoneWeaponDef>());
      break;
    case ZoneAssetKind::FxEffectDef:
      // Without client assets the effect stays out of this index, though the decoder still asks
      // for it through the filter.
      if (const auto effect = asset.get<zone::FxEffectDef>(); hand_off.client_assets && named(effect->name)) {
        insert_tagged(index.effects, tag, *effect->name, effect);
      }
      break;
    case ZoneAssetKind::ImpactFx:
      insert_tagged(index.impact_fx, tag, asset.get<zone::ImpactFx>());
      break;
    case ZoneAssetKind::RawFile:
      take_raw_file(hand_off, *asset.get<zone::RawFile>());
      break;
    case ZoneAssetKind::StringTable:
      if (const auto table = asset.get<zone::StringTable>(); named(table->name)) {
        insert_tagged(index.string_tables, tag, *table->name, table);
      }
      break;
    default:
      // Reachable through the shared-object table and the asset database only.
      break;
  }
}

zone::ZoneResult<zone::ZoneSummary> decode_zone(zone::LoadedZone loaded, const ContentFilter& filter,
                                                zone::AssetDb& db, HandOff& hand_off) {
  // The callback runs while decoding goes on, so assets from before an error are already in the
  // index when this returns. Callers that must not keep half a zone have to clear it themselves.
  auto summary = zone::decode_assets_with_db(std::move(loaded), db, hand_off.tag, filter,
                                             [&](zone::ZoneAsset asset) { take_zone_asset(hand_off, asset); });
  if (!summary) logging::error(kTarget, "cannot decode fastfile", {{"error", summary.error().text()}});
  return summary;
}

LoadResult read_zone(ContentRegistry& registry, const std::filesystem::path& path, std::string_view zone_name,
                     ZoneTag tag) {
  const auto started = std::chrono::steady_clock::now();
  auto source = zone::FileSource::open(path);
  if (!source) return std::unexpected(fmt::format("{}: {}", path.string(), source.error().text()));
  auto loaded = zone::load_fastfile(std::move(*source));
  if (!loaded) {
    const std::string error = loaded.error().text();
    logging::error(kTarget, "cannot open fastfile", {{"error", error}});
    return std::unexpected(fmt::format("{}: {}", zone_name, error));
  }
  // Built before loaded is moved into decode_zone, because it needs the zone's script strings.
  // Asset names given as indices make sense only against this zone's table.
  HandOff hand_off{&target_index(registry, tag), tag, loaded->script_strings, registry.client_assets};
  const ContentFilter filter(registry);
  auto summary = decode_zone(std::move(*loaded), filter, registry.db, hand_off);
  if (!summary) return std::unexpected(fmt::format("{}: {}", zone_name, summary.error().text()));
  // Reached only on success, so failed zones are not listed. The time covers opening, unpacking
  // and decoding.
  registry.zones.push_back({std::string(zone_name), std::chrono::steady_clock::now() - started});
  return {};
}

LoadResult load_zone(ContentRegistry& registry, const Vfs& vfs, std::string_view zone_name, ZoneTag tag) {
  const auto path = find_fastfile(vfs, zone_name);
  if (!path) return std::unexpected(fmt::format("Could not find zone '{}'", zone_name));
  return read_zone(registry, *path, zone_name, tag);
}

LoadResult load_base_zones(ContentRegistry& registry, const Vfs& vfs) {
  static constexpr std::array<std::pair<std::string_view, ZoneTag>, 4> kBaseZones = {{
      {"code_post_gfx_mp", zone_tag::kCodePostGfx},
      {"localized_code_post_gfx_mp", zone_tag::kLocalizedCodePostGfx},
      {"common_mp", zone_tag::kCommon},
      {"localized_common_mp", zone_tag::kLocalizedCommon},
  }};
  for (const auto& [name, tag] : kBaseZones) {
    // The first failure ends the loading, and zones read before it stay in the registry.
    if (auto loaded = load_zone(registry, vfs, name, tag); !loaded) return loaded;
  }
  // The true or false inside the result is dropped on purpose: having no mod is fine here, and
  // only a mod that fails to load is an error.
  if (auto mod = load_mod_zone(registry, vfs); !mod) return std::unexpected(std::move(mod.error()));
  return {};
}

// Gives false when there is no mod file, true when one was loaded and merged, and an error when it
// was found but could not be read.
std::expected<bool, std::string> load_mod_zone(ContentRegistry& registry, const Vfs& vfs) {
  const auto path = assets::vfs::find_mod_fastfile(vfs.root, vfs.mod_name);
  if (!path) return false;
  // Index and database are emptied together, since both hold what an earlier mod delivered.
  registry.mod_zone = new_asset_tables();
  zone::db::unload_zone(registry.db, zone_tag::kMod);
  if (auto loaded = read_zone(registry, *path, "mod", zone_tag::kMod); !loaded) {
    // Half a mod answers nothing: neither its index nor the database keeps what it delivered.
    registry.mod_zone = new_asset_tables();
    zone::db::unload_zone(registry.db, zone_tag::kMod);
    return std::unexpected(std::move(loaded.error()));
  }
  merge_assets(registry.common, registry.mod_zone);
  // Needed when a map is already in. Otherwise load_map_zone does this merge itself once the map
  // is read.
  if (registry.map_name) merge_assets(registry.map, registry.mod_zone);
  return true;
}

LoadResult load_map_zone(ContentRegistry& registry, const Vfs& vfs, std::string_view map_name) {
  registry.map = new_asset_tables();
  // The name is cleared before reading and set as the last step, so a map name means a completely
  // loaded map. load_mod_zone relies on this.
  registry.map_name.reset();
  zone::db::unload_zone(registry.db, zone_tag::kMap);
  if (auto loaded = load_zone(registry, vfs, map_name, zone_tag::kMap); !loaded) {
    // Half a map would answer stale lookups: only the common zones stay.
    registry.map = new_asset_tables();
    zone::db::unload_zone(registry.db, zone_tag::kMap);
    return loaded;
  }
  // The fresh index has lost the mod's entries, so they are merged again. Lookups ask the map
  // before the common index, so without this a map's own file would hide the mod's version of it.
  merge_assets(registry.map, registry.mod_zone);
  registry.map_name = std::string(map_name);
  return {};
}

void merge_assets(ZoneIndex& into, const ZoneIndex& from) {
  for_each_slot(into, from, [](auto& target, const auto& source) {
    // Decided at compile time for each slot: a type with has_value is a single cell such as the
    // clipmap, and the others are maps walked by name.
    if constexpr (requires { source.has_value(); }) {
      if (source) insert_tagged(target, source->tag, source->payload);
    } else {
      // The entry keeps its own tag, so the usual ranking applies here too: a mod entry replaces a
      // map entry of the same name, and a later insert with a lower tag cannot push it out.
      for (const auto& [name, entry] : source) insert_tagged(target, entry.tag, name, entry.payload);
    }
  });
}

}  // namespace content

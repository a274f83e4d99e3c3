/*
 * Builds asset records in memory and puts them in a content registry. Most methods fill one
 * record, freeze it behind a shared pointer to const and pass it to asset(), which gives it to the
 * zone hand-off together with the filler's state. That state is the chosen index, the tag and a
 * growing list of script strings; name() turns a string into its index in that list, so a record's
 * indices mean something only beside the filler that made them. Materials and effects are also
 * filed in the registry's database, under lower-cased names. The finish methods come last, once
 * the mod index is filled.
 */
#include "testkit/content/registry_filler.h"

#include <algorithm>
#include <bit>

#include "assets/zone/effect.h"
#include "assets/zone/font.h"
#include "assets/zone/material.h"
#include "assets/zone/menu.h"
#include "assets/zone/rawfile.h"
#include "assets/zone/sound.h"
#include "assets/zone/stringtable.h"
#include "assets/zone/text_array.h"
#include "util/ascii.h"

namespace testkit {
namespace {

namespace zone = assets::zone;

// Copies the characters, so a record never depends on the buffer the caller's view points into.
zone::SharedText text(std::string_view s) { return std::make_shared<const std::string>(s); }

// Returns a reference into the registry itself, so what the hand-off files lands there and not in
// a copy.
content::ZoneIndex& index_for(content::ContentRegistry& registry, content::ZoneTag tag) {
  if (tag == content::zone_tag::kMod) return registry.mod_zone;
  if (tag == content::zone_tag::kMap) return registry.map;
  return registry.common;
}

template <class T>
zone::ZoneAsset make(zone::ZoneAssetKind kind, T record) {
  return zone::ZoneAsset::make<T>(kind, std::make_shared<const T>(std::move(record)));
}

}  // namespace

// The string list starts with one null entry, which keeps index 0 free to mean no name. The filler
// holds a reference to the registry and a pointer to one of its indexes, so the registry must
// outlive it and stay where it is.
RegistryFiller::RegistryFiller(content::ContentRegistry& registry, content::ZoneTag tag)
    : registry_(registry), hand_off_{&index_for(registry, tag), tag, {nullptr}, registry.client_assets} {}

std::uint16_t RegistryFiller::name(std::string_view s) {
  auto& strings = hand_off_.script_strings;
  // Starts at 1 because entry 0 is the null pointer, which must not be dereferenced. In a new
  // filler "tag_origin" gets 1, "tag_aim" gets 2, and asking for "tag_origin" again gives 1.
  for (std::size_t i = 1; i < strings.size(); ++i) {
    if (*strings[i] == s) return static_cast<std::uint16_t>(i);
  }
  strings.push_back(text(s));
  return static_cast<std::uint16_t>(strings.size() - 1);
}

RegistryFiller& RegistryFiller::asset(const zone::ZoneAsset& a) {
  content::take_zone_asset(hand_off_, a);
  return *this;
}

RegistryFiller& RegistryFiller::raw_file(std::string_view name, std::string_view contents) {
  zone::RawFile file{text(name), {contents.begin(), contents.end()}};
  // The stored data ends with a zero byte that is not part of the contents, so an empty file still
  // holds one byte.
  file.data.push_back(0);
  return asset(make(zone::ZoneAssetKind::RawFile, std::move(file)));
}

// The parameter is called model_name because one called name would hide the method name(), which
// the loop needs. The bone count is kept in eight bits, so a model can have at most 255 bones.
RegistryFiller& RegistryFiller::model(std::string_view model_name, const std::vector<std::string>& bones) {
  zone::XModel model;
  model.name = text(model_name);
  model.num_bones = static_cast<std::uint8_t>(bones.size());
  model.num_root_bones = bones.empty() ? 0 : 1;
  std::vector<std::uint16_t> names;
  std::vector<zone::BaseMat> mats;
  std::vector<std::uint8_t> parents;
  for (std::size_t i = 0; i < bones.size(); ++i) {
    names.push_back(name(bones[i]));
    const float at = static_cast<float>(i);
    // Spreads the bones out so that each has a position of its own: bone 0 sits at (0, 0, 0), bone
    // 1 at (1, 0, 2), bone 2 at (2, 0, 4). All have the identity rotation.
    mats.push_back({{0, 0, 0, 1}, {at, 0, 2 * at}, 2});
    if (i > 0) parents.push_back(static_cast<std::uint8_t>(i));  // places back: every bone under the root
  }
  model.bone_names = std::make_shared<const std::vector<std::uint16_t>>(std::move(names));
  model.base_mat = std::make_shared<const std::vector<zone::BaseMat>>(std::move(mats));
  model.parent_list = std::make_shared<const std::vector<std::uint8_t>>(std::move(parents));
  return asset(make(zone::ZoneAssetKind::XModel, std::move(model)));
}

RegistryFiller& RegistryFiller::anim(zone::XAnimParts a) {
  return asset(make(zone::ZoneAssetKind::XAnimParts, std::move(a)));
}

RegistryFiller& RegistryFiller::model(std::string_view model_name, const std::vector<ModelBone>& bones) {
  zone::XModel model;
  model.name = text(model_name);
  model.num_bones = static_cast<std::uint8_t>(bones.size());
  model.num_root_bones = bones.empty() ? 0 : 1;
  std::vector<std::uint16_t> names;
  std::vector<std::uint8_t> parents, classes;
  std::vector<zone::Quat16> quats;
  std::vector<float> trans;
  std::vector<zone::BaseMat> mats;
  std::vector<zone::BoneInfo> infos;
  for (std::size_t i = 0; i < bones.size(); ++i) {
    const ModelBone& bone = bones[i];
    names.push_back(name(bone.name));
    if (i > 0) {
      // The root has no entry, so bone i is found at i - 1. The value is a distance, not an index:
      // bone 3 with parent 1 stores 2. A parent must come before its bone, or the subtraction
      // gives no valid distance.
      parents.push_back(static_cast<std::uint8_t>(i - bone.parent));  // places back
      quats.push_back({0, 0, 0, 32767});
      // Four floats a bone, the last one padding the offset, so the values of bone i start at 4 *
      // (i - 1). The root's own offset goes only into the base matrices.
      trans.insert(trans.end(), {bone.offset[0], bone.offset[1], bone.offset[2], 0});
    }
    classes.push_back(bone.hit_class);
    mats.push_back({{0, 0, 0, 1}, bone.offset, 1});
    zone::BoneInfo info;
    info.bounds = {bone.box_min, bone.box_max};
    float radius_squared = 0;
    // Derives the box's centre and the squared length of its half diagonal. A box from (0, 0, 0)
    // to (2, 4, 4) gives the centre (1, 2, 2) and 1 + 4 + 4 = 9; a box with both corners at zero
    // gives zeros.
    for (int axis = 0; axis < 3; ++axis) {
      info.offset[axis] = (bone.box_min[axis] + bone.box_max[axis]) / 2;
      const float half = (bone.box_max[axis] - bone.box_min[axis]) / 2;
      radius_squared += half * half;
    }
    info.radius_squared = radius_squared;
    infos.push_back(info);
  }
  model.bone_names = std::make_shared<const std::vector<std::uint16_t>>(std::move(names));
  model.parent_list = std::make_shared<const std::vector<std::uint8_t>>(std::move(parents));
  model.quats = std::make_shared<const std::vector<zone::Quat16>>(std::move(quats));
  model.trans = std::make_shared<const std::vector<float>>(std::move(trans));
  model.part_classification = std::make_shared<const std::vector<std::uint8_t>>(std::move(classes));
  model.base_mat = std::make_shared<const std::vector<zone::BaseMat>>(std::move(mats));
  model.bone_info = std::make_shared<const std::vector<zone::BoneInfo>>(std::move(infos));
  return asset(make(zone::ZoneAssetKind::XModel, std::move(model)));
}

RegistryFiller& RegistryFiller::anim(const AnimSpec& spec) {
  zone::XAnimParts a;
  a.name = text(spec.name);
  a.num_frames = spec.frames;
  a.looping = spec.looping;
  // The second rate is how many times a second the whole animation runs: 30 frames a second over
  // 60 frames gives 0.5. An animation of no frames gets 0, which avoids dividing by zero.
  a.rate_values = {spec.frame_rate, spec.frames == 0 ? 0.0f : spec.frame_rate / spec.frames};
  for (const std::string& bone : spec.bones) a.names.push_back(name(bone));
  // The time is stored as the bit pattern of the float, not as a rounded integer, so 0.5 becomes
  // 0x3F000000.
  for (const AnimNote& note : spec.notes) a.notify.push_back({name(note.name), std::bit_cast<std::uint32_t>(note.time)});
  // Every part in the no-rotation group: held at rest.
  a.bone_count[0] = static_cast<std::uint8_t>(a.names.size());
  // Entry 9 holds the number of all named parts, the same total anim_record() puts there.
  a.bone_count[9] = static_cast<std::uint8_t>(a.names.size());
  if (spec.move) {
    a.delta_flag = true;
    zone::AnimDeltaTrans trans;
    trans.size = 1;
    // The step is the whole move, so the two keys below need only 0 and 1: a move of (60, 0, 0)
    // goes from nothing at frame 0 to 60 at the last frame.
    trans.frame_size = *spec.move;
    const std::uint16_t last = spec.frames;
    // The type of the index list depends on the frame count, bytes below kWideFrames and 16-bit
    // values from there on. anim_record() chooses in the same way, and the two must agree.
    if (spec.frames >= zone::XAnimParts::kWideFrames) {
      trans.indices = std::vector<std::uint16_t>{0, last};
    } else {
      trans.indices = std::vector<std::uint8_t>{0, static_cast<std::uint8_t>(last)};
    }
    trans.frames = std::vector<std::array<std::uint16_t, 3>>{{0, 0, 0}, {1, 1, 1}};
    a.delta_part = zone::AnimDeltaPart{std::move(trans), std::nullopt};
  }
  return anim(std::move(a));
}

// The bone names are copied as bare indices, with no translation, so they must have come from
// name() on this same filler.
RegistryFiller& RegistryFiller::anim(const ZoneWriter::XAnimParts& written) { return anim(anim_record(written)); }

zone::XAnimParts anim_record(const ZoneWriter::XAnimParts& w) {
  zone::XAnimParts a;
  a.name = text(w.name);
  a.num_frames = w.num_frames;
  a.looping = w.looping != 0;
  a.delta_flag = w.delta_flag != 0;
  std::copy(w.part_bone_count.begin(), w.part_bone_count.end(), a.bone_count.begin());
  // Set after the copy, so the total follows the name list whatever the writer's counts hold.
  a.bone_count[9] = static_cast<std::uint8_t>(w.names.size());
  a.part_code = w.part_code;
  a.spare_flag = w.spare_flag != 0;
  a.rate_values = w.rate_values;
  a.names = w.names;
  a.data_byte = w.data_byte;
  a.data_short = w.data_short;
  a.data_int = w.data_int;
  a.random_data_short = w.random_data_short;
  a.random_data_byte = w.random_data_byte;
  a.random_data_int = w.random_data_int;
  // With no indices the member keeps its default; otherwise the writer's 16-bit values are
  // narrowed to bytes for a short animation.
  if (!w.indices.empty()) {
    if (w.num_frames >= zone::XAnimParts::kWideFrames) {
      a.indices = w.indices;
    } else {
      a.indices = std::vector<std::uint8_t>(w.indices.begin(), w.indices.end());
    }
  }
  return a;
}

RegistryFiller& RegistryFiller::weapon(zone::ZoneWeaponDef w) {
  return asset(make(zone::ZoneAssetKind::ZoneWeaponDef, std::move(w)));
}

RegistryFiller& RegistryFiller::weapon(zone::ZoneWeaponDef w, const std::vector<std::string>& hide_tags,
                                       const std::vector<std::pair<std::string, std::string>>& notetrack_sounds) {
  auto& n = w.numbers;
  // Clears whatever indices the caller's record brought, since they would point into some other
  // string list. Slots not filled below stay 0, which names nothing.
  n.u16_0x0d8 = {};
  n.u16_0x0e8 = {};
  n.u16_0x108 = {};
  for (std::size_t i = 0; i < hide_tags.size() && i < n.u16_0x0d8.size(); ++i) n.u16_0x0d8[i] = name(hide_tags[i]);
  // Slot i of both arrays describes one pair, notetrack name in the first and sound alias in the
  // second. Pairs beyond the array's size are dropped without notice.
  for (std::size_t i = 0; i < notetrack_sounds.size() && i < n.u16_0x0e8.size(); ++i) {
    n.u16_0x0e8[i] = name(notetrack_sounds[i].first);
    n.u16_0x108[i] = name(notetrack_sounds[i].second);
  }
  return weapon(std::move(w));
}

RegistryFiller& RegistryFiller::localize(std::string_view key, std::string_view contents) {
  // The record takes the text first and the key second, the reverse of this method's parameters.
  return asset(make(zone::ZoneAssetKind::Localize, zone::Localize{text(contents), text(key)}));
}

RegistryFiller& RegistryFiller::sound(std::string_view sound_name) {
  zone::Sound sound;
  sound.name = text(sound_name);
  return asset(make(zone::ZoneAssetKind::Sound, std::move(sound)));
}

RegistryFiller& RegistryFiller::menu(std::string_view menu_name) {
  zone::Menu menu;
  menu.window.name = text(menu_name);
  zone::MenuList list;
  list.name = text(menu_name);
  list.menus.push_back(std::make_shared<const zone::Menu>(std::move(menu)));
  return asset(make(zone::ZoneAssetKind::MenuList, std::move(list)));
}

RegistryFiller& RegistryFiller::string_table(std::string_view table_name, std::int32_t columns,
                                             const std::vector<std::optional<std::string>>& cells) {
  // At least 1, so the row count below never divides by zero. Rows are rounded up: 5 cells in 2
  // columns give (5 + 1) / 2 = 3 rows, and the sixth cell is filled with an empty string.
  const std::size_t width = static_cast<std::size_t>(std::max(columns, 1));
  const std::size_t rows = (cells.size() + width - 1) / width;
  auto array = std::make_shared<zone::TextArray>(rows * width);
  for (std::size_t i = 0; i < rows * width; ++i) {
    const std::optional<std::string> cell = i < cells.size() ? cells[i] : std::optional<std::string>("");
    // A cell without a string is recorded as null, which stays distinct from an empty string.
    if (!cell) {
      array->add_null();
      continue;
    }
    // Taken before the text is appended, so it is where the cell begins. The cells "ab" and "c"
    // start at 0 and 3, because each is followed by a zero byte that its recorded size leaves out.
    const auto position = static_cast<std::uint32_t>(array->run().size());
    array->run() += *cell;
    array->run() += '\0';
    array->add_inline(position, static_cast<std::uint32_t>(cell->size()));
  }
  zone::StringTable table;
  table.name = text(table_name);
  table.cells = std::move(array);
  table.column_count = columns;
  table.row_count = static_cast<std::int32_t>(rows);
  return asset(make(zone::ZoneAssetKind::StringTable, std::move(table)));
}

RegistryFiller& RegistryFiller::shock(std::string_view shock_name, std::string_view shock_text) {
  return raw_file("shock/" + std::string(shock_name) + ".shock", shock_text);
}

RegistryFiller& RegistryFiller::gametype(std::string_view gametype_name) {
  return raw_file("maps/mp/gametypes/" + std::string(gametype_name) + ".gsc", "main() {}");
}

RegistryFiller& RegistryFiller::clip_map(std::shared_ptr<const zone::Clipmap> map) {
  return asset(zone::ZoneAsset::make<zone::Clipmap>(zone::ZoneAssetKind::Clipmap, std::move(map)));
}

// Goes straight into the database and not through asset(). The key is lower-cased while the record
// keeps the spelling given, and a repeated name adds another entry rather than replacing the
// first.
RegistryFiller& RegistryFiller::material(std::string_view material_name) {
  zone::Material record;
  record.name = text(material_name);
  auto material = std::make_shared<const zone::Material>(std::move(record));
  registry_.db.table(zone::DbTable::Materials)[util::to_lower(material_name)].push_back({hand_off_.tag, material});
  return *this;
}

// The database and the hand-off share one record, so both lead to the same object.
RegistryFiller& RegistryFiller::effect(std::string_view effect_name) {
  zone::FxEffectDef effect;
  effect.name = text(effect_name);
  auto shared = std::make_shared<const zone::FxEffectDef>(std::move(effect));
  registry_.db.table(zone::DbTable::Effects)[util::to_lower(effect_name)].push_back({hand_off_.tag, shared});
  return asset(zone::ZoneAsset::make<zone::FxEffectDef>(zone::ZoneAssetKind::FxEffectDef, shared));
}

RegistryFiller& RegistryFiller::effect(std::shared_ptr<const zone::FxEffectDef> effect) {
  // The effect and its name must both be non-null. This line comes first because the next one
  // moves the pointer away.
  registry_.db.table(zone::DbTable::Effects)[util::to_lower(*effect->name)].push_back({hand_off_.tag, effect});
  return asset(zone::ZoneAsset::make<zone::FxEffectDef>(zone::ZoneAssetKind::FxEffectDef, std::move(effect)));
}

RegistryFiller& RegistryFiller::impact_table(std::vector<zone::ImpactFxEntry> rows) {
  auto table = std::make_shared<zone::ImpactFx>();
  table->name = text("default");
  table->table = std::make_shared<const std::vector<zone::ImpactFxEntry>>(std::move(rows));
  return asset(zone::ZoneAsset::make<zone::ImpactFx>(zone::ZoneAssetKind::ImpactFx,
                                                     std::shared_ptr<const zone::ImpactFx>(std::move(table))));
}

// Merges what the mod index holds at this moment, whatever tag this filler has, so fill the mod's
// records before calling it.
void RegistryFiller::finish_map(std::string_view map_name) {
  content::merge_assets(registry_.map, registry_.mod_zone);
  registry_.map_name = std::string(map_name);
}

void RegistryFiller::finish_mod() {
  content::merge_assets(registry_.common, registry_.mod_zone);
  // Without a map name no map has been finished, and the mod's entries reach the map index later,
  // through finish_map().
  if (registry_.map_name) content::merge_assets(registry_.map, registry_.mod_zone);
}

}  // namespace testkit

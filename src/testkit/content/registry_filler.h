// Fills a content registry from records built in memory, through the same hand-off a zone load uses, so
// tests of the code that reads the registry need no fastfile. Names the records hold as script-string
// indices come from the filler's own string list:
//
//   content::ContentRegistry registry = content::new_registry();
//   testkit::RegistryFiller common(registry, content::zone_tag::kCommon);
//   common.raw_file("maps/mp/x.gsc", "main() {}").model("body_mp_a", {"tag_origin", "tag_aim"});
//   testkit::RegistryFiller(registry, content::zone_tag::kMap).raw_file("x.cfg", "").finish_map("mp_x");
//
// A server fixture's content fake reads the registry through its `registry` pointer, so builtins find
// the models, materials, menus, weapons, tables, shocks, gametypes and sound aliases filled here.
//
// player_models.h fills a small player's body, head and animations for the player animation tests.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/zone/clipmap.h"
#include "assets/zone/load.h"
#include "assets/zone/weapon_def.h"
#include "assets/zone/xanim.h"
#include "assets/zone/xmodel.h"
#include "content/registry.h"
#include "content/zones.h"
#include "testkit/zone_writer.h"

namespace testkit {

// One bone of a model built in memory: its name, its parent (an earlier bone of the same model; bone 0 is
// the root), its rest position under the parent, and its hit class and hit box (in the bone's frame; no
// box while both corners are zero).
struct ModelBone {
  std::string name;
  std::uint8_t parent = 0;
  std::array<float, 3> offset{};
  std::uint8_t hit_class = 0;
  std::array<float, 3> box_min{};
  std::array<float, 3> box_max{};
};

// A note of an animation: its name and the fraction of the animation at which it falls.
struct AnimNote {
  std::string name;
  float time = 0;
};

// An animation built in memory: its parts hold their bones at rest; with `move`, its delta part carries the
// model's root that far, evenly from the first frame to the last. Its notes keep their order (two may share
// a name).
struct AnimSpec {
  std::string name{};
  std::uint16_t frames = 30;
  float frame_rate = 30;  // frames per second
  bool looping = false;
  std::vector<std::string> bones{};
  std::optional<std::array<float, 3>> move{};
  std::vector<AnimNote> notes{};
};

// The animation record the zone reader makes of a zone writer's record (the encoder's output); its delta
// part is not carried over.
assets::zone::XAnimParts anim_record(const ZoneWriter::XAnimParts& written);

class RegistryFiller {
 public:
  // Entries go to the index the tag chooses (16: the mod index, 8: the map index, else the common one).
  RegistryFiller(content::ContentRegistry& registry, content::ZoneTag tag);

  // The index of a script string of this filler, added on first use; 0 names nothing.
  std::uint16_t name(std::string_view text);
  const std::vector<assets::zone::SharedText>& strings() const { return hand_off_.script_strings; }

  // Any record, handed over as a zone load would hand it.
  RegistryFiller& asset(const assets::zone::ZoneAsset& asset);
  RegistryFiller& raw_file(std::string_view name, std::string_view text);
  RegistryFiller& model(std::string_view name, const std::vector<std::string>& bones);
  // A model of these bones, with hit boxes.
  RegistryFiller& model(std::string_view name, const std::vector<ModelBone>& bones);
  RegistryFiller& anim(assets::zone::XAnimParts anim);
  RegistryFiller& anim(const AnimSpec& spec);
  // An encoded animation (anim_encoder.h) whose bone names are this filler's script strings.
  RegistryFiller& anim(const ZoneWriter::XAnimParts& written);
  RegistryFiller& weapon(assets::zone::ZoneWeaponDef weapon);
  // A weapon with the tags it hides on its view model (at most 8) and its notetrack sounds, (notetrack name,
  // sound alias) pairs (at most 16), named by this filler's strings as a zone's weapon names them.
  RegistryFiller& weapon(assets::zone::ZoneWeaponDef weapon, const std::vector<std::string>& hide_tags,
                         const std::vector<std::pair<std::string, std::string>>& notetrack_sounds);
  RegistryFiller& localize(std::string_view key, std::string_view text);
  // A sound alias, as the zones' sound assets name them.
  RegistryFiller& sound(std::string_view name);
  // A menu list holding one menu of that name.
  RegistryFiller& menu(std::string_view name);
  // A string table of `columns` columns, its cells in row order (none: a cell naming no string); a
  // last row short of cells is completed with empty ones.
  RegistryFiller& string_table(std::string_view name, std::int32_t columns,
                               const std::vector<std::optional<std::string>>& cells);
  // The raw files of the level scripts' own lookups: "shock/<name>.shock" (with the shock file's text) and
  // "maps/mp/gametypes/<name>.gsc".
  RegistryFiller& shock(std::string_view name, std::string_view text = "");
  RegistryFiller& gametype(std::string_view name);
  RegistryFiller& clip_map(std::shared_ptr<const assets::zone::Clipmap> map);
  // Filed in the asset database under the filler's tag, as the reader files them.
  RegistryFiller& material(std::string_view name);
  RegistryFiller& effect(std::string_view name);
  // An effect with its contents (fx/testing/defs.h builds them), filed by its name.
  RegistryFiller& effect(std::shared_ptr<const assets::zone::FxEffectDef> effect);
  // The impact table of the filler's zones: rows of flesh and surface effects, as a zone's table holds them.
  RegistryFiller& impact_table(std::vector<assets::zone::ImpactFxEntry> rows);

  // As a successful map load ends: the mod index merged in, the map named.
  void finish_map(std::string_view map_name);
  // As a successful mod load ends: merged into the common index, and the map's when one is named.
  void finish_mod();

 private:
  content::ContentRegistry& registry_;
  content::HandOff hand_off_;
};

}  // namespace testkit

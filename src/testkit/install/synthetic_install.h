// A synthetic game install: the four base zones, a mod's mod.ff and maps, as real fastfiles, beside the
// main archive the search path needs. Each zone is a ZoneBuilder, a list of asset-list entries written by
// the zone writer's emitters in order, with the zone's script strings gathered as the entries name them.
// standard_install() is the install most tests start from; a test adds or replaces entries before writing:
//
//   testkit::SyntheticInstall install = testkit::standard_install();
//   install.zone("common_mp").raw_file("extra.cfg", "set a 1");
//   install.map("mp_alpha").unsupported(13);
//   testkit::InstallTree tree;
//   install.write(tree);
//
// Beside it: the smallest install a dedicated server starts from (minimal_server.h) and the main job's
// playable install (main_job.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/zone/clipmap.h"
#include "assets/zone/material.h"
#include "assets/zone/weapon_def.h"
#include "testkit/content/registry_filler.h"
#include "testkit/install_tree.h"
#include "testkit/weapon/weapon_zone.h"
#include "testkit/zone_writer.h"

namespace testkit {

// How one of our post materials draws (see post_techset).
struct PostLook {
  std::string_view code_sampler{};  // "feedbackSampler", "resolvedSceneSampler", ...; empty: vertex colour
  enum class Blend : std::uint8_t { Replace, Alpha, Add } blend = Blend::Replace;
};

class ZoneBuilder {
 public:
  using Emit = std::function<void(ZoneWriter&)>;

  // The script string's index, added on first use; index 0 is the null string, which names nothing.
  std::uint16_t name(std::string_view text);

  // Any entry: its type number and what writes it.
  ZoneBuilder& entry(std::uint32_t type, Emit emit);

  ZoneBuilder& raw_file(std::string name, std::string text);
  // The byte the zone keeps after the file is the text's last byte rather than a zero.
  ZoneBuilder& raw_file_unterminated(std::string name, std::string text);
  ZoneBuilder& string_table(std::string name, std::int32_t columns, std::int32_t rows, std::vector<std::string> cells);
  // A material drawn with `drawable_techset`.
  ZoneBuilder& material(std::string name);
  // A material drawn with `world_techset`, sampling its colour map (testkit::world_material).
  ZoneBuilder& world_material(std::string name, std::string_view colour_map = {});
  // A full-screen post material of our own under a post pass's name (`post_material_kinds`).
  ZoneBuilder& post_material(std::string name, PostLook look);
  // An image with a small pixel block.
  ZoneBuilder& image(std::string name);
  // A model whose bones are named in order (the first is the root) and stand at the given offsets.
  ZoneBuilder& model(std::string name, const std::vector<std::string>& bones);
  // The record `model(name, bones)` writes, for a weapon to hold inline (WeaponZoneRefs).
  ZoneWriter::XModel model_record(std::string name, const std::vector<std::string>& bones);
  ZoneBuilder& model(ZoneWriter::XModel model);
  // A model of these bones with their hit classes and boxes, as RegistryFiller::model makes it in memory.
  // Given a colour map (textures.h), the model draws too: one surface, a box rigid on each boxed bone where
  // its hit box is, under a world material of the model's name sampling that image.
  ZoneBuilder& model_with_boxes(std::string name, const std::vector<ModelBone>& bones, std::string_view colour_map = {});
  ZoneBuilder& anim(ZoneWriter::XAnimParts anim);
  ZoneBuilder& weapon(assets::zone::ZoneWeaponDef weapon);
  // With model and material words as `refs` describes them (weapon_zone.h).
  ZoneBuilder& weapon(assets::zone::ZoneWeaponDef weapon, WeaponZoneRefs refs);
  // As above, with its eight-entry name list and its key/value pairs named in this zone's strings.
  ZoneBuilder& weapon(assets::zone::ZoneWeaponDef weapon, const std::vector<std::string>& names,
                      const std::vector<std::pair<std::string, std::string>>& pairs);
  ZoneBuilder& localize(std::string key, std::string text);
  ZoneBuilder& sound(std::string name);
  // An alias list as given (testkit/sound_aliases.h builds them).
  ZoneBuilder& sound(ZoneWriter::Sound list);
  ZoneBuilder& menu_list(std::string name, const std::vector<std::string>& menus);
  ZoneBuilder& clip_map(assets::zone::Clipmap map);
  ZoneBuilder& effect(std::string name);
  ZoneBuilder& impact_fx(std::string name);
  ZoneBuilder& snd_driver_globals();
  // An entry of a type no reader handles (its header word only).
  ZoneBuilder& unsupported(std::uint32_t type);

  // An animation whose root moves in a straight line from `from` to `to` over its frames, with keys at
  // every `step` frames (the last key at the last frame), and these notes (name, time).
  ZoneWriter::XAnimParts moving_anim(std::string anim_name, std::uint16_t frames, ZoneWriter::Vec3 from,
                                     ZoneWriter::Vec3 to, std::uint16_t step = 1,
                                     const std::vector<std::pair<std::string, float>>& notes = {},
                                     bool looping = false);

  std::size_t size() const { return entries_.size(); }
  // The entries of one type alone, with this zone's script strings: a zone's effects, say. Entries that name
  // others by their slot (zw.entry_slot) would then name the wrong ones; the kinds that don't carry whole.
  ZoneBuilder only(std::uint32_t type) const;
  std::vector<std::uint8_t> body() const;
  std::vector<std::uint8_t> fastfile() const;

 private:
  std::vector<std::optional<std::string>> strings_{std::nullopt};
  std::vector<std::pair<std::uint32_t, Emit>> entries_;
};

// One file of an install: its path under the install's folder and its bytes.
struct InstallFile {
  std::string path;
  std::vector<std::uint8_t> bytes;
};

struct SyntheticInstall {
  std::string language = "english";
  // zone/<language>/<name>.ff: the base zones and stock maps.
  std::map<std::string, ZoneBuilder, std::less<>> zones;
  // mods/<mod_folder>/mod.ff, when a mod folder is named.
  std::optional<std::string> mod_folder;
  ZoneBuilder mod;
  // usermaps/<map>/<map>.ff
  std::map<std::string, ZoneBuilder, std::less<>> usermaps;
  // Loose entries of main/zq_00.zqd.
  std::vector<ArchiveFile> main_files{{"default_mp.cfg", "// synthetic\n"}};
  // Files outside the archives and zones, under the install's folder (a stock profile's, say).
  std::vector<InstallFile> loose_files;

  ZoneBuilder& zone(std::string_view name);
  // A stock map's zone (zone/<language>), or a user map's when it is one.
  ZoneBuilder& map(std::string_view name);

  // Every file of the install, in a fixed order, the same bytes on every run.
  std::vector<InstallFile> files() const;
  // Writes everything into the tree (or the folder); returns the fs_game of the mod ("mods/<folder>"),
  // empty for none.
  std::string write(const InstallTree& tree) const;
  std::string write(const std::filesystem::path& root) const;
};

// The standard install, mod folder "orvikmod":
//   code_post_gfx_mp  materials "$default" and "white", effects, an impact table, a sound, a SndDriverGlobals
//                     entry, raw file "shared.cfg" ("code_post_gfx_mp")
//   localized_code_post_gfx_mp  localized "MENU_PLAY", "shared.cfg" ("localized_code_post_gfx_mp")
//   common_mp         raw files ("shared.cfg" "common_mp", "editor/keys.txt", one kept without its zero),
//                     a string table, models (one with "tag_aim"), the mantle and player animations with
//                     deltas and notes, weapons "rifle_mp" and "pistol_mp", sounds, menus, localized texts
//   localized_common_mp  localized "MP_RIFLE"
//   mod.ff            "rifle_mp" again (clip 5), raw file "mod.cfg"
//   mp_alpha (stock)  a clip map, "shared.cfg" ("mp_alpha"), "maps/mp/mp_alpha.gsc", model "alpha_prop"
//   mp_bravo (user)   a clip map, "maps/mp/mp_bravo.gsc"
//   broken_sp         a raw file, then a GameWorldSp entry (unsupported)
// A technique set whose slots 1, 2, 4 and 7 (depth, shadow, unlit and lit draws) hold one technique: a
// vertex shader passing position and colour through, a pixel shader writing the colour, a declaration
// routing both; shader-model-3 programs assembled here.
ZoneWriter::TechniqueSet drawable_techset(std::string name);
// One of the install's drawn materials ("$default", "white", the maps'): `drawable_techset("unlit_" + name)`.
ZoneWriter::Material drawable_material(std::string name);
// A world-space glow added over what the scene drew (a laser sight's beam and its light where it strikes):
// the vertex colour in every draw of the main view, added with no depth test, sorted after the scene's own
// surfaces; no depth or shadow draw.
inline constexpr std::uint8_t kAddedSortKey = 48;
ZoneWriter::Material added_material(std::string name);
// A technique set of world-space draws for a map's surfaces and models: depth (float z and both shadow
// kinds, slots 1 to 3); lit by the sun's direction in every lit and unlit slot of the main view (4, 5, 7 to
// 12), halved in the sun's or a spot's shadow (the depth-map compare) in the shadowed slots 9 and 11; a light's share,
// falling off to its radius (21 to 23); a shadow cookie's caster and receiver (30, 31).
ZoneWriter::TechniqueSet world_techset(std::string name);
// A map's drawn material: `world_techset("world_" + name)` with the state of each kind of draw, sampling
// the image `colour_map` (textures.h; empty: the one world_colour_map picks for the name) as its colour map
// under kColourMapHash; drawn alpha-tested (at half alpha) when the image is a card, so its cut-outs show
// what stands behind it.
ZoneWriter::Material world_material(std::string name, std::string_view colour_map = {});
// A world material whose post-scene technique (slot kPostSceneSlot) is a distortion's: flagged so, it draws
// in the post-scene pass, reading the scene resolved before it ("resolvedPostSunSampler") where it stands.
inline constexpr std::size_t kPostSceneSlot = 5;
ZoneWriter::Material distortion_material(std::string name);
// The name hash under which world materials hold their colour map and the lit techniques sample it.
inline constexpr std::uint32_t kColourMapHash = 0xA0C0104Du;
// A material in the zone writer's form as a loaded zone gives it: written into a zone of its own and read
// back through the zone readers. Throws when the readers refuse it.
std::shared_ptr<const assets::zone::Material> read_material(const ZoneWriter::Material& material);
// Every material of the install's fastfiles, read back through the zone readers, in the files' order; a
// zone the readers refuse gives none, as the engine does not load it.
std::vector<std::shared_ptr<const assets::zone::Material>> install_materials(const SyntheticInstall& install);
// What one of our post materials draws, in its unlit slot (4), back faces kept and no depth: the code
// texture it names sampled at the quad's texture coordinate and tinted by its vertex colour, or the vertex
// colour alone; written over the target, blended by the vertex alpha, or added to it.
ZoneWriter::TechniqueSet post_techset(std::string name, std::string_view code_sampler);
// The post chain's passes by name with a stand-in of what each does: copies where the game's would filter or
// grade, so that a frame through the chain keeps its picture.
void add_post_materials(ZoneBuilder& code_post);

SyntheticInstall standard_install();
// The mantle animations of the common zone: each of the eleven climbs rises its height while it moves 16
// units forward, keyed every 5 of its 20 frames; the movement code samples its climbs from them.
void mantle_animations(ZoneBuilder& zone);

inline constexpr std::string_view kStandardMod = "mods/orvikmod";

}  // namespace testkit

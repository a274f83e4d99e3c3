#include "testkit/install/main_job.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <variant>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "assets/vfs/search_path.h"
#include "assets/zone/clipmap.h"
#include "assets/zone/effect.h"
#include "assets/zone/gfx_world.h"
#include "assets/zone/load.h"
#include "assets/zone/material.h"
#include "assets/zone/rawfile.h"
#include "assets/zone/sound.h"
#include "assets/zone/xmodel.h"
#include "assets/zone/stringtable.h"
#include "assets/zone/weapon_def.h"
#include "assets/zone/weapon_reticle.h"
#include "assets/zone/world.h"
#include "assets/zone/xanim.h"
#include "assets/zone/xmodel.h"
#include "content/entity_string.h"
#include "install/locate.h"
#include "nav/graph.h"
#include "platform/env.h"
#include "sim/weapon/info.h"
#include "testkit/content/player_models.h"
#include "testkit/gfxworld/brush_world.h"
#include "testkit/install/game_scripts.h"
#include "testkit/install/map_effects.h"
#include "testkit/install/maps.h"
#include "testkit/install/showcase_content.h"
#include "testkit/install/weapons_content.h"
#include "testkit/pm/move_harness.h"
#include "testkit/pm/weapon_driver.h"
#include "testkit/install_tree.h"
#include "testkit/temp_dir.h"

namespace testkit {
namespace {

class Everything final : public assets::zone::AssetFilter {
 public:
  bool wants(assets::zone::AssetType) const override { return true; }
  bool keep_data() const override { return true; }
  bool wants_nested(assets::zone::AssetType) const override { return true; }
};

std::vector<assets::zone::ZoneAsset> read_zone(const std::filesystem::path& file) {
  std::vector<assets::zone::ZoneAsset> assets;
  auto loaded = assets::zone::open_fastfile(file);
  EXPECT_TRUE(loaded.has_value()) << file << ": " << loaded.error().text();
  if (!loaded) return assets;
  const auto summary =
      assets::zone::decode_assets(std::move(*loaded), Everything(), [&](assets::zone::ZoneAsset a) { assets.push_back(std::move(a)); });
  EXPECT_TRUE(summary.has_value()) << file << ": " << summary.error().text();
  return assets;
}

// The models of a written install's main zone, by name.
std::map<std::string, std::shared_ptr<const assets::zone::XModel>> main_zone_models() {
  TempDir dir;
  synthetic_install(dir.path());
  std::map<std::string, std::shared_ptr<const assets::zone::XModel>> models;
  for (const auto& asset : read_zone(dir / "zone/english/common_mp.ff")) {
    if (const auto model = asset.get<assets::zone::XModel>()) models[*model->name] = model;
  }
  return models;
}

TEST(MainJobInstall, TwoRunsWriteTheSameBytes) {
  TempDir first, second;
  synthetic_install(first / "install");
  synthetic_install(second / "install");
  const auto files = main_job_install().files();
  ASSERT_FALSE(files.empty());
  for (const InstallFile& file : files) {
    SCOPED_TRACE(file.path);
    const auto a = read_file(first / ("install/" + file.path));
    EXPECT_EQ(a, read_file(second / ("install/" + file.path)));
    EXPECT_EQ(a, file.bytes);
  }
  EXPECT_EQ(synthetic_install_stamp(), synthetic_install_stamp());
}

TEST(MainJobInstall, IsFoundAndItsConfigsAreInTheMainArchive) {
  TempDir dir;
  synthetic_install(dir.path());
  const platform::FakeEnvironment env;
  ::install::InstallHost host;
  host.env = &env;
  const auto lookup = ::install::find_install({.arg_path = dir.path()}, host);
  ASSERT_TRUE(lookup.found.has_value());
  EXPECT_EQ(lookup.found->path, dir.path());
  auto vfs = assets::vfs::open(dir.path(), assets::vfs::read_language(dir.path()), "", "");
  ASSERT_TRUE(vfs.has_value());
  const auto config = assets::vfs::read_file(*vfs, "default_mp.cfg");
  ASSERT_TRUE(config.has_value());
  ASSERT_TRUE(config->has_value());
  const std::string text((*config)->begin(), (*config)->end());
  EXPECT_NE(text.find("set sv_mapRotation \"gametype war map mp_ruins gametype war map mp_tiny\""), std::string::npos) << text;
  EXPECT_NE(text.find("set g_gametype war"), std::string::npos) << text;
  const auto language = assets::vfs::read_file(*vfs, "language.cfg");
  EXPECT_TRUE(language.has_value() && language->has_value());
}

// The team bodies and heads draw: one surface of a box on each boxed bone, under a material of the model's
// name sampling its colour map, so players show as their limbs.
TEST(MainJobInstall, TeamBodiesAndHeadsHaveDrawnSurfaces) {
  auto models = main_zone_models();
  struct Case {
    std::string_view model, colour_map;
    std::vector<ModelBone> bones;
  };
  std::vector<Case> cases = {{kAlliedBody, kBodyColourMap, armed_body_bones()},
                             {kAxisBody, kBodyColourMap, armed_body_bones()},
                             {kAlliedHead, kHeadColourMap, player_head_bones()},
                             {kAxisHead, kHeadColourMap, player_head_bones()}};
  for (const std::string_view head : kClassHeads) cases.push_back({head, kHeadColourMap, player_head_bones()});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model));
    ASSERT_TRUE(models.contains(std::string(c.model)));
    const assets::zone::XModel& model = *models[std::string(c.model)];
    // A body holds guns at the right hand and grenades at the in-hand tag.
    if (c.colour_map == kBodyColourMap) {
      for (const std::string_view tag : {kWeaponTagRight, kInhandTag}) {
        EXPECT_TRUE(std::ranges::any_of(c.bones, [&](const ModelBone& bone) { return bone.name == tag; })) << tag;
      }
      EXPECT_EQ(static_cast<std::size_t>(model.num_bones), c.bones.size());
    }
    ASSERT_EQ(model.surfs->size(), 1u);
    ASSERT_EQ(model.materials->size(), 1u);
    EXPECT_EQ(model.lod_info[0].surf_count, 1);
    const assets::zone::Material& material = *(*model.materials)[0];
    EXPECT_EQ(*material.name, c.model);
    ASSERT_EQ(material.textures->size(), 1u);
    ASSERT_NE((*material.textures)[0].image(), nullptr);
    EXPECT_EQ(*(*material.textures)[0].image()->name, c.colour_map);
    std::set<std::size_t> boxed, drawn;
    for (std::size_t i = 0; i < c.bones.size(); ++i) {
      if (c.bones[i].box_min != c.bones[i].box_max) boxed.insert(i);
    }
    const assets::zone::Surface& surface = (*model.surfs)[0];
    for (const auto& run : *surface.vert_list) {
      drawn.insert(run.bone_offset / 64u);
      EXPECT_EQ(run.vert_count, 24);
      EXPECT_EQ(run.tri_count, 12);
    }
    EXPECT_EQ(drawn, boxed);
    EXPECT_EQ(surface.vert_count, 24 * boxed.size());
  }
}

// Every head of the main zone melds onto a team body (its root is one of each body's bones, the names being
// indices into the zone's one table of names), and the classes' heads make nine; the heads a team's default
// model takes stay the riflemen's, the first of their faction.
TEST(MainJobInstall, EveryHeadRootsOnATeamBody) {
  auto models = main_zone_models();
  std::vector<std::string> heads;
  for (const auto& [name, model] : models) {
    if (name.starts_with("head_mp_")) heads.push_back(name);
  }
  EXPECT_EQ(heads.size(), 9u);
  for (const std::string_view body : {kAlliedBody, kAxisBody}) {
    ASSERT_TRUE(models.contains(std::string(body))) << body;
    const auto& bones = *models[std::string(body)]->bone_names;
    for (const std::string& head : heads) {
      SCOPED_TRACE(head + " on " + std::string(body));
      const auto& head_bones = *models[head]->bone_names;
      ASSERT_FALSE(head_bones.empty());
      EXPECT_NE(std::ranges::find(bones, head_bones[0]), bones.end());
    }
  }
  // The names sort as the client takes them: the first head naming a faction is its team's.
  const auto first_of = [&](std::string_view faction) {
    const auto it = std::ranges::find_if(heads, [&](const std::string& head) { return head.find(faction) != std::string::npos; });
    return it == heads.end() ? std::string() : *it;
  };
  EXPECT_EQ(first_of("usmc"), kAlliedHead);
  EXPECT_EQ(first_of("arab"), kAxisHead);
}

// A called-in helicopter is drawn from its model posed with the rotor loop; without the loop in the zone the
// client draws it unposed and warns.
TEST(MainJobInstall, TheHelicopterHasItsModelAndRotorLoop) {
  TempDir dir;
  synthetic_install(dir.path());
  std::shared_ptr<const assets::zone::XModel> heli;
  std::shared_ptr<const assets::zone::XAnimParts> rotors;
  for (const auto& asset : read_zone(dir / "zone/english/common_mp.ff")) {
    if (const auto model = asset.get<assets::zone::XModel>(); model && *model->name == "vehicle_test_heli") heli = model;
    if (const auto anim = asset.get<assets::zone::XAnimParts>(); anim && anim->name && *anim->name == "bh_rotors") rotors = anim;
  }
  ASSERT_TRUE(heli);
  ASSERT_TRUE(heli->bone_names && !heli->bone_names->empty());
  ASSERT_TRUE(rotors);
  EXPECT_TRUE(rotors->looping);
  EXPECT_GT(rotors->num_frames, 0);
}

// The tank muzzle's heat draws only in the post-scene pass, with a distortion technique there reading the
// resolved scene; the unseen effect's model element names no model, so it is simulated and never drawn.
TEST(MainJobInstall, DistortionAndSimulationOnlyEffects) {
  TempDir dir;
  synthetic_install(dir.path());
  std::map<std::string, std::shared_ptr<const assets::zone::FxEffectDef>> effects;
  for (const auto& asset : read_zone(dir / "zone/english/common_mp.ff")) {
    if (const auto effect = asset.get<assets::zone::FxEffectDef>()) effects[*effect->name] = effect;
  }
  ASSERT_TRUE(effects.contains(std::string(kDistortionEffect)));
  const auto& heat = *effects[std::string(kDistortionEffect)];
  ASSERT_EQ(heat.elems->size(), 1u);
  const auto* sprites = std::get_if<assets::zone::FxMaterials>(&(*heat.elems)[0].visuals);
  ASSERT_TRUE(sprites != nullptr && sprites->list->size() == 1 && (*sprites->list)[0]);
  const auto& techniques = (*sprites->list)[0]->technique_set->techniques;
  for (std::size_t slot = 0; slot < techniques.size(); ++slot) {
    SCOPED_TRACE(slot);
    const bool distorts = techniques[slot] && (techniques[slot]->flags & 0x1) != 0;
    EXPECT_EQ(distorts, slot == kPostSceneSlot);
  }

  ASSERT_TRUE(effects.contains(std::string(kSimulationOnlyEffect)));
  const auto& unseen = *effects[std::string(kSimulationOnlyEffect)];
  ASSERT_EQ(unseen.elems->size(), 1u);
  const auto* models = std::get_if<assets::zone::FxModels>(&(*unseen.elems)[0].visuals);
  ASSERT_NE(models, nullptr);
  EXPECT_TRUE(models->list->empty());
}

TEST(MainJobInstall, ZonesReadBack) {
  TempDir dir;
  synthetic_install(dir.path());

  std::map<std::string, std::string> raw_files;
  std::map<std::string, std::shared_ptr<const assets::zone::ZoneWeaponDef>> weapons;
  std::map<std::string, std::shared_ptr<const assets::zone::StringTable>> tables;
  for (const auto& asset : read_zone(dir / "zone/english/common_mp.ff")) {
    if (const auto raw = asset.get<assets::zone::RawFile>()) {
      raw_files[*raw->name] = std::string(raw->data.begin(), raw->data.end());
    } else if (const auto weapon = asset.get<assets::zone::ZoneWeaponDef>()) {
      weapons[weapon->refs.name ? *weapon->refs.name : ""] = weapon;
    } else if (const auto table = asset.get<assets::zone::StringTable>()) {
      tables[table->name ? std::string(*table->name) : ""] = table;
    }
  }
  std::set<std::string> weapon_names;
  for (const auto& [name, weapon] : weapons) weapon_names.insert(name);
  EXPECT_EQ(weapon_names, (std::set<std::string>{"rifle_mp", "pistol_mp", "frag_grenade_mp", "frag_grenade_short_mp",
                                                 "defaultweapon_mp", "p90_mp", "beretta_mp", "flash_grenade_mp",
                                                 "ak47_mp", "mp5_mp", "radar_mp", "airstrike_mp", "helicopter_mp", "heli_gun_mp",
                                                 "rpg_mp", "c4_mp", "gl_m16_mp", "smoke_grenade_mp", "concussion_grenade_mp",
                                                 "mp5_silencer_mp", std::string(kShowcaseWeapon)}));
  // The showcase weapon carries its gun and hands whole, with their bones, not as stand-ins of their names.
  ASSERT_TRUE(weapons.contains(std::string(kShowcaseWeapon)));
  const auto& showcase = weapons[std::string(kShowcaseWeapon)]->refs;
  ASSERT_TRUE(showcase.view_models[0] && showcase.hand_model);
  EXPECT_EQ(*showcase.view_models[0]->name, kShowcaseGun);
  EXPECT_EQ(showcase.view_models[0]->num_bones, 3);
  EXPECT_EQ(showcase.hand_model->num_bones, 3);
  // Every bullet gun hits with a row of the impact table, so that its bullets leave marks and draw blood.
  for (const auto& [name, weapon] : weapons) {
    SCOPED_TRACE(name);
    if (weapon->numbers.weapon_type == weapon_raw::kBullet) EXPECT_EQ(weapon->numbers.impact_type, kBulletImpactRow);
  }
  // The sub-machine guns (the class the autoplaying client picks first) kick the view hard enough to outlast
  // a frame: the client's spring returns a kick of under 20 degrees a second within 10 ms.
  for (const std::string_view name : {std::string_view("mp5_mp"), std::string_view("mp5_silencer_mp")}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(weapons.contains(std::string(name)));
    const auto& kick = assets::zone::weapon_roles::view_kick_ranges(weapons[std::string(name)]->numbers);
    for (const std::size_t pitch_min : {8u, 12u}) EXPECT_GE(kick[pitch_min], 20) << pitch_min;
    // Only the silenced one keeps its shots off the enemy's compass.
    EXPECT_EQ(assets::zone::weapon_roles::no_fire_mark(weapons[std::string(name)]->numbers) != 0,
              name == "mp5_silencer_mp");
  }
  // The smoke grenade keeps rounds in its ammunition slot past the one in hand: a spawned player's smokes
  // count there.
  ASSERT_TRUE(weapons.contains("smoke_grenade_mp"));
  const auto& smoke = weapons["smoke_grenade_mp"]->numbers;
  EXPECT_EQ(smoke.clip_only, 0u);
  EXPECT_GT(smoke.start_ammo, smoke.clip_size);
  // It bursts into the standing cloud the server keeps for its 61 s.
  EXPECT_EQ(smoke.proj_explosion, kSmokeBurst);
  EXPECT_NE(assets::zone::weapon_roles::smoke_switch(smoke), 0u);
  // The C4 stays in hand once planted (an item, no off-hand), does not cook, and waits for the attack button.
  ASSERT_TRUE(weapons.contains("c4_mp"));
  {
    namespace roles = assets::zone::weapon_roles;
    const auto& c4 = weapons["c4_mp"]->numbers;
    EXPECT_EQ(c4.inventory_type, weapon_raw::kItemInventory);
    EXPECT_EQ(c4.offhand_class, weapon_raw::kNoOffhand);
    EXPECT_NE(roles::remote_detonate(c4), 0u);
    EXPECT_EQ(roles::cookable(c4), 0u);
    // It lies where it comes to rest (a grenade without a timed detonation goes off there) for a minute.
    EXPECT_NE(c4.timed_detonation, 0u);
    EXPECT_GE(roles::state_time(c4, roles::StateTime::Fuse), 60'000);
  }
  // The concussion grenade hurts within its reach, so its victim is shocked, and never kills at its centre.
  ASSERT_TRUE(weapons.contains("concussion_grenade_mp"));
  {
    namespace roles = assets::zone::weapon_roles;
    const auto& concussion = weapons["concussion_grenade_mp"]->numbers;
    EXPECT_GT(roles::explosion_radius(concussion), 0u);
    EXPECT_GT(roles::explosion_inner_damage(concussion), 0u);
    EXPECT_LT(roles::explosion_inner_damage(concussion), 100u);
    EXPECT_GE(roles::explosion_cone_angle(concussion), 180.0f) << "a blast all round it";
    EXPECT_TRUE(raw_files.contains("shock/concussion_grenade_mp.shock"));
  }
  // A shell shock or channel-volume command that names a shock the install lacks reads the default one; each
  // of its lines is a shock key and a quoted value (a line of one piece would be dropped unread).
  ASSERT_TRUE(raw_files.contains("shock/default.shock"));
  {
    std::istringstream lines(raw_files["shock/default.shock"]);
    std::size_t keys = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.empty() || line == std::string(1, '\0')) continue;
      SCOPED_TRACE(line);
      const auto blank = line.find(' ');
      ASSERT_NE(blank, std::string::npos);
      EXPECT_TRUE(line.starts_with("bg_shock_"));
      EXPECT_TRUE(line.substr(blank + 1).starts_with('"') && line.ends_with('"'));
      ++keys;
    }
    EXPECT_GT(keys, 0u);
  }
  // The grenade a dying player drops goes off sooner than a thrown one.
  const auto fuse = [&](const std::string& name) -> std::int64_t {
    namespace roles = assets::zone::weapon_roles;
    return weapons.contains(name) ? roles::state_time(weapons[name]->numbers, roles::StateTime::Fuse) : 0;
  };
  EXPECT_GT(fuse("frag_grenade_short_mp"), 0);
  EXPECT_LT(fuse("frag_grenade_short_mp"), fuse("frag_grenade_mp"));
  // A thrown frag lies and goes off as its fuse runs out, not where it first comes to rest.
  ASSERT_TRUE(weapons.contains("frag_grenade_mp"));
  EXPECT_NE(weapons["frag_grenade_mp"]->numbers.timed_detonation, 0u);
  for (const GameScript& script : game_scripts()) {
    SCOPED_TRACE(script.path);
    ASSERT_TRUE(raw_files.contains(std::string(script.path)));
    EXPECT_EQ(raw_files[std::string(script.path)].substr(0, script.text.size()), script.text);
  }
  EXPECT_TRUE(raw_files.contains("editor/keys.txt"));
  EXPECT_TRUE(raw_files.contains("info/bullet_penetration_mp"));
  ASSERT_TRUE(tables.contains("mp/test_classes.csv"));
  EXPECT_EQ(tables["mp/test_classes.csv"]->column_count, 6);
  EXPECT_EQ(tables["mp/test_classes.csv"]->row_count, 6) << "a header and the five stock classes";
  // The class a player picks to cook a grenade holds it for the frag's whole fuse; only the sniper carries the
  // short one a dying player drops.
  {
    const assets::zone::StringTable& classes = *tables["mp/test_classes.csv"];
    std::map<std::string, std::string> grenade_of;
    for (std::int64_t row = 1; row < classes.row_count; ++row) {
      grenade_of[std::string(assets::zone::string_table_cell(classes, row, 0).value_or(""))] =
          std::string(assets::zone::string_table_cell(classes, row, 3).value_or(""));
    }
    EXPECT_EQ(grenade_of["CLASS_SPECOPS"], "frag_grenade_mp");
    EXPECT_EQ(grenade_of["CLASS_SNIPER"], "frag_grenade_short_mp");
    EXPECT_GE(fuse(grenade_of["CLASS_SPECOPS"]), 3'500);
  }
  ASSERT_TRUE(tables.contains("mp/statstable.csv"));
  EXPECT_EQ(tables["mp/statstable.csv"]->column_count, 7);

  std::shared_ptr<const assets::zone::Clipmap> map;
  std::set<assets::zone::ZoneAssetKind> kinds;
  for (const auto& asset : read_zone(dir / "zone/english/mp_tiny.ff")) {
    kinds.insert(asset.kind);
    if (auto clip = asset.get<assets::zone::Clipmap>()) map = clip;
  }
  EXPECT_EQ(kinds, (std::set<assets::zone::ZoneAssetKind>{
                       assets::zone::ZoneAssetKind::Material, assets::zone::ZoneAssetKind::Clipmap,
                       assets::zone::ZoneAssetKind::ComWorld, assets::zone::ZoneAssetKind::GameWorldMp,
                       assets::zone::ZoneAssetKind::GfxWorld, assets::zone::ZoneAssetKind::LightDef,
                       assets::zone::ZoneAssetKind::RawFile}));
  ASSERT_NE(map, nullptr);
  ASSERT_NE(map->map_ents, nullptr);
  const std::string entities(map->map_ents->entity_string.begin(), map->map_ents->entity_string.end());
  EXPECT_EQ(entities, tiny_map_entities() + '\0');
}

namespace tiny {

float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float length(const Vec3& a) { return std::sqrt(dot(a, a)); }

struct Bound {
  Vec3 normal;
  float dist;
};

// A brush's planes read back from the clip map: its box, then its cut sides.
std::vector<Bound> bounds_of(const assets::zone::Clipmap& map, const assets::zone::ClipBrush& brush) {
  std::vector<Bound> bounds;
  for (std::size_t axis = 0; axis < 3; ++axis) {
    Vec3 n{};
    n[axis] = 1;
    bounds.push_back({n, brush.maxs[axis]});
    n[axis] = -1;
    bounds.push_back({n, -brush.mins[axis]});
  }
  for (std::uint32_t s = 0; brush.sides && s < brush.side_count; ++s) {
    const auto& plane = (*map.planes)[*(*map.brush_sides)[*brush.sides + s].plane];
    bounds.push_back({plane.normal, plane.dist});
  }
  return bounds;
}

bool inside(const std::vector<Bound>& bounds, const Vec3& p) {
  for (const Bound& b : bounds) {
    if (dot(b.normal, p) - b.dist > 0.05f) return false;
  }
  return true;
}

// p on the triangle: its area splits into the three the point makes with the edges.
bool on_triangle(const std::array<Vec3, 3>& t, const Vec3& p) {
  const float whole = length(triangle_front(t));
  float parts = 0;
  for (std::size_t k = 0; k < 3; ++k) parts += length(triangle_front({p, t[k], t[(k + 1) % 3]}));
  return whole > 0 && std::abs(parts - whole) <= 1e-3f * whole;
}

}  // namespace tiny

// The render world draws the clip map's brushes: the middle of every face a brush shows (its box centre
// pushed onto each of its planes, where that point stays on the brush) lies on a triangle facing out along
// that plane, and every triangle's corners lie on a brush's face. Its lights are the com world's.
TEST(MainJobInstall, TheRenderWorldDrawsTheClipMapsBrushes) {
  TempDir dir;
  synthetic_install(dir.path());
  std::shared_ptr<const assets::zone::Clipmap> map;
  std::shared_ptr<const assets::zone::ComWorld> com;
  std::shared_ptr<const assets::zone::GfxWorld> gfx;
  for (const auto& asset : read_zone(dir / "zone/english/mp_tiny.ff")) {
    if (auto clip = asset.get<assets::zone::Clipmap>()) map = clip;
    if (auto world = asset.get<assets::zone::ComWorld>()) com = world;
    if (auto world = asset.get<assets::zone::GfxWorld>()) gfx = world;
  }
  ASSERT_TRUE(map && com && gfx);
  const assets::zone::GfxWorld& g = *gfx;
  ASSERT_TRUE(g.name && com->name && g.base_name);
  EXPECT_EQ(*g.name, *com->name);
  EXPECT_EQ(*g.base_name, kTinyMap);

  std::set<std::string> clip_materials;
  for (const auto& m : *map->materials) clip_materials.insert(m.name);
  const auto& surfaces = g.static_vis.draw_surfaces;
  ASSERT_FALSE(surfaces.empty());
  ASSERT_EQ(g.vertices.size(), std::size_t{g.vertex_count} * kWorldVertexSize);
  std::vector<std::pair<std::array<Vec3, 3>, Vec3>> triangles;  // corners, front
  for (const auto& s : surfaces) {
    ASSERT_LE(s.base_index + 3u * s.tri_count, g.indices.size());
    for (std::uint32_t i = 0; i < 3u * s.tri_count; ++i) {
      ASSERT_LT(s.base_vertex + g.indices[s.base_index + i], g.vertex_count);
    }
    ASSERT_NE(s.material, nullptr);
    ASSERT_NE(s.material->name, nullptr);
    EXPECT_TRUE(clip_materials.contains(*s.material->name)) << *s.material->name;
    EXPECT_EQ(s.primary_light_index, kTinyLampLight);
    for (std::size_t t = 0; t < s.tri_count; ++t) {
      const auto corners = world_triangle(g.vertices, g.indices, s.base_vertex, s.base_index, t);
      triangles.emplace_back(corners, triangle_front(corners));
    }
  }

  Vec3 mins = map->brushes->front().mins, maxs = map->brushes->front().maxs;
  for (std::size_t b = 0; b < map->brushes->size(); ++b) {
    const auto& brush = (*map->brushes)[b];
    for (std::size_t k = 0; k < 3; ++k) {
      mins[k] = std::min(mins[k], brush.mins[k]);
      maxs[k] = std::max(maxs[k], brush.maxs[k]);
    }
    const auto bounds = tiny::bounds_of(*map, brush);
    Vec3 centre;
    for (std::size_t k = 0; k < 3; ++k) centre[k] = (brush.mins[k] + brush.maxs[k]) / 2;
    std::size_t faces_shown = 0;
    for (std::size_t f = 0; f < bounds.size(); ++f) {
      const tiny::Bound& face = bounds[f];
      const float out = tiny::dot(face.normal, centre) - face.dist;
      Vec3 middle;
      for (std::size_t k = 0; k < 3; ++k) middle[k] = centre[k] - face.normal[k] * out;
      if (!tiny::inside(bounds, middle)) continue;  // cut away
      ++faces_shown;
      const bool drawn = std::ranges::any_of(triangles, [&](const auto& t) {
        return tiny::dot(t.second, face.normal) > 0.999f * tiny::length(t.second) && tiny::on_triangle(t.first, middle);
      });
      EXPECT_TRUE(drawn) << "brush " << b << " face " << f;
    }
    // A box shows six; the ramp its floor, back, sides and slope.
    EXPECT_GE(faces_shown, 5u) << "brush " << b;
  }
  for (const auto& [corners, front] : triangles) {
    for (const Vec3& p : corners) {
      const bool on_a_face = std::ranges::any_of(*map->brushes, [&](const auto& brush) {
        const auto bounds = tiny::bounds_of(*map, brush);
        return tiny::inside(bounds, p) && std::ranges::any_of(bounds, [&](const tiny::Bound& b) {
                 return std::abs(tiny::dot(b.normal, p) - b.dist) < 0.05f;
               });
      });
      EXPECT_TRUE(on_a_face) << p[0] << " " << p[1] << " " << p[2];
    }
  }
  EXPECT_EQ(g.mins, mins);
  EXPECT_EQ(g.maxs, maxs);

  // Two cells, the halves of the room, whose box trees between them list every surface: those reaching
  // into a half in its cell's leaf, a static model in its own leaf.
  ASSERT_EQ(g.cells.size(), 2u);
  std::set<std::uint16_t> listed;
  for (std::size_t c = 0; c < 2; ++c) {
    const auto& nodes = g.cells[c].aabb_nodes;
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].child_count, 2);
    const auto& leaf = nodes[1];
    ASSERT_LE(leaf.first_surface + leaf.surface_count, g.static_vis.sorted_surfaces.size());
    for (std::size_t i = leaf.first_surface; i < leaf.first_surface + leaf.surface_count; ++i) {
      const auto s = g.static_vis.sorted_surfaces[i];
      listed.insert(s);
      EXPECT_TRUE(c == 0 ? surfaces[s].mins[0] < 0 : surfaces[s].maxs[0] > 0) << "surface " << s << " cell " << c;
    }
    EXPECT_EQ(nodes[2].index_list, std::vector<std::uint16_t>{static_cast<std::uint16_t>(c)});
    ASSERT_EQ(g.cells[c].portals.size(), 1u);
    EXPECT_EQ(g.cells[c].portals[0].target_cell, 1 - c);
  }
  EXPECT_EQ(listed.size(), surfaces.size());
  EXPECT_EQ(g.static_vis.static_model_draws.size(), 2u);
  EXPECT_EQ(g.reflection_probes.size(), 2u);
  EXPECT_EQ(g.lightmaps.size(), 1u);
  ASSERT_NE(g.sky_image, nullptr);
  EXPECT_EQ(g.sky_image->map_type, 5u);

  // The com world's lights are the render world's primary lights: the sun, the lamp every surface names,
  // whose list holds them all, and a spot light.
  ASSERT_EQ(com->lights->size(), g.primary_light_count);
  ASSERT_EQ(g.sun_light_index, kTinySunLight);
  EXPECT_EQ((*com->lights)[kTinySunLight].kind, 1);
  EXPECT_EQ((*com->lights)[kTinyLampLight].kind, 2);
  EXPECT_EQ((*com->lights)[kTinySpotLight].kind, 3);
  EXPECT_FALSE(g.light_index_lists[kTinySpotLight].surface_indexes.empty());
  ASSERT_NE(g.sun_light_def, nullptr);
  EXPECT_EQ(g.sun_light_def->kind, 1);
  const auto& sun = (*com->lights)[kTinySunLight];
  for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(g.sun_light_def->values[k], sun.values[k]);  // colour, direction
  ASSERT_EQ(g.light_index_lists.size(), g.primary_light_count);
  const auto& lit = g.light_index_lists[kTinyLampLight].surface_indexes;
  ASSERT_EQ(lit.size(), surfaces.size());
  for (std::size_t s = 0; s < lit.size(); ++s) EXPECT_EQ(lit[s], s);
}

// Every weapon a player can hold is written once, with the showcase's gun and hands whole, a world model of
// its own that draws, and the view animations its slots name in the zone; the stock rifle, rocket and
// grenade carry their effects.
TEST(MainJobInstall, EveryHoldableWeaponHasItsModelsAndAnimations) {
  TempDir dir;
  synthetic_install(dir.path());
  std::map<std::string, int> records;
  std::map<std::string, std::shared_ptr<const assets::zone::ZoneWeaponDef>> weapons;
  std::set<std::string> anims, models;
  for (const auto& asset : read_zone(dir / "zone/english/common_mp.ff")) {
    if (const auto weapon = asset.get<assets::zone::ZoneWeaponDef>()) {
      const std::string name = weapon->refs.name ? *weapon->refs.name : "";
      ++records[name];
      weapons[name] = weapon;
    } else if (const auto anim = asset.get<assets::zone::XAnimParts>()) {
      anims.insert(anim->name ? *anim->name : "");
    } else if (const auto model = asset.get<assets::zone::XModel>()) {
      if (model->surfs && !model->surfs->empty()) models.insert(model->name ? *model->name : "");
    }
  }
  for (const auto& [name, count] : records) EXPECT_EQ(count, 1) << name << " written more than once";
  std::size_t holdable = 0;
  for (const auto& [name, weapon] : weapons) {
    if (name == "heli_gun_mp") continue;  // the helicopter's own gun, never in a player's hands
    SCOPED_TRACE(name);
    ++holdable;
    const auto& refs = weapon->refs;
    ASSERT_TRUE(refs.view_models[0] && refs.hand_model);
    EXPECT_GT(refs.view_models[0]->num_bones, 1);
    EXPECT_GT(refs.hand_model->num_bones, 1);
    const auto& world = assets::zone::weapon_roles::world_models(refs)[0];
    ASSERT_TRUE(world && world->name);
    EXPECT_TRUE(models.contains(*world->name)) << *world->name;
    for (const HoldableSlot& slot : kHoldableSlots) {
      const auto& anim = refs.anim_names[slot.slot];
      ASSERT_TRUE(anim && !anim->empty()) << "slot " << slot.slot;
      EXPECT_TRUE(anims.contains(*anim)) << *anim;
    }
  }
  EXPECT_GE(holdable, 16u);
  namespace roles = assets::zone::weapon_roles;
  const auto effect_name = [](const assets::zone::SharedEffect& effect) {
    return effect && effect->name ? std::string(*effect->name) : std::string("none");
  };
  EXPECT_EQ(effect_name(roles::view_flash_effect(weapons.at("ak47_mp")->refs)), "muzzleflashes/ak47_flash_wv");
  EXPECT_EQ(effect_name(roles::proj_trail_effect(weapons.at("rpg_mp")->refs)), "smoke/fx_selftest_rocket_trail");
  EXPECT_EQ(effect_name(roles::proj_explosion_effect(weapons.at("frag_grenade_mp")->refs)), "explosions/fx_selftest_frag");
  // The C4 is set off by hand, from packs that are not the frag's.
  const auto& c4 = weapons.at("c4_mp");
  EXPECT_EQ(roles::remote_detonate(c4->numbers), 1u);
  EXPECT_EQ(c4->numbers.timed_detonation, 1u) << "a pack at rest waits for its detonator";
  EXPECT_EQ(c4->numbers.inventory_type, testkit::weapon_raw::kItemInventory) << "in hand after a throw, for the detonator";
  ASSERT_TRUE(c4->refs.clip_name && weapons.at("frag_grenade_mp")->refs.clip_name);
  EXPECT_NE(*c4->refs.clip_name, *weapons.at("frag_grenade_mp")->refs.clip_name);
  // Each frag the classes carry plays, as it goes off, a cue the client counts as an explosion's: a bot's
  // grenade that burst unheard once stood for the player's in a match where both were thrown.
  for (const std::string_view frag : {"frag_grenade_mp", "frag_grenade_short_mp"}) {
    SCOPED_TRACE(frag);
    const auto blast = roles::explosion_sound(weapons.at(std::string(frag))->refs);
    ASSERT_TRUE(blast);
    EXPECT_NE(blast->find("explo"), std::string::npos) << *blast;
  }
}

// The install's C4 as the weapon step plays it: planted with the throw button, still in hand, then set off by
// holding attack. A detonator with no delay plays its press and raises nothing for the scripts to hear.
TEST(MainJobInstall, ThePlantedC4GoesOffWithAttackHeld) {
  TempDir dir;
  synthetic_install(dir.path());
  std::shared_ptr<const assets::zone::ZoneWeaponDef> c4;
  for (const auto& asset : read_zone(dir / "zone/english/common_mp.ff")) {
    const auto weapon = asset.get<assets::zone::ZoneWeaponDef>();
    if (weapon && weapon->refs.name && *weapon->refs.name == "c4_mp") c4 = weapon;
  }
  ASSERT_TRUE(c4);
  using sim::pm::Buttons;
  using sim::weapon::WeaponEvent;
  using sim::weapon::WeaponState;
  WeaponDriver d({sim::weapon::weapon_info::convert_weapon_def(*c4)});
  d.give("c4_mp", 2, 0);
  d.take_out("c4_mp");
  const auto count = [&](WeaponEvent e) {
    const auto all = d.events();
    return std::count(all.begin(), all.end(), static_cast<std::uint8_t>(e));
  };
  d.step(Buttons::REMOTE_ATTACK);
  d.run(3'000);
  EXPECT_EQ(count(WeaponEvent::Fire), 1) << "planted";
  EXPECT_EQ(d.clip("c4_mp"), 1);
  ASSERT_EQ(d.log.back().state, WeaponState::Ready) << "the C4 stays in hand after the plant";
  d.step(Buttons::FIRE);
  EXPECT_EQ(d.log.back().state, WeaponState::Detonating);
  d.run(400, Buttons::FIRE);
  EXPECT_EQ(count(WeaponEvent::Detonate), 1) << "one press, one detonation";
  EXPECT_TRUE(std::ranges::any_of(d.log, [](const WeaponStepEntry& e) {
    return std::ranges::any_of(e.records, [](const auto& r) { return std::holds_alternative<sim::weapon::record::Detonate>(r); });
  }));
  EXPECT_EQ(d.clip("c4_mp"), 1) << "setting it off spends no pack";
}

// Every sound a weapon names is an alias of the zones the client's sound tables of a map read besides the
// map's own (code_post_gfx_mp, localized_code_post_gfx_mp, localized_common_mp): common_mp, where the
// weapons are, is the server's alone.
TEST(MainJobInstall, EveryWeaponSoundIsInTheClientsSoundTables) {
  TempDir dir;
  synthetic_install(dir.path());
  std::set<std::string> aliases;
  for (const char* zone : {"code_post_gfx_mp", "localized_code_post_gfx_mp", "localized_common_mp"}) {
    for (const auto& asset : read_zone(dir / fmt::format("zone/english/{}.ff", zone))) {
      if (const auto sound = asset.get<assets::zone::Sound>()) aliases.insert(*sound->name);
    }
  }
  std::size_t named = 0;
  for (const auto& asset : read_zone(dir / "zone/english/common_mp.ff")) {
    const auto weapon = asset.get<assets::zone::ZoneWeaponDef>();
    if (!weapon) continue;
    std::vector<assets::zone::SharedText> sounds(weapon->refs.named_refs.begin(), weapon->refs.named_refs.end());
    sounds.push_back(assets::zone::weapon_roles::explosion_sound(weapon->refs));
    for (const auto& sound : sounds) {
      if (!sound || sound->empty()) continue;
      ++named;
      EXPECT_TRUE(aliases.contains(*sound)) << (weapon->refs.name ? *weapon->refs.name : "") << ": " << *sound;
    }
  }
  EXPECT_GT(named, 0u);
}

// A shock file's sound loop is played by alias: one the client's tables lack leaves the shocked player in
// silence and warns.
TEST(MainJobInstall, EveryShockLoopIsALoopingAliasOfTheClientsSoundTables) {
  TempDir dir;
  synthetic_install(dir.path());
  std::map<std::string, std::uint32_t> alias_flags;
  for (const char* zone : {"code_post_gfx_mp", "localized_code_post_gfx_mp", "localized_common_mp"}) {
    for (const auto& asset : read_zone(dir / fmt::format("zone/english/{}.ff", zone))) {
      const auto sound = asset.get<assets::zone::Sound>();
      if (sound && !sound->aliases->empty()) alias_flags[*sound->name] = (*sound->aliases)[0].flags;
    }
  }
  std::size_t loops = 0;
  for (const auto& asset : read_zone(dir / "zone/english/common_mp.ff")) {
    const auto raw = asset.get<assets::zone::RawFile>();
    if (!raw || !raw->name->starts_with("shock/")) continue;
    std::istringstream lines(std::string(raw->data.begin(), raw->data.end()));
    for (std::string line; std::getline(lines, line);) {
      constexpr std::string_view kKey = "bg_shock_soundLoop \"";
      if (!line.starts_with(kKey) || !line.ends_with('"')) continue;
      const std::string alias = line.substr(kKey.size(), line.size() - kKey.size() - 1);
      SCOPED_TRACE(*raw->name + ": " + alias);
      ++loops;
      const auto found = alias_flags.find(alias);
      ASSERT_NE(found, alias_flags.end());
      EXPECT_EQ(found->second & 1u, 1u) << "a loop alias that plays once goes silent mid-shock";
    }
  }
  EXPECT_GT(loops, 0u);
}

// The client plays these by name, whatever the weapon: the goggles going on and off, and a melee hit whose
// weapon names no sound of its own. A table without them warns at every switch and every blow.
TEST(MainJobInstall, TheSoundsTheClientPlaysByNameAreInItsSoundTables) {
  TempDir dir;
  synthetic_install(dir.path());
  std::set<std::string> aliases;
  for (const auto& asset : read_zone(dir / "zone/english/localized_common_mp.ff")) {
    if (const auto sound = asset.get<assets::zone::Sound>(); sound && !sound->aliases->empty()) aliases.insert(*sound->name);
  }
  for (const char* name : {"item_nightvision_on", "item_nightvision_off", "melee_hit", "melee_hit_other",
                           "melee_knife_hit_body", "melee_knife_hit_other"}) {
    EXPECT_TRUE(aliases.contains(name)) << name;
  }
}

// The client looks the tracer's and the laser sight's materials up by name in the menus' store, which reads
// localized_common_mp: each is there once and draws (it has a technique set).
TEST(MainJobInstall, TheEffectMaterialsAreInTheMenusZone) {
  TempDir dir;
  synthetic_install(dir.path());
  std::map<std::string, int> found;
  for (const auto& asset : read_zone(dir / "zone/english/localized_common_mp.ff")) {
    const auto material = asset.get<assets::zone::Material>();
    if (!material) continue;
    ++found[*material->name];
    EXPECT_NE(material->technique_set, nullptr) << *material->name;
  }
  for (const char* name : {"gfx_tracer", "gfx_laser", "gfx_laser_light"}) EXPECT_EQ(found[name], 1) << name;
}

// A player cooking a frag sees its crosshair's centre grow: each frag is a grenade whose reticle has a centre
// picture the HUD finds in ui_mp, a size of its own and the growth switched on.
TEST(MainJobInstall, TheFragsCrosshairCentreGrowsWhileItCooks) {
  TempDir dir;
  synthetic_install(dir.path());
  std::set<std::string> ui_materials;
  for (const auto& asset : read_zone(dir / "zone/english/ui_mp.ff")) {
    if (auto material = asset.get<assets::zone::Material>(); material && material->name) {
      ui_materials.insert(*material->name);
    }
  }
  std::map<std::string, std::shared_ptr<const assets::zone::ZoneWeaponDef>> weapons;
  for (const auto& asset : read_zone(dir / "zone/english/common_mp.ff")) {
    if (const auto weapon = asset.get<assets::zone::ZoneWeaponDef>(); weapon && weapon->refs.name) {
      weapons[*weapon->refs.name] = weapon;
    }
  }
  namespace roles = assets::zone::weapon_roles;
  for (const char* name : {"frag_grenade_mp", "frag_grenade_short_mp"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(weapons.contains(name));
    const assets::zone::ZoneWeaponDef& frag = *weapons.at(name);
    EXPECT_EQ(frag.numbers.weapon_type, testkit::weapon_raw::kGrenade);
    EXPECT_NE(roles::cookable(frag.numbers), 0u);
    const auto& centre = roles::reticle_centre_material(frag.refs);
    ASSERT_TRUE(centre && centre->name);
    EXPECT_TRUE(ui_materials.contains(*centre->name)) << *centre->name;
    EXPECT_GT(static_cast<std::int32_t>(roles::reticle_centre_size(frag.numbers)), 0);
    EXPECT_NE(roles::reticle_cook_grows(frag.numbers), 0u);
  }
}

// Every map of the install is drawn: its zone holds a render world of its own name beside its clip map and
// com world, its look, and the spot's light definition its com world names; ui_mp lists it in its arena.
// No map zone is the server's alone.
TEST(MainJobInstall, EveryMapIsDrawnAndHasItsArena) {
  TempDir dir;
  synthetic_install(dir.path());
  std::map<std::string, std::string> ui_files;
  for (const auto& asset : read_zone(dir / "zone/english/ui_mp.ff")) {
    if (const auto raw = asset.get<assets::zone::RawFile>()) ui_files[*raw->name] = std::string(raw->data.begin(), raw->data.end());
  }
  std::set<std::string> listed;
  std::map<std::string, std::shared_ptr<const assets::zone::ComWorld>> coms;
  for (const InstalledMap& installed : kInstalledMaps) {
    const std::string name(installed.name);
    SCOPED_TRACE(name);
    listed.insert(name);
    std::shared_ptr<const assets::zone::GfxWorld> gfx;
    std::shared_ptr<const assets::zone::ComWorld> com;
    std::shared_ptr<const assets::zone::Clipmap> clip;
    std::set<std::string> raw_files;
    for (const auto& asset : read_zone(dir / ("zone/english/" + name + ".ff"))) {
      if (auto world = asset.get<assets::zone::GfxWorld>()) gfx = world;
      if (auto world = asset.get<assets::zone::ComWorld>()) com = world;
      if (auto map = asset.get<assets::zone::Clipmap>()) clip = map;
      if (auto raw = asset.get<assets::zone::RawFile>()) raw_files.insert(*raw->name);
    }
    ASSERT_TRUE(gfx && com && clip);
    ASSERT_TRUE(gfx->name && gfx->base_name && com->name);
    EXPECT_EQ(*gfx->base_name, name);
    EXPECT_EQ(*gfx->name, "maps/mp/" + name + ".d3dbsp");
    EXPECT_EQ(*com->name, *gfx->name);
    EXPECT_FALSE(gfx->static_vis.draw_surfaces.empty());
    EXPECT_EQ(gfx->primary_light_count, com->lights->size());
    coms[name] = com;
    if (name != kCourtyardMap) {
      EXPECT_TRUE(raw_files.contains("vision/" + name + ".vision"));
      EXPECT_TRUE(raw_files.contains("maps/createart/" + name + "_art.gsc"));
    }
    EXPECT_EQ(ui_files["mp/" + name + ".arena"], arena_text(installed) + '\0');
  }
  // mp_plaza's lights are its own: its lamp stands elsewhere than mp_tiny's.
  EXPECT_NE((*coms["mp_plaza"]->lights)[kTinyLampLight].values, (*coms["mp_tiny"]->lights)[kTinyLampLight].values);
  // mp_freighter's zone is the largest map zone (the load stages pick it by size).
  const auto freighter = std::filesystem::file_size(dir / "zone/english/mp_freighter.ff");
  for (const auto& file : std::filesystem::directory_iterator(dir / "zone/english")) {
    const std::string stem = file.path().stem().string();
    if (!stem.starts_with("mp_")) continue;
    EXPECT_TRUE(listed.contains(stem)) << stem << " is not a drawn map";
    if (stem != "mp_freighter") EXPECT_LT(file.file_size(), freighter) << stem;
  }
}

// mp_ruins draws what stops a player and nothing of its trigger volumes, with the effects self-test's crate
// standing in the open; its entities keep the network stages' volumes and king of the hill's zone.
TEST(MainJobInstall, RuinsDrawsItsSolidBrushesAndKeepsItsVolumes) {
  TempDir dir;
  synthetic_install(dir.path());
  std::shared_ptr<const assets::zone::GfxWorld> gfx;
  std::shared_ptr<const assets::zone::Clipmap> clip;
  for (const auto& asset : read_zone(dir / "zone/english/mp_ruins.ff")) {
    if (auto world = asset.get<assets::zone::GfxWorld>()) gfx = world;
    if (auto map = asset.get<assets::zone::Clipmap>()) clip = map;
  }
  ASSERT_TRUE(gfx && clip && clip->map_ents);
  for (const auto& surface : gfx->static_vis.draw_surfaces) {
    ASSERT_TRUE(surface.material && surface.material->name);
    EXPECT_FALSE(surface.material->name->ends_with("_trigger")) << *surface.material->name;
  }
  ASSERT_EQ(gfx->static_vis.static_model_draws.size(), 1u);
  const auto& crate = gfx->static_vis.static_model_draws[0];
  ASSERT_TRUE(crate.model && crate.model->name);
  EXPECT_EQ(*crate.model->name, "fx_selftest_crate");
  const std::string entities(clip->map_ents->entity_string.begin(), clip->map_ents->entity_string.end());
  for (const std::string_view name : {"sd_bomb_pickup_trig", "bombzone_a", "sd_bomb_defuse_trig", "sab_bomb_pickup",
                                      "sab_bomb_allies", "sab_bomb_axis", "koth_zone"}) {
    EXPECT_NE(entities.find(fmt::format("\"targetname\" \"{}\"", name)), std::string::npos) << name;
  }
}

struct MapZone {
  std::shared_ptr<const assets::zone::Clipmap> clip;
  std::shared_ptr<const assets::zone::GfxWorld> gfx;
  std::map<std::string, std::string> raw_files;
  std::set<std::string> sounds, models;
  std::map<std::string, std::shared_ptr<const assets::zone::FxEffectDef>> effects;
};

MapZone read_map_zone(const std::filesystem::path& install, std::string_view map) {
  MapZone zone;
  for (const auto& asset : read_zone(install / fmt::format("zone/english/{}.ff", map))) {
    if (auto clip = asset.get<assets::zone::Clipmap>()) zone.clip = clip;
    if (auto world = asset.get<assets::zone::GfxWorld>()) zone.gfx = world;
    if (auto raw = asset.get<assets::zone::RawFile>()) zone.raw_files[*raw->name] = std::string(raw->data.begin(), raw->data.end());
    if (auto effect = asset.get<assets::zone::FxEffectDef>()) zone.effects[*effect->name] = effect;
    if (auto sound = asset.get<assets::zone::Sound>()) zone.sounds.insert(*sound->name);
    if (auto model = asset.get<assets::zone::XModel>()) zone.models.insert(*model->name);
  }
  return zone;
}

// The entity text of the map's clip map; none without either.
std::optional<std::string> map_entity_string(const std::filesystem::path& install, std::string_view map) {
  const MapZone zone = read_map_zone(install, map);
  if (!zone.clip) return std::nullopt;
  const auto text = content::map_entity_text(*zone.clip);
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

// Where the flythrough looks at 120 s, mp_ruins and mp_yard leave an opening in their floor that no surface
// covers, a player clip still holding the floor up; mp_ruins' sunlit wall leans its face towards the sun.
TEST(MainJobInstall, TheFlythroughsOpeningShowsNothingAndTheSunlitWallFacesTheSun) {
  TempDir dir;
  synthetic_install(dir.path());
  const FloorArea& o = kFlythroughOpening;
  const auto over_opening = [&](const ZoneWriter::Vec3& mins, const ZoneWriter::Vec3& maxs) {
    return mins[0] < o.max_x && maxs[0] > o.min_x && mins[1] < o.max_y && maxs[1] > o.min_y && mins[2] <= 0;
  };
  for (const std::string_view map : {"mp_ruins", "mp_yard"}) {
    SCOPED_TRACE(map);
    const MapZone zone = read_map_zone(dir.path(), map);
    ASSERT_TRUE(zone.gfx && zone.clip);
    for (const auto& surface : zone.gfx->static_vis.draw_surfaces) {
      // No floor face reaches into it: the floor pieces' own faces end on its edges.
      if (*surface.material->name != "mp_tiny_floor" || surface.mins[2] > 0) continue;
      EXPECT_FALSE(surface.mins[0] < o.max_x && surface.maxs[0] > o.min_x && surface.mins[1] < o.max_y &&
                   surface.maxs[1] > o.min_y)
          << surface.mins[0] << " " << surface.mins[1] << " " << surface.maxs[0] << " " << surface.maxs[1];
    }
    bool clipped = false;
    for (const auto& brush : *zone.clip->brushes) {
      if (!over_opening(brush.mins, brush.maxs)) continue;
      if ((brush.contents & kContentsSolid) != 0) {
        // Only what stands on the floor there, clear of the opening's depth (the crate).
        EXPECT_GE(brush.mins[2], 0) << brush.mins[0] << " " << brush.mins[1];
      } else {
        clipped = clipped || ((brush.contents & kContentsPlayerClip) != 0 && brush.maxs[2] == 0);
      }
    }
    EXPECT_TRUE(clipped);
  }
  const MapZone ruins = read_map_zone(dir.path(), "mp_ruins");
  const float lit = kRuinsSunlitWallNormal[0] * kTinySunDirection[0] + kRuinsSunlitWallNormal[1] * kTinySunDirection[1] +
                    kRuinsSunlitWallNormal[2] * kTinySunDirection[2];
  EXPECT_GT(lit, 0.9f);
  bool wall = false;
  for (const auto& surface : ruins.gfx->static_vis.draw_surfaces) {
    wall = wall || (*surface.material->name == "mp_ruins_sunlit_plaster" && surface.mins[2] == 0 &&
                    surface.maxs[2] > 100 && surface.maxs[0] - surface.mins[0] > 150);
  }
  EXPECT_TRUE(wall);
}

// Every map's zone holds its effect mapping and createfx files, which the client reads at each load.
TEST(MainJobInstall, EveryMapHasItsEffectFiles) {
  TempDir dir;
  synthetic_install(dir.path());
  for (const InstalledMap& map : kInstalledMaps) {
    SCOPED_TRACE(map.name);
    MapZone zone = read_map_zone(dir.path(), map.name);
    EXPECT_TRUE(zone.raw_files.contains(fmt::format("maps/mp/{}_fx.gsc", map.name)));
    EXPECT_TRUE(zone.raw_files.contains(fmt::format("maps/createfx/{}_fx.gsc", map.name)));
  }
}

// The ambient maps place their fire, rain or snow, keyed in their effect mapping, with loop sounds of
// aliases their zones hold.
TEST(MainJobInstall, AmbientMapsPlaceTheirEffectsAndLoopSounds) {
  TempDir dir;
  synthetic_install(dir.path());
  for (const MapAmbience& ambience : kMapAmbience) {
    SCOPED_TRACE(ambience.map);
    MapZone zone = read_map_zone(dir.path(), ambience.map);
    const std::string mapping = zone.raw_files[fmt::format("maps/mp/{}_fx.gsc", ambience.map)];
    const std::string placed = zone.raw_files[fmt::format("maps/createfx/{}_fx.gsc", ambience.map)];
    EXPECT_NE(mapping.find(fmt::format("loadfx(\"{}\")", ambience.effect)), std::string::npos) << mapping;
    EXPECT_NE(placed.find("createOneshotEffect"), std::string::npos) << placed;
    EXPECT_EQ(placed.find("createLoopSound") != std::string::npos, ambience.sounds) << placed;
    // Its sprites draw: every material of the effect names its technique set.
    const auto effect = zone.effects.find(std::string(ambience.effect));
    ASSERT_NE(effect, zone.effects.end());
    for (const auto& elem : *effect->second->elems) {
      const auto* materials = std::get_if<assets::zone::FxMaterials>(&elem.visuals);
      ASSERT_NE(materials, nullptr);
      for (const auto& material : *materials->list) {
        ASSERT_TRUE(material);
        EXPECT_TRUE(material->technique_set) << (material->name ? *material->name : "");
      }
    }
    if (ambience.sounds) {
      EXPECT_TRUE(zone.sounds.contains(ambience_alias(ambience)));
      EXPECT_NE(placed.find(ambience_alias(ambience)), std::string::npos) << placed;
    }
  }
}

// mp_ruins' props (the struck crate near the middle and the annex's tyre, each with a physics preset and a
// drawn model), its garage car standing on the annex floor, and mp_marsh's breakable; mp_orchard's pool is
// drawn with water.
// mp_orchard's canopy is drawn with the alpha-tested leaf image, facing the sun, and its shadow-only card is
// drawn too, in a material the camera never draws; neither stops a player.
TEST(MainJobInstall, TheOrchardsCanopyAndShadowOnlyCard) {
  TempDir dir;
  synthetic_install(dir.path());
  const MapZone orchard = read_map_zone(dir.path(), "mp_orchard");
  ASSERT_TRUE(orchard.gfx && orchard.clip);
  std::size_t canopy = 0, shadow_only = 0;
  for (const auto& surface : orchard.gfx->static_vis.draw_surfaces) {
    const auto& material = *surface.material;
    if (*material.name == "mp_orchard_canopy_leaves") {
      ++canopy;
      EXPECT_EQ(material.camera_region, 0);
      ASSERT_FALSE(material.textures->empty());
      const auto image = (*material.textures)[0].image();
      ASSERT_TRUE(image && image->name);
      EXPECT_EQ(*image->name, "foliage_leaves");
      EXPECT_EQ(surface.flags & 1, 1);  // it casts its sun shadow
    }
    if (*material.name == fmt::format("mp_orchard_{}_leaves", kShadowOnlyWord)) {
      ++shadow_only;
      EXPECT_EQ(material.camera_region, 3);
      EXPECT_EQ(surface.flags & 1, 1);
    }
  }
  EXPECT_EQ(canopy, 6u);
  EXPECT_EQ(shadow_only, 6u);
  for (const auto& brush : *orchard.clip->brushes) {
    if (brush.mins == kOrchardCanopyMins || brush.mins == kOrchardShadowCardMins) {
      EXPECT_EQ(brush.contents & kPlayerMask, 0);
    }
  }
  // The canopy's broad face looks east, into the sun.
  EXPECT_LT(kOrchardCanopyMaxs[0] - kOrchardCanopyMins[0], 4);
  EXPECT_GT(kTinySunDirection[0], 0);
}

// The struck crate rests on solid ground above the heads of players on the floor (their boxes are 70 high),
// out of the lines their shots take, which would push it.
TEST(MainJobInstall, TheRuinsStruckCrateRestsAboveTheLinesOfFire) {
  TempDir dir;
  synthetic_install(dir.path());
  MapZone ruins = read_map_zone(dir.path(), "mp_ruins");
  ASSERT_TRUE(ruins.clip);
  const Vec3& at = kRuinsHitPropOrigin;
  const bool rests = std::ranges::any_of(*ruins.clip->brushes, [&](const assets::zone::ClipBrush& b) {
    return (b.contents & kContentsSolid) != 0 && b.mins[0] <= at[0] && b.maxs[0] >= at[0] && b.mins[1] <= at[1] &&
           b.maxs[1] >= at[1] && b.maxs[2] == at[2];
  });
  EXPECT_TRUE(rests);
  EXPECT_GT(at[2], 70.0f);
}

// Every spawn's walk straight out towards the other end of mp_ruins steps up onto the raised band across its
// end of the room and down off it again: a match's player takes steps in every life, so the camera's step
// smoothing shows in every match, however slowly the client draws.
TEST(MainJobInstall, EveryRuinsSpawnsWalkOutTakesSteps) {
  const MoveHarness harness(ruins_map_geometry());
  for (const std::string_view team : {"allies", "axis"}) {
    for (const TinySpawn& spawn : tiny_spawns(team)) {
      SCOPED_TRACE(fmt::format("{} spawn at {} {}", team, spawn.origin[0], spawn.origin[1]));
      const auto cmds = hold(1050, 4000, 50, move_cmd(0, 127, 0, 0, spawn.yaw));
      const MoveRun run = harness.run(harness.player_at(spawn.origin, spawn.yaw), cmds);
      // A step moves the player up or down at once, by no more than a step's height.
      int ups = 0, downs = 0;
      float z = spawn.origin[2];
      for (const MoveSample& sample : run.samples) {
        const float change = sample.origin[2] - z;
        if (change >= 3 && change <= 18) ++ups;
        if (change <= -3 && change >= -18) ++downs;
        z = sample.origin[2];
      }
      EXPECT_GE(ups, 1);
      EXPECT_GE(downs, 1);
      // On past the band: the flight held nobody.
      EXPECT_LT(std::fabs(run.final_state.origin[0]), kRuinsBandNear);
    }
  }
}

TEST(MainJobInstall, TheMapsCarryTheirPropsCarAndWater) {
  TempDir dir;
  synthetic_install(dir.path());
  MapZone ruins = read_map_zone(dir.path(), "mp_ruins");
  ASSERT_TRUE(ruins.clip);
  const auto& props = *ruins.clip->dyn_entity_defs[0];
  ASSERT_EQ(props.size(), 2u);
  for (const auto& prop : props) {
    ASSERT_TRUE(prop.model && prop.phys_preset);
    EXPECT_FALSE(prop.model->surfs->empty()) << *prop.model->name;
  }
  EXPECT_EQ(props[0].origin, kRuinsHitPropOrigin);
  EXPECT_EQ(props[1].origin, kRuinsTyreOrigin);
  EXPECT_TRUE(ruins.models.contains(std::string(kRuinsCarModel)));
  const std::string entities(ruins.clip->map_ents->entity_string.begin(), ruins.clip->map_ents->entity_string.end());
  EXPECT_NE(entities.find(fmt::format("\"model\" \"{}\"\n\"origin\" \"58 2112.5 309.125\"", kRuinsCarModel)), std::string::npos);
  // The car's box stands on the annex floor, a brush whose top is there under the annex pose.
  EXPECT_FLOAT_EQ(kRuinsCarOrigin[2] + kRuinsCarMins[2], kRuinsAnnexFloor);
  const bool floor_under_pose = std::ranges::any_of(*ruins.clip->brushes, [](const assets::zone::ClipBrush& b) {
    return b.mins[0] <= 200.8f && b.maxs[0] >= 200.8f && b.mins[1] <= 2267.5f && b.maxs[1] >= 2267.5f && b.maxs[2] == kRuinsAnnexFloor;
  });
  EXPECT_TRUE(floor_under_pose);

  MapZone marsh = read_map_zone(dir.path(), "mp_marsh");
  ASSERT_TRUE(marsh.clip);
  ASSERT_EQ(marsh.clip->dyn_entity_defs[1]->size(), 1u);
  const auto& crate = marsh.clip->dyn_entity_defs[1]->front();
  EXPECT_EQ(crate.kind, 2u);
  EXPECT_EQ(crate.health, kMarshPropHealth);
  ASSERT_TRUE(crate.model && crate.destroy_fx && crate.destroy_pieces);

  MapZone orchard = read_map_zone(dir.path(), "mp_orchard");
  ASSERT_TRUE(orchard.gfx);
  std::size_t watered = 0;
  for (const auto& surface : orchard.gfx->static_vis.draw_surfaces) {
    if (!surface.material) continue;
    for (const auto& texture : *surface.material->textures) watered += texture.water() != nullptr;
  }
  EXPECT_GT(watered, 0u);
}

// Every map's navigation graph, built as the server builds it for its bots, reaches every team spawn from
// every other: all stand in its largest component.
TEST(MainJobInstall, NavigationReachesEveryMapsSpawns) {
  TempDir dir;
  synthetic_install(dir.path());
  for (const InstalledMap& installed : kInstalledMaps) {
    SCOPED_TRACE(installed.name);
    const MapZone zone = read_map_zone(dir.path(), installed.name);
    ASSERT_TRUE(zone.clip);
    const auto entities = content::map_entity_text(*zone.clip);
    ASSERT_TRUE(entities.has_value());
    std::vector<sim::Vec3> spawns;
    for (const content::SpawnPoint& spawn : content::collect_spawn_points(*entities)) {
      if (spawn.classname == "mp_tdm_spawn") spawns.push_back(spawn.origin);
    }
    ASSERT_EQ(spawns.size(), 16u);
    const auto graph = nav::build(zone.clip, spawns);
    ASSERT_TRUE(graph.has_value()) << graph.error().text();
    ASSERT_EQ(graph->spawn_nodes.size(), spawns.size());
    for (std::size_t i = 0; i < spawns.size(); ++i) {
      ASSERT_GE(graph->spawn_nodes[i], 0) << "spawn " << i;
      EXPECT_EQ(graph->component_of[static_cast<std::size_t>(graph->spawn_nodes[i])], graph->largest_component) << "spawn " << i;
    }
  }
}

// Every map's compass picture covers the map: two minimap_corner points (maps/mp/_compass.gsc stretches
// compass_map_<map> between them) whose rectangle holds every spawn point and every floor the picture shows,
// mp_ruins' annex among them, and ui_mp holds the picture.
TEST(MainJobInstall, EveryMapsMinimapCornersCoverItsSpawnsAndFloors) {
  TempDir dir;
  synthetic_install(dir.path());
  std::set<std::string> materials;
  for (const auto& asset : read_zone(dir / "zone/english/ui_mp.ff")) {
    if (auto material = asset.get<assets::zone::Material>(); material && material->name) materials.insert(*material->name);
  }
  for (const InstalledMap& installed : kInstalledMaps) {
    SCOPED_TRACE(installed.name);
    const std::optional<std::string> text = map_entity_string(dir.path(), installed.name);
    ASSERT_TRUE(text.has_value());
    const auto entities = content::parse_entity_string(*text);
    ASSERT_TRUE(entities.has_value()) << entities.error();
    std::vector<std::array<float, 3>> corners;
    for (const content::SpawnPairs& pairs : *entities) {
      if (content::spawn_var(pairs, "targetname") != "minimap_corner") continue;
      std::istringstream origin{std::string(content::spawn_var(pairs, "origin").value_or(""))};
      std::array<float, 3>& corner = corners.emplace_back();
      EXPECT_TRUE(origin >> corner[0] >> corner[1] >> corner[2]);
    }
    ASSERT_EQ(corners.size(), 2u);
    const FloorArea area{std::min(corners[0][0], corners[1][0]), std::min(corners[0][1], corners[1][1]),
                         std::max(corners[0][0], corners[1][0]), std::max(corners[0][1], corners[1][1])};
    const auto inside = [&](float x, float y) { return x >= area.min_x && x <= area.max_x && y >= area.min_y && y <= area.max_y; };
    for (const content::SpawnPoint& spawn : content::collect_spawn_points(*text)) {
      EXPECT_TRUE(inside(spawn.origin[0], spawn.origin[1])) << spawn.classname << " " << spawn.origin[0] << " " << spawn.origin[1];
    }
    const std::vector<FloorArea> floors = minimap_floors(installed.name);
    for (const FloorArea& floor : floors) {
      EXPECT_TRUE(inside(floor.min_x, floor.min_y) && inside(floor.max_x, floor.max_y));
    }
    if (installed.name == "mp_ruins") {
      EXPECT_EQ(floors.size(), 2u);
      EXPECT_TRUE(inside(kRuinsAnnexMins[0], kRuinsAnnexMaxs[1]) && inside(kRuinsAnnexMaxs[0], kRuinsAnnexMins[1])) << "the annex";
    }
    EXPECT_TRUE(materials.contains(fmt::format("compass_map_{}", installed.name)));
  }
}

}  // namespace
}  // namespace testkit

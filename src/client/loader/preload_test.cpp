/*
 * Tests the entity text parser, the gathering of preload lists and the warm-up positions. The
 * gathering tests fill a registry through RegistryFiller, call gather_preload and compare names in
 * exact order, so a change in the order of sources fails them as surely as a missing entry.
 * Pointer comparison is added where two records share a name. Log events are captured around the
 * call to check which models were warned about.
 */
#include "client/loader/preload.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "assets/zone/clipmap.h"
#include "assets/zone/load.h"
#include "assets/zone/weapon_def.h"
#include "logging/capture.h"
#include "testkit/content/registry_filler.h"

namespace loader {
namespace {

using ::testing::ElementsAre;
using Model = std::shared_ptr<const assets::zone::XModel>;
using Material = std::shared_ptr<const assets::zone::Material>;

// Makes a new record at each call, so two calls with one name give models that differ by address.
// The tests below depend on that.
Model model(std::string_view name) {
  auto made = std::make_shared<assets::zone::XModel>();
  made->name = std::make_shared<const std::string>(name);
  return made;
}

Material material(std::string_view name) {
  auto made = std::make_shared<assets::zone::Material>();
  made->name = std::make_shared<const std::string>(name);
  return made;
}

// Dereferences each entry unchecked, relying on gather_preload to keep nulls out. A record without
// a name shows as "?".
std::vector<std::string> names(const std::vector<Model>& models) {
  std::vector<std::string> out;
  for (const Model& m : models) out.push_back(m->name ? *m->name : "?");
  return out;
}
std::vector<std::string> names(const std::vector<Material>& materials) {
  std::vector<std::string> out;
  for (const Material& m : materials) out.push_back(m->name ? *m->name : "?");
  return out;
}

// The text mixes both line endings and ends without a newline, so prop_last also checks that an
// unfinished last line is read.
TEST(Preload, PlacedModelNamesSkipBrushModelsEmptyValuesAndRepeats) {
  const std::string text =
      "{\r\n\"classname\" \"script_model\"\r\n\"model\" \"prop_crate\"\r\n}\n"
      "{\n\"model\" \"*3\"\n\"model\" \"\"\n\"model\" \"prop_barrel\"\n\"model\" \"prop_crate\"\n"
      "\"Model\" \"prop_case\"\n\"targetname\" \"model\"\n\"model\" \"prop_last\"";
  // "Model" fails because the key match is case-sensitive, and "targetname" "model" because only
  // the first quoted text counts as the key. The second prop_crate is a repeat.
  EXPECT_THAT(placed_model_names(text), ElementsAre("prop_crate", "prop_barrel", "prop_last"));
  EXPECT_TRUE(placed_model_names("").empty());
  // The key matches here, but the value has no closing quote, so there is no second pair to take.
  EXPECT_TRUE(placed_model_names("\"model\" \"unclosed").empty());
}

// Each source of the lists in its place and order; the map's missing model warned about once.
TEST(Preload, GathersWeaponsCharactersEntitiesAndEffects) {
  content::ContentRegistry registry = content::new_registry();
  testkit::RegistryFiller common(registry, content::zone_tag::kCommon);
  assets::zone::ZoneWeaponDef rifle;
  rifle.refs.name = std::make_shared<const std::string>("rifle_mp");
  rifle.refs.view_models[0] = model("viewmodel_rifle");
  // Two separate records with one name: both are expected in the list, since gathering does not
  // remove repeats. The registry holds no weapon_rifle, so the lookup by name adds no third.
  rifle.refs.models_0x2bc[0] = model("weapon_rifle");
  rifle.refs.models_0x2bc[1] = model("weapon_rifle");
  rifle.refs.hand_model = model("hands_rifle");
  // Slots no drawing path reads stay out of the list.
  rifle.refs.models_0x2fc[0] = model("rifle_unread_list");
  rifle.refs.model_0x584 = model("rifle_unread_single");
  common.weapon(rifle);
  // prop_crate matches none of the character prefixes, so it can reach the list only through the
  // map's entity text.
  for (const char* name : {"body_mp_usmc", "head_mp_usmc", "viewhands_marine", "body_mp_arab", "prop_crate"}) {
    common.model(name, std::vector<std::string>{"tag_origin"});
  }

  auto clip = std::make_shared<assets::zone::Clipmap>();
  auto dynamic = std::make_shared<std::vector<assets::zone::DynamicEntityDef>>(1);
  (*dynamic)[0].model = model("dyn_barrel");
  // Slot 0 is left unset, so the loop must step over a missing list before it reaches dyn_barrel.
  clip->dyn_entity_defs[1] = dynamic;
  auto ents = std::make_shared<assets::zone::MapEnts>();
  // One model the registry has, one it lacks, named twice, and a brush model, which must be
  // neither listed nor warned about.
  const std::string text = "\"model\" \"prop_crate\"\n\"model\" \"prop_gone\"\n\"model\" \"prop_gone\"\n\"model\" \"*1\"\n";
  ents->entity_string.assign(text.begin(), text.end());
  clip->map_ents = ents;
  testkit::RegistryFiller map(registry, content::zone_tag::kMap);
  map.clip_map(clip);

  auto effect = std::make_shared<assets::zone::FxEffectDef>();
  effect->name = std::make_shared<const std::string>("fx_smoke");
  // One element for each route: models, materials of type 4 for the clouds, materials of the
  // default type, and a decal pair.
  auto elements = std::make_shared<std::vector<assets::zone::FxElemDef>>(4);
  (*elements)[0].visuals = assets::zone::FxModels{std::make_shared<const std::vector<Model>>(std::vector{model("fx_debris")})};
  (*elements)[1].elem_type = 4;
  (*elements)[1].visuals = assets::zone::FxMaterials{std::make_shared<const std::vector<Material>>(std::vector{material("cloud")})};
  (*elements)[2].visuals = assets::zone::FxMaterials{std::make_shared<const std::vector<Material>>(std::vector{material("spark")})};
  assets::zone::DecalMaterials decal;
  // Both halves of the pair are expected, in this order, after the spark of the element before.
  decal.materials = {material("decal_a"), material("decal_b")};
  (*elements)[3].visuals =
      assets::zone::FxDecals{std::make_shared<const std::vector<assets::zone::DecalMaterials>>(std::vector{decal})};
  effect->elems = elements;
  common.asset(assets::zone::ZoneAsset::make(assets::zone::ZoneAssetKind::FxEffectDef,
                                             std::shared_ptr<const assets::zone::FxEffectDef>(effect)));
  map.finish_map("mp_x");

  // The second set has an empty head and an unknown view hands name. Both must add nothing, and
  // the unknown one must not appear among the warnings checked below.
  const std::array<CharacterNames, 2> characters = {CharacterNames{"body_mp_usmc", "head_mp_usmc", "viewhands_marine"},
                                                    CharacterNames{"body_mp_arab", "", "no_such_model"}};
  const auto [lists, events] = logging::capture_events([&] { return gather_preload(registry, characters); });
  // The four character models appear twice, once from the sets and once by prefix. The prefix part
  // follows the order of the prefixes, with body_mp_arab before body_mp_usmc although it was
  // registered later.
  EXPECT_THAT(names(lists.models),
              ElementsAre("viewmodel_rifle", "weapon_rifle", "weapon_rifle", "hands_rifle",   // weapon
                          "body_mp_usmc", "head_mp_usmc", "viewhands_marine", "body_mp_arab",  // character sets
                          "viewhands_marine", "body_mp_arab", "body_mp_usmc", "head_mp_usmc",  // by prefix
                          "dyn_barrel", "prop_crate",                                          // the map
                          "fx_debris"));
  EXPECT_THAT(names(lists.clouds), ElementsAre("cloud"));
  EXPECT_THAT(names(lists.effect_materials), ElementsAre("spark", "decal_a", "decal_b"));
  std::vector<std::string> warned;
  for (const auto& e : events) {
    // A warning without a model field is recorded as an empty string, so an unrelated warning also
    // fails the check.
    if (e.level == logging::Level::Warn) warned.push_back(std::string(e.field("model").value_or("")));
  }
  EXPECT_THAT(warned, ElementsAre("prop_gone"));
}

// A weapon that holds its world model by name only draws the content's model of that name, whose materials
// are then warmed with the rest.
TEST(Preload, AWorldModelNamedOnlyBringsTheContentsModel) {
  content::ContentRegistry registry = content::new_registry();
  testkit::RegistryFiller common(registry, content::zone_tag::kCommon);
  common.model("weapon_m16", std::vector<std::string>{"tag_origin"});
  assets::zone::ZoneWeaponDef m16;
  m16.refs.name = std::make_shared<const std::string>("m16_mp");
  // Shares its name with the registered model but is another record, which is the case that makes
  // gather_preload add a second entry.
  m16.refs.models_0x2bc[0] = model("weapon_m16");
  common.weapon(m16);
  const Model drawn = content::find_xmodel(registry, "weapon_m16");
  ASSERT_NE(drawn, nullptr);
  // The value-initialised sets have only empty names, so the weapon is the sole source of models
  // here.
  const PreloadLists lists = gather_preload(registry, std::array<CharacterNames, 2>{});
  EXPECT_THAT(names(lists.models), ElementsAre("weapon_m16", "weapon_m16"));
  // The names alone cannot tell the two entries apart, so this looks for the registry's own record
  // by address.
  EXPECT_NE(std::ranges::find(lists.models, drawn), lists.models.end());
}

TEST(Preload, WarmUpPlayersStandBesideTheFirstSpawnPoint) {
  using Point = std::array<float, 3>;
  EXPECT_EQ(warm_up_player_origin({}, 0), (Point{80, 0, 0}));
  EXPECT_EQ(warm_up_player_origin({}, 1), (Point{120, 0, 0}));
  EXPECT_EQ(warm_up_eye({}), (Point{0, 0, 60}));
  const std::vector<Point> spawns = {{10, 20, 30}, {-500, 0, 0}};
  // 10 + 80 + 40 * 1 = 130 along x, with y and z unchanged; the second spawn point plays no part.
  EXPECT_EQ(warm_up_player_origin(spawns, 1), (Point{130, 20, 30}));
  EXPECT_EQ(warm_up_eye(spawns), (Point{10, 20, 90}));
}

}  // namespace
}  // namespace loader

/*
 * Drives the two helpers with hand-made input and no install. The event test builds a registry
 * with one sprite effect and reads the results back from the effect state; the decal test compares
 * the whole list of lines, so order and extra lines count too.
 */
#include "client/fx_selftest/helpers.h"

#include <gtest/gtest.h>

#include <memory>

#include "client/effects/testing/layer.h"

namespace fx_selftest {
namespace {

namespace z = assets::zone;

TEST(FxSelftestEvents, EveryEventReachesTheLayerAndTagEffectsAreCounted) {
  const content::ContentRegistry registry = effects::testing::registry_with({effects::testing::sprite_def("fx/named")});
  effects::ClientEffects state = effects::new_effects(registry, nullptr);
  state.now = 1000;
  // Resolves every weapon index to null, so no event in the frame can find a weapon.
  const effects::WeaponResolver no_weapons = [](std::uint16_t) { return std::shared_ptr<const z::ZoneWeaponDef>(); };
  const events::EntityEvent frame[] = {
      events::PlayFxOnTag{.entity = 12, .effect = "fx/named", .tag = "tag_turret", .model_index = 31},
      events::PlayFx{.forward = {1, 0, 0}, .up = {0, 0, 1}, .effect = "fx/named"},
      events::BulletImpact{},  // no weapon: starts nothing, still not a tag effect
      events::PlayFxOnTag{.entity = 14, .effect = "fx/named", .tag = "tag_flash", .model_index = 2},
  };
  // Two of the four events are of the tag kind; the plain effect and the bullet impact go through
  // the layer uncounted.
  EXPECT_EQ(handle_events(state, frame, no_weapons), 2u);
  ASSERT_EQ(state.bolt_requests.size(), 2u);
  EXPECT_EQ(state.bolt_requests[0].entity, 12);
  EXPECT_EQ(state.bolt_requests[1].tag, "tag_flash");
  // The tag effects are still only requests here, so the single live effect is the one from
  // `PlayFx`.
  EXPECT_EQ(state.system.effects.size(), 1u) << "the named effect was played at once";
  EXPECT_EQ(handle_events(state, {}, no_weapons), 0u);
}

TEST(FxSelftestDecalLines, OnlyUnresolvedMaterialsAreReported) {
  const auto material = [](std::optional<std::string> name) {
    auto m = std::make_shared<z::Material>();
    if (name) m->name = std::make_shared<const std::string>(*name);
    return std::shared_ptr<const z::Material>(m);
  };
  const z::DecalMaterials decals[] = {
      {{material("mc/blood_splat"), material(",blood_splat_wet")}},  // the second is unresolved
      {{material(std::nullopt), nullptr}},                           // no name; an empty slot is no line
      {{nullptr, material(",")}},
  };
  // The line already present must survive in front, which shows that the helper appends.
  std::vector<std::string> lines{"kept"};
  decal_lines("impacts/flesh", decals, lines);
  const std::vector<std::string> want{"kept", "impacts/flesh: decal ,blood_splat_wet", "impacts/flesh: decal ?",
                                      "impacts/flesh: decal ,"};
  EXPECT_EQ(lines, want);
}

}  // namespace
}  // namespace fx_selftest

#include "testkit/install/fx_content.h"

#include <bit>

#include <fmt/format.h>

#include "assets/zone/xmodel.h"
#include "testkit/gfxworld/gfx_world_zone.h"
#include "testkit/gfxworld/model_surfaces.h"
#include "testkit/weapon/weapon_records.h"
#include "testkit/weapon/weapon_zone.h"

namespace testkit {
namespace {

using W = ZoneWriter;

constexpr std::uint8_t kSpriteKind = 0, kTrailKind = 3, kCloudKind = 4, kModelKind = 5, kDecalKind = 9, kRunnerKind = 10;
// Debris collides with the world and falls under gravity (motion entry 24, the gravity base).
constexpr std::int32_t kCollides = 0x100, kSightBlocking = 0x1000;
constexpr std::size_t kGravity = 24;

// The header offsets of the weapon's effect words: the view and world flashes, the world shell, the
// projectile's explosion and trail.
constexpr std::uint32_t kViewFlashWord = 0x14c, kWorldFlashWord = 0x150, kWorldEjectWord = 0x20c + 4,
                        kExplosionWord = 0x58c, kTrailWord = 0x6a8, kProjectileModelWord = 0x584;
// An element placed relative to its effect, which follows the effect when it moves.
constexpr std::int32_t kEffectRelative = 0x80;

W::Ref<W::Material> fx_material(std::string name) {
  return W::Ref<W::Material>::of({.name = std::move(name), .textures_word = 0, .constants_word = 0, .state_bits_word = 0});
}

// One element of the kind, spawned once (or one every `interval` ms when looping), living `life` ms, drawn
// 8 units wide in opaque white.
W::FxElem element(std::uint8_t kind, std::int32_t life, std::int32_t interval = 0) {
  W::FxElem e{.elem_type = kind};
  e.spawn = interval == 0 ? std::array<std::int32_t, 2>{1, 0} : std::array<std::int32_t, 2>{interval, 1};
  e.msec = {0, 0, life, 0};
  e.vis_samples = {W::FxVisSample{.base = {.color = {255, 255, 255, 255}, .size = {8, 8}, .scale = 1}}};
  if (kind <= kCloudKind) e.materials = {fx_material(fmt::format("fx_selftest_{}", kind))};
  return e;
}

W::Effect one_shot(std::string name, std::vector<W::FxElem> elems) {
  const auto count = static_cast<std::uint32_t>(elems.size());
  return {.name = std::move(name), .elems = std::move(elems), .counts = std::array<std::uint32_t, 3>{0, count, 0}};
}

W::Effect looping(std::string name, std::vector<W::FxElem> elems) {
  const auto count = static_cast<std::uint32_t>(elems.size());
  return {.name = std::move(name), .elems = std::move(elems), .counts = std::array<std::uint32_t, 3>{count, 0, 0}};
}

}  // namespace

void add_fx_selftest_content(SyntheticInstall& install, FxContentFaults faults) {
  ZoneBuilder& common = install.zone("common_mp");
  const auto effect = [&common](W::Effect e) {
    const std::size_t slot = common.size();
    common.entry(W::kFx, [e = std::move(e)](ZoneWriter& zw) { zw.effect(e); });
    return slot;
  };
  // Heavy loads of game content leave the effects in the zone before the weapons that name them.
  const std::size_t flash = effect(one_shot("muzzleflashes/ak47_flash_wv", {element(kSpriteKind, 100)}));
  const std::size_t shell = effect(one_shot("shelleject/ak47_shell", {element(kSpriteKind, 500)}));
  if (!faults.without_explosion) {
    const std::int32_t life = faults.explosion_never_ends ? 200'000 : 1'500;
    effect(one_shot("explosions/grenadeexp_dirt_1", {element(kSpriteKind, life), element(kSpriteKind, life / 2)}));
  }
  W::FxElem mark = element(kDecalKind, 5'000);
  mark.decals = {{fx_material("fx_selftest_mark"), fx_material("fx_selftest_mark_glass")}};
  const std::size_t mark_effect = effect(one_shot("impacts/fx_selftest_mark", {mark}));
  effect(one_shot("smoke/fx_selftest_puff", {element(kSpriteKind, 1'000)}));
  W::FxElem runner = element(kRunnerKind, 1'000);
  runner.names = {"smoke/fx_selftest_puff"};
  // The grenade's billboards block sight: 64 units wide, opaque.
  W::FxElem cloud = element(kSpriteKind, 11'000);
  cloud.flags = kSightBlocking;
  cloud.vis_samples[0].base.size = {64, 64};
  effect(one_shot("smoke/smoke_grenade_11sec_mp", {cloud, cloud, runner}));
  effect(one_shot("explosions/artilleryexp_dirt_brown", {element(kCloudKind, 3'000), element(kSpriteKind, 1'000)}));
  W::FxElem debris = element(kModelKind, 6'000);
  debris.flags = kCollides;
  debris.spawn = {4, 0};
  debris.motion[kGravity] = 1;
  // Thrown up and out along the effect's forward axis, which the check points straight up.
  debris.vel_samples = {W::FxVelSample{200, 0, 0}};
  debris.models = {W::Ref<W::XModel>::of(model_of("fx_selftest_chunk", {W::Bone{}}, {-2, -2, -2}, {2, 2, 2}))};
  effect(one_shot("explosions/grenadeexp_wood", {debris}));
  const std::size_t frag_blast = effect(one_shot("explosions/fx_selftest_frag", {element(kSpriteKind, 800)}));
  effect(looping("fire/fx_selftest_fire", {element(kSpriteKind, 400, 200)}));
  W::FxElem smoke_trail = element(kTrailKind, 600, 30);
  smoke_trail.trail = W::Ref<W::FxTrail>::of({.verts = {{0, 1, 0, 1, 0}, {0, -1, 0, -1, 1}}, .indices = {0, 1}});
  const std::size_t trail = effect(looping("smoke/fx_selftest_rocket_trail", {smoke_trail}));

  common.entry(W::kImpactFx, [mark_effect](ZoneWriter& zw) {
    W::ImpactFx table{.name = "fx_selftest_impacts"};
    for (auto& row : table.table) {
      for (auto& cell : row) cell = W::Ref<W::Effect>::at(zw.entry_slot(mark_effect).word());
    }
    zw.impact_fx(table);
  });
  const auto ak47 = std::make_shared<const assets::zone::ZoneWeaponDef>(rifle("ak47_mp").impact(1).record());
  common.entry(kWeapon, [ak47, flash, shell](ZoneWriter& zw) {
    WeaponZoneRefs refs;
    refs.words[kViewFlashWord] = zw.entry_slot(flash).word();
    refs.words[kWorldFlashWord] = zw.entry_slot(flash).word();
    refs.words[kWorldEjectWord] = zw.entry_slot(shell).word();
    emit_weapon(zw, *ak47, refs);
  });
  const auto rpg = std::make_shared<const assets::zone::ZoneWeaponDef>(rocket("rpg_mp").record());
  common.entry(kWeapon, [rpg, trail](ZoneWriter& zw) {
    WeaponZoneRefs refs;
    refs.words[kTrailWord] = zw.entry_slot(trail).word();
    emit_weapon(zw, *rpg, refs);
  });
  // The grenade again, over main_job's: its blast takes the impact table's row and plays its own effect, and
  // it flies as a model.
  WeaponRecord frag = grenade("frag_grenade_mp").impact(1);
  auto projectile = std::make_shared<assets::zone::XModel>();
  projectile->name = std::make_shared<const std::string>("projectile_fx_selftest_grenade");
  frag.record().refs.model_0x584 = std::move(projectile);
  const auto frag_def = std::make_shared<const assets::zone::ZoneWeaponDef>(frag.record());
  common.entry(kWeapon, [frag_def, frag_blast](ZoneWriter& zw) {
    WeaponZoneRefs refs;
    refs.words[kExplosionWord] = zw.entry_slot(frag_blast).word();
    emit_weapon(zw, *frag_def, refs);
  });
  // The bolted effects: a glow whose element rides with its effect for 2 s, a script model and a plane with
  // the tags the checks' script plays on, and a charge whose projectile model is tagged.
  W::FxElem glow = element(kSpriteKind, 2'000);
  glow.flags = kEffectRelative;
  effect(one_shot(std::string(kFxBoltedEffect), {glow}));
  common.model(std::string(kFxBoltedModel), {"tag_origin"});
  common.model(std::string(kFxBoltedPlane),
               {"tag_origin", "tag_engine_right", "tag_engine_left", "tag_right_wingtip", "tag_left_wingtip"});
  const std::size_t charge_model = common.size();
  common.model(std::string(kFxBoltedCharge), {"tag_fx"});
  const auto c4 = std::make_shared<const assets::zone::ZoneWeaponDef>(grenade("c4_mp").record());
  common.entry(kWeapon, [c4, charge_model](ZoneWriter& zw) {
    WeaponZoneRefs refs;
    refs.models[kProjectileModelWord] = W::Ref<W::XModel>::at(zw.entry_slot(charge_model).word());
    emit_weapon(zw, *c4, refs);
  });
  common.raw_file("shock/concussion_grenade_mp.shock", "bg_shock_volume_music 0.5\n");
  install.zone("localized_common_mp").material("gfx_tracer");
}

}  // namespace testkit

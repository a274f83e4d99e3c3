#include "testkit/install/weapons_content.h"

#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include <fmt/format.h>

#include "assets/zone/xmodel.h"
#include "testkit/install/frontend_content.h"
#include "testkit/install/showcase_content.h"
#include "testkit/sound_aliases.h"
#include "testkit/weapon/weapon_zone.h"

namespace testkit {
namespace {

using W = ZoneWriter;

constexpr std::uint8_t kSpriteKind = 0, kTrailKind = 3, kCloudKind = 4, kModelKind = 5, kDecalKind = 9, kRunnerKind = 10;
// Debris collides with the world and falls under gravity (motion entry 24, the gravity base).
constexpr std::int32_t kCollides = 0x100, kSightBlocking = 0x1000;
constexpr std::size_t kGravity = 24;
// How long a thrown C4 pack waits for its detonator before it goes off on its own.
constexpr std::int32_t kC4FuseMs = 60'000;
// The detonator's press: the thumb goes down after the delay, the hand is ready again after the time.
constexpr std::int32_t kC4DetonateMs = 500, kC4DetonateDelayMs = 150;

// The header offsets of the weapon's words: the view and world flashes, the world shell, the projectile's
// explosion, trail and model, the first world model.
constexpr std::uint32_t kViewFlashWord = 0x14c, kWorldFlashWord = 0x150, kViewEjectWord = 0x20c, kWorldEjectWord = 0x20c + 4,
                        kExplosionWord = 0x58c, kTrailWord = 0x6a8, kProjectileModelWord = 0x584,
                        kWorldModelWord = 0x2bc;
// An element placed relative to its effect, which follows the effect when it moves.
constexpr std::int32_t kEffectRelative = 0x80;

// A row of the impact table: an effect for each surface type, then the flesh hits.
constexpr std::size_t kImpactSurfaces = 29;
// The sound-name list's fire sound.
constexpr std::size_t kFireSoundName = 2;
constexpr std::uint32_t kWeaponSoundChannel = 1;
// The concussion grenade's reach and its damage at the centre and the edge.
constexpr std::uint32_t kConcussionRadius = 256;
constexpr std::array<std::uint32_t, 2> kConcussionDamage = {20, 5};
constexpr float kNoBlastCone = 180;
// The shock a concussion grenade leaves: blurred, its sound muffled, for longer than a respawn takes.
constexpr std::string_view kConcussionShock = R"(bg_shock_screenType "blurred"
bg_shock_screenBlurBlendTime "0.4"
bg_shock_screenBlurBlendFadeTime "1"
bg_shock_viewKickPeriod "0.75"
bg_shock_viewKickRadius "0.05"
bg_shock_volume_music "0.5"
bg_shock_sound "1"
bg_shock_soundFadeInTime "0.25"
bg_shock_soundFadeOutTime "2.5"
bg_shock_soundLoop "shellshock_loop"
bg_shock_lookControl "1"
bg_shock_lookControl_maxpitchspeed "90"
bg_shock_lookControl_maxyawspeed "90"
bg_shock_movement "1"
)";

// The shock that stands in for a named one the install lacks: a short blur, a slow sway and a slowed look,
// with no sounds of its own; a channel-volume command that falls back to it ducks the music and the ambience.
constexpr std::string_view kDefaultShock = R"(bg_shock_screenType "blurred"
bg_shock_screenBlurBlendTime "0.3"
bg_shock_screenBlurBlendFadeTime "1.5"
bg_shock_viewKickPeriod "0.9"
bg_shock_viewKickRadius "0.03"
bg_shock_viewKickFadeTime "2"
bg_shock_sound "0"
bg_shock_volume_music "0.4"
bg_shock_volume_ambient "0.6"
bg_shock_lookControl "1"
bg_shock_lookControl_maxpitchspeed "120"
bg_shock_lookControl_maxyawspeed "120"
bg_shock_lookControl_mousesensitivityscale "0.5"
bg_shock_lookControl_fadeTime "1"
)";

constexpr std::string_view kNightVision = R"(r_glow "1"
r_glowRadius0 "6"
r_glowBloomCutoff "0.5"
r_glowBloomDesaturation "0"
r_glowBloomIntensity0 "0.8"
r_glowSkyBleedIntensity0 "0"
r_filmEnable "1"
r_filmContrast "1.4"
r_filmBrightness "0.25"
r_filmDesaturation "1"
r_filmInvert "0"
r_filmLightTint "0.6 1.6 0.6"
r_filmDarkTint "0.2 0.8 0.2"
)";

// Each shot of the sub-machine guns kicks the view up and to a side, less when aimed: the (min, max) pairs
// of the gun's recoil (fully aimed, not fully aimed) and of the view's kick in degrees a second (aiming,
// hip). The client's spring pulls a kick back at 2,400 degrees a second squared, so a kick of a few degrees a
// second is gone within a few milliseconds; these last a few frames. The class the autoplaying client picks
// first holds one, and a match judges that its shots kick the view and that the view settles.
constexpr std::array<float, 16> kSmgViewKick = {2, 4, -2, 2, 3, 5, -3, 3, 50, 80, -20, 20, 80, 120, -30, 30};

// A world model's box: a gun's length along x, held at the hand.
constexpr W::Vec3 kWorldModelMins{-4, -1.5f, -3}, kWorldModelMaxs{24, 1.5f, 3};

// Effects draw with a world material of their own, textured like any other.
W::Ref<W::Material> fx_material(std::string name) { return W::Ref<W::Material>::of(world_material(std::move(name))); }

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

// One shot of a tone on the weapon channel, `samples` long at 22,050 Hz.
W::Sound weapon_alias(std::string name, std::string file, float frequency, std::uint32_t samples) {
  return alias_list(name, {{.name = name,
                            .sound = loaded_file(tone_sound(std::move(file), frequency, samples, 22'050)),
                            .values = {.distance_min = 200, .distance_max = 4'000, .flags = kWeaponSoundChannel << 8}}});
}

std::string_view base_name(std::string_view weapon) {
  return weapon.ends_with("_mp") ? weapon.substr(0, weapon.size() - 3) : weapon;
}

}  // namespace

std::string holdable_world_model(std::string_view weapon) { return fmt::format("weapon_{}", base_name(weapon)); }

void add_holdable_weapon(ZoneBuilder& zone, WeaponRecord weapon, const WeaponEntryWords& entries) {
  const std::string name = weapon.record().refs.name ? std::string(*weapon.record().refs.name) : std::string();
  auto& anim_names = weapon.record().refs.anim_names;
  for (const HoldableSlot& slot : kHoldableSlots) {
    if (!anim_names.at(slot.slot) || anim_names.at(slot.slot)->empty()) {
      weapon.anim(slot.slot, fmt::format("viewmodel_{}_{}", base_name(name), slot.suffix));
    }
  }
  // A weapon that names its world model already (the showcase's) finds it in the zone by that name.
  std::optional<std::size_t> world_model;
  if (!assets::zone::weapon_roles::world_models(weapon.record().refs)[0]) {
    world_model = zone.size();
    W::XModel model = zone.model_record(holdable_world_model(name), {"tag_origin", "tag_flash", "tag_brass"});
    give_box_surface(model, kWorldModelMins, kWorldModelMaxs);
    zone.model(std::move(model));
    weapon.world_model(holdable_world_model(name));
  }
  // A row of none plays nothing where the bullets land, on walls or on bodies.
  if (weapon.record().numbers.weapon_type == weapon_raw::kBullet && weapon.record().numbers.impact_type == 0) {
    weapon.impact(kBulletImpactRow);
  }
  // Every one of them is among what "give all" hands out.
  weapon.give_all();
  std::set<std::string> added;
  for (const std::string& anim : anim_names_of(weapon)) {
    if (added.insert(anim).second) zone.anim(zone.moving_anim(anim, 10, {0, 0, 0}, {0, 0, 0}, 10));
  }
  const WeaponZoneRefs refs = view_model_refs(zone);
  const auto shared = std::make_shared<const assets::zone::ZoneWeaponDef>(weapon.record());
  zone.entry(kWeapon, [shared, refs, entries, world_model](ZoneWriter& zw) {
    WeaponZoneRefs linked = refs;
    if (world_model) linked.models[kWorldModelWord] = W::Ref<W::XModel>::at(zw.entry_slot(*world_model).word());
    for (const auto& [word, entry] : entries.words) linked.words[word] = zw.entry_slot(entry).word();
    for (const auto& [word, entry] : entries.models) linked.models[word] = W::Ref<W::XModel>::at(zw.entry_slot(entry).word());
    emit_weapon(zw, *shared, linked);
  });
}

WeaponEntryWords add_weapons_content(SyntheticInstall& install, const FxContentFaults& faults) {
  ZoneBuilder& common = install.zone("common_mp");
  // The weapons' sounds: the client's sound tables of a map read localized_common_mp, not common_mp (the
  // server reads both).
  ZoneBuilder& localized = install.zone("localized_common_mp");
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

  // A hit on a body: a puff of blood, or of dust where blood is not shown.
  W::FxElem blood = element(kSpriteKind, 300);
  blood.vis_samples[0].base.color = {150, 10, 10, 255};
  const std::size_t flesh = effect(one_shot("impacts/flesh_hit_body", {blood}));
  effect(one_shot("impacts/flesh_hit_noblood", {element(kSpriteKind, 300)}));
  // Every surface of every row leaves the mark; the columns after the surfaces are the flesh hits.
  common.entry(W::kImpactFx, [mark_effect, flesh](ZoneWriter& zw) {
    W::ImpactFx table{.name = "fx_selftest_impacts"};
    for (auto& row : table.table) {
      for (std::size_t cell = 0; cell < row.size(); ++cell) {
        row[cell] = W::Ref<W::Effect>::at(zw.entry_slot(cell < kImpactSurfaces ? mark_effect : flesh).word());
      }
    }
    zw.impact_fx(table);
  });
  // The tour's rifle, which the self-test also fires: its flashes, its shell and the impact table's row.
  add_holdable_weapon(common, tour_rifle().impact(kBulletImpactRow),
                      {.words = {{kViewFlashWord, flash}, {kWorldFlashWord, flash}, {kWorldEjectWord, shell}}});
  add_holdable_weapon(common, rocket("rpg_mp"), {.words = {{kTrailWord, trail}}});
  // The tour's grenade: its blast takes the impact table's row and plays its own effect, and it flies as a
  // model.
  const std::size_t frag_model = common.size();
  W::XModel thrown = common.model_record("projectile_fx_selftest_grenade", {"tag_origin"});
  give_box_surface(thrown, {-2, -2, -3}, {2, 2, 3});
  common.model(std::move(thrown));
  // Its blast is heard as well as seen: a cue of its own as it goes off.
  localized.sound(weapon_alias(std::string(kFragExplosionSound), "weapons/grenade_explode.wav", 90, 11'025));
  // Thrown, it goes off as its fuse runs out: without a timed detonation it would burst where it first came to
  // rest, well within a second of the throw, whatever its fuse. Its crosshair's centre grows while it cooks.
  WeaponRecord frag = tour_grenade()
                          .impact(1)
                          .sound(WeaponRecord::Sound::Explosion, kFragExplosionSound)
                          .reticle(kGrenadeReticle, "", kGrenadeReticleSize, 0, 0, true);
  frag.numbers().timed_detonation = 1;
  add_holdable_weapon(common, frag, {.words = {{kExplosionWord, frag_blast}}, .models = {{kProjectileModelWord, frag_model}}});
  // A tank's muzzle heat: a wide sprite bending the scene behind it, drawn again and again while it plays.
  W::FxElem heat = element(kSpriteKind, 1'000, 250);
  heat.materials = {W::Ref<W::Material>::of(distortion_material("fx_distortion_heat"))};
  heat.vis_samples[0].base.size = {64, 64};
  effect(looping(std::string(kDistortionEffect), {heat}));
  // A model element with no models: simulated (it moves and dies) but never drawn.
  effect(one_shot(std::string(kSimulationOnlyEffect), {element(kModelKind, 1'000)}));
  // The bolted effects: a glow whose element rides with its effect for 2 s, a script model and a plane with
  // the tags the checks' script plays on, and a charge whose projectile model is tagged.
  W::FxElem glow = element(kSpriteKind, 2'000);
  glow.flags = kEffectRelative;
  effect(one_shot(std::string(kFxBoltedEffect), {glow}));
  common.model(std::string(kFxBoltedModel), {"tag_origin"});
  common.model(std::string(kFxBoltedPlane),
               {"tag_origin", "tag_engine_right", "tag_engine_left", "tag_right_wingtip", "tag_left_wingtip"});
  const std::size_t charge_model = common.size();
  W::XModel charge = common.model_record(std::string(kFxBoltedCharge), {"tag_fx"});
  give_box_surface(charge, {-4, -3, 0}, {4, 3, 2});
  common.model(std::move(charge));
  // The charge is planted with the throw button and lies where it lands until the attack button sets it off
  // (war.gsc's charges); it stays in hand between the two, an item of the inventory rather than an off-hand,
  // and its packs are its own.
  // Nor does it cook in the hand; it lies where it comes to rest (a grenade without a timed detonation goes
  // off there) and goes off by itself only after a minute.
  WeaponRecord c4 = grenade("c4_mp")
                        .kind(weapon_raw::kGrenade, weapon_raw::kGrenadeClass, weapon_raw::kItemInventory)
                        .offhand(weapon_raw::kNoOffhand)
                        .ammo("c4_ammo", 2, 2)
                        .clip("c4_clip", 2)
                        .remote_detonate()
                        .time(assets::zone::weapon_roles::StateTime::Fuse, kC4FuseMs)
                        .time(assets::zone::weapon_roles::StateTime::Detonate, kC4DetonateMs);
  assets::zone::weapon_roles::cookable(c4.numbers()) = 0;
  // The packs go off as the detonator's delay runs out; with none the press only plays the animation.
  assets::zone::weapon_roles::detonate_delay(c4.numbers()) = kC4DetonateDelayMs;
  c4.numbers().timed_detonation = 1;
  add_holdable_weapon(common, c4, {.models = {{kProjectileModelWord, charge_model}}});
  // The showcase rifle's launcher, fired from action slot 3: a shell that bursts with the grenade's blast.
  add_holdable_weapon(common, grenade_launcher("gl_m16_mp"), {.words = {{kExplosionWord, frag_blast}}});
  // Smoke: billboards that block sight for the 61 s the cloud lasts, with a cue of its own as it bursts.
  W::FxElem smoke = element(kSpriteKind, kSmokeLifeMs);
  smoke.flags = kSightBlocking;
  smoke.vis_samples[0].base.size = {96, 96};
  const std::size_t smoke_cloud = effect(one_shot(std::string(kSmokeEffect), {smoke, smoke}));
  localized.sound(weapon_alias("smoke_grenade_explode", "weapons/smoke_burst.wav", 180, 8'820));
  // A player's smokes count in the grenade's ammunition slot, which a clip-only weapon keeps empty: this one
  // holds one in hand and one more in the slot.
  WeaponRecord smoke_grenade = grenade("smoke_grenade_mp")
                                   .offhand(weapon_raw::kSmokeOffhand)
                                   .ammo("smoke_ammo", 2, 2)
                                   .clip("smoke_clip", 1)
                                   .sound(WeaponRecord::Sound::Explosion, "smoke_grenade_explode");
  smoke_grenade.numbers().clip_only = 0;
  // It bursts into the standing cloud, not a blast.
  smoke_grenade.proj_explosion(kSmokeBurst);
  assets::zone::weapon_roles::smoke_switch(smoke_grenade.numbers()) = 1;
  add_holdable_weapon(common, smoke_grenade, {.words = {{kExplosionWord, smoke_cloud}}});
  // The concussion grenade's blast shakes its victim for as long as the shock file says, past his death
  // (war.gsc shocks whom it hurts): it hurts within its radius, never enough to kill a player at its centre.
  WeaponRecord concussion = grenade("concussion_grenade_mp")
                                .offhand(weapon_raw::kFlashOffhand)
                                .ammo("concussion_ammo", 1, 2)
                                .clip("concussion_clip", 2);
  assets::zone::weapon_roles::explosion_radius(concussion.numbers()) = kConcussionRadius;
  assets::zone::weapon_roles::explosion_inner_damage(concussion.numbers()) = kConcussionDamage[0];
  assets::zone::weapon_roles::explosion_outer_damage(concussion.numbers()) = kConcussionDamage[1];
  // All round it: a cone narrower than a half-turn reaches only what lies along the grenade's heading.
  assets::zone::weapon_roles::explosion_cone_angle(concussion.numbers()) = kNoBlastCone;
  add_holdable_weapon(common, concussion, {.words = {{kExplosionWord, frag_blast}}});
  common.raw_file("shock/concussion_grenade_mp.shock", std::string(kConcussionShock));
  common.raw_file("shock/default.shock", std::string(kDefaultShock));
  // The sub-machine gun and its silenced twin, each firing a sound of its own length.
  for (const auto& [weapon, alias, file, samples] :
       {std::tuple{"mp5_mp", "weap_mp5_fire", "weapons/mp5_shot.wav", 6'615},
        std::tuple{"mp5_silencer_mp", "weap_mp5sd_fire", "weapons/mp5sd_shot.wav", 2'205}}) {
    localized.sound(weapon_alias(alias, file, 330, static_cast<std::uint32_t>(samples)));
    WeaponRecord gun = rifle(weapon)
                           .fire_type(weapon_raw::kFullAuto)
                           .ammo("mp5_ammo", 120, 240)
                           .clip("mp5_clip", 30)
                           .view_kick(kSmgViewKick, 60, 100);
    gun.record().refs.named_refs[kFireSoundName] = std::make_shared<const std::string>(alias);
    // The silencer keeps its shots off the enemy's compass.
    if (std::string_view(weapon) == "mp5_silencer_mp") assets::zone::weapon_roles::no_fire_mark(gun.numbers()) = 1;
    add_holdable_weapon(common, std::move(gun), {.words = {{kViewFlashWord, flash}, {kWorldFlashWord, flash}}});
  }
  // The level's script model (war.gsc).
  W::XModel crate = common.model_record("prop_supply_crate", {"tag_origin"});
  give_box_surface(crate, {-16, -16, -16}, {16, 16, 16});
  common.model(std::move(crate));
  // The texts war.gsc prints.
  localized.localize("MP_CONNECTED", "&&1 connected");
  localized.localize("MP_CLASS_CHANGED", "Your new class is yours now");
  localized.localize("MP_CLASS_NEXT_SPAWN", "Your new class is yours at the next spawn");
  // What a player picks his airstrike's point with (_hardpoints.gsc): a picture the HUD draws on the map.
  constexpr std::string_view kSelector[] = {"map_artillery_selector"};
  add_icons(common, kSelector);
  // The goggles' look: the world green and bright, its lights blooming.
  common.raw_file("vision/default_night.vision", std::string(kNightVision));
  localized.material("gfx_tracer");
  // A laser sight's beam and the light it casts where it strikes; without them the client draws no beam.
  for (const char* name : {"gfx_laser", "gfx_laser_light"}) {
    localized.entry(ZoneWriter::kMaterial, [name](ZoneWriter& zw) { zw.material(added_material(name)); });
  }
  // The showcase rifle flashes and throws shells from gun and world model alike.
  return {.words = {{kViewFlashWord, flash}, {kWorldFlashWord, flash}, {kViewEjectWord, shell}, {kWorldEjectWord, shell}}};
}

}  // namespace testkit

// The synthetic install's stock weapons as a player holds them, and the effects they and the client's
// effects self-test play, all our own, in common_mp:
//  - every weapon a player can hold carries the showcase's gun and hands (showcase_content.h), a world model
//    of its own ("weapon_" and its name without "_mp": a textured box on "tag_origin", standing alone in the
//    zone) and still view animations in its idle, raise, drop, shot and reload slots (add_holdable_weapon);
//  - the named effects the self-test's checks look for (an explosion of sprites that ends, a smoke grenade of
//    two billboards and a runner, an artillery blast of clouds, a looping fire, a rocket's trail, a bullet
//    mark, debris, a body hit's blood and the same without blood, a tank muzzle's heat drawn with a
//    distortion material, an element that is simulated but never drawn), an impact table whose every surface of
//    every row leaves the mark and whose flesh hits play the blood, the level's script model
//    "prop_supply_crate", the airstrike's map material, the texts war.gsc prints, "ak47_mp" (the tour's
//    rifle) with its flashes and shell, "rpg_mp" with its trail, "frag_grenade_mp" (the tour's grenade) with
//    its blast and projectile model, "c4_mp" with its tagged charge, the bolted checks' effect, prop and the
//    plane (kFxBolted*, fx_content.h), the showcase rifle's launcher "gl_m16_mp", the smoke grenade (its
//    cloud lasting kSmokeLifeMs, its burst's cue), the concussion grenade and its shock file, "mp5_mp" and
//    "mp5_silencer_mp" firing tones of their own lengths, the goggles' vision "vision/default_night.vision",
//    and in localized_common_mp the tracer material.
//
//   testkit::add_weapons_content(install);   // main_job_install() does it
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "testkit/install/fx_content.h"
#include "testkit/install/showcase_content.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/weapon/weapon_records.h"

namespace testkit {

// The view slots every holdable weapon fills when its record leaves them empty, with the names' endings.
struct HoldableSlot {
  std::size_t slot;
  std::string_view suffix;
};
inline constexpr std::array<HoldableSlot, 5> kHoldableSlots = {
    {{1, "idle"}, {3, "raise"}, {6, "drop"}, {28, "fire"}, {30, "reload"}}};

// The smoke grenade's cloud and how long it stays.
inline constexpr std::string_view kSmokeEffect = "smoke/smoke_grenade_mp";
// The alias a frag grenade's blast plays, in the localized sound tables.
inline constexpr std::string_view kFragExplosionSound = "grenade_explode_default";
// An effect drawn with a distortion material, and one whose model element names no model.
inline constexpr std::string_view kDistortionEffect = "distortion/distortion_tank_muzzleflash";
inline constexpr std::string_view kSimulationOnlyEffect = "misc/fx_selftest_model_unseen";
inline constexpr std::int32_t kSmokeLifeMs = 61'000;
// The projectile explosion kind of a grenade that bursts into a standing smoke cloud.
inline constexpr std::uint32_t kSmokeBurst = 5;

// The impact table's row that bullet guns hit with: its surfaces leave the mark, its flesh hits the blood.
inline constexpr std::uint32_t kBulletImpactRow = 1;

// "weapon_" and the weapon's name without "_mp".
std::string holdable_world_model(std::string_view weapon);
// The weapon with the showcase's gun and hands, its world model and its view animations, into the zone; a
// bullet gun that names no impact row hits with kBulletImpactRow.
void add_holdable_weapon(ZoneBuilder& zone, WeaponRecord weapon, const WeaponEntryWords& entries = {});

// Returns the words of the showcase rifle's flashes and shells, for add_showcase_content.
WeaponEntryWords add_weapons_content(SyntheticInstall& install, const FxContentFaults& faults = {});

}  // namespace testkit

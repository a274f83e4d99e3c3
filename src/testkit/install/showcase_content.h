// What the client's model showcase and its view-model tour need of the synthetic install, all our own: the
// two team bodies with their heads (player_models.h), posed by the stock body's animations, the showcase
// weapon "m16_gl_mp" with a world model, a gun and view hands (each a box that a first-person draw shows low
// and to the right of the view) and the view animations its idle, shots and reload show (the weapon itself
// with the flashes and shells of the stock weapons, weapons_content.h, when given them); and the tour's
// rifle and grenade, which carry the same gun and hands and the view animations of a throw, a last round and
// an empty reload.
//
//   testkit::add_showcase_content(install.zone("common_mp"));   // main_job_install() does it
//   testkit::add_view_model_weapon(common, testkit::tour_rifle());
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "content/registry.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/weapon/weapon_records.h"
#include "testkit/weapon/weapon_zone.h"

namespace testkit {

// The images the team bodies and heads draw with (textures.h).
inline constexpr std::string_view kBodyColourMap = "cloth_weave";
inline constexpr std::string_view kHeadColourMap = "skin_tone";
// The heads of the other classes, three a team, beside the riflemen's (player_models.h): each on the stock
// head's bones, so that it melds onto its team's body. Their names sort after the riflemen's, which stay
// the heads the client picks for a team's default model.
inline constexpr std::array<std::string_view, 6> kClassHeads = {
    "head_mp_usmc_sniper", "head_mp_usmc_specops", "head_mp_usmc_support",
    "head_mp_arab_sniper", "head_mp_arab_specops", "head_mp_arab_support"};
inline constexpr std::string_view kShowcaseWeapon = "m16_gl_mp";
inline constexpr std::string_view kShowcaseWorldModel = "weapon_m16_mp";
inline constexpr std::string_view kShowcaseGun = "viewmodel_m16";
inline constexpr std::string_view kShowcaseHands = "viewhands_usmc";
// The weapon's shot and reload, ms.
inline constexpr std::uint32_t kShowcaseShotMs = 100;
inline constexpr std::uint32_t kShowcaseReloadMs = 2'000;

// The weapon's record: its models are stand-ins of their names, so a zone or registry must hold the models.
WeaponRecord showcase_weapon();
// The view animations the record names, in slot order (idle, raise, drop, shots, reload).
inline constexpr std::array<std::string_view, 5> kShowcaseViewAnims = {
    "viewmodel_m16_idle", "viewmodel_m16_raise", "viewmodel_m16_drop", "viewmodel_m16_fire", "viewmodel_m16_reload"};

// The weapon's world model, gun and view hands with their bone names.
struct NamedBones {
  std::string_view model;
  std::vector<std::string> bones;
};
std::vector<NamedBones> showcase_weapon_models();

// Words of a weapon that name earlier entries of its zone: by the header offset of the word, the entry's
// index in the zone (ZoneBuilder::size() before it was added).
struct WeaponEntryWords {
  std::map<std::uint32_t, std::size_t> words{};   // effects
  std::map<std::uint32_t, std::size_t> models{};  // models
};

// The showcase weapon takes `weapon_words` (its flashes and shells, weapons_content.h) as a holdable
// weapon does.
void add_showcase_content(ZoneBuilder& common, const WeaponEntryWords& weapon_words = {});

// One box over [mins, maxs] on the model's root bone, drawn with a world material of its own (the model's
// name and "_box").
void give_box_surface(ZoneWriter::XModel& model, const ZoneWriter::Vec3& mins, const ZoneWriter::Vec3& maxs);
// The showcase's gun and hands as full models at the words of a weapon's view model and hand model.
WeaponZoneRefs view_model_refs(ZoneBuilder& zone);
// The animation names the record holds, in slot order.
std::vector<std::string> anim_names_of(WeaponRecord& weapon);

// The tour's rifle "ak47_mp" (full-auto, 30 rounds a clip) with view animations in the slots of its idle (1),
// last shot (5), empty reload (10) and quick raise (18); its grenade "frag_grenade_mp" with its idle (1),
// throw (3) and pin pull (4).
inline constexpr std::string_view kTourRifle = "ak47_mp";
inline constexpr std::string_view kTourGrenade = "frag_grenade_mp";
struct ViewAnimSlot {
  std::size_t slot;
  std::string_view anim;
};
inline constexpr std::array<ViewAnimSlot, 4> kTourRifleAnims = {{{1, "viewmodel_ak47_idle"},
                                                                 {5, "viewmodel_ak47_lastshot"},
                                                                 {10, "viewmodel_ak47_reload_empty"},
                                                                 {18, "viewmodel_ak47_quick_raise"}}};
inline constexpr std::array<ViewAnimSlot, 3> kTourGrenadeAnims = {
    {{1, "viewmodel_frag_idle"}, {3, "viewmodel_frag_throw"}, {4, "viewmodel_frag_pullpin"}}};
// The records with their animation names; the gun and hands are added by the two writers below.
WeaponRecord tour_rifle();
WeaponRecord tour_grenade();
// The weapon into the zone with the showcase's gun and hands inline, and a still animation of the showcase
// gun's bones under every animation name the record holds.
void add_view_model_weapon(ZoneBuilder& zone, WeaponRecord weapon);
// The same into a registry in memory that holds the showcase's models (fill_showcase_content).
void fill_view_model_weapon(content::ContentRegistry& registry, WeaponRecord weapon);

// The same content filled into a registry in memory as common_mp's, every body animation of the player
// vocabulary with it; either team's body and head may be left out.
struct ShowcaseTeams {
  bool allied = true;
  bool axis = true;
};
void fill_showcase_content(content::ContentRegistry& registry, ShowcaseTeams teams = {});

}  // namespace testkit

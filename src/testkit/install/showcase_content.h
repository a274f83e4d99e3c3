// What the client's model showcase needs of the synthetic install, all our own: the two team bodies with
// their heads (player_models.h), posed by the stock body's animations, and the showcase weapon "m16_gl_mp"
// with a world model, a gun and view hands and the view animations its idle, shots and reload show.
//
//   testkit::add_showcase_content(install.zone("common_mp"));   // main_job_install() does it
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "content/registry.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/weapon/weapon_records.h"

namespace testkit {

inline constexpr std::string_view kShowcaseWeapon = "m16_gl_mp";
inline constexpr std::string_view kShowcaseWorldModel = "weapon_m16_mp";
inline constexpr std::string_view kShowcaseGun = "viewmodel_m16";
inline constexpr std::string_view kShowcaseHands = "viewhands_usmc";
// The weapon's shot and reload, ms.
inline constexpr std::uint32_t kShowcaseShotMs = 100;
inline constexpr std::uint32_t kShowcaseReloadMs = 2'000;

// The weapon's record: its models are stand-ins of their names, so a zone or registry must hold the models.
WeaponRecord showcase_weapon();
// The view animations the record names, in slot order (idle, shots, reload).
inline constexpr std::array<std::string_view, 3> kShowcaseViewAnims = {"viewmodel_m16_idle", "viewmodel_m16_fire",
                                                                        "viewmodel_m16_reload"};

// The weapon's world model, gun and view hands with their bone names.
struct NamedBones {
  std::string_view model;
  std::vector<std::string> bones;
};
std::vector<NamedBones> showcase_weapon_models();

void add_showcase_content(ZoneBuilder& common);

// The same content filled into a registry in memory as common_mp's, every body animation of the player
// vocabulary with it; either team's body and head may be left out.
struct ShowcaseTeams {
  bool allied = true;
  bool axis = true;
};
void fill_showcase_content(content::ContentRegistry& registry, ShowcaseTeams teams = {});

}  // namespace testkit

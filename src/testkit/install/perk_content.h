// What the custom classes of the synthetic install need in its common zone: the stats table that numbers
// the weapons and perks a profile names, and the weapons of those classes. The class and perk logic is our
// own script, game/maps/mp/gametypes/_perks.gsc.
//
//   perk_content(install.zone("common_mp"));
#pragma once

#include <string_view>

#include "testkit/install/synthetic_install.h"

namespace testkit {

inline constexpr std::string_view kStatsTable = "mp/statstable.csv";
// The stat a profile sends for an empty perk slot.
inline constexpr int kNullPerkStat = 190;

// mp/statstable.csv (column 0 the number, column 4 a weapon's base name, column 6 a perk's name) and the
// weapons p90_mp (number 14; 50 a magazine, 150 to start, 300 at most), beretta_mp, flash_grenade_mp (one,
// three with Special Grenades); ak47_mp, mp5_mp and Assault's m16_gl_mp, which the table also numbers, are
// stock weapons of weapons_content.h and showcase_content.h.
void perk_content(ZoneBuilder& common);

}  // namespace testkit

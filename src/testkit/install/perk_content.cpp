/*
 * Fills a zone with the stats table and three weapons that it numbers. The table is built as one
 * flat list of cells, row after row, and its row count is derived from the length of that list.
 * The weapons are then added one by one.
 */
#include "testkit/install/perk_content.h"

#include <array>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "testkit/install/weapons_content.h"
#include "testkit/weapon/weapon_records.h"

namespace testkit {
namespace {

// Each row must append exactly this many cells; one more or fewer would shift all later rows.
constexpr std::int32_t kStatsColumns = 7;

struct StatRow {
  int number;
  std::string_view weapon;  // column 4
  std::string_view perk;    // column 6
};

// Rows are not sorted by number, and specialty_fastreload stands under both 152 and 176. Weapons
// are named without the "_mp" their zone entries carry: 14 is "p90", the weapon p90_mp.
constexpr std::array<StatRow, 25> kStatRows = {{
    {14, "p90", ""},
    {11, "mp5", ""},
    {12, "ak47", ""},
    {20, "beretta", ""},
    {30, "flash_grenade", ""},
    {150, "", "specialty_gpsjammer"},
    {151, "", "specialty_bulletaccuracy"},
    {152, "", "specialty_fastreload"},
    {153, "", "specialty_rof"},
    {154, "", "specialty_holdbreath"},
    {155, "", "specialty_bulletpenetration"},
    {156, "", "specialty_grenadepulldeath"},
    {157, "", "specialty_pistoldeath"},
    {158, "", "specialty_quieter"},
    {159, "", "specialty_parabolic"},
    {160, "", "specialty_longersprint"},
    {161, "", "specialty_detectexplosive"},
    {162, "", "specialty_explosivedamage"},
    {163, "", "specialty_exposeenemy"},
    {164, "", "specialty_bulletdamage"},
    {165, "", "specialty_extraammo"},
    {166, "", "specialty_armorvest"},
    {167, "", "specialty_fraggrenade"},
    {168, "", "specialty_specialgrenade"},
    {176, "", "specialty_fastreload"},
}};

}  // namespace

void perk_content(ZoneBuilder& common) {
  std::vector<std::string> cells;
  const auto row = [&](std::string number, std::string_view weapon, std::string_view perk) {
    cells.insert(cells.end(), {std::move(number), "", "", "", std::string(weapon), "", std::string(perk)});
  };
  for (const StatRow& r : kStatRows) row(fmt::format("{}", r.number), r.weapon, r.perk);
  // Gives the empty perk slot a row of its own, so that its number also leads to a name.
  row(fmt::format("{}", kNullPerkStat), "", "specialty_null");
  // 25 listed rows and the null perk's make 26, that is 182 cells over 7 columns. This is worked
  // out before the cells are moved into the table.
  const auto rows = static_cast<std::int32_t>(cells.size() / kStatsColumns);
  common.string_table(std::string(kStatsTable), kStatsColumns, rows, std::move(cells));

  add_holdable_weapon(common,
                      rifle("p90_mp").fire_type(weapon_raw::kFullAuto).ammo("p90_ammo", 150, 300).clip("p90_clip", 50));
  add_holdable_weapon(common, pistol("beretta_mp").ammo("beretta_ammo", 30, 45).clip("beretta_clip", 15));
  add_holdable_weapon(
      common, grenade("flash_grenade_mp").offhand(weapon_raw::kFlashOffhand).ammo("flash_ammo", 1, 3).clip("flash_clip", 3));
}

}  // namespace testkit

/*
 * Runs can_reload over a list of cases, building a fresh table for each with one weapon whose clip
 * holds 6 rounds.
 */
#include "sim/weapon/reload.h"

#include <gtest/gtest.h>

namespace sim::weapon {
namespace {

TEST(CanReload, ByClipStockAndSegments) {
  struct Case {
    const char* name;
    bool segmented;
    std::int32_t reload_amount;
    std::int32_t clip;
    std::int32_t stock;
    bool can;
  };
  // At two rounds a cycle, clip 5 leaves 6 - 5 = 1 slot and must wait, while clip 4 leaves exactly
  // 2 and may load. Amounts of 0 and 6 both fall through to the rule that the clip must be empty.
  const Case cases[] = {
      {"no stock", false, 0, 3, 0, false},
      {"full clip", false, 0, 6, 10, false},
      {"over-full clip", false, 0, 9, 10, false},
      {"whole-clip weapon with room", false, 0, 5, 10, true},
      {"shell by shell with room", true, 1, 5, 10, true},
      {"two at a time, one slot left", true, 2, 5, 10, false},
      {"two at a time, two slots left", true, 2, 4, 10, true},
      {"segmented whole clip, rounds left", true, 0, 2, 10, false},
      {"segmented whole clip, empty", true, 0, 0, 10, true},
      {"amount as large as the clip, empty", true, 6, 0, 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WeaponDef w;
    w.name = "shotgun_mp";
    w.ammo_name = "shells";
    w.clip_name = "shells";
    w.clip_size = 6;
    w.segmented_reload = c.segmented;
    w.reload_amount = c.reload_amount;
    auto table = weapon_table::build({w});
    ASSERT_TRUE(table.has_value());
    state::Inventory inv;
    // Clip and stock are indexed by type number, not weapon number, so the slots come from the
    // built definition.
    inv.clip[table->def(1).clip_index] = c.clip;
    inv.stock[table->def(1).ammo_index] = c.stock;
    EXPECT_EQ(can_reload(*table, inv, 1), c.can);
  }
}

}  // namespace
}  // namespace sim::weapon

/*
 * Checks the lookup against a table whose effects are named after their row and column, so the
 * resulting text tells which cell was picked, and checks the generator against fixed values.
 */
#include "client/effects/impact_rows.h"

#include <gtest/gtest.h>

#include <string>

#include "client/effects/testing/layer.h"

namespace effects {
namespace {

std::string name_of(const fx::EffectDefRef& def) { return def ? *def->name : "none"; }

TEST(ImpactRows, TypeToRowAndSurfaceToColumn) {
  const testing::ImpactRows rows;
  assets::zone::ImpactFx table;
  table.table = std::make_shared<const std::vector<assets::zone::ImpactFxEntry>>(rows.rows);
  struct Case {
    std::uint32_t impact_type;
    std::uint8_t surface;
    std::size_t flesh_column;
    std::string effect;
  };
  // Type 3 maps to row 6, hence row6. Surface 28 is the last column and 29 the first without one;
  // flesh column 4 lies past the row's flesh effects.
  for (const Case& c : {Case{0, 5, 0, "none"}, Case{1, 5, 0, "row0/surface5"}, Case{3, 5, 0, "row6/surface5"},
                        Case{3, 7, 2, "row6/flesh2"}, Case{8, 0, 0, "row11/surface0"}, Case{9, 5, 0, "none"},
                        Case{2, 28, 0, "row2/surface28"}, Case{2, 29, 0, "none"}, Case{2, 7, 4, "none"}}) {
    SCOPED_TRACE(c.impact_type);
    SCOPED_TRACE(int{c.surface});
    const auto* row = impact_row(&table, c.impact_type);
    EXPECT_EQ(row ? name_of(row_effect(*row, c.surface, c.flesh_column)) : "none", c.effect);
  }
  // A short table has no row 11; no table has no rows.
  assets::zone::ImpactFx short_table;
  short_table.table = std::make_shared<const std::vector<assets::zone::ImpactFxEntry>>(rows.rows.begin(),
                                                                                     rows.rows.begin() + 11);
  // Rows 0 to 10 remain, so row 11 is one past the end, while type 7 maps to row 10 and still gets
  // the last entry.
  EXPECT_EQ(table_row(&short_table, kDudRow), nullptr);
  EXPECT_EQ(impact_row(&short_table, 7), &(*short_table.table)[10]);
  EXPECT_EQ(impact_row(nullptr, 1), nullptr);
}

// The first rolls from the state's seed.
TEST(ImpactRows, RandomRollsFromTheSeed) {
  ClientEffects state = new_effects(testing::registry_with({}), nullptr);
  EXPECT_FLOAT_EQ(next_random(state), 0.31659353f);
  // The roll above follows from this word: 0x510C46 divided by 2^24 is about 0.3166.
  EXPECT_EQ(state.random, 0x510C4619u);
  EXPECT_FLOAT_EQ(next_random(state), 0.87570697f);
  EXPECT_EQ(state.random, 0xE02E553Eu);
}

}  // namespace
}  // namespace effects

/*
 * Runs table_lookup against three small tables put straight into a UiState, covering matches,
 * misses, missing cells and the warnings for bad requests. A last test makes the same lookup
 * through the environment that menu expressions use.
 */
#include "client/ui/table_lookup.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/ui/expr_env.h"
#include "client/ui/testing/menus.h"
#include "client/ui/testing/recording_env.h"
#include "client/ui/testing/ui_store.h"
#include "logging/capture.h"

namespace ui {
namespace {

namespace zone = ::assets::zone;

// A table of that many columns from its cells in row order; none is a missing cell.
std::shared_ptr<const zone::StringTable> table(std::int32_t columns, std::int32_t rows,
                                               const std::vector<std::optional<std::string>>& cells) {
  // The row count is given apart from the cells, so a table can claim more rows than its list
  // fills.
  return testing::string_table("mp/ranks.csv", columns, cells, rows);
}

// The ranks rows are (1, A), (2, B), (none, missing) and (2, second). The short table claims 3 × 2
// = 6 cells but lists three, so row 1 has a search cell and no result, and row 2 has neither.
UiState with_tables() {
  UiState ui = testing::state_of({});
  ui.assets.string_tables["mp/ranks.csv"] =
      table(2, 4, {"1", "A", "2", "B", std::nullopt, "missing", "2", "second"});
  ui.assets.string_tables["mp/empty.csv"] = table(2, 0, {});
  ui.assets.string_tables["mp/short.csv"] = table(2, 3, {"1", "A", "2"});
  return ui;
}

TEST(TableLookup, TheFirstRowWhoseSearchCellHoldsTheText) {
  const UiState ui = with_tables();
  struct Case {
    std::string_view table;
    std::int32_t search;
    std::string_view text;
    std::int32_t result;
    std::string_view found;
  };
  const Case cases[] = {
      {"mp/ranks.csv", 0, "2", 1, "B"},     // the first of two rows
      {"mp/ranks.csv", 1, "a", 0, "1"},     // case folded
      {"mp/ranks.csv", 0, "", 1, "missing"},
      {"MP/Ranks.csv", 0, "1", 1, "A"},
      {"mp/ranks.csv", 0, "3", 1, ""},
      {"mp/ranks.csv", 0, "2 ", 1, ""},     // same length only
      {"mp/empty.csv", 0, "", 1, ""},
      {"mp/short.csv", 0, "2", 1, ""},      // a cell past the list's end is missing
      {"mp/short.csv", 0, "", 1, ""},
  };
  // For the short table, "2" stops at row 1 and the empty text at row 2; both rows lack the result
  // cell, so both give an empty text.
  for (const Case& c : cases) EXPECT_EQ(env::table_lookup(ui, c.table, c.search, c.text, c.result), c.found) << c.text;
}

TEST(TableLookup, UnknownTablesAndColumnsOutOfRangeWarn) {
  const UiState ui = with_tables();
  logging::CaptureScope capture;
  EXPECT_EQ(env::table_lookup(ui, "mp/nothere.csv", 0, "1", 1), "");
  // Column 2 is one past the end of a two-column table. The three equal calls leave only two
  // events in the list below, because repeats at one site for one table are thinned out.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(env::table_lookup(ui, "mp/ranks.csv", 2, "1", 0), "");
  EXPECT_EQ(env::table_lookup(ui, "mp/empty.csv", 0, "1", -1), "");
  EXPECT_EQ(env::table_lookup(ui, "mp/empty.csv", 0, "1", 1), "");  // no rows: no warning
  std::vector<std::string> seen;
  // Keeps only the lookup's own log target, so events from other code can't disturb the
  // comparison.
  for (const auto& event : capture.finish()) {
    if (event.target == "orvik::ui::env") seen.push_back(event.message + " " + std::string(event.field("table").value_or("")));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"string table is not loaded mp/nothere.csv",
                                            "string table lookup column is out of range mp/ranks.csv",
                                            "string table lookup column is out of range mp/ranks.csv",
                                            "string table lookup column is out of range mp/empty.csv"}));
}

TEST(TableLookup, ExpressionsReachItThroughTheirEnvironment) {
  const UiState ui = with_tables();
  testing::RecordingEnv shell;
  // The tables come from the UI state; the recording shell is given none.
  const MenuExprEnv env(ui, shell);
  EXPECT_EQ(env.table_lookup("mp/ranks.csv", 0, "1", 1), "A");
}

}  // namespace
}  // namespace ui

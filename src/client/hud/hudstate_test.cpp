/*
 * Table-driven checks of debug_corner_settings, one test per dvar. Each row gives the dvar's text,
 * or nullopt for a dvar that is not in the table, and the setting expected from it.
 */
#include "client/hud/hudstate.h"

#include <gtest/gtest.h>

#include <optional>

#include "util/ascii.h"

namespace hudstate {
namespace {

// Erases the row that a new table may already hold before setting the value, so that nullopt
// really tests a missing dvar.
input::DvarTable table_with(std::string_view name, std::optional<std::string_view> value) {
  input::DvarTable dvars = input::cvar::new_table();
  dvars.erase(util::to_lower(name));
  if (value) input::cvar::set(dvars, name, *value, false);
  return dvars;
}

TEST(DebugCorner, ReadsTheOffsetOrKeepsBothDefaults) {
  struct Case {
    std::optional<std::string_view> text;
    float x, y;
  };
  // Words past the second are ignored, while one bad or non-finite word discards both numbers.
  const Case cases[] = {
      {"12 -8", 12, -8}, {"1 2 3", 1, 2},   {"12", 5, -5},   {"12 left", 5, -5},
      {"inf 3", 5, -5},  {"3 nan", 5, -5},  {"", 5, -5},     {std::nullopt, 5, -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("(missing)"));
    const DebugCornerSettings s = debug_corner_settings(table_with("cg_debugInfoCornerOffset", c.text));
    EXPECT_EQ(s.offset_x, c.x);
    EXPECT_EQ(s.offset_y, c.y);
  }
}

TEST(DebugCorner, ReadsTheFpsModeByNumberOrWord) {
  struct Case {
    std::optional<std::string_view> text;
    std::uint8_t mode;
  };
  // 4 parses but lies past the last mode. The 23-digit number does not fit 64 bits, so it is no
  // number and matches no mode word either; both end as off.
  const Case cases[] = {
      {"2", 2},         {"+3", 3},       {" 1 ", 1},        {"4", 0},
      {"VERBOSE", 3},   {"SimpleRanges", 2}, {"simple", 1}, {"off", 0},
      {"fast", 0},      {"+", 0},        {"-", 0},          {"-1", 0},
      {"", 0},          {std::nullopt, 0}, {"99999999999999999999999", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("(missing)"));
    EXPECT_EQ(debug_corner_settings(table_with("cg_drawFPS", c.text)).fps_mode, c.mode);
  }
}

TEST(DebugCorner, LabelsAreOffOnlyForZero) {
  struct Case {
    std::optional<std::string_view> text;
    bool labels;
  };
  // The text is compared, not its numeric value: trimmed " 0 " counts as zero but "00" does not.
  const Case cases[] = {
      {"0", false}, {" 0 ", false}, {"00", true}, {"false", true}, {"1", true}, {"", true}, {std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("(missing)"));
    EXPECT_EQ(debug_corner_settings(table_with("cg_drawFPSLabels", c.text)).labels, c.labels);
  }
}

}  // namespace
}  // namespace hudstate

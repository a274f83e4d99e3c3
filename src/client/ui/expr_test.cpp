/*
 * Tests the expression helpers the menus use: formatting and parsing of numbers, reads of dvars
 * and player fields with a fallback, HUD element names, colours and error texts. Pure conversions
 * run from tables, while the reads go through Env, which bundles a menu state, a recording shell
 * and the environment over both. A recurring point is the difference between a wrong kind of
 * argument, which returns the fallback, and an unknown name, which gives an empty or zero value.
 */
#include "client/ui/expr.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "client/ui/expr_env.h"
#include "client/ui/testing/menus.h"
#include "client/ui/testing/recording_env.h"
#include "logging/capture.h"

namespace ui {
namespace {

using testing::RecordingEnv;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(FloatText, SixSignificantDigitsWithAnExponentOutsideMinusFourToFive) {
  struct Case {
    float value;
    std::string_view text;
  };
  // Plain form reaches down to an exponent of -4, so 0.00012345 is written out while 1e-5 is not.
  // The sign survives on zero but not on NaN, where both signs give "nan".
  const Case cases[] = {
      {0.1f, "0.1"},          {100, "100"},        {1234567, "1.23457e+06"}, {1e-5f, "1e-05"},
      {-2.5f, "-2.5"},        {123456, "123456"},  {999999.5f, "1e+06"},      {0.0001f, "0.0001"},
      {0.00012345f, "0.00012345"}, {1e20f, "1e+20"}, {-3e-7f, "-3e-07"},     {1.5e38f, "1.5e+38"},
      {0, "0"},               {-0.0f, "-0"},       {kNaN, "nan"},             {-kNaN, "nan"},
      {kInf, "inf"},          {-kInf, "-inf"},     {0.3333333f, "0.333333"},  {99999.96f, "100000"},
  };
  for (const Case& c : cases) EXPECT_EQ(expr::float_text(c.value), c.text) << c.text;
}

TEST(LocalValues, EachKindReadsAsTextNumberIntegerAndTruth) {
  struct Case {
    std::optional<LocalValue> value;
    std::string text;
    float number;
    std::int32_t integer;
    bool truth;
  };
  // Integers truncate toward zero, so -2.75 gives -2, and saturate, so 3e9 gives 2147483647 while
  // its number stays 3e9. The text "abc" has no leading digits and reads as 0 and false.
  const Case cases[] = {
      {std::nullopt, "", 0, 0, false},
      {LocalValue{std::int32_t{-5}}, "-5", -5, -5, true},
      {LocalValue{std::int32_t{0}}, "0", 0, 0, false},
      {LocalValue{0.5f}, "0.5", 0.5f, 0, true},
      {LocalValue{-0.0f}, "-0", 0, 0, false},
      {LocalValue{-2.75f}, "-2.75", -2.75f, -2, true},
      {LocalValue{3e9f}, "3e+09", 3e9f, 2147483647, true},
      {LocalValue{kNaN}, "nan", kNaN, 0, true},
      {LocalValue{std::string("12abc")}, "12abc", 12, 12, true},
      {LocalValue{std::string(" 0.5")}, " 0.5", 0.5f, 0, false},
      {LocalValue{std::string("abc")}, "abc", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(expr::local_text(c.value), c.text);
    const float number = expr::local_number(c.value);
    // NaN compares unequal even to itself, so this row needs its own check.
    if (std::isnan(c.number)) {
      EXPECT_TRUE(std::isnan(number));
    } else {
      EXPECT_EQ(number, c.number);
    }
    EXPECT_EQ(expr::local_int(c.value), c.integer);
    EXPECT_EQ(expr::local_bool(c.value), c.truth);
  }
}

TEST(TextToNumber, TheLongestLeadingDecimalNumber) {
  struct Case {
    std::string_view text;
    float number;
  };
  // The result is a float, so "1e999" becomes infinity and "1e-999" becomes 0. The words "inf" and
  // "nan" are not taken as numbers.
  const Case cases[] = {{"  -1.5e2x", -150}, {"+.5", 0.5f}, {"12abc", 12}, {"1e", 1}, {"1e+", 1}, {"2.", 2},
                        {"abc", 0},           {".", 0},      {"-", 0},      {"", 0},   {"inf", 0}, {"nan", 0},
                        {"1e999", kInf},      {"-1e999", -kInf}, {"1e-999", 0}, {"0x10", 0}};
  for (const Case& c : cases) EXPECT_EQ(expr::text_to_number(c.text), c.number) << c.text;
}

TEST(TrimNumber, OnlyAfterAPoint) {
  // Trailing zeros go first, then the points left at the end: ".0" ends up empty and "3.." loses
  // both points. Without a point the zeros count, so "100" stays.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"1.500", "1.5"}, {"2.000", "2"}, {"100", "100"}, {"0.0", "0"}, {"1.", "1"}, {"", ""},
      {".0", ""},       {"10.", "10"},  {"0.05", "0.05"}, {"3..", "3"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(trim_number_text(in), out) << in;
}

// The order of members matters: env keeps references to ui and shell, which must be constructed
// before it and destroyed after it. A copy of an Env would still refer to the members of the one
// it was copied from.
struct Env {
  UiState ui = testing::state_of({});
  RecordingEnv shell;
  MenuExprEnv env{ui, shell};
};

TEST(DvarReads, TextNamesReadTheDvarOthersKeepTheFallback) {
  Env e;
  e.shell.dvars["long"] = std::string(300, 'x');
  // In UTF-8 the accented letter takes bytes 255 and 256, so the cut at 255 bytes must drop it
  // whole and keep 254.
  e.shell.dvars["split"] = std::string(254, 'x') + "é!";
  e.shell.dvars["number"] = "  2.5 metres";
  // No dvar read below produces -1, so a returned fallback cannot be mistaken for a result.
  const MenuValue fallback = std::int32_t{-1};
  EXPECT_EQ(expr::dvar_text(std::string("long"), fallback, e.env), MenuValue(std::string(255, 'x')));
  EXPECT_EQ(expr::dvar_text(std::string("split"), fallback, e.env), MenuValue(std::string(254, 'x')));
  // A dvar that does not exist reads as empty text; the fallback is kept for names that are not
  // text, such as the integer 3 below.
  EXPECT_EQ(expr::dvar_text(std::string("missing"), fallback, e.env), MenuValue(std::string()));
  EXPECT_EQ(expr::dvar_text(std::int32_t{3}, fallback, e.env), fallback);
  EXPECT_EQ(expr::dvar_number(std::string("number"), fallback, e.env), MenuValue(2.5f));
  // The dvar exists but has no leading number, which gives 0 and not the fallback.
  EXPECT_EQ(expr::dvar_number(std::string("long"), fallback, e.env), MenuValue(0.0f));
  EXPECT_EQ(expr::dvar_number(1.5f, fallback, e.env), fallback);
}

TEST(PlayerField, NamesIgnoreCaseAndAnUnknownNameWarnsPerName) {
  Env e;
  // The kinds 3 and 0 are the ones the names "clipammo" and "teamname" must lead to below.
  e.shell.game.player_values[3] = std::int32_t{30};
  e.shell.game.player_values[0] = std::string("TEAM_AXIS");
  const MenuValue fallback = std::string("fallback");
  logging::CaptureScope capture;
  EXPECT_EQ(expr::player_field(std::string("CLIPAMMO"), fallback, e.env), MenuValue(std::int32_t{30}));
  EXPECT_EQ(expr::player_field(std::string("TeamName"), fallback, e.env), MenuValue(std::string("TEAM_AXIS")));
  EXPECT_EQ(expr::player_field(std::int32_t{3}, fallback, e.env), fallback);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(expr::player_field(std::string("healthpoints"), fallback, e.env), MenuValue(std::int32_t{0}));
  }
  EXPECT_EQ(expr::player_field(std::string("armourpoints"), fallback, e.env), MenuValue(std::int32_t{0}));
  const auto events = capture.finish();
  std::vector<std::string> fields;
  for (const auto& event : events) {
    // Other messages may be captured too, so only the warning under test is counted.
    if (event.message != "player field is unknown, using 0") continue;
    EXPECT_EQ(event.target, "orvik::ui::expr");
    fields.emplace_back(event.field("field").value_or(""));
  }
  // Each name counts on its own: the third "healthpoints" is held back, "armourpoints" is written.
  EXPECT_EQ(fields, (std::vector<std::string>{"healthpoints", "healthpoints", "armourpoints"}));
}

TEST(HudFadeElement, FourNamesIgnoringCase) {
  EXPECT_EQ(expr::hud_fade_element("dpad"), 0);
  EXPECT_EQ(expr::hud_fade_element("Weapon"), 1);
  EXPECT_EQ(expr::hud_fade_element("COMPASS"), 2);
  EXPECT_EQ(expr::hud_fade_element("scoreboard"), 3);
  // An unknown name gives no value instead of 0, because 0 already means "dpad".
  EXPECT_EQ(expr::hud_fade_element("radar"), std::nullopt);
}

TEST(DvarColor, NumbersOfTheDvarClampedOrTheFallback) {
  using Color = std::array<float, 4>;
  // No row spells out these components, so a result equal to them shows that the fallback was
  // used.
  const Color fallback{0.1f, 0.2f, 0.3f, 0.4f};
  struct Case {
    std::string_view value;
    Color color;
  };
  // Parts that are not numbers, NaN included, are skipped and the rest move up: "1 red 0 0.5"
  // becomes 1, 0, 0.5 with alpha 1, while "1 red 0" leaves two numbers, too few for a colour.
  // Values are clamped to 0 to 1, so infinity gives 1, and a fifth number is ignored.
  const Case cases[] = {
      {"1 0 0", {1, 0, 0, 1}},           {"2 -1 0.5 0.25", {1, 0, 0.5f, 0.25f}}, {"1 red 0", fallback},
      {"1 red 0 0.5", {1, 0, 0.5f, 1}},  {" 0.5\t0.5  0.5 ", {0.5f, 0.5f, 0.5f, 1}}, {"1 1 1 1 0", {1, 1, 1, 1}},
      {"", fallback},                    {"1 nan 0", fallback},                 {"inf 0 0", {1, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    input::ClientDvar dvar;
    dvar.name = "cg_color";
    dvar.value = c.value;
    input::DvarTable dvars;
    dvars.emplace(dvar.name, dvar);
    // The dvar is stored as "cg_color" and asked for in another case, so the lookup must ignore
    // case.
    EXPECT_EQ(expr::dvar_color(dvars, "CG_Color", fallback), c.color) << c.value;
  }
  EXPECT_EQ(expr::dvar_color(input::DvarTable{}, "cg_color", fallback), fallback);
}

TEST(MenuExprError, Texts) {
  using Kind = MenuExprError::Kind;
  struct Case {
    MenuExprError error;
    std::string_view text;
  };
  // The second initialiser is the operator code and the third the operand count; each is printed
  // only by the kind it belongs to.
  const Case cases[] = {
      {{Kind::Empty}, "empty expression"},
      {{Kind::InvalidOperator, -7}, "invalid operator code -7"},
      {{Kind::InvalidOperator, 2147483647}, "invalid operator code 2147483647"},
      {{Kind::TooManyOperands}, "too many operands"},
      {{Kind::NestedTooDeeply}, "operators nested too deeply"},
      {{Kind::MissingOperand}, "missing operand"},
      {{Kind::ExpectedOneOperand, 0, 3}, "expected one operand, found 3"},
      {{Kind::StrayOperands}, "stray operands"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.error.text(), c.text);
  }
}

}  // namespace
}  // namespace ui

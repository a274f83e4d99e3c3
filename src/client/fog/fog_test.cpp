/*
 * Checks how fog texts become a transition and how that transition is read back at a server time.
 * The tests pass texts and times to apply_configstring and inspect the resulting fields directly.
 * The clearing, malformed-text and saturation cases start from foggy_at, because an empty text
 * counts only after fog was seen.
 */
#include "client/fog/fog.h"

#include <gtest/gtest.h>

#include <limits>

#include "logging/capture.h"

namespace fog {
namespace {

constexpr std::string_view kFoggy = "100 0.01 0.5 0.6 0.7 0";

// The text's zero time ends its transition at t, so at a later time the full fog is shown and a
// following text fades from it.
FogState foggy_at(std::int32_t t) {
  FogState state;
  apply_configstring(state, kFoggy, t);
  return state;
}

TEST(Fog, SameTextTwiceChangesNothing) {
  FogState state;
  apply_configstring(state, "100 0.01 1 1 1 500", 1000);
  const FogState before = state;
  // A second application would move start_time to 9000.
  apply_configstring(state, "100 0.01 1 1 1 500", 9000);
  EXPECT_EQ(state.start_time, before.start_time);
  EXPECT_EQ(state.end_time, before.end_time);
  EXPECT_EQ(state.from, before.from);
  EXPECT_EQ(state.to, before.to);
}

TEST(Fog, EmptyTextBeforeAnyFogIsIgnored) {
  FogState state;
  apply_configstring(state, "", 1000);
  EXPECT_FALSE(state.seen);
  EXPECT_EQ(state.end_time, 0);
}

TEST(Fog, ClearingAndFading) {
  struct Case {
    std::string_view text;
    std::int32_t end_time;
    FogValues from;
  };
  const FogValues shown{100, 0.01f, 0.5f, 0.6f, 0.7f};
  // All four rows ask for no fog. The end is 2000 plus the row's time, and without a positive time
  // `from` is cleared as well, since nothing is left to fade.
  const Case cases[] = {
      {"0", 2000, {}},       // clears at once
      {"", 2000, {}},        // an empty text after fog was seen clears at once too
      {"500", 2500, shown},  // fades to nothing over 500 ms from what is shown
      {"-3", 2000, {}},      // a negative time is no transition
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    FogState state = foggy_at(1000);
    apply_configstring(state, c.text, 2000);
    EXPECT_EQ(state.to, FogValues{});
    EXPECT_EQ(state.from, c.from);
    EXPECT_EQ(state.start_time, 2000);
    EXPECT_EQ(state.end_time, c.end_time);
  }
}

// Had the 3000 ms been used, the end would be 4000.
TEST(Fog, FogArrivingWithoutDensityAppliesAtOnce) {
  FogState state;
  apply_configstring(state, "200 0.02 1 0 0 3000", 1000);
  EXPECT_EQ(state.from, (FogValues{200, 0.02f, 1, 0, 0}));
  EXPECT_EQ(state.end_time, 1000);
  EXPECT_EQ(value_at(state, 1000), state.to);
}

TEST(Fog, NewTextMidFadeStartsFromTheReachedValue) {
  FogState state;
  apply_configstring(state, "0 0.01 0 0 0 0", 0);
  apply_configstring(state, "0 0.03 1 1 1 1000", 1000);  // fades 0.01 -> 0.03 over 1000..2000
  // At 1500 the running fade is half done: 0.01 + 0.5 * (0.03 - 0.01) = 0.02, and the colour is
  // 0.5.
  apply_configstring(state, "0 0.05 0 0 0 1000", 1500);
  EXPECT_FLOAT_EQ(state.from[kDensity], 0.02f);
  EXPECT_FLOAT_EQ(state.from[2], 0.5f);
  EXPECT_EQ(state.start_time, 1500);
  EXPECT_EQ(state.end_time, 2500);
}

TEST(Fog, MalformedTextsWarnAndClear) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> values;  // the warning's field, none: no warning
    std::int32_t end_time;
  };
  // The expected field counts the values read after the first number: "700 1 2 3" gives 3 and "700
  // 0.1 x" gives 1. A single number is the clearing form and does not warn. In the last row 50 is
  // the time.
  const Case cases[] = {
      {"700 1 2 3", "3", 1700},         // four numbers: malformed, fades over the first number
      {"700 0.1 x 0.5 0.5 100", "1", 1700},  // a word stops the parse
      {"700", std::nullopt, 1700},
      {"700 0.1 0.2 0.3 0.4 50 9 9", std::nullopt, 1050},  // further values are ignored
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    FogState state = foggy_at(0);
    const auto events = logging::capture_events([&] { apply_configstring(state, c.text, 1000); });
    std::optional<std::string_view> values;
    for (const auto& e : events) {
      if (e.message == "fog configstring malformed; fog cleared" && e.target == "orvik::fog") values = e.field("values");
    }
    EXPECT_EQ(values, c.values);
    EXPECT_EQ(state.end_time, c.end_time);
  }
}

TEST(Fog, HugeTransitionTimeSaturatesTheEnd) {
  FogState state = foggy_at(0);
  // Capping the time alone is not enough: 2,000,000,000 plus a capped 2,147,483,647 still exceeds
  // 32 bits.
  apply_configstring(state, "500 0.01 1 1 1 1e12", 2'000'000'000);
  EXPECT_EQ(state.end_time, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(transition_ms(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(transition_ms(-1e12f), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(transition_ms(499.9f), 499);
}

TEST(Fog, ValueIsLinearBetweenStartAndEnd) {
  FogState state;
  state.from = {0, 0.01f, 0, 0, 0};
  state.to = {100, 0.03f, 1, 0.5f, 0.25f};
  state.start_time = 1000;
  state.end_time = 3000;
  // 2000 is the midpoint of 1000..3000, so each component is the mean of its ends. Times outside
  // the range must not extrapolate.
  const FogValues half = value_at(state, 2000);
  for (std::size_t i = 0; i < half.size(); ++i) EXPECT_FLOAT_EQ(half[i], (state.from[i] + state.to[i]) / 2) << i;
  EXPECT_EQ(value_at(state, 3000), state.to);
  EXPECT_EQ(value_at(state, 9000), state.to);
  EXPECT_EQ(value_at(state, 500), state.from);
}

}  // namespace
}  // namespace fog

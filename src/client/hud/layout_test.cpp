#include "client/hud/layout.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "logging/capture.h"

namespace hud::layout {
namespace {

constexpr std::string_view kName = "cg_hudSayPosition";

TEST(DvarNumber, ReadsTrimmedFiniteFloats) {
  struct Case {
    std::string_view text;
    std::optional<float> value;
    bool warns;
  };
  const Case cases[] = {
      {" 12.5 ", 12.5f, false},
      {"\xC2\xA0" "8\t", 8.0f, false},
      {"-3", -3.0f, false},
      {"12 x", std::nullopt, true},
      {"inf", std::nullopt, true},
      {"nan", std::nullopt, true},
      {"1e39", std::nullopt, true},
      {"", std::nullopt, true},
      {"abc", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    input::DvarTable dvars = input::cvar::new_table();
    input::cvar::set(dvars, "cg_chatHeight", c.text, false);
    const auto [value, events] = logging::capture_events([&] { return dvar_number(dvars, "CG_CHATHEIGHT"); });
    EXPECT_EQ(value, c.value);
    ASSERT_EQ(events.size(), c.warns ? 1u : 0u);
    if (c.warns) {
      EXPECT_EQ(events[0].level, logging::Level::Warn);
      EXPECT_EQ(events[0].target, "orvik::hud::layout");
      EXPECT_EQ(events[0].message, "hud dvar is not a number, using its default");
      EXPECT_EQ(events[0].field("cvar"), "CG_CHATHEIGHT");
    }
  }
  const input::DvarTable dvars = input::cvar::new_table();
  const auto [missing, events] = logging::capture_events([&] { return dvar_number(dvars, "cg_noSuchDvar"); });
  EXPECT_EQ(missing, std::nullopt);
  EXPECT_TRUE(events.empty());
}

TEST(DvarPair, ReadsTwoWordsHeldToTheScreen) {
  const std::array<float, 2> fallback = {5.0f, 700.0f};  // the default is held too
  struct Case {
    std::string_view text;
    std::array<float, 2> pair;
    bool warns;
  };
  const Case cases[] = {
      {"5 204", {5.0f, 204.0f}, false},
      {"700 -3", {640.0f, 0.0f}, false},
      {"5 204 9", {5.0f, 204.0f}, false},
      {"  1.5\t\t2.5  ", {1.5f, 2.5f}, false},
      {"5", {5.0f, 640.0f}, true},
      {"", {5.0f, 640.0f}, true},
      {"5 x", {5.0f, 640.0f}, true},
      {"inf 3", {5.0f, 640.0f}, true},
      {"3 nan", {5.0f, 640.0f}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    input::DvarTable dvars = input::cvar::new_table();
    input::cvar::set(dvars, kName, c.text, false);
    const auto [pair, events] = logging::capture_events([&] { return dvar_pair(dvars, kName, fallback); });
    EXPECT_EQ(pair, c.pair);
    ASSERT_EQ(events.size(), c.warns ? 1u : 0u);
    if (c.warns) {
      EXPECT_EQ(events[0].message, "hud dvar is not two numbers, using its default");
      EXPECT_EQ(events[0].field("cvar"), kName);
    }
  }
  const input::DvarTable dvars = input::cvar::new_table();
  const auto [missing, events] = logging::capture_events([&] { return dvar_pair(dvars, "cg_noSuchDvar", fallback); });
  EXPECT_EQ(missing, (std::array<float, 2>{5.0f, 640.0f}));
  EXPECT_TRUE(events.empty());
}

TEST(DvarReaders, ABadValueReadOverAndOverWarnsAtPowersOfTwo) {
  input::DvarTable dvars = input::cvar::new_table();
  input::cvar::set(dvars, "cg_chatHeight", "tall", false);
  input::cvar::set(dvars, kName, "left", false);
  const auto events = logging::capture_events([&] {
    for (int i = 0; i < 20; ++i) {
      dvar_number(dvars, "cg_chatHeight");
      dvar_pair(dvars, kName, {0.0f, 0.0f});
    }
  });
  std::vector<std::string> number_seen, pair_seen;
  for (const auto& e : events) {
    auto& seen = e.message == "hud dvar is not a number, using its default" ? number_seen : pair_seen;
    seen.emplace_back(e.field("seen").value_or("-"));
  }
  const std::vector<std::string> powers = {"1", "2", "4", "8", "16"};
  EXPECT_EQ(number_seen, powers);
  EXPECT_EQ(pair_seen, powers);
}

}  // namespace
}  // namespace hud::layout

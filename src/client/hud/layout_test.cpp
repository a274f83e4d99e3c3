/*
 * Pins down how the text of console variables becomes HUD settings: first the readers for one
 * number and for a screen pair, then the builders of the whole HUD and scoreboard layouts. The
 * table-driven cases set a dvar in a fresh table, run the read inside a log capture and judge the
 * value together with the number of warnings. Text of the wrong kind yields the default and a
 * warning, while a number out of range is held to its bound in silence. Colours are the exception,
 * falling back without a warning.
 */
#include "client/hud/layout.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <utility>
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
  // The no-break space is split from the digit 8 so that the hex escape cannot take it in as a
  // further hex digit. 1e39 is well formed but exceeds the largest float, about 3.4e38, so it
  // counts as no number, like inf and nan.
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
    // ASSERT ends the test when the count is off, because events[0] below would otherwise be read
    // from an empty list.
    ASSERT_EQ(events.size(), c.warns ? 1u : 0u);
    if (c.warns) {
      EXPECT_EQ(events[0].level, logging::Level::Warn);
      EXPECT_EQ(events[0].target, "orvik::hud::layout");
      EXPECT_EQ(events[0].message, "hud dvar is not a number, using its default");
      // The dvar was set in lower case and read in upper case: the lookup ignores case, and the
      // warning carries the name as the caller spelled it.
      EXPECT_EQ(events[0].field("cvar"), "CG_CHATHEIGHT");
    }
  }
  // A dvar that does not exist gives nullopt without a warning, unlike one that exists with empty
  // text.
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
  // Both coordinates are clamped to 0..640, so "700 -3" becomes 640, 0, and words after the second
  // are ignored. One bad or missing word discards the whole pair: "inf 3" gives the held default
  // 5, 640 and not 640, 3.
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
    // Twenty reads reach the powers 1 to 16 but not 32. The two readers alternate, so a counter
    // shared between them would give the first just 1 and the second 2, 4, 8, 16 and 32.
    for (int i = 0; i < 20; ++i) {
      dvar_number(dvars, "cg_chatHeight");
      dvar_pair(dvars, kName, {0.0f, 0.0f});
    }
  });
  std::vector<std::string> number_seen, pair_seen;
  for (const auto& e : events) {
    // Whatever is not the number warning lands in the pair list, and a missing field becomes "-",
    // so a stray event or one without its count makes a comparison below fail.
    auto& seen = e.message == "hud dvar is not a number, using its default" ? number_seen : pair_seen;
    seen.emplace_back(e.field("seen").value_or("-"));
  }
  const std::vector<std::string> powers = {"1", "2", "4", "8", "16"};
  EXPECT_EQ(number_seen, powers);
  EXPECT_EQ(pair_seen, powers);
}

// Fields compared as the records see them: each case names the dvar, its text, and what must change.
TEST(LayoutSettings, NoDvarsGiveTheDefaults) {
  const input::DvarTable dvars = input::cvar::new_table();
  const auto [hud, events] = logging::capture_events([&] { return hud_settings(dvars); });
  EXPECT_TRUE(events.empty());
  // Apart from the window settings written out below, the result is compared with the member
  // defaults of HudLayout.
  HudLayout expected;
  expected.message_windows = {ui::MessageWindowSettings{4, 5000, 250, 250, 500}, {5, 8000, 250, 250, 10},
                              {7, 5000, 250, 750, 500}, {5, 5000, 250, 250, 500}};
  EXPECT_EQ(hud, expected);
  EXPECT_EQ(scoreboard_settings(dvars), hud::scores::ScoreboardSettings{});
  const hud::scores::ScoreboardSettings board = scoreboard_settings(dvars);
  // Spelled-out values, since the comparison above would still pass if the defaults of the struct
  // and of the builder changed together.
  EXPECT_EQ(board.ping_high, (std::array<float, 4>{0.8f, 0.0f, 0.0f, 1.0f}));
  EXPECT_EQ(board.ping_background, (std::array<float, 4>{0.25f, 0.25f, 0.25f, 0.5f}));
  EXPECT_TRUE(board.ping_text);
  EXPECT_FALSE(board.ping_graph);
}

TEST(LayoutSettings, ValuesAreHeldToTheirBounds) {
  struct Case {
    std::string_view dvar, text;
    std::function<bool(const HudLayout&, const hud::scores::ScoreboardSettings&)> holds;
    // Stays false for clamped numbers and for colours that fall back; the two cases with
    // unreadable text set it.
    bool warns = false;
  };
  using H = const HudLayout&;
  using S = const hud::scores::ScoreboardSettings&;
  using Rgba = std::array<float, 4>;
  // Whole-number settings drop the fraction: 3.9 gives a chat height of 3. Switches test for more
  // than zero, so 0.2 turns the ping text on and -1 leaves it off. A colour needs three numbers
  // and takes alpha 1 when there is no fourth: "1 red 0" holds two and falls back, while "0 1 0 1
  // 0.5" ignores its fifth.
  const Case cases[] = {
      {"cg_chatTime", "99999", [](H h, S) { return h.chat_time_ms == 60000; }},
      {"cg_chatTime", "-5", [](H h, S) { return h.chat_time_ms == 0; }},
      {"cg_chatTime", "fast", [](H h, S) { return h.chat_time_ms == 12000; }, true},
      {"cg_chatHeight", "3.9", [](H h, S) { return h.chat_height == 3; }},
      {"cg_chatHeight", "20", [](H h, S) { return h.chat_height == 8; }},
      {"cg_hudDamageIconWidth", "-1", [](H h, S) { return h.damage_icon_width == 0.0f; }},
      {"cg_hudDamageIconOffset", "600.5", [](H h, S) { return h.damage_icon_offset == 512.0f; }},
      {"cg_hudDamageIconTime", "1e12", [](H h, S) { return h.damage_icon_time_ms == 2147483647; }},
      {"cg_hudDamageIconTime", "-3", [](H h, S) { return h.damage_icon_time_ms == 0; }},
      {"cg_hudVotePosition", "700 -3", [](H h, S) { return h.vote_position == std::array<float, 2>{640.0f, 0.0f}; }},
      {"cg_hudVotePosition", "left", [](H h, S) { return h.vote_position == std::array<float, 2>{5.0f, 220.0f}; },
       true},
      {"con_gameMsgWindow2LineCount", "3", [](H h, S) { return h.message_windows[2].line_count == 3; }},
      {"cg_scoreboardItemHeight", "0", [](H, S s) { return s.item_height == 1; }},
      {"cg_scoreboardItemHeight", "1", [](H, S s) { return s.item_height == 1; }},
      {"cg_scoreboardItemHeight", "1.5", [](H, S s) { return s.item_height == 1; }},
      {"cg_scoreboardItemHeight", "5000", [](H, S s) { return s.item_height == 1000; }},
      {"cg_scoreboardBannerHeight", "100", [](H, S s) { return s.banner_height == 100; }},
      {"cg_scoreboardBannerHeight", "250", [](H, S s) { return s.banner_height == 100; }},
      {"cg_scoreboardScrollStep", "9", [](H, S s) { return s.scroll_step == 8; }},
      {"cg_scoreboardWidth", "-20", [](H, S s) { return s.width == 0.0f; }},
      {"cg_scoreboardPingText", "0.2", [](H, S s) { return s.ping_text; }},
      {"cg_scoreboardPingText", "0", [](H, S s) { return !s.ping_text; }},
      {"cg_scoreboardPingText", "-1", [](H, S s) { return !s.ping_text; }},
      {"cg_scoreboardPingGraph", "7", [](H, S s) { return s.ping_graph; }},
      {"cg_scoreboardPingWidth", "2", [](H, S s) { return s.ping_width == 1.0f; }},
      {"cg_ScoresPing_MaxBars", "11", [](H, S s) { return s.ping_max_bars == 10; }},
      {"cg_ScoresPing_Interval", "1", [](H, S s) { return s.ping_interval == 1; }},
      {"cg_ScoresPing_HighColor", "1 1 1", [](H, S s) { return s.ping_high == Rgba{1, 1, 1, 1}; }},
      {"cg_ScoresPing_HighColor", "2 -1 0.5 0.5", [](H, S s) { return s.ping_high == Rgba{1, 0, 0.5f, 0.5f}; }},
      {"cg_ScoresPing_HighColor", "1 1", [](H, S s) { return s.ping_high == Rgba{0.8f, 0, 0, 1}; }},
      {"cg_ScoresPing_LowColor", "0 1 0 1 0.5", [](H, S s) { return s.ping_low == Rgba{0, 1, 0, 1}; }},
      // Words that are not numbers are skipped, not the end of the colour.
      {"cg_ScoresPing_BgColor", "0.5 x 1 1", [](H, S s) { return s.ping_background == Rgba{0.5f, 1, 1, 1}; }},
      {"cg_ScoresPing_HighColor", "0.5 x 0.5 y 0.5", [](H, S s) { return s.ping_high == Rgba{0.5f, 0.5f, 0.5f, 1}; }},
      {"cg_ScoresPing_HighColor", "1 red 0", [](H, S s) { return s.ping_high == Rgba{0.8f, 0, 0, 1}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dvar) + " = " + std::string(c.text));
    input::DvarTable dvars = input::cvar::new_table();
    input::cvar::set(dvars, c.dvar, c.text, false);
    // Both builders run inside one capture, so the count covers the two together, and a second
    // warning for the same bad text would fail the case.
    const auto [layouts, events] = logging::capture_events(
        [&] { return std::pair{hud_settings(dvars), scoreboard_settings(dvars)}; });
    EXPECT_TRUE(c.holds(layouts.first, layouts.second));
    EXPECT_EQ(events.size(), c.warns ? 1u : 0u);
  }
}

}  // namespace
}  // namespace hud::layout

// The small selection helpers that stages of other groups call: each picks the members of a list that meet
// one rule, in list order.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "harness/stages/client_hud/client_hud.h"
#include "harness/stages/client_match/client_flythrough.h"
#include "harness/stages/client_match/client_match.h"
#include "harness/stages/client_menu/client_leave.h"
#include "harness/stages/common/support.h"
#include "harness/stages/net/net_mantle.h"
#include "harness/stages/net_play/script_builtins.h"
#include "harness/stages/server/asset_load.h"
#include "harness/stages/server/server_control.h"
#include "harness/stages/web/web_match.h"
#include "testkit/temp_dir.h"

namespace harness::selection_helpers {
namespace {

using nlohmann::json;
using Texts = std::vector<std::string>;

// The prefix is "hud_" in lower case with its underscore: "hud_" alone is taken, "hud" and "HUD_x"
// are not. A value that is no array gives an empty list, even if it is a matching text or has a
// matching key.
TEST(SelectionHelpers, HudNamesAreTheHudPrefixedTextsOfAnArray) {
  struct Case {
    std::string_view name;
    json value;
    Texts names;
  };
  const Case cases[] = {
      {"texts in order", json::array({"hud_compass", "ui_arrow", "hud_", "HUD_x", "hud_ammo"}),
       {"hud_compass", "hud_", "hud_ammo"}},
      {"the bare word is not taken", json::array({"hud", "hu"}), {}},
      {"numbers are not texts", json::array({1, 2, 3}), {}},
      {"no array", json{{"hud_a", 1}}, {}},
      {"a text alone", json("hud_a"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(client_hud::hud_names(c.value), c.names);
  }
}

// A text is taken when the part after its first blank begins with "pipeline " and its own blank.
// "late pipeline shadow 12 ms" fits; in "late shadow pipeline 3" the word comes one blank too
// late, and "y pipelines 2" has a longer word. The number and the nested array are passed over.
TEST(SelectionHelpers, PipelineLinesLookOnlyAfterTheFirstBlank) {
  const std::vector<json> values = {"late pipeline shadow 12 ms",
                                    "pipeline late first",
                                    "late shadow pipeline 3",
                                    "x pipeline ",
                                    "nospace",
                                    "y pipelines 2",
                                    7,
                                    json::array({"late pipeline a"}),
                                    "compile pipeline sky"};
  EXPECT_EQ(client_match::pipeline_lines(json(values)), (Texts{"late pipeline shadow 12 ms", "x pipeline ", "compile pipeline sky"}));
  EXPECT_TRUE(client_match::pipeline_lines({}).empty());
}

// Steps are matched by exact text, so "Leave" does not stand for "leave". The result follows the
// expected list, whatever order the steps were recorded in.
TEST(SelectionHelpers, MissingStepsKeepTheExpectedOrder) {
  const std::string_view expected[] = {"main menu", "leave", "click=Quit"};
  struct Case {
    std::string_view name;
    json steps;
    Texts missing;
  };
  // The last row has no "ok" members and still leaves nothing missing: a step counts once it is
  // recorded.
  const Case cases[] = {
      {"no steps", json::array(), {"main menu", "leave", "click=Quit"}},
      {"no array", json(nullptr), {"main menu", "leave", "click=Quit"}},
      {"one recorded",
       json::array({{{"step", "leave"}, {"ok", true}}}),
       {"main menu", "click=Quit"}},
      {"a step that is no text or no object does not count",
       json::array({{{"step", 3}}, json("main menu"), {{"name", "click=Quit"}}, {{"step", "Leave"}}}),
       {"main menu", "leave", "click=Quit"}},
      {"all recorded, any order",
       json::array({{{"step", "click=Quit"}}, {{"step", "main menu"}}, {{"step", "leave"}}}),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(client_leave::missing_steps(expected, c.steps), c.missing);
  }
}

TEST(SelectionHelpers, FailLinesBeginWithTheWordAndABlank) {
  // The carriage return before a line feed is dropped, and the last line counts without a line
  // feed. "FAILED three", the bare "FAIL" and the indented line are left out, since the word has
  // to open the line and a blank has to follow it.
  EXPECT_EQ(stages::fail_lines("pass one\nFAIL two\r\nFAILED three\nFAIL\n FAIL four\nFAIL five"),
            (Texts{"FAIL two", "FAIL five"}));
  EXPECT_TRUE(stages::fail_lines("").empty());
}

TEST(SelectionHelpers, MissingValuesAreThoseTheSetLacks) {
  // The 1 stands twice on purpose. With an empty set the list comes back as it was, so duplicates
  // are kept and nothing is sorted.
  const std::vector<std::int64_t> list = {3, 1, 4, 1, 5, -9};
  EXPECT_EQ(web_match::missing_values(list, {1, 5}), (std::vector<std::int64_t>{3, 4, -9}));
  EXPECT_EQ(web_match::missing_values(list, {}), list);
  EXPECT_TRUE(web_match::missing_values({}, {1}).empty());
}

// The limit counts spots found, not probes made. With stride 1 and limit 2 the probe is asked for
// 0, 1 and 2; it refuses 1, and once 2 is kept the search stops, so 3 is not asked for.
TEST(SelectionHelpers, FirstProbeResultsStrideAndLimit) {
  std::vector<net_mantle::LedgeSpot> candidates;
  // The x of each candidate is its index, so the lists of probed and kept spots can be written as
  // plain numbers.
  for (int i = 0; i < 10; ++i) candidates.push_back({static_cast<float>(i), 0, 0, 0});
  struct Case {
    std::string_view name;
    std::size_t stride;
    std::size_t limit;
    std::vector<float> probed;
    std::vector<float> kept;
  };
  // The probe gives a spot for even candidates only.
  const Case cases[] = {
      {"every third, all kept that give one", 3, 10, {0, 3, 6, 9}, {0, 6}},
      {"stops at the limit", 1, 2, {0, 1, 2}, {0, 2}},
      {"a limit of 0 probes nothing", 1, 0, {}, {}},
      {"a stride past the end probes the first only", 20, 5, {0}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> probed;
    const auto spots = net_mantle::first_probe_results(
        candidates, c.stride, c.limit, [&](const net_mantle::LedgeSpot& spot) -> std::optional<net_mantle::Spot> {
          // Recorded before the probe decides, so that refused candidates show up in the list as
          // well.
          probed.push_back(spot.x);
          if (static_cast<int>(spot.x) % 2 != 0) return std::nullopt;
          return net_mantle::Spot{{spot.x, 0, 0}, 0, {}};
        });
    EXPECT_EQ(probed, c.probed);
    std::vector<float> kept;
    for (const auto& spot : spots) kept.push_back(spot.start[0]);
    EXPECT_EQ(kept, c.kept);
  }
}

// Only the level Warn counts; the Error event is passed over just as the Info one is.
TEST(SelectionHelpers, WarnedCommandsOfWarningsOnly) {
  const std::vector<logging::CapturedEvent> events = {
      {logging::Level::Warn, "net", "bad command", {{"command", "stat"}, {"args", "2"}}},
      {logging::Level::Info, "net", "bad command", {{"command", "score"}, {"args", "1"}}},
      {logging::Level::Warn, "net", "no args", {{"command", "kill"}}},
      {logging::Level::Error, "net", "worse", {{"command", "x"}, {"args", "y"}}},
      {logging::Level::Warn, "net", "nothing", {}},
  };
  using W = script_builtins::WarnedCommand;
  // A warning without a field still gives an entry, with nothing in that field's place, so the
  // last event yields a pair of two empty values.
  EXPECT_EQ(script_builtins::warned_commands(events),
            (std::vector<W>{{"stat", "2"}, {"kill", std::nullopt}, {std::nullopt, std::nullopt}}));
}

// A field has to read as a number from end to end. Splitting "ms: 4.5 ; 6" at the three characters
// " ; " leaves "ms: 4.5", which is skipped although it holds a number, and "6". Empty fields are
// skipped too and do not become 0.
TEST(SelectionHelpers, LineNumbersSkipFieldsThatDoNotRead) {
  using Numbers = std::vector<double>;
  struct Case {
    std::string_view line;
    std::string_view separator;
    Numbers numbers;
  };
  const Case cases[] = {
      {"1,2.5,-3e2", ",", {1, 2.5, -300}},
      {"1,x,3,", ",", {1, 3}},
      {"ms: 4.5 ; 6", " ; ", {6}},
      {",,7", ",", {7}},
      {"", ",", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(client_flythrough::line_numbers(c.line, c.separator), c.numbers);
  }
}

// Only the JSON value true marks a bot. A false, a missing member and the text "true" all leave
// the player human, while an empty list has no human in it.
TEST(SelectionHelpers, AHumanPlayerIsOneNotMarkedBotTrue) {
  struct Case {
    std::string_view name;
    std::vector<json> players;
    bool human;
  };
  const Case cases[] = {
      {"only bots", {{{"bot", true}}, {{"bot", true}}}, false},
      {"no players", {}, false},
      {"a bot false", {{{"bot", true}}, {{"bot", false}}}, true},
      {"a missing member", {{{"bot", true}}, {{"name", "me"}}}, true},
      {"a text true is no bot", {{{"bot", "true"}}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(server_control::has_human_player(c.players), c.human);
  }
}

TEST(SelectionHelpers, ZoneTimeSeriesOnlyForSampledLists) {
  StageReport report = StageReport::make("asset-load", Status::Passed);
  const std::vector<double> open = {2, 4, 6};
  // The first list becomes the series "zone.open_ms"; the second is empty and must add none, which
  // the count of one series checks.
  asset_load::zone_time_series(report, open, {});
  ASSERT_EQ(report.series.size(), 1u);
  EXPECT_EQ(report.series.at("zone.open_ms").n, 3u);
  EXPECT_EQ(report.series.at("zone.open_ms").max, 6);
}

// The whole line comes back with the blanks and the carriage return at its ends removed. Case
// matters: "Device Lost" is no hit, though "GPU device lost" holds the same words.
TEST(SelectionHelpers, BrowserGpuErrorsFindTheFirstFailureLine) {
  const testkit::TempDir dir;
  struct Case {
    std::string_view name;
    std::string_view log;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {"first of two", "start\n  [gpu] Invalid CommandBuffer 3 \r\nGPU device lost\n", "[gpu] Invalid CommandBuffer 3"},
      {"case as written", "Device Lost\nunable to create shared image\n", std::nullopt},
      {"factory", "x Could not find SharedImageBackingFactory y", "x Could not find SharedImageBackingFactory y"},
      {"clean log", "all good\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(web_match::browser_gpu_errors(dir.write("chrome.log", c.log)), c.found);
  }
  // A log that does not exist reads as one without errors.
  EXPECT_EQ(web_match::browser_gpu_errors(dir / "missing.log"), std::nullopt);
}

// Unlike the log search above, case does not matter here, and the phrase may stand anywhere:
// "write: BROKEN PIPE" counts. A timeout is another kind of error and does not.
TEST(SelectionHelpers, ClickQuitKnowsTheClosedChannelErrors) {
  struct Case {
    std::string_view error;
    bool closed;
  };
  const Case cases[] = {
      {"key: the channel closed", true},
      {"Connection Reset by peer", true},
      {"write: BROKEN PIPE", true},
      {"recv: connection aborted", true},
      {"timed out after 5 s", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(client_leave::click_quit(c.error), c.closed);
  }
}

}  // namespace
}  // namespace harness::selection_helpers

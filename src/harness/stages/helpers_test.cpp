// The small helpers other stage modules call: display modes as JSON, menu item texts, frame-phase
// lookups, start-up words, the browser build's files and the control channel's skip.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "harness/stages/client_match/client_flythrough.h"
#include "harness/stages/client_match/client_match.h"
#include "harness/stages/client_menu/client_custom_class.h"
#include "harness/stages/client_menu/control_channel.h"
#include "harness/stages/common/menu_items.h"
#include "harness/stages/common/support.h"
#include "harness/stages/table.h"
#include "harness/stages/web/web_match.h"
#include "testkit/temp_dir.h"

namespace harness {
namespace {

using ::testing::ElementsAre;
using Json = nlohmann::json;

// Refresh rates are in thousandths of a hertz: 144'000 is 144 Hz. The expected value is parsed,
// not compared as text, so the order of keys in it does not matter.
TEST(StageHelpers, MonitorsAndModesAsJson) {
  const client_flythrough::Monitor monitor{.name = "DP-1",
                                           .primary = true,
                                           .native = {2560, 1440, 144'000},
                                           .modes = {{1920, 1080, 60'000}, {2560, 1440, 144'000}}};
  const Json expected = Json::parse(R"([{"name": "DP-1", "primary": true,
      "native": {"width": 2560, "height": 1440, "refresh_mhz": 144000},
      "modes": [{"width": 1920, "height": 1080, "refresh_mhz": 60000},
                {"width": 2560, "height": 1440, "refresh_mhz": 144000}]}])");
  EXPECT_EQ(client_flythrough::monitors_json(std::vector{monitor}), expected);
  // No monitors gives an empty array, which is not equal to a JSON null.
  EXPECT_EQ(client_flythrough::monitors_json({}), Json::array());
}

// A missing member prints as a bare null while a present text keeps its quotes, so the two cannot
// be confused. The decoration mark appears for true alone: the first item has false and the third
// has no such member.
TEST(StageHelpers, MenuItemsAreDescribedByNameTextAndRect) {
  const Json items = Json::parse(R"([
      {"name": "play", "text": "PLAY", "rect": [0, 0, 10, 5], "decoration": false},
      {"text": "logo", "decoration": true},
      {"name": "x"}])");
  EXPECT_THAT(client_custom_class::describe_items(items),
              ElementsAre("\"play\"/\"PLAY\" at [0,0,10,5]", "null/\"logo\" (decoration) at null", "\"x\"/null at null"));
}

// The button (50 x 20) and the twin (20 x 50) both cover 1000 square units against the panel's
// 120000. At 110,110 all three hold the point, and the tie goes to the button, which is listed
// first. At 110,140 the button has ended at y = 120 while the twin reaches 150. The items with
// three or five numbers, or a text for a rectangle, are passed over.
TEST(StageHelpers, ItemAtPicksTheSmallestItemUnderThePoint) {
  const Json items = Json::parse(R"([
      {"name": "panel", "rect": [0, 0, 400, 300]},
      {"name": "button", "rect": [100, 100, 50, 20]},
      {"name": "twin", "rect": [100, 100, 20, 50]},
      {"name": "labelled", "rect": ["x", 90, 90, 5, 5]},
      {"name": "three", "rect": [90, 90, 5]},
      {"name": "five", "rect": [90, 90, 5, 5, 1]},
      {"name": "text rect", "rect": "0 0 1 1"},
      {"name": "no rect"}])");
  // An empty name means that no item is expected at the point.
  struct Case {
    double x, y;
    std::optional<std::string_view> name;
  };
  const Case cases[] = {
      {110, 110, "button"},            // inside the panel too, and the twin of equal area comes later
      {150, 120, "button"},            // the far corner is inside
      {110, 140, "twin"},
      {92, 92, "labelled"},            // its text entry is skipped, four numbers remain
      {400, 300, "panel"},
      {400.5, 300, std::nullopt},
      {-1, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{},{}", c.x, c.y));
    const auto found = stages::item_at(items, c.x, c.y);
    if (!c.name) {
      EXPECT_EQ(found, std::nullopt);
      continue;
    }
    // This must stop the test when nothing was found, as the next line dereferences the result.
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->value("name", ""), *c.name);
  }
  // An object in place of the item array gives no item.
  EXPECT_EQ(stages::item_at(Json::object(), 0, 0), std::nullopt);
}

TEST(StageHelpers, RectBytesRowByRow) {
  // A 3 x 3 picture whose every byte says where it is: row, column, channel.
  std::vector<std::uint8_t> rgb;
  for (std::uint8_t y = 0; y < 3; ++y) {
    for (std::uint8_t x = 0; x < 3; ++x) {
      for (std::uint8_t c = 0; c < 3; ++c) rgb.push_back(static_cast<std::uint8_t>(100 * y + 10 * x + c));
    }
  }
  // Rows 1 and 2, columns 1 and 2. The jump from 122 to 210 shows that column 0 of the second row
  // is left out.
  EXPECT_EQ(stages::rect_bytes(rgb, 3, 1, 3, 1, 3),
            (std::vector<std::uint8_t>{110, 111, 112, 120, 121, 122, 210, 211, 212, 220, 221, 222}));
  EXPECT_EQ(stages::rect_bytes(rgb, 3, 0, 3, 0, 3), rgb);
  // x0 equal to x1 is a valid rectangle with no pixels, even with three rows.
  EXPECT_TRUE(stages::rect_bytes(rgb, 3, 2, 2, 0, 3).empty());
}

// "other" is what remains of a frame's total after its phases: frame 0 gives 10 - (1 + 2) = 7, so
// the gpu column's 3 is not taken off. Frame 1 would give 4 - (2 + 3) = -1 and is held at 0. Frame
// 2 has no r_submit value, which counts as 0, leaving 20 - 3 = 17.
TEST(StageHelpers, PhaseValuesAndTheirMedian) {
  client_match::PhaseTable table;
  table.total_ms = {10, 4, 20, 8};
  table.columns["input_ms"] = {1, 2, 3, 4};
  table.columns["r_submit"] = {2, 3};  // no value for the last two frames
  table.columns["gpu"] = {3, 1, 2, 4};
  struct Case {
    std::size_t frame;
    std::string_view column;
    double value;
  };
  const Case cases[] = {{0, "input_ms", 1}, {2, "r_submit", 0}, {0, "none", 0}, {0, "other", 7},
                        {1, "other", 0},  // the phases add up to more than the frame took
                        {2, "other", 17}};
  for (const Case& c : cases) EXPECT_EQ(client_match::phase_value(table, c.frame, c.column), c.value) << c.column << c.frame;
  const std::string_view columns[] = {"gpu", "input_ms", "none"};
  // The four gpu values sort to 1, 2, 3, 4, and the upper of the two middle ones, 3, is the
  // median. An unknown column gives 0.
  EXPECT_THAT(client_match::phase_median(table, 0, 4, columns), ElementsAre(3.0, 3.0, 0.0));
  // The second number is an end that is not included: 1, 2 covers frame 1 alone, hence gpu 1 and
  // input_ms 2.
  EXPECT_THAT(client_match::phase_median(table, 1, 2, columns), ElementsAre(1.0, 2.0, 0.0));
}

// Looking the report's own name up in the stage table ties the two together: renaming the stage on
// one side alone fails here. The empty lists show that a skip carries nothing beyond its reason.
TEST(StageHelpers, ControlChannelSkipsUnderItsTableName) {
  const StageReport report = control_channel::skipped("no display");
  ASSERT_NE(suite::find_stage(report.name), nullptr) << report.name;
  EXPECT_EQ(report.status, Status::Skipped);
  EXPECT_EQ(report.reason, "no display");
  EXPECT_TRUE(report.notes.empty());
  EXPECT_TRUE(report.metrics.empty());
  EXPECT_TRUE(report.commands.empty());
}

TEST(StageHelpers, SetWordsAndTheBrowserBuild) {
  const std::vector<std::pair<std::string, std::string>> cvars = {{"net_port", "0"}, {"g_gametype", "war"}};
  // Two pairs make six words, in the order the pairs were given.
  EXPECT_THAT(stages::set_words(cvars), ElementsAre("+set", "net_port", "0", "+set", "g_gametype", "war"));
  EXPECT_TRUE(stages::set_words({}).empty());
  EXPECT_EQ(web_match::no_engine_command("vid_restart"), "no engine command vid_restart");

  testkit::TempDir dir;
  EXPECT_FALSE(web_match::web_files(dir.path()));
  dir.write("serve.py", "");
  // serve.py by itself is not enough; the folder counts as a browser build once the wasm file is
  // there too. Both files are empty, so their presence decides and not their content.
  EXPECT_FALSE(web_match::web_files(dir.path()));
  dir.write("pkg/orvik_bg.wasm", "");
  EXPECT_TRUE(web_match::web_files(dir.path()));
  // A folder that does not exist gives the same negative answer as an incomplete one.
  EXPECT_FALSE(web_match::web_files(dir / "missing"));
}

}  // namespace
}  // namespace harness

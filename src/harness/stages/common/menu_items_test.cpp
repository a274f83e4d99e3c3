/*
 * Pins how menu items held as JSON are recognised by shown text or by name, how the matching ones
 * are listed as labels, and which item lies under a point. The checks run from tables, and a
 * scoped trace names the row that failed. Malformed items count as no match, not as errors.
 */
#include "harness/stages/common/menu_items.h"

#include <gtest/gtest.h>
#include <optional>
#include <string_view>
#include <fmt/format.h>

namespace harness::stages {
namespace {

using nlohmann::json;

// Text is compared trimmed and without case, a name without case only, and one hit is enough. A
// wanted text is held against the item's text alone, so "Create a Class" does not match an item
// that has it only as its name.
TEST(MenuItems, MatchByShownTextTrimmedOrByNameIgnoringCase) {
  struct Case {
    std::string label;
    std::string_view text;
    std::string_view name;
    json item;
    bool matches;
  };
  const Case cases[] = {
      {"text in other case with blanks around", "Create a Class", "", {{"name", "cac"}, {"text", "  create a class \t"}}, true},
      {"the words only as the name", "Create a Class", "", {{"name", "Create a Class"}, {"text", "CAC"}}, false},
      {"name in other case", "", "button_cac", {{"name", "BUTTON_CAC"}, {"text", "x"}}, true},
      {"the name is not trimmed", "", "button_cac", {{"name", " button_cac"}, {"text", "x"}}, false},
      {"either wanted value", "nope", "b", {{"name", "b"}, {"text", "x"}}, true},
      {"both wanted values empty", "", "", {{"name", ""}, {"text", ""}}, false},
      {"a missing text", "Play", "", {{"name", "Play"}}, false},
      {"a text that is no string", "1", "", {{"name", "a"}, {"text", 1}}, false},
      {"an item that is no object", "Play", "Play", json::array({"Play"}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(item_matches(c.text, c.name, c.item), c.matches);
  }
}

TEST(MenuItems, LabelsOfTheMatchingItemsAsJsonText) {
  const json items = json::array({
      {{"name", "cac_edit"}, {"text", "Create a Class"}, {"decoration", false}},
      {{"name", "header"}, {"text", "create a class"}, {"decoration", true}},
      {{"name", "play"}, {"text", "Play"}, {"decoration", false}},
      {{"name", "CAC_EDIT"}, {"decoration", true}},
  });
  // Labels keep the array's order. The last item has no text and so prints null, but it still
  // matches, because its name equals "cac_edit" apart from case.
  EXPECT_EQ(matching_item_labels(items, "cac_edit", "Create a Class"),
            (std::vector<std::string>{R"("cac_edit"/"Create a Class")", R"("header"/"create a class" (decoration))",
                                      R"("CAC_EDIT"/null (decoration))"}));
  // Empty wanted values select nothing, not everything.
  EXPECT_TRUE(matching_item_labels(items, "", "").empty());
  EXPECT_TRUE(matching_item_labels(json::object(), "play", "Play").empty());
}

}  // namespace
}  // namespace harness::stages

namespace harness {
namespace {

using Json = nlohmann::json;

// A rect reads as x, y, width, height. At 110,110 the button and the twin both cover 50 * 20 =
// 1000 against the panel's 120000, and the earlier one wins. The far edges belong to the item: the
// button ends at 100 + 50 = 150 and 100 + 20 = 120.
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
    // Stops the test here, since the next line reads through the optional.
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->value("name", ""), *c.name);
  }
  EXPECT_EQ(stages::item_at(Json::object(), 0, 0), std::nullopt);
}

}  // namespace
}  // namespace harness

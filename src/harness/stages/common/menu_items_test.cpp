#include "harness/stages/common/menu_items.h"

#include <gtest/gtest.h>

namespace harness::stages {
namespace {

using nlohmann::json;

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
  EXPECT_EQ(matching_item_labels(items, "cac_edit", "Create a Class"),
            (std::vector<std::string>{R"("cac_edit"/"Create a Class")", R"("header"/"create a class" (decoration))",
                                      R"("CAC_EDIT"/null (decoration))"}));
  EXPECT_TRUE(matching_item_labels(items, "", "").empty());
  EXPECT_TRUE(matching_item_labels(json::object(), "play", "Play").empty());
}

}  // namespace
}  // namespace harness::stages

/*
 * Checks the shared stage helpers on small inputs written out in the tests: step counting, JSON
 * files, picture rectangles and FAIL lines. Disk work happens in a temporary folder that belongs
 * to one test, so the tests need no order among themselves.
 */
#include "harness/stages/common/support.h"

#include <gtest/gtest.h>

#include "testkit/temp_dir.h"
#include <cstdint>
#include <vector>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <nlohmann/json.hpp>

namespace harness::stages {
namespace {

using nlohmann::json;

// The three lower-case "round N: ..." steps count. The others fail for one reason apiece: a
// capital letter, a text shorter than the prefix, a number, no "step" member, and a record that is
// not an object.
TEST(StageSupport, CountStepsByAnExactPrefix) {
  const json steps = json::array({
      {{"step", "round 1: spawn"}, {"ok", true}},
      {{"step", "Round 2: spawn"}},
      {{"step", "round 2: spawn"}},
      {{"step", "round"}},
      {{"step", 3}},
      {{"note", "round 3"}},
      "round 4",
      {{"step", "round 3: the team menu stays shut"}},
  });
  std::size_t count = 0;
  for (const json& step : steps) count = count_steps_with_prefix(count, step, "round ");
  EXPECT_EQ(count, 3u);
  // An empty prefix begins any text, so the count given goes from 7 to 8.
  EXPECT_EQ(count_steps_with_prefix(7, steps[0], ""), 8u);
}

TEST(StageSupport, WriteJsonPrettyReplacesTheFile) {
  testkit::TempDir dir;
  const auto file = dir.write("garage.json", "an older and much longer text than the new one");
  EXPECT_EQ(write_json_pretty(file, json{{"b", 1}, {"a", json::array({true})}}), std::nullopt);
  // nlohmann::json keeps object keys sorted, so "a" comes before "b" although it was given second.
  // The text ends without a line feed.
  EXPECT_EQ(testkit::read_text(file), "{\n  \"a\": [\n    true\n  ],\n  \"b\": 1\n}");

  const auto missing = dir / "no-folder" / "garage.json";
  const auto error = write_json_pretty(missing, json::object());
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("No such file or directory"), std::string::npos) << *error;
  EXPECT_FALSE(std::filesystem::exists(dir / "no-folder"));
}

}  // namespace
}  // namespace harness::stages

namespace harness {
namespace {

TEST(StageHelpers, RectBytesRowByRow) {
  // A 3 x 3 picture whose every byte says where it is: row, column, channel.
  std::vector<std::uint8_t> rgb;
  for (std::uint8_t y = 0; y < 3; ++y) {
    for (std::uint8_t x = 0; x < 3; ++x) {
      for (std::uint8_t c = 0; c < 3; ++c) rgb.push_back(static_cast<std::uint8_t>(100 * y + 10 * x + c));
    }
  }
  // 110 is row 1, column 1, channel 0. The largest byte, 222, still fits in eight bits.
  EXPECT_EQ(stages::rect_bytes(rgb, 3, 1, 3, 1, 3),
            (std::vector<std::uint8_t>{110, 111, 112, 120, 121, 122, 210, 211, 212, 220, 221, 222}));
  EXPECT_EQ(stages::rect_bytes(rgb, 3, 0, 3, 0, 3), rgb);
  EXPECT_TRUE(stages::rect_bytes(rgb, 3, 2, 2, 0, 3).empty());
}

}  // namespace
}  // namespace harness

namespace harness::selection_helpers {
namespace {

using nlohmann::json;
using Texts = std::vector<std::string>;

TEST(SelectionHelpers, FailLinesBeginWithTheWordAndABlank) {
  // "FAILED three" and the bare "FAIL" lack the blank after the word, and " FAIL four" starts with
  // one. The last line counts without a line feed after it.
  EXPECT_EQ(stages::fail_lines("pass one\nFAIL two\r\nFAILED three\nFAIL\n FAIL four\nFAIL five"),
            (Texts{"FAIL two", "FAIL five"}));
  EXPECT_TRUE(stages::fail_lines("").empty());
}

}  // namespace
}  // namespace harness::selection_helpers

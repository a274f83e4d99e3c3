#include "harness/stages/common/support.h"

#include <gtest/gtest.h>

#include "harness/stages/client_match/client_menu_match.h"
#include "harness/stages/client_match/client_sd_rounds.h"
#include "testkit/temp_dir.h"

namespace harness::stages {
namespace {

using nlohmann::json;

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
  EXPECT_EQ(count_steps_with_prefix(7, steps[0], ""), 8u);
}

TEST(StageSupport, ClosingNotesOnlyWithoutAFailure) {
  std::vector<std::string> notes = {"earlier"};
  EXPECT_EQ(client_menu_match::rotation_note("the scoreboard never showed", notes, "mp_ruins", "mp_yard"),
            "the scoreboard never showed");
  EXPECT_EQ(client_sd_rounds::rounds_note("round 2 did not start", notes, 2, "attack", "defend", "attack"),
            "round 2 did not start");
  EXPECT_EQ(notes, std::vector<std::string>{"earlier"});

  EXPECT_EQ(client_menu_match::rotation_note(std::nullopt, notes, "mp_ruins", "mp_yard"), std::nullopt);
  EXPECT_EQ(client_sd_rounds::rounds_note(std::nullopt, notes, 1, "attack", "defend", "attack"), std::nullopt);
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "earlier",
                       "played to the score limit, saw the scoreboard, rotated from mp_ruins into mp_yard and spawned again",
                       "three rounds on team 1: objective role attack -> defend -> attack"}));
}

TEST(StageSupport, WriteJsonPrettyReplacesTheFile) {
  testkit::TempDir dir;
  const auto file = dir.write("garage.json", "an older and much longer text than the new one");
  EXPECT_EQ(write_json_pretty(file, json{{"b", 1}, {"a", json::array({true})}}), std::nullopt);
  EXPECT_EQ(testkit::read_text(file), "{\n  \"a\": [\n    true\n  ],\n  \"b\": 1\n}");

  const auto missing = dir / "no-folder" / "garage.json";
  const auto error = write_json_pretty(missing, json::object());
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("No such file or directory"), std::string::npos) << *error;
  EXPECT_FALSE(std::filesystem::exists(dir / "no-folder"));
}

}  // namespace
}  // namespace harness::stages

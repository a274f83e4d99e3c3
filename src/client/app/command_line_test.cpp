/*
 * Checks how lines from the command line are run and how the saved bot count becomes commands. The
 * fixture points `input` at a recording path, so a test reads the texts handed on for execution
 * from `path.texts`, while `RecordingShell` collects the lines given to a shell. A null shell
 * stands for a run without menus, and there the skipped line is checked through captured log
 * events.
 */
#include "client/app/command_line.h"

#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/input/cvar.h"
#include "client/input/testing/recording_path.h"
#include "logging/capture.h"

namespace app {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct RecordingShell : ShellLines {
  std::vector<std::string> lines;
  void run_line(std::string_view line) override { lines.emplace_back(line); }
};

struct CommandLineTest : ::testing::Test {
  input::InputState input;
  input::testing::RecordingPath path;
  CommandLineTest() { input.commands = &path; }
};

TEST_F(CommandLineTest, WithAShellEveryLineGoesToItAsGivenInOrder) {
  RecordingShell shell;
  const std::vector<std::string> lines = {"set g_x 1; map mp_bravo", "name bob"};
  run_command_line(lines, &shell, input);
  EXPECT_THAT(shell.lines, ElementsAre("set g_x 1; map mp_bravo", "name bob"));
  EXPECT_THAT(path.texts, IsEmpty());
}

TEST_F(CommandLineTest, WithoutAShellALineHoldingAShellCommandIsSkippedWholeAndTheOthersRun) {
  // Only the two spellings of `map` need a shell. The `seta` sharing their line is held back with
  // them, so two of the three lines run.
  const std::vector<std::string> lines = {"set cg_fov 80", "seta sensitivity 3; map mp_bravo; MAP x", "bind w +forward"};
  const auto events = logging::capture_events([&] { run_command_line(lines, nullptr, input); });
  ASSERT_EQ(path.texts.size(), 2u);
  EXPECT_EQ(path.texts[0], (input::testing::RecordedText{"set cg_fov 80", std::nullopt, false}));
  EXPECT_EQ(path.texts[1].text, "bind w +forward");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, logging::Level::Warn);
  EXPECT_EQ(events[0].target, "orvik::app");
  EXPECT_EQ(events[0].message, "the command line's line needs the menus, which this run has none of; not run");
  EXPECT_EQ(events[0].field("line"), "seta sensitivity 3; map mp_bravo; MAP x");
  EXPECT_EQ(events[0].field("commands"), "map MAP");
}

TEST_F(CommandLineTest, SavedBotCountReadsAnUnsignedDecimalCappedAt64) {
  struct Case {
    std::optional<std::string> value;
    std::uint32_t count;
  };
  // Blanks around the digits and a leading plus are accepted, and 200 is capped to 64. A minus,
  // trailing letters or a number too long to hold give 0, not the cap.
  const Case cases[] = {
      {std::nullopt, 0}, {"", 0},     {"200", 64}, {" 7 ", 7},   {"+3", 3},  {"-3", 0},
      {"seven", 0},      {"+", 0},    {"64", 64},  {"0", 0},     {"3x", 0},  {"99999999999999999999999", 0},
  };
  for (const auto& c : cases) {
    // A fresh state for each case keeps one case's dvar out of the next.
    input::InputState state;
    if (c.value) input::cvar::set(state.dvars, "bot_count", *c.value, true);
    EXPECT_EQ(bot_count_setting(state), c.count) << (c.value ? *c.value : "(missing)");
  }
}

TEST_F(CommandLineTest, SavedBotCommandsComeOnlyWithoutTheBotsOption) {
  input::cvar::set(input.dvars, "bot_count", "200", true);
  EXPECT_THAT(bot_count_commands(false, input), ElementsAre("set bot_count 64", "bots 64"));
  EXPECT_THAT(bot_count_commands(true, input), IsEmpty());
  // A saved 0 gives no commands at all, not `bots 0`.
  input::cvar::set(input.dvars, "bot_count", "0", true);
  EXPECT_THAT(bot_count_commands(false, input), IsEmpty());
}

}  // namespace
}  // namespace app

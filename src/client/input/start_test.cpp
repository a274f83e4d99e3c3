/*
 * Tests start-up against a fake environment, so that the variables of the machine running the
 * tests play no part. Scripted hosts stand for a gamepad library that starts and one that fails,
 * and captured log events show which warnings came out.
 */
#include "client/input/start.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/input/cvar.h"
#include "client/input/testing/scripted_pads.h"
#include "logging/capture.h"
#include "testkit/temp_dir.h"

namespace input {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Keeps the text of events at Warn or above, in order, so a test can demand exactly the warnings
// it expects.
std::vector<std::string> warnings(const std::vector<logging::CapturedEvent>& events) {
  std::vector<std::string> texts;
  for (const auto& event : events) {
    if (event.level >= logging::Level::Warn) texts.push_back(event.message);
  }
  return texts;
}

TEST(InputStart, SetWordsRunBeforeTheDefaultsAndTheClockRuns) {
  const platform::FakeEnvironment env;
  const testkit::TempDir dir;
  // Only the first and last are set words; `connect somewhere` must be left alone, which the empty
  // forward_queue shows.
  const std::vector<std::string> words{"set cg_fov 70", "connect somewhere", "seta monkeytoy 0"};
  const InputState state = start(dir.path(), nullptr, words, {.env = &env});
  // Still 70 although the fallback defaults ran after the word.
  EXPECT_EQ(cvar::get(state.dvars, "cg_fov"), "70");
  EXPECT_TRUE(state.binds.contains("w")) << "the fallback defaults bind the movement keys";
  EXPECT_TRUE(state.forward_queue.empty()) << "words other than sets wait for the app";
  EXPECT_TRUE(state.clock_running);
  EXPECT_EQ(state.config_dir, dir.path());
  EXPECT_EQ(state.pad, nullptr);
  EXPECT_FALSE(state.statistics);
  EXPECT_FALSE(state.config_dirty);
}

// With no folder passed in, the environment decides: XDG_CONFIG_HOME gives its value plus `orvik`,
// and an environment without variables gives no folder and exactly one warning.
TEST(InputStart, ConfigFolderFallsBackToTheEnvironmentsOrWarns) {
  {
    const platform::FakeEnvironment env{{"XDG_CONFIG_HOME", "/home/p/.cfg"}};
    const InputState state = start(std::nullopt, nullptr, {}, {.env = &env});
    EXPECT_EQ(state.config_dir, std::filesystem::path("/home/p/.cfg/orvik"));
  }
  const platform::FakeEnvironment empty;
  // An optional, so the state made inside the capturing lambda can still be examined after it.
  std::optional<InputState> state;
  const auto events = logging::capture_events([&] { state = start(std::nullopt, nullptr, {}, {.env = &empty}); });
  EXPECT_FALSE(state->config_dir);
  EXPECT_THAT(warnings(events), ElementsAre("no config folder found: settings and profiles will not be saved"));
}

TEST(InputStart, GamepadLibraryOrItsFailure) {
  const platform::FakeEnvironment env;
  const testkit::TempDir dir;
  StartHost host{.env = &env};
  host.open_pad = [] {
    auto pads = std::make_unique<testing::ScriptedPads>();
    pads->button(PadButton::South, true);
    return std::expected<std::unique_ptr<PadSource>, std::string>(std::move(pads));
  };
  const InputState with_pad = start(dir.path(), nullptr, {}, host);
  ASSERT_NE(with_pad.pad, nullptr);
  // Both pointers must name one object, or the state would use a library it does not keep alive.
  EXPECT_EQ(with_pad.pad, with_pad.pad_library.get()) << "the state keeps the library it started";

  // The same host now fails to open the library: start must still return a state, with no pad and
  // the reason in the warning.
  host.open_pad = [] {
    return std::expected<std::unique_ptr<PadSource>, std::string>(std::unexpected("no controller subsystem"));
  };
  std::optional<InputState> without;
  const auto events = logging::capture_events([&] { without = start(dir.path(), nullptr, {}, host); });
  EXPECT_EQ(without->pad, nullptr);
  EXPECT_THAT(warnings(events), ElementsAre("gamepad support unavailable: no controller subsystem"));
  for (const auto& event : events) {
    if (event.level == logging::Level::Warn) {
      // Gamepad warnings go out under their own log target, apart from the other input messages.
      EXPECT_EQ(event.target, "orvik::input::pad");
    }
  }
}

TEST(InputStart, DebugModeOnlyForExactlyOne) {
  const testkit::TempDir dir;
  struct Case {
    std::optional<std::string> value;
    bool debug;
  };
  // The comparison is exact: " 1" is not trimmed and "true" is no synonym. The nullopt case leaves
  // the variable unset.
  const Case cases[] = {{"1", true}, {"0", false}, {" 1", false}, {"true", false}, {"", false}, {std::nullopt, false}};
  for (const Case& c : cases) {
    // Names the failing case in the test output, since the loop shares one expectation.
    SCOPED_TRACE(c.value.value_or("<unset>"));
    platform::FakeEnvironment env;
    if (c.value) env.set(std::string(kInputDebugVariable), *c.value);
    const InputState state = start(dir.path(), nullptr, {}, {.env = &env});
    EXPECT_EQ(state.statistics.has_value(), c.debug);
  }
}

}  // namespace
}  // namespace input

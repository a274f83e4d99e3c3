/*
 * Runs the self-test inside the unit tests and pins its exact output, then tests the reporting
 * function and the default state on their own. Output goes to a collecting function instead of
 * standard output, so whole lines can be compared.
 */
#include "client/input/selftest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "client/input/events.h"
#include "client/input/pad.h"

namespace input {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Failures are compared before the lines, so a failing check shows up by its message as well as by
// its changed line.
TEST(InputSelftest, EveryCheckPassesInOrder) {
  std::vector<std::string> lines;
  // Each line is copied, because the view may point into a temporary string that is gone after the
  // call.
  const std::vector<std::string> failures = run_selftest([&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_THAT(failures, IsEmpty());
  // A change to the wording, the order, a button's bit value or the window layer's name has to be
  // repeated here. Bits appear in hexadecimal: the check for r prints 0x10.
  const std::vector<std::string> expected = {
      "pass default bind w -> move_forward 1",
      "pass default bind s -> move_forward -1",
      "pass default bind mouse1 -> button 0x1 press/release edges",
      "pass default bind mouse2 -> button 0x800 press/release edges",
      "pass default bind r -> button 0x10 press/release edges",
      "pass default bind e -> button 0x8 press/release edges",
      "pass default bind f -> button 0x4 press/release edges",
      "pass default bind g -> button 0x4000 press/release edges",
      "pass default bind space -> button 0x400 press/release edges",
      "pass default bind ctrl -> button 0x200 press/release edges",
      "pass default bind z -> button 0x100 press/release edges",
      "pass default bind shift -> button 0x2 press/release edges",
      "pass ADS throw bind holds ADS and THROW",
      "pass forced stand resets the goprone latch",
      "pass goprone after the reset goes prone again",
      "pass held +prone sends PRONE with TEMP_STANCE",
      "pass mwheelup -> weapnext",
      "pass tab holds +scores",
      "pass mouse look scaled by sensitivity, m_yaw, m_pitch",
      "pass ADS zoom scales mouse look by the fov ratio",
      "pass escape -> togglemenu, not quit",
      "pass quit command -> quit",
      "pass t -> chatmodepublic",
      "pass y -> chatmodeteam",
      "pass f1 -> vote yes",
      "pass f2 -> vote no",
      "pass Enter in the chat field -> a say_team line the server tokenizes whole",
      "pass free pointer: no mouse look, and none replayed on recapture",
      "pass silent GCMouse: sdl2 motion reaches the view after the stall window",
      "pass GCMouse reporting again takes over from sdl2",
      "pass config saved to disk",
      "pass config reload restores cvars and binds",
      "raw mouse source: sdl2 (informational)",
  };
  EXPECT_EQ(lines, expected);
}

// The printed line carries the outcome, while the failures keep the bare message in the order of
// the calls.
TEST(InputSelftest, ACheckLineNamesItsOutcomeAndAFailureIsKept) {
  std::vector<std::string> failures;
  std::vector<std::string> lines;
  const auto out = [&](std::string_view line) { lines.emplace_back(line); };
  selftest_check(failures, "first", true, out);
  selftest_check(failures, "second", false, out);
  selftest_check(failures, "third", false, out);
  EXPECT_THAT(lines, ElementsAre("pass first", "FAIL second", "FAIL third"));
  EXPECT_THAT(failures, ElementsAre("second", "third"));
}

TEST(InputSelftest, TheDefaultStateRunsItsBindsThroughTheSharedDispatcher) {
  InputState state = new_state_with_defaults();
  EXPECT_EQ(state.binds.at("w"), "+forward");
  EXPECT_EQ(state.binds.at("f2"), "vote no");
  // Loading the defaults must not mark the configuration as changed.
  EXPECT_FALSE(state.config_dirty);
  // The press only queues its command; the sample on the next line hands it out, and it must be
  // the only one.
  key_event(state, "escape", true);
  EXPECT_EQ(update_gamepad(state, 0.01f).commands, std::vector<std::string>{"togglemenu"});
}

}  // namespace
}  // namespace input

/*
 * Drives the buttons through an InputState and checks counts, held time, stance latch and aim
 * toggle after each step. Time is set by hand: fixed_time serves as the clock until clock_running
 * is set, when a ManualClock takes over. The case tables run each row on a fresh state, so no row
 * depends on the one before. Where a press can be spent on the stance, the returned entry is
 * checked too, since the release works on that entry.
 */
#include "client/input/buttons.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace input {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Looks the button up with find, because operator[] on the map would create the entry the test is
// asking about.
const ButtonState& button(const InputState& state, std::string_view name) {
  const auto it = state.buttons.find(name);
  EXPECT_NE(it, state.buttons.end()) << name;
  return it->second;
}

TEST(Buttons, TwoHoldersKeepAButtonDownUntilBothRelease) {
  InputState state;
  state.fixed_time = 1.0;
  EXPECT_EQ(button_down(state, "forward"), "forward");
  state.fixed_time = 1.5;
  EXPECT_EQ(button_down(state, "forward"), "forward");
  state.fixed_time = 2.0;
  button_up(state, "forward");
  EXPECT_EQ(button(state, "forward").down_count, 1u);
  // The press at 1.5 did not restart the time and the release at 2.0 banked none, as one holder is
  // left.
  EXPECT_EQ(button(state, "forward").down_since, 1.0);
  EXPECT_EQ(button(state, "forward").held_seconds, 0.0);
  state.fixed_time = 3.0;
  button_up(state, "forward");
  EXPECT_EQ(button(state, "forward").down_count, 0u);
  EXPECT_EQ(button(state, "forward").down_since, std::nullopt);
  // Counted from the first press to the last release: 3.0 - 1.0 = 2.0, not the sum over both
  // holders.
  EXPECT_EQ(button(state, "forward").held_seconds, 2.0);
  // Releasing what nobody holds changes nothing and never counts below zero.
  button_up(state, "forward");
  EXPECT_EQ(button(state, "forward").down_count, 0u);
  EXPECT_EQ(button(state, "forward").held_seconds, 2.0);
  button_up(state, "never_pressed");
  EXPECT_FALSE(state.buttons.contains("never_pressed"));
  // A release leaves latched set, which lets a press shorter than a frame still be noticed.
  EXPECT_TRUE(button(state, "forward").latched);
}

TEST(Buttons, TheRunningClockCountsFromTheStartInstant) {
  platform::ManualClock clock(std::chrono::seconds(100));
  InputState state;
  state.clock = &clock;
  // The manual clock starts at 100 s, so a result of 0.25 later shows that start_instant is
  // subtracted.
  state.start_instant = clock.now();
  state.fixed_time = 50.0;
  EXPECT_EQ(input_clock(state), 50.0);
  state.clock_running = true;
  clock.advance(std::chrono::milliseconds(250));
  EXPECT_EQ(input_clock(state), 0.25);
  button_down(state, "attack");
  clock.advance(std::chrono::milliseconds(500));
  button_up(state, "attack");
  // Pressed at 0.25 and released at 0.75; these are exact in binary, so plain equality holds.
  EXPECT_EQ(button(state, "attack").held_seconds, 0.5);
}

TEST(Buttons, StanceTapAndHoldFromEachLatch) {
  struct Case {
    std::uint32_t start;
    std::uint32_t after_press;
    std::uint32_t after_release;
  };
  // The press gives crouch from each latch; only a press that began in crouch goes on to stand at
  // release.
  const Case cases[] = {
      {kStanceStand, kStanceCrouch, kStanceCrouch},
      {kStanceCrouch, kStanceCrouch, kStanceStand},
      {kStanceProne, kStanceCrouch, kStanceCrouch},
  };
  for (const Case& c : cases) {
    InputState state;
    state.stance_latch = c.start;
    state.fixed_time = 4.0;
    EXPECT_EQ(button_down(state, "stance"), "stance");
    EXPECT_EQ(state.stance_latch, c.after_press) << c.start;
    ASSERT_TRUE(state.stance_hold.has_value());
    EXPECT_EQ(state.stance_hold->latch_at_press, c.start);
    EXPECT_EQ(state.stance_hold->pressed_at, 4.0);
    button_up(state, "stance");
    EXPECT_EQ(state.stance_latch, c.after_release) << c.start;
    EXPECT_FALSE(state.stance_hold.has_value());
  }
}

TEST(Buttons, HeldProneFreezesTheStance) {
  InputState state;
  state.stance_latch = kStanceCrouch;
  button_down(state, "prone");
  for (const std::string_view command : {"gocrouch", "goprone", "togglecrouch", "toggleprone", "lowerstance",
                                         "raisestance"}) {
    EXPECT_TRUE(run_stance_command(state, command));
    EXPECT_EQ(state.stance_latch, kStanceCrouch) << command;
  }
  // A `+stance` press neither crouches nor starts a hold, and a `+moveup` is spent on the stance, not a jump.
  button_down(state, "stance");
  EXPECT_FALSE(state.stance_hold.has_value());
  EXPECT_EQ(button_down(state, "moveup"), "moveup_stance");
  EXPECT_EQ(state.stance_latch, kStanceCrouch);

  // A stance hold begun before movedown went down survives a release while movedown is held.
  InputState held;
  button_down(held, "stance");
  button_down(held, "movedown");
  // The hold is kept because the lock makes button_up skip the stance step, though the button's
  // own count does reach zero.
  button_up(held, "stance");
  EXPECT_TRUE(held.stance_hold.has_value());
  button_up(held, "movedown");
  EXPECT_FALSE(stance_is_locked(held));
}

TEST(Buttons, MoveupAndGostandSpendThePressOnTheStance) {
  struct Case {
    std::string_view name;
    std::uint32_t start;
    std::string_view entry;
    std::uint32_t latch;
  };
  // moveup climbs one step at a time, prone to crouch to stand, while gostand reaches stand at
  // once. From stand neither has a stance to change, so the press counts on the button itself.
  const Case cases[] = {
      {"moveup", kStanceStand, "moveup", kStanceStand},
      {"moveup", kStanceCrouch, "moveup_stance", kStanceStand},
      {"moveup", kStanceProne, "moveup_stance", kStanceCrouch},
      {"gostand", kStanceStand, "gostand", kStanceStand},
      {"gostand", kStanceCrouch, "gostand_stand", kStanceStand},
      {"gostand", kStanceProne, "gostand_stand", kStanceStand},
  };
  for (const Case& c : cases) {
    InputState state;
    state.stance_latch = c.start;
    EXPECT_EQ(button_down(state, c.name), c.entry) << c.name << " " << c.start;
    EXPECT_EQ(state.stance_latch, c.latch) << c.name << " " << c.start;
    EXPECT_EQ(button(state, c.entry).down_count, 1u);
  }
}

TEST(Buttons, StanceCommands) {
  struct Case {
    std::string_view command;
    std::uint32_t start;
    std::uint32_t latch;
  };
  // lowerstance at prone and raisestance at stand stay where they are. A toggle returns to stand
  // only from its own stance: togglecrouch from prone goes to crouch.
  const Case cases[] = {
      {"gocrouch", kStanceStand, kStanceCrouch},     {"goprone", kStanceCrouch, kStanceProne},
      {"togglecrouch", kStanceStand, kStanceCrouch}, {"togglecrouch", kStanceCrouch, kStanceStand},
      {"togglecrouch", kStanceProne, kStanceCrouch}, {"toggleprone", kStanceProne, kStanceStand},
      {"toggleprone", kStanceCrouch, kStanceProne},  {"lowerstance", kStanceStand, kStanceCrouch},
      {"lowerstance", kStanceCrouch, kStanceProne},  {"lowerstance", kStanceProne, kStanceProne},
      {"raisestance", kStanceProne, kStanceCrouch},  {"raisestance", kStanceCrouch, kStanceStand},
      {"raisestance", kStanceStand, kStanceStand},
  };
  for (const Case& c : cases) {
    InputState state;
    state.stance_latch = c.start;
    EXPECT_TRUE(run_stance_command(state, c.command));
    EXPECT_EQ(state.stance_latch, c.latch) << c.command << " " << c.start;
  }
  // Toggling crouch twice returns to where it began only from crouch or stand.
  InputState prone;
  prone.stance_latch = kStanceProne;
  run_stance_command(prone, "togglecrouch");
  run_stance_command(prone, "togglecrouch");
  EXPECT_EQ(prone.stance_latch, kStanceStand);

  InputState state;
  // Case matters and the sign is not stripped, so neither spelling is found.
  EXPECT_FALSE(run_stance_command(state, "GOCROUCH"));
  EXPECT_FALSE(run_stance_command(state, "+gocrouch"));
}

TEST(Buttons, AimDownSightToggle) {
  InputState state;
  run_stance_command(state, "toggleads");
  EXPECT_TRUE(state.ads_toggle);
  button_down(state, "speed");
  EXPECT_FALSE(state.ads_toggle);
  button_down(state, "toggleads_throw");
  EXPECT_TRUE(state.ads_toggle);
  button_up(state, "speed_throw");  // never pressed: no entry, no change
  EXPECT_TRUE(state.ads_toggle);
  button_down(state, "speed_throw");
  // Set again by hand, since the press has already cleared it; this shows that the release clears
  // it too.
  state.ads_toggle = true;
  button_up(state, "speed_throw");
  EXPECT_FALSE(state.ads_toggle);
  state.ads_toggle = true;
  run_stance_command(state, "leaveads");
  EXPECT_FALSE(state.ads_toggle);
}

TEST(Buttons, ConsolePressesAndReleases) {
  InputState state;
  press_button_by_name(state, "attack", true);
  EXPECT_THAT(state.held_keys[""], ElementsAre("attack"));
  press_button_by_name(state, "attack", false);
  EXPECT_THAT(state.held_keys[""], IsEmpty());
  EXPECT_EQ(button(state, "attack").down_count, 0u);

  // The console's release of `moveup` ends the stance entry its press held; the others keep their order
  // but for the last, which takes the released one's place.
  state.stance_latch = kStanceCrouch;
  press_button_by_name(state, "moveup", true);
  press_button_by_name(state, "forward", true);
  press_button_by_name(state, "left", true);
  EXPECT_THAT(state.held_keys[""], ElementsAre("moveup_stance", "forward", "left"));
  press_button_by_name(state, "moveup", false);
  EXPECT_THAT(state.held_keys[""], ElementsAre("left", "forward"));
  EXPECT_EQ(button(state, "moveup_stance").down_count, 0u);

  // With no console press of its own, `-attack` ends every hold a key started.
  InputState keys;
  keys.held_keys["mouse1"].push_back(button_down(keys, "attack"));
  keys.held_keys["k"].push_back(button_down(keys, "attack"));
  // The empty key has no entries here, so the loop over the button's own count runs: two holds,
  // two releases. The lists of mouse1 and k are not changed by it.
  press_button_by_name(keys, "attack", false);
  EXPECT_EQ(button(keys, "attack").down_count, 0u);
  press_button_by_name(keys, "unknown", false);
  EXPECT_FALSE(keys.buttons.contains("unknown"));
}

TEST(Buttons, FractionOfTheFrame) {
  InputState state;
  state.fixed_time = 1.0;
  button_down(state, "forward");
  // Down for 1.005 - 1.0 = 0.005 s of a 0.010 s frame.
  EXPECT_FLOAT_EQ(button_fraction(state, "forward", 1.005, 0.010), 0.5f);
  // The sample moved down since to its time: the next frame counts from there.
  EXPECT_FLOAT_EQ(button_fraction(state, "forward", 1.015, 0.010), 1.0f);
  state.fixed_time = 1.020;
  button_up(state, "forward");
  // The last sample was at 1.015 and the release at 1.020, so 0.005 s was gathered; the 0.005 s
  // after the release does not count.
  EXPECT_FLOAT_EQ(button_fraction(state, "forward", 1.025, 0.010), 0.5f);
  EXPECT_FLOAT_EQ(button_fraction(state, "forward", 1.035, 0.010), 0.0f);
  // A held time longer than the frame is clamped.
  button_down(state, "back");
  EXPECT_FLOAT_EQ(button_fraction(state, "back", 3.0, 0.010), 1.0f);

  // A frame of no length: 1 while down or when it went down since the last sample, else 0.
  InputState tap;
  button_down(tap, "attack");
  button_up(tap, "attack");
  // The clock did not move, so no time was gathered; the latched flag alone gives the 1.
  EXPECT_FLOAT_EQ(button_fraction(tap, "attack", 0.0, 0.0), 1.0f);
  tap.buttons["attack"].latched = false;
  // The flag is cleared and nothing holds the button; a negative length is treated as no length.
  EXPECT_FLOAT_EQ(button_fraction(tap, "attack", 0.0, -1.0), 0.0f);
  button_down(tap, "attack");
  tap.buttons["attack"].latched = false;
  // Here the count alone gives the 1, with the flag cleared.
  EXPECT_FLOAT_EQ(button_fraction(tap, "attack", 0.0, 0.0), 1.0f);
  EXPECT_FLOAT_EQ(button_fraction(tap, "no_button", 0.0, 0.010), 0.0f);
}

}  // namespace
}  // namespace input

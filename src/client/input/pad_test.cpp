/*
 * These tests drive an InputState by hand and check the InputFrame that update_gamepad makes from
 * it. Input goes in as key events, command text, mouse and wheel events or scripted pad events,
 * and one call takes all that has gathered since the last. The state carries over between calls:
 * held keys, the previous sample's buttons and the last mouse motion all shape the next frame, so
 * the order of steps inside a test matters. Time moves only where a test sets state.fixed_time.
 * Settings are made before the input they should affect, and table tests build a new state for
 * each case.
 */
#include "client/input/pad.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/input/buttons.h"
#include "client/input/events.h"
#include "client/input/testing/scripted_pads.h"
#include "logging/capture.h"

namespace input {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr float kFrame = 0.01f;

// Runs command text that may hold several commands split by semicolons. With it a test can hold a
// `+` button that has no key bound to it.
void exec(InputState& state, std::string_view text) { exec_command_text(state, text, std::nullopt, true); }

// Motions sent before one sample add up, so a test may split a movement over several calls.
void move_mouse(InputState& state, double dx, double dy) {
  handle_event(state, MouseMotionEvent{dx, dy});
}

// Opposite keys cancel to 0, while a diagonal is not shortened: "w" with "d" gives a full 1 on
// both axes.
TEST(InputSample, HeldMoveKeysGiveWholeMovesOnTheFixedClock) {
  struct Case {
    std::vector<std::string_view> keys;
    float forward;
    float side;
  };
  const Case cases[] = {
      {{"w"}, 1.0f, 0.0f},        {{"s"}, -1.0f, 0.0f}, {{"w", "s"}, 0.0f, 0.0f},
      {{"d"}, 0.0f, 1.0f},        {{"a"}, 0.0f, -1.0f}, {{"w", "d"}, 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    InputState state = testing::sample_state();
    for (const std::string_view key : c.keys) key_event(state, key, true);
    const InputFrame frame = update_gamepad(state, kFrame);
    EXPECT_EQ(frame.forward, c.forward);
    EXPECT_EQ(frame.side, c.side);
  }
}

// A tap that begins and ends between two samples must still reach the game, so the first sample
// reports the bit although the key is already up. The release edge then comes one sample later,
// which keeps press and release in separate frames.
TEST(InputSample, APressBetweenSamplesSetsItsBitOnceAndMovesForItsShare) {
  InputState state = testing::sample_state();
  key_event(state, "mouse1", true);
  key_event(state, "mouse1", false);
  key_event(state, "w", true);
  key_event(state, "w", false);
  const InputFrame first = update_gamepad(state, kFrame);
  EXPECT_EQ(first.buttons & kButtonAttack, kButtonAttack);
  EXPECT_EQ(first.pressed & kButtonAttack, kButtonAttack);
  EXPECT_EQ(first.forward, 1.0f);  // no time passed: the latch counts whole
  const InputFrame second = update_gamepad(state, kFrame);
  EXPECT_EQ(second.buttons & kButtonAttack, 0u);
  EXPECT_EQ(second.released & kButtonAttack, kButtonAttack);
  EXPECT_EQ(second.forward, 0.0f);

  // With time passing, a key held for a quarter of the frame moves a quarter (truncated to 1/127 steps).
  state.fixed_time = 1.0;
  // Starts the measured frame at 1.0. The key is then down for 0.0025 of the 0.01 seconds up to
  // the next sample: a quarter of 127 steps is 31.75, cut to 31.
  update_gamepad(state, kFrame);
  key_event(state, "w", true);
  state.fixed_time = 1.0025;
  key_event(state, "w", false);
  state.fixed_time = 1.01;
  const InputFrame share = update_gamepad(state, kFrame);
  EXPECT_NEAR(share.forward, 31.0f / 127.0f, 1e-6f);
}

// The four buttons added later either move the player or have a bit of their own, so just "talk"
// joins the list. "scores" stays in it because tab is still down at the second sample.
TEST(InputSample, HeldButtonsListOnlyButtonsWithoutARole) {
  InputState state = testing::sample_state();
  key_event(state, "tab", true);
  EXPECT_THAT(update_gamepad(state, kFrame).held_buttons, ElementsAre("scores"));
  exec(state, "+talk; +forward; +attack; +stance; +speed");
  EXPECT_THAT(update_gamepad(state, kFrame).held_buttons, ElementsAre("scores", "talk"));
}

// The two motions add up to (10, 4). Yaw is 10 * 2 * 0.5 = 10, negative because moving the mouse
// right turns right; pitch is 4 * 2 * 0.25 = 2. A look scale of 0.25 makes these -2.5 and 0.5,
// while the unscaled pair keeps the full values.
TEST(InputSample, MouseLookFollowsSensitivityAxesAndTheLookScale) {
  struct Case {
    float look_scale;
    float yaw;
    float pitch;
    float yaw_unscaled;
    float pitch_unscaled;
  };
  const Case cases[] = {
      {1.0f, -10.0f, 2.0f, -10.0f, 2.0f},
      {0.25f, -2.5f, 0.5f, -10.0f, 2.0f},
      {0.5f, -5.0f, 1.0f, -10.0f, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.look_scale);
    InputState state = testing::sample_state();
    exec(state, "set sensitivity 2; set m_yaw 0.5; set m_pitch 0.25");
    state.look_scale = c.look_scale;
    move_mouse(state, 6.0, 1.0);
    move_mouse(state, 4.0, 3.0);
    const InputFrame frame = update_gamepad(state, kFrame);
    EXPECT_EQ(frame.yaw, c.yaw);
    EXPECT_EQ(frame.pitch, c.pitch);
    // No key or stick turns the view here, so the mouse part is the whole yaw.
    EXPECT_EQ(frame.mouse_yaw, c.yaw);
    EXPECT_EQ(frame.yaw_unscaled, c.yaw_unscaled);
    EXPECT_EQ(frame.pitch_unscaled, c.pitch_unscaled);
  }
}

// One state runs through all the steps, so each builds on the settings and motion before it. The
// filter step needs the (0, 4) of the sample just before it; another sample placed between them
// would change its result.
TEST(InputSample, MouseOptionsInvertFilterAndMoveInsteadOfLooking) {
  InputState state = testing::sample_state();
  exec(state, "set sensitivity 1; set m_yaw 1; set m_pitch 1; set m_forward 1; set m_side 1");
  exec(state, "set input_invertpitch 1");
  move_mouse(state, 0.0, 4.0);
  EXPECT_EQ(update_gamepad(state, kFrame).pitch, -4.0f);

  exec(state, "set input_invertpitch 0; set m_filter 1");
  // The filter averages this motion with the last one: (8 + 0) / 2 = 4, half the turn that the raw
  // motion would give.
  move_mouse(state, 8.0, 0.0);
  EXPECT_EQ(update_gamepad(state, kFrame).yaw, -4.0f);  // averaged with the last frame's (0, 4)
  exec(state, "set m_filter 0");

  // Without free look mouse y moves the player (mouse down walks back), unless mlook is held.
  exec(state, "set cl_freelook 0");
  // At sensitivity 1 and m_forward 1, 127 counts make one whole move, so the result is exactly -1.
  move_mouse(state, 0.0, 127.0);
  InputFrame frame = update_gamepad(state, kFrame);
  EXPECT_EQ(frame.pitch, 0.0f);
  EXPECT_EQ(frame.forward, -1.0f);
  exec(state, "+mlook");
  move_mouse(state, 0.0, 3.0);
  frame = update_gamepad(state, kFrame);
  EXPECT_EQ(frame.pitch, 3.0f);
  EXPECT_EQ(frame.forward, 0.0f);
  exec(state, "-mlook");

  // While strafing the mouse moves sideways and turns nothing.
  exec(state, "+strafe");
  move_mouse(state, 127.0, 0.0);
  frame = update_gamepad(state, kFrame);
  EXPECT_EQ(frame.yaw, 0.0f);
  EXPECT_EQ(frame.side, 1.0f);
}

// Motion that arrives while look is blocked must be used up by the blocked sample. If it were
// kept, the view would jump as soon as the player came back to the window.
TEST(InputSample, BlockedMouseLookIsDroppedAndNeverReplayed) {
  struct Case {
    std::string_view name;
    void (*block)(InputState&);
    void (*unblock)(InputState&);
  };
  const Case cases[] = {
      {"pointer free", [](InputState& s) { set_pointer_lock(s, false); }, [](InputState& s) { set_pointer_lock(s, true); }},
      {"unfocused", [](InputState& s) { s.focused = false; }, [](InputState& s) { s.focused = true; }},
      {"in_mouse 0", [](InputState& s) { exec(s, "set in_mouse 0"); }, [](InputState& s) { exec(s, "set in_mouse 1"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputState state = testing::sample_state();
    c.block(state);
    move_mouse(state, 10.0, 4.0);
    // This sample has to run while look is still blocked, since it is the one that discards the
    // motion.
    const InputFrame blocked = update_gamepad(state, kFrame);
    EXPECT_EQ(blocked.yaw, 0.0f);
    EXPECT_EQ(blocked.pitch, 0.0f);
    c.unblock(state);
    const InputFrame after = update_gamepad(state, kFrame);
    EXPECT_EQ(after.yaw, 0.0f);
    EXPECT_EQ(after.pitch, 0.0f);
  }
}

// Two seconds pass between the first and third samples, yet one line comes out. Its sum is 10 -
// 2.5 + 0 = 7.5 across and 4 down, over three frames.
TEST(InputSample, DebugStatisticsLineOncePerSecond) {
  InputState state = testing::sample_state();
  start_statistics(state);
  const auto events = logging::capture_events([&] {
    set_pointer_lock(state, false);
    move_mouse(state, 10.0, 4.0);
    update_gamepad(state, kFrame);
    state.fixed_time = 0.5;
    move_mouse(state, -2.5, 0.0);
    move_mouse(state, 0.0, 0.0);
    update_gamepad(state, kFrame);
    // Locked again before the sample that writes the line, so the line shows the current
    // pointer_lock=true beside the two earlier frames whose look was dropped.
    set_pointer_lock(state, true);
    state.fixed_time = 2.0;
    update_gamepad(state, kFrame);
    // The window began again at 2.0: no line before 3.0.
    state.fixed_time = 2.9;
    update_gamepad(state, kFrame);
  });
  std::vector<std::string> lines;
  for (const auto& event : events) {
    // The capture also holds other events, such as the pointer lock ones counted below, so the
    // list is narrowed to the statistics line.
    if (event.level == logging::Level::Debug && event.target == "orvik::input") lines.push_back(event.message);
  }
  EXPECT_THAT(lines, ElementsAre("input: src=sdl2 gc/s=0 sdl2/s=2 used/s=2 sum=(+7.5,+4.0) "
                                 "look=dropped(pointer free) in 2 frames focused=true pointer_lock=true frames=3 "
                                 "mice=0 n/a"));
  const auto locks = std::ranges::count_if(events, [](const auto& e) { return e.message == "input: pointer lock"; });
  EXPECT_EQ(locks, 2);
}

// Without focus or with in_gamepad 0, pad_a does not act on its bind but is still recorded in
// held_pad_keys. The right stick turns the view in all three cases: full right is -140 a second,
// or -1.4 in this frame.
TEST(InputSample, PadButtonsNeedFocusAndThePadSwitchButSticksAlwaysTurn) {
  struct Case {
    bool focused;
    std::string_view in_gamepad;
    bool buttons;
  };
  const Case cases[] = {{true, "1", true}, {false, "1", false}, {true, "0", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.focused << " " << c.in_gamepad);
    // Declared before the state, which is given its address, so that the pads outlive it.
    testing::ScriptedPads pads;
    InputState state = testing::sample_state(&pads);
    state.focused = c.focused;
    exec(state, "set in_gamepad " + std::string(c.in_gamepad));
    pads.button(PadButton::South, true);  // pad_a: +gostand
    pads.button(PadButton::C, true);      // not bound
    pads.axis(PadAxis::RightX, 1.0f);
    pads.axis(PadAxis::LeftTrigger, 1.0f);  // triggers come as buttons; the axis is ignored
    const InputFrame frame = update_gamepad(state, kFrame);
    EXPECT_EQ((frame.buttons & kButtonGoStand) != 0, c.buttons);
    EXPECT_FLOAT_EQ(frame.yaw, -1.4f);
    EXPECT_THAT(state.held_pad_keys, ElementsAre("pad_a"));
  }
}

// The left arrow and the mouse would both turn the view, so a yaw of exactly 0 shows that each is
// dropped.
TEST(InputSample, AFrozenLookTurnsOnlyByTheRightStick) {
  testing::ScriptedPads pads;
  InputState state = testing::sample_state(&pads);
  state.look_frozen = true;
  key_event(state, "leftarrow", true);  // +left
  key_event(state, "w", true);
  move_mouse(state, 50.0, 50.0);
  pads.axis(PadAxis::RightY, -1.0f);
  const InputFrame frame = update_gamepad(state, kFrame);
  EXPECT_EQ(frame.yaw, 0.0f);
  EXPECT_FLOAT_EQ(frame.pitch, 1.0f);  // 100 a second, stick pulled back looks down
  EXPECT_EQ(frame.forward, 1.0f);      // key moves stay
}

TEST(InputSample, SticksHaveADeadZoneAndReachFullTilt) {
  struct Case {
    std::string_view dead_zone;
    float x;
    float y;
    float side;
    float forward;
  };
  const Case cases[] = {
      {"0.2", 0.1f, 0.1f, 0.0f, 0.0f},  {"0.2", 0.2f, 0.0f, 0.0f, 0.0f}, {"0.2", 1.0f, 0.0f, 1.0f, 0.0f},
      {"0.2", 0.0f, -1.0f, 0.0f, -1.0f}, {"0.5", 0.0f, 1.0f, 0.0f, 1.0f}, {"5", 0.0f, 1.0f, 0.0f, 1.0f},
      {"0.5", 0.75f, 0.0f, 0.5f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.dead_zone << " " << c.x << "," << c.y);
    testing::ScriptedPads pads;
    InputState state = testing::sample_state(&pads);
    exec(state, "set in_gamepad_deadzone " + std::string(c.dead_zone));
    pads.axis(PadAxis::LeftX, c.x);
    pads.axis(PadAxis::LeftY, c.y);
    const InputFrame frame = update_gamepad(state, kFrame);
    EXPECT_FLOAT_EQ(frame.side, c.side);
    EXPECT_FLOAT_EQ(frame.forward, c.forward);
  }
}

// A pad that has gone sends no more releases or axis changes, so the disconnect has to stand in
// for them. Otherwise the attack would go on and the player would keep walking.
TEST(InputSample, ARemovedPadReleasesItsKeysAndCentresItsSticks) {
  testing::ScriptedPads pads;
  InputState state = testing::sample_state(&pads);
  pads.button(PadButton::RightTrigger, true);  // pad_rt: +attack
  pads.button(PadButton::DpadUp, true);        // +activate
  pads.axis(PadAxis::LeftY, 1.0f);
  InputFrame frame = update_gamepad(state, kFrame);
  EXPECT_EQ(frame.buttons & (kButtonAttack | kButtonActivate), kButtonAttack | kButtonActivate);
  EXPECT_EQ(frame.forward, 1.0f);
  // No button release is scripted: the released edges below come from the disconnect alone.
  pads.disconnect();
  frame = update_gamepad(state, kFrame);
  EXPECT_EQ(frame.buttons & (kButtonAttack | kButtonActivate), 0u);
  EXPECT_EQ(frame.released & (kButtonAttack | kButtonActivate), kButtonAttack | kButtonActivate);
  EXPECT_EQ(frame.forward, 0.0f);
  EXPECT_THAT(state.held_pad_keys, IsEmpty());
  EXPECT_FALSE(state.held_keys.contains("pad_rt"));
}

// Bits in neither mask are left unchecked. Walking back takes away sprint but keeps the held
// breath, prone wins over crouch when both are asked for, and goprone sets its stance without the
// temporary bit that the held `+prone` and `+movedown` bring.
TEST(InputSample, SprintStanceAndUp) {
  struct Case {
    std::string_view commands;
    std::uint32_t set;
    std::uint32_t clear;
    float up;
  };
  const Case cases[] = {
      {"+breath_sprint", kButtonSprint | kButtonHoldBreath, 0, 0.0f},
      {"+breath_sprint; +back", kButtonHoldBreath, kButtonSprint, 0.0f},
      {"+prone; +movedown", kButtonProne | kButtonTempStance, kButtonCrouch, -1.0f},
      {"+movedown", kButtonCrouch | kButtonTempStance, kButtonProne, -1.0f},
      {"goprone", kButtonProne, kButtonTempStance, 0.0f},
      {"gocrouch; +prone", kButtonProne | kButtonTempStance, kButtonCrouch, 0.0f},
      {"+gostand", kButtonGoStand, 0, 1.0f},
      {"+speed", kButtonAds, 0, 0.0f},
      {"toggleads", kButtonAds, 0, 0.0f},
      {"toggleads; toggleads", 0, kButtonAds, 0.0f},
      {"+speed_throw", kButtonAds | kButtonThrow, 0, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands);
    InputState state = testing::sample_state();
    exec(state, c.commands);
    const InputFrame frame = update_gamepad(state, kFrame);
    EXPECT_EQ(frame.buttons & c.set, c.set);
    EXPECT_EQ(frame.buttons & c.clear, 0u);
    EXPECT_EQ(frame.up, c.up);
  }
}

// The stance key crouches until it has been down for 0.3 seconds, then goes prone. Letting go
// after that does not bring the player back up.
TEST(InputSample, AStanceKeyHeldLongEnoughGoesProne) {
  InputState state = testing::sample_state();
  exec(state, "bind c +stance");
  key_event(state, "c", true);
  state.fixed_time = 0.299;
  EXPECT_EQ(update_gamepad(state, kFrame).buttons & (kButtonProne | kButtonCrouch), kButtonCrouch);
  state.fixed_time = 0.3;
  EXPECT_EQ(update_gamepad(state, kFrame).buttons & (kButtonProne | kButtonCrouch), kButtonProne);
  key_event(state, "c", false);
  EXPECT_EQ(update_gamepad(state, kFrame).buttons & (kButtonProne | kButtonCrouch), kButtonProne);
}

// The arrow keys stay down throughout, so each sample shows what the added button does to the same
// turn. `+speed` makes it half as fast again, 1.4 to 2.1, and `+strafe` changes it into a whole
// step left.
TEST(InputSample, KeysTurnAndStrafeTurnsSideways) {
  InputState state = testing::sample_state();
  key_event(state, "leftarrow", true);
  key_event(state, "downarrow", true);
  InputFrame frame = update_gamepad(state, kFrame);
  EXPECT_FLOAT_EQ(frame.yaw, 1.4f);    // 140 a second
  EXPECT_FLOAT_EQ(frame.pitch, 1.4f);
  exec(state, "+speed");
  EXPECT_FLOAT_EQ(update_gamepad(state, kFrame).yaw, 2.1f);
  exec(state, "-speed; +strafe");
  frame = update_gamepad(state, kFrame);
  EXPECT_EQ(frame.yaw, 0.0f);
  EXPECT_EQ(frame.side, -1.0f);
  // Sprinting keeps the turn keys from strafing.
  exec(state, "+sprint");
  EXPECT_EQ(update_gamepad(state, kFrame).side, 0.0f);
}

// A wheel step sends no release of its own, so the sample lets the key go after counting it. The
// attack therefore lasts one frame, and the queue is emptied so that "say down" is not sent twice.
TEST(InputSample, CommandsAndTapReleasesAreTakenWithTheSample) {
  InputState state = testing::sample_state();
  exec(state, "bind mwheeldown \"+attack; say down\"");
  handle_event(state, WheelEvent{-1.0f});
  const InputFrame frame = update_gamepad(state, kFrame);
  EXPECT_THAT(frame.commands, ElementsAre("say down"));
  EXPECT_EQ(frame.buttons & kButtonAttack, kButtonAttack);
  EXPECT_FALSE(state.held_keys.contains("mwheeldown"));
  EXPECT_THAT(state.forward_queue, IsEmpty());
  EXPECT_EQ(update_gamepad(state, kFrame).buttons & kButtonAttack, 0u);
}

}  // namespace
}  // namespace input

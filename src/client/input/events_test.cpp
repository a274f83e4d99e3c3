/*
 * Feeds input events into a state whose command path is a recorder, then checks what came out.
 * Keys, buttons and wheel steps are judged by the ordered list of names that reached the recorder,
 * while motion, sticks, focus and key capture are judged by fields of the state itself. The last
 * test leaves events aside and checks a new state, its pitch limits and the command-line words
 * that run again as sets.
 */
#include "client/input/events.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "client/input/testing/recording_path.h"
#include "logging/capture.h"
#include "logging/channels.h"

namespace input {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::RecordedKey;

// The state keeps a pointer to the recorder beside it, so a copied or moved Recorded would still
// point at the old one. With `path` declared first it is destroyed last, and the pointer stays
// good for the state's whole life.
struct Recorded {
  testing::RecordingPath path;
  InputState state;
  Recorded() { state.commands = &path; }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const RecordedKey& key : path.keys) out.push_back(key.key + (key.pressed ? " down" : " up"));
    return out;
  }
};

TEST(InputEvents, KeysAndButtonsByBindName) {
  Recorded r;
  // The same numpad key gives two names: a reported Home makes it `kp_home`, while the typed "7"
  // is no named key, so the position decides and gives `kp_7`.
  handle_event(r.state, KeyEvent{std::nullopt, NamedKey::Home, true, false, PhysicalKey::Numpad7});
  handle_event(r.state, KeyEvent{"7", std::string("7"), true, false, PhysicalKey::Numpad7});
  handle_event(r.state, KeyEvent{std::nullopt, UnidentifiedKey{}, true, false, PhysicalKey::ShiftRight});
  handle_event(r.state, KeyEvent{std::nullopt, UnidentifiedKey{}, false, false, PhysicalKey::MetaRight});
  // Of the nine events only five leave a name: the repeat, the ContextMenu key without a bind
  // name, the text and the cursor position run nothing.
  handle_event(r.state, KeyEvent{"w", std::string("w"), true, true, PhysicalKey::KeyW});  // a repeat
  handle_event(r.state, KeyEvent{std::nullopt, UnidentifiedKey{}, true, false, PhysicalKey::ContextMenu});
  handle_event(r.state, MouseButtonEvent{3, false});
  handle_event(r.state, TextEvent{"x"});
  handle_event(r.state, CursorPositionEvent{1.0f, 2.0f});
  EXPECT_THAT(r.names(), ElementsAre("kp_home down", "kp_7 down", "shift down", "rsuper up", "mouse4 up"));
}

TEST(InputEvents, WheelStepsAreTapsReleasedByTheSample) {
  Recorded r;
  handle_event(r.state, WheelEvent{1.0f});
  handle_event(r.state, WheelEvent{0.0f});
  handle_event(r.state, WheelEvent{-0.5f});
  handle_event(r.state, WheelEvent{std::numeric_limits<float>::quiet_NaN()});
  // A tap starts with the release, so the second downward tap first lets go of the key that the
  // one before it left down.
  EXPECT_THAT(r.names(), ElementsAre("mwheelup up", "mwheelup down", "mwheeldown up", "mwheeldown down",
                                     "mwheeldown up", "mwheeldown down"));
  // One entry per tap, duplicates kept; update_gamepad turns them into releases at the end of its
  // sample.
  EXPECT_THAT(r.state.tap_releases, ElementsAre("mwheelup", "mwheeldown", "mwheeldown"));
}

TEST(InputEvents, MotionSticksAndFocus) {
  Recorded r;
  handle_event(r.state, MouseMotionEvent{1.5, -2.0});
  handle_event(r.state, MouseMotionEvent{0.5, 1.0});
  // Motion adds up until a sample takes it: 1.5 + 0.5 = 2.0 and -2.0 + 1.0 = -1.0, values that
  // floating point holds exactly.
  EXPECT_EQ(r.state.motion_dx, 2.0);
  EXPECT_EQ(r.state.motion_dy, -1.0);
  EXPECT_EQ(r.state.motion_events, 2u);

  handle_event(r.state, PadStickEvent{"left", 0.5f, -1.0f});
  handle_event(r.state, PadStickEvent{"right", -0.25f, 0.0f});
  // Stick values are stored as they came; the dead zone is applied later, in update_gamepad.
  EXPECT_THAT(r.state.left_stick, ElementsAre(0.5f, -1.0f));
  EXPECT_THAT(r.state.right_stick, ElementsAre(-0.25f, 0.0f));
  const auto events = logging::capture_events([&] { handle_event(r.state, PadStickEvent{"middle", 1.0f, 1.0f}); });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "control: no such stick");
  EXPECT_EQ(events[0].field("stick"), "middle");

  // Planted directly, so that the empty map below can only come from the lost focus.
  r.state.held_keys["w"] = {"forward"};
  handle_event(r.state, FocusEvent{false});
  EXPECT_FALSE(r.state.focused);
  EXPECT_THAT(r.state.held_keys, IsEmpty());
}

TEST(InputEvents, KeyCaptureTakesTheFirstPadPress) {
  Recorded r;
  r.state.key_capture = true;
  handle_event(r.state, PadButtonEvent{"pad_a", true});
  handle_event(r.state, PadButtonEvent{"pad_b", true});
  handle_event(r.state, PadButtonEvent{"pad_start", true});
  handle_event(r.state, PadButtonEvent{"pad_a", false});
  EXPECT_EQ(r.state.captured_pad_key, "pad_a");
  // `pad_b` is pressed after the capture is taken and still runs nothing, while `pad_start` and
  // the release of `pad_a` pass through.
  EXPECT_THAT(r.names(), ElementsAre("pad_start down", "pad_a up"));
  r.state.key_capture = false;
  handle_event(r.state, PadButtonEvent{"pad_b", true});
  EXPECT_EQ(r.names().back(), "pad_b down");
}

TEST(InputEvents, NewStateAndCommandLineSets) {
  InputState state = new_state();
  EXPECT_EQ(state.print_channels, logging::show_all_channels());
  EXPECT_EQ(input_clock(state), 0.0);
  EXPECT_TRUE(state.focused);
  EXPECT_EQ(bind_for_mouse1(state), std::nullopt);
  state.binds["mouse1"] = "+attack";
  EXPECT_EQ(bind_for_mouse1(state), "+attack");
  cvar::set(state.dvars, "cl_pitchmin", "-85", false);
  cvar::set(state.dvars, "cl_pitchmax", "85", false);
  EXPECT_EQ(pitch_limits(state), std::make_pair(-85.0f, 85.0f));

  testing::RecordingPath path;
  state.commands = &path;
  const std::vector<std::string> words = {"set name one", "+connect host", "seta x", "seta cg_fov 70"};
  apply_set_words(state, words);
  // "+connect host" is no set and "seta x" has no value, so two of the four words run, in their
  // given order.
  ASSERT_EQ(path.texts.size(), 2u);
  EXPECT_EQ(path.texts[0], (testing::RecordedText{"set name one", std::nullopt, false}));
  EXPECT_EQ(path.texts[1].text, "seta cg_fov 70");
}

}  // namespace
}  // namespace input

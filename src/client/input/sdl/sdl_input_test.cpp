// The SDL adapter on SDL's dummy video driver: events built by hand go through SDL's own queue, the way
// the window loop and the pads meet them.
#include "client/input/sdl/sdl_input.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "client/input/pad.h"
#include "client/input/sdl/testing/sdl_events.h"
#include "client/input/testing/scripted_pads.h"
#include "logging/capture.h"

namespace input::sdl {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace sdl_testing = input::sdl::testing;

// The window loop's side: everything SDL holds, translated; controller events left for the pads.
std::vector<InputEvent> poll_window(SdlPads* pads = nullptr) {
  // SDL_PollEvent removes what it returns. Without `pads`, a controller event is therefore lost:
  // translate_event makes nothing of it and next_event no longer finds it. Tests that want the
  // pads to read SDL's queue must not poll in between.
  std::vector<InputEvent> events;
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    if (pads != nullptr && pads->take(event)) continue;
    translate_event(event, events);
  }
  return events;
}

class SdlInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no test works on a driver that did
    // not start.
    if (!sdl_.started()) GTEST_SKIP() << "SDL's dummy video driver did not start: " << SDL_GetError();
    // Starting SDL can queue events of its own, and the tests below count exactly what they
    // pushed.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  // SDL_PushEvent returns 1 for a queued event, 0 for a filtered one and a negative number on
  // error, so just 1 will do. The assertion leaves this helper, not the calling test.
  void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

  sdl_testing::DummySdl sdl_;
};

TEST_F(SdlInputTest, KeysAreNamedByPositionWithNumLockFromTheModifiers) {
  struct Case {
    SDL_Scancode scancode;
    std::uint16_t mod;
    std::optional<std::string_view> name;
  };
  // No name means the event must vanish altogether. Numpad 7 changes its name with NumLock, while
  // numpad 5 and the period keep one name in either state. W stays "w" under Shift because the
  // name follows the position.
  const Case cases[] = {
      {SDL_SCANCODE_LSHIFT, KMOD_NONE, "shift"},    {SDL_SCANCODE_RSHIFT, KMOD_NONE, "shift"},
      {SDL_SCANCODE_LGUI, KMOD_NONE, "super"},      {SDL_SCANCODE_RGUI, KMOD_NONE, "rsuper"},
      {SDL_SCANCODE_KP_7, KMOD_NONE, "kp_home"},    {SDL_SCANCODE_KP_7, KMOD_NUM, "kp_7"},
      {SDL_SCANCODE_KP_PERIOD, KMOD_NONE, "kp_del"}, {SDL_SCANCODE_KP_PERIOD, KMOD_NUM, "kp_del"},
      {SDL_SCANCODE_KP_5, KMOD_NONE, "kp_5"},       {SDL_SCANCODE_KP_ENTER, KMOD_NONE, "kp_enter"},
      {SDL_SCANCODE_F24, KMOD_NONE, "f24"},         {SDL_SCANCODE_W, KMOD_SHIFT, "w"},
      {SDL_SCANCODE_SEMICOLON, KMOD_NONE, "semicolon"},
      {SDL_SCANCODE_APPLICATION, KMOD_NONE, std::nullopt},  // the context-menu key
      {SDL_SCANCODE_PRINTSCREEN, KMOD_NONE, std::nullopt},
      {SDL_SCANCODE_NONUSBACKSLASH, KMOD_NONE, std::nullopt},
      {SDL_SCANCODE_AUDIOPLAY, KMOD_NONE, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(SDL_GetScancodeName(c.scancode));
    push(sdl_testing::key(c.scancode, true, c.mod));
    const std::vector<InputEvent> events = poll_window();
    if (!c.name) {
      EXPECT_THAT(events, IsEmpty());
      continue;
    }
    ASSERT_EQ(events.size(), 1u);
    const auto& key = std::get<KeyEvent>(events[0]);
    EXPECT_TRUE(key.pressed);
    // The bind name needs both halves: numpad 7 with the logical key Home is "kp_home", and
    // without a named key it is "kp_7".
    const auto* named = std::get_if<NamedKey>(&key.logical);
    EXPECT_EQ(key_bind_name(key.physical, named ? std::optional(*named) : std::nullopt), c.name);
  }
}

TEST_F(SdlInputTest, KeyEventsRunBindsAndRepeatsAreMarked) {
  InputState state = input::testing::sample_state();
  SDL_Event down = sdl_testing::key(SDL_SCANCODE_RSHIFT, true);
  // The repeat flag is set by hand on the right Shift, which becomes events[1].
  down.key.repeat = 1;
  push(sdl_testing::key(SDL_SCANCODE_LSHIFT, true));
  push(down);
  push(sdl_testing::key(SDL_SCANCODE_LSHIFT, false));
  const std::vector<InputEvent> events = poll_window();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_TRUE(std::get<KeyEvent>(events[1]).repeat);
  // The right Shift's press is not handed on: both Shift keys share the name "shift", and this
  // test follows one press and its release.
  handle_event(state, events[0]);
  EXPECT_TRUE(state.held_keys.contains("shift"));
  // The key's bind shows up in the next sample's buttons, so the event has passed through name,
  // bind and action.
  EXPECT_EQ(update_gamepad(state, 0.01f).buttons & kButtonSprint, kButtonSprint);
  handle_event(state, events[2]);
  EXPECT_FALSE(state.held_keys.contains("shift"));
}

TEST_F(SdlInputTest, LogicalKeysForTheConsole) {
  struct Case {
    SDL_Scancode scancode;
    SDL_Keycode sym;
    std::uint16_t mod;
    LogicalKey logical;
  };
  const Case cases[] = {
      {SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE, NamedKey::Enter},
      {SDL_SCANCODE_SPACE, SDLK_SPACE, KMOD_NONE, NamedKey::Space},
      {SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NONE, NamedKey::ArrowUp},
      {SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM, UnidentifiedKey{}},
      {SDL_SCANCODE_Q, SDLK_a, KMOD_NONE, std::string("a")},  // a French layout
      {SDL_SCANCODE_2, static_cast<SDL_Keycode>(0xE9), KMOD_NONE, std::string("\u00e9")},
      {SDL_SCANCODE_F1, SDLK_F1, KMOD_NONE, UnidentifiedKey{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(SDL_GetScancodeName(c.scancode));
    // Calls logical_key directly, without SDL's queue. Passing the keycode apart from the scancode
    // stands in for a layout: the Q position with keycode `a` must give "a". Numpad 8 has the same
    // keycode in both its rows, so the modifier alone decides between ArrowUp and no known key.
    EXPECT_EQ(logical_key(sdl_testing::key(c.scancode, true, c.mod, c.sym).key.keysym), c.logical);
  }
}

TEST_F(SdlInputTest, MouseTextWheelAndFocus) {
  // SDL's order is left, middle, right; pushing right before middle lets the names below come out
  // as mouse1, mouse2, mouse3. Button 7 stands for those beyond the five named ones.
  for (const int button : {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE, SDL_BUTTON_X1, SDL_BUTTON_X2, 7}) {
    push(sdl_testing::mouse_button(static_cast<std::uint8_t>(button), true));
  }
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.x = 320;
  motion.motion.y = 200;
  motion.motion.xrel = 5;
  motion.motion.yrel = -3;
  push(motion);
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = 1;
  wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  push(wheel);
  wheel.wheel.y = 0;
  wheel.wheel.x = 1;
  push(wheel);  // sideways only: nothing
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  // SDL's text field is a fixed array; snprintf keeps within it and ends it with a zero. The three
  // characters take five bytes of UTF-8.
  std::snprintf(text.text.text, sizeof text.text.text, "%s", "\u00e9t\u00e9");
  push(text);
  SDL_Event focus{};
  focus.type = SDL_WINDOWEVENT;
  focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  push(focus);

  const std::vector<InputEvent> events = poll_window();
  // Six buttons, two events for the one motion, and one each for the vertical wheel, the text and
  // the focus make 11. The sideways wheel adds none.
  ASSERT_EQ(events.size(), 11u);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < 6; ++i) names.push_back(mouse_button_name(std::get<MouseButtonEvent>(events[i]).button));
  EXPECT_THAT(names, ElementsAre("mouse1", "mouse2", "mouse3", "mouse4", "mouse5", "mouse13"));
  // SDL's X2 is 5 and comes out as 4, the last of the renumbered buttons.
  EXPECT_EQ(std::get<MouseButtonEvent>(events[4]).button, 4u);
  EXPECT_EQ(std::get<CursorPositionEvent>(events[6]).x, 320.0f);
  EXPECT_EQ(std::get<MouseMotionEvent>(events[7]).dx, 5.0);
  EXPECT_EQ(std::get<MouseMotionEvent>(events[7]).dy, -3.0);
  // The wheel turned by 1 but was marked as flipped, so the sign changes.
  EXPECT_EQ(std::get<WheelEvent>(events[8]).y, -1.0f);
  EXPECT_EQ(std::get<TextEvent>(events[9]).text, "\u00e9t\u00e9");
  EXPECT_FALSE(std::get<FocusEvent>(events[10]).focused);
}

TEST_F(SdlInputTest, TriggersBecomeButtonsWithAGapBetweenPressAndRelease) {
  // Built without ownership, so destroying these pads does not quit the controller subsystem.
  SdlPads pads;
  InputState state = input::testing::sample_state(&pads);
  // Pushes one trigger reading and takes one sample. Nothing polls the window here, so the reading
  // reaches the pads through next_event, straight from SDL's queue.
  const auto attack_after = [&](float pull) {
    push(sdl_testing::pad_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, pull));
    return (update_gamepad(state, 0.01f).buttons & kButtonAttack) != 0;  // pad_rt: +attack
  };
  EXPECT_FALSE(attack_after(0.4f));
  EXPECT_TRUE(attack_after(0.6f));
  // The same pull of 0.4 that did nothing at first now keeps the button down: it is under the
  // press point of 0.5 but still over the release point of 0.3. At 0.2 the button lets go.
  EXPECT_TRUE(attack_after(0.4f));
  EXPECT_FALSE(attack_after(0.2f));

  push(sdl_testing::pad_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0.6f));
  // Pushing alone changes nothing; held_pad_keys follows when update_gamepad drains the pads.
  EXPECT_THAT(state.held_pad_keys, IsEmpty());
  update_gamepad(state, 0.01f);
  EXPECT_THAT(state.held_pad_keys, ElementsAre("pad_lt"));
  push(sdl_testing::pad_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0.2f));
  update_gamepad(state, 0.01f);
  EXPECT_THAT(state.held_pad_keys, IsEmpty());
}

TEST_F(SdlInputTest, PadsAreMergedAndARemovedPadReleasesWhatItHeld) {
  SdlPads pads;
  InputState state = input::testing::sample_state(&pads);
  // The last argument is the pad's instance id. Neither pad was ever opened, which is fine for
  // buttons and axes: converting them does not look into the map of controllers.
  push(sdl_testing::pad_button(SDL_CONTROLLER_BUTTON_A, true, 1));          // pad_a: +gostand
  push(sdl_testing::pad_button(SDL_CONTROLLER_BUTTON_DPAD_UP, true, 2));    // +activate
  push(sdl_testing::pad_button(SDL_CONTROLLER_BUTTON_GUIDE, true, 2));      // not bound
  push(sdl_testing::pad_axis(SDL_CONTROLLER_AXIS_LEFTY, -1.0f, 1));         // pushed forward
  push(sdl_testing::pad_axis(SDL_CONTROLLER_AXIS_RIGHTX, 1.0f, 2));
  // The window loop takes everything; the controller events reach the pads through take().
  EXPECT_THAT(poll_window(&pads), IsEmpty());
  InputFrame frame = update_gamepad(state, 0.01f);
  EXPECT_EQ(frame.buttons & (kButtonGoStand | kButtonActivate), kButtonGoStand | kButtonActivate);
  // SDL's -1 on the left stick's y is a push away from the player, and the sign flip makes it
  // forward 1.
  EXPECT_FLOAT_EQ(frame.forward, 1.0f);
  // Turning right is negative yaw.
  EXPECT_FLOAT_EQ(frame.yaw, -1.4f);
  // The guide button reached the pads too, but having no bind it leaves no held key.
  EXPECT_THAT(state.held_pad_keys, ElementsAre("pad_a", "pad_dpad_up"));

  push(sdl_testing::pad_removed(2));  // left in SDL's queue: the pads take it from there
  // The removed pad has no entry to close, and PadDisconnected is queued all the same. That event
  // names no pad, so pad 1's button and stick are let go along with those of pad 2.
  frame = update_gamepad(state, 0.01f);
  EXPECT_EQ(frame.buttons & (kButtonGoStand | kButtonActivate), 0u);
  EXPECT_EQ(frame.forward, 0.0f);
  EXPECT_EQ(frame.yaw, 0.0f);
  EXPECT_THAT(state.held_pad_keys, IsEmpty());
}

TEST_F(SdlInputTest, PadsStartOrSayWhyNot) {
  // Whether controllers can start depends on the machine, so both outcomes pass. What is fixed is
  // the pairing: pads come with no log event, and null comes with exactly one warning.
  const auto [pads, events] = logging::capture_events([] { return start_pads(); });
  if (pads) {
    EXPECT_THAT(events, IsEmpty());
  } else {
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].target, "orvik::input::pad");
    EXPECT_TRUE(events[0].message.starts_with("gamepad support unavailable: ")) << events[0].message;
  }
}

}  // namespace
}  // namespace input::sdl

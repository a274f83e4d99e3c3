/*
 * Checks the events that press_named queues for a name and an action. The tests cover the three
 * kinds of target and the refusals, the latter by exact error text and an empty list. Successful
 * presses go through the press() helper, which starts from an empty list, so event counts and
 * indexes belong to that one press.
 */
#include "client/control/press.h"

#include <gtest/gtest.h>

namespace host {
namespace {

using input::InputEvent;
using input::KeyEvent;
using input::NamedKey;
using input::PhysicalKey;

// Use it only for presses that should succeed: a refusal fails the test here and returns an empty
// list.
std::vector<InputEvent> press(std::string_view name, std::string_view action) {
  std::vector<InputEvent> events;
  EXPECT_TRUE(press_named(events, name, action).has_value()) << name;
  return events;
}

TEST(PressNamed, KeysCarryTheirTextLogicalKeyAndPhysicalKey) {
  struct Case {
    std::string_view name;
    PhysicalKey physical;
    std::optional<std::string> text;
    input::LogicalKey logical;
  };
  // Several names reach one physical key with different text. "slash" carries "/" as text and
  // logical key, while the bind name "/" presses the same key with no text and is unidentified.
  // Likewise "up" has a logical arrow and "uparrow" has none.
  const Case cases[] = {
      {"a", PhysicalKey::KeyA, "a", std::string("a")},
      {"7", PhysicalKey::Digit7, "7", std::string("7")},
      {"enter", PhysicalKey::Enter, std::nullopt, NamedKey::Enter},
      {"space", PhysicalKey::Space, " ", NamedKey::Space},
      {"uparrow", PhysicalKey::ArrowUp, std::nullopt, input::UnidentifiedKey{}},
      {"up", PhysicalKey::ArrowUp, std::nullopt, NamedKey::ArrowUp},
      {"left", PhysicalKey::ArrowLeft, std::nullopt, NamedKey::ArrowLeft},  // the arrow, not the mouse button
      {"shift", PhysicalKey::ShiftLeft, std::nullopt, input::UnidentifiedKey{}},
      {"grave", PhysicalKey::Backquote, "`", std::string("`")},
      {"slash", PhysicalKey::Slash, "/", std::string("/")},
      {"/", PhysicalKey::Slash, std::nullopt, input::UnidentifiedKey{}},
      {"del", PhysicalKey::Delete, std::nullopt, NamedKey::Delete},
      {"kp_del", PhysicalKey::NumpadDecimal, std::nullopt, input::UnidentifiedKey{}},
      {"f24", PhysicalKey::F24, std::nullopt, input::UnidentifiedKey{}},
  };
  for (const Case& c : cases) {
    const auto events = press(c.name, "tap");
    ASSERT_EQ(events.size(), 2u) << c.name;
    for (std::size_t i = 0; i < 2; ++i) {
      const auto& key = std::get<KeyEvent>(events[i]);
      // A tap is a down followed by an up, so only index 0 is pressed.
      EXPECT_EQ(key.pressed, i == 0) << c.name;
      EXPECT_FALSE(key.repeat);
      EXPECT_EQ(key.physical, c.physical) << c.name;
      EXPECT_EQ(key.text, c.text) << c.name;
      EXPECT_EQ(key.logical, c.logical) << c.name;
    }
  }
}

TEST(PressNamed, MouseAndPadNamesGiveTheirEventsPerPhase) {
  // Mouse button names are accepted in capitals, unlike key names.
  auto events = press("MOUSE1", "down");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<input::MouseButtonEvent>(events[0]).button, 0);
  EXPECT_TRUE(std::get<input::MouseButtonEvent>(events[0]).pressed);

  // "release" acts as "up" and, further down, "click" acts as "tap".
  events = press("pad_a", "release");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<input::PadButtonEvent>(events[0]).name, "pad_a");
  EXPECT_FALSE(std::get<input::PadButtonEvent>(events[0]).pressed);

  events = press("mouse5", "click");
  ASSERT_EQ(events.size(), 2u);
  // Button numbers start at 0, so mouse5 is button 4.
  EXPECT_EQ(std::get<input::MouseButtonEvent>(events[1]).button, 4);
  EXPECT_FALSE(std::get<input::MouseButtonEvent>(events[1]).pressed);
}

TEST(PressNamed, RefusalsQueueNothing) {
  struct Case {
    std::string_view name, action, error;
  };
  // "pad" lacks the underscore of the prefix. "Tap" shows that action words are case-sensitive
  // too.
  const Case cases[] = {
      {"A", "tap", "no key, mouse button or pad is named A (see the `keyname` request)"},
      {"pad", "tap", "no key, mouse button or pad is named pad (see the `keyname` request)"},
      {"Enter", "tap", "no key, mouse button or pad is named Enter (see the `keyname` request)"},
      {"a", "Tap", "no such action: Tap (down, up or tap)"},
      {"mouse1", "hold", "no such action: hold (down, up or tap)"},
  };
  for (const Case& c : cases) {
    std::vector<InputEvent> events;
    const auto pressed = press_named(events, c.name, c.action);
    ASSERT_FALSE(pressed.has_value()) << c.name;
    EXPECT_EQ(pressed.error(), c.error);
    EXPECT_TRUE(events.empty()) << c.name;
  }
}

}  // namespace
}  // namespace host

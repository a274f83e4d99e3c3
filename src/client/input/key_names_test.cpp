/*
 * Checks the naming of keys and mouse buttons and the texts accepted as key names, mostly through
 * tables of cases. One test walks the name table itself and compares it with the lookup by code,
 * so that the two cannot drift apart. The numpad cases pair a position with the key the keyboard
 * reports, to show when the report decides the name and when the position does.
 */
#include "client/input/key_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace input {
namespace {

using enum PhysicalKey;

TEST(KeyNames, PhysicalKeysByPosition) {
  struct Case {
    PhysicalKey key;
    std::optional<std::string_view> name;
  };
  // Takes both ends of the letter and function key runs, since the enum numbers them by counting
  // on from the first. Digit0 follows Digit9 there, so both are listed.
  const Case cases[] = {
      {KeyA, "a"},          {KeyZ, "z"},           {Digit0, "0"},           {Digit1, "1"},
      {Digit9, "9"},        {F1, "f1"},            {F12, "f12"},            {F13, "f13"},
      {F24, "f24"},         {Backquote, "~"},      {Backslash, "\\"},       {Quote, "'"},
      {Semicolon, "semicolon"}, {ShiftLeft, "shift"}, {ShiftRight, "shift"}, {ControlRight, "ctrl"},
      {AltRight, "alt"},    {MetaLeft, "super"},   {MetaRight, "rsuper"},   {Delete, "del"},
      {PageDown, "pgdn"},   {ArrowUp, "uparrow"},  {NumLock, "kp_numlock"}, {Numpad0, "kp_0"},
      {Numpad7, "kp_7"},    {NumpadDivide, "kp_slash"}, {NumpadEqual, "kp_equals"},
      {NumpadDecimal, "kp_del"},
      // Keys that cannot be bound.
      {ContextMenu, std::nullopt}, {IntlBackslash, std::nullopt}, {IntlRo, std::nullopt},
      {IntlYen, std::nullopt},     {PrintScreen, std::nullopt},   {Help, std::nullopt},
      {Power, std::nullopt},       {NumpadComma, std::nullopt},
      {static_cast<PhysicalKey>(0), std::nullopt}, {static_cast<PhysicalKey>(116), std::nullopt},
      {static_cast<PhysicalKey>(255), std::nullopt},
  };
  for (const Case& c : cases) {
    // The code is printed as a number because a scoped enum has no stream output of its own.
    EXPECT_EQ(bind_name_for_key(c.key), c.name) << static_cast<int>(c.key);
  }
}

TEST(KeyNames, TableNamesEveryBindableKeyOnceLeftBeforeRight) {
  std::set<std::uint8_t> codes;
  for (const KeyBindName& row : key_bind_names()) {
    // `second` is false when the code was already in the set, so a key with two rows fails here
    // and prints its name.
    EXPECT_TRUE(codes.insert(static_cast<std::uint8_t>(row.key)).second) << row.name;
    EXPECT_EQ(bind_name_for_key(row.key), row.name);
  }
  // 26 letters, 10 digits, 24 function keys, 11 punctuation keys, 8 modifiers, 8 others,
  // 6 navigation, 4 arrows, NumLock and 17 keypad keys.
  EXPECT_EQ(codes.size(), 115u);
  // A search by name finds the left key of a pair first.
  for (const std::string_view shared : {"shift", "ctrl", "alt"}) {
    for (const KeyBindName& row : key_bind_names()) {
      // Only the first row with the shared name counts, as for a caller that searches from the
      // front; the break leaves the right key's row unread.
      if (row.name != shared) continue;
      EXPECT_TRUE(row.key == ShiftLeft || row.key == ControlLeft || row.key == AltLeft) << shared;
      break;
    }
  }
}

// An empty `logical` stands for a press that reported no named key, as when the numpad types
// digits.
TEST(KeyNames, NumpadNavigatesOnlyWhenTheKeyboardSaysSo) {
  struct Case {
    PhysicalKey key;
    std::optional<NamedKey> logical;
    std::optional<std::string_view> name;
  };
  const Case cases[] = {
      // NumLock off: the navigation key the keyboard reports names the press.
      {Numpad7, NamedKey::Home, "kp_home"},
      {Numpad0, NamedKey::Insert, "kp_ins"},
      {Numpad2, NamedKey::ArrowDown, "kp_downarrow"},
      {Numpad5, NamedKey::Clear, "kp_5"},
      {Numpad9, NamedKey::PageUp, "kp_pgup"},
      {NumpadDecimal, NamedKey::Delete, "kp_del"},
      // NumLock on: the digits type characters and the physical key decides.
      {Numpad7, std::nullopt, "kp_7"},
      {NumpadDecimal, std::nullopt, "kp_del"},
      // A navigation key that is not the one beside this numpad key changes nothing.
      {Numpad7, NamedKey::End, "kp_7"},
      {Numpad8, NamedKey::Enter, "kp_8"},
      // The real navigation keys keep their own names.
      {Home, NamedKey::Home, "home"},
      {Delete, NamedKey::Delete, "del"},
      {ContextMenu, NamedKey::Home, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(key_bind_name(c.key, c.logical), c.name) << static_cast<int>(c.key);
  }
  EXPECT_EQ(numpad_navigation_name(Numpad7, NamedKey::Home), "kp_home");
  // Called directly, the lookup knows only the numpad and gives none for the separate Home key;
  // the "home" in the table above comes from key_bind_name's fallback.
  EXPECT_EQ(numpad_navigation_name(Home, NamedKey::Home), std::nullopt);
}

TEST(KeyNames, MouseButtons) {
  struct Case {
    std::uint16_t button;
    std::string_view name;
  };
  // The first five come from the name list. Past it the number is offset by six, so 5 gives 11,
  // and the largest 16-bit button gives 65541, which shows that the sum does not wrap at 16 bits.
  const Case cases[] = {
      {0, "mouse1"}, {1, "mouse2"}, {2, "mouse3"}, {3, "mouse4"}, {4, "mouse5"},
      {5, "mouse11"}, {9, "mouse15"}, {65535, "mouse65541"},
  };
  for (const Case& c : cases) EXPECT_EQ(mouse_button_name(c.button), c.name) << c.button;
}

TEST(KeyNames, WhatTheBindCommandsAccept) {
  struct Case {
    std::string_view text;
    bool is_key;
  };
  // Some pairs differ in one point only: "0x1f" has the four bytes a code needs and "0x1" has
  // three; "f24" is in the table and "f25" is not; "123" is all digits and "12a" is not. ";"
  // passes as a single character, "semicolon" as a table name.
  const Case cases[] = {
      {"W", true},          {"w", true},            {"\xc3\xa9", true},       {"", false},
      {"0x1f", true},       {"0xzz", true},         {"0x1", false},           {"0x123", false},
      {"SHIFT", true},      {"rsuper", true},       {"f24", true},            {"f25", false},
      {"kp_home", true},    {"KP_UPARROW", true},   {"kp_5", true},           {"kp_star", true},
      {"command", true},    {"mwheelup", true},     {"mwheeldown", true},     {"PAD_A", true},
      {"pad_dpad_right", true}, {"pad_z", false},   {"pad", false},           {"MOUSE4", true},
      {"mouse", false},     {"mousex", false},      {"mouse12", true},        {"aux7", true},
      {"aux", false},       {"123", true},          {"12a", false},           {"\x80", false},
      {"ab", false},        {"contextmenu", false}, {"semicolon", true},      {";", true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_key_name(c.text), c.is_key) << c.text;
  // Must stay equal to the number of pad buttons that have names, because pad_key_name takes this
  // size as its bound.
  EXPECT_EQ(pad_key_names().size(), 16u);
}

}  // namespace
}  // namespace input

/*
 * Turns physical keys, numpad navigation presses and mouse button numbers into bind names, and
 * tells whether a text is such a name. Constant tables hold the names. A key event goes through
 * key_bind_name, which tries the numpad navigation rows first and then an array indexed by key
 * code, while is_key_name searches the same tables by text. There is no changing state, and the
 * views handed out point into the static tables, so callers may keep them.
 */
#include "client/input/key_names.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "util/ascii.h"
#include "util/utf8.h"

namespace input {
namespace {

using enum PhysicalKey;

// Names must be lower case, because is_key_name lowers its text before comparing. A key may have
// only one row: in kNameByCode a later row would overwrite an earlier one.
constexpr KeyBindName kKeyBindNames[] = {
    {KeyA, "a"}, {KeyB, "b"}, {KeyC, "c"}, {KeyD, "d"}, {KeyE, "e"}, {KeyF, "f"}, {KeyG, "g"},
    {KeyH, "h"}, {KeyI, "i"}, {KeyJ, "j"}, {KeyK, "k"}, {KeyL, "l"}, {KeyM, "m"}, {KeyN, "n"},
    {KeyO, "o"}, {KeyP, "p"}, {KeyQ, "q"}, {KeyR, "r"}, {KeyS, "s"}, {KeyT, "t"}, {KeyU, "u"},
    {KeyV, "v"}, {KeyW, "w"}, {KeyX, "x"}, {KeyY, "y"}, {KeyZ, "z"},
    {Digit0, "0"}, {Digit1, "1"}, {Digit2, "2"}, {Digit3, "3"}, {Digit4, "4"},
    {Digit5, "5"}, {Digit6, "6"}, {Digit7, "7"}, {Digit8, "8"}, {Digit9, "9"},
    {F1, "f1"}, {F2, "f2"}, {F3, "f3"}, {F4, "f4"}, {F5, "f5"}, {F6, "f6"},
    {F7, "f7"}, {F8, "f8"}, {F9, "f9"}, {F10, "f10"}, {F11, "f11"}, {F12, "f12"},
    {F13, "f13"}, {F14, "f14"}, {F15, "f15"}, {F16, "f16"}, {F17, "f17"}, {F18, "f18"},
    {F19, "f19"}, {F20, "f20"}, {F21, "f21"}, {F22, "f22"}, {F23, "f23"}, {F24, "f24"},
    {Backquote, "~"}, {Backslash, "\\"}, {BracketLeft, "["}, {BracketRight, "]"}, {Comma, ","},
    {Equal, "="}, {Minus, "-"}, {Period, "."}, {Quote, "'"}, {Slash, "/"},
    {Semicolon, "semicolon"},
    {AltLeft, "alt"}, {AltRight, "alt"},
    {ControlLeft, "ctrl"}, {ControlRight, "ctrl"},
    {ShiftLeft, "shift"}, {ShiftRight, "shift"},
    {MetaLeft, "super"}, {MetaRight, "rsuper"},
    {Backspace, "backspace"}, {CapsLock, "capslock"}, {Enter, "enter"}, {Space, "space"},
    {Tab, "tab"}, {Escape, "escape"}, {ScrollLock, "scrolllock"}, {Pause, "pause"},
    {Delete, "del"}, {End, "end"}, {Home, "home"}, {Insert, "ins"}, {PageDown, "pgdn"}, {PageUp, "pgup"},
    {ArrowDown, "downarrow"}, {ArrowLeft, "leftarrow"}, {ArrowRight, "rightarrow"}, {ArrowUp, "uparrow"},
    {NumLock, "kp_numlock"},
    {Numpad0, "kp_0"}, {Numpad1, "kp_1"}, {Numpad2, "kp_2"}, {Numpad3, "kp_3"}, {Numpad4, "kp_4"},
    {Numpad5, "kp_5"}, {Numpad6, "kp_6"}, {Numpad7, "kp_7"}, {Numpad8, "kp_8"}, {Numpad9, "kp_9"},
    {NumpadAdd, "kp_plus"}, {NumpadSubtract, "kp_minus"}, {NumpadMultiply, "kp_multiply"},
    {NumpadDivide, "kp_slash"}, {NumpadEnter, "kp_enter"}, {NumpadEqual, "kp_equals"},
    {NumpadDecimal, "kp_del"},
};

// The names by code, so naming a key event is one index.
constexpr std::array<std::string_view, 256> kNameByCode = [] {
  // An empty view marks a code without a name. The 256 entries cover the whole range of the
  // one-byte code, so no key can index past the end; KeyA, code 4, puts "a" at index 4.
  std::array<std::string_view, 256> names{};
  for (const KeyBindName& row : kKeyBindNames) names[static_cast<std::uint8_t>(row.key)] = row.name;
  return names;
}();

// A row applies only when both the position and the reported key match, which keeps the separate
// Home key from being named `kp_home`.
struct NumpadNavigation {
  PhysicalKey key;
  NamedKey logical;
  std::string_view name;
};

constexpr NumpadNavigation kNumpadNavigation[] = {
    {Numpad0, NamedKey::Insert, "kp_ins"},          {Numpad1, NamedKey::End, "kp_end"},
    {Numpad2, NamedKey::ArrowDown, "kp_downarrow"}, {Numpad3, NamedKey::PageDown, "kp_pgdn"},
    {Numpad4, NamedKey::ArrowLeft, "kp_leftarrow"}, {Numpad5, NamedKey::Clear, "kp_5"},
    {Numpad6, NamedKey::ArrowRight, "kp_rightarrow"}, {Numpad7, NamedKey::Home, "kp_home"},
    {Numpad8, NamedKey::ArrowUp, "kp_uparrow"},     {Numpad9, NamedKey::PageUp, "kp_pgup"},
    {NumpadDecimal, NamedKey::Delete, "kp_del"},
};

// The order is a contract with pad_key_name, which uses the button's number as the index here: 0
// is `pad_a` and 15 is `pad_dpad_right`.
constexpr std::string_view kPadKeyNames[] = {
    "pad_a",  "pad_b",  "pad_y",     "pad_x",  "pad_lb",      "pad_rb",        "pad_lt",        "pad_rt",
    "pad_back", "pad_start", "pad_ls", "pad_rs", "pad_dpad_up", "pad_dpad_down", "pad_dpad_left", "pad_dpad_right",
};

// Names that is_key_name accepts although no key or pad table holds them.
constexpr std::string_view kOtherKeyNames[] = {"kp_star", "command", "mwheelup", "mwheeldown"};

// False for an empty text, so a bare "mouse" or "aux" does not pass as a numbered name.
bool is_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_numbered(std::string_view text, std::string_view word) {
  return text.starts_with(word) && is_digits(text.substr(word.size()));
}

constexpr std::string_view kMouseButtonNames[] = {"mouse1", "mouse2", "mouse3", "mouse4", "mouse5"};

}  // namespace

std::span<const KeyBindName> key_bind_names() { return kKeyBindNames; }

std::optional<std::string_view> bind_name_for_key(PhysicalKey key) {
  const std::string_view name = kNameByCode[static_cast<std::uint8_t>(key)];
  if (name.empty()) return std::nullopt;
  return name;
}

// None for a mismatched pair such as Numpad7 with End; key_bind_name then falls back to `kp_7`.
std::optional<std::string_view> numpad_navigation_name(PhysicalKey key, NamedKey logical) {
  for (const NumpadNavigation& row : kNumpadNavigation) {
    if (row.key == key && row.logical == logical) return row.name;
  }
  return std::nullopt;
}

std::optional<std::string_view> key_bind_name(PhysicalKey key, std::optional<NamedKey> logical) {
  if (logical) {
    if (auto name = numpad_navigation_name(key, *logical)) return name;
  }
  return bind_name_for_key(key);
}

std::span<const std::string_view> pad_key_names() { return kPadKeyNames; }

bool is_key_name(std::string_view text) {
  if (text.empty()) return false;
  const std::string name = util::to_lower(text);
  // One character, not one byte: the two bytes of "\xc3\xa9" decode as a single character of
  // length 2 and pass, while a lone "\x80" fails the validity check.
  if (util::is_valid_utf8(name) && util::decode_one(name).length == name.size()) return true;
  // Only the prefix and the length count, so "0xzz" passes too, and "0x1" and "0x123" do not.
  if (name.size() == 4 && name.starts_with("0x")) return true;
  const auto named = [&](std::string_view candidate) { return candidate == name; };
  return std::ranges::any_of(kKeyBindNames, named, &KeyBindName::name) ||
         std::ranges::any_of(kNumpadNavigation, named, &NumpadNavigation::name) ||
         std::ranges::any_of(kPadKeyNames, named) || std::ranges::any_of(kOtherKeyNames, named) ||
         is_numbered(name, "mouse") || is_numbered(name, "aux") || is_digits(name);
}

std::string mouse_button_name(std::uint16_t button) {
  // The names count from 1 and the window layer from 0, so button 0 is `mouse1`. Button 5 becomes
  // `mouse11`, and the sum is made in int, so 65535 gives 65541 without wrapping.
  if (button < std::size(kMouseButtonNames)) return std::string(kMouseButtonNames[button]);
  // Buttons past the five named ones by the window layer's own number, offset by six.
  return fmt::format("mouse{}", button + 6);
}

}  // namespace input

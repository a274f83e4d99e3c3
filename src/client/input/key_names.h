// Bind names of keys and mouse buttons: the short lower-case names (`w`, `space`, `mouse1`, `kp_enter`)
// under which binds, `bindlist`, the configuration files and the control channel name them.
//
// A key is named by its physical position, not by what the layout types, so a bind survives a change of
// keyboard layout. The numpad is the exception: with NumLock off its keys navigate, and then they get
// their own names (`kp_home`, `kp_uparrow`, ...) from what the keyboard reports.
//
//   if (auto name = input::key_bind_name(event.physical, event.named)) input::key_event(state, *name, pressed);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace input {

// A physical key: the USB HID keyboard usage of its position, the one-byte code the window library gives
// with each key event. Enumerated are the keys that have a bind name and a few that have none.
enum class PhysicalKey : std::uint8_t {
  KeyA = 4, KeyB, KeyC, KeyD, KeyE, KeyF, KeyG, KeyH, KeyI, KeyJ, KeyK, KeyL, KeyM,
  KeyN, KeyO, KeyP, KeyQ, KeyR, KeyS, KeyT, KeyU, KeyV, KeyW, KeyX, KeyY, KeyZ,
  Digit1 = 30, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9, Digit0,
  Enter = 40, Escape, Backspace, Tab, Space, Minus, Equal, BracketLeft, BracketRight, Backslash,
  Semicolon = 51, Quote, Backquote, Comma, Period, Slash, CapsLock,
  F1 = 58, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  PrintScreen = 70, ScrollLock, Pause, Insert, Home, PageUp, Delete, End, PageDown,
  ArrowRight = 79, ArrowLeft, ArrowDown, ArrowUp,
  NumLock = 83, NumpadDivide, NumpadMultiply, NumpadSubtract, NumpadAdd, NumpadEnter,
  Numpad1 = 89, Numpad2, Numpad3, Numpad4, Numpad5, Numpad6, Numpad7, Numpad8, Numpad9, Numpad0, NumpadDecimal,
  IntlBackslash = 100, ContextMenu, Power, NumpadEqual,
  F13 = 104, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24,
  Help = 117,
  NumpadComma = 133, IntlRo = 135, IntlYen = 137,
  ControlLeft = 224, ShiftLeft, AltLeft, MetaLeft, ControlRight, ShiftRight, AltRight, MetaRight,
};

// The named logical keys a keyboard reports that naming looks at: what a key does under the current
// layout and lock state.
enum class NamedKey : std::uint8_t {
  Enter, Tab, Space, Escape, Delete, Insert, End, Home, PageUp, PageDown,
  ArrowUp, ArrowDown, ArrowLeft, ArrowRight, Backspace, Clear,
};

struct KeyBindName {
  PhysicalKey key;
  std::string_view name;
};

// Every physical key that has a bind name, with it. Where two keys share a name (the two Shift, Ctrl and
// Alt keys) the left one comes first, so a search by name finds it.
std::span<const KeyBindName> key_bind_names();

// The bind name of a physical key; none for a key that cannot be bound.
std::optional<std::string_view> bind_name_for_key(PhysicalKey key);

// With NumLock off the numpad keys report navigation keys: the bind name of such a press, else none.
std::optional<std::string_view> numpad_navigation_name(PhysicalKey key, NamedKey logical);

// The bind name of a key event: the numpad navigation name first, then the physical key's bind name.
std::optional<std::string_view> key_bind_name(PhysicalKey key, std::optional<NamedKey> logical);

// The key names of the gamepad buttons, in the pad's button order.
std::span<const std::string_view> pad_key_names();

// Whether a text, ASCII case ignored, names a key that can be bound: one character, a "0x" code of four
// bytes, a bind name above (numpad navigation names too), a pad key, `kp_star`, `command`, the wheel
// steps, `mouse` or `aux` with a number, or a number.
bool is_key_name(std::string_view text);

// A mouse button by the window layer's number: 0 left, 1 right, 2 middle, 3 back, 4 forward.
std::string mouse_button_name(std::uint16_t button);

}  // namespace input

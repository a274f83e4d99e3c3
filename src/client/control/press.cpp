/*
 * Turns a name and an action word into input events appended to the caller's list. press_named
 * first resolves the name to a physical key, a mouse button number or a pad name, then reads the
 * action's phases, and only then lets phase_event build the events. Because both lookups come
 * before the first append, a refusal leaves the list as it was. Nothing is kept between calls.
 */
#include "client/control/press.h"

#include <array>
#include <optional>
#include <utility>
#include <variant>

#include "client/input/control_words.h"
#include "client/input/key_names.h"
#include "util/ascii.h"

namespace host {
namespace {

using input::NamedKey;
using input::PhysicalKey;
using enum input::PhysicalKey;

// The keys a name can select, in the order they are tried; each is named by its bind name, so the names
// live once, in the key name table.
constexpr PhysicalKey kPressableKeys[] = {
    KeyA, KeyB, KeyC, KeyD, KeyE, KeyF, KeyG, KeyH, KeyI, KeyJ, KeyK, KeyL, KeyM,
    KeyN, KeyO, KeyP, KeyQ, KeyR, KeyS, KeyT, KeyU, KeyV, KeyW, KeyX, KeyY, KeyZ,
    Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24,
    Space, Enter, Escape, Tab, Backspace,
    ShiftLeft, ControlLeft, AltLeft, MetaLeft, MetaRight,
    ArrowUp, ArrowDown, ArrowLeft, ArrowRight,
    Insert, Delete, Home, End, PageUp, PageDown,
    CapsLock, Pause, ScrollLock, NumLock,
    Minus, Equal, BracketLeft, BracketRight, Semicolon, Quote, Comma, Period, Slash, Backslash, Backquote,
    Numpad0, Numpad1, Numpad2, Numpad3, Numpad4, Numpad5, Numpad6, Numpad7, Numpad8, Numpad9,
    NumpadEnter, NumpadAdd, NumpadSubtract, NumpadMultiply, NumpadDivide, NumpadDecimal, NumpadEqual,
};
// Adding or removing a key above means changing this count too.
static_assert(std::size(kPressableKeys) == 112);

struct KeyAlias {
  std::string_view name;
  PhysicalKey key;
};
// Names are compared exactly. resolve() tries these before the mouse button names, so "left" is
// the arrow key.
constexpr KeyAlias kKeyAliases[] = {
    {"up", ArrowUp},       {"down", ArrowDown},      {"left", ArrowLeft}, {"right", ArrowRight},
    {"grave", Backquote},  {"tilde", Backquote},     {"backquote", Backquote},
    {"slash", Slash},      {"forwardslash", Slash},
};

struct LogicalWord {
  std::string_view word;
  NamedKey key;
};
// The words are compared with a lower-cased name, so a row with a capital letter would never
// match.
constexpr LogicalWord kLogicalWords[] = {
    {"enter", NamedKey::Enter},       {"tab", NamedKey::Tab},           {"space", NamedKey::Space},
    {"esc", NamedKey::Escape},        {"escape", NamedKey::Escape},     {"del", NamedKey::Delete},
    {"delete", NamedKey::Delete},     {"ins", NamedKey::Insert},        {"insert", NamedKey::Insert},
    {"end", NamedKey::End},           {"home", NamedKey::Home},         {"pgup", NamedKey::PageUp},
    {"pageup", NamedKey::PageUp},     {"pgdn", NamedKey::PageDown},     {"pagedown", NamedKey::PageDown},
    {"up", NamedKey::ArrowUp},        {"arrowup", NamedKey::ArrowUp},   {"down", NamedKey::ArrowDown},
    {"arrowdown", NamedKey::ArrowDown}, {"left", NamedKey::ArrowLeft},  {"arrowleft", NamedKey::ArrowLeft},
    {"right", NamedKey::ArrowRight},  {"arrowright", NamedKey::ArrowRight}, {"backspace", NamedKey::Backspace},
};

struct PadName {
  std::string name;
};
using Target = std::variant<PhysicalKey, std::uint16_t, PadName>;

// The first match wins, so the order of the four steps decides what an ambiguous name means. Key
// names and aliases are case-sensitive: "a" is a key, "A" is not.
std::optional<Target> resolve(std::string_view name) {
  for (const PhysicalKey key : kPressableKeys) {
    if (input::bind_name_for_key(key) == name) return key;
  }
  for (const KeyAlias& alias : kKeyAliases) {
    if (alias.name == name) return alias.key;
  }
  if (const auto button = mouse_button_number(name)) return *button;
  // Only the prefix is checked; the name goes into the event unchanged.
  if (name.size() >= 4 && name.starts_with("pad_")) return PadName{std::string(name)};
  return std::nullopt;
}

input::InputEvent phase_event(const Target& target, std::string_view name, bool down) {
  // The text and logical key come from the name as given, not from the physical key. "up" and
  // "uparrow" both press ArrowUp, but only "up" carries that logical key. Both phases carry the
  // same text.
  if (const auto* key = std::get_if<PhysicalKey>(&target)) {
    input::KeyEvent event;
    event.text = key_char(name);
    event.logical = logical_key(name, event.text);
    event.pressed = down;
    event.repeat = false;
    event.physical = *key;
    return event;
  }
  if (const auto* button = std::get_if<std::uint16_t>(&target)) return input::MouseButtonEvent{*button, down};
  return input::PadButtonEvent{std::get<PadName>(target).name, down};
}

}  // namespace

void inject_event(std::vector<input::InputEvent>& pending, input::InputEvent event) {
  pending.push_back(std::move(event));
}

input::LogicalKey logical_key(std::string_view name, const std::optional<std::string>& text) {
  const std::string lower = util::to_lower(name);
  // The word table goes first, so a named key such as "space" keeps its named logical key even
  // though it has text. Otherwise the text itself is the logical key, and a name with neither is
  // unidentified.
  for (const LogicalWord& row : kLogicalWords) {
    if (row.word == lower) return row.key;
  }
  if (!text) return input::UnidentifiedKey{};
  if (*text == " ") return NamedKey::Space;
  return *text;
}

std::expected<void, std::string> press_named(std::vector<input::InputEvent>& pending, std::string_view name,
                                             std::string_view action) {
  // The name is checked before the action, so when both are wrong the error is about the name.
  const std::optional<Target> target = resolve(name);
  if (!target) {
    return std::unexpected("no key, mouse button or pad is named " + std::string(name) + " (see the `keyname` request)");
  }
  const auto phases = key_action(action);
  if (!phases) return std::unexpected(phases.error());
  // A tap has both phases and queues two events; "down" or "up" alone queues one.
  if (phases->down) inject_event(pending, phase_event(*target, name, true));
  if (phases->up) inject_event(pending, phase_event(*target, name, false));
  return {};
}

}  // namespace host

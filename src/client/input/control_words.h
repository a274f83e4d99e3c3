// The words of the control channel's key and mouse requests: a mouse button by name, the press/release
// action of a request, and the character a named key types. Pure lookups over the request's text.
//
//   const auto button = host::mouse_button_number("LMB");     // 0
//   const auto action = host::key_action(std::nullopt);       // tap: down and up
//   const auto typed = host::key_char("slash");               // "/"
//
// Client only.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace host {

struct KeyAction {
  bool down = false;
  bool up = false;
  bool operator==(const KeyAction&) const = default;
};

// 0 to 4 for lmb/left/mouse1, rmb/right/mouse2, mmb/middle/mouse3, mouse4, mouse5 in any ASCII case.
std::optional<std::uint16_t> mouse_button_number(std::string_view word);
// "tap" or "click" (also a missing word), "down" or "press", "up" or "release", matched exactly; any other
// word gives "no such action: <word> (down, up or tap)".
std::expected<KeyAction, std::string> key_action(std::optional<std::string_view> word);
// A letter (lower-cased) or digit as itself, or the character of a named punctuation key; none otherwise.
std::optional<std::string> key_char(std::string_view word);

}  // namespace host

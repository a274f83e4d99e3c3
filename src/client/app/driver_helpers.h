// Small reads the frame driver makes every frame or once at start: the characters an input event gives the
// console, menus and chat prompt, the network rate settings, the player name and the default profile name.
//
//   for (const char32_t code : app::key_characters(event)) shell_characters(code);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/display/dvars.h"
#include "client/input/events.h"

namespace app {

// Codes of the editing keys, above the Unicode range so that no character is mistaken for one.
inline constexpr char32_t kKeyArrowUp = 0x110000;
inline constexpr char32_t kKeyArrowDown = 0x110001;
inline constexpr char32_t kKeyArrowLeft = 0x110002;
inline constexpr char32_t kKeyArrowRight = 0x110003;
inline constexpr char32_t kKeyEnter = 0x110004;
inline constexpr char32_t kKeyEscape = 0x110005;
inline constexpr char32_t kKeyTab = 0x110006;
inline constexpr char32_t kKeyBackspace = 0x110007;
inline constexpr char32_t kKeyDelete = 0x110008;
inline constexpr char32_t kKeyInsert = 0x110009;
inline constexpr char32_t kKeyHome = 0x11000A;
inline constexpr char32_t kKeyEnd = 0x11000B;
inline constexpr char32_t kKeyPageUp = 0x11000C;
inline constexpr char32_t kKeyPageDown = 0x11000D;

// A text event's characters; a key press (repeats too) of an editing key its code, even when it also typed
// text, any other press the characters it typed; releases and every other event nothing.
std::vector<char32_t> key_characters(const input::InputEvent& event);

inline constexpr std::int32_t kDefaultRate = 90000;
inline constexpr std::int32_t kDefaultSnaps = 30;
// `rate` and `snaps` as whole numbers, their defaults when missing or not numbers.
std::pair<std::int32_t, std::int32_t> rate_and_snaps(const display::Dvars& dvars);

// `name` exactly as set when it holds anything but white space; else the name given at start.
std::string player_name(const display::Dvars& dvars, std::string_view fallback);

inline constexpr std::string_view kDefaultProfileName = "default";
std::string_view default_profile_name();

}  // namespace app

// The line the player edits while the console or a chat prompt is open: its characters, the cursor, the
// mode that says what Enter does with it, and the console lines run so far. The shell owns one; the frame
// driver turns window keys into ConsoleKeys and hands each to input_key, which edits the line and answers
// what was submitted.
//
//   console::ConsoleInput line;
//   line.mode = console::ConsoleMode::ChatTeam;                 // chatmodeteam
//   for (char32_t c : U"hi") console::input_key(line, console::character_key(c));
//   const auto outcome = console::input_key(line, console::ConsoleKey::Enter);   // Chat{"hi", team}
//   console::input_key(line, console::ConsoleKey::Tab, &context);                 // "map mp_r" -> "map mp_ruins "
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "client/console/completion.h"

namespace console {

enum class ConsoleMode : std::uint8_t { ChatAll = 0, ChatTeam = 1, Closed = 2, Console = 4 };

// One key event of the client, as one 32-bit value: a character below 0x110000, or 0x110000 plus a key
// number. The menus and the scoreboard read the same numbers (the mouse buttons and the wheel are theirs;
// the line ignores them), so no key number can be mistaken for a typed character.
enum class ConsoleKey : std::uint32_t {
  Up = 0x110000, Down, Left, Right, Enter, Escape, Tab, Backspace, Delete, Insert, Home, End, PageUp, PageDown,
  Mouse1, Mouse2, WheelUp, WheelDown,
};
inline constexpr std::uint32_t kFirstNamedConsoleKey = 0x110000;

constexpr ConsoleKey character_key(char32_t c) { return static_cast<ConsoleKey>(c); }

// Typing stops at these lengths; recalled and completed lines are put in whole.
inline constexpr std::size_t kConsoleLineLimit = 255;
inline constexpr std::size_t kChatLineLimit = 149;
inline constexpr std::size_t kHistoryLimit = 64;

struct ConsoleInput {
  std::optional<std::size_t> history_pos;  // the history entry shown while the player walks the history
  std::vector<char32_t> chars;
  std::vector<std::string> history;  // oldest first
  std::size_t cursor = 0;            // in characters, never past the end
  ConsoleMode mode = ConsoleMode::Closed;
};

struct LineOutcome {
  struct Nothing {
    bool operator==(const Nothing&) const = default;
  };
  struct Typed {
    std::string text;  // a console line to run
    bool operator==(const Typed&) const = default;
  };
  struct Chat {
    std::string text;
    bool team = false;
    bool operator==(const Chat&) const = default;
  };
  std::variant<Nothing, Typed, Chat> value;
  bool operator==(const LineOutcome&) const = default;
};

// Edits the line with one key and answers what Enter submitted. Up and Down walk the history and Tab
// completes the command word or its first argument, in the console only; without a context Tab offers
// only the command routing's names.
LineOutcome input_key(ConsoleInput& input, ConsoleKey key, const CompletionContext* context = nullptr);

// The line's characters as UTF-8.
std::string line_text(const ConsoleInput& input);
// No characters, cursor 0, not walking the history.
void clear_line(ConsoleInput& input);

}  // namespace console

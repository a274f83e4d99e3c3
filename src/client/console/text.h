// Text the console forwards and completes. Words typed at the console reach the server as one line that
// the server splits again: each word is cleaned of control characters and double quotes (which would end
// or break a quoted word there) and quoted when it holds white space, so that it arrives as one word.
//
//   const auto words = console::quote_arguments(args);                 // {"\"on me\"", "now"}
//   console::ButtonCursor cursor;
//   while (auto candidate = console::button_candidates(cursor, "+fo")) offer(*candidate);
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace console {

// The text without U+0000 to U+001F and U+007F to U+009F, with each double quote turned into a single quote.
std::string clean_text(std::string_view text);

// Each word cleaned, and wrapped in double quotes when it still holds Unicode white space.
std::vector<std::string> quote_arguments(std::span<const std::string> words);

// The line a command's words (command word first) go to the server as: the command word lower-cased; a
// `say` word's arguments as one cleaned text in double quotes, none when that text is blank; any other
// word's arguments cleaned, each quoted when empty or holding white space. None without words.
std::optional<std::string> server_command_text(std::span<const std::string> words);

// The line that passes a client dvar change on to an in-process server: `set` or `seta`, the name and the
// cleaned value in double quotes.
std::string set_command_text(std::string_view name, std::string_view value, bool archive);

// Whether a completion candidate, ASCII lower-cased, begins with the typed word (already lower-cased).
bool completion_matches(std::string_view typed, std::string_view candidate);

// Where the button completion stands: the next button name, and whether its `-` form is still owed.
struct ButtonCursor {
  std::size_t next = 0;
  bool minus_owed = false;
};

// The next of `+name`, `-name` for each button command in table order that matches `typed`; none when
// they are exhausted.
std::optional<std::string> button_candidates(ButtonCursor& cursor, std::string_view typed);

}  // namespace console

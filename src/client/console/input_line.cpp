#include "client/console/input_line.h"

#include "util/utf8.h"

namespace console {
namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool is_console(const ConsoleInput& input) { return input.mode == ConsoleMode::Console; }

LineOutcome enter(ConsoleInput& input) {
  const std::string line = line_text(input);
  const std::string text(util::trim_unicode(line));
  if (text.empty()) {
    if (!is_console(input)) {
      input.mode = ConsoleMode::Closed;
      clear_line(input);
    }
    return {};
  }
  LineOutcome outcome;
  if (is_console(input)) {
    if (input.history.empty() || input.history.back() != text) input.history.push_back(text);
    if (input.history.size() > kHistoryLimit) input.history.erase(input.history.begin());
    outcome.value = LineOutcome::Typed{text};
  } else {
    outcome.value = LineOutcome::Chat{text, input.mode == ConsoleMode::ChatTeam};
    input.mode = ConsoleMode::Closed;
  }
  clear_line(input);
  return outcome;
}

}  // namespace

std::string line_text(const ConsoleInput& input) {
  std::string text;
  for (const char32_t c : input.chars) util::append_utf8(text, c);
  return text;
}

void clear_line(ConsoleInput& input) {
  input.chars.clear();
  input.cursor = 0;
  input.history_pos.reset();
}

LineOutcome input_key(ConsoleInput& input, ConsoleKey key) {
  const auto code = static_cast<std::uint32_t>(key);
  if (code < kFirstNamedConsoleKey) {
    const auto c = static_cast<char32_t>(code);
    const std::size_t limit = is_console(input) ? kConsoleLineLimit : kChatLineLimit;
    if (is_control(c) || input.chars.size() >= limit) return {};
    input.chars.insert(input.chars.begin() + static_cast<std::ptrdiff_t>(input.cursor), c);
    ++input.cursor;
    return {};
  }
  switch (key) {
    case ConsoleKey::Left:
      if (input.cursor > 0) --input.cursor;
      break;
    case ConsoleKey::Right:
      if (input.cursor < input.chars.size()) ++input.cursor;
      break;
    case ConsoleKey::Home:
      input.cursor = 0;
      break;
    case ConsoleKey::End:
      input.cursor = input.chars.size();
      break;
    case ConsoleKey::Backspace:
      if (input.cursor > 0) {
        --input.cursor;
        input.chars.erase(input.chars.begin() + static_cast<std::ptrdiff_t>(input.cursor));
      }
      break;
    case ConsoleKey::Delete:
      if (input.cursor < input.chars.size()) {
        input.chars.erase(input.chars.begin() + static_cast<std::ptrdiff_t>(input.cursor));
      }
      break;
    case ConsoleKey::Escape:
      input.mode = ConsoleMode::Closed;
      clear_line(input);
      break;
    case ConsoleKey::Enter:
      return enter(input);
    default:  // Insert, the page keys, and the console's history and completion keys
      break;
  }
  return {};
}

}  // namespace console

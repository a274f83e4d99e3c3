/*
 * Edits the console or chat line one key at a time. `input_key` inserts characters at the cursor
 * itself and passes Enter, Tab and the history keys to helpers; only Enter on a line that is not
 * blank yields an outcome other than nothing. All state lives in the caller's `ConsoleInput`,
 * whose cursor must stay between 0 and the number of characters, since insertion and erasure index
 * with it. Characters are stored as code points and turned into UTF-8 only for submitting, the
 * history and completion.
 */
#include "client/console/input_line.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "client/console/route.h"
#include "client/console/text.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace console {
namespace {

// Surrogates are no characters: a key event holding one comes from a broken translation.
bool is_typeable(char32_t c) { return !util::is_control_code(c) && !(c >= 0xD800 && c <= 0xDFFF); }

bool is_console(const ConsoleInput& input) { return input.mode == ConsoleMode::Console; }

// A blank line submits nothing: it closes a chat prompt, but in the console it stays as typed. Any
// other line is submitted trimmed, after which chat closes and the console stays open.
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
    // Only a repeat of the newest entry is skipped, so a, a, b, a is kept as a, b, a.
    if (input.history.empty() || input.history.back() != text) input.history.push_back(text);
    // At most one entry was added, so dropping the oldest one restores the limit.
    if (input.history.size() > kHistoryLimit) input.history.erase(input.history.begin());
    outcome.value = LineOutcome::Typed{text};
  } else {
    // The mode has to be read before the next line closes the prompt, or team chat would be lost.
    outcome.value = LineOutcome::Chat{text, input.mode == ConsoleMode::ChatTeam};
    input.mode = ConsoleMode::Closed;
  }
  clear_line(input);
  return outcome;
}

// The entry must be a valid index; both callers check it against the history's size.
void show_history(ConsoleInput& input, std::size_t entry) {
  set_input_line(input, input.history[entry]);
  input.history_pos = entry;
}

void history_up(ConsoleInput& input) {
  // Outside a walk this starts one past the newest entry: with three entries, Up shows index 2,
  // then 1, then 0. An empty history gives target 0, which the check below rejects, so the line is
  // left alone.
  const std::size_t from = input.history_pos.value_or(input.history.size());
  // The oldest entry stays shown on a further Up.
  const std::size_t target = from == 0 ? 0 : from - 1;
  if (target < input.history.size()) show_history(input, target);
}

void history_down(ConsoleInput& input) {
  if (!input.history_pos) return;
  const std::size_t next = *input.history_pos + 1;
  if (next < input.history.size()) return show_history(input, next);
  // Going past the newest entry empties the line and ends the walk; text typed before the walk
  // does not come back.
  clear_line(input);
}

std::string utf8_of(std::span<const char32_t> chars) {
  std::string text;
  for (const char32_t c : chars) util::append_utf8(text, c);
  return text;
}

// Command words: the routing's three tables, buttons with either sign, and with a context the dvars.
std::vector<std::string> word_candidates(std::string_view prefix, const CompletionContext* context) {
  std::vector<std::string> candidates;
  for (const ConsoleCommand& command : console_commands()) {
    if (matches_prefix(command.name, prefix)) candidates.emplace_back(command.name);
  }
  for (const StockCommand& command : stock_commands()) {
    if (matches_prefix(command.name, prefix)) candidates.emplace_back(command.name);
  }
  // The cursor carries the position from call to call, so the loop collects buttons until an empty
  // answer.
  ButtonCursor buttons;
  while (auto button = button_candidates(buttons, prefix)) candidates.push_back(std::move(*button));
  if (context != nullptr) {
    for (std::string& name : completion_candidates(*context, CompletionKind::Dvars, prefix)) {
      candidates.push_back(std::move(name));
    }
  }
  return candidates;
}

// Gathers candidates for the word or its argument, reduces them to their common start and writes
// that back if it makes the line longer. A sole candidate also gets a blank, ready for the next
// word.
void complete(ConsoleInput& input, const CompletionContext* context) {
  const std::string text = line_text(input);
  const auto space = std::ranges::find_if(input.chars, [](char32_t c) { return util::is_white_space(c); });
  std::string head;
  std::vector<std::string> candidates;
  if (space == input.chars.end()) {
    candidates = word_candidates(util::to_lower(text), context);
  } else {
    const std::string word = utf8_of({input.chars.begin(), space});
    const auto kind = completion_kind(util::to_lower(word));
    if (!kind) return;
    const std::span<const char32_t> argument(space + 1, input.chars.end());
    // Only the first argument completes.
    if (std::ranges::any_of(argument, [](char32_t c) { return util::is_white_space(c); })) return;
    // The word keeps the case it was typed in, and whatever white space followed it becomes a
    // plain blank.
    head = word + ' ';
    if (context != nullptr) candidates = completion_candidates(*context, *kind, util::to_lower(utf8_of(argument)));
  }
  // Sorting brings equal names together, which `unique` needs. A name offered both as a command
  // and as a dvar would otherwise count twice and miss its closing blank.
  std::ranges::sort(candidates);
  const auto [unique_end, end] = std::ranges::unique(candidates);
  candidates.erase(unique_end, end);
  if (candidates.empty()) return;

  // This is a view into the first candidate, so the list must not change from here on.
  std::string_view common = candidates.front();
  for (const std::string& candidate : candidates) {
    const auto [mismatch, unused] = std::ranges::mismatch(common, candidate);
    common = common.substr(0, static_cast<std::size_t>(mismatch - common.begin()));
  }
  // Candidates that part inside a character share only the characters before it: walk the first one's
  // characters and stop at the last boundary within the shared bytes.
  std::size_t whole = 0;
  // For "xété" and "xère" the shared part is 2 bytes: x brings `whole` to 1, the next character
  // would make it 3, so only "x" is kept.
  for (std::string_view rest = candidates.front(); !rest.empty();) {
    const std::size_t length = util::decode_one(rest).length;
    if (whole + length > common.size()) break;
    whole += length;
    rest.remove_prefix(length);
  }
  common = common.substr(0, whole);

  std::string completed = head + std::string(common);
  if (candidates.size() == 1) completed.push_back(' ');
  // Only a longer line is written back, so "OPEN" is not turned into "open" when nothing was
  // gained.
  if (completed.size() > text.size()) set_input_line(input, completed);
}

}  // namespace

std::string line_text(const ConsoleInput& input) { return utf8_of(input.chars); }

void clear_line(ConsoleInput& input) {
  input.chars.clear();
  input.cursor = 0;
  input.history_pos.reset();
}

LineOutcome input_key(ConsoleInput& input, ConsoleKey key, const CompletionContext* context) {
  const auto code = static_cast<std::uint32_t>(key);
  if (code < kFirstNamedConsoleKey) {
    const auto c = static_cast<char32_t>(code);
    const std::size_t limit = is_console(input) ? kConsoleLineLimit : kChatLineLimit;
    // The limit counts characters. A recalled or completed line may already exceed it; it then
    // takes no more typing but can still be shortened.
    if (!is_typeable(c) || input.chars.size() >= limit) return {};
    // The history position is not reset, so after a recalled line is edited, Up and Down go on
    // from that entry and replace the edits.
    input.chars.insert(input.chars.begin() + static_cast<std::ptrdiff_t>(input.cursor), c);
    ++input.cursor;
    return {};
  }
  switch (key) {
    case ConsoleKey::Up:
      if (is_console(input)) history_up(input);
      break;
    case ConsoleKey::Down:
      if (is_console(input)) history_down(input);
      break;
    case ConsoleKey::Tab:
      if (is_console(input)) complete(input, context);
      break;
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
    default:  // Insert, the page keys, and the menus' mouse keys
      break;
  }
  return {};
}

}  // namespace console

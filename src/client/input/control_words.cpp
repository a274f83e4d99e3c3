/*
 * Looks request words up in small constant tables, walking from the top and returning the first
 * row that matches. Case is ignored for mouse buttons and keys but not for actions, and an unknown
 * word gives an empty result or, for an action, an error text.
 */
#include "client/input/control_words.h"

#include "util/ascii.h"

namespace host {
namespace {

struct ButtonWord {
  std::string_view word;
  std::uint16_t button;
};
constexpr ButtonWord kButtonWords[] = {
    {"lmb", 0}, {"left", 0},   {"mouse1", 0}, {"rmb", 1},    {"right", 1},  {"mouse2", 1},
    {"mmb", 2}, {"middle", 2}, {"mouse3", 2}, {"mouse4", 3}, {"mouse5", 4},
};

// The pair is {down, up}: a tap sets both, a press only the first.
struct ActionWord {
  std::string_view word;
  KeyAction action;
};
constexpr ActionWord kActionWords[] = {
    {"tap", {true, true}},  {"click", {true, true}}, {"down", {true, false}},
    {"press", {true, false}}, {"up", {false, true}},  {"release", {false, true}},
};

struct CharWord {
  std::string_view word;
  std::string_view typed;
};
constexpr CharWord kCharWords[] = {
    {"space", " "},     {"comma", ","},      {"period", "."},       {"slash", "/"},
    {"backslash", "\\"}, {"minus", "-"},     {"equal", "="},        {"equals", "="},
    {"grave", "`"},     {"semicolon", ";"},  {"apostrophe", "'"},   {"leftbracket", "["},
    {"rightbracket", "]"},
};

}  // namespace

std::optional<std::uint16_t> mouse_button_number(std::string_view word) {
  for (const ButtonWord& row : kButtonWords) {
    if (util::iequals(word, row.word)) return row.button;
  }
  return std::nullopt;
}

std::expected<KeyAction, std::string> key_action(std::optional<std::string_view> word) {
  // Only a missing word means tap; an empty one is looked up and refused.
  const std::string_view asked = word.value_or("tap");
  for (const ActionWord& row : kActionWords) {
    if (asked == row.word) return row.action;
  }
  return std::unexpected("no such action: " + std::string(asked) + " (down, up or tap)");
}

std::optional<std::string> key_char(std::string_view word) {
  const std::string lower = util::to_lower(word);
  // Compared by range on a single byte, so a letter outside ASCII, which takes several bytes in
  // UTF-8, is not accepted.
  if (lower.size() == 1 && ((lower[0] >= 'a' && lower[0] <= 'z') || (lower[0] >= '0' && lower[0] <= '9'))) {
    return lower;
  }
  for (const CharWord& row : kCharWords) {
    if (lower == row.word) return std::string(row.typed);
  }
  return std::nullopt;
}

}  // namespace host

/*
 * Checks the three word lookups with tables of inputs and expected results, covering accepted
 * spellings and near misses. SCOPED_TRACE adds the word to a failure, which tells the rows of a
 * table apart.
 */
#include "client/input/control_words.h"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(ControlWords, MouseButtonsByName) {
  struct Case {
    std::string_view word;
    std::optional<std::uint16_t> button;
  };
  // "lmb " with its trailing blank must fail, since words are not trimmed. "mouse0" and "mouse6"
  // lie just outside the numbered names.
  const Case cases[] = {
      {"LMB", 0},    {"Left", 0},   {"MOUSE1", 0}, {"rmb", 1},        {"RIGHT", 1},      {"mouse2", 1},
      {"Mmb", 2},    {"middle", 2}, {"mouse3", 2}, {"Mouse4", 3},     {"mouse5", 4},     {"mouse6", std::nullopt},
      {"mouse0", std::nullopt},     {"", std::nullopt},              {"lmb ", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(mouse_button_number(c.word), c.button);
  }
}

TEST(ControlWords, ActionsMatchExactly) {
  struct Case {
    std::optional<std::string_view> word;
    std::expected<KeyAction, std::string> action;
  };
  // "Down" fixes that case matters here, unlike for buttons. The empty word must be refused, not
  // read as a missing one; its message therefore has two blanks in a row.
  const Case cases[] = {
      {std::nullopt, KeyAction{true, true}},
      {"tap", KeyAction{true, true}},
      {"click", KeyAction{true, true}},
      {"down", KeyAction{true, false}},
      {"press", KeyAction{true, false}},
      {"up", KeyAction{false, true}},
      {"release", KeyAction{false, true}},
      {"Down", std::unexpected("no such action: Down (down, up or tap)")},
      {"", std::unexpected("no such action:  (down, up or tap)")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word.value_or("(none)"));
    EXPECT_EQ(key_action(c.word), c.action);
  }
}

TEST(ControlWords, CharactersOfNamedKeys) {
  struct Case {
    std::string_view word;
    std::optional<std::string> typed;
  };
  // "ab" is too long for a letter and names no key, and the last row is one letter in two UTF-8
  // bytes.
  const Case cases[] = {
      {"a", "a"},           {"Q", "q"},          {"7", "7"},           {"Space", " "},
      {"comma", ","},       {"PERIOD", "."},     {"slash", "/"},       {"backslash", "\\"},
      {"minus", "-"},       {"equal", "="},      {"equals", "="},      {"grave", "`"},
      {"semicolon", ";"},   {"apostrophe", "'"}, {"LeftBracket", "["}, {"rightbracket", "]"},
      {"!", std::nullopt},  {"", std::nullopt},  {"ab", std::nullopt}, {"\xC3\xA9", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(key_char(c.word), c.typed);
  }
}

}  // namespace
}  // namespace host

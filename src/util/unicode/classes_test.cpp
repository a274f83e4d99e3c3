/*
 * Checks the classification against a table of letters, digits, marks and symbols.
 */
#include "util/unicode/classes.h"

#include <gtest/gtest.h>

namespace util {
namespace {

TEST(IsAlphanumeric, LettersAndDigitsOfEveryScript) {
  struct Case {
    char32_t c;
    bool alphanumeric;
  };
  // The rows reach each path: 'a' the ASCII ranges, '中' the ICU lookup, and 0x110000, one past the
  // last code point, the early refusal.
  const Case cases[] = {
      {U'a', true},  {U'Z', true},  {U'0', true},  {U'_', false}, {U' ', false}, {U'-', false},
      {U'ä', true},  {U'ß', true},  {U'Σ', true},  {U'ж', true},  {U'中', true}, {U'٣', true},  // Arabic-Indic 3
      {U'\u00A0', false}, {U'€', false}, {U'\u0301', false},  // a combining accent is a mark
      {char32_t{0x110000}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.c));
    EXPECT_EQ(is_alphanumeric(c.c), c.alphanumeric);
  }
}

}  // namespace
}  // namespace util

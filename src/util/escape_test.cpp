/*
 * Runs a table of raw texts through append_escaped and compares the escaped forms.
 */
#include "util/escape.h"

#include <gtest/gtest.h>

namespace util {
namespace {

TEST(Escape, QuotesBackslashesAndControlsCannotBreakTheMessage) {
  struct Case {
    std::string_view text;
    std::string_view shown;
  };
  // The explicit length of 3 keeps the leading NUL, which would otherwise end the view at once.
  // The last row is a two-byte UTF-8 character, passed through unchanged.
  const Case cases[] = {
      {"plain", "plain"},
      {"a\"b", "a\\\"b"},
      {"a\\b", "a\\\\b"},
      {"\n\r\t", "\\n\\r\\t"},
      {std::string_view("\0\x1b\x7f", 3), "\\u{0}\\u{1b}\\u{7f}"},
      {"\xc3\xa9", "\xc3\xa9"},
  };
  for (const Case& c : cases) {
    std::string out;
    append_escaped(out, c.text);
    EXPECT_EQ(out, c.shown);
  }
}

}  // namespace
}  // namespace util

/*
 * Pins how script text splits into commands and what an unclosed quote does. The first test
 * compares parse with a table of texts and expected commands; the second captures the log while
 * three broken scripts are parsed.
 */
#include "client/ui/script.h"

#include <gtest/gtest.h>

#include "logging/capture.h"

namespace ui::script {
namespace {

using Commands = std::vector<Command>;

TEST(MenuScript, SplitsIntoCommands) {
  struct Case {
    std::string_view text;
    Commands want;
  };
  // Brackets and commas count as words, so open(x) is full after the '(' and x starts a new
  // command. A closing quote needs no space after it. Vertical tab and the two bytes of a no-break
  // space are not separators, so they stay inside the word.
  const Case cases[] = {
      {"", {}},
      {";;", {}},
      {" \t\r\n", {}},
      {"open main; close self", {{"open", "main"}, {"close", "self"}}},
      {"open main close self", {{"open", "main"}, {"close", "self"}}},
      {"OPEN Main", {{"OPEN", "Main"}}},
      {"setcolor backcolor 1 1 1 1 open x", {{"setcolor", "backcolor", "1", "1", "1", "1"}, {"open", "x"}}},
      {"setcolor backcolor 1;", {{"setcolor", "backcolor", "1"}}},
      {"setitemcolor a b 1 1 1 1 wait", {{"setitemcolor", "a", "b", "1", "1", "1", "1"}, {"wait"}}},
      {"wait 100", {{"wait"}, {"100"}}},
      {"uiScript startServer now; exec x", {{"uiScript", "startServer", "now"}, {"exec", "x"}}},
      {"setdvar ui_x \"a b;c\" play y", {{"setdvar", "ui_x", "a b;c"}, {"play", "y"}}},
      {"exec \"\";x", {{"exec", ""}, {"x"}}},
      {"fn(a,b)", {{"fn", "(", "a", ",", "b", ")"}}},
      {"open(x)", {{"open", "("}, {"x", ")"}}},
      {"\"a\"b", {{"a", "b"}}},
      {"a;b", {{"a"}, {"b"}}},
      {"x\vy\xc2\xa0z", {{"x\vy\xc2\xa0z"}}},
      {"execondvarintvalue d 1 \"open m\" set a b", {{"execondvarintvalue", "d", "1", "open m"}, {"set", "a", "b"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.text), c.want) << c.text;
}

TEST(MenuScript, AnUnclosedQuoteTakesTheRestAndWarnsThroughOneKey) {
  Commands got;
  const auto events = logging::capture_events([&] {
    // The ';' falls inside the unclosed word, so no second command comes out.
    got = parse("play \"unterminated; open x");
    parse("a \"b");
    parse("c \"d");
  });
  EXPECT_EQ(got, (Commands{{"play", "unterminated; open x"}}));
  // One key for every script: the 1st and 2nd occurrence are written, the 3rd is not.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].message, "menu script has a quote that never closes, taking the rest as one word");
  // The field holds the whole script, not just the part after the quote.
  EXPECT_EQ(events[0].field("script"), "play \"unterminated; open x");
  EXPECT_EQ(events[1].field("script"), "a \"b");
}

}  // namespace
}  // namespace ui::script

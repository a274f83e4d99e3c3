#include "client/console/input_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "client/console/text.h"

namespace console {
namespace {

void type(ConsoleInput& input, std::u32string_view text) {
  for (const char32_t c : text) input_key(input, character_key(c));
}

TEST(ConsoleInputLine, TeamChatSendsTheTrimmedLineAndCloses) {
  ConsoleInput input;
  input.mode = ConsoleMode::ChatTeam;
  type(input, U"  on me, \"now\" ");
  const LineOutcome outcome = input_key(input, ConsoleKey::Enter);
  EXPECT_EQ(outcome, (LineOutcome{LineOutcome::Chat{"on me, \"now\"", true}}));
  EXPECT_EQ(input.mode, ConsoleMode::Closed);
  EXPECT_TRUE(input.chars.empty());
  EXPECT_EQ(input.cursor, 0u);
  EXPECT_TRUE(input.history.empty());
  const std::string words[] = {"say_team", "on me, \"now\""};
  EXPECT_EQ(server_command_text(words), "say_team \"on me, 'now'\"");
}

TEST(ConsoleInputLine, EnterByMode) {
  struct Case {
    ConsoleMode mode;
    std::u32string_view typed;
    LineOutcome outcome;
    ConsoleMode after;
    std::string_view left;  // what stays on the line
  };
  const Case cases[] = {
      {ConsoleMode::ChatAll, U"hi", {LineOutcome::Chat{"hi", false}}, ConsoleMode::Closed, ""},
      {ConsoleMode::ChatTeam, U"hi", {LineOutcome::Chat{"hi", true}}, ConsoleMode::Closed, ""},
      {ConsoleMode::ChatAll, U"   ", {}, ConsoleMode::Closed, ""},
      {ConsoleMode::Console, U"  map mp_x ", {LineOutcome::Typed{"map mp_x"}}, ConsoleMode::Console, ""},
      {ConsoleMode::Console, U"  ", {}, ConsoleMode::Console, "  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    ConsoleInput input;
    input.mode = c.mode;
    type(input, c.typed);
    EXPECT_EQ(input_key(input, ConsoleKey::Enter), c.outcome);
    EXPECT_EQ(input.mode, c.after);
    EXPECT_EQ(line_text(input), c.left);
  }
}

TEST(ConsoleInputLine, ConsoleLinesJoinTheHistoryOnceAndAtMost64) {
  ConsoleInput input;
  input.mode = ConsoleMode::Console;
  for (const std::u32string_view line : {U"a", U"a", U"b", U"a"}) {
    type(input, line);
    input_key(input, ConsoleKey::Enter);
  }
  EXPECT_THAT(input.history, ::testing::ElementsAre("a", "b", "a"));
  for (int i = 0; i < 70; ++i) {
    type(input, std::u32string(1, static_cast<char32_t>(U'0' + i)));
    input_key(input, ConsoleKey::Enter);
  }
  EXPECT_EQ(input.history.size(), kHistoryLimit);
  EXPECT_EQ(input.history.back(), std::string(1, static_cast<char>('0' + 69)));
}

TEST(ConsoleInputLine, TypingStopsAtTheLimitAndSkipsControlCharacters) {
  struct Case {
    ConsoleMode mode;
    std::size_t limit;
  };
  for (const Case& c : {Case{ConsoleMode::ChatAll, 149}, Case{ConsoleMode::Console, 255}}) {
    ConsoleInput input;
    input.mode = c.mode;
    type(input, std::u32string(c.limit + 1, U'x'));
    EXPECT_EQ(input.chars.size(), c.limit);
  }
  ConsoleInput input;
  input.mode = ConsoleMode::ChatAll;
  type(input, U"a\tb\u0085c\u00a0\u007fd\u00e9");
  EXPECT_EQ(line_text(input), "abc\u00a0d\u00e9");
}

TEST(ConsoleInputLine, CursorKeysEditInPlace) {
  ConsoleInput input;
  input.mode = ConsoleMode::ChatAll;
  type(input, U"held");
  input_key(input, ConsoleKey::Left);
  input_key(input, ConsoleKey::Left);
  input_key(input, ConsoleKey::Backspace);  // "hld"
  type(input, U"oo");                        // "hoold"
  input_key(input, ConsoleKey::Delete);      // "hood"
  EXPECT_EQ(line_text(input), "hood");
  EXPECT_EQ(input.cursor, 3u);
  input_key(input, ConsoleKey::Home);
  input_key(input, ConsoleKey::Backspace);  // nothing before the start
  input_key(input, ConsoleKey::Left);
  type(input, U"*");
  input_key(input, ConsoleKey::End);
  input_key(input, ConsoleKey::Delete);  // nothing past the end
  input_key(input, ConsoleKey::Right);
  type(input, U"!");
  EXPECT_EQ(line_text(input), "*hood!");
  input_key(input, ConsoleKey::Escape);
  EXPECT_EQ(input.mode, ConsoleMode::Closed);
  EXPECT_TRUE(input.chars.empty());
}

}  // namespace
}  // namespace console

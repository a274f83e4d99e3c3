/*
 * Drives the line the way the client does, through `input_key` alone, and checks text, cursor,
 * mode and history after the keys. The helpers `type`, `console_with_history` and `completed`
 * build a line from key events, so the typing limits and the skipping of control characters apply
 * in each test. Completion runs against the built-in command tables, and against fixed sources or
 * real demo files where a context is passed.
 */
#include "client/console/input_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "testkit/temp_dir.h"

#include "client/console/testing/fixed_sources.h"
#include "client/console/text.h"

namespace console {
namespace {

void type(ConsoleInput& input, std::u32string_view text) {
  for (const char32_t c : text) input_key(input, character_key(c));
}

// The history is built by pressing Enter, so immediate repeats would merge. The result is in
// console mode with an empty line and no walk in progress.
ConsoleInput console_with_history(std::initializer_list<std::u32string_view> lines) {
  ConsoleInput input;
  input.mode = ConsoleMode::Console;
  for (const std::u32string_view line : lines) {
    type(input, line);
    input_key(input, ConsoleKey::Enter);
  }
  return input;
}

// The line after Tab on `typed`, with the completion context when one is given.
std::string completed(std::u32string_view typed, const CompletionContext* context = nullptr) {
  ConsoleInput input;
  input.mode = ConsoleMode::Console;
  type(input, typed);
  input_key(input, ConsoleKey::Tab, context);
  // Typing and completing both leave the cursor at the end, so this holds whether or not Tab
  // changed anything.
  EXPECT_EQ(input.cursor, input.chars.size());
  return line_text(input);
}

TEST(ConsoleInputLine, TeamChatSendsTheTrimmedLineAndCloses) {
  ConsoleInput input;
  input.mode = ConsoleMode::ChatTeam;
  // The blanks at both ends go, while the quotes inside reach the outcome unchanged.
  type(input, U"  on me, \"now\" ");
  const LineOutcome outcome = input_key(input, ConsoleKey::Enter);
  EXPECT_EQ(outcome, (LineOutcome{LineOutcome::Chat{"on me, \"now\"", true}}));
  EXPECT_EQ(input.mode, ConsoleMode::Closed);
  EXPECT_TRUE(input.chars.empty());
  EXPECT_EQ(input.cursor, 0u);
  // Chat lines are not recorded; only console lines are.
  EXPECT_TRUE(input.history.empty());
  const std::string words[] = {"say_team", "on me, \"now\""};
  // The double quotes become single ones only when the server command is built, where double
  // quotes enclose the whole argument.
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
  // The two blank rows differ: chat closes and loses its blanks, while the console stays open with
  // both of them still on the line.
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
  // The second "a" follows an equal entry and is dropped; the last one follows "b" and is kept.
  for (const std::u32string_view line : {U"a", U"a", U"b", U"a"}) {
    type(input, line);
    input_key(input, ConsoleKey::Enter);
  }
  EXPECT_THAT(input.history, ::testing::ElementsAre("a", "b", "a"));
  // The 70 lines are different single characters from "0" to "u", so none merges with its
  // neighbour. With the three before them that makes 73, and 9 have to go to leave 64.
  for (int i = 0; i < 70; ++i) {
    type(input, std::u32string(1, static_cast<char32_t>(U'0' + i)));
    input_key(input, ConsoleKey::Enter);
  }
  EXPECT_EQ(input.history.size(), kHistoryLimit);
  EXPECT_EQ(input.history.front(), "6");  // a, b, a and 0 to 5 made room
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
    // One character more than the limit is typed, and that last one is dropped.
    type(input, std::u32string(c.limit + 1, U'x'));
    EXPECT_EQ(input.chars.size(), c.limit);
  }
  ConsoleInput input;
  input.mode = ConsoleMode::ChatAll;
  // The tab, U+0085 and U+007F are control codes and vanish, while the no-break space U+00A0 is
  // kept. An escape of this form takes exactly four digits, so the "c" after U+0085 is a letter of
  // its own.
  type(input, U"a\tb\u0085c\u00a0\u007fd\u00e9");
  EXPECT_EQ(line_text(input), "abc\u00a0d\u00e9");
}

TEST(ConsoleInputLine, CursorKeysEditInPlace) {
  ConsoleInput input;
  input.mode = ConsoleMode::ChatAll;
  type(input, U"held");
  // Two steps left put the cursor at 2, so Backspace removes the "e" and leaves it at 1. Typing
  // "oo" moves it to 3, where Delete takes the "l" without moving it.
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
  // The star landing in front shows that the cursor stayed at 0; being unsigned, it would wrap
  // round if it were decremented there.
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

TEST(ConsoleInputLine, UpAndDownWalkTheHistory) {
  ConsoleInput input = console_with_history({U"a", U"b", U"c"});
  type(input, U"draft");
  std::vector<std::string> shown;
  // Four Ups on three entries show that the oldest stays put, and the third Down leaves the walk.
  // The draft typed first is gone by then, so the line ends up empty.
  for (const ConsoleKey key : {ConsoleKey::Up, ConsoleKey::Up, ConsoleKey::Up, ConsoleKey::Up, ConsoleKey::Down,
                               ConsoleKey::Down, ConsoleKey::Down}) {
    input_key(input, key);
    shown.push_back(line_text(input));
    EXPECT_EQ(input.cursor, input.chars.size());
  }
  EXPECT_THAT(shown, ::testing::ElementsAre("c", "b", "a", "a", "b", "c", ""));
  EXPECT_EQ(input.history_pos, std::nullopt);
  type(input, U"kept");
  input_key(input, ConsoleKey::Down);  // not walking: nothing
  EXPECT_EQ(line_text(input), "kept");

  ConsoleInput empty;
  empty.mode = ConsoleMode::Console;
  type(empty, U"x");
  // With no history Up must leave the typed text alone.
  input_key(empty, ConsoleKey::Up);
  EXPECT_EQ(line_text(empty), "x");
}

TEST(ConsoleInputLine, ChatIgnoresTheConsoleKeys) {
  ConsoleInput input = console_with_history({U"a"});
  input.mode = ConsoleMode::ChatAll;
  // In the console Tab would turn this into "bind", so an unchanged line shows that chat really
  // ignores the key.
  type(input, U"bin");
  for (const ConsoleKey key : {ConsoleKey::Up, ConsoleKey::Down, ConsoleKey::Tab, ConsoleKey::WheelUp}) {
    EXPECT_EQ(input_key(input, key), LineOutcome{});
    EXPECT_EQ(line_text(input), "bin");
    EXPECT_EQ(input.history_pos, std::nullopt);
  }
  input_key(input, ConsoleKey::Enter);
  // The chat line just sent was not added, so the entry from the console is still the only one.
  EXPECT_THAT(input.history, ::testing::ElementsAre("a"));
}

TEST(ConsoleInputLine, CommandWordsCompleteFromTheRoutingTables) {
  struct Case {
    std::u32string_view typed;
    std::string_view line;
  };
  // A closing blank in the expected line means a single candidate was left. The empty line matches
  // everything, but those names share no first character, so nothing is added.
  const Case cases[] = {
      {U"unbinda", "unbindall "},
      {U"+for", "+forward "},
      {U"-melee_b", "-melee_breath "},
      {U"bin", "bind"},        // bind and bindlist share it
      {U"bind", "bind"},       // a second press finds nothing longer
      {U"OPEN", "OPEN"},       // openScriptMenu and openmenu share only "open"
      {U"timed", "timedemo "}, // stock commands complete too
      {U"zzz", "zzz"},
      {U"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(completed(c.typed), c.line);
}

TEST(ConsoleInputLine, ArgumentsCompleteByTheirCommandsKind) {
  testing::FixedSources sources;
  sources.maps = {"mp_ruins", "mp_yard"};
  // "cg_fov" is a whole name and also the start of "cg_fovscale", so completing to it adds no
  // blank.
  sources.dvars = {"cg_fov", "cg_fovscale", "com_maxfps"};
  ConfigFileCache cache;
  const CompletionContext context{sources, cache};
  struct Case {
    std::u32string_view typed;
    std::string_view line;
  };
  const Case cases[] = {
      {U"map mp_r", "map mp_ruins "},
      {U"MAP MP_R", "MAP mp_ruins "},             // the word keeps its case; the argument is matched lower-cased
      {U"map　mp_r", "map mp_ruins "},        // any white space parts them, and becomes a blank
      {U"map ", "map mp_"},
      {U"map mp_ruins x", "map mp_ruins x"},      // only the first argument completes
      {U"quit ", "quit "},                        // no kind
      {U"seta cg_f", "seta cg_fov"},
      {U"cg_fovs", "cg_fovscale "},               // dvars complete as command words too
      {U"com_", "com_maxfps "},
  };
  for (const Case& c : cases) EXPECT_EQ(completed(c.typed, &context), c.line);
  EXPECT_EQ(completed(U"map mp_r"), "map mp_r");  // without a context an argument has no candidates
}

TEST(ConsoleInputLine, CompletionCutsTheCommonStartAtWholeCharacters) {
  testkit::TempDir config;
  // U+00E9 and U+00E8 share their first byte.
  config.write("demos/xété.ovkdemo", "");
  config.write("demos/xère.ovkdemo", "");
  testing::FixedSources sources;
  sources.folder = config.path();
  ConfigFileCache cache;
  const CompletionContext context{sources, cache};
  // Both names match, and they part inside the second character, so only "x" may be put in.
  EXPECT_EQ(completed(U"demo ", &context), "demo x");
  // The typed accent rules out the second name, and the one left is completed whole with its
  // blank.
  EXPECT_EQ(completed(U"demo xé", &context), "demo xété ");
}

}  // namespace
}  // namespace console

/*
 * Checks the cleaning and quoting of words, the lines built for a server, and completion. Most
 * cases are tables of input and expected text, chosen around characters that are control, white
 * space or both. The button tests drain a cursor through `all_candidates` and then step one by
 * hand to see where it resumes.
 */
#include "client/console/text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace console {
namespace {

using ::testing::ElementsAre;

TEST(ConsoleText, QuotesWordsThatHoldWhiteSpace) {
  struct Case {
    std::string word;
    std::string quoted;
  };
  const Case cases[] = {
      {"on me", "\"on me\""},
      {"now", "now"},
      {"say \"x\"", "\"say 'x'\""},
      {"a\tb", "ab"},                                  // a tab is a control character, dropped
      {"a\xc2\xa0" "b", "\"a\xc2\xa0" "b\""},          // U+00A0 is white space and stays
      {"a\xc2\x85" "b", "ab"},                         // U+0085 is a control character
      {"\x01\x1f\x7f\xc2\x9f", ""},                    // only control characters
      {"x\xe3\x80\x80y", "\"x\xe3\x80\x80y\""},        // U+3000
      {"\xe2\x80\x8b", "\xe2\x80\x8b"},                // U+200B is not white space
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
      {"", ""},
  };
  // All rows go through one call, so the test also shows that the result keeps the order and
  // number of the words, including those cleaned to nothing.
  std::vector<std::string> words;
  for (const Case& c : cases) words.push_back(c.word);
  const std::vector<std::string> quoted = quote_arguments(words);
  ASSERT_EQ(quoted.size(), std::size(cases));
  for (std::size_t i = 0; i < quoted.size(); ++i) EXPECT_EQ(quoted[i], cases[i].quoted) << cases[i].word;
}

TEST(ConsoleText, CleanTextKeepsOtherCharactersAndBytes) {
  // Lone bytes 0x80 and 0x81 are not the characters U+0080 and U+0081, so they are not dropped as
  // controls. The literal is split before `d` because a hex escape would take that letter as
  // another digit.
  EXPECT_EQ(clean_text("a\"b\nc\x80\x81" "d"), "a'bc\x80\x81" "d");  // ill-formed bytes pass as they were
  // Only the escape character goes; the rest of the colour sequence is printable and stays.
  EXPECT_EQ(clean_text("\x1b[31mred"), "[31mred");
}

TEST(ConsoleText, ServerCommandText) {
  struct Case {
    std::vector<std::string> words;
    std::optional<std::string> line;
  };
  // The `say` rows end up as one quoted text, the others as separate words. In the `tell` row
  // `\x02` is cleaned to nothing and still arrives as an empty quoted word.
  const Case cases[] = {
      {{}, std::nullopt},
      {{"SAY", "hello", "world"}, "say \"hello world\""},
      {{"say_team", "\"go\"", "now "}, "say_team \"'go' now \""},  // the said text keeps its blanks
      {{"sayit", "x"}, "sayit \"x\""},
      {{"say"}, std::nullopt},
      {{"say", " ", "\t"}, std::nullopt},
      {{"say", "\xe3\x80\x80"}, std::nullopt},
      {{"Kick", "on me", "now"}, "kick \"on me\" now"},
      {{"callvote", "map", ""}, "callvote map \"\""},           // an empty word stays a word
      {{"tell", "a\x01" "b", "\x02"}, "tell ab \"\""},
      {{"score"}, "score"},
      {{"cmd", "x\xc2\xa0"}, "cmd \"x\xc2\xa0\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(server_command_text(c.words), c.line) << (c.words.empty() ? "" : c.words.front());
  }
  // The inner quotes become single and the line feed is dropped, so the value cannot end its own
  // quoted word.
  EXPECT_EQ(set_command_text("sv_hostname", "a \"b\"\n", false), "set sv_hostname \"a 'b'\"");
  // An empty value keeps its pair of quotes, so the line still has three words.
  EXPECT_EQ(set_command_text("name", "", true), "seta name \"\"");
}

TEST(ConsoleText, CompletionMatchesByLowerCasedPrefix) {
  EXPECT_TRUE(completion_matches("", ""));
  EXPECT_TRUE(completion_matches("", "anything"));
  EXPECT_TRUE(completion_matches("+fo", "+FORWARD"));
  EXPECT_TRUE(completion_matches("cg_fov", "cg_fov"));
  // A typed word longer than the candidate cannot be its prefix, even when all the candidate's
  // characters agree.
  EXPECT_FALSE(completion_matches("cg_fovx", "cg_fov"));
  EXPECT_FALSE(completion_matches("+FO", "+forward"));  // the typed word comes lower-cased
  EXPECT_FALSE(completion_matches("-fo", "+forward"));
}

// Drains a fresh cursor, then asks once more, since a finished cursor must keep answering none.
std::vector<std::string> all_candidates(std::string_view typed) {
  std::vector<std::string> found;
  ButtonCursor cursor;
  while (auto candidate = button_candidates(cursor, typed)) found.push_back(*candidate);
  EXPECT_EQ(button_candidates(cursor, typed), std::nullopt);  // stays exhausted
  return found;
}

TEST(ConsoleText, ButtonCandidates) {
  EXPECT_THAT(all_candidates("+fo"), ElementsAre("+forward"));
  EXPECT_THAT(all_candidates("x"), ElementsAre());
  // A full name does not end the search: `+melee` is also a prefix of `+melee_breath`, and both
  // come in table order.
  EXPECT_THAT(all_candidates("+melee"), ElementsAre("+melee", "+melee_breath"));

  const std::vector<std::string> minus = all_candidates("-");
  // One for each button; the `+` forms are built on the way but fail the match.
  ASSERT_EQ(minus.size(), 35u);
  EXPECT_EQ(minus.front(), "-actionslot");
  EXPECT_EQ(minus.back(), "-usereload");

  const std::vector<std::string> every = all_candidates("");
  // An empty typed word matches everything: 35 names with two signs each make 70.
  ASSERT_EQ(every.size(), 70u);
  // Steps by pairs: even places hold the `+` form, and the next place holds the same name with
  // `-`.
  for (std::size_t i = 0; i < every.size(); i += 2) {
    EXPECT_EQ(every[i][0], '+');
    EXPECT_EQ(every[i + 1], "-" + every[i].substr(1));
  }

  // A cursor resumes with the `-` form of the pair it stopped in.
  ButtonCursor cursor;
  EXPECT_EQ(button_candidates(cursor, ""), "+actionslot");
  EXPECT_EQ(button_candidates(cursor, ""), "-actionslot");
  EXPECT_EQ(button_candidates(cursor, ""), "+activate");
}

}  // namespace
}  // namespace console

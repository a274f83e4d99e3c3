/*
 * Tables of input and expected output pin down how console text is cut into commands and words,
 * including broken UTF-8 and unclosed quotes. Further tests cover the order in which the command
 * buffer holds queued and inserted text, and when a word needs quotes.
 */
#include "server/core/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace server {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Words = std::vector<std::string>;

// Splitting keeps the quotes and the blanks around a command, as in " say hi"; removing them is
// left to tokenizing. Commands of white space alone disappear.
TEST(CommandLine, Split) {
  struct Case {
    std::string_view text;
    Words commands;
  };
  const Case cases[] = {
      {"set motd \"a;b\"; say hi", {"set motd \"a;b\"", " say hi"}},
      {"set a 1\r\nset b 2\r\n", {"set a 1", "set b 2"}},
      {"say one // two\nsay three", {"say one ", "say three"}},
      {"say one // two", {"say one "}},
      {"map usermaps/mp_ruins", {"map usermaps/mp_ruins"}},
      {"say \"a // b\"", {"say \"a // b\""}},
      {"say \"a\nb\"", {"say \"a\nb\""}},
      {"\n   \n\t\n;;;", {}},
      {"a;;b", {"a", "b"}},
      {"say /x", {"say /x"}},
      {"say x/", {"say x/"}},
      {"", {}},
      {"say \"open", {"say \"open"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_commands(c.text), c.commands);
  }
}

// Quotes join with the text they touch, so ab""cd is one word, while a pair standing alone makes
// an empty word. Malformed bytes are kept as they are.
TEST(CommandLine, Tokenize) {
  struct Case {
    std::string_view text;
    Words words;
  };
  const Case cases[] = {
      {"say \"hello world\"", {"say", "hello world"}},
      {"ab\"\"cd", {"abcd"}},
      {" \"\" x", {"", "x"}},
      {"set \"a b\"cd", {"set", "a bcd"}},
      {"say \"open end", {"say", "open end"}},
      {" \t\n ", {}},
      {"a\tb", {"a", "b"}},
      {"a\u00a0b\u3000c", {"a", "b", "c"}},
      {"\"a\"\"b\" c", {"ab", "c"}},
      {"back\\slash", {"back\\slash"}},
      {"a\xff\xfe b\xc3", {"a\xff\xfe", "b\xc3"}},
      {"\"\xe2\x80\"x", {"\xe2\x80x"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tokenize_command(c.text), c.words);
  }
  // Reusing a list that held longer and more words leaves exactly the new ones.
  Words reused = {"a long word that was here before", "x", "y", "z"};
  // One list goes through all cases in turn, so it has to grow, shrink and become empty without
  // keeping old words.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    tokenize_command(c.text, reused);
    EXPECT_EQ(reused, c.words);
  }
}

// Inserted commands keep their own order: C runs before D, and both before A.
TEST(CommandLine, QueueAppendsAndInsertGoesFirst) {
  CommandBuffer buffer;
  buffer.queue("A;B");
  buffer.insert("C\nD");
  EXPECT_THAT(buffer.commands, ElementsAre("C", "D", "A", "B"));
  CommandBuffer other;
  other.queue("A;B");
  other.queue("C;D");
  EXPECT_THAT(other.commands, ElementsAre("A", "B", "C", "D"));
  other.insert("");
  EXPECT_EQ(other.commands.size(), 4u);
}

// A no-break space counts as white space and brings quotes; an empty word comes back without any.
TEST(CommandLine, QuoteWord) {
  EXPECT_EQ(quote_word("plain"), "plain");
  EXPECT_EQ(quote_word("two words"), "\"two words\"");
  EXPECT_EQ(quote_word("a\u00a0b"), "\"a\u00a0b\"");
  EXPECT_EQ(quote_word(""), "");
}

}  // namespace
}  // namespace server

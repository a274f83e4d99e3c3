/*
 * Checks the text lookups and the option cursor on small literal inputs, mostly at their edges:
 * words without a value, white space beyond ASCII, an empty prefix and a cursor at the end.
 */
#include "client/text/lookup.h"

#include <gtest/gtest.h>

namespace text {
namespace {

TEST(LineValue, FindsTheFirstLineOfTheKey) {
  constexpr std::string_view kArena = "{\r\n  Gametype   \"WAR\"\r\nmap\nmap mp_ruins\nMAP mp_other\n}";
  struct Case {
    std::string_view text;
    std::string_view key;
    std::optional<std::string> value;
  };
  // The U+3000 between key and value takes three bytes, so this row fails if the separator is
  // skipped as a single byte; the U+00A0 in front must be trimmed before the key is compared.
  const Case cases[] = {
      {kArena, "gametype", "war"},                 // quotes dropped, lower-cased
      {kArena, "map", "mp_ruins"},                 // a word alone has no value: the search goes on
      {kArena, "longname", std::nullopt},
      {"key\t\"\"a b\"\"  ", "KEY", "a b"},
      {"keys x\nkey y", "key", "y"},               // the whole first word must match
      {"\xC2\xA0" "map\xE3\x80\x80" "Mp_X", "map", "mp_x"},
      {"map", "map", std::nullopt},
      {"", "map", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(line_value(c.text, c.key), c.value);
  }
}

TEST(NamesWithPrefix, KeepsMatchesInOrderLowerCased) {
  const std::string_view names[] = {"CG_DRAWFPS", "g_gametype", "cg_fov", "Cg", "xcg_"};
  EXPECT_EQ(names_with_prefix(names, "cg_"), (std::vector<std::string>{"cg_drawfps", "cg_fov"}));
  // Every name starts with the empty prefix, so all come back, lower-cased.
  EXPECT_EQ(names_with_prefix(names, ""),
            (std::vector<std::string>{"cg_drawfps", "g_gametype", "cg_fov", "cg", "xcg_"}));
  EXPECT_TRUE(names_with_prefix(names, "CG_").empty());  // the prefix is compared as given
}

}  // namespace
}  // namespace text

namespace args {
namespace {

TEST(OptionValue, TakesTheNextWord) {
  const std::string_view words[] = {"--connect", "10.0.0.1:28960", "--connect"};
  // The cursor already stands past the option itself, at its value.
  Args cursor{words, 1};
  EXPECT_EQ(option_value(cursor, "--connect"), "10.0.0.1:28960");
  EXPECT_EQ(cursor.next, 2u);
  cursor.next = 3;
  EXPECT_EQ(option_value(cursor, "--connect"), std::unexpected(std::string("--connect needs a value")));
  // A failed take leaves the cursor where it was.
  EXPECT_EQ(cursor.next, 3u);
}

}  // namespace
}  // namespace args

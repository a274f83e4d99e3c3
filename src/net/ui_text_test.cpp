/*
 * Checks the text forms against exact strings and by reading written text back. The table tests
 * print the failing input, and no test depends on another.
 */
#include "net/ui_text.h"

#include <gtest/gtest.h>

#include <string>

#include "net/server_command.h"

namespace net::ui {
namespace {

TEST(UiText, QuoteEscapesLineFeedsQuotesAndBackslashes) {
  std::string out = "say ";
  quote("a\"b\nc", out);
  EXPECT_EQ(out, "say \"a\\\"b\\nc\"");
  // The 9 is five characters of input, two enclosing quotes and two added backslashes; the 4 is
  // the untouched "say ".
  EXPECT_EQ(out.size(), 4u + 9);
  std::string empty;
  quote("", empty);
  EXPECT_EQ(empty, "\"\"");
  std::string backslash;
  quote("\\", backslash);
  EXPECT_EQ(backslash, R"("\\")");
}

TEST(UiText, ClientInfoTextReadsBack) {
  const ClientInfo al{"Al", 5, 2, 3, 1, 4, 0};
  EXPECT_EQ(write_client_info(al), R"(n\Al\t\1\s\5\k\2\d\3\r\4\p\0)");
  EXPECT_EQ(parse_client_info(write_client_info(al)), al);

  // Extreme values show that the full range of each number type survives the round trip, while the
  // name loses both backslashes.
  const ClientInfo odd{"a\\b\\", -7, INT32_MAX, INT32_MIN, 255, 0, 9};
  const std::string text = write_client_info(odd);
  EXPECT_EQ(text.find("a\\b\\"), std::string::npos);
  ClientInfo expected = odd;
  expected.name = "ab";
  EXPECT_EQ(parse_client_info(text), expected);
}

TEST(UiText, ClientInfoParsing) {
  struct Case {
    std::string_view text;
    std::optional<ClientInfo> info;
  };
  // The rows cover reversed key order, unknown and repeated keys, numbers out of range, signs, a
  // key without a value and empty keys. For example, 256 does not fit the rank and gives 0, and
  // "+8" reads as 8 but "+-1" as 0.
  const Case cases[] = {
      {"", std::nullopt},
      {R"(p\0\r\4\d\3\k\2\s\5\t\1\n\Al)", ClientInfo{"Al", 5, 2, 3, 1, 4, 0}},
      {R"(x\1\n\Al\nn\Bo)", ClientInfo{"Al", 0, 0, 0, 0, 0, 0}},
      {R"(s\-7\t\-1\r\256\k\)", ClientInfo{"", -7, 0, 0, 0, 0, 0}},
      {R"(s\+8\t\+2\d\+-1\p\ 3)", ClientInfo{"", 8, 0, 0, 2, 0, 0}},
      {R"(s\2147483648\k\-2147483648)", ClientInfo{"", 0, INT32_MIN, 0, 0, 0, 0}},
      {R"(n\A\n\B)", ClientInfo{"B", 0, 0, 0, 0, 0, 0}},
      {R"(n)", ClientInfo{}},
      {R"(\\\)", ClientInfo{}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_client_info(c.text), c.info) << c.text;
}

TEST(UiText, MenuResponsesCarryTheServerId) {
  struct Case {
    std::string_view text;
    std::int32_t id;
    std::string_view out;
  };
  // The bare word without its space passes unchanged, while the word with the space gets an id
  // even though nothing follows.
  const Case cases[] = {
      {R"(menuresponse "team_x" "autoassign")", 77, R"(menuresponse 77 "team_x" "autoassign")"},
      {"menuresponse ", -3, "menuresponse -3 "},
      {"menuresponse", 5, "menuresponse"},
      {"menuresponsex y", 5, "menuresponsex y"},
      {"say hello there", 5, "say hello there"},
  };
  for (const Case& c : cases) EXPECT_EQ(menu_response_command(c.text, c.id), c.out) << c.text;
}

}  // namespace
}  // namespace net::ui

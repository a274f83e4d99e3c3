/*
 * Runs find_name over a table of name lists, tracing a failure by the wanted name.
 */
#include "client/profile/names.h"

#include <gtest/gtest.h>

namespace profile {
namespace {

TEST(ProfileNames, FindsTheFirstEqualNameIgnoringAsciiCaseOnly) {
  struct Case {
    std::vector<std::string> names;
    std::string_view wanted;
    std::optional<std::string> out;
  };
  // The names player1 and playe are one character longer and shorter than the wanted one, so a
  // prefix match would fail here; the first case has two equal names and expects the earlier.
  const Case cases[] = {
      {{"player", "PLAYER"}, "Player", "player"},
      {{"Other", "PLAYER"}, "player", "PLAYER"},
      {{"player1"}, "player", std::nullopt},
      {{"playe"}, "player", std::nullopt},
      {{}, "player", std::nullopt},
      {{"\xc3\xa9t\xc3\xa9"}, "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
      // É and é differ outside A to Z: no match.
      {{"\xc3\x89t\xc3\xa9"}, "\xc3\xa9t\xc3\xa9", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wanted);
    EXPECT_EQ(find_name(c.names, c.wanted), c.out);
  }
}

}  // namespace
}  // namespace profile

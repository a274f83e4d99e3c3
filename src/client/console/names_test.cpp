/*
 * Checks the selection between two names and the path stem, the latter through a table with one
 * row per edge case.
 */
#include "client/console/names.h"

#include <gtest/gtest.h>

namespace text {
namespace {

TEST(Names, OptionalNameTakesTheSelectedNonEmptyName) {
  EXPECT_EQ(optional_name(true, "first", "second"), "first");
  EXPECT_EQ(optional_name(false, "first", "second"), "second");
  // The flag alone selects: an empty or absent first name gives no result and does not fall back
  // to "second".
  EXPECT_EQ(optional_name(true, "", "second"), std::nullopt);
  EXPECT_EQ(optional_name(true, std::nullopt, "second"), std::nullopt);
  EXPECT_EQ(optional_name(false, "first", std::nullopt), std::nullopt);
}

TEST(Names, PathStemOfTheLastComponent) {
  struct Case {
    std::optional<std::string_view> path;
    std::optional<std::string> stem;
  };
  const Case cases[] = {
      {"main/pack_01.zqd", "pack_01"},
      {"main\\pack_02.zqd", "pack_02"},
      {"main/.hidden", ".hidden"},
      {"a.b.c", "a.b"},
      {"main/.a.b", ".a"},
      {"noext", "noext"},
      {"main/..", std::nullopt},
      {"main/", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
      {std::string_view("m/\xff\x41.zqd"), "\xEF\xBF\xBD" "A"},
  };
  for (const auto& c : cases) {
    // The trace names the failing row; "(none)" labels the absent path, which would otherwise look
    // like the empty one.
    SCOPED_TRACE(std::string(c.path.value_or("(none)")));
    EXPECT_EQ(path_stem(c.path), c.stem);
  }
}

}  // namespace
}  // namespace text

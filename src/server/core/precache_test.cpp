/*
 * Checks that numbers are shared or separate according to the kind of lookup, that a cut leaves
 * nothing behind in the indexes, and that a long list keeps its numbering.
 */
#include "server/core/precache.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace server::precache {
namespace {

TEST(PrecacheList, FoldedNamesShareTheFirstNumberAndExactOnesDoNot) {
  NameList list;
  EXPECT_EQ(find_or_add(list, "foo"), 1);
  EXPECT_EQ(find_or_add(list, "Foo"), 1);
  EXPECT_EQ(list.size(), 1u);
  // Only "foo" is held so far, so the exact lookup misses and "Foo" becomes entry 2.
  EXPECT_EQ(find_or_add_exact(list, "Foo"), 2);
  EXPECT_EQ(find_or_add_exact(list, "foo"), 1);
  // The folded index keeps the first spelling's number; the second stays as spelled.
  EXPECT_EQ(find_or_add(list, "FOO"), 1);
  EXPECT_EQ(list[1], "Foo");
  EXPECT_EQ(find_or_add(list, "bar"), 3);
}

TEST(PrecacheList, TruncateForgetsTheNamesAfterTheCut) {
  NameList list;
  for (const char* name : {"a", "b", "c", "B"}) find_or_add_exact(list, name);
  list.truncate(1);
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(list.find("b"), std::nullopt);
  // The earlier "b" had number 2 and "B" had 4; with only "a" left, "B" takes 2.
  EXPECT_EQ(find_or_add_exact(list, "B"), 2);
  EXPECT_EQ(find_or_add(list, "b"), 2);
  list.truncate(5);
  EXPECT_EQ(list.size(), 2u);
  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.find("a"), std::nullopt);
}

TEST(PrecacheList, AFullModelListFindsEveryNameByItsNumber) {
  NameList list;
  for (int i = 1; i <= 511; ++i) ASSERT_EQ(find_or_add(list, fmt::format("mp/Model_{}", i)), i);
  // Steps through 1, 52, 103 and so on up to 511, so both ends are probed.
  for (int i = 1; i <= 511; i += 51) EXPECT_EQ(find_or_add(list, fmt::format("MP/model_{}", i)), i);
  EXPECT_EQ(list.size(), 511u);
}

}  // namespace
}  // namespace server::precache

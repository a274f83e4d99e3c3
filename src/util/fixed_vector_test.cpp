/*
 * Takes one small list through filling, refusal, erasure, comparison and clearing, each step
 * building on the last.
 */
#include "util/fixed_vector.h"

#include <gtest/gtest.h>

#include <span>
#include <vector>

namespace util {
namespace {

TEST(FixedVector, KeepsOrderThroughErasureAndRefusesAnItemPastItsCapacity) {
  FixedVector<int, 4> items{1, 2, 3};
  items.push_back(4);
  EXPECT_EQ(items.size(), 4u);
  // The check comes before the write, so the refused item leaves the four others intact.
  EXPECT_THROW(items.push_back(5), InternalFailure);

  const int* next = items.erase(items.begin() + 1);
  EXPECT_EQ(*next, 3);
  EXPECT_EQ(std::vector<int>(items.begin(), items.end()), (std::vector<int>{1, 3, 4}));
  items.erase(items.end() - 1);
  // The erased slots still hold 4 and the other list's spare ones 0, yet they compare equal.
  EXPECT_EQ(items, (FixedVector<int, 4>{1, 3}));
  EXPECT_NE(items, (FixedVector<int, 4>{1, 3, 0})) << "only the items held count";

  const std::span<const int> view = items;
  EXPECT_EQ(view.size(), 2u);
  items.clear();
  EXPECT_TRUE(items.empty());
  items.push_back(9);
  EXPECT_EQ(items[0], 9);
}

}  // namespace
}  // namespace util

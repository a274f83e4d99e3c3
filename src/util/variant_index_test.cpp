/*
 * Checks the type's index at build time, then against the variant's own index() at run time.
 */
#include "util/variant_index.h"

#include <gtest/gtest.h>

#include <string>

namespace util {
namespace {

using V = std::variant<int, std::string, double>;
static_assert(variant_index<int, V> == 0);
static_assert(variant_index<std::string, V> == 1);
static_assert(variant_index<double, V> == 2);
static_assert(variant_index<float, V> == std::variant_size_v<V>, "a type that is no alternative is one past the end");

TEST(VariantIndex, AgreesWithTheVariantAtRunTime) {
  // The inner parentheses keep the comma between template arguments from splitting the macro's
  // arguments.
  EXPECT_EQ(V(2.5).index(), (variant_index<double, V>));
  EXPECT_EQ(V(std::string("x")).index(), (variant_index<std::string, V>));
}

}  // namespace
}  // namespace util

/*
 * Runs `parse_vec3` over a table of word lists, from complete to empty.
 */
#include "client/console/args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace args {
namespace {

using Vec3 = std::array<float, 3>;

TEST(Args, ParseVec3NeedsThreeNumbersAfterTheCommandWord) {
  struct Case {
    std::vector<std::string> words;
    std::optional<Vec3> out;
  };
  // Words past the fourth are ignored, and a bad number fails the whole in the last place as in
  // the first.
  const Case cases[] = {
      {{"cmd", "1", "2.5", "-3"}, Vec3{1.0f, 2.5f, -3.0f}},
      {{"cmd", "1", "2", "3", "extra"}, Vec3{1.0f, 2.0f, 3.0f}},
      {{"cmd", "1", "2"}, std::nullopt},
      {{"cmd", "1", "2", "x"}, std::nullopt},
      {{"cmd", "x", "2", "3"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.size());
    // Exact comparison works because 2.5 and the whole numbers have exact float values.
    EXPECT_EQ(parse_vec3(c.words), c.out);
  }
}

}  // namespace
}  // namespace args

/*
 * Round-trips a two-pixel image through a PAM file, then checks the tolerance, the failure text, a
 * size mismatch and a foreign format.
 */
#include "testkit/golden.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "testkit/temp_dir.h"

namespace testkit {
namespace {

TEST(GoldenImage, ComparesEachChannelWithinTheTolerance) {
  if (const char* update = std::getenv("ORVIK_UPDATE_GOLDEN"); update != nullptr && *update == '1') {
    GTEST_SKIP() << "compares nothing while goldens are being written";
  }
  TempDir dir;
  const Image golden{2, 1, {10, 20, 30, 255, 0, 0, 0, 0}};
  const auto file = dir.write("image.pam", to_pam(golden));
  EXPECT_EQ(from_pam(read_text(file))->rgba, golden.rgba);
  EXPECT_TRUE(matches_golden_image(file, golden));

  // Red of the first pixel and alpha of the second are each off by 2: within a tolerance of 2, two
  // bad pixels at 1.
  const Image near{2, 1, {12, 20, 30, 255, 0, 0, 0, 2}};
  EXPECT_TRUE(matches_golden_image(file, near, 2));
  const auto off = matches_golden_image(file, near, 1);
  ASSERT_FALSE(off);
  EXPECT_NE(std::string(off.message()).find("2 pixels differ"), std::string::npos) << off.message();
  EXPECT_NE(std::string(off.message()).find("the first at (0, 0): 0c141eff, expected 0a141eff"), std::string::npos) << off.message();
  // The same eight bytes in another shape, so only the size check can fail.
  EXPECT_FALSE(matches_golden_image(file, Image{1, 2, near.rgba})) << "another size";
  EXPECT_FALSE(from_pam("P6\n1 1\n255\nabc"));
}

}  // namespace
}  // namespace testkit

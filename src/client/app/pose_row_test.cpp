/*
 * Checks the text of a pose row: two decimals, angles in degrees, the flipped pitch and the folded
 * yaw, which is cut out of the row as its fifth column.
 */
#include "client/app/pose_row.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(PoseRow, DegreesTwoDecimalsAndAFlippedPitch) {
  EXPECT_EQ(pose_row({1, 2, 3.456f, 0, 0.1f, 0, 65, 1.5708f}, 7), "7,1.00,2.00,3.46,0.00,-5.73,0.00,65.00,90.00");
  EXPECT_EQ(pose_row({-1, 0, 0, 0, -0.5f, 0.25f, 80, 0}, 18446744073709551615u),
            "18446744073709551615,-1.00,0.00,0.00,0.00,28.65,14.32,80.00,0.00");
}

// The yaw column of a row.
std::string yaw_of(const std::string& row) {
  std::size_t start = 0;
  for (int comma = 0; comma < 4; ++comma) start = row.find(',', start) + 1;
  return row.substr(start, row.find(',', start) - start);
}

TEST(PoseRow, YawFoldsIntoAHalfTurnEachWay) {
  struct Case {
    float yaw;
    const char* shown;
  };
  // 3.5 radians are 200.54 degrees, less one turn -159.46. -20 radians are -1145.92 degrees and
  // need three turns added to reach -65.92, so a single correction would not do.
  const Case cases[] = {{3.5f, "-159.46"}, {-3.5f, "159.46"}, {7.0f, "41.07"}, {-20.0f, "-65.92"}, {1.0f, "57.30"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yaw);
    EXPECT_EQ(yaw_of(pose_row({0, 0, 0, c.yaw, 0, 0, 0, 0}, 0)), c.shown);
  }
}

}  // namespace
}  // namespace app

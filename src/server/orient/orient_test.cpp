/*
 * Checks the conversion from angles to axes and back, then composition. Exact comparison is used
 * where the arithmetic loses nothing, and a tolerance where sines and arc tangents round.
 */
#include "server/orient/orient.h"

#include <gtest/gtest.h>

namespace server::orient {
namespace {

TEST(Orient, IdentityAndStraightUpOrDown) {
  const Axes identity{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  EXPECT_EQ(axes_from_angles({0, 0, 0}), identity);
  EXPECT_EQ(relative_angles(identity), (Vec3{0, 0, 0}));
  // Forward along +z is straight up, which reads as pitch 270, and straight down as 90.
  EXPECT_EQ(relative_angles({{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}), (Vec3{270, 0, 0}));
  EXPECT_EQ(relative_angles({{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}), (Vec3{90, 0, 0}));
}

TEST(Orient, AnglesComeBackInTheirRanges) {
  struct Case {
    Vec3 in;
    Vec3 out;
  };
  // Pitch and yaw return between 0 and 360 while roll keeps its sign: pitch -30 becomes 330, but
  // roll -120 stays.
  const Case cases[] = {
      {{0, 0, 120}, {0, 0, 120}},  {{0, 0, -120}, {0, 0, -120}}, {{0, 0, 180}, {0, 0, 180}},
      {{-30, 0, 0}, {330, 0, 0}},  {{0, -90, 0}, {0, 270, 0}},   {{45, 200, 30}, {45, 200, 30}},
      {{-60, 10, -170}, {300, 10, -170}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in[0] << " " << c.in[1] << " " << c.in[2]);
    const Vec3 back = relative_angles(axes_from_angles(c.in));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], c.out[i], 1e-3f);
  }
}

TEST(Orient, ComposingWithTheIdentityChangesNothing) {
  const Axes identity{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const Axes turned = axes_from_angles({20, 75, -40});
  // Multiplying by one and adding zeros alters no value, so equality can be exact.
  EXPECT_EQ(compose(turned, identity), turned);
  EXPECT_EQ(compose(identity, turned), turned);
  // Two quarter turns of yaw are a half turn.
  const Vec3 half = relative_angles(compose(axes_from_angles({0, 90, 0}), axes_from_angles({0, 90, 0})));
  EXPECT_NEAR(half[1], 180.0f, 1e-4f);
}

}  // namespace
}  // namespace server::orient

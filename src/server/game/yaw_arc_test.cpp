#include <cmath>

#include <gtest/gtest.h>

#include "server/game/turret.h"

namespace server::game {
namespace {

TEST(YawArc, TheDirectionFromOriginToPointAgainstTheArcsCentre) {
  struct Case {
    float yaw, arc_a, arc_b;
    float direction;  // degrees, of point - origin; NaN: the two are the same point
    bool inside;
  };
  const float same = std::nanf("");
  const Case cases[] = {
      {0, -45, 45, 0, true},    {0, -45, 45, 45, true},    {0, -45, 45, 46, false},  {0, -45, 45, -46, false},
      // Both limits positive: the arc runs from 45 to 135, centred on 90.
      {0, 45, 45, 0, false},    {0, 45, 45, 90, true},     {0, 45, 45, 134, true},
      // The centre wraps past 180.
      {170, -30, 30, -170, true}, {170, -30, 30, 150, true}, {170, -30, 30, 130, false},
      {350, -20, 20, 5, true},  {-360, -20, 20, 0, true},
      // Standing on the spot: 90 degrees off any centre.
      {0, -45, 45, same, false}, {0, -90, 90, same, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.yaw << " " << c.arc_a << " " << c.arc_b << " " << c.direction);
    const Vec3 origin = {100, -50, 7};
    Vec3 point = origin;
    if (!std::isnan(c.direction)) {
      const float r = c.direction * 3.14159265358979f / 180.0f;
      point = {origin[0] + 64 * std::cos(r), origin[1] + 64 * std::sin(r), -300};
    }
    EXPECT_EQ(within_yaw_arc(c.yaw, c.arc_a, c.arc_b, point, origin), c.inside);
  }
}

}  // namespace
}  // namespace server::game

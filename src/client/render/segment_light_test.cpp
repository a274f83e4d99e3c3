/*
 * Runs segment_light_draw over a table of ends and radii around its two limits, checking which
 * cases give a record and that the record carries the inputs through.
 */
#include "client/render/segment_light.h"

#include <gtest/gtest.h>

#include <limits>
#include <string_view>

#include "fx/testing/defs.h"

namespace render {
namespace {

TEST(SegmentLight, DegenerateSegmentsAndRadiiGiveNoDraw) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::string_view name;
    sim::Vec3 end;
    float radius;
    bool drawn;
  };
  // The segment starts at the origin, so its squared length is x squared: 0.0101 gives 0.00010201,
  // just over 0.0001, and 0.0099 gives 0.00009801, just under.
  const Case cases[] = {
      {"ordinary", {10, 0, 0}, 6, true},
      {"squared length just above the limit", {0.0101f, 0, 0}, 1, true},
      {"squared length below", {0.0099f, 0, 0}, 1, false},
      {"no length", {0, 0, 0}, 1, false},
      {"radius at the limit", {1, 0, 0}, 0.001f, true},
      {"radius below", {1, 0, 0}, 0.00099f, false},
      {"negative radius", {1, 0, 0}, -3, false},
      {"NaN radius", {1, 0, 0}, kNan, false},
      {"NaN end", {kNan, 0, 0}, 1, false},
  };
  const auto laser = fx::testing::material("laser_light");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto draw = segment_light_draw(laser, {0, 0, 0}, c.end, c.radius, 0xFFFFFFFFu);
    ASSERT_EQ(draw.has_value(), c.drawn);
    // A refused case has no record to read.
    if (!draw) continue;
    EXPECT_EQ(draw->material, laser);
    EXPECT_EQ(draw->end, c.end);
    EXPECT_EQ(draw->radius, c.radius);
    EXPECT_EQ(draw->color, 0xFFFFFFFFu);
  }
}

}  // namespace
}  // namespace render

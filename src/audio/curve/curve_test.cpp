/*
 * Checks the falloff evaluation against a table of distances and gains.
 */
#include "audio/curve/curve.h"

#include <gtest/gtest.h>

namespace audio {
namespace {

TEST(FalloffCurve, GainFollowsTheDistance) {
  // Two knots share x 0.5. Distance 600 gives t = 0.5, where the first segment still yields 1;
  // distance 850 gives t = 0.75, halfway down from 0.2 to 0.
  const FalloffCurve step{{{{0, 1}, {0.5f, 1}, {0.5f, 0.2f}, {1, 0}}}, 4};
  // The knots stop at 0.5, so distance 900, with t = 0.8, runs past them and keeps the last gain.
  const FalloffCurve flat_end{{{{0, 1}, {0.5f, 0.25f}}}, 2};
  struct Case {
    const char* what;
    const FalloffCurve& curve;
    float distance, minimum, maximum, gain;
  };
  const Case cases[] = {
      {"inside the minimum", kLinearFalloff, 50, 100, 1'100, 1.0f},
      {"halfway", kLinearFalloff, 600, 100, 1'100, 0.5f},
      {"at the maximum", kLinearFalloff, 1'100, 100, 1'100, 0.0f},
      {"beyond the maximum", kLinearFalloff, 2'000, 100, 1'100, 0.0f},
      {"minimum equals maximum, above", kLinearFalloff, 100.5f, 100, 100, 0.0f},
      {"minimum equals maximum, at it", kLinearFalloff, 100, 100, 100, 1.0f},
      {"minimum above maximum", kLinearFalloff, 150, 200, 100, 1.0f},
      {"a step: the first segment ending at t wins", step, 600, 100, 1'100, 1.0f},
      {"a step: past it", step, 850, 100, 1'100, 0.1f},
      {"no segment reaches t: the last knot", flat_end, 900, 100, 1'100, 0.25f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FLOAT_EQ(curve::evaluate(c.curve, c.distance, c.minimum, c.maximum), c.gain);
  }
}

}  // namespace
}  // namespace audio

/*
 * Turns a distance into a gain by normalising it between minimum and maximum, then interpolating
 * linearly in the first segment whose end reaches it.
 */
#include "audio/curve/curve.h"

#include <algorithm>

namespace audio::curve {

float evaluate(const FalloffCurve& curve, float distance, float minimum, float maximum) {
  const float a = distance - minimum;
  if (a <= 0) return 1.0f;
  if (minimum >= maximum || a >= maximum - minimum) return 0.0f;
  const float t = std::clamp(a / (maximum - minimum), 0.0f, 1.0f);
  const std::size_t count = std::min<std::size_t>(curve.knot_count, kCurveKnots);
  for (std::size_t i = 0; i + 1 < count; ++i) {
    const CurveKnot& from = curve.knots[i];
    const CurveKnot& to = curve.knots[i + 1];
    if (t <= to.x) {
      const float width = to.x - from.x;
      // A segment of zero width yields its end gain instead of dividing by zero.
      const float f = std::clamp(width > 0 ? (t - from.x) / width : 1.0f, 0.0f, 1.0f);
      return from.y + f * (to.y - from.y);
    }
  }
  return curve.knots[count == 0 ? 0 : count - 1].y;
}

}  // namespace audio::curve

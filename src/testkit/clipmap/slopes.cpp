#include "testkit/clipmap/slopes.h"

#include <cmath>

namespace testkit {

ClipMapBuilder slopes_over_ground(int ramps) {
  ClipMapBuilder b;
  const std::uint16_t stone = b.material("stone", 0, kContentsSolid);
  b.box({-256, -256, -16}, {256, 256, 0}, stone);
  const float s = 1 / std::sqrt(2.0f);
  for (int k = 0; k < ramps; ++k) {
    // x + z at most `top` and at least half a unit less.
    const float top = 64.0f + kSlopeSpacing * static_cast<float>(k);
    b.brush({0, -64, 0}, {64, 64, 160}, stone,
            {{{s, 0, s}, top * s, stone}, {{-s, 0, -s}, -(top - kSlopeThickness) * s, stone}});
  }
  return b;
}

}  // namespace testkit

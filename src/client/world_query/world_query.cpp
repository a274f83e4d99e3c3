/*
 * Answers geometric queries from the arguments alone, with no state kept between calls. The empty
 * world returns fixed results, the triangle query reads three vertices out of raw bytes and places
 * them, and the box query projects eight corners and gathers their extents into a rectangle. The
 * last two return nothing when there is no usable result, so callers must test for that.
 */
#include "client/world_query/world_query.h"

#include <algorithm>
#include <limits>

#include "util/bytes.h"

namespace world_query {
namespace {

// Keeps the smallest and largest seen; a NaN never compares, so it changes neither.
struct Extent {
  // The bounds start the wrong way round, so an extent that took no value has lo above hi and
  // fails the screen test.
  float lo = std::numeric_limits<float>::infinity();
  float hi = -std::numeric_limits<float>::infinity();
  void take(float v) {
    // Two separate tests, because the first value has to set both bounds.
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
};

}  // namespace

sim::cm::Trace EmptyWorld::trace_box(const Vec3&, const Vec3&, const Vec3&, const Vec3&, std::uint16_t,
                                     std::int32_t) const {
  return sim::cm::Trace{};
}

std::int32_t EmptyWorld::point_contents(const Vec3&, std::uint16_t, std::int32_t) const { return 0; }

std::optional<std::array<Vec3, 3>> model_triangle(std::span<const std::uint8_t> vertices, const Columns& placement,
                                                  const Triangle& triangle) {
  // The division rounds down, so an incomplete vertex at the end does not count: 127 bytes hold
  // three vertices.
  const std::size_t count = vertices.size() / kModelVertexSize;
  std::array<Vec3, 3> corners{};
  // i0, i2, i1: the world's triangles face the other way round from the model's.
  constexpr std::array<std::size_t, 3> kOrder = {0, 2, 1};
  for (std::size_t k = 0; k < 3; ++k) {
    const std::uint16_t index = triangle[kOrder[k]];
    if (index >= count) return std::nullopt;
    const std::uint8_t* at = vertices.data() + std::size_t{index} * kModelVertexSize + kModelPositionOffset;
    const float p[3] = {util::load_le<float>(at), util::load_le<float>(at + 4), util::load_le<float>(at + 8)};
    for (std::size_t axis = 0; axis < 3; ++axis) {
      // Only three axes are computed, so the fourth number of each column is never read.
      corners[k][axis] = placement[0][axis] * p[0] + placement[1][axis] * p[1] + placement[2][axis] * p[2] +
                         placement[3][axis];
    }
  }
  return corners;
}

std::optional<ScreenBox> screen_box(const View& view, const BoxEntity& entity) {
  Extent x, y, z;
  bool any = false;
  for (unsigned k = 0; k < 8; ++k) {
    // The bits of k choose the maximum on x, y and z: k = 5 takes the largest x and z and the
    // smallest y.
    const Vec3 corner{(k & 1) ? entity.maxs[0] : entity.mins[0], (k & 2) ? entity.maxs[1] : entity.mins[1],
                      (k & 4) ? entity.maxs[2] : entity.mins[2]};
    const Vec3 d = sim::sub(sim::add(entity.origin, corner), view.eye);
    const float c = sim::dot(d, view.forward);
    // Written as a negation so that a NaN depth is skipped too; it also keeps zero out of the
    // divisions below.
    if (!(c > 0)) continue;
    any = true;
    // Depth is 0 at one unit from the eye and nears 1 far away: c = 0.5 gives -1, c = 2 gives 0.5.
    z.take(1 - 1 / c);
    x.take(sim::dot(d, view.axis_a) / (c * view.scale_x));
    y.take(-sim::dot(d, view.axis_b) / (c * view.scale_y));
  }
  // This must look at the extents before clamping, since afterwards every box would seem to touch
  // the screen.
  if (!any || x.hi < -1 || y.hi < -1 || x.lo > 1 || y.lo > 1 || z.hi < 0 || z.lo > 1) return std::nullopt;
  ScreenBox box{.x0 = std::clamp(x.lo, -1.0f, 1.0f),
                .y0 = std::clamp(y.lo, -1.0f, 1.0f),
                .x1 = std::clamp(x.hi, -1.0f, 1.0f),
                .y1 = std::clamp(y.hi, -1.0f, 1.0f),
                .carried_a = entity.carried_a,
                .carried_b = entity.carried_b,
                .carried_c = entity.carried_c};
  const Vec3 from_reference = sim::sub(entity.origin, view.reference);
  box.distance_squared = sim::dot(from_reference, from_reference);
  // The centre is that of the clamped rectangle: a box from 0.5 to 3 across ends at 1 and has its
  // centre at 0.75.
  const float cx = (box.x0 + box.x1) / 2, cy = (box.y0 + box.y1) / 2;
  box.centre_squared = cx * cx + cy * cy;
  return box;
}

}  // namespace world_query

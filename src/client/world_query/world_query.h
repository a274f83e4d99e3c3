// Small geometric queries the client's effect and listing code share: a trace world that holds nothing
// (runs without map collision trace through it and hit nothing), one triangle of a placed model surface in
// world space, and the screen rectangle an entity's box covers. Only the client uses it.
//
//   const world_query::EmptyWorld nothing;
//   props::step(props, nothing, ...);                                   // never blocked by geometry
//   if (auto tri = world_query::model_triangle(vertices, placement, {0, 1, 2})) ...
//   if (auto box = world_query::screen_box(view, entity)) listing.push_back(*box);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "sim/cm/trace_world.h"
#include "sim/cm/vec3.h"

namespace world_query {

using sim::Vec3;

// A trace world without geometry: every trace runs its whole way and hits nothing (the empty trace, from
// which a world trace starts), and every point is empty.
class EmptyWorld final : public sim::cm::TraceWorld {
 public:
  sim::cm::Trace trace_box(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs,
                           std::uint16_t pass_entity, std::int32_t mask) const override;
  std::int32_t point_contents(const Vec3& point, std::uint16_t pass_entity, std::int32_t mask) const override;
};

// Model surface vertices as the model reader keeps them: 32 bytes each, the position first, where the
// skinning and the renderer read it.
inline constexpr std::size_t kModelVertexSize = 32;
inline constexpr std::size_t kModelPositionOffset = 0;

// A 4 × 4 placement given by its four columns: a point p goes to c0·p.x + c1·p.y + c2·p.z + c3.
using Columns = std::array<std::array<float, 4>, 4>;
using Triangle = std::array<std::uint16_t, 3>;

// The triangle's corners in the world, in the order i0, i2, i1 (the model's winding turned round); none
// when a vertex lies outside the data.
std::optional<std::array<Vec3, 3>> model_triangle(std::span<const std::uint8_t> vertices, const Columns& placement,
                                                  const Triangle& triangle);

// The view a box is projected through: eye, forward axis, the screen's two axes with their scales, and
// the point distances are measured from.
struct View {
  Vec3 eye{};
  Vec3 forward{};
  Vec3 axis_a{};
  Vec3 axis_b{};
  float scale_x = 1;
  float scale_y = 1;
  Vec3 reference{};
};

// What the listing knows of an entity: its origin, its box relative to it, and three values it keeps with
// the result.
struct BoxEntity {
  Vec3 origin{};
  Vec3 mins{};
  Vec3 maxs{};
  std::uint64_t carried_a = 0;
  std::uint32_t carried_b = 0;
  std::uint16_t carried_c = 0;
};

// Normalised screen coordinates, −1 to 1 each way, y growing downwards.
struct ScreenBox {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float distance_squared = 0;  // from the entity's origin to the view's reference point
  float centre_squared = 0;    // of the rectangle's centre from the screen's
  std::uint64_t carried_a = 0;
  std::uint32_t carried_b = 0;
  std::uint16_t carried_c = 0;
  bool operator==(const ScreenBox&) const = default;
};

// None when no corner lies in front of the eye or the box's projection misses the screen, in depth too
// (the box must reach at least 1 unit in front of the eye).
std::optional<ScreenBox> screen_box(const View& view, const BoxEntity& entity);

}  // namespace world_query

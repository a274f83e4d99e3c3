/*
 * Turns laser beams into segment lights, and a segment light into a quad that faces the camera.
 * laser_lights runs beam_light on each beam, which picks the stretch of beam to light and a radius
 * that grows with distance from the viewer. segment_light_mesh takes one such light and builds a
 * textured square around its end point.
 */
#include "client/look/beam_light.h"

#include <bit>
#include <cmath>

#include "render/frame/client_geometry.h"

namespace look {
namespace {

// The light keeps clear of the source's own glow: it starts this far along the beam.
constexpr float kLightStart = 13.0f;
constexpr float kShortSpan = 4.0f;
constexpr float kBeamExtra = 3.0f;
constexpr float kHitExtra = 15.0f;
constexpr std::uint32_t kAllBits = 0xFFFFFFFFu;

}  // namespace

std::optional<render::SegmentLightDraw> beam_light(const std::shared_ptr<const assets::zone::Material>& material,
                                                   const sim::Vec3& view_origin, const LaserBeam& beam) {
  // A beam of length 100 gives 103, or 118 when it hits something.
  const float span = beam.length + kBeamExtra + (beam.hit ? kHitExtra : 0.0f);
  float a = kLightStart;
  float b = span;
  if (span - kLightStart < kShortSpan) {
    // Too short to reach past the start: a 4-unit light centred between the start and the beam's end.
    const float middle = (span + kLightStart) / 2;
    // With length 5 and no hit, span is 8 and middle 10.5, so the light runs from 8.5 to 12.5. At
    // a span of exactly 17 both ways give 13 to 17, so there is no jump.
    a = middle - kShortSpan / 2;
    b = middle + kShortSpan / 2;
  }
  const float distance = sim::length(sim::sub(beam.end, view_origin));
  // The radius is 3 at the eye and grows by 0.006 per unit: 6 at a distance of 500.
  const float radius = (distance * 0.2f * 0.01f + 1.0f) * 3.0f;
  // a and b are distances along the beam only if its direction has unit length.
  return render::segment_light_draw(material, sim::add_scaled(beam.start, a, beam.direction),
                                    sim::add_scaled(beam.start, b, beam.direction), radius, kAllBits);
}

std::vector<render::SegmentLightDraw> laser_lights(const std::shared_ptr<const assets::zone::Material>& material,
                                                   const sim::Vec3& view_origin, std::span<const LaserBeam> beams) {
  std::vector<render::SegmentLightDraw> lights;
  for (const LaserBeam& beam : beams) {
    // Beams without a light are left out, so indices in the result need not match those of beams.
    if (auto light = beam_light(material, view_origin, beam)) lights.push_back(*std::move(light));
  }
  return lights;
}

std::optional<render::DynamicMesh> segment_light_mesh(const render::SegmentLightDraw& light, const sim::Vec3& camera) {
  const sim::Vec3 toward = sim::sub(light.end, camera);
  const float distance = sim::length(toward);
  // Written as a negation so that NaN is rejected too, before the division below.
  if (!(distance > 0) || !std::isfinite(distance)) return std::nullopt;
  const sim::Vec3 view = sim::scale(toward, 1.0f / distance);
  // Across the view: level when the view is not straight up or down, else along x.
  sim::Vec3 right = sim::cross(view, {0, 0, 1});
  if (!(sim::length(right) > 1e-4f)) right = sim::cross(view, {0, 1, 0});
  right = sim::scale(right, light.radius / sim::length(right));
  // right has the radius as its length and is perpendicular to the unit view, so up gets the same
  // length and the square's sides are twice the radius.
  const sim::Vec3 up = sim::cross(right, view);
  const auto bytes = std::bit_cast<std::array<std::uint8_t, 4>>(light.color);
  const auto corner = [&](float x, float y, float u, float v) {
    return render::DynamicVertex{.uv = {u, v},
                                 .position = sim::add(light.end, sim::add(sim::scale(right, x), sim::scale(up, y))),
                                 .color = bytes,
                                 .normal = sim::scale(view, -1.0f),
                                 .tangent = sim::normalized(right)};
  };
  render::DynamicMesh mesh;
  mesh.material = light.material;
  // The corners go round the square from lower left; v runs against y, so the top edge has v = 0.
  render::renderer::push_world_quad(mesh.vertices, corner(-1, -1, 0, 1), corner(1, -1, 1, 1), corner(1, 1, 1, 0),
                                    corner(-1, 1, 0, 0));
  return mesh;
}

}  // namespace look

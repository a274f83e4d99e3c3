#include "client/look/beam_light.h"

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
  const float span = beam.length + kBeamExtra + (beam.hit ? kHitExtra : 0.0f);
  float a = kLightStart;
  float b = span;
  if (span - kLightStart < kShortSpan) {
    // Too short to reach past the start: a 4-unit light centred between the start and the beam's end.
    const float middle = (span + kLightStart) / 2;
    a = middle - kShortSpan / 2;
    b = middle + kShortSpan / 2;
  }
  const float distance = sim::length(sim::sub(beam.end, view_origin));
  const float radius = (distance * 0.2f * 0.01f + 1.0f) * 3.0f;
  return render::segment_light_draw(material, sim::add_scaled(beam.start, a, beam.direction),
                                    sim::add_scaled(beam.start, b, beam.direction), radius, kAllBits);
}

std::vector<render::SegmentLightDraw> laser_lights(const std::shared_ptr<const assets::zone::Material>& material,
                                                   const sim::Vec3& view_origin, std::span<const LaserBeam> beams) {
  std::vector<render::SegmentLightDraw> lights;
  for (const LaserBeam& beam : beams) {
    if (auto light = beam_light(material, view_origin, beam)) lights.push_back(*std::move(light));
  }
  return lights;
}

}  // namespace look

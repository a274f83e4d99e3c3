/*
 * Builds world-space quads that turn their breadth to the camera, for laser beams and tracer
 * segments, and reads the client side effects setting. laser_beam turns a trace result into a
 * beam, and laser_quads makes one quad of each. Tracers go through append_tracer_quads, which cuts
 * a segment into pieces and adds to the caller's list; tracer_quads wraps it with a fresh list.
 * Both paths take their axes from line_frame and skip a line for which it gives none.
 */
#include "client/look/beams.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "render/frame/client_geometry.h"
#include "util/ascii.h"
#include "util/decimal.h"

namespace look {
namespace {

using render::DynamicVertex;
using sim::Vec3;

constexpr float kLaserStartHalfWidth = 0.8f;
constexpr float kTracerHalfWidth = 4.0f;
constexpr float kTwistOffset = 0.5f;
constexpr float kPiecesPerUnit = 8.0f / 100.0f;
// Eight steps around a circle as (side, normal) weights, 45 degrees apart, with 0.71 for the sine
// and cosine of 45 degrees. The first step lies along the normal.
constexpr std::array<std::array<float, 2>, 8> kTwist = {{
    {0, 1}, {0.71f, 0.71f}, {1, 0}, {0.71f, -0.71f}, {0, -1}, {-0.71f, -0.71f}, {-1, 0}, {-0.71f, 0.71f},
}};

// A quad is two triangles.
constexpr std::size_t kQuadVertices = 6;

// Whole pieces, rounded down but at least one: 100 units give 8, 10 units give 0.8 and so 1. The
// cap comes before the cast because casting a float too large for the integer type is undefined;
// NaN fails the comparison and gives 1.
std::size_t piece_count(float length) {
  const float pieces = length * kPiecesPerUnit;
  return pieces >= 1 ? static_cast<std::size_t>(std::min(pieces, 1e6f)) : 1;
}

// The direction, side and normal of a line as seen from the camera; none for a line without length or one
// the camera lies on.
struct LineFrame {
  Vec3 direction;
  Vec3 side;
  Vec3 normal;
  float length;
};
std::optional<LineFrame> line_frame(const Vec3& start, const Vec3& end, const Vec3& camera) {
  const Vec3 along = sim::sub(end, start);
  const float length = sim::length(along);
  // Written as a negated test so that NaN is rejected too. An infinite length passes here, but
  // scaling by its inverse, 0, makes the direction NaN, and the test on across_length then drops
  // the line.
  if (!(length > 0)) return std::nullopt;
  const Vec3 d = sim::scale(along, 1.0f / length);
  const Vec3 middle = sim::add_scaled(start, 0.5f, along);
  // The cross product is perpendicular to both the line and the view to its middle, so the quad
  // shows its full breadth. It shrinks to zero when the camera is on the line or on its extension.
  const Vec3 across = sim::cross(d, sim::sub(middle, camera));
  const float across_length = sim::length(across);
  if (!(across_length > 0)) return std::nullopt;
  const Vec3 side = sim::scale(across, 1.0f / across_length);
  return LineFrame{d, side, sim::cross(side, d), length};
}

DynamicVertex vertex(const Vec3& position, float u, float v, std::uint8_t alpha, const LineFrame& frame) {
  return DynamicVertex{.uv = {u, v},
                       .position = position,
                       .color = {255, 255, 255, alpha},
                       .normal = frame.normal,
                       .tangent = frame.direction};
}

// Half the ribbon's width at one point: 4 units times a factor that grows with the distance beyond
// min_distance. With scale 3, range 1000 and no minimum, 500 units give 500 / 1000 * 3 = 1.5 and
// so 6.
float tracer_half_width(const Vec3& point, const Vec3& camera, const TracerSettings& settings) {
  if (settings.scale == 1.0f) return kTracerHalfWidth;
  float d = sim::length(sim::sub(point, camera));
  if (settings.min_distance != 0) d -= settings.min_distance;
  float k = 1;
  if (d <= 0) {
    k = 1;
  } else if (!(settings.distance_range > 0)) {
    k = settings.scale;
  } else {
    // The order matters for a scale below 1: the floor of 1 is applied first and the scale last,
    // so a scale of 0.5 gives 0.5. std::clamp would be undefined there, its low bound being above
    // its high one.
    k = std::min(std::max(d / settings.distance_range * settings.scale, 1.0f), settings.scale);
  }
  return kTracerHalfWidth * k;
}

std::optional<render::DynamicMesh> list_of(const std::shared_ptr<const assets::zone::Material>& material,
                                           std::vector<DynamicVertex> vertices) {
  if (vertices.empty()) return std::nullopt;
  render::DynamicMesh mesh;
  mesh.material = material;
  mesh.vertices = std::move(vertices);
  return mesh;
}

}  // namespace

LaserBeam laser_beam(const sim::Vec3& tag_origin, const sim::Vec3& direction, float trace_fraction,
                     std::uint32_t hit_contents) {
  const float length = kLaserRange * trace_fraction;
  // A fraction that is not a number gives no alpha rather than an undefined one.
  const float fade = (1.0f - trace_fraction) * 255.0f;
  // The limits keep the later cast to eight bits in range. It truncates: a fraction of 0.5 leaves
  // 127.5, stored as 127.
  const float alpha = fade > 0 ? std::min(fade, 255.0f) : 0.0f;
  return LaserBeam{.start = tag_origin,
                   .end = sim::add_scaled(tag_origin, length - 0.5f, direction),
                   .direction = direction,
                   .length = length,
                   .alpha = static_cast<std::uint8_t>(alpha),
                   .hit = (hit_contents & kLaserHitContents) != 0};
}

std::optional<render::DynamicMesh> laser_quads(const std::shared_ptr<const assets::zone::Material>& material,
                                               std::span<const LaserBeam> beams, const sim::Vec3& camera) {
  std::vector<DynamicVertex> vertices;
  vertices.reserve(beams.size() * kQuadVertices);
  for (const LaserBeam& beam : beams) {
    const std::optional<LineFrame> frame = line_frame(beam.start, beam.end, camera);
    if (!frame) continue;
    // The far end widens with its distance so that a distant beam still shows.
    const float w = (sim::length(sim::sub(camera, beam.end)) * 0.2f * 0.01f + 1.0f) * kLaserStartHalfWidth;
    // The corners run around the quad, with v from 0 at the source to 1 at the end, and alpha from
    // 255 to the beam's own. With the camera 500 units from the end, w is (500 * 0.002 + 1) * 0.8
    // = 1.6.
    render::renderer::push_world_quad(
        vertices, vertex(sim::add_scaled(beam.start, -kLaserStartHalfWidth, frame->side), 0, 0, 255, *frame),
        vertex(sim::add_scaled(beam.start, kLaserStartHalfWidth, frame->side), 1, 0, 255, *frame),
        vertex(sim::add_scaled(beam.end, w, frame->side), 1, 1, beam.alpha, *frame),
        vertex(sim::add_scaled(beam.end, -w, frame->side), 0, 1, beam.alpha, *frame));
  }
  return list_of(material, std::move(vertices));
}

std::optional<render::DynamicMesh> tracer_quads(const std::shared_ptr<const assets::zone::Material>& material,
                                                std::span<const TracerSegment> segments, const sim::Vec3& camera,
                                                const TracerSettings& settings) {
  std::vector<DynamicVertex> vertices;
  append_tracer_quads(segments, camera, settings, vertices);
  return list_of(material, std::move(vertices));
}

void append_tracer_quads(std::span<const TracerSegment> segments, const sim::Vec3& camera,
                         const TracerSettings& settings, std::vector<render::DynamicVertex>& vertices) {
  // Counts the pieces first so that the list grows at most once. Segments that line_frame later
  // drops may be counted, which only reserves too much; infinite ones are left out, as each would
  // ask for a million pieces.
  std::size_t quads = 0;
  for (const TracerSegment& segment : segments) {
    const float length = sim::length(sim::sub(segment.end, segment.start));
    if (std::isfinite(length)) quads += piece_count(length);
  }
  vertices.reserve(vertices.size() + quads * kQuadVertices);
  for (const TracerSegment& segment : segments) {
    const std::optional<LineFrame> frame = line_frame(segment.start, segment.end, camera);
    if (!frame) continue;
    const std::size_t pieces = piece_count(frame->length);
    const float start_width = tracer_half_width(segment.start, camera, settings);
    const float end_width = tracer_half_width(segment.end, camera, settings);
    const Vec3 along = sim::sub(segment.end, segment.start);
    struct Boundary {
      Vec3 point;
      float half_width;
      float p;
    };
    // The cut between pieces at step j. The twist shifts the centre point by half a unit and
    // leaves the ribbon's edges along `side`; the remainder repeats it every eight steps. In a 100
    // unit segment, j = 2 gives p 0.25 and a shift wholly to the side.
    const auto boundary = [&](std::size_t j) {
      const float p = static_cast<float>(j) / static_cast<float>(pieces);
      const auto& [a, b] = kTwist[j % kTwist.size()];
      const Vec3 offset = sim::add(sim::scale(frame->side, a * kTwistOffset), sim::scale(frame->normal, b * kTwistOffset));
      return Boundary{sim::add(sim::add_scaled(segment.start, p, along), offset),
                      start_width + (end_width - start_width) * p, p};
    };
    Boundary previous = boundary(0);
    for (std::size_t j = 1; j <= pieces; ++j) {
      const Boundary next = boundary(j);
      render::renderer::push_world_quad(
          vertices, vertex(sim::add_scaled(previous.point, -previous.half_width, frame->side), 0, previous.p, 255, *frame),
          vertex(sim::add_scaled(previous.point, previous.half_width, frame->side), 1, previous.p, 255, *frame),
          vertex(sim::add_scaled(next.point, next.half_width, frame->side), 1, next.p, 255, *frame),
          vertex(sim::add_scaled(next.point, -next.half_width, frame->side), 0, next.p, 255, *frame));
      // The next piece starts from the very boundary this one ended on, so neighbours share their
      // edge without a gap.
      previous = next;
    }
  }
}

// A variable that isn't set, or whose text doesn't parse as a number, counts as on; only a parsed
// zero turns the effects off.
bool client_side_effects(const input::DvarTable& dvars) {
  const std::optional<std::string_view> value = input::cvar::get(dvars, "clientSideEffects");
  if (!value) return true;
  const std::optional<float> number = util::parse_float(util::trim(*value));
  // -0 is zero as well.
  return !number || *number != 0.0f;
}

}  // namespace look

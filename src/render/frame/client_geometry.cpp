#include "render/frame/client_geometry.h"

#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <type_traits>

#include "render/renderer/view.h"
#include "util/ascii.h"

namespace render::renderer {
namespace {

float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The octagon's corners sit at the radius times √2 from the axis, so its flat sides clear the radius.
constexpr float kBeamCornerScale = 1.4142135f;

// Side quads as two triangles each, then the two caps as fans; corner k + 8 is corner k at the far end.
constexpr std::array<std::uint8_t, 84> kBeamCorners = [] {
  std::array<std::uint8_t, 84> out{};
  std::size_t n = 0;
  for (std::uint8_t i = 0; i < 8; ++i) {
    const auto j = static_cast<std::uint8_t>((i + 1) % 8);
    for (const auto k : {i, j, static_cast<std::uint8_t>(i + 8), static_cast<std::uint8_t>(i + 8), j,
                         static_cast<std::uint8_t>(j + 8)})
      out[n++] = k;
  }
  for (std::uint8_t i = 1; i < 7; ++i)
    for (const auto k : {static_cast<std::uint8_t>(i + 1), i, std::uint8_t{0}}) out[n++] = k;
  for (std::uint8_t i = 1; i < 7; ++i)
    for (const auto k : {std::uint8_t{8}, static_cast<std::uint8_t>(8 + i), static_cast<std::uint8_t>(9 + i)})
      out[n++] = k;
  return out;
}();

struct KnownClearMode {
  std::string_view word;
  std::uint8_t mode;
};
constexpr std::array kClearModes = {
    KnownClearMode{"never", 0}, KnownClearMode{"dev-only blink", 1}, KnownClearMode{"blink", 2},
    KnownClearMode{"steady", 3}, KnownClearMode{"fog color", 4},
};

}  // namespace

void push_world_quad(std::vector<DynamicVertex>& vertices, const DynamicVertex& a, const DynamicVertex& b,
                     const DynamicVertex& c, const DynamicVertex& d) {
  // No exact reserve of the six: that reallocates on every quad, making a list filled quad by quad
  // quadratic; the vector's own growth is geometric. The six go in as one growth and whole-record copies:
  // pushed one by one, each paid its own bounds check and a copy float by float.
  static_assert(std::is_trivially_copyable_v<DynamicVertex>);
  const std::size_t at = vertices.size();
  vertices.resize(at + 6);
  DynamicVertex* out = vertices.data() + at;
  std::memcpy(out + 0, &a, sizeof a);
  std::memcpy(out + 1, &b, sizeof b);
  std::memcpy(out + 2, &c, sizeof c);
  std::memcpy(out + 3, &a, sizeof a);
  std::memcpy(out + 4, &c, sizeof c);
  std::memcpy(out + 5, &d, sizeof d);
}

std::optional<DynamicMesh> beam_mesh(std::shared_ptr<const assets::zone::Material> material,
                                     const BeamParameters& beam) {
  const Vec3 d{beam.end[0] - beam.start[0], beam.end[1] - beam.start[1], beam.end[2] - beam.start[2]};
  const float length_squared = dot(d, d);
  if (length_squared < 0.0001f || beam.radius < 0.001f) return std::nullopt;
  const float length = std::sqrt(length_squared);
  const Vec3 u{d[0] / length, d[1] / length, d[2] / length};
  // The cross-section leans on the world axis the beam runs least along.
  const float ax = std::abs(u[0]), ay = std::abs(u[1]), az = std::abs(u[2]);
  const std::size_t least = (ax <= ay && ax <= az) ? 0 : (ay <= az ? 1 : 2);
  Vec3 a{};
  a[least] = 1;
  const float along = u[least];
  for (std::size_t k = 0; k < 3; ++k) a[k] -= along * u[k];
  const float a_length = std::sqrt(dot(a, a));
  for (auto& v : a) v /= a_length;
  const Vec3 b = cross(u, a);

  std::array<Vec3, 16> corners{};
  for (std::size_t k = 0; k < 8; ++k) {
    const float theta = (90.0f - 45.0f * static_cast<float>(k)) * std::numbers::pi_v<float> / 180.0f;
    const float c = std::cos(theta), s = std::sin(theta);
    for (std::size_t axis = 0; axis < 3; ++axis) {
      const float offset = beam.radius * kBeamCornerScale * (c * a[axis] + s * b[axis]);
      corners[k][axis] = beam.start[axis] - beam.radius * u[axis] + offset;
      corners[k + 8][axis] = beam.end[axis] + beam.radius * u[axis] + offset;
    }
  }
  DynamicMesh mesh;
  mesh.vertices.reserve(kBeamCorners.size());
  const std::array<std::uint8_t, 4> colour{
      static_cast<std::uint8_t>(beam.colour), static_cast<std::uint8_t>(beam.colour >> 8),
      static_cast<std::uint8_t>(beam.colour >> 16), static_cast<std::uint8_t>(beam.colour >> 24)};
  for (const auto corner : kBeamCorners) mesh.vertices.push_back({.position = corners[corner], .color = colour});
  mesh.lighting_kind = 0;
  mesh.point_cloud = 0;
  mesh.material = std::move(material);
  mesh.fade_flag = 1;
  mesh.fade_p1 = beam.start;
  mesh.fade_p2 = beam.end;
  mesh.fade_distance = beam.radius;
  return mesh;
}

Mat4 view_projection(const FrameScene& scene, float aspect) {
  // Client code projects with the game's own near plane, not the one the settings may move.
  constexpr float kClientNear = 4.0f;
  const auto basis = view_basis(scene.yaw, scene.pitch, scene.roll);
  const float t = std::tan(scene.fov_x / 2);
  const std::array<Vec3, 3> axes{basis.right, basis.up, basis.forward};
  const std::array<float, 3> scale{1 / t, aspect / t, kDepthRange};
  Mat4 m{};
  // Rows 0 to 2 scale the view axes; row 3 (w) is the forward distance.
  for (std::size_t r = 0; r < 3; ++r) {
    for (std::size_t c = 0; c < 3; ++c) m[4 * c + r] = scale[r] * axes[r][c];
    m[12 + r] = -scale[r] * dot(axes[r], scene.origin);
  }
  m[12 + 2] -= kDepthRange * kClientNear;
  for (std::size_t c = 0; c < 3; ++c) m[4 * c + 3] = basis.forward[c];
  m[15] = -dot(basis.forward, scene.origin);
  return m;
}

std::uint8_t parse_clear_mode(std::string_view text) {
  for (const auto& known : kClearModes)
    if (util::iequals(text, known.word)) return known.mode;
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '4') return static_cast<std::uint8_t>(text[0] - '0');
  return kUnknownClearMode;
}

}  // namespace render::renderer

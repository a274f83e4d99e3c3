/*
 * Ranks sphere volumes by how near their surfaces are to the camera and builds two matrices for
 * each one kept. The five-argument select does the work: it collects winning indices in a fixed
 * list, passes each winner to ortho_view_projection, then hands that result and the slot number to
 * atlas_matrix. Nothing is remembered between calls, so a volume's slot can change whenever the
 * ranking does. lit_cookies stands apart and filters plain records.
 */
#include "render/lights/cookie.h"

#include <algorithm>
#include <cmath>

namespace render::cookie {
namespace {

float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 normalise(const Vec3& v) {
  const float length = std::sqrt(dot(v, v));
  return length > 0 ? Vec3{v[0] / length, v[1] / length, v[2] / length} : v;
}

// The cell's inner 126 texels of 128 across and of 1,024 down.
constexpr float kCellHalfWidth = 63.0f / 128.0f;
constexpr float kCellHalfHeight = 63.0f / 1024.0f;

}  // namespace

Mat4 ortho_view_projection(const Vec3& centre, float radius, const Vec3& light_direction) {
  const auto d = normalise(light_direction);
  const Vec3 z{-d[0], -d[1], -d[2]};
  // A reference almost parallel to z would make the cross product nearly vanish and leave right
  // without a usable direction, so a light within about 8 degrees of vertical uses x instead.
  const Vec3 reference = std::abs(z[2]) > 0.99f ? Vec3{1, 0, 0} : Vec3{0, 0, 1};
  const auto right = normalise(cross(z, reference));
  const auto up = cross(right, z);
  const float inv = 1.0f / radius;
  // Written row by row as in mathematics; the loop below stores it by column, so rows[0][3] ends
  // up in m[12]. The radius must not be 0, which select ensures by skipping such volumes.
  const std::array<std::array<float, 4>, 4> rows{{
      {right[0] * inv, right[1] * inv, right[2] * inv, -dot(right, centre) * inv},
      {up[0] * inv, up[1] * inv, up[2] * inv, -dot(up, centre) * inv},
      {0.5f * z[0] * inv, 0.5f * z[1] * inv, 0.5f * z[2] * inv, 0.5f - 0.5f * dot(z, centre) * inv},
      {0, 0, 0, 1},
  }};
  Mat4 m{};
  for (std::size_t r = 0; r < 4; ++r)
    for (std::size_t c = 0; c < 4; ++c) m[4 * c + r] = rows[r][c];
  return m;
}

Mat4 atlas_matrix(const Mat4& view_projection, std::size_t slot) {
  const float v_centre = (static_cast<float>(slot) + 0.5f) / static_cast<float>(kAtlasCells);
  Mat4 out = view_projection;
  for (std::size_t c = 0; c < 4; ++c) {
    const float x = view_projection[4 * c + 0];
    const float y = view_projection[4 * c + 1];
    const float w = view_projection[4 * c + 3];
    // The minus sign turns clip y, which grows upward, into v, which grows downward. In slot 0 the
    // centre is 64/1024, so y = 1 gives 1/1024 and y = -1 gives 127/1024.
    out[4 * c + 0] = kCellHalfWidth * x + 0.5f * w;
    out[4 * c + 1] = v_centre * w - kCellHalfHeight * y;
  }
  return out;
}

void select(std::span<const Volume> volumes, const Vec3& camera, const Vec3& light_direction, std::uint64_t limit,
            std::vector<ShadowCookie>& out) {
  out.clear();
  // At most 8 of the frame's models are kept: a small fixed list, so the frame allocates nothing here.
  std::array<std::uint64_t, kAtlasCells> best{};
  std::size_t kept = 0;
  const auto take = std::min<std::uint64_t>(limit, kAtlasCells);
  if (take == 0) return;
  const auto key = [&](std::uint64_t i) {
    const auto& v = volumes[i];
    const float dx = camera[0] - v.centre[0], dy = camera[1] - v.centre[1], dz = camera[2] - v.centre[2];
    return render::total_order_key(std::sqrt(dx * dx + dy * dy + dz * dz) - v.radius);
  };
  // A bounded insertion: each volume goes in behind those not farther (list order breaks ties), and what
  // falls off the end is dropped.
  for (std::uint64_t i = 0; i < volumes.size(); ++i) {
    // Written as a negated test so that a NaN radius is skipped along with zero and negative ones.
    if (!(volumes[i].radius > 0)) continue;
    const auto k = key(i);
    std::size_t place = kept;
    while (place > 0 && k < key(best[place - 1])) --place;
    if (place >= take) continue;
    // Once the list is full, kept stays put and the shift overwrites the farthest entry: with room
    // for 3, {2, 1, 0} becomes {3, 2, 1} when volume 3 is nearest.
    if (kept < take) ++kept;
    for (std::size_t j = kept - 1; j > place; --j) best[j] = best[j - 1];
    best[place] = i;
  }
  for (std::size_t slot = 0; slot < kept; ++slot) {
    const auto& v = volumes[best[slot]];
    ShadowCookie cookie;
    cookie.view_projection = ortho_view_projection(v.centre, v.radius, light_direction);
    cookie.atlas = atlas_matrix(cookie.view_projection, slot);
    cookie.candidate = best[slot];
    cookie.centre = v.centre;
    cookie.radius = v.radius;
    out.push_back(cookie);
  }
}

std::vector<ShadowCookie> select(std::span<const Volume> volumes, const Vec3& camera, const Vec3& light_direction,
                                 std::uint64_t limit) {
  std::vector<ShadowCookie> out;
  select(volumes, camera, light_direction, limit, out);
  return out;
}

void lit_cookies(std::size_t begin, std::size_t end, std::span<const std::array<float, 4>> records,
                 std::vector<std::size_t>& out) {
  out.clear();
  end = std::min(end, records.size());
  for (std::size_t i = begin; i < end; ++i)
    if (records[i][3] > 0) out.push_back(i);
}

}  // namespace render::cookie

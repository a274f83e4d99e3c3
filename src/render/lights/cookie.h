// Shadow cookies: small sun shadows of single models, drawn each frame into the eight 128 × 128 cells of a
// 128 × 1,024 atlas. Here the casters nearest the camera are chosen, each gets an orthographic view along the
// sun that its sphere fills, and the matrix that carries that view into the inner 126 × 126 texels of its
// cell.
//
//   const auto cookies = render::cookie::select(volumes, eye, sun_direction, settings.cookie_count);
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "render/cull/matrix.h"
#include "render/cull/order.h"

namespace render::cookie {

using Vec3 = std::array<float, 3>;
using Volume = render::CookieCandidate;

inline constexpr std::size_t kAtlasCells = 8;
inline constexpr std::uint32_t kCellSide = 128;

struct ShadowCookie {
  Mat4 view_projection = kIdentity;
  Mat4 atlas = kIdentity;  // the view-projection into the cell
  std::uint64_t candidate = 0;  // index into the volumes given
  Vec3 centre{};
  float radius = 0;
};

// The volumes of radius above 0, nearest surface first, at most min(limit, 8); slot = position.
void select(std::span<const Volume> volumes, const Vec3& camera, const Vec3& light_direction, std::uint64_t limit,
            std::vector<ShadowCookie>& out);
std::vector<ShadowCookie> select(std::span<const Volume> volumes, const Vec3& camera, const Vec3& light_direction,
                                 std::uint64_t limit);

// The sphere fills the clip square, and depth 0..1 grows against the light direction.
Mat4 ortho_view_projection(const Vec3& centre, float radius, const Vec3& light_direction);
// The view-projection followed by the transform of clip x and y into cell `slot`.
Mat4 atlas_matrix(const Mat4& view_projection, std::size_t slot);

// Indices in [begin, end) of the four-float cookie records whose fourth value is above 0.
void lit_cookies(std::size_t begin, std::size_t end, std::span<const std::array<float, 4>> records,
                 std::vector<std::size_t>& out);

}  // namespace render::cookie

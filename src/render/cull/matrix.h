// 4 × 4 single-precision matrices as the renderer keeps them: four columns, applied to column vectors, so
// element (row r, column c) is at [4 c + r]. The inverse is the renderer's and the material constants'.
#pragma once

#include <array>

namespace render {

using Mat4 = std::array<float, 16>;

inline constexpr Mat4 kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// m × (x, y, z, w).
std::array<float, 4> transform(const Mat4& m, const std::array<float, 4>& v);

}  // namespace render

namespace assets {

// The adjugate times one reciprocal of the determinant (expanded along the first column), all in single
// precision. The determinant is not tested: a singular matrix gives infinite or NaN elements.
render::Mat4 invert_mat4(const render::Mat4& m);

}  // namespace assets

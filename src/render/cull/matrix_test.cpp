/*
 * Multiplies matrices by their computed inverses and expects the identity, then feeds in singular
 * matrices and expects non-finite elements. The last test applies a translation to a vector with a
 * fourth element of 1 and of 0.
 */
#include "render/cull/matrix.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

namespace render {
namespace {

Mat4 multiply(const Mat4& a, const Mat4& b) {
  Mat4 out{};
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      // Row r of a against column c of b, accumulated in place, so out has to start at zero.
      for (int k = 0; k < 4; ++k) out[4 * c + r] += a[4 * k + r] * b[4 * c + k];
    }
  }
  return out;
}

TEST(InvertMat4, InversesUndoTheirMatrix) {
  EXPECT_EQ(assets::invert_mat4(kIdentity), kIdentity);
  const Mat4 cases[] = {
      // A rotation about z by 30 degrees with a translation.
      {0.8660254f, 0.5f, 0, 0, -0.5f, 0.8660254f, 0, 0, 0, 0, 1, 0, 10, -20, 5, 1},
      // A perspective projection.
      {1.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0.1f, 0},
      {2, 1, 0, 3, 0, 1, 4, 1, 5, 0, 1, 0, 1, 2, 0, 1},
  };
  for (const Mat4& m : cases) {
    const Mat4 product = multiply(m, assets::invert_mat4(m));
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(product[i], kIdentity[i], 1e-5f) << i;
  }
}

TEST(InvertMat4, ASingularMatrixGivesNonFiniteElements) {
  // Every cofactor is zero here, so each element becomes 0 × infinity, a NaN.
  Mat4 m = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};  // rows 1 to 3 are zero
  const Mat4 inverse = assets::invert_mat4(m);
  EXPECT_TRUE(std::ranges::any_of(inverse, [](float v) { return !std::isfinite(v); }));
  m = kIdentity;
  // Here inv[10] keeps a cofactor of 1 and becomes infinite; the others are zero and become NaN.
  m[2] = m[6] = m[10] = m[14] = 0;  // the third row
  const Mat4 again = assets::invert_mat4(m);
  EXPECT_TRUE(std::ranges::any_of(again, [](float v) { return !std::isfinite(v); }));
}

TEST(Transform, AppliesColumns) {
  const Mat4 m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
  EXPECT_EQ(transform(m, {1, 2, 3, 1}), (std::array<float, 4>{6, 8, 10, 1}));
  // A fourth element of 0 leaves out the translation column that the line above adds.
  EXPECT_EQ(transform(m, {1, 2, 3, 0}), (std::array<float, 4>{1, 2, 3, 0}));
}

}  // namespace
}  // namespace render

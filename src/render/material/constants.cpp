#include "render/material/constants.h"

namespace render::material {
namespace {

// a · b: b applied first.
Mat4 multiply(const Mat4& a, const Mat4& b) {
  Mat4 out{};
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[4 * k + r] * b[4 * c + k];
      out[4 * c + r] = sum;
    }
  }
  return out;
}

Mat4 transpose(const Mat4& m) {
  Mat4 out{};
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) out[4 * r + c] = m[4 * c + r];
  }
  return out;
}

// The world matrix made eye-relative: each column moves by minus its w times the eye.
Mat4 eye_relative(const Mat4& world, const std::array<float, 3>& eye) {
  Mat4 out = world;
  for (int c = 0; c < 4; ++c) {
    const float w = world[4 * c + 3];
    for (int r = 0; r < 3; ++r) out[4 * c + r] = world[4 * c + r] - w * eye[r];
  }
  return out;
}

// The shadow lookup applied to eye-relative positions.
Mat4 from_eye(const Mat4& lookup, const std::array<float, 3>& eye) {
  Mat4 out = lookup;
  for (int r = 0; r < 4; ++r) {
    out[12 + r] = lookup[12 + r] + eye[0] * lookup[r] + eye[1] * lookup[4 + r] + eye[2] * lookup[8 + r];
  }
  return out;
}

Mat4 matrix(const FrameConstants& frame, std::uint32_t group, const ObjectConstants& object) {
  switch (group) {
    case 0: return eye_relative(object.world, frame.eye);
    case 1: return frame.view;
    case 2: return frame.projection;
    case 3: return multiply(frame.view, eye_relative(object.world, frame.eye));
    case 4: return multiply(frame.projection, frame.view);
    case 5: return multiply(multiply(frame.projection, frame.view), eye_relative(object.world, frame.eye));
    case 6: return from_eye(frame.shadow_lookup, frame.eye);
    default: return multiply(frame.outdoor_lookup, object.world);
  }
}

}  // namespace

Vec4 code_constant(const FrameConstants& frame, std::uint32_t number, std::uint32_t row, const ObjectConstants& object) {
  switch (number) {
    case 17: return object.c17;
    case 53: return object.c53;
    case 55: return object.c55;
    case 56: return object.c56;
    case 57: return object.c57;
    default: break;
  }
  if (number < frame.code.size()) return frame.code[number];
  if (number >= kCodeConstantCount) return {0, 0, 0, 0};
  const std::uint32_t group = (number - 58) / 4;
  const std::uint32_t form = (number - 58) % 4;
  Mat4 m = matrix(frame, group, object);
  if (form == 1 || form == 3) m = assets::invert_mat4(m);
  if (form == 2 || form == 3) m = transpose(m);
  const std::uint32_t column = row % 4;
  return {m[4 * column], m[4 * column + 1], m[4 * column + 2], m[4 * column + 3]};
}

}  // namespace render::material

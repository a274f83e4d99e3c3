/*
 * Turns a constant's number into four floats by one of three routes: a vector of the object, an
 * entry of the view's table, or a column of a matrix built on demand and then inverted or
 * transposed. The single lookup and the bank writer share the same matrix helpers, which keeps
 * their results bit-identical. Matrices are column-major, with row r of column c at `4 * c + r`.
 * No state outlives a call.
 */
#include "render/material/constants.h"

#include "util/check.h"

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
    // Columns with w 0 stay put and a translation with w 1 shifts: (11, 22, 33) seen from eye (10,
    // 20, 30) becomes (1, 2, 3).
    const float w = world[4 * c + 3];
    for (int r = 0; r < 3; ++r) out[4 * c + r] = world[4 * c + r] - w * eye[r];
  }
  return out;
}

// The shadow lookup applied to eye-relative positions.
Mat4 from_eye(const Mat4& lookup, const std::array<float, 3>& eye) {
  Mat4 out = lookup;
  for (int r = 0; r < 4; ++r) {
    // Adding the eye back before the lookup changes only the last column: a scale of (0.5, 0.5, 1)
    // with eye (10, 20, 30) gains the translation (5, 10, 30).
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

// A matrix in one of its four forms: as made, inverse, transpose, transposed inverse.
Mat4 in_form(Mat4 m, std::uint32_t form) {
  if (form == 1 || form == 3) m = assets::invert_mat4(m);
  if (form == 2 || form == 3) m = transpose(m);
  return m;
}

Vec4 column_of(const Mat4& m, std::uint32_t row) {
  const std::uint32_t column = row % 4;
  return {m[4 * column], m[4 * column + 1], m[4 * column + 2], m[4 * column + 3]};
}

// Eight groups of four forms from 58 end at 90, so this must stay in step with kCodeConstantCount;
// a group above 7 would fall into the default of `matrix`.
constexpr std::uint32_t kFirstMatrix = 58;

}  // namespace

Vec4 code_constant(const FrameConstants& frame, std::uint32_t number, std::uint32_t row, const ObjectConstants& object) {
  // Must precede the table lookup: 17 and 53 are valid table indices too and would return the
  // view's entries.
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
  // Numbers below 58 have returned by now, so the subtraction cannot wrap. 79 gives 21: group 5,
  // form 1, the inverse of projection · view · world.
  const std::uint32_t group = (number - kFirstMatrix) / 4;
  const std::uint32_t form = (number - kFirstMatrix) % 4;
  return column_of(in_form(matrix(frame, group, object), form), row);
}

void write_code_constants(const FrameConstants& frame, std::span<const CodeConstantRef> refs,
                          const ObjectConstants& object, std::span<Vec4> bank) {
  // The matrix group last made and the constant last formed from it; no number reaches kCodeConstantCount
  // here, so that stands for "none yet".
  std::uint32_t made_group = kCodeConstantCount;
  std::uint32_t formed_number = kCodeConstantCount;
  Mat4 made{};
  Mat4 formed{};
  for (const CodeConstantRef& ref : refs) {
    ORVIK_CHECK(ref.reg < bank.size(), "a code constant's register lies past its bank");
    if (ref.index < kFirstMatrix || ref.index >= kCodeConstantCount) {
      bank[ref.reg] = code_constant(frame, ref.index, ref.row, object);
      continue;
    }
    if (ref.index != formed_number) {
      const std::uint32_t group = (ref.index - kFirstMatrix) / 4;
      if (group != made_group) {
        made = matrix(frame, group, object);
        made_group = group;
      }
      // `in_form` works on a copy, so `made` stays as built and reading 78, 79, 78 needs its
      // product made only once.
      formed = in_form(made, (ref.index - kFirstMatrix) % 4);
      formed_number = ref.index;
    }
    bank[ref.reg] = column_of(formed, ref.row);
  }
}

}  // namespace render::material

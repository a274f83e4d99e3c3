// Shader constants: what a draw's constant bank holds. A prepared material lists its material and literal
// constants and the numbered code constants each stage reads; `code_constant` gives the value of a code
// constant for one view and one drawn object. Numbers run from 0 to 89: 0 to 54 come from the view's table
// (17 and 53 from the object instead), 55 to 57 from the object, 58 to 89 are four forms (as stored,
// inverse, transpose, transposed inverse) of eight matrices; any larger number reads zeros.
//
//   render::material::write_code_constants(frame, prepared.vs_code_constants, object, bank);
//
// Pure and thread-safe. Only the client uses this module.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "render/cull/matrix.h"

namespace render::material {

using Vec4 = std::array<float, 4>;

// The view's constants read here (matrices as four columns).
struct FrameConstants {
  Mat4 view = kIdentity;
  Mat4 projection = kIdentity;
  Mat4 shadow_lookup = kIdentity;
  Mat4 outdoor_lookup = kIdentity;
  std::array<Vec4, 55> code{};
  std::array<float, 3> eye{};
};

// The drawn object's constants.
struct ObjectConstants {
  Mat4 world = kIdentity;
  Vec4 c53{};
  Vec4 c17{};
  Vec4 c55{};
  Vec4 c56{};
  Vec4 c57{};
};

// One code constant a stage reads: the row of constant `index` that goes to register `reg`.
struct CodeConstantRef {
  std::uint32_t reg = 0;
  std::uint32_t index = 0;
  std::uint32_t row = 0;
  bool operator==(const CodeConstantRef&) const = default;
};

inline constexpr std::uint32_t kCodeConstantCount = 90;

Vec4 code_constant(const FrameConstants& frame, std::uint32_t number, std::uint32_t row, const ObjectConstants& object);

// `bank[ref.reg] = code_constant(frame, ref.index, ref.row, object)` for each ref, bit for bit, but a matrix
// is made once for the rows and forms read after one another (a stage reads a matrix as four rows, and
// often its inverse next): one draw's bank then costs a product or two instead of one per row. Every
// `ref.reg` must lie inside the bank.
void write_code_constants(const FrameConstants& frame, std::span<const CodeConstantRef> refs,
                          const ObjectConstants& object, std::span<Vec4> bank);

// Whether the number's value changes with the drawn object, so a bank holding it cannot be shared between
// the draws of one material.
constexpr bool depends_on_object(std::uint32_t number) {
  return number == 17 || number == 53 || number == 55 || number == 56 || number == 57 ||
         (number >= 58 && number < kCodeConstantCount);
}

}  // namespace render::material

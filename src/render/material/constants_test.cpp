#include "render/material/constants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace render::material {
namespace {

Mat4 translation(float x, float y, float z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }
Mat4 scale(float x, float y, float z) { return {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1}; }

struct Scene {
  FrameConstants frame;
  ObjectConstants object;
  Scene() {
    for (std::size_t i = 0; i < frame.code.size(); ++i) frame.code[i] = {float(i), 0, 0, 1};
    frame.eye = {10, 20, 30};
    frame.view = scale(2, 2, 2);
    frame.projection = translation(0, 0, 5);
    frame.shadow_lookup = scale(0.5f, 0.5f, 1);
    frame.outdoor_lookup = translation(1, 0, 0);
    object.world = translation(11, 22, 33);
    object.c17 = {17, 17, 17, 17};
    object.c53 = {53, 53, 53, 53};
    object.c55 = {55, 0, 0, 0};
    object.c56 = {56, 0, 0, 0};
    object.c57 = {57, 0, 0, 0};
  }
};

TEST(CodeConstant, ValuesByNumberAndRow) {
  const Scene s;
  struct Case {
    std::uint32_t number;
    std::uint32_t row;
    Vec4 value;
  };
  const Case cases[] = {
      {0, 3, {0, 0, 0, 1}},
      {54, 0, {54, 0, 0, 1}},
      {17, 0, {17, 17, 17, 17}},  // the object's, never the table's
      {53, 0, {53, 53, 53, 53}},
      {56, 0, {56, 0, 0, 0}},
      {58, 3, {1, 2, 3, 1}},       // the world matrix relative to the eye: its translation column
      {58, 7, {1, 2, 3, 1}},       // rows wrap
      {59, 3, {-1, -2, -3, 1}},    // its inverse
      {60, 0, {1, 0, 0, 1}},       // its transpose: row 0
      {62, 1, {0, 2, 0, 0}},       // the view
      {70, 3, {2, 4, 6, 1}},       // view · eye-relative world
      {74, 3, {0, 0, 5, 1}},       // projection · view
      {78, 3, {2, 4, 11, 1}},      // projection · view · eye-relative world
      {82, 3, {5, 10, 30, 1}},     // the shadow lookup of eye-relative positions
      {86, 3, {12, 22, 33, 1}},    // the outdoor lookup of the absolute world matrix
      {89, 0, {1, 0, 0, -12}},     // transposed inverse of that
      {90, 0, {0, 0, 0, 0}},
      {65535, 2, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.number << " row " << c.row);
    EXPECT_EQ(code_constant(s.frame, c.number, c.row, s.object), c.value);
  }
}

TEST(CodeConstant, SingularWorldMatrixGivesNonFiniteInverse) {
  Scene s;
  s.object.world = scale(0, 1, 1);
  const Vec4 column = code_constant(s.frame, 59, 0, s.object);
  EXPECT_FALSE(std::isfinite(column[0]) && std::isfinite(column[1]) && std::isfinite(column[2]) && std::isfinite(column[3]));
}

// A bank written at once holds exactly what one constant at a time gives, whatever order the matrices and
// their forms are read in (a reuse of the wrong matrix or form shows here), with a singular world matrix
// too, whose non-finite inverse must be the same bits.
TEST(CodeConstant, BankWrittenAtOnceMatchesOneAtATime) {
  Scene regular;
  Scene singular;
  singular.object.world = scale(0, 1, 1);
  std::vector<CodeConstantRef> refs;
  const std::uint32_t numbers[] = {78, 78, 79, 3, 79, 78, 62, 58, 59, 60, 61, 17, 61, 89, 86, 74, 70, 82, 90, 0, 53, 57, 88};
  std::uint32_t reg = 0;
  for (const std::uint32_t number : numbers) {
    for (std::uint32_t row = 0; row < 5; row += 2) refs.push_back({reg++, number, row});
  }
  for (std::uint32_t number = 0; number < 96; ++number) refs.push_back({reg++, number, number % 4});
  for (const Scene* s : {&regular, &singular}) {
    std::vector<Vec4> bank(refs.size() + 3, Vec4{-1, -1, -1, -1});
    write_code_constants(s->frame, refs, s->object, bank);
    for (const CodeConstantRef& ref : refs) {
      SCOPED_TRACE(::testing::Message() << ref.index << " row " << ref.row << " at " << ref.reg);
      const Vec4 one = code_constant(s->frame, ref.index, ref.row, s->object);
      EXPECT_EQ(std::memcmp(bank[ref.reg].data(), one.data(), sizeof one), 0);
    }
    EXPECT_EQ(bank.back(), (Vec4{-1, -1, -1, -1}));  // nothing written past the refs' registers
  }
}

TEST(CodeConstant, ObjectDependence) {
  for (std::uint32_t n = 0; n < 100; ++n) {
    SCOPED_TRACE(n);
    const bool expected = n == 17 || n == 53 || (n >= 55 && n <= 89);
    EXPECT_EQ(depends_on_object(n), expected);
  }
}

}  // namespace
}  // namespace render::material

/*
 * Checks skinning, unit-vector packing and placement matrices against results small enough to work
 * out by hand. A test builds a rigid or blended surface with the testkit, lets skin_surface append
 * its posed vertices to a byte list, and reads them back at a stride of 32 bytes. Tests of data
 * that runs short start from lists whose storage held 0xEE, so room left unzeroed would show. The
 * comparison of instruction sets switches a choice that outlives the call, so it ends by selecting
 * the widest set that runs here. The fault counter is process-wide too, so its test looks at the
 * rise, not the value.
 */
#include "render/skin/skin.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "render/skin/detail/instruction_sets.h"
#include "sim/skel/math.h"
#include "testkit/gfxworld/model_surfaces.h"
#include "util/xorshift.h"
#include "util/byte_list.h"

namespace {

using skin::Mat4;
using skin::Vec3;

// The offset sits in elements 12 to 14 because the fourth column is the one added after the
// rotation.
Mat4 translation(float x, float y, float z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }
// A quarter turn about z: x → y, y → −x.
constexpr Mat4 kQuarterTurn{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The position is the first 12 bytes of a vertex. It is copied out because a byte list promises no
// float alignment, and nothing here checks the range, so callers assert the size first.
Vec3 position_of(std::span<const std::uint8_t> bytes, std::size_t vertex) {
  Vec3 p;
  std::memcpy(p.data(), bytes.data() + 32 * vertex, sizeof p);
  return p;
}

// x equals the vertex's index, so a vertex skinned by the wrong bone or written to the wrong slot
// shows in its position.
std::vector<testkit::ModelVertex> line_of(std::size_t count) {
  std::vector<testkit::ModelVertex> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back({.position = {static_cast<float>(i), 1, 2}, .normal = {1, 0, 0}});
  return out;
}

TEST(Skin, RigidRunsTakeTheirBones) {
  const auto vertices = line_of(4);
  using ZoneWriter = testkit::ZoneWriter;
  struct Case {
    const char* name;
    std::vector<ZoneWriter::RigidVertList> runs;
    std::vector<Vec3> positions;
  };
  const Case cases[] = {
      {"one run on bone 1", {{.bone_offset = 64, .vert_count = 4}}, {{10, 1, 2}, {11, 1, 2}, {12, 1, 2}, {13, 1, 2}}},
      {"a bone past the matrices keeps them in place", {{.bone_offset = 128, .vert_count = 4}}, {{0, 1, 2}, {1, 1, 2}, {2, 1, 2}, {3, 1, 2}}},
      {"two runs", {{.bone_offset = 0, .vert_count = 1}, {.bone_offset = 64, .vert_count = 3}}, {{0, 1, 2}, {11, 1, 2}, {12, 1, 2}, {13, 1, 2}}},
      {"runs past the vertices stop at their end", {{.bone_offset = 64, .vert_count = 9}}, {{10, 1, 2}, {11, 1, 2}, {12, 1, 2}, {13, 1, 2}}},
      {"runs short of the vertices leave zeros", {{.bone_offset = 64, .vert_count = 2}}, {{10, 1, 2}, {11, 1, 2}, {0, 0, 0}, {0, 0, 0}}},
  };
  // Two matrices cover offsets 0 to 127, so offset 128 is index 2, the first one past them, and
  // must act as the identity.
  const std::array<Mat4, 2> bones{skin::kIdentity, translation(10, 0, 0)};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto surface = testkit::surface_of(testkit::rigid_surface(vertices, {}, c.runs));
    // Appended after what is there, into room that held other bytes: what is not skinned must be zeroed.
    util::ByteList out(300, 0xEE);
    // Shrinks the list to two marker bytes. Skinning has to append after them and leave them
    // alone.
    out.assign({7, 7});
    skin::skin_surface(surface, bones, out);
    ASSERT_EQ(out.size(), 2 + 4 * 32u);
    EXPECT_EQ(out[0], 7);
    // Drops the markers so that vertex 0 starts at byte 0, as position_of expects.
    out.erase(out.begin(), out.begin() + 2);
    for (std::size_t v = 0; v < 4; ++v) EXPECT_EQ(position_of(out, v), c.positions[v]) << v;
  }
}

TEST(Skin, NormalsTurnWithoutTranslationAndKeepTheRest) {
  const std::vector<testkit::ModelVertex> vertices{
      {.position = {1, 0, 0}, .normal = {1, 0, 0}, .tangent = {0, 1, 0}, .uv = {0.5f, 0.25f}, .color = {1, 2, 3, 4}}};
  const auto surface = testkit::surface_of(testkit::rigid_surface(vertices, {}, {{.bone_offset = 0, .vert_count = 1}}));
  Mat4 turn = kQuarterTurn;
  // Element 12 is the x of the translation column. The position (1, 0, 0) turns to (0, 1, 0) and
  // then moves to (5, 1, 0), while the normal and tangent must ignore the move.
  turn[12] = 5;  // and moved along x
  util::ByteList out;
  skin::skin_surface(surface, std::array<Mat4, 1>{turn}, out);
  EXPECT_EQ(position_of(out, 0), (Vec3{5, 1, 0}));
  const auto in = testkit::packed_model_vertex(vertices[0]);
  EXPECT_TRUE(std::equal(in.begin() + 12, in.begin() + 24, out.begin() + 12));  // sign, colour, coordinates
  // The normal x becomes y: 1 × 127 + 127.5 = 254.5, cut to 254, and a zero component gives 127.
  // The tangent y becomes −x: −127 + 127.5 = 0.5, cut to 0.
  const std::array<std::uint8_t, 8> turned{127, 254, 127, 63, 0, 127, 127, 63};
  EXPECT_TRUE(std::equal(turned.begin(), turned.end(), out.begin() + 24));
}

// Decoding and encoding are not exact inverses when the fourth byte is not 63. With s = 0, byte
// 191 decodes to 64 × 192 / 32,385 ≈ 0.379, and 0.379 × 127 + 127.5 ≈ 175.7 is written as 175 with
// a fourth byte of 63.
TEST(Skin, PackedUnitVectors) {
  struct Case {
    std::array<std::uint8_t, 4> in;
    Vec3 decoded;
    std::array<std::uint8_t, 4> written;
  };
  const Case cases[] = {
      {{127, 127, 255, 63}, {0, 0, 128.0f / 127.0f}, {127, 127, 255, 63}},  // 255.5 held to 255
      {{127, 127, 0, 63}, {0, 0, -1}, {127, 127, 0, 63}},
      {{191, 127, 127, 0}, {64.0f * 192 / 32385, 0, 0}, {175, 127, 127, 63}},
  };
  for (const auto& c : cases) {
    const Vec3 d = skin::decode_unit(c.in);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(d[k], c.decoded[k]) << k;
    EXPECT_EQ(skin::encode_unit(d), c.written);
  }
  // Not a number packs as the lower limit, as the skinning does; infinities as the limits.
  constexpr float kInf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(skin::encode_unit({std::nanf(""), kInf, -kInf}), (std::array<std::uint8_t, 4>{0, 255, 0, 63}));
  // Identity skinning writes such a vertex back as it was.
  std::vector<std::uint8_t> verts(32, 0);
  // Bytes 24 to 27 hold the normal and 28 to 31 the tangent. The 255 decodes to slightly more than
  // 1, so the round trip works only if the result is held to 255 and does not wrap.
  verts[24] = 127, verts[25] = 127, verts[26] = 255, verts[27] = 63;
  verts[28] = 127, verts[29] = 127, verts[30] = 255, verts[31] = 63;
  auto surface = testkit::surface_of(testkit::rigid_surface({}, {}, {{.bone_offset = 0, .vert_count = 1}}));
  // The surface was built without vertices and gets these 32 bytes in their place; its single run
  // already claims one vertex.
  surface.verts = std::make_shared<const assets::zone::SurfaceData>(assets::zone::SurfaceData{verts});
  util::ByteList out;
  // With no matrices given, even offset 0 is past the end and stands for the identity.
  skin::skin_surface(surface, {}, out);
  EXPECT_TRUE(std::ranges::equal(out, verts));
}

TEST(Skin, BlendedWeights) {
  // Each bone after the first moves along its own axis, so the result shows how much weight each
  // received. Weights are in 65,536ths and the first bone takes what the others leave. In "three",
  // bone 1 keeps a half (4 × 0.5 = 2 in x), bone 2 adds 8 × 0.25 = 2 in y and bone 3 adds 16 ×
  // 0.25 = 4 in z, giving (3, 3, 5).
  const std::array<Mat4, 4> bones{skin::kIdentity, translation(4, 0, 0), translation(0, 8, 0), translation(0, 0, 16)};
  const testkit::ModelVertex v{.position = {1, 1, 1}, .normal = {1, 0, 0}};
  struct Case {
    const char* name;
    std::vector<testkit::BoneWeight> bones;
    Vec3 position;
  };
  const Case cases[] = {
      {"one bone", {{.bone_offset = 64}}, {5, 1, 1}},
      {"a quarter of the second", {{.bone_offset = 0}, {.bone_offset = 64, .weight = 16384}}, {2, 1, 1}},
      {"a bone past the matrices", {{.bone_offset = 0}, {.bone_offset = 640, .weight = 32768}}, {1, 1, 1}},
      {"three", {{.bone_offset = 64}, {.bone_offset = 128, .weight = 16384}, {.bone_offset = 192, .weight = 16384}}, {3, 3, 5}},
      {"four", {{.bone_offset = 0}, {.bone_offset = 64, .weight = 16384}, {.bone_offset = 128, .weight = 16384}, {.bone_offset = 192, .weight = 16384}},
       {2, 3, 5}},
      {"an offset inside a matrix names it", {{.bone_offset = 64 + 63}}, {5, 1, 1}},
      {"the last offset there is, as the first bone", {{.bone_offset = 65535}}, {1, 1, 1}},
      {"the last offset there is, as the second", {{.bone_offset = 64}, {.bone_offset = 65535, .weight = 32768}}, {3, 1, 1}},
      {"the last matrix an offset can name", {{.bone_offset = 64}, {.bone_offset = 65472, .weight = 32768}}, {3, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Three alike: the loops take vertices in pairs and end on a lone one.
    const std::vector<testkit::BlendedVertex> vertices(3, {.vertex = v, .bones = c.bones});
    const auto surface = testkit::surface_of(testkit::blended_surface(vertices, {}));
    util::ByteList out;
    skin::skin_surface(surface, bones, out);
    ASSERT_EQ(out.size(), 3 * 32u);
    for (std::size_t i = 0; i < 3; ++i) {
      const Vec3 p = position_of(out, i);
      for (std::size_t k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(p[k], c.position[k]) << i << " " << k;
    }
  }
}

TEST(Skin, BlendedNormalsFollowTheFirstBone) {
  // The position is half (0, 1, 0) and half (1, 0, 0). The normal takes the quarter turn alone,
  // giving 127 and 254; blending it as well would give 191 in both x and y.
  const std::array<Mat4, 2> bones{kQuarterTurn, skin::kIdentity};
  const std::vector<testkit::BlendedVertex> vertices{
      {.vertex = {.position = {1, 0, 0}, .normal = {1, 0, 0}}, .bones = {{.bone_offset = 0}, {.bone_offset = 64, .weight = 32768}}}};
  const auto surface = testkit::surface_of(testkit::blended_surface(vertices, {}));
  util::ByteList out;
  skin::skin_surface(surface, bones, out);
  EXPECT_EQ(position_of(out, 0), (Vec3{0.5f, 0.5f, 0}));
  EXPECT_EQ(out[24], 127);
  EXPECT_EQ(out[25], 254);
}

TEST(Skin, BlendsShortOfTheCountsLeaveZeros) {
  std::vector<testkit::BlendedVertex> vertices;
  for (int i = 0; i < 3; ++i) {
    vertices.push_back({.vertex = {.position = {1, 2, 3}}, .bones = {{.bone_offset = 0}, {.bone_offset = 0, .weight = 100}}});
  }
  // A two-bone vertex takes three values: the first offset, then the second offset and its weight.
  // Four values therefore complete one vertex only.
  auto written = testkit::blended_surface(vertices, {});
  written.blends.resize(4);  // one vertex and one value of the next
  const auto short_blends = testkit::surface_of(written);
  written.blend_counts = {-1, 0, 0, 0};  // stored signed: 65,535 one-bone vertices
  // A one-bone vertex takes a single value, its offset, so two zeros skin two vertices on offset 0
  // however large the count is.
  written.blends.assign(2, 0);
  const auto huge_count = testkit::surface_of(written);
  for (const auto* surface : {&short_blends, &huge_count}) {
    util::ByteList out(200, 0xEE);
    // Clearing keeps the 0xEE storage for reuse, so the appended room is dirty unless skinning
    // zeroes it.
    out.clear();
    skin::skin_surface(*surface, {}, out);
    ASSERT_EQ(out.size(), 96u);
    const std::size_t skinned = surface == &short_blends ? 1 : 2;
    for (std::size_t v = 0; v < 3; ++v) {
      EXPECT_EQ(position_of(out, v), v < skinned ? (Vec3{1, 2, 3}) : (Vec3{0, 0, 0})) << v;
      if (v >= skinned) {
        // Checks the whole vertex, not only its position, since a half-written normal or colour
        // would also break the promise of zeros.
        EXPECT_TRUE(std::all_of(out.begin() + 32 * v, out.begin() + 32 * (v + 1), [](std::uint8_t b) { return b == 0; }));
      }
    }
  }
}

#if defined(__SSE2__)
// Positions whose lanes meet two not-a-numbers in one operation may keep either's bits; every other bit
// must be the same.
bool same_vertices(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t v = 0; v + 32 <= a.size(); v += 32) {
    for (std::size_t k = 0; k < 3; ++k) {
      float x, y;
      std::memcpy(&x, a.data() + v + 4 * k, 4);
      std::memcpy(&y, b.data() + v + 4 * k, 4);
      // Comparing bits tells −0 from 0, which == would not.
      if (std::bit_cast<std::uint32_t>(x) != std::bit_cast<std::uint32_t>(y) && !(std::isnan(x) && std::isnan(y))) {
        return false;
      }
    }
    // Bytes 12 to 31 get no such allowance: packing turns a not-a-number into 0, so its bits
    // cannot survive there.
    if (!std::equal(a.begin() + v + 12, a.begin() + v + 32, b.begin() + v + 12)) return false;
  }
  return true;
}

// Each instruction set has its own loops (the wider ones take two vertices at a time and leave an odd one
// to a single-vertex loop); all must write the bytes of the plain SSE2 ones. Vertices of arbitrary bytes
// bring every packed value, huge, infinite and not-a-number positions; bones run past the matrices, and two
// hold a not-a-number and an infinity.
TEST(Skin, EveryInstructionSetWritesTheSameBytes) {
  using skin::detail::InstructionSet;
  // A fixed seed makes a failure repeatable. It must not be zero, because xorshift would then stay
  // at zero.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  const auto next = [&] { return util::xorshift64_star(state); };
  std::vector<Mat4> bones(16);
  for (auto& m : bones) {
    // Gives elements from −4 to 4 in steps of 0.002. The cast to signed comes before the
    // subtraction, which would otherwise wrap for remainders below 2,000.
    for (float& f : m) f = static_cast<float>(static_cast<std::int64_t>(next() % 4001) - 2000) / 500.0f;
  }
  // Bones that turn normals into not-a-number and infinite lanes, which pack as the limits.
  bones[3][1] = std::nanf("");
  bones[5][6] = std::numeric_limits<float>::infinity();
  std::vector<testkit::BlendedVertex> blended;
  for (std::size_t bone_count = 1; bone_count <= 4; ++bone_count) {
    for (std::size_t i = 0; i < 2 * bone_count + 5; ++i) {  // 7, 9, 11 and 13: each ends on a lone vertex
      testkit::BlendedVertex b;
      for (std::size_t k = 0; k < bone_count; ++k) {
        // Mostly on the matrices or just past them; some inside a matrix, some near the last offset.
        const std::uint64_t kind = next() % 8;
        // With 16 matrices, indices 16 and 17 are just past the end. Kind 0 gives offsets 65,280
        // to 65,535, which are indices 1,020 to 1,023; kind 1 adds up to 63 bytes, which must not
        // change the bone.
        const auto offset = static_cast<std::uint16_t>(kind == 0 ? 65535 - next() % 256 : 64 * (next() % 18) + (kind == 1 ? next() % 64 : 0));
        // The weights are not limited to a sum of one whole, so the first bone's share can also go
        // negative.
        b.bones.push_back({.bone_offset = offset, .weight = static_cast<std::uint16_t>(next())});
      }
      blended.push_back(std::move(b));
    }
  }
  auto blended_surface = testkit::surface_of(testkit::blended_surface(blended, {}));
  // The runs add up to the 16 vertices and mix odd and even lengths. Their offsets name bone 5,
  // which holds the infinity, and index 20, past the matrices, besides the ordinary bones 0 and 7.
  auto rigid_surface = testkit::surface_of(testkit::rigid_surface(
      line_of(16), {},
      {{.bone_offset = 0, .vert_count = 3}, {.bone_offset = 320, .vert_count = 1}, {.bone_offset = 1280, .vert_count = 6},
       {.bone_offset = 448, .vert_count = 6}}));
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // 3e38 is still finite, but a matrix element beyond about 1.13 in size makes it overflow during
  // skinning.
  const std::array<float, 4> odd_values{std::nanf(""), kInf, -kInf, 3e38f};
  for (auto* surface : {&blended_surface, &rigid_surface}) {
    std::vector<std::uint8_t> bytes(surface->verts->bytes.size());
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(next() >> 56);
    // Puts the odd values into vertices 1, 4, 7 and 10, in x, y, z and x again. This has to follow
    // the random fill, which would overwrite them.
    for (std::size_t v = 0; v < odd_values.size(); ++v) std::memcpy(bytes.data() + 32 * (3 * v + 1) + 4 * (v % 3), &odd_values[v], 4);
    // The vertex data is shared as const, so it is replaced whole; the runs and blends built
    // before stay in use.
    surface->verts = std::make_shared<const assets::zone::SurfaceData>(assets::zone::SurfaceData{bytes});
  }

  const auto skinned = [&](InstructionSet set) {
    skin::detail::use_instruction_set(set);
    util::ByteList out;
    skin::skin_surface(blended_surface, bones, out);
    skin::skin_surface(rigid_surface, bones, out);
    return out;
  };
  const auto reference = skinned(InstructionSet::Sse2);
  ASSERT_EQ(reference.size(), 32 * (blended.size() + 16));
  for (const InstructionSet set : {InstructionSet::Avx, InstructionSet::Avx2}) {
    // Running a set the processor lacks would stop the process on an illegal instruction.
    if (!skin::detail::runs_here(set)) continue;
    SCOPED_TRACE(static_cast<int>(set));
    EXPECT_TRUE(same_vertices(skinned(set), reference));
  }
  // Tries the widest set first and stops at the first that runs, so later tests don't inherit the
  // last one compared.
  for (const InstructionSet set : {InstructionSet::Avx2, InstructionSet::Avx, InstructionSet::Sse2}) {
    if (skin::detail::runs_here(set)) {
      skin::detail::use_instruction_set(set);
      break;
    }
  }
}
#endif

TEST(Skin, FaultCountOnlyRises) {
  // Earlier code in the same process may already have counted faults, so zero can't be assumed.
  const std::uint64_t before = skin::fault_count();
  skin::count_fault();
  skin::count_fault();
  EXPECT_EQ(skin::fault_count(), before + 2);
}

TEST(Placement, ColumnsAreTheAxesTimesTheScale) {
  const Vec3 origin{10, -20, 30};
  // Covers no turn, a single turn, three mixed angles, and negative angles with one beyond 180
  // degrees.
  for (const Vec3 angles : {Vec3{0, 0, 0}, Vec3{0, 90, 0}, Vec3{30, 45, 10}, Vec3{-80, 200, -45}}) {
    SCOPED_TRACE(testing::Message() << angles[0] << " " << angles[1] << " " << angles[2]);
    const Mat4 m = render::placement_matrix(origin, angles, 2);
    // The expected axes come from the simulation's own angle code, so a difference in sign or
    // order of rotation between the two fails here.
    const auto axes = sim::skel::angle_vectors({angles[0], angles[1], angles[2]});
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(m[k], 2 * axes.forward[k], 1e-5f);
      // The second column points left, so the right vector is negated.
      EXPECT_NEAR(m[4 + k], -2 * axes.right[k], 1e-5f);  // left
      EXPECT_NEAR(m[8 + k], 2 * axes.up[k], 1e-5f);
      // The origin must come through exactly: the scale of 2 applies to the axes and not to the
      // translation.
      EXPECT_EQ(m[12 + k], origin[k]);
    }
    // The fourth element of each column is 0, 0, 0 and 1, so a transformed point keeps a w of 1.
    EXPECT_EQ(m[3], 0);
    EXPECT_EQ(m[7], 0);
    EXPECT_EQ(m[11], 0);
    EXPECT_EQ(m[15], 1);
  }
}

}  // namespace

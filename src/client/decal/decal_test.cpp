#include "client/decal/decal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "testkit/gfxworld/corner_world.h"
#include "testkit/gfxworld/model_surfaces.h"

namespace decal {
namespace {

namespace z = assets::zone;
using fx::operator+;
using fx::operator-;
using fx::operator*;
using testkit::CornerWorld;

std::shared_ptr<const z::Material> material(std::uint32_t surface_types, std::uint8_t game_flags = 0,
                                            std::uint8_t state_flags = 0) {
  auto m = std::make_shared<z::Material>();
  m->surface_type_bits = surface_types;
  m->game_flags = game_flags;
  m->state_flags = state_flags;
  return m;
}

fx::FxDecalDraw decal_at(const Vec3& position, const Vec3& normal, float half = 16) {
  return {.material = material(CornerWorld::kSurfaceType), .serial = 1, .second_material = nullptr,
          .size = {half, half}, .position = position, .normal = normal, .tangent = {0, 0, 1}, .color = 0};
}

float area(const std::vector<render::DynamicVertex>& v) {
  float total = 0;
  for (std::size_t i = 0; i + 2 < v.size(); i += 3) {
    total += fx::length(fx::cross(fx::Vec3(v[i + 1].position) - v[i].position,
                                  fx::Vec3(v[i + 2].position) - v[i].position)) / 2;
  }
  return total;
}

TEST(DecalProjection, ADecalTakesOnlyTheWallsFacingItThatTakeMarks) {
  const CornerWorld corner = testkit::corner_world();
  Scratch scratch;

  // Over the corner: wall A's face takes it up to where its box ends (y from 0 to 28, z from 48 to 80);
  // wall B's face is square to the normal and its end faces away.
  const DecalBatch batch = project(*corner.world, decal_at(CornerWorld::kCornerPoint, {1, 0, 0}), scratch);
  ASSERT_NE(batch.material, nullptr);
  ASSERT_FALSE(batch.vertices.empty());
  EXPECT_EQ(batch.vertices.size() % 3, 0u);
  EXPECT_NEAR(area(batch.vertices), 28.0f * 32.0f, 0.01f);
  for (const render::DynamicVertex& v : batch.vertices) {
    EXPECT_NEAR(v.position[0], CornerWorld::kWallFace + kLift, 1e-5);
    EXPECT_GE(v.position[1], -1e-4f);
    EXPECT_LE(v.position[1], 28 + 1e-4f);
    EXPECT_NEAR(v.normal[0], 1, 1e-6);
    EXPECT_EQ(v.tangent, (Vec3{0, 1, 0}));
    EXPECT_EQ(v.color, (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
    // s runs along +y and t along +z: the texture's u grows with y, its v falls with z.
    EXPECT_NEAR(v.uv[0], 0.5f + (v.position[1] - 12) / 32, 1e-5);
    EXPECT_NEAR(v.uv[1], 0.5f - (v.position[2] - 64) / 32, 1e-5);
  }
  // Each triangle winds as the surface does: clockwise seen from the front.
  for (std::size_t i = 0; i < batch.vertices.size(); i += 3) {
    const Vec3 a = batch.vertices[i].position, b = batch.vertices[i + 1].position, c = batch.vertices[i + 2].position;
    EXPECT_GT(fx::dot(fx::cross(c - a, b - a), {1, 0, 0}), 0);
  }

  // The wall that takes no marks gives nothing, and so does a decal facing away from every face near it.
  EXPECT_TRUE(project(*corner.world, decal_at(CornerWorld::kNoMarksPoint, {1, 0, 0}), scratch).vertices.empty());
  EXPECT_TRUE(project(*corner.world, decal_at(CornerWorld::kCornerPoint, {0, -1, 0}), scratch).vertices.empty());
  // Facing -x it takes the faces that face -x within its depth of 8: wall B's end in the corner, and wall
  // A's back face through the wall, 8 units thick.
  const DecalBatch back = project(*corner.world, decal_at(CornerWorld::kCornerPoint, {-1, 0, 0}), scratch);
  EXPECT_NEAR(area(back.vertices), 8.0f * 32.0f + 28.0f * 32.0f, 0.01f);
  for (const render::DynamicVertex& v : back.vertices) EXPECT_NEAR(v.normal[0], -1, 1e-6);
  // A material of another surface type is not marked.
  fx::FxDecalDraw other = decal_at(CornerWorld::kCornerPoint, {1, 0, 0});
  other.second_material = material(0x20);
  const DecalBatch none = project(*corner.world, other, scratch);
  EXPECT_EQ(none.material, other.second_material);
  EXPECT_TRUE(none.vertices.empty());

  // A zero normal projects onto the floor as (0, 0, 1).
  const DecalBatch floor = project(*corner.world, decal_at(CornerWorld::kFloorPoint, {0, 0, 0}, 8), scratch);
  EXPECT_NEAR(area(floor.vertices), 16.0f * 16.0f, 0.01f);
  for (const render::DynamicVertex& v : floor.vertices) EXPECT_NEAR(v.position[2], kLift, 1e-6);
}

TEST(DecalProjection, TheFrameFallsBackWhenItsAxesHaveNoLength) {
  struct Case {
    const char* name;
    Vec3 normal, tangent;
    Frame frame;
  };
  const Case cases[] = {
      {"square already", {2, 0, 0}, {0, 0, 3}, {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}}},
      {"tangent leaning", {0, 0, 1}, {1, 0, 1}, {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}}},
      {"zero normal", {0, 0, 0}, {0, 1, 0}, {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}},
      {"tangent along the normal", {0, 0, 1}, {0, 0, 5}, {{0, 0, 1}, {0, -1, 0}, {-1, 0, 0}}},
      {"no tangent, normal along x", {1, 0, 0}, {0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Frame f = decal_frame(c.normal, c.tangent);
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(f.n[k], c.frame.n[k], 1e-6);
      EXPECT_NEAR(f.t[k], c.frame.t[k], 1e-6);
      EXPECT_NEAR(f.s[k], c.frame.s[k], 1e-6);
    }
  }
}

TEST(DecalProjection, ClippingKeepsInsidePointsAndAddsCrossings) {
  const std::vector<Vec3> square = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
  std::vector<Vec3> out;
  clip_polygon(square, {1, 0, 0}, 1, out);  // x ≤ 1
  EXPECT_EQ(out, (std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {1, 2, 0}, {0, 2, 0}}));
  clip_polygon(square, {1, 0, 0}, 2, out);  // on the plane stays
  EXPECT_EQ(out, square);
  clip_polygon(square, {1, 0, 0}, -1, out);
  EXPECT_TRUE(out.empty());
}

TEST(ClipPolygon, KeepsThePartOnOrBehindThePlane) {
  // The plane x = 0, its front at positive x.
  const Vec3 normal{1, 0, 0};
  struct Case {
    const char* name;
    std::vector<Vec3> in, out;
  };
  const Case cases[] = {
      {"wholly in front", {{1, 0, 0}, {2, 0, 0}, {1, 1, 0}}, {}},
      {"wholly behind", {{-1, 0, 0}, {-2, 0, 0}, {-1, 1, 0}}, {{-1, 0, 0}, {-2, 0, 0}, {-1, 1, 0}}},
      {"lying on the plane", {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
      // Cut through a vertex: it is kept once, and the one edge crossing strictly adds one point.
      {"cut through a vertex", {{0, 0, 0}, {1, 2, 0}, {-1, 2, 0}}, {{0, 0, 0}, {0, 2, 0}, {-1, 2, 0}}},
      {"a square cut in half", {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}},
       {{-1, -1, 0}, {0, -1, 0}, {0, 1, 0}, {-1, 1, 0}}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clip_polygon(c.in, normal, 0), c.out);
  }
  // The distance moves the plane: x = 0.5 keeps the near half of the edge.
  EXPECT_EQ(clip_polygon(std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}}, normal, 0.5f),
            (std::vector<Vec3>{{0, 0, 0}, {0.5f, 0, 0}, {0.5f, 0, 0}}));
}

// A world of `count` vertices, vertex i at x = i, and no triangles yet.
z::GfxWorld vertex_row(std::size_t count) {
  z::GfxWorld world;
  world.vertices.assign(count * z::gfxworld::kVertexSize, 0);
  for (std::size_t i = 0; i < count; ++i) {
    const float x = static_cast<float>(i);
    std::memcpy(world.vertices.data() + i * z::gfxworld::kVertexSize, &x, 4);
  }
  return world;
}

// Two triangles over four world vertices at x = 0, 1, 2, 3.
z::GfxWorld strip_world() {
  z::GfxWorld world = vertex_row(4);
  world.indices = {0, 1, 2, 1, 2, 3};
  return world;
}

TEST(DecalProjection, SurfaceTrianglesOutsideTheWorldsDataAreSkipped) {
  struct Case {
    const char* name;
    std::uint32_t base_vertex;
    std::uint16_t tri_count;
    std::uint32_t base_index;
    std::vector<float> first_xs;  // each triangle's first corner
  };
  const Case cases[] = {
      {"both", 0, 2, 0, {0, 1}},
      {"a vertex past the data", 1, 2, 0, {1}},
      {"indices past the data", 0, 3, 3, {1}},
      {"the range starting past the data", 0, 1, 6, {}},
  };
  const z::GfxWorld world = strip_world();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    z::DrawSurface surface;
    surface.base_vertex = c.base_vertex;
    surface.tri_count = c.tri_count;
    surface.base_index = c.base_index;
    std::vector<Corners> out;
    surface_triangles(world, surface, out);
    ASSERT_EQ(out.size(), c.first_xs.size());
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i][0][0], c.first_xs[i]);
  }
}

// World surfaces of one triangle each over six vertices at x = 0 to 5, surface k's first corner at x = k.
// Surfaces 0 to 4 share the bounds (0, 0, 0)-(10, 10, 0), a floor: 0 takes marks of type 0x10, 1 none by its
// game flags, 2 none by its state flags, 3 takes types 0x30, 4 has no material. Surface 5, of type 0x10,
// lies at x 20 to 30.
z::GfxWorld surface_world() {
  z::GfxWorld world = vertex_row(6);
  const std::shared_ptr<const z::Material> materials[] = {material(0x10),       material(0x10, 0x4),
                                                          material(0x10, 0, 0x4), material(0x30),
                                                          nullptr,              material(0x10)};
  for (std::uint16_t k = 0; k < 6; ++k) {
    for (std::uint16_t c = 0; c < 3; ++c) world.indices.push_back(static_cast<std::uint16_t>((k + c) % 6));
    z::DrawSurface surface;
    surface.tri_count = 1;
    surface.base_index = 3u * k;
    surface.material = materials[k];
    surface.mins = k < 5 ? Vec3{0, 0, 0} : Vec3{20, 0, 0};
    surface.maxs = k < 5 ? Vec3{10, 10, 0} : Vec3{30, 10, 0};
    world.static_vis.draw_surfaces.push_back(surface);
  }
  return world;
}

TEST(WorldTriangles, TakeTheMarkableSurfacesWhoseBoundsMeetTheBox) {
  const z::GfxWorld world = surface_world();
  struct Case {
    const char* name;
    Vec3 mins, maxs;
    std::uint32_t mask;
    std::vector<float> surfaces;  // the first corner's x of each triangle, in surface order
  };
  const Case cases[] = {
      {"a mask of 0 takes every material without the no-marks flag", {5, 5, -1}, {6, 6, 1}, 0, {0, 3}},
      {"a mask's one bit", {5, 5, -1}, {6, 6, 1}, 0x10, {0, 3}},
      {"every bit of the mask", {5, 5, -1}, {6, 6, 1}, 0x30, {3}},
      {"a type no material has", {5, 5, -1}, {6, 6, 1}, 0x40, {}},
      {"a box standing on the floor's plane", {1, 1, 0}, {2, 2, 5}, 0, {0, 3}},
      {"a box touching both runs of bounds on a face", {10, 0, 0}, {20, 10, 1}, 0, {0, 3, 5}},
      {"a box between them, apart from both", {10.5f, 0, 0}, {19.5f, 10, 1}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // What the list held stays: the triangles are appended.
    std::vector<Corners> out = {Corners{}};
    world_triangles(world, c.mins, c.maxs, c.mask, out);
    ASSERT_EQ(out.size(), c.surfaces.size() + 1);
    EXPECT_EQ(out[0], Corners{});
    for (std::size_t i = 0; i < c.surfaces.size(); ++i) EXPECT_EQ(out[i + 1][0][0], c.surfaces[i]);
  }
}

// Static models around (100, 0, 0), unturned and unscaled. Model A's first level lists six surfaces, each a
// cube about the origin of half extent 6 × (its index + 1): 0 takes marks of type 0x10, 1 of types 0x30, 2
// takes none by its game flags, 3 none by its state flags, 4 lies past the material list and 5 past the
// surface list. The box list gives A a box far wider than A's own bounds (±1), so only the list can make a
// query box reach it. The second placed model has a box but no model; the third (model B, one markable
// cube of half extent 42) has no box, the box list being the shorter.
struct ModelStub {
  static constexpr Vec3 kOrigin{100, 0, 0};
  static constexpr Vec3 kListedMin{60, -40, -40}, kListedMax{140, 40, 40};
  z::GfxWorld world;

  static z::Surface cube(float half) {
    return testkit::surface_of(testkit::rigid_surface(
        testkit::box_vertices({-half, -half, -half}, {half, half, half}), testkit::box_triangles(),
        {{.bone_offset = 0, .vert_count = 24, .tri_offset = 0, .tri_count = 12}}));
  }
  static z::StaticModelEntry listed(const Vec3& mins, const Vec3& maxs) {
    z::StaticModelEntry entry;
    for (std::size_t k = 0; k < 3; ++k) {
      entry.values[k] = std::bit_cast<std::uint32_t>(mins[k]);
      entry.values[k + 3] = std::bit_cast<std::uint32_t>(maxs[k]);
    }
    return entry;
  }
  static z::StaticModelDraw placed(std::shared_ptr<const z::XModel> model) {
    return {.origin = kOrigin, .axis = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, .scale = 1, .model = std::move(model)};
  }

  ModelStub() {
    auto a = std::make_shared<z::XModel>();
    std::vector<z::Surface> surfaces;
    for (int k = 0; k < 5; ++k) surfaces.push_back(cube(6.0f * static_cast<float>(k + 1)));
    a->surfs = std::make_shared<const std::vector<z::Surface>>(std::move(surfaces));
    a->materials = std::make_shared<const std::vector<std::shared_ptr<const z::Material>>>(
        std::vector<std::shared_ptr<const z::Material>>{material(0x10), material(0x30), material(0x10, 0x4),
                                                        material(0x10, 0, 0x4)});
    a->lod_info[0].surf_count = 6;
    a->mins = {-1, -1, -1};
    a->maxs = {1, 1, 1};
    auto b = std::make_shared<z::XModel>();
    b->surfs = std::make_shared<const std::vector<z::Surface>>(std::vector<z::Surface>{cube(42)});
    b->materials = std::make_shared<const std::vector<std::shared_ptr<const z::Material>>>(
        std::vector<std::shared_ptr<const z::Material>>{material(0x10)});
    b->lod_info[0].surf_count = 1;
    world.static_vis.static_model_draws = {placed(a), placed(nullptr), placed(b)};
    world.static_vis.static_model_entries = {listed(kListedMin, kListedMax), listed(kListedMin, kListedMax)};
  }
};

// The half extent of each run of gathered triangles, as each cube gives twelve.
std::vector<float> cube_extents(const std::vector<Corners>& triangles) {
  std::vector<float> extents;
  for (const Corners& t : triangles) {
    float extent = 0;
    for (const Vec3& p : t) {
      const Vec3 local = p - ModelStub::kOrigin;
      extent = std::max({extent, std::fabs(local[0]), std::fabs(local[1]), std::fabs(local[2])});
    }
    if (extents.empty() || extents.back() != extent) extents.push_back(extent);
  }
  return extents;
}

TEST(DecalProjection, StaticModelsGiveTheTrianglesOfTheirMarkableSurfaces) {
  const ModelStub stub;
  struct Case {
    const char* name;
    std::uint32_t mask;
    Vec3 box_min, box_max;
    std::vector<float> extents;  // the cubes gathered, in surface order
  };
  const Case cases[] = {
      {"a mask of 0 takes every unflagged material", 0, {95, -1, -1}, {96, 1, 1}, {6, 12}},
      {"a mask's one bit", 0x10, {95, -1, -1}, {96, 1, 1}, {6, 12}},
      {"every bit of the mask", 0x30, {95, -1, -1}, {96, 1, 1}, {12}},
      {"a type no material has", 0x40, {95, -1, -1}, {96, 1, 1}, {}},
      {"a box touching the listed box on a face, far from the model's bounds", 0, {140, -1, -1}, {150, 1, 1}, {6, 12}},
      {"a box just apart from the listed box", 0, {140.5f, -1, -1}, {150, 1, 1}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Corners> out;
    gather_model_triangles(stub.world, c.box_min, c.box_max, c.mask, out);
    EXPECT_EQ(out.size(), 12 * c.extents.size());
    EXPECT_EQ(cube_extents(out), c.extents);
    for (const Corners& t : out) {
      // As the header says: each cube's outward faces wind clockwise seen from outside, as world faces do.
      const Vec3 centre = (t[0] + t[1] + t[2]) * (1.0f / 3) - ModelStub::kOrigin;
      EXPECT_GT(fx::dot(fx::cross(t[2] - t[0], t[1] - t[0]), centre), 0);
    }
  }
  // The box is read from the list as stored.
  EXPECT_EQ(static_model_box(stub.world.static_vis.static_model_entries[0]),
            (std::pair<Vec3, Vec3>{ModelStub::kListedMin, ModelStub::kListedMax}));
}

TEST(DecalProjection, ADecalOnAStaticModelTakesTheMarkableFaceUnderIt) {
  const ModelStub stub;
  Scratch scratch;
  const auto on_top = [](float half) { return ModelStub::kOrigin + Vec3{0, 0, half}; };
  // Cube 1 (types 0x30) takes a decal of type 0x10: a 2 by 2 half-extent square on its top, lifted off it.
  // Cube 0's top lies 6 below, past the decal's depth of 4.
  const DecalBatch top = project(stub.world, decal_at(on_top(12), {0, 0, 1}, 2), scratch);
  EXPECT_NEAR(area(top.vertices), 16.0f, 1e-3f);
  for (const render::DynamicVertex& v : top.vertices) EXPECT_NEAR(v.position[2], 12 + kLift, 1e-5);
  // The cubes that take no marks, and cube 0 for a decal of a type it lacks, give nothing.
  EXPECT_TRUE(project(stub.world, decal_at(on_top(18), {0, 0, 1}, 2), scratch).vertices.empty());
  EXPECT_TRUE(project(stub.world, decal_at(on_top(24), {0, 0, 1}, 2), scratch).vertices.empty());
  fx::FxDecalDraw other = decal_at(on_top(6), {0, 0, 1}, 2);
  other.material = material(0x20);
  EXPECT_TRUE(project(stub.world, other, scratch).vertices.empty());
}

}  // namespace
}  // namespace decal

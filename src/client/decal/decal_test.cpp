#include "client/decal/decal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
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

// Two triangles over four world vertices at x = 0, 1, 2, 3.
z::GfxWorld strip_world() {
  z::GfxWorld world;
  world.vertices.assign(4 * z::gfxworld::kVertexSize, 0);
  for (std::size_t i = 0; i < 4; ++i) {
    const float x = static_cast<float>(i);
    std::memcpy(world.vertices.data() + i * z::gfxworld::kVertexSize, &x, 4);
  }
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

TEST(DecalProjection, StaticModelsGiveTheTrianglesOfTheirMarkableSurfaces) {
  auto model = std::make_shared<z::XModel>();
  const z::Surface box = testkit::surface_of(
      testkit::rigid_surface(testkit::box_vertices({-8, -8, -8}, {8, 8, 8}), testkit::box_triangles(),
                             {{.bone_offset = 0, .vert_count = 24, .tri_offset = 0, .tri_count = 12}}));
  model->surfs = std::make_shared<const std::vector<z::Surface>>(std::vector<z::Surface>{box, box});
  model->mins = {-8, -8, -8};
  model->maxs = {8, 8, 8};
  model->lod_info[0].surf_count = 2;
  struct Case {
    const char* name;
    std::vector<std::shared_ptr<const z::Material>> materials;
    Vec3 box_min, box_max;
    std::size_t triangles;
  };
  const Case cases[] = {
      {"both surfaces", {material(0x10), material(0x30)}, {95, -1, -1}, {96, 1, 1}, 24},
      {"one takes no marks", {material(0x10, 0x4), material(0x10)}, {95, -1, -1}, {96, 1, 1}, 12},
      {"one by its state flags", {material(0x10), material(0x10, 0, 0x4)}, {95, -1, -1}, {96, 1, 1}, 12},
      {"one of another type, one without a material", {material(0x20)}, {95, -1, -1}, {96, 1, 1}, 0},
      {"outside the box", {material(0x10), material(0x10)}, {120, -1, -1}, {121, 1, 1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model->materials = std::make_shared<const std::vector<std::shared_ptr<const z::Material>>>(c.materials);
    z::GfxWorld world;
    world.static_vis.static_model_draws.push_back(
        {.origin = {100, 0, 0}, .axis = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, .scale = 1, .model = model});
    std::vector<Corners> out;
    gather_model_triangles(world, c.box_min, c.box_max, 0x10, out);
    ASSERT_EQ(out.size(), c.triangles);
    for (const Corners& t : out) {
      // Turned round, the box's outward faces wind clockwise seen from outside, as world faces do.
      const Vec3 centre = (t[0] + t[1] + t[2]) * (1.0f / 3) - Vec3{100, 0, 0};
      EXPECT_GT(fx::dot(fx::cross(t[2] - t[0], t[1] - t[0]), centre), 0);
    }
  }
}

}  // namespace
}  // namespace decal

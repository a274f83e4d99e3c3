/*
 * Checks that effect batches and lights arrive in the frame's lists with the right fields, and
 * that reusing the mesh list neither reallocates nor leaves old data behind. The mesh tests
 * compare material pointers and vertex buffer addresses; the light test runs a table of omni and
 * spot lights through the append call.
 */
#include "render/frame/effect_inputs.h"

#include <gtest/gtest.h>

#include <cmath>

namespace render::renderer {
namespace {

// Each call makes a new object, so comparing pointers later proves which batch a mesh took its
// material from.
std::shared_ptr<const assets::zone::Material> material(const char* name) {
  auto m = std::make_shared<assets::zone::Material>();
  m->name = std::make_shared<const std::string>(name);
  return m;
}

// Only x and the first texture coordinate vary, enough to tell the corners of a list apart.
DynamicVertex corner(float x) { return {.uv = {x, 1}, .position = {x, 2, 3}, .color = {1, 2, 3, 4}}; }

TEST(EffectMeshes, GeometryAndCloudBatchesBecomeTheirMeshes) {
  DrawBatch sprites{.material = material("sprites"), .vertices = {corner(0), corner(1), corner(2)}, .decal = true};
  DrawBatch cloud{.material = material("smoke"),
                  .kind = BatchKind::Cloud,
                  .cloud = {.size = {3, 5},
                            .position = {10, 20, 30},
                            .axes = {Vec3{0, 1, 0}, Vec3{-1, 0, 0}, Vec3{0, 0, 1}},
                            .scale = 2,
                            .tail = {9, 20, 30},
                            .color = 0x40302010}};
  std::vector<DynamicMesh> meshes;
  // The temporary vector lives until the end of this statement, which is long enough: the meshes
  // get their own copies of the vertices and share the materials.
  ASSERT_EQ(effect_meshes(std::vector{sprites, cloud}, meshes), 2u);
  ASSERT_EQ(meshes.size(), 2u);

  const DynamicMesh& quad = meshes[0];
  EXPECT_EQ(quad.material, sprites.material);
  EXPECT_EQ(quad.point_cloud, 0);
  ASSERT_EQ(quad.vertices.size(), 3u);
  EXPECT_EQ(quad.vertices[2].position, (Vec3{2, 2, 3}));
  EXPECT_EQ(quad.lighting_kind, 0u);  // effects are not lit from the grid
  EXPECT_EQ(quad.fade_flag, 0u);

  const DynamicMesh& smoke = meshes[1];
  EXPECT_EQ(smoke.material, cloud.material);
  EXPECT_EQ(smoke.point_cloud, 1);
  EXPECT_TRUE(smoke.vertices.empty());
  EXPECT_EQ(smoke.cloud_radius_a, 3);
  EXPECT_EQ(smoke.cloud_radius_b, 5);
  EXPECT_EQ(smoke.cloud_centre, (Vec3{10, 20, 30}));
  EXPECT_EQ(smoke.cloud_axes, (std::array<float, 9>{0, 1, 0, -1, 0, 0, 0, 0, 1}));  // rows in order
  EXPECT_EQ(smoke.cloud_scale, 2);
  EXPECT_EQ(smoke.cloud_stretch_end, (Vec3{9, 20, 30}));
  // The packed 0x40302010 is read from its lowest byte up, so red is 0x10 and alpha 0x40.
  EXPECT_EQ(smoke.cloud_colour, (std::array<std::uint8_t, 4>{0x10, 0x20, 0x30, 0x40}));  // red, green, blue, alpha
}

// A quieter frame leaves the spare meshes with their storage and without materials; a batch that turns from a
// cloud into geometry (or back) leaves nothing of its old kind behind.
TEST(EffectMeshes, StorageIsKeptAndNothingStale) {
  const DrawBatch quad{.material = material("quad"), .vertices = std::vector<DynamicVertex>(12, corner(1))};
  const DrawBatch cloud{.material = material("cloud"), .kind = BatchKind::Cloud, .cloud = {.size = {1, 1}, .scale = 4}};
  std::vector<DynamicMesh> meshes;
  effect_meshes(std::vector{quad, quad}, meshes);
  // Buffer addresses are remembered so that a reallocation in a later frame shows up as a changed
  // pointer.
  const DynamicVertex* first = meshes[0].vertices.data();
  const DynamicVertex* second = meshes[1].vertices.data();

  EXPECT_EQ(effect_meshes(std::vector{quad}, meshes), 1u);
  ASSERT_EQ(meshes.size(), 2u);
  EXPECT_EQ(meshes[0].vertices.data(), first);
  // The spare mesh was left out of this frame: its material is released, while its vertex buffer
  // stays allocated for a later one.
  EXPECT_EQ(meshes[1].vertices.capacity(), 12u);
  EXPECT_FALSE(meshes[1].material);

  // The first mesh turns from geometry into a cloud and must lose its vertices; the second comes
  // back into use and must find room for 12 vertices in its old buffer.
  effect_meshes(std::vector{cloud, quad}, meshes);
  EXPECT_EQ(meshes[0].point_cloud, 1);
  EXPECT_TRUE(meshes[0].vertices.empty());
  EXPECT_EQ(meshes[1].vertices.data(), second);
  EXPECT_EQ(meshes[1].vertices.size(), 12u);

  // Back from cloud to geometry: the scale of 4 set by the previous frame has to return to 0.
  effect_meshes(std::vector{quad}, meshes);
  EXPECT_EQ(meshes[0].point_cloud, 0);
  EXPECT_EQ(meshes[0].cloud_scale, 0);
  EXPECT_EQ(meshes[0].vertices.size(), 12u);
}

TEST(EffectLights, AsTheClientsOwnLights) {
  // Default settings will do, since the same cone values go into both the tested call and the
  // expected light.
  const dlight::SpotSettings spot = spot_settings(RenderSettings{});
  struct Case {
    const char* name;
    EffectLight light;
    // Empty when the light must be dropped.
    std::optional<dlight::LightKind> made;
  };
  const Case cases[] = {
      {"omni", {.position = {1, 2, 3}, .radius = 40, .color = {255, 51, 0}}, dlight::LightKind::Omni},
      {"omni without a radius", {.position = {1, 2, 3}, .radius = 0, .color = {255, 255, 255}}, std::nullopt},
      {"spot", {.kind = EffectLightKind::Spot, .direction = {0, 0, -1}, .position = {1, 2, 3}, .radius = 100,
                .color = {255, 51, 0}}, dlight::LightKind::Spot},
      {"spot without a direction", {.kind = EffectLightKind::Spot, .position = {1, 2, 3}, .radius = 100}, std::nullopt},
      {"spot without a radius", {.kind = EffectLightKind::Spot, .direction = {0, 0, -1}, .radius = -1}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<dlight::DynamicLight> lights{{.radius = 7}};  // the client's stay first
    append_effect_lights(std::span(&c.light, 1), spot, lights);
    // A made light adds one entry after the client's; a dropped one leaves the list at its single
    // entry. The marker radius of 7 shows that the existing entry was not touched.
    ASSERT_EQ(lights.size(), c.made ? 2u : 1u);
    EXPECT_EQ(lights[0].radius, 7);
    // Without a made light there is no second element to look at.
    if (!c.made) continue;
    const dlight::DynamicLight& light = lights[1];
    EXPECT_EQ(light.kind, *c.made);
    // 255 / 255 = 1, 51 / 255 = 0.2 and 0 / 255 = 0.
    const Vec3 unit{1, 0.2f, 0};  // the bytes / 255
    if (*c.made == dlight::LightKind::Omni) {
      EXPECT_EQ(light.origin, c.light.position);
      EXPECT_EQ(light.radius, 40);
      for (std::size_t k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(light.color[k], unit[k]);
    } else {
      // The expected spot comes from make_spot itself, so this checks that the arguments are
      // passed on correctly and not the cone arithmetic.
      const auto expected = dlight::make_spot(c.light.position, c.light.direction, c.light.radius, unit, spot);
      ASSERT_TRUE(expected);
      EXPECT_EQ(light.origin, expected->origin);
      EXPECT_EQ(light.axis, expected->axis);
      EXPECT_EQ(light.cos_outer, expected->cos_outer);
      for (std::size_t k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(light.color[k], expected->color[k]);
    }
  }
}

}  // namespace
}  // namespace render::renderer

/*
 * Exercises the frame geometry build on small box models, meshes and clouds whose sizes and
 * offsets can be worked out by hand. Helpers make the inputs, and a lighting source with a single
 * entry shows who is served first and what the others fall back to. Most tests run a whole build
 * and read its records and bytes; the level choice, bone matrices, cloud axes and parts of the
 * bounds check are also called directly. Models carry distinct names because the fault log
 * deduplicates by name across the whole process.
 */
#include "render/renderer/frame_geometry.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <numbers>

#include <gtest/gtest.h>

#include "logging/capture.h"
#include "render/renderer/view.h"
#include "render/skin/skin.h"
#include "render/renderer/testing/player_draws.h"
#include "testkit/content/player_models.h"
#include "testkit/gfxworld/model_surfaces.h"

namespace {

using render::DynamicMesh;
using render::renderer::FrameGeometry;
using render::renderer::FrameGeometryInputs;
using render::renderer::LightingPlace;
using render::renderer::ModelDraw;
using render::renderer::Vec3;

constexpr float kPi = std::numbers::pi_v<float>;

// Hands out one entry, then none.
class OneEntry final : public render::renderer::LightingSource {
 public:
  std::optional<LightingPlace> request(const Vec3& point, std::uint8_t flag) override {
    // Recorded before the entry is checked, so refused requests are listed too.
    points.push_back(point);
    flags.push_back(flag);
    if (given) return std::nullopt;
    given = true;
    return LightingPlace{.uv = {0.25f, 0.5f}, .primary_light = 5};
  }
  bool given = false;
  std::vector<Vec3> points;
  std::vector<std::uint8_t> flags;
};

// A box from mins to maxs on bone 0, in LOD 0; named so that its faults are counted apart from other tests'.
std::shared_ptr<assets::zone::XModel> box_model(std::string name, std::vector<std::pair<Vec3, Vec3>> boxes, float radius) {
  auto model = std::make_shared<assets::zone::XModel>();
  model->name = std::make_shared<const std::string>(std::move(name));
  model->radius = radius;
  model->num_lods = 1;
  std::vector<assets::zone::Surface> surfaces;
  for (const auto& [mins, maxs] : boxes) {
    // Each box becomes a surface of its own, so a surface index in a result is the index of the
    // box in the list.
    const auto vertices = testkit::box_vertices(mins, maxs);
    const auto triangles = testkit::box_triangles();
    surfaces.push_back(testkit::surface_of(
        testkit::rigid_surface(vertices, triangles, {{.bone_offset = 0, .vert_count = static_cast<std::uint16_t>(vertices.size())}})));
  }
  model->lod_info[0].surf_count = static_cast<std::uint16_t>(surfaces.size());
  model->surfs = std::make_shared<const std::vector<assets::zone::Surface>>(std::move(surfaces));
  // The single base bone is unturned and at the origin, and the draws made below carry no pose, so
  // skinning leaves the box corners where they were given.
  model->base_mat = std::make_shared<const std::vector<assets::zone::BaseMat>>(
      std::vector<assets::zone::BaseMat>{{.quat = {0, 0, 0, 1}}});
  return model;
}

// Forces level 0, the default index, so that distance from the eye cannot drop the model and the
// result depends on the surface checks alone.
ModelDraw draw_of(std::shared_ptr<const assets::zone::XModel> model) {
  ModelDraw draw;
  draw.model = std::move(model);
  draw.forced_lod = 1;
  return draw;
}

TEST(ModelLod, DistancesAndForcedLevels) {
  auto model = std::make_shared<assets::zone::XModel>();
  model->num_lods = 2;
  model->lod_info[0].dist = 100;
  model->lod_info[1].dist = 300;
  // 80 degrees on 16:9 leaves the distances as they are.
  const auto factors = render::renderer::lod_factors({}, 80 * kPi / 180, 16.0f / 9);
  // A factor of 1 lets the cases below compare plain distances with the switch distances 100 and
  // 300.
  EXPECT_NEAR(factors.rigid_scale, 1.0f, 1e-5f);
  struct Case {
    const char* name;
    float distance;
    std::uint8_t forced;
    std::uint64_t forced_index;
    std::optional<std::size_t> lod;
  };
  // Indices 6 and 7 are both held to 3, even though the model has only two levels. The last case
  // forces level 1 at a distance where level 0 would be chosen.
  const Case cases[] = {
      {"at 50", 50, 0, 0, 0},
      {"at 200", 200, 0, 0, 1},
      {"at 400 not drawn", 400, 0, 0, std::nullopt},
      {"forced 6", 400, 1, 6, 3},
      {"forced 7", 50, 1, 7, 3},
      {"forced 1", 50, 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModelDraw draw;
    draw.model = model;
    draw.origin = {c.distance, 0, 0};
    draw.forced_lod = c.forced;
    draw.forced_lod_index = c.forced_index;
    EXPECT_EQ(render::renderer::model_lod(draw, {0, 0, 0}, factors), c.lod);
  }
  // A skinned model takes the skinned factors.
  model->lod_ramp_type = 1;
  ModelDraw draw;
  draw.model = model;
  draw.origin = {50, 0, 0};
  // The factor of 3 turns 50 into 150, past the first switch distance and short of the second. The
  // rigid factor, left at 1, would have given level 0.
  EXPECT_EQ(render::renderer::model_lod(draw, {0, 0, 0}, {.skinned_scale = 3}), 1u);
}

TEST(BoneMatrices, PoseRelativeToTheBase) {
  // Base: bone 0 at (1, 0, 0) unturned; pose: turned a quarter about z and moved to (0, 5, 0).
  const std::vector<assets::zone::BaseMat> base{{.quat = {0, 0, 0, 1}, .trans = {1, 0, 0}}, {.quat = {0, 0, 0, 2}}};
  // Sine and cosine of 45 degrees, half the quarter turn, as a quaternion needs.
  const float s = std::sqrt(0.5f);
  // One entry for two base bones, so the second bone checks what happens past the end of the pose.
  const std::vector<sim::skel::BoneTransform> pose{{.quat = {0, 0, s, s}, .trans = {0, 5, 0}}};
  std::vector<render::Mat4> matrices;
  render::renderer::bone_matrices(pose, base, matrices);
  ASSERT_EQ(matrices.size(), 2u);
  // The base position lands at the pose position.
  const auto at = render::transform(matrices[0], {1, 0, 0, 1});
  EXPECT_NEAR(at[0], 0, 1e-6f);
  EXPECT_NEAR(at[1], 5, 1e-6f);
  // One unit from the base position along X ends one unit from the posed position along Y, which
  // is (0, 6, 0).
  const auto turned = render::transform(matrices[0], {2, 0, 0, 1});
  EXPECT_NEAR(turned[0], 0, 1e-6f);
  EXPECT_NEAR(turned[1], 6, 1e-6f);
  EXPECT_EQ(matrices[1], render::kIdentity);  // past the pose
}

TEST(FrameGeometry, SkinnedSurfacesOutsideTheModelAreDropped) {
  const float r = 10;
  // 296 here. The first box reaches exactly that far and must pass, because the comparison
  // includes the bound; the others reach 297, each along a different axis and one of them on the
  // negative side.
  const float bound = 4 * r + 256;
  // The fault counter is shared by the process, so the test compares the difference and not the
  // value.
  const auto before = skin::fault_count();
  const auto within = box_model("frame test within", {{{-1, -1, -1}, {bound, 1, 1}}}, r);
  const auto beyond_a = box_model("frame test beyond a", {{{-1, -1, -1}, {1, 1, 1}}, {{0, 0, 0}, {bound + 1, 1, 1}},
                                                          {{0, 0, 0}, {1, -bound - 1, 1}}}, r);
  const auto beyond_b = box_model("frame test beyond b", {{{0, 0, 0}, {1, 1, bound + 1}}}, r);
  std::vector<ModelDraw> models{draw_of(within), draw_of(beyond_a), draw_of(beyond_b)};
  OneEntry lighting;
  FrameGeometry out;
  const auto events = logging::capture_events([&] {
    render::renderer::build_frame_geometry(models, {}, FrameGeometryInputs{.sun_light = 7}, lighting, out);
  });
  // The survivors are the first model's box and the first box of the second model; the third model
  // leaves no record.
  ASSERT_EQ(out.skinned.size(), 2u);
  EXPECT_EQ(out.skinned[0].model, 0u);
  EXPECT_EQ(out.skinned[1].model, 1u);
  EXPECT_EQ(out.skinned[1].surface, 0u);
  // A box is 24 vertices of 32 bytes, so two boxes take 1536 bytes.
  EXPECT_EQ(out.bytes.size(), 2 * 24 * 32u);  // the dropped surfaces' bytes are cut back
  EXPECT_EQ(out.skinned[1].start, 24 * 32u);
  EXPECT_EQ(skin::fault_count() - before, 3u);
  // The first model took the one entry, the others the sun.
  EXPECT_EQ(out.skinned[0].lighting, (render::renderer::Vec4{0.25f, 0.5f, 0.5f, 1}));
  EXPECT_EQ(out.skinned[0].primary_light, 5);
  EXPECT_EQ(out.skinned[1].lighting, (render::renderer::Vec4{0, 0, 0.5f, 1}));
  EXPECT_EQ(out.skinned[1].primary_light, 7);
  // Each model's first fault is written; its second is the deduplication's second sighting.
  std::vector<std::pair<std::string, std::string>> written;
  for (const auto& e : events) {
    EXPECT_EQ(e.message, "skinning fault: surface left the model");
    EXPECT_EQ(e.target, "render::renderer");
    written.emplace_back(std::string(e.field("model").value_or("")), std::string(e.field("surface").value_or("")));
  }
  using Written = std::vector<std::pair<std::string, std::string>>;
  // Faults come out in list order, with the index of the surface within its model.
  EXPECT_EQ(written, (Written{{"frame test beyond a", "1"}, {"frame test beyond a", "2"}, {"frame test beyond b", "0"}}));
  // The second event repeats the name of the first, so it carries a count of 2.
  EXPECT_EQ(events[1].field("seen"), "2");
}

TEST(FrameGeometry, ViewModelsAreBoundedByTheirExtent) {
  const float far = 100'000;
  // The box is 40 long at most while the bound for radius 1 is 260, so its extent fits although
  // its coordinates lie far outside.
  const auto model = box_model("frame test view model", {{{far, far, far}, {far + 40, far + 1, far + 1}}}, 1);
  struct Case {
    const char* name;
    std::uint8_t view_model;
    std::size_t drawn;
  };
  for (const auto& c : {Case{"a view model far away passes", 1, 1}, Case{"a world model far away does not", 0, 0}}) {
    SCOPED_TRACE(c.name);
    std::vector<ModelDraw> models{draw_of(model)};
    models[0].view_model = c.view_model;
    OneEntry lighting;
    FrameGeometry out;
    // Captured because the world model case logs a fault.
    logging::capture_events([&] { render::renderer::build_frame_geometry(models, {}, {}, lighting, out); });
    EXPECT_EQ(out.skinned.size(), c.drawn);
  }
  const std::vector<std::uint8_t> nothing;
  // Without a whole vertex there is nothing that could be out of bounds, even with a radius of 0.
  EXPECT_TRUE(render::renderer::surface_in_bounds(nothing, 0, false));
  std::vector<std::uint8_t> not_finite(32, 0);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Byte 4 is the y coordinate of the only vertex. The view model flag does not excuse a value
  // that is not finite.
  std::memcpy(not_finite.data() + 4, &nan, 4);
  EXPECT_FALSE(render::renderer::surface_in_bounds(not_finite, 100, true));
}

TEST(FrameGeometry, HiddenPartsAndEmptySurfacesAreSkipped) {
  auto model = box_model("frame test parts", {{{0, 0, 0}, {1, 1, 1}}, {{0, 0, 0}, {2, 2, 2}}, {{0, 0, 0}, {3, 3, 3}}}, 10);
  // A copy, because the model holds its surfaces as a shared constant list.
  auto surfaces = *model->surfs;
  // Bit 4 in the third word meets the mask 6 set below, since 4 & 6 is 4, so this surface is
  // hidden.
  surfaces[0].part_bits = {0, 0, 4, 0};
  surfaces[1].tri_indices = std::make_shared<const assets::zone::SurfaceData>();
  model->surfs = std::make_shared<const std::vector<assets::zone::Surface>>(surfaces);
  model->lod_info[0].surf_count = 4;  // one past the list
  std::vector<ModelDraw> models{draw_of(model)};
  models[0].hidden_parts = {0, 0, 6, 0};
  OneEntry lighting;
  FrameGeometry out;
  render::renderer::build_frame_geometry(models, {}, {}, lighting, out);
  ASSERT_EQ(out.skinned.size(), 1u);
  // The first surface is hidden, the second has no triangles, and the fourth index is past the
  // list, which leaves the third.
  EXPECT_EQ(out.skinned[0].surface, 2u);
  // Bits in another word do not hide it.
  models[0].hidden_parts = {4, 0, 0, 0};
  // Builds into the same output again. The count of 2 also shows that the earlier record was
  // cleared, and the surface without triangles is still skipped.
  render::renderer::build_frame_geometry(models, {}, {}, lighting, out);
  EXPECT_EQ(out.skinned.size(), 2u);
}

// The test kit's player posed at rest skins every box around its bone where the standing player has it: the
// body's pelvis, spine, neck and legs, and the head on the neck it shares with the body.
TEST(FrameGeometry, ThePosedPlayerSkinsEachBoxAroundItsBone) {
  const testkit::SurfacedPlayer player = testkit::player_models_with_surfaces();
  // The player is placed away from the origin and turned. The heights checked below are still
  // measured from the feet, because the skinned bytes do not contain the placement.
  const std::vector<ModelDraw> models = render::renderer::testing::player_draws(player, {300, -20, 8}, 90);
  ASSERT_EQ(models.size(), 2u);
  OneEntry lighting;
  FrameGeometry out;
  render::renderer::build_frame_geometry(models, {}, {.eye = {300, -200, 60}}, lighting, out);
  struct Box {
    std::uint64_t model, surface;
    float low, high;  // the box's heights above the feet
  };
  // In bone order: pelvis, back_up, neck, the two legs; then the head.
  const Box boxes[] = {{0, 0, 30, 42}, {0, 1, 48, 60}, {0, 2, 60, 64}, {0, 3, 0, 32}, {0, 4, 0, 32}, {1, 0, 64, 70}};
  ASSERT_EQ(out.skinned.size(), std::size(boxes));
  for (std::size_t k = 0; k < std::size(boxes); ++k) {
    SCOPED_TRACE(k);
    const render::renderer::SkinnedSurface& surface = out.skinned[k];
    EXPECT_EQ(surface.model, boxes[k].model);
    EXPECT_EQ(surface.surface, boxes[k].surface);
    ASSERT_EQ(surface.length, 24u * 32);
    float low = 1e9f, high = -1e9f;
    for (std::uint64_t v = 0; v < 24; ++v) {
      float z = 0;
      // Height is the third float of a 32-byte vertex, hence the offset of 8.
      std::memcpy(&z, out.bytes.data() + surface.start + v * 32 + 8, 4);
      low = std::min(low, z);
      high = std::max(high, z);
    }
    EXPECT_NEAR(low, boxes[k].low, 1e-4f);
    EXPECT_NEAR(high, boxes[k].high, 1e-4f);
  }
}

DynamicMesh mesh_of(std::size_t vertices) {
  DynamicMesh mesh;
  mesh.vertices.resize(vertices);
  return mesh;
}

TEST(FrameGeometry, MeshesGoInChunksOfSixtyFiveThousand) {
  // 70000 vertices need a second chunk, and 7 are one more than two triangles.
  std::vector<DynamicMesh> meshes{mesh_of(70'000), mesh_of(7)};
  meshes[1].lighting_kind = 1;
  meshes[1].lighting_origin = {1, 2, 3};
  meshes[1].fade_flag = 1;
  meshes[1].fade_p1 = {10, 0, 0};
  meshes[1].fade_p2 = {10, 4, 0};
  meshes[1].fade_distance = 8;
  OneEntry lighting;
  FrameGeometry out;
  render::renderer::build_frame_geometry({}, meshes, FrameGeometryInputs{.eye = {1, 0, 0}, .light_grid_flag = 1, .sun_light = 7},
                                         lighting, out);
  ASSERT_EQ(out.dynamic.size(), 3u);
  EXPECT_EQ(out.dynamic[0].length, 65'535u * 32);
  EXPECT_EQ(out.dynamic[0].vertex_count, 65'535u);
  EXPECT_EQ(out.dynamic[1].start, 65'535u * 32);
  // 70000 - 65535 leaves 4465 vertices, all of them packed, while the count drawn is cut to 1488
  // triangles, or 4464.
  EXPECT_EQ(out.dynamic[1].length, 4'465u * 32);
  EXPECT_EQ(out.dynamic[1].vertex_count, 4'464u);
  EXPECT_EQ(out.dynamic[1].primary_light, 7);  // not lit from the grid
  EXPECT_EQ(out.dynamic[1].fade[0], (render::renderer::Vec4{}));
  const auto& lit = out.dynamic[2];
  EXPECT_EQ(lit.mesh, 1u);
  EXPECT_EQ(lit.vertex_count, 6u);
  EXPECT_EQ(lit.primary_light, 5);
  EXPECT_EQ(lit.matrix, render::kIdentity);
  // The first point less the eye is (9, 0, 0), and the fade distance of 8 is stored as its
  // inverse.
  EXPECT_EQ(lit.fade[0], (render::renderer::Vec4{9, 0, 0, 0.125f}));
  // The span between the points is 4 long, so its squared length of 16 is stored inverted.
  EXPECT_EQ(lit.fade[1], (render::renderer::Vec4{0, 4, 0, 1 / 16.0f}));
  // Only the mesh with the lighting bit asks for a place; the large one takes the sun light
  // without a request.
  EXPECT_EQ(lighting.points, (std::vector<Vec3>{{1, 2, 3}}));
  EXPECT_EQ(lighting.flags, (std::vector<std::uint8_t>{1}));
  // Leftover vertices that no triangle uses still count here, because whole chunks are packed.
  EXPECT_EQ(out.bytes.size(), 70'007u * 32);
}

DynamicMesh cloud_of(float a, float b, Vec3 centre, Vec3 end) {
  DynamicMesh mesh;
  mesh.point_cloud = 1;
  mesh.cloud_radius_a = a;
  mesh.cloud_radius_b = b;
  mesh.cloud_centre = centre;
  mesh.cloud_stretch_end = end;
  mesh.cloud_axes = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  mesh.cloud_scale = 2;
  mesh.cloud_colour = {255, 0, 51, 255};
  return mesh;
}

TEST(FrameGeometry, CloudsShareOneTemplate) {
  const std::vector<std::uint8_t> quads(render::kPointQuadBytes, 9);
  // The plain mesh comes first so that the template starts at byte 96 and not at 0, which would
  // hide a wrong offset.
  std::vector<DynamicMesh> meshes{mesh_of(3), cloud_of(1, 1, {5, 6, 7}, {}), cloud_of(2, 2, {}, {})};
  OneEntry lighting;
  FrameGeometry out;
  const FrameGeometryInputs inputs{.sun_light = 3, .point_quads = quads};
  render::renderer::build_frame_geometry({}, meshes, inputs, lighting, out);
  ASSERT_EQ(out.dynamic.size(), 3u);
  // Two clouds add the template's bytes only once.
  EXPECT_EQ(out.bytes.size(), 3 * 32 + render::kPointQuadBytes);
  for (const std::size_t k : {1, 2}) {
    EXPECT_EQ(out.dynamic[k].start, 96u);
    EXPECT_EQ(out.dynamic[k].length, render::kPointQuadBytes);
    EXPECT_EQ(out.dynamic[k].vertex_count, 6'144u);
    EXPECT_EQ(out.dynamic[k].primary_light, 3);
    EXPECT_EQ(out.dynamic[k].lighting, (render::renderer::Vec4{0, 0, 0.5f, 1}));
  }
  const auto& cloud = out.dynamic[1];
  EXPECT_EQ(cloud.matrix, (render::Mat4{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1}));
  // With equal radii of 1 the fourth axis value is 1, followed by red, green and blue.
  EXPECT_EQ(cloud.cloud_axes_b, (render::renderer::Vec4{1, 1, 0, 0.2f}));
  EXPECT_EQ(cloud.cloud_alpha, 1.0f);
  // Clouds take the sun light directly and leave the source's entries to others.
  EXPECT_TRUE(lighting.points.empty());
}

TEST(CloudAxes, StretchTowardTheEndPoint) {
  // Looking along +X: the screen's right is −Y, its up +Z.
  const auto view = render::renderer::view_matrix(render::renderer::view_basis(0, 0, 0));
  struct Case {
    const char* name;
    float a, b;
    Vec3 end;
    std::array<float, 4> axes;
  };
  // In the second case the gap scaled to length 4 projects to (4, 0), so the first axis is (0, -1)
  // and the second (4, 0). In the third the projection of 4 is shorter than the width of 8 and is
  // doubled. A gap of 0.0005 is under the threshold of 0.001, and one straight along the view
  // projects to nothing, so both stay unstretched. The last case does go through the stretch but
  // gives the same axes.
  const Case cases[] = {
      {"equal radii never stretch", 2, 2, {0, -50, 0}, {2, 0, 0, 2}},
      {"stretched to the right", 1, 4, {0, -3, 0}, {0, -1, 4, 0}},
      {"shorter than across is lengthened", 8, 4, {0, -3, 0}, {0, -8, 8, 0}},
      {"an end point on the centre", 1, 4, {0.0005f, 0, 0}, {1, 0, 0, 4}},
      {"straight along the view", 1, 4, {10, 0, 0}, {1, 0, 0, 4}},
      {"upward, along the second radius already", 1, 4, {0, 0, 2}, {1, 0, 0, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto axes = render::renderer::cloud_axes(cloud_of(c.a, c.b, {}, c.end), view);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(axes[k], c.axes[k], 1e-5f) << k;
  }
}

}  // namespace

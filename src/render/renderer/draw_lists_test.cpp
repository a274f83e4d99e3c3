/*
 * Turns a small test world, hand-made models and a posed player into draw records on a GPU device,
 * and checks the records, their counters and, in one test, the resulting image. In each device
 * test the world is uploaded, a renderer takes over the upload, and a list request carries the
 * view's constants and target formats into the list builders. Skinned and dynamic records also
 * need the frame geometry to be built first, because the builders read its surface and mesh spans.
 * Where a list is recorded, the bytes staged on the CPU are written to the GPU buffers after the
 * builders have run and before the commands are submitted.
 */
#include "render/renderer/draw_lists.h"

#include <cstring>

#include <gtest/gtest.h>

#include "render/cull/cull.h"
#include "render/renderer/testing/player_draws.h"
#include "render/renderer/view.h"
#include "render/world/testing/tiny_world.h"
#include "render/world/world.h"
#include "testkit/content/player_models.h"
#include "testkit/gfxworld/model_surfaces.h"
#include "testkit/golden.h"
#include "testkit/gpu/gpu.h"
#include "testkit/install/main_job.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/temp_dir.h"

namespace {

namespace gpuapi = render::gpuapi;
using render::renderer::ViewKind;

// Width and height shared by the view constants, the textures and the viewport. They must agree,
// and the golden image depends on the size too.
constexpr std::uint32_t kSide = 128;

// Multiplies column-major matrices: element 4 * c + r is column c, row r. The result applies `b`
// first and `a` second to a column vector, so the order of the arguments matters.
render::Mat4 multiply(const render::Mat4& a, const render::Mat4& b) {
  // The loops add into the elements, so the matrix has to start at zero.
  render::Mat4 out{};
  for (std::size_t c = 0; c < 4; ++c)
    for (std::size_t r = 0; r < 4; ++r)
      for (std::size_t k = 0; k < 4; ++k) out[4 * c + r] += a[4 * k + r] * b[4 * c + k];
  return out;
}

// Adds nothing to the GPU fixture, whose `context` the tests use; it only gives the device tests a
// common suite name.
class SceneList : public testkit::gpu::GpuTest {};

// mp_tiny's main view from its west half looking east through the portal, recorded into a small target.
TEST_F(SceneList, MpTinysMainViewFromTheWestHalf) {
  // The renderer holds its context by shared pointer, while the test keeps using the fixture's
  // `context` to write buffers and submit.
  auto shared = std::make_shared<const render::gpu::GpuContext>(*context);
  auto geometry = render::upload_world_geometry(*context, render::tiny_test_world());
  ASSERT_TRUE(geometry) << geometry.error();
  auto renderer = render::renderer::create(shared, std::move(*geometry), render::tiny_test_world(),
                                           render::texture::new_cache(nullptr, std::nullopt));
  // Read through the renderer because `geometry` has been moved from. The reference stays good
  // only while the renderer keeps this world.
  const auto& gfx = *renderer.geometry.gfx_world;

  const render::renderer::FrameScene scene{.origin = {-500, 0, 100}, .fov_x = 1.6f, .time = 1};
  const render::renderer::MainViewInputs inputs{.width = kSide,
                                                .height = kSide,
                                                .sun_direction = renderer.geometry.sun_direction,
                                                .sun_color = renderer.geometry.sun_color,
                                                .lighting_rows = renderer.geometry.lighting.rows_per_layer,
                                                .outdoor_lookup = gfx.lookup_matrix};
  const auto block = render::renderer::main_view_constants(scene, renderer.settings, inputs);
  // Uses the same field of view as the view constants; changing one without the other would
  // describe two different views.
  renderer.lod_factors = render::renderer::lod_factors(renderer.settings, scene.fov_x, 1);

  // The cull takes world positions: the eye goes back into the matrix.
  render::Mat4 to_eye = render::kIdentity;
  // Elements 12 to 14 are the translation column. With the eye at (-500, 0, 100) they become (500,
  // 0, -100), so the eye's own world position maps to zero.
  for (std::size_t k = 0; k < 3; ++k) to_eye[12 + k] = -scene.origin[k];
  // Read from right to left: a world position is made relative to the eye, then turned by the
  // view, then projected. Leaving out `to_eye` would place the frustum at the world's origin
  // instead of at the eye.
  const auto planes = cull::frustum_planes(multiply(block.projection, multiply(block.view, to_eye)));
  cull::CullScratch scratch;
  cull::VisibleSet seen;
  cull::visible_set(gfx, scene.origin, planes, scratch, seen);
  // With nothing visible, the checks on the list below would have no subject, so the test stops
  // here.
  ASSERT_FALSE(seen.surfaces.empty());

  // These formats and the sample count must match the textures created below, since a pipeline can
  // only be used in a pass whose attachments have the formats it was built for.
  const render::material::Target key{.color = gpuapi::TextureFormat::Rgba8Unorm,
                                     .depth = gpuapi::TextureFormat::Depth32Float,
                                     .samples = 1};
  render::renderer::ListCounters counters;
  const auto list = render::renderer::world_draws(
      renderer, {.kind = ViewKind::Scene, .frame = &block, .target = key, .view_origin = scene.origin}, seen.surfaces,
      seen.static_models, counters);
  ASSERT_FALSE(list.empty());
  // Zero means that none of the visible surfaces was left out for want of a usable technique,
  // which a non-empty list alone would not show.
  EXPECT_EQ(counters.skipped, 0u);
  // Ties the counter to the cull's result: a visible static model that gives no draw makes the two
  // numbers differ.
  EXPECT_EQ(counters.static_models_drawn, seen.static_models.size());
  // Skinned records carry kSkinnedOrder in their key, so this looks for at least one record
  // outside that group.
  const bool world_drawn = std::any_of(list.begin(), list.end(), [](const auto& r) {
    return (r.order_key & render::renderer::kSkinnedOrder) == 0;
  });
  EXPECT_TRUE(world_drawn);

  // The staging data is copied only once the list is built, and before the submit, so that the
  // draws read the constants belonging to their records.
  context->queue.write_buffer(renderer.constant_banks, 0, std::as_bytes(std::span(renderer.constant_staging)));
  // CopySrc is needed because the finished image is read back for the golden comparison; the depth
  // texture is never copied and goes without it.
  auto colour = context->device.create_texture({.label = "main view",
                                                .size = {kSide, kSide, 1},
                                                .format = gpuapi::TextureFormat::Rgba8Unorm,
                                                .usage = gpuapi::TextureUsage::RenderAttachment | gpuapi::TextureUsage::CopySrc});
  auto depth = context->device.create_texture({.label = "depth",
                                               .size = {kSide, kSide, 1},
                                               .format = gpuapi::TextureFormat::Depth32Float,
                                               .usage = gpuapi::TextureUsage::RenderAttachment});
  ASSERT_TRUE(colour && depth);
  auto colour_view = colour->create_view();
  auto depth_view = depth->create_view();
  ASSERT_TRUE(colour_view && depth_view);
  auto encoder = context->device.create_command_encoder("main view");
  const std::optional<gpuapi::RenderPassColorAttachment> colours[] = {gpuapi::RenderPassColorAttachment{.view = *colour_view}};
  {
    // The pass lives in its own block so that it is closed before encoder.finish() is called; no
    // explicit end call is made.
    auto pass = encoder.begin_render_pass(
        {.label = "scene",
         .color_attachments = colours,
         .depth_stencil_attachment = gpuapi::RenderPassDepthStencilAttachment{.view = *depth_view}});
    render::renderer::record_draws(pass, list, renderer.vs_constants, renderer.ps_constants, renderer.skinned_vertices,
                                   {.scene = true, .width = kSide, .height = kSide});
  }
  // Recording draws nothing by itself. The image can be read back only after this submit.
  context->queue.submit(encoder.finish());
  EXPECT_TRUE(testkit::matches_golden_image(ORVIK_TESTDATA("mp_tiny_main_view.pam"), testkit::gpu::read_image(context->device, *colour), 2));
}

// A placed brush model is its run of surfaces turned by the entry's angles and moved to its origin; an
// index the world lacks and a model without surfaces add nothing.
TEST(BrushSurfaceItems, TheModelsSurfacesWithItsPlacement) {
  // Only the brush model runs are filled in and the world has no surfaces behind them, so the
  // expected indices come from the run alone: first 2 with count 3 gives 2, 3, 4.
  assets::zone::GfxWorld world;
  world.brush_models = {{.first_surface = 2, .surface_count = 3}, {.first_surface = 7, .surface_count = 0}};
  struct Case {
    const char* name;
    std::uint16_t brush_model;
    std::vector<std::uint32_t> surfaces;
  };
  // The world has two brush models, so index 2 is the first one out of range, the tightest case
  // for the bounds check.
  const Case cases[] = {
      {"three surfaces", 0, {2, 3, 4}},
      {"no surfaces", 1, {}},
      {"beyond the world's list", 2, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One item is already present. A function that cleared or overwrote the vector would fail the
    // size check, and the new items start at index 1.
    std::vector<render::renderer::SurfaceItem> items(1);  // appended to
    render::renderer::brush_surface_items({.origin = {10, 20, 30}, .angles = {0, 90, 0}, .brush_model = c.brush_model},
                                          world, items);
    ASSERT_EQ(items.size(), 1 + c.surfaces.size());
    for (std::size_t i = 0; i < c.surfaces.size(); ++i) {
      const auto& item = items[1 + i];
      EXPECT_EQ(item.surface, c.surfaces[i]);
      // A quarter turn left: forward becomes +Y, left becomes −X.
      const std::array<float, 16> expected{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
      // The sine and cosine of a quarter turn are not exact in floating point, hence the small
      // tolerance. Elements 12 to 14 hold the entry's origin, unaffected by the turn.
      for (std::size_t k = 0; k < 16; ++k) EXPECT_NEAR(item.object.world[k], expected[k], 1e-6f) << k;
      EXPECT_EQ(item.object.c53, (std::array<float, 4>{0, 0, 0.5f, 1}));
      EXPECT_EQ(item.object.c17, (std::array<float, 4>{}));
    }
  }
}

// The renderer's placed brush models are drawn in every list besides the visible surfaces, and only where
// the world has them.
TEST_F(SceneList, BrushModelsJoinTheWorldsDraws) {
  // The GfxWorld sits behind a shared pointer, so a copy is edited and put in its place; other
  // holders of the pointer keep the unedited world.
  auto world = render::tiny_test_world();
  auto gfx = std::make_shared<assets::zone::GfxWorld>(*world.gfx_world);
  // The brush model below claims surfaces 0 and 1, so the expected draw counts need a world with
  // at least two.
  ASSERT_GE(gfx->static_vis.draw_surfaces.size(), 2u);
  gfx->brush_models = {{.first_surface = 0, .surface_count = 2}};
  // Must happen before the upload and the renderer's creation, as both are given this world.
  world.gfx_world = gfx;
  auto shared = std::make_shared<const render::gpu::GpuContext>(*context);
  auto geometry = render::upload_world_geometry(*context, world);
  ASSERT_TRUE(geometry) << geometry.error();
  auto renderer = render::renderer::create(shared, std::move(*geometry), world, render::texture::new_cache(nullptr, std::nullopt));
  const render::renderer::FrameScene scene{.origin = {-500, 0, 100}, .fov_x = 1.6f, .time = 1};
  // The sun and lighting inputs stay at their defaults: this test counts records and renders
  // nothing.
  const auto block = render::renderer::main_view_constants(scene, renderer.settings, {.width = kSide, .height = kSide});
  const render::renderer::ListRequest request{
      .kind = ViewKind::Scene,
      .frame = &block,
      .target = {.color = gpuapi::TextureFormat::Rgba8Unorm, .depth = gpuapi::TextureFormat::Depth32Float, .samples = 1},
      .view_origin = scene.origin};
  struct Case {
    const char* name;
    std::vector<render::renderer::BrushModelDraw> placed;
    std::size_t draws;
    std::uint64_t models_drawn;  // placed models that gave a record
  };
  // Each placement of model 0 gives two records, one per surface, so two placements give four.
  // models_drawn counts placements, not distinct models: the same model placed twice counts as 2.
  // Index 1 lies just past the single brush model.
  const Case cases[] = {
      {"none placed", {}, 0, 0},
      {"one placed", {{.origin = {0, 0, 64}, .brush_model = 0}}, 2, 1},
      {"placed twice", {{.brush_model = 0}, {.angles = {0, 45, 0}, .brush_model = 0}}, 4, 2},
      {"a model the world lacks", {{.brush_model = 1}}, 0, 0},
      {"one drawn, one the world lacks", {{.brush_model = 1}, {.brush_model = 0}}, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the previous case's placements; the renderer itself is shared by the cases.
    renderer.brush_models = c.placed;
    // Fresh for each case, so no count carries over from the one before.
    render::renderer::ListCounters counters;
    // Both visible spans are empty, so whatever the list holds must come from
    // renderer.brush_models.
    const auto list = render::renderer::world_draws(renderer, request, {}, {}, counters);
    EXPECT_EQ(list.size(), c.draws);
    // The run covers surfaces 0 and 1, and the keys must stay in that range even when the model is
    // placed twice.
    for (const auto& draw : list) EXPECT_LT(draw.order_key, 2u);
    // Holds for the missing model as well: a placement that the world lacks adds no draw but is
    // not counted as a skipped surface.
    EXPECT_EQ(counters.skipped, 0u);
    EXPECT_EQ(counters.brush_models_drawn, c.models_drawn);
  }
}

// A lighting source that turns down each request with an empty optional, so frame geometry can be
// built without any lighting set up. The tests using it check ranges and counts, not shading.
class NoLighting final : public render::renderer::LightingSource {
 public:
  std::optional<render::renderer::LightingPlace> request(const render::renderer::Vec3&, std::uint8_t) override {
    return std::nullopt;
  }
};

// A posed box and a dynamic mesh drawn with one of the world's materials, skinned and packed into the
// frame's vertex bytes, become source-1 records and are recorded without a validation message.
TEST_F(SceneList, SkinnedSurfacesAndDynamicMeshes) {
  auto shared = std::make_shared<const render::gpu::GpuContext>(*context);
  auto geometry = render::upload_world_geometry(*context, render::tiny_test_world());
  ASSERT_TRUE(geometry) << geometry.error();
  auto renderer = render::renderer::create(shared, std::move(*geometry), render::tiny_test_world(),
                                           render::texture::new_cache(nullptr, std::nullopt));
  const auto materials = render::world_materials(renderer.geometry);
  ASSERT_FALSE(materials.empty());

  // A minimal model: one level of detail with one surface, one material and one bone. surf_count
  // has to agree with the single entries in `surfs` and `materials` set below.
  auto model = std::make_shared<assets::zone::XModel>();
  model->name = std::make_shared<const std::string>("list test box");
  model->radius = 16;
  model->num_lods = 1;
  model->lod_info[0].surf_count = 1;
  const auto vertices = testkit::box_vertices({-8, -8, -8}, {8, 8, 8});
  // The one rigid run covers the whole vertex list, so the entire box follows the bone at offset
  // 0.
  model->surfs = std::make_shared<const std::vector<assets::zone::Surface>>(std::vector<assets::zone::Surface>{
      testkit::surface_of(testkit::rigid_surface(vertices, testkit::box_triangles(),
                                                 {{.bone_offset = 0, .vert_count = static_cast<std::uint16_t>(vertices.size())}}))});
  model->materials = std::make_shared<const std::vector<std::shared_ptr<const assets::zone::Material>>>(
      std::vector<std::shared_ptr<const assets::zone::Material>>{materials[0]});
  // The quaternion is the identity, so the bone's base pose does not turn the box.
  model->base_mat = std::make_shared<const std::vector<assets::zone::BaseMat>>(
      std::vector<assets::zone::BaseMat>{{.quat = {0, 0, 0, 1}}});
  // Two placements share one model and differ only in the view-model flag, 0 and 1, so each
  // setting of the `view_models` filter has exactly one to pick.
  renderer.models.resize(2);
  for (std::size_t m = 0; m < 2; ++m) {
    renderer.models[m].model = model;
    renderer.models[m].origin = {-400, 0, 100};
    renderer.models[m].view_model = static_cast<std::uint8_t>(m);
  }
  // The record for these seven vertices is expected to have six indices, so its index count is not
  // simply the vertex count. The fade flag of 1 is what the builder's returned sum must show.
  render::DynamicMesh mesh;
  mesh.vertices.resize(7);
  mesh.material = materials[0];
  mesh.fade_flag = 1;
  mesh.fade_distance = 1;
  mesh.fade_p2 = {1, 0, 0};
  renderer.dynamic_meshes.push_back(mesh);

  NoLighting lighting;
  // Has to run before the list builders: it fills the skinned and dynamic spans they are given, as
  // well as the vertex bytes uploaded later.
  render::renderer::build_frame_geometry(renderer.models, renderer.dynamic_meshes,
                                         {.eye = {-500, 0, 100}, .point_quads = renderer.point_quads}, lighting,
                                         renderer.frame_geometry);
  // One skinned surface for each of the two placements, view model included; the split by flag
  // comes later, in skinned_draws.
  ASSERT_EQ(renderer.frame_geometry.skinned.size(), 2u);
  ASSERT_EQ(renderer.frame_geometry.dynamic.size(), 1u);

  const render::renderer::FrameScene scene{.origin = {-500, 0, 100}, .fov_x = 1.6f};
  const auto block = render::renderer::main_view_constants(scene, renderer.settings, {.width = kSide, .height = kSide});
  const render::material::Target key{.color = gpuapi::TextureFormat::Rgba8Unorm,
                                     .depth = gpuapi::TextureFormat::Depth32Float,
                                     .samples = 1};
  const render::renderer::ListRequest request{.kind = ViewKind::Scene, .frame = &block, .target = key, .view_origin = scene.origin};
  std::vector<render::renderer::DrawRecord> list;
  // Under a material whose shaders are still being translated ahead, neither draws yet.
  renderer.awaiting_translation.insert(materials[0].get());
  render::renderer::skinned_draws(list, renderer, request, renderer.frame_geometry.skinned, renderer.models, false);
  render::renderer::dynamic_mesh_draws(list, renderer, request, renderer.frame_geometry.dynamic, renderer.dynamic_meshes);
  EXPECT_TRUE(list.empty());
  // With the entry gone, the same calls must give records: having been held back earlier must
  // leave no trace.
  renderer.awaiting_translation.clear();
  render::renderer::skinned_draws(list, renderer, request, renderer.frame_geometry.skinned, renderer.models, false);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].source, render::renderer::VertexSource::SkinnedVertices);
  EXPECT_EQ(list[0].order_key, render::renderer::kSkinnedOrder);
  // A skinned vertex takes 32 bytes in the frame's buffer, so the range covers exactly this box.
  EXPECT_EQ(list[0].range_length, vertices.size() * 32);
  EXPECT_EQ(list[0].index_count, 36u);
  // Appends to the same list, now taking the view model that the call with false left out.
  render::renderer::skinned_draws(list, renderer, request, renderer.frame_geometry.skinned, renderer.models, true);
  ASSERT_EQ(list.size(), 2u);
  // The second box starts right where the first one ends, with no gap between the two ranges.
  EXPECT_EQ(list[1].range_start, vertices.size() * 32);

  // The return value is the sum of the drawn meshes' fade flags, here a single 1, and not a number
  // of records.
  EXPECT_EQ(render::renderer::dynamic_mesh_draws(list, renderer, request, renderer.frame_geometry.dynamic,
                                                 renderer.dynamic_meshes),
            1u);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2].geometry, renderer.dynamic_geometry);
  EXPECT_EQ(list[2].index_count, 6u);
  // The builders only append, so the combined list is sorted once before recording. The checks by
  // position come first because sorting may move the records.
  render::renderer::sort_draws(list);

  const auto& bytes = renderer.frame_geometry.bytes;
  // Written from offset 0, so that the records' byte ranges into the frame geometry are also valid
  // in the GPU buffer.
  context->queue.write_buffer(renderer.skinned_vertices, 0, std::as_bytes(std::span(bytes)));
  context->queue.write_buffer(renderer.constant_banks, 0, std::as_bytes(std::span(renderer.constant_staging)));
  // No CopySrc here, since this image is never read back.
  auto colour = context->device.create_texture({.label = "lists",
                                                .size = {kSide, kSide, 1},
                                                .format = gpuapi::TextureFormat::Rgba8Unorm,
                                                .usage = gpuapi::TextureUsage::RenderAttachment});
  auto depth = context->device.create_texture({.label = "depth",
                                               .size = {kSide, kSide, 1},
                                               .format = gpuapi::TextureFormat::Depth32Float,
                                               .usage = gpuapi::TextureUsage::RenderAttachment});
  ASSERT_TRUE(colour && depth);
  auto colour_view = colour->create_view();
  auto depth_view = depth->create_view();
  ASSERT_TRUE(colour_view && depth_view);
  auto encoder = context->device.create_command_encoder("lists");
  const std::optional<gpuapi::RenderPassColorAttachment> colours[] = {gpuapi::RenderPassColorAttachment{.view = *colour_view}};
  {
    auto pass = encoder.begin_render_pass(
        {.label = "scene",
         .color_attachments = colours,
         .depth_stencil_attachment = gpuapi::RenderPassDepthStencilAttachment{.view = *depth_view}});
    render::renderer::record_draws(pass, list, renderer.vs_constants, renderer.ps_constants, renderer.skinned_vertices,
                                   {.scene = true, .width = kSide, .height = kSide});
  }
  context->queue.submit(encoder.finish());
  // No pixels are compared; the test asks only that the device reports no reason for having been
  // lost after the submitted work.
  EXPECT_FALSE(render::gpu::wait_lost_reason(*context));
}

// The test kit's posed player on mp_tiny, under one of the world's materials: one skinned draw a box (five on
// the body, one on the head), each its 24 vertices and 36 indices, in the order the geometry skinned them.
TEST_F(SceneList, ThePosedPlayerGivesOneSkinnedDrawABox) {
  auto shared = std::make_shared<const render::gpu::GpuContext>(*context);
  auto geometry = render::upload_world_geometry(*context, render::tiny_test_world());
  ASSERT_TRUE(geometry) << geometry.error();
  auto renderer = render::renderer::create(shared, std::move(*geometry), render::tiny_test_world(),
                                           render::texture::new_cache(nullptr, std::nullopt));
  const auto materials = render::world_materials(renderer.geometry);
  ASSERT_FALSE(materials.empty());
  const auto player = testkit::player_models_with_surfaces(testkit::kPlayerBody, testkit::kPlayerHead, materials[0]);
  // Gives two model draws, the body and the head, and replaces whatever the renderer held.
  renderer.models = render::renderer::testing::player_draws(player, {-400, 0, 0}, 180);
  ASSERT_EQ(renderer.models.size(), 2u);
  NoLighting lighting;
  render::renderer::build_frame_geometry(renderer.models, {}, {.eye = {-500, 0, 60}, .point_quads = renderer.point_quads},
                                         lighting, renderer.frame_geometry);
  const auto& skinned = renderer.frame_geometry.skinned;
  // Five boxes on the body and one on the head make six surfaces.
  ASSERT_EQ(skinned.size(), 6u);

  const render::renderer::FrameScene scene{.origin = {-500, 0, 60}, .fov_x = 1.6f};
  const auto block = render::renderer::main_view_constants(scene, renderer.settings, {.width = kSide, .height = kSide});
  const render::material::Target key{.color = gpuapi::TextureFormat::Rgba8Unorm,
                                     .depth = gpuapi::TextureFormat::Depth32Float,
                                     .samples = 1};
  const render::renderer::ListRequest request{.kind = ViewKind::Scene, .frame = &block, .target = key, .view_origin = scene.origin};
  std::vector<render::renderer::DrawRecord> list;
  // Asks for models that are not view models. As the list must be as long as `skinned`, none of
  // the player's draws may carry the view-model flag.
  render::renderer::skinned_draws(list, renderer, request, skinned, renderer.models, false);
  // Stops on a mismatch, because the loop below reads both containers with the same index.
  ASSERT_EQ(list.size(), skinned.size());
  for (std::size_t k = 0; k < list.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(list[k].source, render::renderer::VertexSource::SkinnedVertices);
    // Record k must point at skinned surface k, which also proves that the builder kept the order.
    EXPECT_EQ(list[k].range_start, skinned[k].start);
    // 24 vertices of 32 bytes make 768 bytes for a box; its 36 indices are two triangles for each
    // of six faces.
    EXPECT_EQ(list[k].range_length, 24u * 32);
    EXPECT_EQ(list[k].index_count, 36u);
  }
  // Nothing is submitted in this test, so this covers errors raised while creating resources and
  // building the list.
  EXPECT_EQ(render::gpu::peek_errors(*context), std::vector<std::string>{});
}

}  // namespace

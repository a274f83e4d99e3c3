#include "render/renderer/draw_lists.h"

#include <cstring>

#include <gtest/gtest.h>

#include "render/cull/cull.h"
#include "render/renderer/view.h"
#include "render/world/world.h"
#include "testkit/golden.h"
#include "testkit/gpu/gpu.h"
#include "testkit/install/main_job.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/temp_dir.h"

namespace {

namespace gpuapi = render::gpuapi;
using render::renderer::ViewKind;

constexpr std::uint32_t kSide = 128;

const render::LoadedWorld& tiny_world() {
  static const render::LoadedWorld world = [] {
    testkit::TempDir dir;
    testkit::synthetic_install(dir.path());
    auto loaded = render::load_world(dir.path(), "", testkit::kTinyMap);
    EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().text());
    return loaded ? std::move(*loaded) : render::LoadedWorld{};
  }();
  return world;
}

render::Mat4 multiply(const render::Mat4& a, const render::Mat4& b) {
  render::Mat4 out{};
  for (std::size_t c = 0; c < 4; ++c)
    for (std::size_t r = 0; r < 4; ++r)
      for (std::size_t k = 0; k < 4; ++k) out[4 * c + r] += a[4 * k + r] * b[4 * c + k];
  return out;
}

class SceneList : public testkit::gpu::GpuTest {};

// mp_tiny's main view from its west half looking east through the portal, recorded into a small target.
TEST_F(SceneList, MpTinysMainViewFromTheWestHalf) {
  auto shared = std::make_shared<const render::gpu::GpuContext>(*context);
  auto geometry = render::upload_world_geometry(*context, tiny_world());
  ASSERT_TRUE(geometry) << geometry.error();
  auto renderer = render::renderer::create(shared, std::move(*geometry), tiny_world(),
                                           render::texture::new_cache(nullptr, std::nullopt));
  const auto& gfx = *renderer.geometry.gfx_world;

  const render::renderer::FrameScene scene{.origin = {-500, 0, 100}, .fov_x = 1.6f, .time = 1};
  const render::renderer::MainViewInputs inputs{.width = kSide,
                                                .height = kSide,
                                                .sun_direction = renderer.geometry.sun_direction,
                                                .sun_color = renderer.geometry.sun_color,
                                                .lighting_rows = renderer.geometry.lighting.rows_per_layer,
                                                .outdoor_lookup = gfx.lookup_matrix};
  const auto block = render::renderer::main_view_constants(scene, renderer.settings, inputs);
  renderer.lod_factors = render::renderer::lod_factors(renderer.settings, scene.fov_x, 1);

  // The cull takes world positions: the eye goes back into the matrix.
  render::Mat4 to_eye = render::kIdentity;
  for (std::size_t k = 0; k < 3; ++k) to_eye[12 + k] = -scene.origin[k];
  const auto planes = cull::frustum_planes(multiply(block.projection, multiply(block.view, to_eye)));
  cull::CullScratch scratch;
  cull::VisibleSet seen;
  cull::visible_set(gfx, scene.origin, planes, scratch, seen);
  ASSERT_FALSE(seen.surfaces.empty());

  const render::material::Target key{.color = gpuapi::TextureFormat::Rgba8Unorm,
                                     .depth = gpuapi::TextureFormat::Depth32Float,
                                     .samples = 1};
  render::renderer::ListCounters counters;
  const auto list = render::renderer::world_draws(
      renderer, {.kind = ViewKind::Scene, .frame = &block, .target = key, .view_origin = scene.origin}, seen.surfaces,
      seen.static_models, counters);
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(counters.skipped, 0u);
  EXPECT_EQ(counters.static_models_drawn, seen.static_models.size());
  const bool world_drawn = std::any_of(list.begin(), list.end(), [](const auto& r) {
    return (r.order_key & render::renderer::kSkinnedOrder) == 0;
  });
  EXPECT_TRUE(world_drawn);

  context->queue.write_buffer(renderer.constant_banks, 0, std::as_bytes(std::span(renderer.constant_staging)));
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
    auto pass = encoder.begin_render_pass(
        {.label = "scene",
         .color_attachments = colours,
         .depth_stencil_attachment = gpuapi::RenderPassDepthStencilAttachment{.view = *depth_view}});
    render::renderer::record_draws(pass, list, renderer.vs_constants, renderer.ps_constants, renderer.skinned_vertices,
                                   {.scene = true, .width = kSide, .height = kSide});
  }
  context->queue.submit(encoder.finish());
  EXPECT_TRUE(testkit::matches_golden_image(ORVIK_TESTDATA("mp_tiny_main_view.pam"), testkit::gpu::read_image(context->device, *colour), 2));
}

}  // namespace

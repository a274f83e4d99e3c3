#include "render/frame/shadow_lists.h"

#include <gtest/gtest.h>

#include "render/renderer/targets.h"
#include "render/renderer/view.h"
#include "render/world/world.h"
#include "testkit/gpu/gpu.h"
#include "testkit/install/main_job.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/temp_dir.h"

namespace {

namespace gpuapi = render::gpuapi;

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

class SunCascades : public testkit::gpu::GpuTest {
 protected:
  render::renderer::Renderer make(std::uint8_t shadow_mode) {
    auto shared = std::make_shared<const render::gpu::GpuContext>(*context);
    auto geometry = render::upload_world_geometry(*context, tiny_world());
    EXPECT_TRUE(geometry) << (geometry ? "" : geometry.error());
    auto renderer = render::renderer::create(shared, std::move(*geometry), tiny_world(),
                                             render::texture::new_cache(nullptr, std::nullopt));
    renderer.settings.shadow_mode = shadow_mode;
    return renderer;
  }
};

TEST_F(SunCascades, MpTinysCastersInBothCascades) {
  for (const std::uint8_t mode : {1, 2}) {
    SCOPED_TRACE(static_cast<int>(mode));
    auto renderer = make(mode);
    renderer.sun_shadow = render::renderer::create_shadow_target(*context, mode, 1024, "sun shadow");
    const render::renderer::FrameScene scene{.origin = {-500, 0, 100}, .fov_x = 1.6f, .time = 1};
    render::material::FrameConstants main{};
    const auto defaults = main.code[32];
    std::array<render::renderer::CascadeView, 2> cascades;
    ASSERT_TRUE(render::renderer::sun_cascade_views(renderer, main, scene, 16.0f / 9, renderer.geometry.sun_direction,
                                                    {}, cascades));
    EXPECT_NE(main.code[32], defaults);
    for (const auto& cascade : cascades) {
      // The kit's world materials hold a depth-map shadow technique only, none for the float colour maps.
      EXPECT_EQ(cascade.draws.empty(), mode == 2);
      for (const auto& draw : cascade.draws) EXPECT_TRUE(draw.pipeline);
      // The cascade's own depth terms: colour ones in mode 2.
      EXPECT_NE(cascade.block.code[9], (render::renderer::Vec4{}));
    }
    EXPECT_NE(cascades[0].block.view, cascades[1].block.view);
  }
}

TEST_F(SunCascades, NoCascadesWithoutTheSunTarget) {
  auto renderer = make(1);
  const render::renderer::FrameScene scene{.origin = {-500, 0, 100}, .fov_x = 1.6f, .time = 1};
  render::material::FrameConstants main{};
  main.code[32] = {1, 2, 3, 4};
  std::array<render::renderer::CascadeView, 2> cascades;
  EXPECT_FALSE(render::renderer::sun_cascade_views(renderer, main, scene, 1, {0, 0, -1}, {}, cascades));
  EXPECT_EQ(main.code[32], (render::renderer::Vec4{1, 2, 3, 4}));
  EXPECT_TRUE(cascades[0].draws.empty());
  EXPECT_EQ(render::renderer::shadow_target_key(2).color, gpuapi::TextureFormat::R32Float);
  EXPECT_FALSE(render::renderer::shadow_target_key(1).color);
}

}  // namespace

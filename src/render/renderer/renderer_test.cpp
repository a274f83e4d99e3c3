#include "render/renderer/renderer.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "render/world/world.h"
#include "testkit/gpu/gpu.h"
#include "testkit/install/main_job.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/temp_dir.h"

namespace {

namespace gpuapi = render::gpuapi;

// mp_tiny as the client loads it, read once.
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

render::renderer::Renderer make_renderer(const render::gpu::GpuContext& context) {
  auto shared = std::make_shared<const render::gpu::GpuContext>(context);
  auto geometry = render::upload_world_geometry(context, tiny_world());
  EXPECT_TRUE(geometry) << (geometry ? "" : geometry.error());
  return render::renderer::create(shared, std::move(*geometry), tiny_world(), render::texture::new_cache(nullptr, std::nullopt));
}

class RendererCreation : public testkit::gpu::GpuTest {};

TEST_F(RendererCreation, SharedObjectsAndDefaults) {
  auto renderer = make_renderer(*context);
  EXPECT_EQ(render::gpu::peek_errors(*context), std::vector<std::string>{});
  ASSERT_TRUE(renderer.constant_banks);
  EXPECT_EQ(renderer.constant_banks.size(), render::renderer::kConstantBankBytes);
  EXPECT_TRUE(renderer.vs_constants);
  EXPECT_TRUE(renderer.ps_constants);
  ASSERT_TRUE(renderer.skinned_vertices);
  EXPECT_EQ(renderer.skinned_vertices.size(), render::renderer::kSkinnedVertexBytes);
  ASSERT_TRUE(renderer.dynamic_geometry);
  EXPECT_EQ(renderer.dynamic_geometry->vertices.size(), 16u);
  EXPECT_EQ(renderer.point_quads.size(), render::kPointQuadBytes);
  EXPECT_EQ(renderer.lights.size(), tiny_world().primary_lights ? tiny_world().primary_lights->size() : 0);
  EXPECT_EQ(renderer.settings.dynamic_light_limit, 4u);
  EXPECT_EQ(renderer.settings.znear, 4.0f);
  EXPECT_EQ(renderer.settings.shadow_mode, 1);
  EXPECT_EQ(renderer.settings.fog.enabled, tiny_world().art.fog_enabled ? 1 : 0);

  EXPECT_EQ(renderer.dynamic_geometry->indices.size(), render::renderer::kCountingIndexBytes);
  EXPECT_EQ(renderer.shadow_stand_in_texture.format(), gpuapi::TextureFormat::R32Float);
  EXPECT_EQ(renderer.shadow_depth_stand_in_texture.format(), gpuapi::TextureFormat::Depth32Float);
  EXPECT_TRUE(renderer.shadow_stand_in);
  EXPECT_TRUE(renderer.shadow_depth_stand_in);
  // The world's materials were prepared ahead of the first frame.
  EXPECT_FALSE(renderer.materials->prepared.empty());
}

class SmallBuffers : public testkit::gpu::GpuTest {
 protected:
  testkit::gpu::Options options() const override {
    testkit::gpu::Options options;
    options.mask.max_buffer_size = 100'000;
    return options;
  }
};

TEST_F(SmallBuffers, CountingIndicesFallBackToTheLargestBuffer) {
  auto renderer = make_renderer(*context);
  // The banks and the skinned vertices are refused too; the counting indices are made at the limit, their
  // failed upload kept once.
  const auto errors = render::gpu::take_errors(*context);
  EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                          [](const std::string& e) { return e.find("'counting indices'") != std::string::npos; }),
            1);
  ASSERT_TRUE(renderer.dynamic_geometry && renderer.dynamic_geometry->indices);
  EXPECT_EQ(renderer.dynamic_geometry->indices.size(), 100'000u);
}

}  // namespace

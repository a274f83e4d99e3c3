#include "render/material/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "logging/capture.h"
#include "render/material/testing/material_records.h"
#include "testkit/gpu/gpu.h"

namespace render::material {
namespace {

using namespace render::material::testing;

constexpr Target kScene{.color = gpuapi::TextureFormat::Rgba8Unorm, .depth = gpuapi::TextureFormat::Depth32Float, .samples = 1};

class PipelineTest : public testkit::gpu::GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    if (!context) return;
    cache = new_cache(*context);
  }
  std::shared_ptr<const PreparedMaterial> prepared(std::string_view pixel_listing = kPixel, std::uint64_t word = 0xD18008800) {
    const auto set = set_of("ts", {{0, technique_of({pass_of(shader_of(kVertex), shader_of(pixel_listing))})}});
    const auto material = material_of("m" + std::to_string(++made), set,
                                      {StateBits{{static_cast<std::uint32_t>(word), static_cast<std::uint32_t>(word >> 32)}}});
    const std::vector<std::size_t> wanted{0};
    return prepare(*cache, *context, textures, material, wanted, VertexKind::World, false, false);
  }
  std::size_t late_pipeline_lines() {
    const std::scoped_lock lock(cache->late_work_mutex);
    return static_cast<std::size_t>(std::ranges::count_if(cache->late_work, [](const std::string& line) {
      return line.starts_with("pipeline ");
    }));
  }

  std::unique_ptr<MaterialCache> cache;
  texture::TextureCache textures = texture::new_cache(nullptr, std::nullopt);
  int made = 0;
};

TEST_F(PipelineTest, EveryTargetIsItsOwnKey) {
  const auto material = prepared();
  ASSERT_TRUE(material);
  const Target targets[] = {
      kScene,
      {.color = gpuapi::TextureFormat::Rgba8Unorm, .depth = gpuapi::TextureFormat::Depth32Float, .samples = 0},
      {.color = std::nullopt, .depth = gpuapi::TextureFormat::Depth32Float, .samples = 1},  // depth only
      {.color = gpuapi::TextureFormat::Rgba8Unorm, .depth = gpuapi::TextureFormat::Depth24PlusStencil8, .samples = 1},
      {.color = gpuapi::TextureFormat::Rgba8Unorm, .depth = std::nullopt, .samples = 4},
  };
  std::set<std::shared_ptr<gpuapi::RenderPipeline::Impl>> pipelines;
  for (const Target& target : targets) {
    SCOPED_TRACE(target_text(target));
    const auto pipeline = get_pipeline(*cache, *context, material, target);
    ASSERT_TRUE(pipeline && *pipeline);
    EXPECT_EQ(get_pipeline(*cache, *context, material, target), pipeline);
    pipelines.insert(pipeline->impl());
  }
  EXPECT_EQ(pipelines.size(), std::size(targets));
  EXPECT_EQ(late_pipeline_lines(), std::size(targets));
  EXPECT_TRUE(uncaught->take().empty());
}

TEST_F(PipelineTest, StateWordsBuildValidPipelines) {
  // Blends (add, alpha, min), both cull modes, less and equal depth, each polygon offset, an alpha-only mask.
  const std::uint64_t words[] = {0xD18008800, 0xD18008800 | 0x1 | (1u << 4) | (1u << 8),
                                 0xD18008800 | 0x4 | (4u << 8) | 0x50, 0xD18008800 ^ (1ull << 15),
                                 (0xD18008800 & ~(3ull << 34)) | (1ull << 34), (0xD18008800 & ~(3ull << 34)) | (2ull << 34),
                                 0xD18008800 | (1ull << 36), 0xD18008800 | (3ull << 36),
                                 (0xD18008800 & ~(1ull << 27))};
  for (const std::uint64_t word : words) {
    SCOPED_TRACE(::testing::Message() << std::hex << word);
    const auto material = prepared(kPixel, word);
    ASSERT_TRUE(material);
    EXPECT_EQ(material->state_bits, word);
    const auto pipeline = get_pipeline(*cache, *context, material, kScene);
    EXPECT_TRUE(pipeline && *pipeline);
  }
  EXPECT_TRUE(uncaught->take().empty());
}

TEST_F(PipelineTest, ShadersThatDoNotFitGiveNoPipelineAndOneEvent) {
  const auto material = prepared("ps_3_0\ndcl_texcoord3 v0\nmov oC0, v0\n");
  ASSERT_TRUE(material);
  const auto first = logging::capture_events([&] { EXPECT_EQ(get_pipeline(*cache, *context, material, kScene), std::nullopt); });
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].message, "cannot build pipeline, its draws are skipped");
  EXPECT_EQ(first[0].field("material"), material->name);
  EXPECT_EQ(first[0].field("target"), "color=rgba8unorm depth=depth32float samples=1");
  const auto again = logging::capture_events([&] { EXPECT_EQ(get_pipeline(*cache, *context, material, kScene), std::nullopt); });
  EXPECT_TRUE(again.empty());
  EXPECT_EQ(take_deferred(*cache).count, 2u);
  // The frame's other materials still build.
  const auto other = prepared();
  EXPECT_TRUE(get_pipeline(*cache, *context, other, kScene));
  EXPECT_TRUE(uncaught->take().empty());
}

TEST_F(PipelineTest, ConcurrentBuildsKeepOnePipeline) {
  const auto material = prepared();
  ASSERT_TRUE(material);
  gpuapi::RenderPipeline a;
  gpuapi::RenderPipeline b;
  {
    std::jthread one([&] { a = pipeline_for_key(*cache, *context, *material, kScene); });
    std::jthread two([&] { b = pipeline_for_key(*cache, *context, *material, kScene); });
  }
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(material->pipelines.size(), 1u);
}

TEST_F(PipelineTest, DeadlineDefersAndTakeDeferredResets) {
  const auto material = prepared();
  ASSERT_TRUE(material);
  cache->deadline = std::chrono::steady_clock::now();
  EXPECT_EQ(get_pipeline(*cache, *context, material, kScene), std::nullopt);
  EXPECT_EQ(get_pipeline(*cache, *context, material, kScene), std::nullopt);
  const Deferred deferred = take_deferred(*cache);
  EXPECT_EQ(deferred.count, 2u);
  EXPECT_EQ(deferred.pairs, (std::set<std::pair<std::uint32_t, Target>>{{material->serial, kScene}}));
  EXPECT_EQ(take_deferred(*cache).count, 0u);
  cache->deadline.reset();
  EXPECT_TRUE(get_pipeline(*cache, *context, material, kScene));
}

TEST_F(PipelineTest, BuildersServeRequestsInTheBackground) {
  const auto material = prepared();
  ASSERT_TRUE(material);
  start_builders(*cache, *context);
  ASSERT_TRUE(builders_running(*cache));
  EXPECT_EQ(get_pipeline(*cache, *context, material, kScene), std::nullopt);
  // Further draws before the build ends are deferred without a second request.
  while (!find_cached_pipeline(*material, kScene)) {
    EXPECT_NE(get_pipeline(*cache, *context, material, kScene), std::optional(gpuapi::RenderPipeline{}));
    std::this_thread::yield();
  }
  // The one build was wanted by a draw: one late line once its request is settled. Dropping the builders
  // joins them.
  cache->builders.reset();
  EXPECT_EQ(late_pipeline_lines(), 1u);
  EXPECT_GE(take_deferred(*cache).count, 1u);
  EXPECT_TRUE(get_pipeline(*cache, *context, material, kScene));
}

TEST_F(PipelineTest, DroppingTheCacheWithQueuedRequestsJoinsTheBuilders) {
  start_builders(*cache, *context);
  for (int i = 0; i < 8; ++i) request_pipeline(*cache, prepared(), kScene, false);
  cache.reset();
  SUCCEED();
}

TEST_F(PipelineTest, WarmWorkersBuildEachJobOnce) {
  std::vector<WarmJob> jobs;
  for (int i = 0; i < 3; ++i) jobs.emplace_back(prepared(), kScene);
  pipeline_for_key(*cache, *context, *jobs[1].first, kScene);  // already cached: still counted
  std::mutex lock;
  std::vector<std::pair<std::size_t, std::size_t>> calls;
  std::set<std::thread::id> threads;
  run_warm_workers(jobs, 8, *cache, *context, [&](std::size_t done, std::size_t total) {
    const std::scoped_lock guard(lock);
    calls.emplace_back(done, total);
    threads.insert(std::this_thread::get_id());
  });
  std::ranges::sort(calls);
  EXPECT_EQ(calls, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 3}, {2, 3}, {3, 3}}));
  EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
  for (const WarmJob& job : jobs) EXPECT_TRUE(find_cached_pipeline(*job.first, kScene));

  bool called = false;
  run_warm_workers({}, 8, *cache, *context, [&](std::size_t, std::size_t) { called = true; });
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace render::material

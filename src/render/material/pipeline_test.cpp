/*
 * Checks how prepared materials become GPU pipelines: every target is cached under its own key,
 * failed and postponed builds are counted for the frame, and background builders, warm workers and
 * direct callers settle on one cached result. PipelineTest makes materials from a pixel shader and
 * a 64-bit state word, then asks get_pipeline() for them; an empty optional means that draw is
 * skipped for now. MaterialDrawTest goes further and draws a triangle per state word, comparing
 * one pixel with worked-out blend, cull and depth results. Both fixtures rely on GpuTest for the
 * context and for the collector of uncaught GPU errors.
 */
#include "render/material/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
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

// The target the tests share. MaterialDrawTest creates its attachments from these same formats,
// because a pipeline only fits attachments of the formats it was built for.
constexpr Target kScene{.color = gpuapi::TextureFormat::Rgba8Unorm, .depth = gpuapi::TextureFormat::Depth32Float, .samples = 1};

// The cache is new for each test, so counts of deferred draws and late-work lines start from
// nothing and can be compared exactly.
class PipelineTest : public testkit::gpu::GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    // new_cache() needs a context to refer to, so without one the cache stays null.
    if (!context) return;
    cache = new_cache(*context);
  }
  // Builds and prepares a material with a single pass. The state word is split into two 32-bit
  // halves, low half first: 0xD18008800 becomes 0x18008800 and 0xD.
  std::shared_ptr<const PreparedMaterial> prepared(std::string_view pixel_listing = kPixel, std::uint64_t word = 0xD18008800) {
    const auto set = set_of("ts", {{0, technique_of({pass_of(shader_of(kVertex), shader_of(pixel_listing))})}});
    const auto material = material_of("m" + std::to_string(++made), set,
                                      {StateBits{{static_cast<std::uint32_t>(word), static_cast<std::uint32_t>(word >> 32)}}});
    // The set made above has one technique, at index 0, so that is the one to prepare.
    const std::vector<std::size_t> wanted{0};
    return prepare(*cache, *context, textures, material, wanted, VertexKind::World, false, false);
  }
  // Counts the pipeline builds noted as late work. The tests that start builders drop them before
  // calling this, so no build can still add a line after the count.
  std::size_t late_pipeline_lines() {
    const std::scoped_lock lock(cache->late_work_mutex);
    return static_cast<std::size_t>(std::ranges::count_if(cache->late_work, [](const std::string& line) {
      return line.starts_with("pipeline ");
    }));
  }

  std::unique_ptr<MaterialCache> cache;
  texture::TextureCache textures = texture::new_cache(nullptr, std::nullopt);
  // Numbers the materials m1, m2 and so on, so that no two in one test share a name.
  int made = 0;
};

// Asks twice for each of five targets, which differ pairwise in colour, depth or sample count. The
// repeat must return the same pipeline, and the late work must hold five lines rather than ten, so
// the repeat built nothing.
TEST_F(PipelineTest, EveryTargetIsItsOwnKey) {
  const auto material = prepared();
  ASSERT_TRUE(material);
  // Sample counts 0 and 1 are separate keys, though both must give a usable pipeline.
  const Target targets[] = {
      kScene,
      {.color = gpuapi::TextureFormat::Rgba8Unorm, .depth = gpuapi::TextureFormat::Depth32Float, .samples = 0},
      {.color = std::nullopt, .depth = gpuapi::TextureFormat::Depth32Float, .samples = 1},  // depth only
      {.color = gpuapi::TextureFormat::Rgba8Unorm, .depth = gpuapi::TextureFormat::Depth24PlusStencil8, .samples = 1},
      {.color = gpuapi::TextureFormat::Rgba8Unorm, .depth = std::nullopt, .samples = 4},
  };
  // Holds implementation pointers: two targets sharing one pipeline would collapse into one
  // element and leave the set smaller than the target list.
  std::set<std::shared_ptr<gpuapi::RenderPipeline::Impl>> pipelines;
  for (const Target& target : targets) {
    SCOPED_TRACE(target_text(target));
    const auto pipeline = get_pipeline(*cache, *context, material, target);
    // The optional must hold a value and the handle inside it must not be empty; these are
    // separate outcomes.
    ASSERT_TRUE(pipeline && *pipeline);
    EXPECT_EQ(get_pipeline(*cache, *context, material, target), pipeline);
    pipelines.insert(pipeline->impl());
  }
  EXPECT_EQ(pipelines.size(), std::size(targets));
  EXPECT_EQ(late_pipeline_lines(), std::size(targets));
  EXPECT_TRUE(uncaught->take().empty());
}

// Into depth alone the pixel stage runs only where it can drop pixels (texkill, the alpha test); the depth-only
// pipeline without one is still a valid pipeline.
TEST_F(PipelineTest, DepthOnlyTargetsRunThePixelShaderOnlyWhenItMayDropPixels) {
  constexpr Target kDepthOnly{.color = std::nullopt, .depth = gpuapi::TextureFormat::Depth32Float, .samples = 1};
  // Clears bit 11 and sets the two-bit field at bit 12 to 3, which gives 0xD1800B000.
  constexpr std::uint64_t kAlphaTested = (0xD18008800 & ~(1ull << 11)) | (3ull << 12);
  struct Case {
    const char* name;
    std::string_view pixel;
    std::uint64_t word;
    bool scene;
    bool depth_only;
  };
  // The plain and texkill rows share a state word and the first two rows share a shader, so the
  // answer has to depend on both inputs.
  const Case cases[] = {
      {"plain", kPixel, 0xD18008800, true, false},
      {"alpha tested", kPixel, kAlphaTested, true, true},
      {"texkill", "ps_3_0\ndcl_texcoord0 v0\ntexkill v0\nmov oC0, v0\n", 0xD18008800, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto material = prepared(c.pixel, c.word);
    ASSERT_TRUE(material);
    EXPECT_EQ(needs_pixel_stage(*material, kScene), c.scene);
    EXPECT_EQ(needs_pixel_stage(*material, kDepthOnly), c.depth_only);
    // Asked for in every case, so the plain row covers a pipeline built without a pixel stage.
    const auto pipeline = get_pipeline(*cache, *context, material, kDepthOnly);
    EXPECT_TRUE(pipeline && *pipeline);
  }
  EXPECT_TRUE(uncaught->take().empty());
}

// Checks only that the GPU accepts each combination; what the words do to pixels is checked by
// StateWordsDrawAsTheyShould.
TEST_F(PipelineTest, StateWordsBuildValidPipelines) {
  // Blends (add, alpha, min), both cull modes, less and equal depth, each polygon offset, an alpha-only mask.
  const std::uint64_t words[] = {0xD18008800, 0xD18008800 | 0x1 | (1u << 4) | (1u << 8),
                                 0xD18008800 | 0x4 | (4u << 8) | 0x50, 0xD18008800 ^ (1ull << 15),
                                 (0xD18008800 & ~(3ull << 34)) | (1ull << 34), (0xD18008800 & ~(3ull << 34)) | (2ull << 34),
                                 0xD18008800 | (1ull << 36), 0xD18008800 | (3ull << 36),
                                 (0xD18008800 & ~(1ull << 27))};
  // The depth words replace the two-bit field at bit 34, which holds 3 in the base word: 1 gives
  // 0x518008800 and 2 gives 0x918008800.
  for (const std::uint64_t word : words) {
    SCOPED_TRACE(::testing::Message() << std::hex << word);
    const auto material = prepared(kPixel, word);
    ASSERT_TRUE(material);
    // The two halves must be joined again without loss; bits 32 and up, such as the offset at bit
    // 36, live in the second half.
    EXPECT_EQ(material->state_bits, word);
    const auto pipeline = get_pipeline(*cache, *context, material, kScene);
    EXPECT_TRUE(pipeline && *pipeline);
  }
  EXPECT_TRUE(uncaught->take().empty());
}

// A shader pair that cannot be linked is reported on the first request and stays quiet afterwards,
// so a material drawn every frame does not flood the log.
TEST_F(PipelineTest, ShadersThatDoNotFitGiveNoPipelineAndOneEvent) {
  // The pixel shader reads texcoord3. Preparing still succeeds, as the mismatch only shows when a
  // pipeline is built from both stages.
  const auto material = prepared("ps_3_0\ndcl_texcoord3 v0\nmov oC0, v0\n");
  ASSERT_TRUE(material);
  const auto first = logging::capture_events([&] { EXPECT_EQ(get_pipeline(*cache, *context, material, kScene), std::nullopt); });
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].message, "cannot build pipeline, its draws are skipped");
  EXPECT_EQ(first[0].field("material"), material->name);
  EXPECT_EQ(first[0].field("target"), "color=rgba8unorm depth=depth32float samples=1");
  const auto again = logging::capture_events([&] { EXPECT_EQ(get_pipeline(*cache, *context, material, kScene), std::nullopt); });
  EXPECT_TRUE(again.empty());
  // The silent repeat counts too: each request that gave no pipeline is one skipped draw.
  EXPECT_EQ(take_deferred(*cache).count, 2u);
  // The frame's other materials still build.
  const auto other = prepared();
  EXPECT_TRUE(get_pipeline(*cache, *context, other, kScene));
  EXPECT_TRUE(uncaught->take().empty());
}

// Two threads race to build the same key. Whichever finishes second must hand back the stored
// pipeline instead of its own.
TEST_F(PipelineTest, ConcurrentBuildsKeepOnePipeline) {
  const auto material = prepared();
  ASSERT_TRUE(material);
  gpuapi::RenderPipeline a;
  gpuapi::RenderPipeline b;
  {
    // Both threads join at the closing brace, so the handles and the map can be read below without
    // a lock.
    std::jthread one([&] { a = pipeline_for_key(*cache, *context, *material, kScene); });
    std::jthread two([&] { b = pipeline_for_key(*cache, *context, *material, kScene); });
  }
  // Two empty handles would compare equal, so a real pipeline is required first.
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(material->pipelines.size(), 1u);
}

// Past the deadline a pipeline that is not cached is put off instead of built. The count grows
// with every request, while the pair list names each material and target once.
TEST_F(PipelineTest, DeadlineDefersAndTakeDeferredResets) {
  const auto material = prepared();
  ASSERT_TRUE(material);
  // The steady clock never runs backwards, so every later request is at or past this deadline.
  cache->deadline = std::chrono::steady_clock::now();
  EXPECT_EQ(get_pipeline(*cache, *context, material, kScene), std::nullopt);
  EXPECT_EQ(get_pipeline(*cache, *context, material, kScene), std::nullopt);
  const Deferred deferred = take_deferred(*cache);
  EXPECT_EQ(deferred.count, 2u);
  EXPECT_EQ(deferred.pairs, (std::vector<std::pair<std::uint32_t, Target>>{{material->serial, kScene}}));
  EXPECT_EQ(take_deferred(*cache).count, 0u);
  cache->deadline.reset();
  // Being deferred leaves no failed mark behind: with the deadline gone the same key builds.
  EXPECT_TRUE(get_pipeline(*cache, *context, material, kScene));
}

TEST_F(PipelineTest, TakingIntoAKeptListGivesEachFramesOwnPairs) {
  // The frame's list and the cache's are handed to and fro: what one frame took is not seen again the next.
  const auto material = prepared();
  ASSERT_TRUE(material);
  constexpr Target kOther{.color = gpuapi::TextureFormat::Rgba8Unorm, .depth = std::nullopt, .samples = 1};
  cache->deadline = std::chrono::steady_clock::now();
  Deferred kept;
  // Three requests for two distinct keys: the count reaches 3, and the pairs keep the order in
  // which they were first asked for.
  EXPECT_EQ(get_pipeline(*cache, *context, material, kScene), std::nullopt);
  EXPECT_EQ(get_pipeline(*cache, *context, material, kOther), std::nullopt);
  EXPECT_EQ(get_pipeline(*cache, *context, material, kScene), std::nullopt);
  take_deferred(*cache, kept);
  EXPECT_EQ(kept.count, 3u);
  EXPECT_EQ(kept.pairs, (std::vector<std::pair<std::uint32_t, Target>>{{material->serial, kScene},
                                                                       {material->serial, kOther}}));
  // This pair was already reported by the previous take. It must appear again, so the check for
  // duplicates has to start afresh with each take.
  EXPECT_EQ(get_pipeline(*cache, *context, material, kOther), std::nullopt);
  take_deferred(*cache, kept);
  EXPECT_EQ(kept.count, 1u);
  EXPECT_EQ(kept.pairs, (std::vector<std::pair<std::uint32_t, Target>>{{material->serial, kOther}}));
  // Nothing was deferred since the last take, so the list passed in must come back empty and not
  // keep its old pair.
  take_deferred(*cache, kept);
  EXPECT_EQ(kept.count, 0u);
  EXPECT_TRUE(kept.pairs.empty());
}

// With builders running, a request for a missing pipeline returns at once and the build happens on
// another thread.
TEST_F(PipelineTest, BuildersServeRequestsInTheBackground) {
  const auto material = prepared();
  ASSERT_TRUE(material);
  start_builders(*cache, *context);
  ASSERT_TRUE(builders_running(*cache));
  EXPECT_EQ(get_pipeline(*cache, *context, material, kScene), std::nullopt);
  // Further draws before the build ends are deferred without a second request.
  while (!find_cached_pipeline(*material, kScene)) {
    // The build may finish between the loop test and this call, so both no value and a real
    // pipeline are fine; a value holding an empty handle is not.
    EXPECT_NE(get_pipeline(*cache, *context, material, kScene), std::optional(gpuapi::RenderPipeline{}));
    std::this_thread::yield();
  }
  // The one build was wanted by a draw: one late line once its request is settled. Dropping the builders
  // joins them.
  cache->builders.reset();
  EXPECT_EQ(late_pipeline_lines(), 1u);
  // How often the loop ran depends on timing, so only the first request is certain to be counted.
  EXPECT_GE(take_deferred(*cache).count, 1u);
  EXPECT_TRUE(get_pipeline(*cache, *context, material, kScene));
}

TEST_F(PipelineTest, AFailedBackgroundBuildIsNotRequestedAgain) {
  const auto material = prepared("ps_3_0\ndcl_texcoord3 v0\nmov oC0, v0\n");
  ASSERT_TRUE(material);
  start_builders(*cache, *context);
  EXPECT_EQ(get_pipeline(*cache, *context, material, kScene), std::nullopt);
  // Waits for an entry of any kind under the key, since a failed build stores a mark but no
  // pipeline. The map is read under its mutex because a builder thread writes to it.
  const auto settled = [&] {
    const std::scoped_lock lock(material->pipeline_mutex);
    return material->pipelines.contains(kScene);
  };
  while (!settled()) std::this_thread::yield();
  // Joins the builder threads, so the late-work count is final.
  cache->builders.reset();
  EXPECT_EQ(late_pipeline_lines(), 1u);
  // Answered from the failed mark: no build, no request (the builders are gone), counted as skipped.
  take_deferred(*cache);
  EXPECT_EQ(get_pipeline(*cache, *context, material, kScene), std::nullopt);
  EXPECT_EQ(take_deferred(*cache).count, 1u);
  EXPECT_EQ(late_pipeline_lines(), 1u);
}

// Passes when destruction returns: a builder left waiting would hang the test here.
TEST_F(PipelineTest, DroppingTheCacheWithQueuedRequestsJoinsTheBuilders) {
  start_builders(*cache, *context);
  // Each request gets a new material, so the eight keys differ and none can be merged with
  // another. The material is a temporary, so the test itself keeps none of them alive.
  for (int i = 0; i < 8; ++i) request_pipeline(*cache, prepared(), kScene, false);
  cache.reset();
  SUCCEED();
}

// Three jobs are offered to up to eight workers, so there are more workers than work. The progress
// callback must still fire once per job.
TEST_F(PipelineTest, WarmWorkersBuildEachJobOnce) {
  std::vector<WarmJob> jobs;
  for (int i = 0; i < 3; ++i) jobs.emplace_back(prepared(), kScene);
  pipeline_for_key(*cache, *context, *jobs[1].first, kScene);  // already cached: still counted
  // The callback runs on several worker threads at once, and this guards both containers it fills.
  std::mutex lock;
  std::vector<std::pair<std::size_t, std::size_t>> calls;
  std::set<std::thread::id> threads;
  run_warm_workers(jobs, 8, *cache, *context, [&](std::size_t done, std::size_t total) {
    const std::scoped_lock guard(lock);
    calls.emplace_back(done, total);
    threads.insert(std::this_thread::get_id());
  });
  // Workers may report out of order; sorted, the calls must be exactly 1, 2 and 3 of 3, with no
  // number missing or repeated.
  std::ranges::sort(calls);
  EXPECT_EQ(calls, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 3}, {2, 3}, {3, 3}}));
  // No job may run on the calling thread.
  EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
  for (const WarmJob& job : jobs) EXPECT_TRUE(find_cached_pipeline(*job.first, kScene));

  bool called = false;
  // An empty job list must return without reporting progress, not even 0 of 0.
  run_warm_workers({}, 8, *cache, *context, [&](std::size_t, std::size_t) { called = true; });
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace render::material

namespace render::material {
namespace {

// Passes position and colour through unchanged, so the corners given in draw() are clip
// coordinates and no constants matter.
constexpr std::string_view kColourVertex = R"(vs_3_0
dcl_position v0
dcl_color0 v1
dcl_position o0
dcl_color0 o1
mov o0, v0
mov o1, v1
)";
constexpr std::string_view kColourPixel = R"(ps_3_0
dcl_color0 v0
mov oC0, v0
)";

using Rgba = std::array<std::uint8_t, 4>;
constexpr std::uint64_t kBase = 0xD18008800;
// Differs from kDrawn in every channel, so a pixel shows which channels were written.
constexpr Rgba kClear{32, 32, 32, 64};
constexpr Rgba kDrawn{64, 128, 64, 128};  // red and blue alike, whichever byte order the colour has

// Turns a state word into a pixel. Every draw makes its own cache, pipeline and attachments, so no
// case can be affected by the one before.
class MaterialDrawTest : public testkit::gpu::GpuTest {
 protected:
  // One full-target triangle of kDrawn at depth 0.5 over a target cleared to kClear and depth `clear_depth`,
  // drawn with a material of this state word; the centre pixel.
  Rgba draw(std::uint64_t word, bool clockwise, float clear_depth = 1.0f) {
    auto cache = new_cache(*context);
    texture::TextureCache textures = texture::new_cache(nullptr, std::nullopt);
    VertexDecl decl;
    // One stream for each of the two inputs of kColourVertex, position and colour.
    decl.stream_count = 2;
    decl.routing[0] = {0, 0};
    decl.routing[1] = {1, 2};
    const auto set = set_of("ts", {{0, technique_of({pass_of(shader_of(kColourVertex), shader_of(kColourPixel), {},
                                                             std::make_shared<const VertexDecl>(decl))})}});
    const auto material = material_of("m", set, {StateBits{{static_cast<std::uint32_t>(word), static_cast<std::uint32_t>(word >> 32)}}});
    const std::vector<std::size_t> wanted{0};
    const auto prepared = prepare(*cache, *context, textures, material, wanted, VertexKind::World, false, false);
    EXPECT_TRUE(prepared);
    // GoogleTest's fatal assertions only work in functions returning void, so failures here are
    // recorded with EXPECT_TRUE and followed by a return. The all-zero pixel returned matches no
    // expected value.
    if (!prepared) return {};
    const auto pipeline = get_pipeline(*cache, *context, prepared, kScene);
    EXPECT_TRUE(pipeline);
    if (!pipeline) return {};

    // World vertices: position at 0, colour bytes at 16, 44 bytes each.
    const std::array<std::array<float, 2>, 3> corners =
        clockwise ? std::array<std::array<float, 2>, 3>{{{-1, -1}, {-1, 3}, {3, -1}}}
                  : std::array<std::array<float, 2>, 3>{{{-1, -1}, {3, -1}, {-1, 3}}};
    // Zero-filled, so the vertex fields not written below are zero. Vertex 2 starts at byte 88 and
    // its colour at byte 104.
    std::vector<std::byte> vertex_bytes(3 * 44);
    for (std::size_t i = 0; i < 3; ++i) {
      const std::array<float, 3> position{corners[i][0], corners[i][1], 0.5f};
      std::memcpy(vertex_bytes.data() + i * 44, position.data(), 12);
      // All three corners have the same colour, so interpolation gives kDrawn wherever the pixel
      // is read.
      std::memcpy(vertex_bytes.data() + i * 44 + 16, kDrawn.data(), 4);
    }
    const auto buffer = [&](std::span<const std::byte> bytes, gpuapi::BufferUsage usage) {
      auto made = gpu::create_buffer_init(*context, "test", bytes, usage);
      EXPECT_TRUE(made);
      return made ? *made : gpuapi::Buffer{};
    };
    const auto vertices = buffer(vertex_bytes, gpuapi::BufferUsage::Vertex);
    // The shaders read no constants, but the pipeline's layouts still expect buffers to be bound;
    // one zeroed bank serves both stages.
    const std::vector<std::byte> zeros(4096);
    const auto bank = buffer(zeros, gpuapi::BufferUsage::Uniform);
    const auto bools = buffer(std::span(zeros).first(32), gpuapi::BufferUsage::Uniform);
    auto vs_group = context->device.create_bind_group(
        {.label = "vs", .layout = cache->vs_constants_layout, .entries = {{.binding = 0, .buffer = gpuapi::BufferBinding{bank, 0, 4096}}}});
    auto ps_group = context->device.create_bind_group(
        {.label = "ps", .layout = cache->ps_constants_layout,
         .entries = {{.binding = 0, .buffer = gpuapi::BufferBinding{bank, 0, 4096}}, {.binding = 1, .buffer = gpuapi::BufferBinding{bools, 0, 32}}}});
    // No entries, as the material has no textures; the group is still bound at index 2.
    auto texture_group = context->device.create_bind_group({.label = "textures", .layout = prepared->texture_layout});
    EXPECT_TRUE(vs_group && ps_group && texture_group);
    if (!vs_group || !ps_group || !texture_group) return {};

    // CopySrc lets the result be read back after the draw. The depth texture is only attached, so
    // it does without.
    auto colour = context->device.create_texture({.label = "colour", .size = {64, 64, 1}, .format = *kScene.color,
                                                  .usage = gpuapi::TextureUsage::RenderAttachment | gpuapi::TextureUsage::CopySrc});
    auto depth = context->device.create_texture({.label = "depth", .size = {64, 64, 1}, .format = *kScene.depth,
                                                 .usage = gpuapi::TextureUsage::RenderAttachment});
    EXPECT_TRUE(colour && depth);
    auto colour_view = colour->create_view({});
    auto depth_view = depth->create_view({});
    auto encoder = context->device.create_command_encoder("draw");
    // Clear values are fractions, so 32 is passed as 32/255 and is stored as 32 again in an 8-bit
    // channel.
    const std::optional<gpuapi::RenderPassColorAttachment> colours[] = {gpuapi::RenderPassColorAttachment{
        .view = *colour_view, .clear_value = {kClear[0] / 255.0, kClear[1] / 255.0, kClear[2] / 255.0, kClear[3] / 255.0}}};
    {
      // The inner scope ends the pass before the encoder is finished.
      auto pass = encoder.begin_render_pass(
          {.label = "draw", .color_attachments = colours,
           .depth_stencil_attachment = gpuapi::RenderPassDepthStencilAttachment{.view = *depth_view, .depth_clear_value = clear_depth}});
      pass.set_pipeline(*pipeline);
      const std::uint32_t offsets[] = {0};
      pass.set_bind_group(0, *vs_group, offsets);
      pass.set_bind_group(1, *ps_group, offsets);
      pass.set_bind_group(2, *texture_group);
      pass.set_vertex_buffer(0, vertices);
      pass.draw(3);
    }
    context->queue.submit(encoder.finish());
    const testkit::Image image = testkit::gpu::read_image(context->device, *colour);
    // Row 32, column 32 of a 64-pixel-wide image with 4 bytes a pixel: byte 8320.
    const std::size_t at = (32 * 64 + 32) * 4;
    return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
  }
};

TEST_F(MaterialDrawTest, StateWordsDrawAsTheyShould) {
  // Writes the same factors and operation twice, for colour from bit 0 and for alpha from bit 16.
  // An operation must stay below 8, or it would spill into bits 11 and 27, which have other uses.
  const auto blend = [](std::uint64_t source, std::uint64_t destination, std::uint64_t operation) {
    return kBase | source | (destination << 4) | (operation << 8) | (source << 16) | (destination << 20) | (operation << 24);
  };
  // The field has to be cleared first: kBase holds 3 there, and a plain OR would leave it at 3.
  const auto depth_compare = [](std::uint64_t compare) { return (kBase & ~(3ull << 34)) | (compare << 34); };
  struct Case {
    std::string_view name;
    std::uint64_t word;
    bool clockwise;
    float clear_depth;
    Rgba pixel;
  };
  // Blend results follow from kDrawn over kClear. Adding gives 64+32=96, 128+32=160 and, for
  // alpha, 128+64=192. Blending by source alpha, 128/255, gives 64*0.502+32*0.498, about 48. In
  // the equality rows, the vertex depth 0.5 is exact in a float depth buffer, so the comparison is
  // not at the mercy of rounding.
  const Case cases[] = {
      {"opaque", kBase, true, 1.0f, kDrawn},
      {"add", blend(2, 2, 1), true, 1.0f, {96, 160, 96, 192}},
      {"alpha", blend(5, 6, 1), true, 1.0f, {48, 80, 48, 96}},
      {"min", blend(2, 2, 4), true, 1.0f, {32, 32, 32, 64}},
      {"alpha only", kBase & ~(1ull << 27), true, 1.0f, {32, 32, 32, 128}},
      {"back faces culled, clockwise front", kBase, false, 1.0f, kClear},
      {"front faces culled", (kBase & ~(3ull << 14)) | (3ull << 14), true, 1.0f, kClear},
      {"no culling", kBase & ~(3ull << 14), false, 1.0f, kDrawn},
      {"less fails at equal depth", depth_compare(1), true, 0.5f, kClear},
      {"equal passes", depth_compare(2), true, 0.5f, kDrawn},
      // The decal offset moves the vertex depth off the cleared plane (the bias has no slope to scale here).
      {"decal offset", depth_compare(2) | (3ull << 36), true, 0.5f, kClear},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Rgba pixel = draw(c.word, c.clockwise, c.clear_depth);
    // One step of tolerance covers rounding when blended values are stored in 8 bits.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(pixel[i], c.pixel[i], 1) << "channel " << i;
  }
  EXPECT_TRUE(uncaught->take().empty());
}

}  // namespace
}  // namespace render::material

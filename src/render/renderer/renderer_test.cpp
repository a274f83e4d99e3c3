#include "render/renderer/renderer.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "render/material/sampler.h"
#include "render/material/textures.h"
#include "render/world/testing/tiny_world.h"
#include "render/world/world.h"
#include "testkit/gpu/gpu.h"
#include "testkit/install/main_job.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/temp_dir.h"

namespace {

namespace gpuapi = render::gpuapi;

// The renderer holds its context through a shared pointer, so the fixture's context is copied into
// one. The tests still look for errors through the original, which works only because both report
// into the same list.
render::renderer::Renderer make_renderer(const render::gpu::GpuContext& context) {
  auto shared = std::make_shared<const render::gpu::GpuContext>(context);
  auto geometry = render::upload_world_geometry(context, render::tiny_test_world());
  EXPECT_TRUE(geometry) << (geometry ? "" : geometry.error());
  return render::renderer::create(shared, std::move(*geometry), render::tiny_test_world(), render::texture::new_cache(nullptr, std::nullopt));
}

class RendererCreation : public testkit::gpu::GpuTest {};

// The literal values pin the defaults: a change to the starting settings has to be made here as
// well.
TEST_F(RendererCreation, SharedObjectsAndDefaults) {
  auto renderer = make_renderer(*context);
  EXPECT_EQ(render::gpu::peek_errors(*context), std::vector<std::string>{});
  // A refused buffer leaves an empty handle, so the handle is asserted before its size is asked
  // for.
  ASSERT_TRUE(renderer.constant_banks);
  // 65,536 vectors of 16 bytes each, 1,048,576 bytes in all.
  EXPECT_EQ(renderer.constant_banks.size(), render::renderer::kConstantBankBytes);
  EXPECT_TRUE(renderer.vs_constants);
  EXPECT_TRUE(renderer.ps_constants);
  ASSERT_TRUE(renderer.skinned_vertices);
  EXPECT_EQ(renderer.skinned_vertices.size(), render::renderer::kSkinnedVertexBytes);
  ASSERT_TRUE(renderer.dynamic_geometry);
  EXPECT_EQ(renderer.dynamic_geometry->vertices.size(), 16u);
  EXPECT_EQ(renderer.point_quads.size(), render::kPointQuadBytes);
  // The tiny world's light list is optional; a world without one must give a renderer without
  // lights.
  EXPECT_EQ(renderer.lights.size(), render::tiny_test_world().primary_lights ? render::tiny_test_world().primary_lights->size() : 0);
  EXPECT_EQ(renderer.settings.dynamic_light_limit, 4u);
  EXPECT_EQ(renderer.settings.znear, 4.0f);
  EXPECT_EQ(renderer.settings.shadow_mode, 1);
  EXPECT_EQ(renderer.settings.fog.enabled, render::tiny_test_world().art.fog_enabled ? 1 : 0);

  // One 16-bit index for every value from 0 to 65,535: 65,536 × 2 = 131,072 bytes.
  EXPECT_EQ(renderer.dynamic_geometry->indices.size(), render::renderer::kCountingIndexBytes);
  EXPECT_EQ(renderer.shadow_stand_in_texture.format(), gpuapi::TextureFormat::R32Float);
  EXPECT_EQ(renderer.shadow_depth_stand_in_texture.format(), gpuapi::TextureFormat::Depth32Float);
  EXPECT_TRUE(renderer.shadow_stand_in);
  EXPECT_TRUE(renderer.shadow_depth_stand_in);
  // The world's materials were prepared ahead of the first frame.
  EXPECT_FALSE(renderer.materials->prepared.empty());
}

// Without background builders (they run only during a load) the queue's pipelines are built in place: a
// model precached in play warms its materials instead of stopping the client.
TEST_F(RendererCreation, QueuedWarmUpWithoutBuildersBuildsInPlace) {
  auto renderer = make_renderer(*context);
  // The precondition of the whole test: with builders running, the queue would hand the pipelines
  // to them and the in-place path would go untested.
  ASSERT_FALSE(render::material::builders_running(*renderer.materials));
  const auto format = gpuapi::TextureFormat::Rgba8Unorm;
  const auto materials = render::world_materials(renderer.geometry);
  ASSERT_FALSE(materials.empty());
  renderer.warm_queue = {{.material = materials[0], .group = 0, .vertex_kind = 0},
                         {.material = materials[0], .group = render::renderer::kWarmLitLists}};
  platform::ManualClock clock;
  // The test does not advance the clock, so the one-second budget cannot run out between requests,
  // and 0 left means both were worked.
  EXPECT_EQ(render::renderer::warm_queued_pipelines(renderer, format, std::chrono::seconds(1), clock), 0u);
  EXPECT_EQ(render::gpu::peek_errors(*context), std::vector<std::string>{});
}

// The queue's translations are made on the translator: the call that hands them over works nothing, and the
// one after they came back prepares the queue without translating anything itself.
TEST_F(RendererCreation, QueuedWarmUpAheadTranslatesOnTheTranslator) {
  auto renderer = make_renderer(*context);
  const auto format = gpuapi::TextureFormat::Rgba8Unorm;
  const auto materials = render::world_materials(renderer.geometry);
  ASSERT_FALSE(materials.empty());
  // The world's materials were prepared for world vertices only: skinned ones translate anew.
  renderer.warm_queue = {{.material = materials[0], .group = 0, .vertex_kind = 1},
                         {.material = materials[0], .group = render::renderer::kWarmStop},
                         {.material = materials[0], .group = render::renderer::kWarmLitLists}};
  std::vector<render::material::ShaderJob> needed;
  // Collection ends at the stop request, so the lit lists queued behind it add nothing to the
  // jobs.
  render::renderer::queued_translations(renderer, format, needed);
  ASSERT_FALSE(needed.empty());
  // Compares each job with all earlier ones. A repeated key would be made twice but kept once, and
  // the count of new shaders checked further down would then fall short of the number of jobs.
  for (std::size_t i = 0; i < needed.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      EXPECT_NE(render::material::translation_key(needed[i]), render::material::translation_key(needed[j]));

  render::renderer::ShaderTranslator translator(renderer.gpu);
  platform::ManualClock clock;
  // The baseline for the counts below: the cache already holds the shaders made when the world's
  // materials were prepared.
  const std::size_t kept = renderer.materials->shaders.size();
  // All three requests are still queued, the stop included: a call that hands translations over
  // takes nothing off the queue.
  EXPECT_EQ(render::renderer::warm_queued_pipelines_ahead(renderer, translator, format, std::chrono::seconds(1), clock), 3u);
  ASSERT_TRUE(translator.busy());
  // One batch at a time: while one is out, a further start is refused, even an empty one.
  EXPECT_FALSE(translator.start({}));
  // Its draws wait for the translations meanwhile.
  EXPECT_EQ(renderer.awaiting_translation, (std::set<const assets::zone::Material*>{materials[0].get()}));
  // The translator works beside the cache. What it makes enters the cache only through `take`, so
  // the count stays put however fast the batch finishes.
  EXPECT_EQ(renderer.materials->shaders.size(), kept);
  while (!translator.take(*renderer.materials)) std::this_thread::yield();
  // Grows by exactly the number of jobs, since they were distinct and none was kept before.
  EXPECT_EQ(renderer.materials->shaders.size(), kept + needed.size());
  // Kept aside because `needed` is reused below; the last step needs a batch with real work in it.
  const std::vector<render::material::ShaderJob> first = needed;
  needed.clear();
  render::renderer::queued_translations(renderer, format, needed);
  // With the results in the cache the same queue asks for nothing, which is the condition for the
  // next call to work it.
  EXPECT_TRUE(needed.empty());

  // Worked up to the stop request with what was made, translating nothing more.
  const std::size_t made = renderer.materials->shaders.size();
  // The skinned request is worked and the stop request taken, which ends the call: 3 − 2 leaves
  // the lit lists.
  EXPECT_EQ(render::renderer::warm_queued_pipelines_ahead(renderer, translator, format, std::chrono::seconds(1), clock), 1u);
  // No second batch was sent for the lit lists behind the stop; their translations are asked for
  // once they are within reach.
  EXPECT_FALSE(translator.busy());
  EXPECT_TRUE(renderer.awaiting_translation.empty());
  // Compared with the count from before the call, this shows that working the queue translated
  // nothing in the calling thread.
  EXPECT_EQ(renderer.materials->shaders.size(), made);
  const std::array<std::size_t, 5> sun_list{9, 8, 7, 5, 4};
  // Asks for a lit list with model vertices, as a draw would. It has to find all its shaders among
  // those the batch made, so the count checked next must not move. The shadow argument is derived
  // from the settings, because a different value could select other shaders.
  EXPECT_TRUE(render::material::prepare(*renderer.materials, *renderer.gpu, renderer.textures, materials[0], sun_list,
                                        render::material::VertexKind::Model, renderer.settings.shadow_mode == 1, false));
  EXPECT_EQ(renderer.materials->shaders.size(), made);
  EXPECT_EQ(render::gpu::peek_errors(*context), std::vector<std::string>{});
  // A full warm-up prepares what still waits.
  renderer.awaiting_translation.insert(materials[0].get());
  render::renderer::collect_warm_jobs(renderer, format);
  EXPECT_TRUE(renderer.awaiting_translation.empty());
  // A translator dropped with a batch out stops at its next translation.
  EXPECT_TRUE(translator.start(first));
}

// An effect's material queued for its lit lists is ready for the effect's meshes, which draw with model
// vertices: drawing it prepares no pass of its own.
TEST_F(RendererCreation, EffectMaterialsAreWarmedForTheirMeshes) {
  auto renderer = make_renderer(*context);
  const auto format = gpuapi::TextureFormat::Rgba8Unorm;
  const auto materials = render::world_materials(renderer.geometry);
  ASSERT_FALSE(materials.empty());
  // A material of its own, which the creation's preparation of the world's materials did not see.
  const auto effect = std::make_shared<const assets::zone::Material>(*materials[0]);
  // With the lit-list group no vertex kind is named: that one request has to cover both kinds
  // tried below.
  renderer.warm_queue = {{.material = effect, .group = render::renderer::kWarmLitLists}};
  platform::ManualClock clock;
  EXPECT_EQ(render::renderer::warm_queued_pipelines(renderer, format, std::chrono::seconds(1), clock), 0u);
  {
    // The list is shared and guarded by its mutex. It is emptied after the warm-up so that
    // whatever it holds at the end comes from the two `prepare` calls alone; the inner scope
    // releases the lock before they run, since they may add to the list themselves.
    const std::scoped_lock lock(renderer.materials->late_work_mutex);
    renderer.materials->late_work.clear();
  }
  const std::array<std::size_t, 5> sun_list{9, 8, 7, 5, 4};
  // Both kinds are tried because the lists are warmed for each, and a gap in either would show up
  // as late work.
  for (const auto kind : {render::material::VertexKind::World, render::material::VertexKind::Model}) {
    EXPECT_TRUE(render::material::prepare(*renderer.materials, *renderer.gpu, renderer.textures, effect, sun_list,
                                          kind, renderer.settings.shadow_mode == 1, true));
  }
  const std::scoped_lock lock(renderer.materials->late_work_mutex);
  // Compared as a whole list rather than by size, so a failure prints the entries that were
  // prepared late.
  EXPECT_EQ(renderer.materials->late_work, std::vector<std::string>{});
}

// The full warm-up comes first and the queue second, on the same renderer, so the queued requests
// meet a cache that is already filled.
TEST_F(RendererCreation, FullAndQueuedWarmUp) {
  auto renderer = make_renderer(*context);
  const auto format = gpuapi::TextureFormat::Rgba8Unorm;
  std::size_t last_done = 0, last_total = 0;
  // The builds run on worker threads and may report from them, so both counters are written under
  // a lock.
  std::mutex progress_lock;
  const std::size_t jobs = render::renderer::warm_pipelines(renderer, format, [&](std::size_t done, std::size_t total) {
    std::lock_guard guard(progress_lock);
    // Reports can arrive out of order, for example 4 done before 3 done, so the highest value is
    // kept rather than the latest.
    last_done = std::max(last_done, done);
    last_total = total;
  });
  ASSERT_GT(jobs, 0u);
  EXPECT_EQ(last_done, jobs);
  EXPECT_EQ(last_total, jobs);
  // Every scene-key job of the world's materials has its pipeline now.
  const auto again = render::renderer::collect_warm_jobs(renderer, format);
  // Jobs are listed whether or not their pipeline exists already, so a second collection gives the
  // same number.
  EXPECT_EQ(again.size(), jobs);
  // Looks the pipelines up without building, so a job the warm-up skipped fails here instead of
  // being made on the spot.
  for (const auto& [prepared, target] : again) EXPECT_TRUE(render::material::find_cached_pipeline(*prepared, target));

  // The queue: a stop request first is taken and nothing worked; a budget of 0 works one request a call.
  const auto materials = render::world_materials(renderer.geometry);
  ASSERT_FALSE(materials.empty());
  renderer.warm_queue = {{.material = materials[0], .group = render::renderer::kWarmStop},
                         {.material = materials[0], .group = 0, .vertex_kind = 1},
                         {.material = materials[0], .group = render::renderer::kWarmLitLists}};
  platform::ManualClock clock;
  // A stop request ends the call even with budget to spare: it is removed itself and the two
  // behind it stay.
  EXPECT_EQ(render::renderer::warm_queued_pipelines(renderer, format, std::chrono::seconds(1), clock), 2u);
  // A budget of zero still works one request, so a queue given no time drains at one request per
  // call: 2, then 1, then 0.
  EXPECT_EQ(render::renderer::warm_queued_pipelines(renderer, format, {}, clock), 1u);
  EXPECT_EQ(render::renderer::warm_queued_pipelines(renderer, format, {}, clock), 0u);
  // The full warm-up empties the queue.
  renderer.warm_queue.push_back({.material = materials[0]});
  // The jobs are thrown away; the call is made for its side effect on the queue.
  render::renderer::collect_warm_jobs(renderer, format);
  EXPECT_TRUE(renderer.warm_queue.empty());
  EXPECT_EQ(render::renderer::warm_groups(renderer).front(), 0);
}

// Draws the fill over a known clear colour, once for each alpha string, and checks that alpha
// changed while colour did not.
TEST_F(RendererCreation, AlphaFillWritesOnlyAlpha) {
  for (const auto& [alpha, byte] : {std::pair{"1.0", 255}, std::pair{"0.0", 0}}) {
    SCOPED_TRACE(alpha);
    // The count of 0 stands for no multisampling here: the pipeline is used with targets made
    // without a sample count.
    const auto pipeline = render::renderer::alpha_fill_pipeline(*context, gpuapi::TextureFormat::Rgba8Unorm, 0, alpha);
    ASSERT_TRUE(pipeline);
    auto colour = context->device.create_texture({.label = "alpha target",
                                                  .size = {4, 4, 1},
                                                  .format = gpuapi::TextureFormat::Rgba8Unorm,
                                                  .usage = gpuapi::TextureUsage::RenderAttachment | gpuapi::TextureUsage::CopySrc});
    // The fill is meant for the scene pass, which has a depth attachment. A pipeline and the pass
    // it is used in must agree on their attachments, so the test pass needs one too although its
    // content is not read.
    auto depth = context->device.create_texture({.label = "alpha depth",
                                                 .size = {4, 4, 1},
                                                 .format = gpuapi::TextureFormat::Depth32Float,
                                                 .usage = gpuapi::TextureUsage::RenderAttachment});
    ASSERT_TRUE(colour && depth);
    auto colour_view = colour->create_view();
    auto depth_view = depth->create_view();
    ASSERT_TRUE(colour_view && depth_view);
    auto encoder = context->device.create_command_encoder();
    // The clear alpha of 0.5 lies between the two values written, so both the 0 and the 255 case
    // prove that the fill wrote alpha.
    const std::optional<gpuapi::RenderPassColorAttachment> colours[] = {
        gpuapi::RenderPassColorAttachment{.view = *colour_view, .clear_value = {0.2, 0.4, 0.6, 0.5}}};
    {
      auto pass = encoder.begin_render_pass(
          {.label = "alpha fill",
           .color_attachments = colours,
           .depth_stencil_attachment = gpuapi::RenderPassDepthStencilAttachment{.view = *depth_view}});
      pass.set_pipeline(pipeline);
      // Three vertices without a vertex buffer: the shader makes the triangle from the vertex
      // index.
      pass.draw(3);
    }
    context->queue.submit(encoder.finish());
    const auto image = testkit::gpu::read_image(context->device, *colour);
    // 4 × 4 pixels of four bytes each, alpha last: pixel 5 has its red at byte 20 and its alpha at
    // byte 23.
    for (std::size_t p = 0; p < 16; ++p) {
      EXPECT_EQ(image.rgba[4 * p + 3], byte) << p;
      // The red of the clear colour, 0.2 × 255 = 51.
      EXPECT_EQ(image.rgba[4 * p + 0], 51) << p;  // colour kept
    }
  }
}

// A frame without shadow maps hands materials the stand-ins through the samplers the materials use: they
// must answer as an empty shadow map, lit everywhere. Drawn into a target and read back: the depth stand-in
// passes the comparison at half depth and just short of the far plane, the colour stand-in reads exactly 1.0.
TEST_F(RendererCreation, ShadowStandInsReadAsAnEmptyShadowMap) {
  auto renderer = make_renderer(*context);
  ASSERT_TRUE(renderer.shadow_depth_stand_in && renderer.shadow_stand_in);
  namespace material = render::material;
  const auto compare = material::sampler(renderer.materials->textures, *context, material::kSamplerShadowCompare,
                                         material::kDefaultSamplerState);
  const auto raw = material::sampler(renderer.materials->textures, *context, material::kSamplerShadowRaw,
                                     material::kDefaultSamplerState);
  ASSERT_TRUE(compare && raw);
  // The corners at −1 and 3 make one triangle that covers the whole target. Each check gets its
  // own channel. The colour is compared with 1.0 in the shader because the 8-bit target would hide
  // a small error: 0.999 × 255 = 254.7 is stored as 255 too.
  const std::string source = R"(@group(0) @binding(0) var depth_map: texture_depth_2d;
@group(0) @binding(1) var depth_compare: sampler_comparison;
@group(0) @binding(2) var colour_map: texture_2d<f32>;
@group(0) @binding(3) var colour_raw: sampler;
@vertex
fn vs(@builtin(vertex_index) index: u32) -> @builtin(position) vec4<f32> {
  var corners = array<vec2<f32>, 3>(vec2<f32>(-1.0, -1.0), vec2<f32>(3.0, -1.0), vec2<f32>(-1.0, 3.0));
  return vec4<f32>(corners[index], 0.0, 1.0);
}
@fragment
fn fs() -> @location(0) vec4<f32> {
  let uv = vec2<f32>(0.5, 0.5);
  let half_depth = textureSampleCompare(depth_map, depth_compare, uv, 0.5);
  let short_of_far = textureSampleCompare(depth_map, depth_compare, uv, 0.999);
  let colour = textureSample(colour_map, colour_raw, uv).r;
  return vec4<f32>(half_depth, short_of_far, select(0.0, 1.0, colour == 1.0), 1.0);
}
)";
  auto module = context->device.create_shader_module({.label = "stand-in probe", .wgsl = source});
  ASSERT_TRUE(module) << module.error().message;
  using gpuapi::ShaderStages;
  auto group_layout = context->device.create_bind_group_layout(
      {.label = "stand-in probe",
       .entries = {
           {.binding = 0, .visibility = ShaderStages::Fragment,
            .texture = gpuapi::TextureBindingLayout{.sample_type = gpuapi::TextureSampleType::Depth}},
           {.binding = 1, .visibility = ShaderStages::Fragment,
            .sampler = gpuapi::SamplerBindingLayout{.type = gpuapi::SamplerBindingType::Comparison}},
           {.binding = 2, .visibility = ShaderStages::Fragment,
            .texture = gpuapi::TextureBindingLayout{.sample_type = gpuapi::TextureSampleType::UnfilterableFloat}},
           {.binding = 3, .visibility = ShaderStages::Fragment,
            .sampler = gpuapi::SamplerBindingLayout{.type = gpuapi::SamplerBindingType::NonFiltering}},
       }});
  ASSERT_TRUE(group_layout) << group_layout.error().message;
  auto group = context->device.create_bind_group({.label = "stand-in probe",
                                                  .layout = *group_layout,
                                                  .entries = {{.binding = 0, .texture_view = renderer.shadow_depth_stand_in},
                                                              {.binding = 1, .sampler = compare},
                                                              {.binding = 2, .texture_view = renderer.shadow_stand_in},
                                                              {.binding = 3, .sampler = raw}}});
  ASSERT_TRUE(group) << group.error().message;
  auto layout = context->device.create_pipeline_layout({.label = "stand-in probe", .bind_group_layouts = {*group_layout}});
  ASSERT_TRUE(layout) << layout.error().message;
  gpuapi::RenderPipelineDescriptor descriptor;
  descriptor.label = "stand-in probe";
  descriptor.layout = *layout;
  descriptor.vertex.module = *module;
  descriptor.vertex.entry_point = "vs";
  descriptor.fragment = gpuapi::FragmentState{
      .module = *module, .entry_point = "fs", .targets = {gpuapi::ColorTargetState{.format = gpuapi::TextureFormat::Rgba8Unorm}}};
  auto pipeline = context->device.create_render_pipeline(descriptor);
  ASSERT_TRUE(pipeline) << pipeline.error().message;

  auto target = context->device.create_texture({.label = "stand-in probe",
                                                .size = {2, 2, 1},
                                                .format = gpuapi::TextureFormat::Rgba8Unorm,
                                                .usage = gpuapi::TextureUsage::RenderAttachment | gpuapi::TextureUsage::CopySrc});
  ASSERT_TRUE(target);
  auto target_view = target->create_view();
  ASSERT_TRUE(target_view);
  auto encoder = context->device.create_command_encoder();
  // Cleared to zero in all channels, so a pixel the triangle missed fails every check below, alpha
  // included.
  const std::optional<gpuapi::RenderPassColorAttachment> colours[] = {
      gpuapi::RenderPassColorAttachment{.view = *target_view, .clear_value = {0, 0, 0, 0}}};
  {
    // The inner scope ends the pass before the encoder is finished; an encoder with an open pass
    // cannot be finished.
    auto pass = encoder.begin_render_pass({.label = "stand-in probe", .color_attachments = colours});
    pass.set_pipeline(*pipeline);
    pass.set_bind_group(0, *group);
    pass.draw(3);
  }
  context->queue.submit(encoder.finish());
  const auto image = testkit::gpu::read_image(context->device, *target);
  EXPECT_EQ(render::gpu::peek_errors(*context), std::vector<std::string>{});
  // 2 × 2 pixels of four bytes. Asserted so that the loop below cannot index past the end of the
  // image.
  ASSERT_EQ(image.rgba.size(), 16u);
  for (std::size_t p = 0; p < 4; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(image.rgba[4 * p + 0], 255);  // passed at half depth
    EXPECT_EQ(image.rgba[4 * p + 1], 255);  // passed just short of the far plane
    EXPECT_EQ(image.rgba[4 * p + 2], 255);  // read 1.0
    EXPECT_EQ(image.rgba[4 * p + 3], 255);
  }
}

TEST_F(RendererCreation, PassTimingsAreHandedOverOnce) {
  auto renderer = make_renderer(*context);
  // Timing exists only where the device offers timestamps, so the part that needs a history is
  // skipped elsewhere and the empty results are still checked.
  if (renderer.timing) {
    // Put straight into the history, so the test needs no timed pass on the GPU; the pair comes
    // back as it was pushed.
    renderer.timing->history.push(3, 1.5);
    EXPECT_EQ(render::renderer::drain_pass_timings(renderer), (std::vector<std::pair<std::uint64_t, double>>{{3, 1.5}}));
  }
  // The drain above emptied the history, so the same timing is not reported twice.
  EXPECT_TRUE(render::renderer::drain_pass_timings(renderer).empty());
  EXPECT_TRUE(render::renderer::take_pass_timings(renderer).empty());
  renderer.timing.reset();  // a device without timestamps
  EXPECT_TRUE(render::renderer::drain_pass_timings(renderer).empty());
  EXPECT_TRUE(render::renderer::take_pass_timings(renderer).empty());
}

TEST_F(RendererCreation, ForgettingImagesDropsTheBindGroupsOnce) {
  auto renderer = make_renderer(*context);
  // An empty bind group will do: the test looks at whether the entry stays in the map and does not
  // draw with it.
  renderer.pass_bind_groups[{1, 0, 0, 0}] = gpuapi::BindGroup{};
  const assets::zone::Material no_images;
  // A material without images drops nothing from the texture cache, so the generation stays as the
  // renderer last saw it and the bind groups are kept.
  EXPECT_EQ(render::renderer::forget_material_images(renderer, no_images), 0u);
  EXPECT_EQ(renderer.pass_bind_groups.size(), 1u);  // nothing was forgotten
  renderer.textures.generation += 1;               // as after another material's images went
  // The bind groups go because the generation has moved on since `textures_seen`, not because of
  // this material, which again has no images. They may hold views of textures that were dropped.
  render::renderer::forget_material_images(renderer, no_images);
  EXPECT_TRUE(renderer.pass_bind_groups.empty());
  // Having caught up with the generation, a further call with no change has no reason to clear the
  // map again.
  EXPECT_EQ(renderer.textures_seen, renderer.textures.generation);
  // The sample count follows the settings' request.
  renderer.settings.sample_count = 4;
  EXPECT_EQ(render::renderer::sample_count(renderer, gpuapi::TextureFormat::Rgba8Unorm), 4u);
  renderer.settings.sample_count = 3;
  // A request for 3 samples, which the format does not support, falls back to no multisampling
  // rather than to a nearby count.
  EXPECT_EQ(render::renderer::sample_count(renderer, gpuapi::TextureFormat::Rgba8Unorm), 1u);
}

class SmallBuffers : public testkit::gpu::GpuTest {
 protected:
  testkit::gpu::Options options() const override {
    testkit::gpu::Options options;
    // Below the 131,072 bytes of the counting indices and the 1,048,576 of the banks and of the
    // skinned vertices, but well above the 16 bytes of the unused vertices.
    options.mask.max_buffer_size = 100'000;
    return options;
  }
};

TEST_F(SmallBuffers, CountingIndicesFallBackToTheLargestBuffer) {
  auto renderer = make_renderer(*context);
  // The banks and the skinned vertices are refused too; the counting indices are made at the limit, their
  // failed upload kept once.
  const auto errors = render::gpu::take_errors(*context);
  // Counted by the buffer's quoted label, because the other refused buffers leave errors in the
  // same list.
  EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                          [](const std::string& e) { return e.find("'counting indices'") != std::string::npos; }),
            1);
  ASSERT_TRUE(renderer.dynamic_geometry && renderer.dynamic_geometry->indices);
  // 100,000 bytes hold 50,000 indices of two bytes, instead of the full 65,536.
  EXPECT_EQ(renderer.dynamic_geometry->indices.size(), 100'000u);
}

}  // namespace

// The scene list of mp_tiny's main view: render::renderer::world_draws over 5,000 surface items and 500
// static model items (the visible ones repeated), and render::renderer::record_draws of 2,000 of its draws
// into a render pass, beside recording the same draws with every pipeline, bind group and buffer set again
// for each. On lavapipe; items are lists or recordings, allocations counted per item.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>

#include "render/cull/cull.h"
#include "render/gpu/context.h"
#include "render/gpuapi/gpuapi.h"
#include "render/renderer/draw_lists.h"
#include "render/renderer/view.h"
#include "render/texture/texture.h"
#include "render/world/geometry/geometry.h"
#include "render/world/world.h"
#include "testkit/bench_loop.h"
#include "testkit/gpu/gpu.h"
#include "testkit/install/main_job.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/temp_dir.h"

namespace {

namespace gpuapi = render::gpuapi;

// Times building a draw list and recording one, against a single Scene that the benchmarks share.
// Its constructor loads the map, uploads the geometry, culls it from one eye point and repeats the
// visible items up to fixed counts. BM_MainViewList rebuilds the list in every round; the two
// recording benchmarks build it once and go through record_pass, differing in the callback that
// writes the draws into the pass. Commands are encoded but not submitted, so drawing itself is not
// measured.
constexpr std::size_t kSurfaceItems = 5000;
constexpr std::size_t kModelItems = 500;
constexpr std::size_t kRecorded = 2000;
constexpr std::uint32_t kSide = 128;

// Ends the whole process, not just the benchmark at hand. Being noreturn, it lets callers use a
// result right after the check without an else branch.
[[noreturn]] void fail(std::string_view why) {
  std::cerr << "renderer_lists: " << why << "\n";
  std::exit(1);
}

// Members are destroyed in reverse order, so the views and the renderer go before this struct's
// hold on the context they were made with.
struct Scene {
  std::shared_ptr<const render::gpu::GpuContext> context;
  std::optional<render::renderer::Renderer> renderer;
  render::material::FrameConstants block;
  std::vector<std::uint32_t> surfaces, models;
  render::Vec3 eye{-500, 0, 100};
  // The formats and sample count have to agree with the textures made at the end of the
  // constructor, since draws listed for this target are recorded into a pass over those textures.
  render::material::Target key{.color = gpuapi::TextureFormat::Rgba8Unorm, .depth = gpuapi::TextureFormat::Depth32Float, .samples = 1};
  gpuapi::TextureView colour, depth;

  Scene() {
    if (testkit::gpu::unavailable()) fail("no lavapipe");
    auto made = render::gpu::new_headless_context();
    if (!made) fail(made.error().text());
    context = std::make_shared<const render::gpu::GpuContext>(std::move(*made));
    testkit::TempDir dir;
    testkit::synthetic_install(dir.path());
    const auto world = render::load_world(dir.path(), "", testkit::kTinyMap);
    if (!world) fail(world.error().text());
    auto geometry = render::upload_world_geometry(*context, *world);
    if (!geometry) fail(geometry.error());
    // geometry is moved into the renderer here, which is why the culling below reads it through
    // renderer->geometry.
    renderer.emplace(render::renderer::create(context, std::move(*geometry), *world, render::texture::new_cache(nullptr, std::nullopt)));
    const render::renderer::FrameScene scene{.origin = eye, .fov_x = 1.6f};
    block = render::renderer::main_view_constants(scene, renderer->settings, {.width = kSide, .height = kSide});
    render::Mat4 to_eye = render::kIdentity;
    // Matrices are stored by columns, so elements 12 to 14 hold the translation. It is (500, 0,
    // -100) here, which carries the eye to the origin.
    for (std::size_t k = 0; k < 3; ++k) to_eye[12 + k] = -eye[k];
    render::Mat4 vp{};
    // Gives a * b, with b applied first: out[12] is row 0 of a times column 3 of b.
    const auto multiply = [](const render::Mat4& a, const render::Mat4& b) {
      render::Mat4 out{};
      for (std::size_t c = 0; c < 4; ++c)
        for (std::size_t r = 0; r < 4; ++r)
          for (std::size_t k = 0; k < 4; ++k) out[4 * c + r] += a[4 * k + r] * b[4 * c + k];
      return out;
    };
    // Points are moved relative to the eye, then go through the view, then the projection; the
    // planes used for culling come from this product, so the order matters.
    vp = multiply(block.projection, multiply(block.view, to_eye));
    cull::CullScratch scratch;
    cull::VisibleSet seen;
    cull::visible_set(*renderer->geometry.gfx_world, eye, cull::frustum_planes(vp), scratch, seen);
    // An empty set would make the remainders below divide by zero.
    if (seen.surfaces.empty() || seen.static_models.empty()) fail("mp_tiny shows nothing");
    // Cycles through the visible surfaces: if 30 were visible, each would come up 166 or 167
    // times.
    for (std::size_t i = 0; i < kSurfaceItems; ++i) surfaces.push_back(seen.surfaces[i % seen.surfaces.size()]);
    for (std::size_t i = 0; i < kModelItems; ++i) models.push_back(seen.static_models[i % seen.static_models.size()]);
    const auto target = [&](gpuapi::TextureFormat format, std::string label) {
      auto texture = context->device.create_texture(
          {.label = std::move(label), .size = {kSide, kSide, 1}, .format = format, .usage = gpuapi::TextureUsage::RenderAttachment});
      if (!texture) fail(texture.error().message);
      auto view = texture->create_view();
      if (!view) fail(view.error().message);
      return *view;
    };
    colour = target(gpuapi::TextureFormat::Rgba8Unorm, "bench colour");
    depth = target(gpuapi::TextureFormat::Depth32Float, "bench depth");
  }

  std::vector<render::renderer::DrawRecord> list() {
    // Each list starts with empty staging, so nothing left by earlier rounds adds up over the run.
    renderer->constant_staging.clear();
    render::renderer::ListCounters counters;
    return render::renderer::world_draws(
        *renderer, {.kind = render::renderer::ViewKind::Scene, .frame = &block, .target = key, .view_origin = eye}, surfaces,
        models, counters);
  }
};

// The static is built by the first benchmark that calls this, before its measured loop begins;
// later ones get the same object.
Scene& scene() {
  static Scene s;
  return s;
}

void BM_MainViewList(benchmark::State& state) {
  auto& s = scene();
  std::size_t drawn = 0;
  testkit::run_in_turn(state, 1, [&](std::size_t) {
    drawn = s.list().size();
    return drawn != 0;
  });
  state.counters["draws"] = static_cast<double>(drawn);
}
BENCHMARK(BM_MainViewList)->Unit(benchmark::kMicrosecond);

template <class Record>
void record_pass(benchmark::State& state, Record record) {
  auto& s = scene();
  auto list = s.list();
  // The test keeps resize from padding a shorter list with default records; the counter below then
  // shows the real length.
  if (list.size() > kRecorded) list.resize(kRecorded);
  state.counters["draws"] = static_cast<double>(list.size());
  const std::optional<gpuapi::RenderPassColorAttachment> colours[] = {gpuapi::RenderPassColorAttachment{.view = s.colour}};
  testkit::run_in_turn(state, 1, [&](std::size_t) {
    auto encoder = s.context->device.create_command_encoder("bench");
    {
      // The inner block ends the life of the pass before finish() is called on its encoder, which
      // must not happen while a pass is open.
      auto pass = encoder.begin_render_pass({.label = "scene",
                                             .color_attachments = colours,
                                             .depth_stencil_attachment = gpuapi::RenderPassDepthStencilAttachment{.view = s.depth}});
      record(pass, list);
    }
    auto commands = encoder.finish();
    benchmark::DoNotOptimize(commands);
    return true;
  });
}

void BM_RecordDraws(benchmark::State& state) {
  auto& s = scene();
  record_pass(state, [&](gpuapi::RenderPass& pass, const std::vector<render::renderer::DrawRecord>& list) {
    render::renderer::record_draws(pass, list, s.renderer->vs_constants, s.renderer->ps_constants, s.renderer->skinned_vertices,
                                   {.scene = true, .width = kSide, .height = kSide});
  });
}
BENCHMARK(BM_RecordDraws)->Unit(benchmark::kMicrosecond);

// Every state set for every draw: what recording without the change checks costs.
void BM_RecordDrawsSettingEverything(benchmark::State& state) {
  auto& s = scene();
  record_pass(state, [&](gpuapi::RenderPass& pass, const std::vector<render::renderer::DrawRecord>& list) {
    for (const auto& r : list) {
      pass.set_pipeline(r.pipeline);
      // Groups 0 and 1 are the same objects for every draw; the single dynamic offset given with
      // each selects the draw's own constants.
      const std::array<std::uint32_t, 1> vs{r.vs_bank}, ps{r.ps_bank};
      pass.set_bind_group(0, s.renderer->vs_constants, vs);
      pass.set_bind_group(1, s.renderer->ps_constants, ps);
      pass.set_bind_group(2, r.textures);
      pass.set_vertex_buffer(0, r.geometry->vertices, r.vertex_offset);
      pass.set_index_buffer(r.geometry->indices, gpuapi::IndexFormat::Uint16);
      pass.draw_indexed(r.index_count, 1, r.first_index, r.base_vertex);
    }
  });
}
BENCHMARK(BM_RecordDrawsSettingEverything)->Unit(benchmark::kMicrosecond);

}  // namespace

// The 2D batcher on lavapipe: one frame of 10,000 quads over 20 images (500 quads of each in turn) and a
// text of 2,000 glyphs with colour escapes, queued and flushed into a 1280 × 720 target. Aim: at most 1 ms
// of CPU in a release build, one vertex write, as many draws as image runs (21), and nothing allocated
// while queuing once the lists have grown. Beside it, what a caller writing straight to the GPU layer would
// do with the same vertices: one draw call per quad. Times are the CPU side (queuing, the queue writes, the
// recording and the submit); the GPU's work is waited for outside them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "render/gpu/context.h"
#include "render/gpuapi/gpuapi.h"
#include "render/texture/texture.h"
#include "render/ui2d/text.h"
#include "render/ui2d/ui2d.h"
#include "testkit/counted_new.h"
#include "testkit/font/fonts.h"
#include "testkit/gpu/gpu.h"

namespace {

namespace gpuapi = render::gpuapi;
namespace ui2d = render::ui2d;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kWidth = 1280, kHeight = 720;
constexpr int kImages = 20, kQuadsPerImage = 500, kGlyphs = 2000;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Scene {
  std::shared_ptr<const render::gpu::GpuContext> context;
  ui2d::Ui2d ui;
  std::vector<ui2d::SharedImage> images;
  std::shared_ptr<const ui2d::UiFont> font;
  ui2d::SharedImage glyphs;
  std::string text;
  gpuapi::Texture target;
  gpuapi::TextureView view;

  Scene() {
    if (auto problem = testkit::gpu::unavailable()) throw std::runtime_error(*problem);
    auto made = render::gpu::new_headless_context();
    if (!made) throw std::runtime_error(made.error().text());
    context = std::make_shared<const render::gpu::GpuContext>(std::move(*made));
    auto batcher = ui2d::new_ui2d(context, gpuapi::TextureFormat::Bgra8Unorm);
    if (!batcher) throw std::runtime_error(batcher.error().message);
    ui = std::move(*batcher);
    for (int i = 0; i < kImages; ++i) {
      auto image = ui2d::make_image(ui, ui.white->texture, ui2d::Ui2dBlend::Alpha, ui2d::kUiSamplerState);
      if (!image) throw std::runtime_error(image.error().message);
      images.push_back(*image);
    }
    font = testkit::read_font(testkit::font_description("fonts/bench", 16, 200));
    auto cache = render::texture::new_cache(nullptr, std::nullopt);
    auto atlas = render::texture::load_image(cache, *context, testkit::glyph_image());
    if (!atlas) throw std::runtime_error("no glyph atlas");
    auto glyph_image = ui2d::make_image(ui, atlas, ui2d::Ui2dBlend::Alpha, 0x61);
    if (!glyph_image) throw std::runtime_error(glyph_image.error().message);
    glyphs = *glyph_image;
    // 2,000 glyphs: lines of 100, a colour change every 25.
    for (int i = 0; i < kGlyphs; ++i) {
      if (i % 25 == 0) {
        text += '^';
        text += static_cast<char>('0' + i / 25 % 10);
      }
      text += static_cast<char>('A' + i % 26);
      if (i % 100 == 99) text += '\n';
    }
    auto texture = context->device.create_texture({.label = "bench target",
                                                   .size = {kWidth, kHeight, 1},
                                                   .format = gpuapi::TextureFormat::Bgra8Unorm,
                                                   .usage = gpuapi::TextureUsage::RenderAttachment});
    if (!texture) throw std::runtime_error(texture.error().message);
    target = *texture;
    view = *target.create_view();
  }

  void queue() {
    ui2d::begin_frame(ui, kWidth, kHeight);
    for (int image = 0; image < kImages; ++image) {
      for (int i = 0; i < kQuadsPerImage; ++i) {
        const float x = static_cast<float>((i * 7) % 1270), y = static_cast<float>((i * 13 + image * 31) % 710);
        ui2d::draw_image(ui, images[static_cast<std::size_t>(image)], {x, y, 4, 4}, {0, 0, 1, 1},
                         {1, static_cast<float>(i % 2), 0.5f, 1});
      }
    }
    ui2d::draw_text(ui, *font, glyphs, nullptr, text, 4, 20, 0.125f, {1, 1, 1, 1}, {}, 0);
  }

  void settle() const { context->device.poll(gpuapi::PollType::Wait); }
};

Scene& scene() {
  static Scene s;
  return s;
}

void BM_Ui2dFrame(benchmark::State& state) {
  Scene& s = scene();
  s.queue();
  ui2d::flush(s.ui, s.view, std::nullopt);  // the lists and the vertex buffer grow once
  s.settle();
  std::size_t queue_allocations = 0, flush_allocations = 0, draws = 0, vertices = 0;
  double queue_seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const std::size_t before = testkit::allocation_count();
    s.queue();
    queue_seconds += seconds_since(start);
    const std::size_t queued = testkit::allocation_count();
    draws = s.ui.draws.size();
    vertices = s.ui.vertices.size();
    ui2d::flush(s.ui, s.view, std::nullopt);
    state.SetIterationTime(seconds_since(start));
    queue_allocations += queued - before;
    flush_allocations += testkit::allocation_count() - queued;
    s.settle();
  }
  const auto per_frame = [&](std::size_t n) { return static_cast<double>(n) / static_cast<double>(state.iterations()); };
  state.counters["draws"] = static_cast<double>(draws);
  state.counters["vertices"] = static_cast<double>(vertices);
  state.counters["queue_allocs"] = per_frame(queue_allocations);
  state.counters["flush_allocs"] = per_frame(flush_allocations);
  state.counters["queue_us"] = queue_seconds * 1e6 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Ui2dFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The same frame with a draw call and a bind group change per quad: the vertices are queued as above and
// written once, then drawn quad by quad.
void BM_PerQuadDraws(benchmark::State& state) {
  Scene& s = scene();
  for (auto _ : state) {
    const auto start = Clock::now();
    s.queue();
    s.context->queue.write_buffer(s.ui.vertex_buffer, 0, std::as_bytes(std::span(s.ui.vertices)));
    const std::array<float, 4> globals = {float(kWidth), float(kHeight), 0, 0};
    s.context->queue.write_buffer(s.ui.globals_buffer, 0, std::as_bytes(std::span(globals)));
    auto encoder = s.context->device.create_command_encoder("per quad");
    const std::optional<gpuapi::RenderPassColorAttachment> colours[] = {
        gpuapi::RenderPassColorAttachment{.view = s.view, .load_op = gpuapi::LoadOp::Load}};
    {
      auto pass = encoder.begin_render_pass({.label = "per quad", .color_attachments = colours});
      pass.set_bind_group(0, s.ui.globals_bind_group);
      pass.set_vertex_buffer(0, s.ui.vertex_buffer);
      pass.set_pipeline(s.ui.pipelines[1]);
      for (const auto& draw : s.ui.draws) {
        for (std::uint32_t first = draw.first_vertex; first < draw.first_vertex + draw.vertex_count; first += 6) {
          pass.set_bind_group(1, draw.image->bind_group);
          pass.draw(6, 1, first, 0);
        }
      }
    }
    s.context->queue.submit(encoder.finish());
    state.SetIterationTime(seconds_since(start));
    s.ui.vertices.clear();
    s.ui.draws.clear();
    s.settle();
  }
}
BENCHMARK(BM_PerQuadDraws)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

// The texture cache on lavapipe: a 2048 × 2048 BC3 image with every level uploaded as blocks beside a memcpy
// of the same bytes (aim: at least half its rate), and expanded to RGBA (from level 1, as the budget allows)
// beside zqi::expand_blocks of the same levels followed by a plain upload of the expanded bytes (aim: at most
// 1.2 times that); and cache hits (images by name, solids, samplers, texture layouts), which allocate nothing.
// Uploads are the CPU side: texture creation and the queue writes that stage the levels; the submit that
// carries them to the GPU and the GPU's copies are outside the times, as they are for the queue writes of
// the GPU layer's own benchmark.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "assets/zqi/zqi.h"
#include "render/gpu/context.h"
#include "render/gpuapi/gpuapi.h"
#include "render/material/textures.h"
#include "render/texture/texture.h"
#include "testkit/counted_new.h"
#include "testkit/gpu/gpu.h"
#include "testkit/zqi_writer.h"

namespace {

namespace gpuapi = render::gpuapi;
namespace texture = render::texture;
namespace material = render::material;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kSide = 2048;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Scene {
  render::gpu::GpuContext context;
  assets::zqi::ZqiImage image;  // BC3, every level
  std::uint64_t block_bytes = 0;

  Scene() {
    if (auto problem = testkit::gpu::unavailable()) throw std::runtime_error(*problem);
    auto made = render::gpu::new_headless_context();
    if (!made) throw std::runtime_error(made.error().text());
    context = std::move(*made);
    if (!context.block_compression) throw std::runtime_error("lavapipe offers no BC textures");
    std::mt19937 rng(5);
    std::vector<Bytes> levels;
    for (std::uint32_t s = 1; s <= kSide; s *= 2) {
      Bytes level(std::size_t{(s + 3) / 4} * ((s + 3) / 4) * 16);
      for (auto& b : level) b = static_cast<std::uint8_t>(rng());
      block_bytes += level.size();
      levels.push_back(std::move(level));
    }
    auto decoded = assets::zqi::decode(testkit::zqi_file({.format = 13, .width = kSide, .height = kSide}, levels), 0);
    if (!decoded) throw std::runtime_error(decoded.error().text());
    image = std::move(*decoded);
  }

  // Lets the GPU take what the last iteration staged, and frees it.
  void settle() const {
    context.queue.submit(std::span<gpuapi::CommandBuffer>{});
    context.device.poll(gpuapi::PollType::Wait);
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

void BM_UploadBc(benchmark::State& state) {
  Scene& s = scene();
  for (auto _ : state) {
    bool uploaded = false;
    {
      auto cache = texture::new_cache(nullptr, std::nullopt);
      const auto start = Clock::now();
      auto record = texture::upload_image(cache, s.context, "bench", s.image);
      state.SetIterationTime(seconds_since(start));
      uploaded = record && record->texture.format() == gpuapi::TextureFormat::Bc3RgbaUnorm;
    }
    s.settle();
    if (!uploaded) {
      state.SkipWithError("the image was not uploaded as BC3");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.block_bytes));
}
BENCHMARK(BM_UploadBc)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_UploadBcMemcpy(benchmark::State& state) {
  Scene& s = scene();
  Bytes target(s.block_bytes, 1);
  for (auto _ : state) {
    std::size_t offset = 0;
    for (const auto& surface : s.image.surfaces) {
      std::memcpy(target.data() + offset, surface.pixels.data(), surface.pixels.size());
      offset += surface.pixels.size();
    }
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.block_bytes));
}
BENCHMARK(BM_UploadBcMemcpy)->Unit(benchmark::kMillisecond);

// The same memcpy with its source and target out of the caches first, as an upload's staging memory is after
// the GPU's copies of the iteration before: the other end of the range an upload's memcpy runs in.
void BM_UploadBcMemcpyCold(benchmark::State& state) {
  Scene& s = scene();
  Bytes target(s.block_bytes, 1);
  Bytes sweep(std::size_t{96} << 20, 2);
  for (auto _ : state) {
    for (std::size_t i = 0; i < sweep.size(); i += 64) sweep[i] = static_cast<std::uint8_t>(sweep[i] + 1);
    benchmark::ClobberMemory();
    const auto start = Clock::now();
    std::size_t offset = 0;
    for (const auto& surface : s.image.surfaces) {
      std::memcpy(target.data() + offset, surface.pixels.data(), surface.pixels.size());
      offset += surface.pixels.size();
    }
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
    state.SetIterationTime(seconds_since(start));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.block_bytes));
}
BENCHMARK(BM_UploadBcMemcpyCold)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_UploadExpanded(benchmark::State& state) {
  Scene& s = scene();
  render::gpu::GpuContext without_bc = s.context;
  without_bc.block_compression = false;
  for (auto _ : state) {
    bool expanded = false;
    {
      auto cache = texture::new_cache(nullptr, std::nullopt);
      const auto start = Clock::now();
      auto record = texture::upload_image(cache, without_bc, "bench", s.image);
      state.SetIterationTime(seconds_since(start));
      expanded = record && record->width == kSide / 2;
    }
    s.settle();
    if (!expanded) {
      state.SkipWithError("the image was not expanded from level 1");
      break;
    }
  }
}
BENCHMARK(BM_UploadExpanded)->UseManualTime()->Unit(benchmark::kMillisecond);

// What a caller would write without the cache: expand the same levels, then make the texture and write them.
void BM_ExpandThenUpload(benchmark::State& state) {
  Scene& s = scene();
  const std::uint32_t levels = static_cast<std::uint32_t>(s.image.surfaces.size()) - 1;
  for (auto _ : state) {
    const auto start = Clock::now();
    std::vector<assets::zqi::RgbaPixels> expanded;
    expanded.reserve(levels);
    for (std::uint32_t level = 1; level <= levels; ++level) {
      expanded.push_back(assets::zqi::expand_blocks(s.image.surfaces[level], s.image.layout));
    }
    auto texture = s.context.device.create_texture({.label = "bench",
                                                    .size = {kSide / 2, kSide / 2, 1},
                                                    .mip_level_count = levels,
                                                    .format = gpuapi::TextureFormat::Rgba8Unorm,
                                                    .usage = gpuapi::TextureUsage::TextureBinding | gpuapi::TextureUsage::CopyDst});
    for (std::uint32_t level = 0; level < levels; ++level) {
      const auto& surface = s.image.surfaces[level + 1];
      s.context.queue.write_texture({.texture = *texture, .mip_level = level}, std::as_bytes(expanded[level].bytes()),
                                    {.offset = 0, .bytes_per_row = surface.width * 4, .rows_per_image = surface.height},
                                    {surface.width, surface.height, 1});
    }
    auto view = texture->create_view();
    benchmark::DoNotOptimize(view);
    state.SetIterationTime(seconds_since(start));
    texture = {};
    view = {};
    s.settle();
  }
}
BENCHMARK(BM_ExpandThenUpload)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CacheHits(benchmark::State& state) {
  Scene& s = scene();
  auto cache = texture::new_cache(nullptr, std::nullopt);
  assets::zone::GfxImage image;
  image.name = std::make_shared<const std::string>(",,wall");
  image.width = image.height = 1;
  auto def = std::make_shared<assets::zone::ImageLoadDef>();
  def->format = 50;
  def->data = {7};
  image.load_def = def;
  material::MaterialTextures textures;
  const material::LayoutSlot slots[] = {{0, 0, material::SampleType::Filterable}, {3, 1, material::SampleType::Filterable}};
  // The misses that fill the caches.
  const auto wall = texture::load_image(cache, s.context, image);
  texture::load_file_image(cache, s.context, "missing");
  const auto white = texture::solid(cache, s.context, texture::TextureKind::Cube, 0xffffffff);
  const auto layout = material::texture_layout(textures, s.context, slots);
  const auto sampler = material::sampler(textures, s.context, 0, 0x72);
  if (!wall || !white || !layout || !sampler) {
    state.SkipWithError("the caches were not filled");
    return;
  }
  std::size_t allocations = 0;
  for (auto _ : state) {
    const std::size_t before = testkit::allocation_count();
    for (int i = 0; i < 100; ++i) {
      benchmark::DoNotOptimize(texture::load_image(cache, s.context, image).get());
      benchmark::DoNotOptimize(texture::load_file_image(cache, s.context, ",missing").get());
      benchmark::DoNotOptimize(texture::solid(cache, s.context, texture::TextureKind::Cube, 0xffffffff).get());
      benchmark::DoNotOptimize(material::texture_layout(textures, s.context, slots).impl().get());
      benchmark::DoNotOptimize(material::sampler(textures, s.context, 0, 0x72).impl().get());
    }
    allocations += testkit::allocation_count() - before;
  }
  if (cache.loads != 2) state.SkipWithError("a hit started a load");
  state.counters["allocations_per_hit"] = static_cast<double>(allocations) / static_cast<double>(state.iterations() * 500);
  state.counters["per_hit"] =
      benchmark::Counter(500, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CacheHits);

}  // namespace

// After every stage the watchdog reads all its log lines against the allow-list, and while a stage runs every
// log event also goes to the trace layer. Both are per line or per event. The log check is shown beside what
// one would write first (std::getline, a std::istringstream per line for the two leading words, a
// std::string per event); the trace layer beside the line the log writer formats for the same event. The
// picture checks read every screenshot a client stage takes through the screenshot reader: it is shown on a
// 1280 x 720 RGB and RGBA file beside libpng's simplified reader decoding the same file to RGB. The HUD
// stage's night-vision comparison is shown on three decoded captures beside a pass summing the bytes of the
// same rectangles, and the graphics stage's five picture checks beside decoding their nine files alone; each
// prints its ratio to the plain pass (x_plain).
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness/control/screenshot.h"
#include "harness/logcheck/logcheck.h"
#include "harness/stages/client_hud/client_gfx.h"
#include "harness/stages/client_hud/client_hud_night.h"
#include "harness/trace/trace.h"
#include "logging/consumer.h"
#include "platform/clock.h"
#include "testkit/counted_new.h"
#include "testkit/png.h"
#include "testkit/temp_dir.h"

namespace {

using namespace harness;

constexpr int kLines = 20'000;

// Mostly info lines, some allowed warnings, a few unexpected ones, as a stage's server log looks.
struct StageLogs {
  testkit::TempDir dir;
  StageLogs() {
    std::string text;
    for (int i = 0; i < kLines; ++i) {
      if (i % 50 == 0) text += "2026-12-27T10:00:00.000001Z  WARN net::client: snapshot late by ms=" + std::to_string(i) + "\n";
      else if (i % 10 == 0) text += "2026-12-27T10:00:00.000001Z  WARN server::netsv: packet from an address with no client from=\"127.0.0.1:28960\"\n";
      else text += "2026-12-27T10:00:00.000001Z  INFO server_frame{n=" + std::to_string(i) + "}: server::server: frame done clients=18 ms=0.42\n";
    }
    dir.write("logs/server.log", text);
  }
};

void report_per_line(benchmark::State& state, std::size_t allocations_before) {
  state.SetItemsProcessed(state.iterations() * kLines);
  state.counters["allocs_per_line"] = benchmark::Counter(
      static_cast<double>(testkit::allocation_count() - allocations_before) / kLines, benchmark::Counter::kAvgIterations);
}

void BM_LogCheckScan(benchmark::State& state) {
  const StageLogs logs;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    const logcheck::LogScan scan = logcheck::scan_log(logs.dir.path(), "net-match", logcheck::general_rows(), false);
    benchmark::DoNotOptimize(scan.unexpected.size());
  }
  report_per_line(state, before);
}
BENCHMARK(BM_LogCheckScan)->Unit(benchmark::kMillisecond);

void BM_GetlineStreamScan(benchmark::State& state) {
  const StageLogs logs;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    std::ifstream in(logs.dir / "logs/server.log");
    std::string line;
    std::size_t unexpected = 0;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string stamp, level;
      words >> stamp >> level;
      if (level != "WARN" && level != "ERROR") continue;
      const std::string text = line.substr(line.find(level) + level.size());
      bool allowed = false;
      for (const logcheck::AllowEntry& row : logcheck::general_rows()) {
        bool all = true;
        for (const std::string_view pattern : row.patterns) {
          if (!pattern.empty() && text.find(pattern) == std::string::npos) all = false;
        }
        if (all && row.stages[0].empty()) {
          allowed = true;
          break;
        }
      }
      unexpected += allowed ? 0 : 1;
    }
    benchmark::DoNotOptimize(unexpected);
  }
  report_per_line(state, before);
}
BENCHMARK(BM_GetlineStreamScan)->Unit(benchmark::kMillisecond);

void BM_TraceEvent(benchmark::State& state) {
  const platform::ManualClock clock;
  auto recorder = TraceRecorder::make(kTraceWindow, kTraceCap, clock);
  const auto capture = trace::make_capture(recorder);
  const logging::Field fields[] = {{"map", "mp_ruins"}, {"clients", 18}};
  const logging::Event event(logging::Level::Info, "server::server", "frame done", fields, std::chrono::system_clock::now());
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) capture->on_event(event);
  state.SetItemsProcessed(state.iterations());
  state.counters["allocs_per_event"] = benchmark::Counter(static_cast<double>(testkit::allocation_count() - before),
                                                          benchmark::Counter::kAvgIterations);
}
// As many events as a stage may keep, so that every one is recorded.
BENCHMARK(BM_TraceEvent)->Iterations(kTraceCap);

void BM_FormatLogLine(benchmark::State& state) {
  const logging::Field fields[] = {{"map", "mp_ruins"}, {"clients", 18}};
  std::string buffer;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    const logging::Event event(logging::Level::Info, "server::server", "frame done", fields, std::chrono::system_clock::now(),
                               {}, &buffer);
    benchmark::DoNotOptimize(event.line().size());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["allocs_per_event"] = benchmark::Counter(static_cast<double>(testkit::allocation_count() - before),
                                                          benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FormatLogLine);

constexpr std::uint32_t kShotWidth = 1280;
constexpr std::uint32_t kShotHeight = 720;

// A window-sized picture as a client's screenshot looks to the encoder: smooth sky and floor gradients with
// grain on them and hard-edged shapes, each sample raised by `lift` (held to 255) and every fourth row
// darkened by `scanline`; RGB, or RGBA with an opaque alpha.
std::vector<std::uint8_t> shot_samples(bool alpha, std::uint32_t seed = 12345, int lift = 0, int scanline = 0) {
  const std::size_t channels = alpha ? 4 : 3;
  std::vector<std::uint8_t> samples;
  samples.reserve(std::size_t{kShotWidth} * kShotHeight * channels);
  std::uint32_t noise = seed;
  const auto sample = [&](std::uint32_t value, std::uint32_t y) {
    const int shifted = static_cast<int>(value) + lift - (y % 4 == 0 ? scanline : 0);
    samples.push_back(static_cast<std::uint8_t>(std::clamp(shifted, 0, 255)));
  };
  for (std::uint32_t y = 0; y < kShotHeight; ++y) {
    for (std::uint32_t x = 0; x < kShotWidth; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const std::uint32_t grain = (noise >> 24) & 7;
      const bool wall = (x / 160 + y / 120) % 3 == 0;
      const std::uint32_t base = y < kShotHeight / 2 ? 90 + y / 8 : 40 + (x + y) / 32;
      sample(wall ? 120 + grain : base + grain, y);
      sample(wall ? 96 + grain : base + 20 + grain, y);
      sample(wall ? 70 + grain : 200 - base / 2 + grain, y);
      if (alpha) samples.push_back(255);
    }
  }
  return samples;
}

std::vector<std::uint8_t> shot_png(bool alpha, std::uint32_t seed = 12345, int lift = 0) {
  return testkit::encode_png_as(testkit::RawPng{.width = kShotWidth, .height = kShotHeight,
                                                .colour = alpha ? testkit::PngColour::Rgba : testkit::PngColour::Rgb,
                                                .samples = shot_samples(alpha, seed, lift), .palette = {}});
}

// Such a picture in a file, stored as RGB (state.range(0) 0) or RGBA (1).
struct ShotFile {
  testkit::TempDir dir;
  std::filesystem::path path;
  explicit ShotFile(bool alpha) { path = dir.write("shot.png", shot_png(alpha)); }
};

// The median time of a few runs of `pass`, in seconds.
double median_seconds(const std::function<void()>& pass) {
  std::vector<double> times;
  for (int run = 0; run < 9; ++run) {
    const auto start = std::chrono::steady_clock::now();
    pass();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::ranges::nth_element(times, times.begin() + times.size() / 2);
  return times[times.size() / 2];
}

// The loop's own time a pass beside the plain pass's, as counters.
void report_against_plain(benchmark::State& state, std::chrono::steady_clock::time_point began, double plain) {
  const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() /
                      static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["plain_ms"] = plain * 1e3;
  state.counters["x_plain"] = ours / plain;
}

void BM_ReadScreenshot(benchmark::State& state) {
  const ShotFile file(state.range(0) != 0);
  const std::size_t before = testkit::allocation_count();
  std::size_t pixel_bytes = 0;
  for (auto _ : state) {
    const auto shot = harness::client_models::read_screenshot(file.path);
    if (!shot) {
      state.SkipWithError(shot.error().message.c_str());
      return;
    }
    pixel_bytes = shot->pixels.capacity();
    benchmark::DoNotOptimize(shot->pixels.data());
  }
  // Operator new a read: the file's bytes and the pixel array (libpng's own blocks come from malloc).
  state.counters["allocs_per_read"] = benchmark::Counter(static_cast<double>(testkit::allocation_count() - before),
                                                         benchmark::Counter::kAvgIterations);
  state.counters["pixel_bytes"] = static_cast<double>(pixel_bytes);
  state.SetBytesProcessed(state.iterations() * std::int64_t{kShotWidth} * kShotHeight * 3);
}
BENCHMARK(BM_ReadScreenshot)->ArgName("rgba")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LibpngFinishReadRgb(benchmark::State& state) {
  const ShotFile file(state.range(0) != 0);
  const std::string path = file.path.string();
  for (auto _ : state) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
      state.SkipWithError(image.message);
      return;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
      state.SkipWithError(image.message);
      png_image_free(&image);
      return;
    }
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t{kShotWidth} * kShotHeight * 3);
}
BENCHMARK(BM_LibpngFinishReadRgb)->ArgName("rgba")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);


// The night-vision captures as the HUD stage reads them: goggles off, off a second later, and on (the
// overlay's scanlines over the whole picture).
struct NightCaptures {
  client_models::Screenshot off{kShotWidth, kShotHeight, shot_samples(false, 1)};
  client_models::Screenshot still{kShotWidth, kShotHeight, shot_samples(false, 2)};
  client_models::Screenshot on{kShotWidth, kShotHeight, shot_samples(false, 1, 0, 40)};
};

// The comparison's rectangles: the four halves of each capture, and the minimap of the still and on ones.
std::uint64_t plain_night_sum(const NightCaptures& c) {
  const std::uint32_t w = kShotWidth;
  const std::uint32_t h = kShotHeight;
  const client_hud::PixelRect halves[] = {{0, 0, w / 2, h}, {w / 2, 0, w, h}, {0, 0, w, h / 2}, {0, h / 2, w, h}};
  const client_hud::PixelRect minimap{12, 36, 153, 172};
  std::uint64_t sum = 0;
  const auto add = [&sum](const client_models::Screenshot& shot, const client_hud::PixelRect& rect) {
    for (std::uint32_t y = rect.y0; y < rect.y1; ++y) {
      const std::uint8_t* row = shot.pixels.data() + (std::size_t{y} * shot.width + rect.x0) * 3;
      for (std::size_t i = 0; i < std::size_t{rect.x1 - rect.x0} * 3; ++i) sum += row[i];
    }
  };
  for (const client_models::Screenshot* shot : {&c.on, &c.still, &c.off}) {
    for (const client_hud::PixelRect& rect : halves) add(*shot, rect);
  }
  add(c.on, minimap);
  add(c.still, minimap);
  return sum;
}

void BM_CompareNightVision(benchmark::State& state) {
  const NightCaptures captures;
  const double plain = median_seconds([&] { benchmark::DoNotOptimize(plain_night_sum(captures)); });
  std::map<std::string, double, std::less<>> metrics;
  const auto began = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const auto problem = client_hud::compare_night_captures(captures.off, captures.still, captures.on, metrics);
    benchmark::DoNotOptimize(problem.has_value());
  }
  report_against_plain(state, began, plain);
  state.counters["min_gain"] = metrics["nv.min_gain"];
}
BENCHMARK(BM_CompareNightVision)->Unit(benchmark::kMillisecond);

void BM_PlainNightSum(benchmark::State& state) {
  const NightCaptures captures;
  for (auto _ : state) benchmark::DoNotOptimize(plain_night_sum(captures));
}
BENCHMARK(BM_PlainNightSum)->Unit(benchmark::kMillisecond);

// The nine pictures the graphics stage's checks read, each pair's second brighter, and a run document that
// saw the device lost.
struct GfxPictures {
  testkit::TempDir dir;
  std::vector<std::filesystem::path> files;
  nlohmann::json run = {{"gpu_health", {{"device_losses", nlohmann::json::array({1})}}}};
  GfxPictures() {
    const std::pair<const char*, int> pictures[] = {{"laser-off", 0},   {"laser-on", 12},    {"dlight-off", 0},
                                                    {"dlight-on", 30},  {"gamma-lo", 0},     {"gamma-hi", 30},
                                                    {"distort-on", 0},  {"distort-off", 0},  {"recovered", 0}};
    std::uint32_t seed = 7;
    for (const auto& [name, lift] : pictures) {
      files.push_back(dir.write(std::string(name) + ".png", shot_png(false, lift == 0 ? ++seed : seed, lift)));
    }
  }
};

void decode_all(const GfxPictures& pictures) {
  for (const std::filesystem::path& file : pictures.files) {
    const auto shot = client_models::read_screenshot(file);
    benchmark::DoNotOptimize(shot.has_value());
  }
}

void BM_GfxPictureChecks(benchmark::State& state) {
  const GfxPictures pictures;
  const double plain = median_seconds([&] { decode_all(pictures); });
  const std::filesystem::path& dir = pictures.dir.path();
  std::size_t failed = 0;
  const auto began = std::chrono::steady_clock::now();
  for (auto _ : state) {
    failed = 0;
    failed += client_gfx::laser_check(dir) ? 0 : 1;
    failed += client_gfx::dynamic_light_check(dir) ? 0 : 1;
    failed += client_gfx::gamma_check(dir) ? 0 : 1;
    failed += client_gfx::distortion_check(dir) ? 0 : 1;
    failed += client_gfx::device_check(dir, pictures.run) ? 0 : 1;
    benchmark::DoNotOptimize(failed);
  }
  report_against_plain(state, began, plain);
  state.counters["failed"] = static_cast<double>(failed);
}
BENCHMARK(BM_GfxPictureChecks)->Unit(benchmark::kMillisecond);

void BM_GfxPictureDecode(benchmark::State& state) {
  const GfxPictures pictures;
  for (auto _ : state) decode_all(pictures);
}
BENCHMARK(BM_GfxPictureDecode)->Unit(benchmark::kMillisecond);

}  // namespace

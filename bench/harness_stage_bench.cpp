// After every stage the watchdog reads all its log lines against the allow-list, and while a stage runs every
// log event also goes to the trace layer. Both are per line or per event. The log check is shown beside what
// one would write first (std::getline, a std::istringstream per line for the two leading words, a
// std::string per event); the trace layer beside the line the log writer formats for the same event. The
// picture checks read every screenshot a client stage takes through the screenshot reader: it is shown on a
// 1280 x 720 RGB and RGBA file beside libpng's simplified reader decoding the same file to RGB.
#include <benchmark/benchmark.h>
#include <png.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness/control/screenshot.h"
#include "harness/logcheck/logcheck.h"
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
// grain on them and hard-edged shapes, stored as RGB (state.range(0) 0) or RGBA (1).
struct ShotFile {
  testkit::TempDir dir;
  std::filesystem::path path;
  explicit ShotFile(bool alpha) {
    const std::size_t channels = alpha ? 4 : 3;
    testkit::RawPng png{.width = kShotWidth, .height = kShotHeight,
                        .colour = alpha ? testkit::PngColour::Rgba : testkit::PngColour::Rgb, .samples = {},
                        .palette = {}};
    png.samples.reserve(std::size_t{kShotWidth} * kShotHeight * channels);
    std::uint32_t noise = 12345;
    for (std::uint32_t y = 0; y < kShotHeight; ++y) {
      for (std::uint32_t x = 0; x < kShotWidth; ++x) {
        noise = noise * 1664525u + 1013904223u;
        const std::uint32_t grain = (noise >> 24) & 7;
        const bool wall = (x / 160 + y / 120) % 3 == 0;
        const std::uint32_t base = y < kShotHeight / 2 ? 90 + y / 8 : 40 + (x + y) / 32;
        png.samples.push_back(static_cast<std::uint8_t>(wall ? 120 + grain : base + grain));
        png.samples.push_back(static_cast<std::uint8_t>(wall ? 96 + grain : base + 20 + grain));
        png.samples.push_back(static_cast<std::uint8_t>(wall ? 70 + grain : 200 - base / 2 + grain));
        if (alpha) png.samples.push_back(255);
      }
    }
    path = dir.write("shot.png", testkit::encode_png_as(png));
  }
};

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

}  // namespace

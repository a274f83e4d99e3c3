// A bundle is written once per run, but a run folder holds up to 100 MiB of logs, videos and screenshots:
// the writer's reading, scrubbing, deflating and header patching should cost little beyond the deflate
// itself. Beside it: zlib's deflate at level 6 over the same bytes already in memory, on one thread. Two
// shapes of folder: many files of a few MiB (the writer deflates several at once) and one large video
// (one stream, which no thread can split). Wall time, since the writer's work is on its workers.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <zlib.h>

#include "harness/bundle/bundle.h"
#include "testkit/run_folder.h"

namespace {

constexpr std::size_t kFolderBytes = 64 * 1024 * 1024;

enum Shape { kManyFiles = 0, kOneVideo = 1 };

struct Folder {
  testkit::RunFolder run;
  std::vector<std::vector<std::uint8_t>> contents;
  explicit Folder(Shape shape) {
    if (shape == kOneVideo) {
      contents.push_back(testkit::incompressible_bytes(kFolderBytes, 1));
      run.dir().write("stages/01-stage/capture.mp4", contents.back());
      return;
    }
    constexpr std::size_t kFiles = 16;  // of 4 MiB: halves text logs, halves incompressible screenshots
    constexpr std::size_t kFileBytes = kFolderBytes / kFiles;
    for (std::size_t i = 0; i < kFiles; ++i) {
      const std::string stage = fmt::format("{:02}-stage", i / 4 + 1);
      if (i % 2 == 0) {
        const std::string text = testkit::text_bytes(kFileBytes);
        run.stage(stage).file(fmt::format("out-{}.log", i), text);
        contents.emplace_back(text.begin(), text.end());
      } else {
        contents.push_back(testkit::incompressible_bytes(kFileBytes, i));
        run.dir().write(fmt::format("stages/{}/shot-{}.png", stage, i), contents.back());
      }
    }
  }
};

Folder& folder(std::int64_t shape) {
  static Folder many(kManyFiles);
  static Folder one(kOneVideo);
  return shape == kOneVideo ? one : many;
}

void BM_BundleWrite(benchmark::State& state) {
  Folder& f = folder(state.range(0));
  const harness::Scrubber scrubber = harness::scrub::make("/home/benchmark", "benchmark", "bench-host");
  const testkit::TempDir out;
  std::size_t round = 0;
  for (auto _ : state) {
    const auto path = out / fmt::format("b-{}.zip", round++);
    auto result = harness::bundle::write(f.run.path(), path, scrubber, harness::bundle::kSuiteCap);
    if (!result) return state.SkipWithError(result.error().message.c_str());
    benchmark::DoNotOptimize(result->bytes);
    std::filesystem::remove(path);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFolderBytes));
}
BENCHMARK(BM_BundleWrite)->ArgName("one_video")->Arg(kManyFiles)->Arg(kOneVideo)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ZlibDeflateAlone(benchmark::State& state) {
  Folder& f = folder(state.range(0));
  std::vector<std::uint8_t> out(compressBound(kFolderBytes));
  for (auto _ : state) {
    for (const auto& bytes : f.contents) {
      z_stream stream{};
      deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
      stream.next_in = const_cast<Bytef*>(bytes.data());
      stream.avail_in = static_cast<uInt>(bytes.size());
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      deflate(&stream, Z_FINISH);
      benchmark::DoNotOptimize(stream.total_out);
      deflateEnd(&stream);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFolderBytes));
}
BENCHMARK(BM_ZlibDeflateAlone)->ArgName("one_video")->Arg(kManyFiles)->Arg(kOneVideo)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

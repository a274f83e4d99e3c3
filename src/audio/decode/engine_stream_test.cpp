#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "assets/vfs/game_folders.h"
#include "assets/vfs/search_path.h"
#include "audio/bank/testing/bank_builder.h"
#include "audio/decode/stream_thread.h"
#include "audio/engine/engine.h"
#include "audio/engine/testing/manual_output.h"
#include "testkit/riff_wave.h"
#include "testkit/temp_dir.h"
#include "testkit/zip_writer.h"

namespace audio {
namespace {

// The engine with the real decoder: a streamed WAV in the search path is opened, handed to the decoder
// thread and heard through the device, then ends with its file.
TEST(EngineStreams, StreamedWaveIsHeardThroughTheDevice) {
  testkit::TempDir dir;
  testkit::ZipWriter zip;
  const std::vector<std::int16_t> level(4'800 * 2, 16'384);  // 100 ms of stereo at half scale
  const std::vector<std::uint8_t> wave = testkit::riff_wave_pcm16(level, 48'000, 2);
  zip.add("sound/music/level.wav", std::string_view(reinterpret_cast<const char*>(wave.data()), wave.size()),
          testkit::ZipMethod::Stored);
  zip.write(dir / "main/zq_00.zqd");
  auto vfs = assets::vfs::open(dir.path(), assets::vfs::read_language(dir.path()), "", "");
  ASSERT_TRUE(vfs.has_value());
  SoundBank bank = testing::BankBuilder()
                       .channel({.name = "music"})
                       .alias("level", {.source = StreamedSource{"sound/music/level.wav"}})
                       .build();
  bank.file_system = std::make_shared<const assets::vfs::Vfs>(std::move(*vfs));

  testing::ManualOutput card({.sample_rate = 48'000, .channels = 2});
  AudioEngine engine = engine::start(std::move(bank), true, {.output = &card, .streams = std::make_shared<decode::DecoderStreams>()});
  const auto played = engine::play(engine, "level", {});
  ASSERT_TRUE(played) << (engine.failed.empty() ? "" : engine.failed.back());
  EXPECT_EQ(played->length_ms, 100u);

  // The decoder thread fills the ring in its own time: the voice starves until then, then sounds for
  // 4,800 frames and ends.
  std::size_t sounding = 0;
  for (int pumps = 0; pumps < 200'000 && (sounding == 0 || engine.stats->active.load() > 0); ++pumps) {
    const std::vector<float> block = card.pump(64);
    sounding += static_cast<std::size_t>(std::count_if(block.begin(), block.end(), [](float s) { return s > 0.1f; }));
  }
  EXPECT_GT(sounding, 2u * 4'000);
  EXPECT_LE(sounding, 2u * 4'800);
  EXPECT_EQ(engine.stats->active.load(), 0u) << "the voice ended with its file";
}

}  // namespace
}  // namespace audio

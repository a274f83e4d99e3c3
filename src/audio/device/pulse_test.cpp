/*
 * Tests the Pulse back end on its own and through the audio engine, against a test sound server.
 * The format test needs no server; the others start an engine and check its device note and
 * stream. Where a stream is expected, they play a looping tone, record the sink's monitor and
 * compare levels by channel. Recording is repeated for a limited time because the stream may start
 * late.
 */
#include "audio/device/pulse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "audio/bank/testing/bank_builder.h"
#include "audio/engine/engine.h"
#include "testkit/pulse/pulse_server.h"

namespace audio {
namespace {

using testing::BankBuilder;
using testing::level;

// The sound loops so that it is still playing whenever a recording begins, including the later
// attempts.
SoundBank humming_bank() {
  return BankBuilder()
      .channel({.name = "ui"})
      .alias("hum", {.source = MemorySource{level({16'384}, 4'800, 48'000)}, .looping = true})
      .build();
}

// The loudest 100 ms block of a channel: the stream starts a few blocks into a recording, later when the
// program runs slowly (under a sanitizer).
double loudest_block(const std::vector<float>& frames, std::size_t channels, std::size_t channel) {
  constexpr std::size_t kBlock = 4'800;
  double loudest = 0;
  // Only whole blocks count. Half a second of six channels is 144,000 samples, or five blocks of
  // 28,800; a recording shorter than one block gives 0 and fails the callers' thresholds.
  for (std::size_t start = 0; start + kBlock * channels <= frames.size(); start += kBlock * channels) {
    double sum = 0;
    for (std::size_t i = 0; i < kBlock; ++i) sum += double{frames[start + i * channels + channel]} * frames[start + i * channels + channel];
    loudest = std::max(loudest, std::sqrt(sum / kBlock));
  }
  return loudest;
}

// Half-second recordings of a monitor until one carries the tone on its first channel, at most three
// seconds of them: a slow program (under a sanitizer, on a busy machine) starts its stream late.
std::optional<std::vector<float>> record_until_heard(testkit::PulseServer& server, const std::string& source,
                                                     std::uint32_t channels) {
  std::optional<std::vector<float>> heard;
  for (int attempt = 0; attempt < 6; ++attempt) {
    heard = server.record(source, channels, 48'000, 24'000);
    // A failed recording ends the attempts at once. If the tone is never heard, the last recording
    // is still returned, and the caller's own level check reports it.
    if (!heard || loudest_block(*heard, channels, 0) > 0.05) break;
  }
  return heard;
}

// Averages over the whole recording, so a result of exactly 0 means that the channel was silent
// throughout. An empty recording divides 0 by 0 and gives NaN, which fails the comparison with 0
// too.
double rms_of(const std::vector<float>& frames, std::size_t channels, std::size_t channel) {
  double sum = 0;
  const std::size_t n = frames.size() / channels;
  for (std::size_t i = 0; i < n; ++i) sum += double{frames[i * channels + channel]} * frames[i * channels + channel];
  return std::sqrt(sum / static_cast<double>(n));
}

TEST(PulseFormats, OursForPulsesAndTheOthersRefusedByName) {
  EXPECT_EQ(device::sample_format_of(PA_SAMPLE_S16LE), SampleFormat::I16);
  EXPECT_EQ(device::sample_format_of(PA_SAMPLE_S32LE), SampleFormat::I32);
  EXPECT_EQ(device::sample_format_of(PA_SAMPLE_FLOAT32LE), SampleFormat::F32);
  EXPECT_EQ(device::sample_format_of(PA_SAMPLE_U8), SampleFormat::U8);
  EXPECT_EQ(device::sample_format_of(PA_SAMPLE_S24LE), SampleFormat::I24);
  EXPECT_EQ(device::sample_format_of(PA_SAMPLE_S24_32LE), SampleFormat::I24);
  const auto refused = device::sample_format_of(PA_SAMPLE_S16BE);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "unsupported sample format s16be");
}

TEST(PulseOutput, NoServerMeansNoDevice) {
  const testkit::NoPulseServer nobody;
  device::PulseHost host;
  const auto device = host.open_default_output();
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().message, "no audio output device");
  // The same failure through the engine: the host's message becomes the device note, and the
  // engine is still returned, without a stream.
  AudioEngine engine = engine::start(humming_bank(), true, {.output = &host});
  EXPECT_EQ(engine.device_note, "no audio output device");
  EXPECT_EQ(engine.stream, nullptr);
}

class PulseSinks : public ::testing::Test {
 protected:
  // A member of the fixture, so each test gets a new server and sinks added by one are not seen by
  // another.
  testkit::PulseServer server;
};

TEST_F(PulseSinks, EngineToneIsHeardOnTheFrontPairOnly) {
  ASSERT_TRUE(server.ready()) << server.address();
  device::PulseHost host;
  AudioEngine engine = engine::start(humming_bank(), true, {.output = &host});
  ASSERT_FALSE(engine.device_note) << *engine.device_note;
  ASSERT_NE(engine.stream, nullptr);
  EXPECT_EQ(engine.rate, 48'000u);
  ASSERT_TRUE(engine::play(engine, "hum", {}));
  // The monitor is read from when it is opened: what it gives past the first few blocks is the tone.
  const auto heard = record_until_heard(server, "orvik_null.monitor", 6);
  ASSERT_TRUE(heard);
  EXPECT_GT(loudest_block(*heard, 6, 0), 0.05);
  EXPECT_GT(loudest_block(*heard, 6, 1), 0.05);
  // Exact equality is intended: the tone must not reach the other four channels at any level.
  for (std::size_t c = 2; c < 6; ++c) EXPECT_EQ(rms_of(*heard, 6, c), 0.0) << "channel " << c;
}

TEST_F(PulseSinks, FloatAndMonoSinksAndARefusedFormat) {
  ASSERT_TRUE(server.ready());
  struct Case {
    const char* sink;
    const char* format;
    std::uint32_t channels;
    std::optional<std::string> note;
  };
  // `u8` passes `sample_format_of`, as the first test shows, so its refusal comes from starting
  // the output rather than opening the device. The case therefore covers the engine's replacement
  // of a mixer lost with a failed start.
  const Case cases[] = {
      {"float_sink", "float32le", 2, std::nullopt},
      {"mono_sink", "s16le", 1, std::nullopt},
      {"byte_sink", "u8", 2, "unsupported sample format u8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sink);
    // The host opens the server's default sink while the recording reads this sink's monitor, so
    // the level check only holds if the new sink is the default by now.
    ASSERT_TRUE(server.add_sink(c.sink, c.format, 48'000, c.channels, true));
    device::PulseHost host;
    AudioEngine engine = engine::start(humming_bank(), true, {.output = &host});
    EXPECT_EQ(engine.device_note, c.note);
    if (c.note) {
      EXPECT_EQ(engine.stream, nullptr) << "the engine mixes without a device";
      continue;
    }
    ASSERT_TRUE(engine::play(engine, "hum", {}));
    const auto heard = record_until_heard(server, std::string(c.sink) + ".monitor", c.channels);
    ASSERT_TRUE(heard);
    EXPECT_GT(loudest_block(*heard, c.channels, 0), 0.05);
  }
}

}  // namespace
}  // namespace audio

/*
 * Drives the capture through a fake microphone and made-up clock values, so that opening, retrying
 * and closing are checked to the nanosecond without waiting. A test feeds samples to the device,
 * steps the capture at a chosen time, and then looks at the returned blocks, the state in
 * MicCapture and the device's count of attempts. The settings tests at the end need no device.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "client/voice/testing/fake_mic.h"
#include "client/voice/voice.h"
#include "logging/capture.h"

namespace voice {
namespace {

using namespace std::chrono_literals;
constexpr std::size_t kFrame = net::voice::kBlockSamples;

struct Mic {
  testing::FakeMicrophone device;
  // Built from the device, which must therefore stay declared above it.
  MicCapture capture{.open = device.opener()};

  // The defaults, scaler 1 and the full record level, scale a sample by exactly 32767, which the
  // expected values of the tests build on.
  std::vector<net::voice::VoiceBlock> step(bool talking, Clock now, float scaler = 1, float level = 65535, bool wanted = false) {
    return capture_frame(capture, talking, wanted, scaler, level, now);
  }
};

std::size_t count_messages(const std::vector<logging::CapturedEvent>& events, std::string_view text) {
  return static_cast<std::size_t>(std::ranges::count(events, text, &logging::CapturedEvent::message));
}

TEST(MicCapture, ScalesClampsAndMeasuresEachFrame) {
  struct Case {
    float sample, scaler, record_level, level;
  };
  const Case cases[] = {
      {0.5f, 1.0f, 65535, 16383},      // 16383.5, the fraction dropped
      {0.5f, 3.0f, 65535, 24575},      // scaler 3 is 1.5
      {0.5f, 0.1f, 65535, 8191},       // scaler 0.1 is 0.5
      {0.5f, 1.0f, 100000, 16383},     // a record level above 65535 is 65535
      {0.5f, 1.0f, -5, 0},             // a negative one silences
      {0.5f, 1.0f, 32767.5f, 8191},    // half the record level, half the samples
      {1.0f, 1.5f, 65535, 32767},      // 49150.5 is clamped, not wrapped
      {-1.0f, 1.5f, 65535, 32768},     // and so is -49150.5
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sample << " x " << c.scaler << " at " << c.record_level);
    Mic mic;
    // The first step only opens the stream, as nothing has been fed yet; the frame fed next is
    // read by the second step.
    mic.step(false, 0s, c.scaler, c.record_level, true);
    mic.device.feed_constant(c.sample, kFrame);
    // Wanted open but not talking: the frame is measured and counted, yet no block comes back.
    EXPECT_TRUE(mic.step(false, 10ms, c.scaler, c.record_level, true).empty());
    EXPECT_EQ(mic.capture.level, c.level);
    EXPECT_EQ(mic.capture.frames_captured, 1u);
  }
}

TEST(MicCapture, EncodesWholeFramesWhileTalkingAndKeepsTheLevelOfAShortRead) {
  Mic mic;
  std::vector<float> speech(2 * kFrame + 100);
  // Steps of 37 modulo 200 run through 200 different values from -0.5 to 0.495. The pattern is
  // longer than a frame, so the two blocks differ and a swapped or repeated one would show.
  for (std::size_t i = 0; i < speech.size(); ++i) speech[i] = static_cast<float>((i * 37) % 200) / 200.0f - 0.5f;
  EXPECT_TRUE(mic.step(true, 0s).empty());  // the open; nothing waits yet
  mic.device.feed(speech);
  const auto blocks = mic.step(true, 20ms);
  ASSERT_EQ(blocks.size(), 2u);
  // The same frames through a fresh encoder: the running state carries from block to block.
  net::voice::EncoderState encoder;
  for (std::size_t b = 0; b < 2; ++b) {
    net::voice::BlockSamples frame{};
    // Repeats the conversion at full level: times 32767, fraction dropped.
    for (std::size_t i = 0; i < kFrame; ++i) frame[i] = static_cast<std::int16_t>(speech[b * kFrame + i] * 32767.0f);
    EXPECT_EQ(blocks[b], net::voice::encode_block(encoder, frame)) << b;
  }
  const float level = mic.capture.level;
  EXPECT_GT(level, 0);
  EXPECT_EQ(mic.capture.blocks_sent, 2u);

  // 100 samples wait: nothing is read and the level stays; 60 more make a frame.
  EXPECT_TRUE(mic.step(true, 40ms).empty());
  EXPECT_EQ(mic.capture.level, level);
  mic.device.feed_constant(0.0f, 60);
  EXPECT_EQ(mic.step(true, 60ms).size(), 1u);
  EXPECT_EQ(mic.capture.blocks_sent, 3u);
  EXPECT_EQ(mic.capture.frames_captured, 3u);

  // Wanted open without talking: the meter moves, nothing is sent.
  mic.device.feed_constant(0.25f, kFrame);
  EXPECT_TRUE(mic.step(false, 80ms, 1, 65535, true).empty());
  // 0.25 · 32767 = 8191.75, the fraction dropped.
  EXPECT_EQ(mic.capture.level, 8191);
  EXPECT_EQ(mic.capture.blocks_sent, 3u);
}

TEST(MicCapture, RetriesAFailedOpenOnlyAfterFiveSeconds) {
  Mic mic;
  mic.device.fail_with("no capture device");
  const auto events = logging::capture_events([&] {
    // At 5 s exactly the wait is not yet over, so the three steps make one attempt and one
    // warning.
    for (const Clock t : {Clock{0s}, Clock{1s}, Clock{5s}}) mic.step(true, t);
  });
  EXPECT_EQ(mic.device.attempts(), 1);
  EXPECT_EQ(count_messages(events, "microphone cannot be opened"), 1u);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].target, kTarget);
  EXPECT_EQ(events[0].field("error"), "no capture device");
  EXPECT_EQ(take_status(mic.capture), "voice chat: no capture device");
  // The text is handed out once; the second call finds it gone.
  EXPECT_EQ(take_status(mic.capture), std::nullopt);
  EXPECT_EQ(mic.capture.level, 0);

  mic.step(true, 5s + 1ns);
  EXPECT_EQ(mic.device.attempts(), 2);
  mic.device.succeed();
  mic.step(true, 10s);
  EXPECT_EQ(mic.device.attempts(), 2);  // the failure at 5 s + 1 ns counts from there
  // Now 5 s + 1 ns have passed since the second failure, just over the wait.
  mic.step(true, 10s + 2ns);
  EXPECT_EQ(mic.device.attempts(), 3);
  EXPECT_TRUE(mic.device.is_open());
  EXPECT_FALSE(mic.capture.last_failed_open.has_value());
}

TEST(MicCapture, ClosesTwoSecondsAfterVoiceWasLastWanted) {
  Mic mic;
  mic.step(true, 1s);
  mic.device.feed_constant(0.5f, kFrame);
  // No longer wanted, but the open stream is still read; the two seconds run from the step at 1 s.
  mic.step(false, 2s);
  EXPECT_EQ(mic.capture.level, 16383);
  // Exactly two seconds after that step the stream is still open; one nanosecond more closes it.
  mic.step(false, 3s);
  EXPECT_TRUE(mic.device.is_open());
  mic.step(false, 3s + 1ns);
  EXPECT_FALSE(mic.device.is_open());
  EXPECT_EQ(mic.capture.level, 16383);  // the frame read last still reads until the next call
  mic.step(false, 3s + 2ns);
  EXPECT_EQ(mic.capture.level, 0);
  // Wanted again, it opens again.
  mic.step(true, 4s);
  EXPECT_TRUE(mic.device.is_open());
  // A close is not a failure, so the reopening does not have to wait for the retry time.
  EXPECT_EQ(mic.device.attempts(), 2);
}

TEST(VoiceSettings, RecordLevelReadsTheLongestLeadingNumber) {
  struct Case {
    std::optional<std::string_view> text;
    float level;
  };
  // "1e" falls back to "1", and the longest number counts even where a shorter one would be
  // finite: "1e999" gives 0. Negative values pass through unchanged, since capture_frame does the
  // clamping.
  const Case cases[] = {
      {std::nullopt, 65535}, {"300abc", 300},  {"  12.5", 12.5f}, {"abc", 0},   {"", 0},     {"1e5x", 100000},
      {"1e", 1},             {"1e999", 0},     {"-7", -7},        {"inf", 0},   {"nan", 0},  {"40000 ", 40000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("(missing)"));
    EXPECT_EQ(record_level(c.text), c.level);
  }
}

TEST(VoiceSettings, LevelMeterAveragesTheLastSixReadings) {
  std::array<float, 6> slots{};
  std::uint64_t counter = 0;
  // Slots not yet filled count as zero, so a single full reading gives a sixth of the scale.
  EXPECT_NEAR(level_meter(slots, counter, 32767), 1.0f / 6, 1e-6f);
  for (int i = 0; i < 5; ++i) level_meter(slots, counter, 32767);
  // The seventh reading replaces the oldest, leaving five full ones among six. The counter itself
  // runs on past six.
  EXPECT_NEAR(level_meter(slots, counter, 0), 5.0f / 6, 1e-6f);
  EXPECT_EQ(counter, 7u);
}

}  // namespace
}  // namespace voice

/*
 * Checks the sample conversions against fixed values and the callback's buffer filling against a
 * reference rendering. Two PlayingMixers built with the same frame count produce the same sound,
 * so one is mixed directly to stereo floats while the other goes through the callback, and the
 * results are compared exactly. That works only as long as both are mixed in chunks of the same
 * size. The remaining tests cover unaligned memory, refused formats and the absence of allocations
 * while filling.
 */
#include "audio/device/output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "audio/mixer/mixer.h"
#include "audio/ring/ring.h"
#include "testkit/counted_new.h"

namespace audio {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A mixer playing a stereo ring of `frames` frames: left rises, right falls, both within -0.9..0.9.
struct PlayingMixer {
  MixerParts parts;
  explicit PlayingMixer(std::size_t frames) : parts(mixer::new_mixer(48'000, std::vector<ChannelDef>{{.name = "ui"}})) {
    RingEnds ring = make_sample_ring(2 * frames + 2);
    std::vector<float> samples;
    for (std::size_t i = 0; i < frames; ++i) {
      // The ramp repeats every 997 frames, not every 1,024, so a chunk taken from the wrong place
      // does not match by chance.
      const float t = static_cast<float>(i % 997) / 997.0f;
      samples.push_back(0.9f * t);
      samples.push_back(-0.9f * t);
    }
    ring.writer.write(samples);
    ring.writer.finish_writer();
    command::Play play;
    play.source = RingSource{std::move(ring.reader), 48'000, 2};
    // Left goes only to left and right only to right, at full gain, so swapped channels show up as
    // a wrong sign.
    play.gain_matrix = {1, 0, 0, 1};
    play.voice_id = 1;
    parts.commands->try_push(std::move(play));
  }
};

// What the same mixer renders as plain stereo floats, in the device's chunks.
std::vector<float> reference(std::size_t frames) {
  PlayingMixer m(frames);
  std::vector<float> out(2 * frames);
  for (std::size_t start = 0; start < frames; start += kOutputChunkFrames) {
    const std::size_t n = std::min(kOutputChunkFrames, frames - start);
    mixer::mix(*m.parts.mixer, std::span(out).subspan(2 * start, 2 * n));
  }
  // Guards the comparisons that follow: if the voice stayed silent, both sides would be zero and
  // would agree for no good reason.
  EXPECT_GT(*std::max_element(out.begin(), out.end()), 0.3f) << "the ring voice sounds";
  EXPECT_LT(*std::min_element(out.begin(), out.end()), -0.3f);
  return out;
}

TEST(OutputConversion, FullScaleSilenceAndNaN) {
  struct Case {
    float s;
    std::int16_t i16;
    std::uint16_t u16;
    std::optional<std::int32_t> i32;  // none: not a point of the 32-bit scale worth pinning
  };
  // For instance -0.25 * 32,768 = -8,192, which is 24,576 once shifted to unsigned. The values 4.0
  // and -1e30 lie outside the range and must saturate instead of wrapping.
  const Case cases[] = {
      {1.0f, 32'767, 65'535, 2'147'483'647},
      {-1.0f, -32'768, 0, -2'147'483'647 - 1},
      {0.0f, 0, 32'768, 0},
      {kNaN, 0, 32'768, 0},
      {0.5f, 16'384, 49'152, 1'073'741'824},
      {-0.25f, -8'192, 24'576, -536'870'912},
      {0.99999f, 32'767, 65'535, std::nullopt},  // truncated toward zero, not rounded up
      {4.0f, 32'767, 65'535, 2'147'483'647},
      {-1e30f, -32'768, 0, -2'147'483'647 - 1},
      {-1.5e-5f, 0, 32'768, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(device::to_i16(c.s), c.i16);
    EXPECT_EQ(device::to_u16(c.s), c.u16);
    if (c.i32) {
      EXPECT_EQ(device::to_i32(c.s), *c.i32);
    }
  }
}

template <class T>
void check_layout(SampleFormat format, std::uint64_t channels, T quiet) {
  constexpr std::size_t kFrames = 2'500;  // chunks of 1,024, 1,024 and 452 frames
  SCOPED_TRACE(std::string(sample_format_name(format)) + " x " + std::to_string(channels));
  // Sized like the callback's run and rendered by a separate mixer, since mixing uses up the ring.
  const std::vector<float> want = reference(kFrames);
  PlayingMixer m(kFrames);
  auto cb = device::make_output_callback(format, channels, std::move(m.parts.mixer));
  ASSERT_TRUE(cb);
  // Zero channels are expected to behave as one, as make_output_callback arranges.
  const std::size_t c = std::max<std::uint64_t>(channels, 1);
  // One partial frame more than whole frames: it keeps what the device had there.
  const T sentinel = static_cast<T>(7);
  // With 6 channels this is 15,000 samples and 5 extra ones. Mono has no partial frame, so nothing
  // is added.
  std::vector<T> buffer(kFrames * c + (c > 1 ? c - 1 : 0), sentinel);
  (*cb)->fill(std::as_writable_bytes(std::span(buffer)));
  // Uses the same conversions as the callback, so a mismatch here points to the layout or the
  // chunking; the conversions have their own test.
  auto as_device = [](float s) {
    if constexpr (std::is_same_v<T, std::int16_t>) return device::to_i16(s);
    else if constexpr (std::is_same_v<T, std::uint16_t>) return device::to_u16(s);
    else if constexpr (std::is_same_v<T, std::int32_t>) return device::to_i32(s);
    else return s;
  };
  for (std::size_t f = 0; f < kFrames; ++f) {
    ASSERT_EQ(buffer[f * c], as_device(want[2 * f])) << "frame " << f;
    if (c >= 2) {
      ASSERT_EQ(buffer[f * c + 1], as_device(want[2 * f + 1])) << "frame " << f;
    }
    for (std::size_t k = 2; k < c; ++k) ASSERT_EQ(buffer[f * c + k], quiet) << "frame " << f << " channel " << k;
  }
  // The extra samples must still hold the sentinel: the callback may not write part of a frame.
  for (std::size_t i = kFrames * c; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], sentinel);
}

TEST(OutputCallback, ChannelLayoutsInEveryFormat) {
  for (const std::uint64_t channels : {0u, 1u, 2u, 6u}) {
    check_layout<std::int16_t>(SampleFormat::I16, channels, 0);
    check_layout<std::uint16_t>(SampleFormat::U16, channels, 32'768);
    check_layout<std::int32_t>(SampleFormat::I32, channels, 0);
    check_layout<float>(SampleFormat::F32, channels, 0.0f);
  }
}

TEST(OutputCallback, UnalignedDeviceMemoryIsFilledAlike) {
  constexpr std::size_t kFrames = 1'500;
  const std::vector<float> want = reference(kFrames);
  PlayingMixer m(kFrames);
  auto cb = device::make_output_callback(SampleFormat::F32, 2, std::move(m.parts.mixer));
  ASSERT_TRUE(cb);
  // The vector's storage is aligned for float, so starting one byte in is certain to be misaligned
  // and takes the path through the stack array. The extra byte makes room for the shift.
  std::vector<std::byte> bytes(kFrames * 2 * sizeof(float) + 1);
  (*cb)->fill(std::span(bytes).subspan(1));
  std::vector<float> got(kFrames * 2);
  // Copied out byte by byte because floats cannot be read in place from the odd address.
  std::memcpy(got.data(), bytes.data() + 1, got.size() * sizeof(float));
  EXPECT_EQ(got, want);
}

TEST(OutputCallback, RefusesFormatsItCannotWrite) {
  for (const SampleFormat format : {SampleFormat::U8, SampleFormat::I24, SampleFormat::F64, SampleFormat::I8}) {
    auto cb = device::make_output_callback(format, 2, mixer::new_mixer(48'000, {}).mixer);
    ASSERT_FALSE(cb);
    EXPECT_EQ(cb.error().message, "unsupported sample format " + std::string(sample_format_name(format)));
  }
  EXPECT_EQ(sample_format_name(SampleFormat::U8), "u8");
  EXPECT_EQ(sample_format_name(SampleFormat::F64), "f64");
}

TEST(OutputCallback, FillingAllocatesNothing) {
  // 10,000 frames outlast the 3,000 that are filled, so the voice sounds throughout and the count
  // covers mixing as well as conversion.
  PlayingMixer m(10'000);
  auto cb = device::make_output_callback(SampleFormat::I16, 6, std::move(m.parts.mixer));
  ASSERT_TRUE(cb);
  std::vector<std::int16_t> buffer(3'000 * 6);
  // Read after all the setup, the device buffer included, so that only allocations made by fill
  // can change it.
  const std::size_t before = testkit::allocation_count();
  (*cb)->fill(std::as_writable_bytes(std::span(buffer)));
  EXPECT_EQ(testkit::allocation_count(), before);
}

}  // namespace
}  // namespace audio

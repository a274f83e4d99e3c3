/*
 * Drives CaptureCallback directly, with no sound server: samples go in through push() and come out
 * at the ring's reader. The cases cover the change of rate, the conversion of samples, frames cut
 * short and a ring that fills up. Floats are compared exactly, which works because the inputs are
 * values whose sums and means need no rounding.
 */
#include "audio/capture/capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "testkit/counted_new.h"

namespace audio {
namespace {

// One callback and the reader of the ring it writes to, joined the way open_microphone() joins
// them.
struct Rig {
  RingReader reader;
  CaptureCallback cb;
  Rig(std::uint64_t channels, std::uint32_t rate) {
    RingEnds ring = make_sample_ring(kCaptureRingAsked);
    reader = std::move(ring.reader);
    cb = capture::make_capture_callback(std::move(ring.writer), channels, rate);
  }
  // Empties the ring, so each call gives only what was written since the last.
  std::vector<float> taken() {
    std::vector<float> out(reader.available());
    EXPECT_TRUE(reader.read_exact(out));
    return out;
  }
};

TEST(CaptureCallback, DecimatesByAveragingTheFramesOfEachSample) {
  // 48 kHz stereo: one sample per 6 frames, the mean of their channel means.
  Rig stereo(2, 48'000);
  std::vector<float> frames;
  // Frame i holds i and i + 1, a mean of i + 0.5, so frames 0 to 5 average 3 and frames 6 to 11
  // average 9.
  for (int i = 0; i < 12; ++i) {
    frames.push_back(static_cast<float>(i));
    frames.push_back(static_cast<float>(i) + 1);
  }
  stereo.cb.push(std::span<const float>(frames));
  EXPECT_EQ(stereo.taken(), (std::vector<float>{3.0f, 9.0f}));

  // 44.1 kHz: after 6, 6, 5 ... frames; the phase carries across buffers.
  Rig cd(1, 44'100);
  std::vector<float> ones(44'100, 1.0f);
  std::vector<std::size_t> gaps;
  std::size_t since = 0;
  // Pushing single frames shows after which one each sample appears.
  for (const float s : ones) {
    cd.cb.push(std::span(&s, 1));
    ++since;
    if (cd.reader.available() > 0) {
      gaps.push_back(since);
      since = 0;
      EXPECT_EQ(cd.taken(), std::vector<float>{1.0f});
    }
  }
  ASSERT_GE(gaps.size(), 3u);
  EXPECT_EQ(std::vector<std::size_t>(gaps.begin(), gaps.begin() + 3), (std::vector<std::size_t>{6, 6, 5}));
  // 44100 frames add 44100 * 8000 to phase, exactly 8000 times the rate, so nothing is left over.
  EXPECT_EQ(gaps.size(), 8'000u);

  struct Case {
    std::uint32_t rate;
    std::vector<float> in, out;
  };
  const Case cases[] = {
      {16'000, {1, 3, 5, 7}, {2, 6}},
      {8'000, {1, 3, 5, 7}, {1, 3, 5, 7}},
      {4'000, {1, 3, 5, 7}, {1, 3, 5, 7}},  // taken as 8 kHz
      {0, {1, 3}, {1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    Rig mono(1, c.rate);
    mono.cb.push(std::span<const float>(c.in));
    EXPECT_EQ(mono.taken(), c.out);
  }
}

// Each integer format is tried at its lowest value, which gives -1, and at half scale. For u16,
// silence is 32768, not 0.
TEST(CaptureCallback, ConvertsEveryFormatAndIgnoresAPartialFrame) {
  Rig i16(1, 8'000);
  const std::vector<std::int16_t> ints = {-32'768, 16'384, 0};
  i16.cb.push(std::span<const std::int16_t>(ints));
  EXPECT_EQ(i16.taken(), (std::vector<float>{-1.0f, 0.5f, 0.0f}));

  Rig u16(1, 8'000);
  const std::vector<std::uint16_t> unsigneds = {0, 32'768, 49'152};
  u16.cb.push(std::span<const std::uint16_t>(unsigneds));
  EXPECT_EQ(u16.taken(), (std::vector<float>{-1.0f, 0.0f, 0.5f}));

  Rig i32(1, 8'000);
  const std::vector<std::int32_t> wide = {-2'147'483'647 - 1, 1'073'741'824};
  i32.cb.push(std::span<const std::int32_t>(wide));
  EXPECT_EQ(i32.taken(), (std::vector<float>{-1.0f, 0.5f}));

  // Raw bytes off by one from alignment, three channels, and two samples of a frame that never completes.
  Rig bytes(3, 8'000);
  const std::vector<std::int16_t> frame = {16'384, 0, -16'384, 8'192, 8'192, 8'192, 1, 2};
  // The spare byte in front puts every sample at an odd offset.
  std::vector<std::byte> raw(1 + frame.size() * 2);
  std::memcpy(raw.data() + 1, frame.data(), frame.size() * 2);
  bytes.cb.push(SampleFormat::I16, std::span<const std::byte>(raw).subspan(1));
  // 16384, 0 and -16384 cancel to 0, and three times 8192 averages 0.25.
  EXPECT_EQ(bytes.taken(), (std::vector<float>{0.0f, 0.25f}));
  // A zero count shows that the two leftover samples never reached take_frame.
  EXPECT_EQ(bytes.cb.count, 0u);
}

TEST(CaptureCallback, FullRingKeepsItsOldestAndReadsAreWhole) {
  Rig rig(1, 8'000);
  std::vector<float> ramp(20'000);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i);
  // Read after the rig and the ramp are built, so that only the push is measured.
  const std::size_t before = testkit::allocation_count();
  rig.cb.push(std::span<const float>(ramp));
  EXPECT_EQ(testkit::allocation_count(), before) << "the callback allocates nothing";
  EXPECT_EQ(rig.reader.available(), 16'384u);

  std::vector<float> block(160);
  ASSERT_TRUE(rig.reader.read_exact(block));
  // Each ramp value is its own position, so 0 to 159 shows that the oldest samples were kept.
  EXPECT_EQ(block.front(), 0.0f);
  EXPECT_EQ(block.back(), 159.0f);

  Rig short_rig(1, 8'000);
  // One sample short of a block: the read fails and must leave all 159 in place.
  short_rig.cb.push(std::span<const float>(ramp).first(159));
  EXPECT_FALSE(short_rig.reader.read_exact(block));
  EXPECT_EQ(short_rig.reader.available(), 159u);
}

}  // namespace
}  // namespace audio

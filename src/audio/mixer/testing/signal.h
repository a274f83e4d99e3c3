// Checks on interleaved stereo blocks as the mixer writes them (left, right, left, right ...): the RMS of one
// channel, the peak of both, the first frame at which a channel sounds. Header only, for tests.
//
//   const std::vector<float> out = render(mixer, 4'800);
//   EXPECT_NEAR(audio::testing::rms(out, audio::testing::kLeft), 0.35, 0.01);
//   EXPECT_EQ(audio::testing::first_sounding(out, audio::testing::kRight), 240u);
#pragma once

#include <cmath>
#include <cstddef>
#include <optional>
#include <span>

namespace audio::testing {

inline constexpr std::size_t kLeft = 0;
inline constexpr std::size_t kRight = 1;

// Over the whole frames of the block; 0 for an empty one.
inline double rms(std::span<const float> stereo, std::size_t channel) {
  const std::size_t frames = stereo.size() / 2;
  if (frames == 0) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < frames; ++i) sum += double{stereo[2 * i + channel]} * stereo[2 * i + channel];
  return std::sqrt(sum / static_cast<double>(frames));
}

// The largest absolute sample of both channels.
inline float peak(std::span<const float> stereo) {
  float largest = 0;
  for (const float s : stereo) largest = std::fmax(largest, std::fabs(s));
  return largest;
}

// The first frame whose sample on `channel` is above `threshold` in magnitude; none while it stays silent.
inline std::optional<std::size_t> first_sounding(std::span<const float> stereo, std::size_t channel,
                                                 float threshold = 1e-6f) {
  for (std::size_t i = 0; 2 * i + channel < stereo.size(); ++i) {
    if (std::fabs(stereo[2 * i + channel]) > threshold) return i;
  }
  return std::nullopt;
}

}  // namespace audio::testing

/*
 * Designs one equaliser band: the inputs are clamped, the intermediate terms shared by the band
 * kinds are computed, and the switch picks the numerator and denominator that are finally divided
 * by a0.
 */
#include "audio/curve/filter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "util/ascii.h"

namespace audio::filter {
namespace {

// The index of a name is the numeric value of its FilterKind, because parse_kind casts one to the
// other; keep both in the same order.
constexpr std::array<std::string_view, 5> kKindNames = {"lowpass", "highpass", "lowshelf", "highshelf", "bell"};

}  // namespace

BiquadCoefficients coefficients(const FilterBand& band, std::uint32_t sample_rate) {
  // A sample rate of 0 becomes 1, so the division in w0 stays defined.
  const float rate = static_cast<float>(std::max<std::uint32_t>(sample_rate, 1));
  // A 10 Hz floor and a ceiling just below Nyquist; std::clamp needs floor <= ceiling, which holds from 23 Hz.
  const float f = std::max(std::min(band.frequency_hz, 0.45f * rate), 10.0f);
  const float w0 = 2.0f * std::numbers::pi_v<float> * f / rate;
  const float c = std::cos(w0);
  const float s = std::sin(w0);
  // The floor keeps alpha finite when Q is zero or negative.
  const float q = std::max(band.q, 0.05f);
  const float alpha = s / (2.0f * q);
  // This is the square root of the linear gain: 6 dB gives about 1.41, and a bell reaches its
  // square, about 2, at its centre.
  const float a = std::pow(10.0f, band.gain_db / 40.0f);
  const float root_a = 2.0f * std::sqrt(a) * alpha;

  float b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
  switch (band.kind) {
    case FilterKind::Lowpass:
      b0 = (1 - c) / 2, b1 = 1 - c, b2 = (1 - c) / 2;
      a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
      break;
    case FilterKind::Highpass:
      b0 = (1 + c) / 2, b1 = -(1 + c), b2 = (1 + c) / 2;
      a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
      break;
    case FilterKind::Lowshelf:
      b0 = a * ((a + 1) - (a - 1) * c + root_a);
      b1 = 2 * a * ((a - 1) - (a + 1) * c);
      b2 = a * ((a + 1) - (a - 1) * c - root_a);
      a0 = (a + 1) + (a - 1) * c + root_a;
      a1 = -2 * ((a - 1) + (a + 1) * c);
      a2 = (a + 1) + (a - 1) * c - root_a;
      break;
    case FilterKind::Highshelf:
      b0 = a * ((a + 1) + (a - 1) * c + root_a);
      b1 = -2 * a * ((a - 1) + (a + 1) * c);
      b2 = a * ((a + 1) + (a - 1) * c - root_a);
      a0 = (a + 1) - (a - 1) * c + root_a;
      a1 = 2 * ((a - 1) - (a + 1) * c);
      a2 = (a + 1) - (a - 1) * c - root_a;
      break;
    case FilterKind::Bell:
      b0 = 1 + alpha * a, b1 = -2 * c, b2 = 1 - alpha * a;
      a0 = 1 + alpha / a, a1 = -2 * c, a2 = 1 - alpha / a;
      break;
    default:
      // The default coefficients have b0 = 1 and the rest 0, so the output equals the input.
      return {};
  }
  return {a1 / a0, a2 / a0, b0 / a0, b1 / a0, b2 / a0};
}

FilterKind parse_kind(std::string_view name) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i) {
    if (util::iequals(name, kKindNames[i])) return static_cast<FilterKind>(i);
  }
  return FilterKind::Off;
}

}  // namespace audio::filter
